import { describe, expect, it } from 'vitest';
import { fakeAssetStore, writesOf } from '../../../test/assetStore';
import { projectFileNotThere } from '../../../services/projects';
import { GROUP_CONFIRMATION_PATH } from '../../groups';
import type { VideoClipModelOption } from '../../workspace';
import { loadVideoModelChoice, storeVideoModelChoice } from './modelChoice';

const option = (name: string, task_code: string, profile_id: VideoClipModelOption['profile_id']): VideoClipModelOption => ({
  name,
  subtitle: '',
  description: '',
  service: 'bailian_video',
  task_code,
  mode: 'reference_image',
  profile_id,
});
const standard = option('标准', 'r2v_standard', 'standard-15s');
const wan = option('万象', 'r2v_wan', 'wan3-30s-1055');
const KEY_STANDARD = 'bailian_video::r2v_standard::reference_image::标准';
const KEY_WAN = 'bailian_video::r2v_wan::reference_image::万象';

const json = (value: unknown) => JSON.stringify(value, null, 2);
const storedValue = (store: ReturnType<typeof fakeAssetStore>) =>
  store.files[GROUP_CONFIRMATION_PATH]
    ? (JSON.parse(store.files[GROUP_CONFIRMATION_PATH]) as Record<string, unknown>).selected_video_service_value
    : undefined;

// An empty project whose confirmation file becomes `content` right after the choice first reads
// it: what another writer records between the choice and its automatic store.
function landsAfterTheChoice(content: string) {
  const store = fakeAssetStore();
  const read = store.readProjectTextFile.bind(store);
  let first = true;
  store.readProjectTextFile = async (projectId, path) => {
    if (first && path === GROUP_CONFIRMATION_PATH) {
      first = false;
      const text = await read(projectId, path).catch(() => '');
      store.files[GROUP_CONFIRMATION_PATH] = content;
      if (!text) throw projectFileNotThere(path);
      return text;
    }
    return read(projectId, path);
  };
  return store;
}

describe('the video model choice', () => {
  it.each([
    ['no file: the first option, stored', undefined, KEY_STANDARD, true],
    ['remembered option selected, nothing to store', { selected_video_service_value: KEY_WAN }, KEY_WAN, false],
    // The first option is used, but the remembered value stays for when the option is offered again.
    [
      'remembered option gone, nothing recorded: not stored',
      { selected_video_service_value: 'x::gone::m::n', parts: {} },
      KEY_STANDARD,
      false,
    ],
    ['an empty remembered value, nothing recorded: stored', { selected_video_service_value: ' ', parts: {} }, KEY_STANDARD, true],
    ['episodes recorded: not stored', { parts: { '1': { current_signature: 'a' } } }, KEY_STANDARD, false],
    ['episodes needing regrouping: not stored', { needs_regroup_parts: [2] }, KEY_STANDARD, false],
    ['a profile records episodes: not stored', { profiles: { 'wan3-30s-1055': { parts: { '1': {} } } } }, KEY_STANDARD, false],
    ['empty profile entries: stored', { profiles: { 'wan3-30s-1055': { parts: {}, needs_regroup_parts: [] } } }, KEY_STANDARD, true],
  ])('%s', async (_, file, key, stored) => {
    const store = fakeAssetStore(file === undefined ? {} : { [GROUP_CONFIRMATION_PATH]: json(file) });
    const choice = await loadVideoModelChoice(store, 'p', [standard, wan]);
    expect(choice.key).toBe(key);
    expect(choice.stored).toBe(stored);
    expect(writesOf(store)).toHaveLength(stored ? 1 : 0);
    if (stored) {
      expect(storedValue(store)).toBe(key);
      // Every other key stays.
      expect(JSON.parse(store.files[GROUP_CONFIRMATION_PATH])).toEqual({ ...file, selected_video_service_value: key });
    }
  });

  describe('after a change of interface language (the cloud names the options in the new language)', () => {
    const english = [option('Standard', 'r2v_standard', 'standard-15s'), option('Wan', 'r2v_wan', 'wan3-30s-1055')];
    const ENGLISH_WAN = 'bailian_video::r2v_wan::reference_image::Wan';

    it.each([
      ['nothing recorded', { selected_video_service_value: KEY_WAN }],
      ['episodes recorded', { selected_video_service_value: KEY_WAN, parts: { '1': { current_signature: 'a' } } }],
    ])('the stored choice finds its option by service, task code and mode and stays as stored (%s)', async (_, file) => {
      const store = fakeAssetStore({ [GROUP_CONFIRMATION_PATH]: json(file) });
      const choice = await loadVideoModelChoice(store, 'p', english);
      expect(choice).toMatchObject({ key: ENGLISH_WAN, profileId: 'wan3-30s-1055', keyToStore: null, stored: false });
      expect(choice.option?.name).toBe('Wan');
      expect(writesOf(store)).toEqual([]);
      // Switching back finds the choice whole.
      expect((await loadVideoModelChoice(store, 'p', [standard, wan])).key).toBe(KEY_WAN);
    });

    it('two options with the stored service, task code and mode: neither is taken, and the choice stays', async () => {
      const store = fakeAssetStore({ [GROUP_CONFIRMATION_PATH]: json({ selected_video_service_value: KEY_WAN }) });
      const twins = [english[0], option('Wan fast', 'r2v_wan', 'wan3-30s-1055'), english[1]];
      const choice = await loadVideoModelChoice(store, 'p', twins);
      expect(choice).toMatchObject({ key: 'bailian_video::r2v_standard::reference_image::Standard', stored: false });
      expect(storedValue(store)).toBe(KEY_WAN);
    });

    it('a choice remembered while the automatic store was waiting is not written over', async () => {
      const store = landsAfterTheChoice(json({ selected_video_service_value: KEY_WAN }));
      const choice = await loadVideoModelChoice(store, 'p', [standard, wan]);
      expect(choice.stored).toBe(false);
      expect(storedValue(store)).toBe(KEY_WAN);
    });
  });

  it('a damaged confirmation file is left byte for byte: the first option, nothing stored, the file named', async () => {
    const damaged = '{"parts": {"1": {"confirmed_signature": "a"}}, "profiles": {,}}';
    const store = fakeAssetStore({ [GROUP_CONFIRMATION_PATH]: damaged });
    const choice = await loadVideoModelChoice(store, 'p', [standard, wan]);
    expect(choice).toMatchObject({ key: KEY_STANDARD, stored: false, keyToStore: null });
    expect(choice.damaged).toContain(GROUP_CONFIRMATION_PATH);
    expect(writesOf(store)).toEqual([]);
    expect(store.files[GROUP_CONFIRMATION_PATH]).toBe(damaged);
    // The user's own choice is refused the same way.
    await expect(storeVideoModelChoice(store, 'p', KEY_WAN)).rejects.toThrow(GROUP_CONFIRMATION_PATH);
    expect(store.files[GROUP_CONFIRMATION_PATH]).toBe(damaged);
  });

  it('gives the profile of the chosen option, the standard one without options', async () => {
    const store = fakeAssetStore({ [GROUP_CONFIRMATION_PATH]: json({ selected_video_service_value: KEY_WAN }) });
    expect((await loadVideoModelChoice(store, 'p', [standard, wan])).profileId).toBe('wan3-30s-1055');
    const none = await loadVideoModelChoice(fakeAssetStore(), 'p', []);
    expect(none).toMatchObject({ option: null, key: '', profileId: 'standard-15s', stored: false });
  });

  it('checks the file as it is when writing: a grouping recorded meanwhile keeps its value', async () => {
    // The grouping lands between the choice and its write.
    const store = landsAfterTheChoice(json({ parts: { '1': { current_signature: 'a' } } }));
    const choice = await loadVideoModelChoice(store, 'p', [standard, wan]);
    expect(choice).toMatchObject({ key: KEY_STANDARD, stored: false });
    expect(storedValue(store)).toBeUndefined();
  });

  it('an automatic store that fails keeps the choice and hands the failure back to be shown', async () => {
    const store = fakeAssetStore();
    store.writeProjectTextFile = () => Promise.reject(new Error('磁盘已满'));
    const choice = await loadVideoModelChoice(store, 'p', [standard, wan]);
    expect(choice).toMatchObject({ key: KEY_STANDARD, stored: false, storeFailed: '磁盘已满' });
  });

  it('a user change is stored at once, groups recorded or not; concurrent state writes keep it', async () => {
    const store = fakeAssetStore({
      [GROUP_CONFIRMATION_PATH]: json({ selected_video_service_value: KEY_STANDARD, parts: { '1': { a: 1 } } }),
    });
    await storeVideoModelChoice(store, 'p', KEY_WAN);
    expect(JSON.parse(store.files[GROUP_CONFIRMATION_PATH])).toEqual({ selected_video_service_value: KEY_WAN, parts: { '1': { a: 1 } } });
    store.writeProjectTextFile = () => Promise.reject(new Error('磁盘已满'));
    await expect(storeVideoModelChoice(store, 'p', KEY_STANDARD)).rejects.toThrow('磁盘已满');
  });
});
