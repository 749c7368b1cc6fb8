import { describe, expect, it } from 'vitest';
import { fakeAssetStore } from '../../../../test/assetStore';
import { supplementGroupKey, supplementPromptsPath, supplementReferencesPath } from '../model/files';
import { projectAssetItem } from '../model/assetCandidates';
import { loadSavedSelection, saveSupplementPrompt, saveSupplementReferences } from './savedSelections';

const PROJECT = '/home/u/projects/p1';
const SELECTION = ['EP02_SC10', 'EP02_SC9'];
const KEY = supplementGroupKey(SELECTION);
const REFS = supplementReferencesPath(SELECTION);
const PROMPTS = supplementPromptsPath(SELECTION);
const input = { projectId: 'p1', projectPath: PROJECT, sceneIds: SELECTION, now: '2026-01-02 03:04:05' };

describe('saved selections', () => {
  it('keeps the files in the supplement folder of the selection, by its group key', () => {
    expect(REFS).toBe('output/videos/reference_video_clips/EP02/supplement/scene_group_supplement_references.json');
    expect(PROMPTS).toBe('output/videos/reference_video_clips/EP02/supplement/scene_group_supplement_prompts.json');
    expect(KEY).toBe('EP02::EP02_SC9|EP02_SC10');
  });

  it('reads nothing saved from missing files or other selections’ entries', async () => {
    const empty = { references: null, prompt: null };
    expect(await loadSavedSelection(fakeAssetStore(), 'p1', PROJECT, SELECTION)).toEqual(empty);
    const other = fakeAssetStore({ [REFS]: JSON.stringify({ 'EP02::EP02_SC9': { references: [] } }) });
    expect(await loadSavedSelection(other, 'p1', PROJECT, SELECTION)).toEqual(empty);
    expect(await loadSavedSelection(other, 'p1', PROJECT, [])).toEqual(empty);
  });

  it.each([
    ['the references, one comma taken out', REFS, '{"EP02::EP02_SC1": {"references": []} "EP02::EP02_SC2": {}}'],
    ['the prompts, a list instead of an object', PROMPTS, '[{"prompt": "old"}]'],
  ])('a damaged file (%s) fails the read and its save with its name, and is left as it is', async (_case, path, text) => {
    const store = fakeAssetStore({ [path]: text });
    await expect(loadSavedSelection(store, 'p1', PROJECT, SELECTION)).rejects.toThrow(path);
    const saves = [saveSupplementReferences(store, input, []), saveSupplementPrompt(store, input, '新的提示词')];
    const [references, prompt] = await Promise.allSettled(saves);
    const refused = path === REFS ? references : prompt;
    const kept = path === REFS ? prompt : references;
    expect(refused).toMatchObject({ status: 'rejected', reason: { message: expect.stringContaining(path) } });
    expect(kept.status).toBe('fulfilled');
    expect(store.files[path]).toBe(text);
  });

  it('writes both files together with other selections’ entries, and reads them back', async () => {
    const store = fakeAssetStore({
      [REFS]: JSON.stringify({ 'EP02::EP02_SC1': { group_key: 'EP02::EP02_SC1', references: [] } }),
      [PROMPTS]: JSON.stringify({ 'EP02::EP02_SC1': { prompt: 'old' }, [KEY]: { prompt: 'replaced' } }),
    });
    const image = projectAssetItem(`${PROJECT}/assets/scene/客厅.png`, { kind: 'scene', name: '客厅' }, 'whitelist');
    const voice = projectAssetItem('assets/characters/voices/林一.mp3', { kind: 'character', name: '林一' }, 'references');
    await Promise.all([
      saveSupplementReferences(store, input, [image, voice]),
      saveSupplementPrompt(store, input, '新的提示词'),
      saveSupplementPrompt(store, { ...input, sceneIds: ['EP02_SC3'] }, '另一组'),
    ]);

    const references = JSON.parse(store.files[REFS]);
    expect(Object.keys(references)).toEqual(['EP02::EP02_SC1', KEY]);
    expect(references[KEY]).toMatchObject({ group_key: KEY, scene_ids: ['EP02_SC9', 'EP02_SC10'], saved_at: '2026-01-02 03:04:05' });
    expect(references[KEY].references[0]).toMatchObject({
      ref_id: 'project|assets/scene/客厅.png',
      path: 'assets/scene/客厅.png',
      requires_asset: true,
    });
    expect(store.files[REFS]).toBe(JSON.stringify(references, null, 2));
    expect(JSON.parse(store.files[PROMPTS])).toEqual({
      'EP02::EP02_SC1': { prompt: 'old' },
      [KEY]: { group_key: KEY, scene_ids: ['EP02_SC9', 'EP02_SC10'], updated_at: '2026-01-02 03:04:05', prompt: '新的提示词' },
      'EP02::EP02_SC3': { group_key: 'EP02::EP02_SC3', scene_ids: ['EP02_SC3'], updated_at: '2026-01-02 03:04:05', prompt: '另一组' },
    });

    const saved = await loadSavedSelection(store, 'p1', PROJECT, [...SELECTION].reverse());
    expect(saved.prompt).toBe('新的提示词');
    expect(saved.references?.map((item) => [item.refId, item.path, item.requiresAsset])).toEqual([
      ['project|assets/scene/客厅.png', 'assets/scene/客厅.png', true],
      ['project|assets/characters/voices/林一.mp3', 'assets/characters/voices/林一.mp3', false],
    ]);
  });

  it('drops saved items whose path lies outside the project and is no web address', async () => {
    const item = (path: string) => ({ ref_id: `project|${path}`, path, kind: 'other' });
    const store = fakeAssetStore({
      [REFS]: JSON.stringify({
        [KEY]: {
          references: [
            item('/etc/passwd.png'),
            item('../outside.png'),
            item(`${PROJECT}/assets/a.png`),
            item('https://x.test/b.mp4'),
            'text',
          ],
        },
      }),
    });
    const saved = await loadSavedSelection(store, 'p1', PROJECT, SELECTION);
    expect(saved.references?.map((reference) => reference.path)).toEqual(['assets/a.png', 'https://x.test/b.mp4']);
  });
});
