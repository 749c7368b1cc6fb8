import { describe, expect, it } from 'vitest';
import type { Project } from '../../../../services/projects';
import { fakeAssetStore } from '../../../../test/assetStore';
import type { VideoClipModelOption } from '../../../workspace';
import { CLIP_INDEX_PATH } from '../../model/indexes';
import { TASKS_PATH, supplementGroupKey } from '../model/files';
import type { RunningEntry } from '../model/taskRecords';
import { createSupplementLoader, loadSupplement, supplementProfile } from './loadSupplement';

const PROJECT = '/p/demo';
const json = (value: unknown) => JSON.stringify(value, null, 2);
const shot = (id: string, title: string) => ({ scene_number: id, scene_title: title, duration: '4.6' });

const FIRST = supplementGroupKey(['EP01_SC01', 'EP01_SC02']);
const SECOND = supplementGroupKey(['EP01_SC03']);

const fixture = (): Record<string, string> => ({
  'assets/script/voice_scenes_out_part01.json': json({
    chapters: [{ scenes: [shot('EP01_SC01', '开场'), shot('EP01_SC02', '对视')] }, { scenes: [shot('SC03', '离开')] }],
  }),
  // An array: its groups are numbered 1, 2 in order; a lone text is a one-shot list.
  'assets/script/video_group_part01.json': json([
    { group: ['EP01_SC02', 'EP01_SC01'], reason: '同一场景' },
    { scenes: 'EP01_SC03' },
    { group: [] },
  ]),
  'assets/script/video_group_confirmation.json': json({ selected_video_service_value: 'svc::custom_code::std::Model A' }),
  'assets/script/wardrobe_part01.json': json({ character_wardrobe: [{ name: '张三', from_sc: 'SC01', to_sc: '3' }, { name: '李四' }] }),
  'assets/script/wardrobe_part00.json': json({ character_wardrobe: [{ name: '王五', from_sc: 'EP00_SC01', to_sc: 'EP00_SC02' }] }),
  [TASKS_PATH]: json({
    [FIRST]: {
      tasks: {
        task_old: { status: 'success', output_path: 'output/videos/a.mp4', updated_at: '2026-01-02 10:00:00' },
        task_run: { status: 'running', task_no: 'T-1', selected_scene_ids: ['EP01_SC02'], updated_at: '2026-01-01 09:00:00' },
      },
    },
    // Written by an older version: one flat record.
    [SECOND]: { status: 'success', output_path: `${PROJECT}/output/videos/reference_video_clips/EP01/supplement/b.mp4` },
  }),
  [CLIP_INDEX_PATH]: json({ EP01_SC01: '', EP01_SC02: `${PROJECT}/output/videos/EP01/GROUP01.mp4` }),
  'assets/characters/voices/character_voice_mapping.json': json({ character_voice_mapping: { Alice: { voice_source: '温柔女声' } } }),
  'assets/characters/张三.png': 'x',
  'assets/characters/handdraw/张三.png': 'x',
  'assets/prop/伞.png': 'x',
  'assets/wardrobe/EP01/handdraw/张三_EP01_SC01_EP01_SC03.png': 'x',
});

const option = (task_code: string, profile_id: VideoClipModelOption['profile_id']) =>
  ({ name: 'Model A', subtitle: '', description: '', service: 'svc', task_code, mode: 'std', profile_id }) as VideoClipModelOption;

function storeOf(files: Record<string, string>, project: Partial<Project> = { projectPath: PROJECT }) {
  const base = fakeAssetStore(files);
  const subfolders = (dir: string) => [
    ...new Set(
      Object.keys(base.files)
        .filter((path) => path.startsWith(`${dir}/`) && path.slice(dir.length + 1).includes('/'))
        .map((path) => path.slice(dir.length + 1).split('/')[0]),
    ),
  ];
  return Object.assign(base, {
    async get() {
      return { id: 'p', ...project } as Project;
    },
    async listProjectDirectories(_projectId: string, dir: string) {
      return subfolders(dir);
    },
    // No bundle request here: the index is listed folder by folder.
    async readProjectFileBundle(): Promise<never> {
      throw new Error('no bundle');
    },
  });
}

describe('loadSupplement', () => {
  it('builds the groups with their shots, records and source clips, the running entries and the reference context', async () => {
    const store = storeOf(fixture());
    store.failing.add('assets/props');
    const loaded = await loadSupplement({
      store,
      projectId: 'p',
      language: 'zh',
      modelOptions: [option('custom_code', 'seedance-2.5-30s')],
    });

    expect(loaded.profileId).toBe('seedance-2.5-30s');
    expect(loaded.groups.map((g) => [g.id, g.title, g.sceneIds, g.summary])).toEqual([
      ['EP01-1', '第一组', ['EP01_SC02', 'EP01_SC01'], '同一场景'],
      ['EP01-2', '第二组', ['EP01_SC03'], '可补镜头分组'],
    ]);
    const [first, second] = loaded.groups;
    expect(first.scenes.map((s) => [s.sceneId, s.title, s.duration])).toEqual([
      ['EP01_SC02', '对视', 4],
      ['EP01_SC01', '开场', 4],
    ]);
    // The running record wins over the newer success; the clip of the first shot that has one.
    expect([first.status, first.taskNo, first.supplementCount, first.sourceVideoPath]).toEqual([
      'running',
      'T-1',
      0,
      'output/videos/EP01/GROUP01.mp4',
    ]);
    expect([second.status, second.outputPath, second.supplementCount, second.sourceVideoPath]).toEqual([
      'success',
      'output/videos/reference_video_clips/EP01/supplement/b.mp4',
      1,
      '',
    ]);
    expect(loaded.running.map((e) => [e.id, e.taskNo, e.selectedSceneIds])).toEqual([[`${FIRST}::task::task_run`, 'T-1', ['EP01_SC02']]]);
    expect(loaded.clipIndex).toEqual({ EP01_SC02: 'output/videos/EP01/GROUP01.mp4' });
    expect(loaded.status).toEqual({ title: '补镜头分组已加载', detail: '2 个分组｜1 个已完成' });

    const { context } = loaded;
    expect(context.projectPath).toBe(PROJECT);
    expect(context.voiceSources).toEqual({ Alice: '温柔女声', alice: '温柔女声' });
    expect(context.wardrobeSpans).toEqual([{ roleName: '张三', fromSc: 'EP01_SC01', toSc: 'EP01_SC03', partNum: 1 }]);
    // The folders only revisions read are listed too; a failed listing is empty.
    expect(context.index.filesByDir['assets/characters/handdraw']).toEqual(['张三.png']);
    expect(context.index.filesByDir['assets/prop']).toEqual(['伞.png']);
    expect(context.index.filesByDir['assets/wardrobe/EP01/handdraw']).toEqual(['张三_EP01_SC01_EP01_SC03.png']);
    expect(context.index.filesByDir['assets/props']).toEqual([]);
    expect(context.index.filesByDir['assets/characters']).toEqual(['张三.png']);
    // …and named, so that no revision is sent from this context.
    expect(context.unreadable).toEqual(['assets/props: 列目录失败']);
  });

  it('names a voice mapping or a storyboard that does not parse, showing the rest', async () => {
    const files = {
      ...fixture(),
      'assets/characters/voices/character_voice_mapping.json': '{"character_voice_mapping": {"Alice": ',
      'assets/script/voice_scenes_out_part01.json': '{"scenes": [',
    };
    const loaded = await loadSupplement({ store: storeOf(files), projectId: 'p', language: 'zh', modelOptions: [] });
    expect(loaded.context.voiceSources).toEqual({});
    expect(loaded.context.unreadable).toHaveLength(2);
    expect(loaded.context.unreadable?.join('\n')).toContain('assets/characters/voices/character_voice_mapping.json');
    expect(loaded.context.unreadable?.join('\n')).toContain('assets/script/voice_scenes_out_part01.json');
  });

  it('reads missing optional files as empty and keeps the entries this window started', async () => {
    const files = fixture();
    for (const path of [TASKS_PATH, CLIP_INDEX_PATH, 'assets/script/video_group_confirmation.json']) delete files[path];
    const own: RunningEntry = {
      id: `${SECOND}::task::task_mine`,
      recordId: 'task_mine',
      groupKey: SECOND,
      status: 'running',
      statusText: '',
      outputPath: '',
      taskNo: '',
      selectedSceneIds: [],
      updatedAt: '',
    };
    const store = storeOf(files);
    const loaded = await loadSupplement({ store, projectId: 'p', language: 'en', modelOptions: [], ownEntries: [own] });
    expect(loaded.profileId).toBe('standard-15s');
    expect(loaded.groups.map((g) => [g.title, g.status, g.sourceVideoPath])).toEqual([
      ['Group 1', '', ''],
      ['Group 2', '', ''],
    ]);
    expect(loaded.running).toEqual([own]);
    expect(loaded.status.detail).toBe('2 groups | 0 completed');
    // Files the listing does not hold are not asked for.
    const reads = store.calls.filter((c) => c.name === 'readProjectTextFile').map((c) => c.args[1]);
    expect(reads).not.toContain(TASKS_PATH);
    expect(reads).not.toContain(CLIP_INDEX_PATH);
  });

  it('fails when the script folder cannot be listed', async () => {
    const store = storeOf(fixture());
    store.failing.add('assets/script');
    await expect(loadSupplement({ store, projectId: 'p', language: 'zh', modelOptions: [] })).rejects.toThrow('列目录失败');
  });

  it('answers only the newest load', async () => {
    const store = storeOf(fixture());
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const slow = Object.assign(Object.create(store) as typeof store, {
      async get() {
        await held;
        return { id: 'p', projectPath: PROJECT } as Project;
      },
    });
    const loader = createSupplementLoader();
    const older = loader.load({ store: slow, projectId: 'p', language: 'zh', modelOptions: [] });
    const newer = loader.load({ store, projectId: 'p', language: 'zh', modelOptions: [] });
    release();
    expect(await newer).not.toBeNull();
    expect(await older).toBeNull();
    const cancelled = loader.load({ store, projectId: 'p', language: 'zh', modelOptions: [] });
    loader.cancel();
    expect(await cancelled).toBeNull();
  });
});

describe('supplementProfile', () => {
  const options = [option('custom_code', 'minimax-h3-cheap-15s')];
  it.each([
    ['the matching option', 'svc::custom_code::std::Model A', 'minimax-h3-cheap-15s'],
    ['the option named in another interface language', 'svc::custom_code::std::模型甲', 'minimax-h3-cheap-15s'],
    ['the task code of an unknown value', 'other::r2v_bailian_wan_30_cn::std::X', 'wan3-30s-1055'],
    ['nothing known', '', 'standard-15s'],
  ])('takes %s', (_, stored, profile) => {
    expect(supplementProfile(json({ selected_video_service_value: stored }), options)).toBe(profile);
  });
  it('falls back to the default without a readable file', () => {
    expect(supplementProfile('', options)).toBe('standard-15s');
    expect(supplementProfile('{broken', options)).toBe('standard-15s');
  });
});
