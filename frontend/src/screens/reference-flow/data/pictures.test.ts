import { describe, expect, it } from 'vitest';
import type { ChatOptions, ImageAutoOptions } from '../../../services/cloud-tasks';
import { fakeAssetStore } from '../../../test/assetStore';
import { pendingAssets } from '../model/pictures';
import {
  generateChosenAssetImages,
  listAvailableFiles,
  loadScenePropLists,
  loadShotViews,
  loadStoryboards,
  recognizeChosenParts,
  recordAssetImage,
  runAssetImages,
  runRecognition,
  runShotPictures,
  uploadAssetImage,
  type PictureEnv,
} from './pictures';

const PROJECT = 'p-1';
const json = (value: unknown) => JSON.stringify(value, null, 2);

function memoryStore(initial: Record<string, string>) {
  const base = fakeAssetStore(initial);
  return Object.assign(base, {
    async downloadFile(projectId: string, relativePath: string, url: string) {
      base.calls.push({ name: 'downloadFile', args: [projectId, relativePath, url] });
      base.files[relativePath] = `from ${url}`;
      return relativePath;
    },
  });
}

function env(store: ReturnType<typeof memoryStore>, replies: { chat?: (options: ChatOptions) => string } = {}) {
  const images: ImageAutoOptions[] = [];
  const chats: ChatOptions[] = [];
  const value: PictureEnv = {
    store,
    client: async () => ({
      async image_auto_generate(options) {
        images.push(options);
        return ` https://cdn.test/${images.length}.png `;
      },
      async submit_chat_text_result(options) {
        chats.push(options);
        return replies.chat?.(options) ?? '{"items":[]}';
      },
    }),
  };
  return { env: value, images, chats };
}

const storyboard = (shots: Record<string, unknown>[]) => json({ scenes: shots });
const PICTURE_RUN = {
  projectId: PROJECT,
  projectPath: '/p',
  model: { name: 'M', service: 'seedream', taskCode: 'code' },
  mode: 'keep_desc_regen_image',
} as const;
const control = (stopAfter = Infinity) => {
  const statuses: string[] = [];
  let checks = 0;
  return { statuses, isStopped: () => ++checks > stopAfter, onStatus: (text: string) => statuses.push(text) };
};

describe('scene-prop list files', () => {
  it('a recorded picture keeps the scene-map form, other fields, and the two-space text without a closing line break', async () => {
    const path = 'assets/script/scene_props_step1_part01.json';
    const store = memoryStore({
      [path]: json({
        EP01_SC01: { scene: { name: '码头', 场景描述: '清晨' }, props: [{ name: 'a/b' }], characters: ['阿青'], note: 'keep' },
      }),
    });
    await recordAssetImage(store, PROJECT, {
      part: 1,
      sceneId: 'EP01_SC01',
      kind: 'prop',
      name: 'a/b',
      relativePath: 'assets/sceneandprops/prop_a_b.png',
    });
    const text = store.files[path];
    expect(text.endsWith('\n')).toBe(false);
    expect(text).toBe(
      json({
        EP01_SC01: {
          scene: { name: '码头', 场景描述: '清晨', image_name: '', image_path: '' },
          props: [{ name: 'a/b', image_name: 'prop_a_b.png', image_path: 'assets/sceneandprops/prop_a_b.png' }],
          characters: ['阿青'],
          note: 'keep',
        },
      }),
    );
  });

  it('records concurrent pictures of one file without losing either, and adds an unlisted asset to its shot', async () => {
    const path = 'assets/script/scene_props_step1_part02.json';
    const store = memoryStore({ [path]: json([{ scene_id: 'EP02_SC01', roles: [], scenes: [{ name: '山' }], props: [] }]) });
    await Promise.all([
      recordAssetImage(store, PROJECT, {
        part: 2,
        sceneId: 'EP02_SC01',
        kind: 'scene',
        name: '山',
        relativePath: 'assets/sceneandprops/scene_山.png',
      }),
      uploadAssetImage(store, PROJECT, '/home/u/lamp.webp', {
        part: 2,
        sceneId: 'ep02_sc01',
        kind: 'prop',
        name: '灯',
        relativePath: 'assets/sceneandprops/prop_灯.png',
      }),
    ]);
    expect(store.files['assets/sceneandprops/prop_灯.png']).toBe('copy of /home/u/lamp.webp');
    const [item] = JSON.parse(store.files[path]) as { scenes: { image_path: string }[]; props: { name: string; image_path: string }[] }[];
    expect(item.scenes[0].image_path).toBe('assets/sceneandprops/scene_山.png');
    expect(item.props).toEqual([{ name: '灯', image_name: 'prop_灯.png', image_path: 'assets/sceneandprops/prop_灯.png' }]);
  });
});

describe('recognition', () => {
  const files = () => ({
    'assets/script/voice_scenes_out_part01.json': storyboard([{ scene_number: 'EP01_SC01' }]),
    'assets/script/voice_scenes_out_part02.json': storyboard([{ scene_number: 'EP02_SC01' }]),
    'assets/script/scene_props_step1_part01.json': json({ items: [{ scene_id: 'EP01_SC01', scenes: [{ name: '旧' }] }] }),
  });

  it('skips listed parts unless overwriting, sends the part with its storyboard, and writes the answer', async () => {
    const store = memoryStore(files());
    const cloud = env(store, {
      chat: () => '```json\n[{"scene_id":"EP02_SC01","roles":["阿青"],"scenes":[{"name":"山"}],"props":[]}]\n```',
    });
    const parts = await loadStoryboards(store, PROJECT);
    const run = control();
    const outcome = await runRecognition(cloud.env, {
      projectId: PROJECT,
      language: 'zh',
      parts,
      listedParts: new Set([1]),
      overwrite: false,
      ...run,
    });
    expect(outcome).toEqual({ kind: 'done', count: 1 });
    expect(run.statuses).toEqual(['已跳过 EP01，已有识别结果', '正在识别 EP02（2/2）']);
    expect(cloud.chats).toHaveLength(1);
    expect(cloud.chats[0]).toMatchObject({ task_code: 'scene_props_step1_ref2v_mode', timeout: 300, project_code: 'P1' });
    expect(cloud.chats[0].content).toContain('EP02');
    expect(cloud.chats[0].content).toContain('EP02_SC01');
    const [list] = (await loadScenePropLists(store, PROJECT)).filter((entry) => entry.part === 2);
    expect(list.file.format).toBe('array');
    expect(list.file.items[0]).toMatchObject({ sceneId: 'EP02_SC01', roles: ['阿青'] });
  });

  it('a reply that is not a shot list fails before anything is written', async () => {
    const store = memoryStore(files());
    const cloud = env(store, { chat: () => '{"oops":1}' });
    const parts = await loadStoryboards(store, PROJECT);
    await expect(
      runRecognition(cloud.env, { projectId: PROJECT, language: 'en', parts, listedParts: new Set(), overwrite: true, ...control() }),
    ).rejects.toThrow();
    expect(store.calls.filter((call) => call.name === 'writeProjectTextFile')).toEqual([]);
  });
});

describe('a part whose list has two names ("…_part2.json" beside "…_part02.json")', () => {
  const OLD = 'assets/script/scene_props_step1_part2.json';
  const OWN = 'assets/script/scene_props_step1_part02.json';
  const list = json({ items: [{ scene_id: 'EP02_SC01', scenes: [{ name: '山' }], props: [] }] });

  it.each([
    ['the old name listed first', (names: string[]) => [...names].reverse()],
    ['the old name listed last', (names: string[]) => names],
  ])('%s: recognition and the picture it records use the two-digit file, and each run says so', async (_name, order) => {
    const store = memoryStore({
      'assets/script/voice_scenes_out_part02.json': storyboard([{ scene_number: 'EP02_SC01' }]),
      [OLD]: list,
      [OWN]: list,
    });
    const listFiles = store.listProjectFiles.bind(store);
    store.listProjectFiles = async (...args) => order(await listFiles(...args));
    const cloud = env(store, { chat: () => '[{"scene_id":"EP02_SC01","roles":[],"scenes":[{"name":"山"}],"props":[]}]' });
    const recognition = control();
    await recognizeChosenParts(cloud.env, { projectId: PROJECT, language: 'zh', part: 'all', overwrite: true, ...recognition });
    const pictures = control();
    const drawn = await generateChosenAssetImages(cloud.env, {
      ...PICTURE_RUN,
      language: 'en',
      parts: new Set([2]),
      skipExisting: false,
      ...pictures,
    });

    expect(drawn).toEqual({ kind: 'done', count: 1 });
    const written = store.calls.filter((call) => call.name === 'writeProjectTextFile').map((call) => call.args[1]);
    expect(written).toEqual([OWN, OWN]);
    expect(store.files[OLD]).toBe(list);
    expect(JSON.parse(store.files[OWN])).toEqual([
      {
        scene_id: 'EP02_SC01',
        roles: [],
        scenes: [{ name: '山', image_name: 'scene_山.png', image_path: 'assets/sceneandprops/scene_山.png' }],
        props: [],
      },
    ]);
    expect(recognition.statuses).toContain(`分片 2 有多个文件（${OWN}、${OLD}），本次使用 ${OWN}`);
    expect(pictures.statuses).toContain(`Part 2 has more than one file (${OWN}, ${OLD}); this run uses ${OWN}`);
  });
});

describe('location and prop pictures', () => {
  it('draws each pending asset at 16:9, downloads it to the section file and records it; a stop ends before the next', async () => {
    const path = 'assets/script/scene_props_step1_part01.json';
    const store = memoryStore({
      [path]: json({ items: [{ scene_id: 'EP01_SC01', scenes: [{ name: '码头', description: '清晨码头' }], props: [{ name: 'a/b' }] }] }),
    });
    const cloud = env(store);
    const lists = await loadScenePropLists(store, PROJECT);
    const available = await listAvailableFiles(store, PROJECT, 'legacy');
    const pending = pendingAssets(
      lists.map((list) => ({ part: list.part, items: list.file.items })),
      new Set([1]),
      available,
      true,
    ).map((item) => ({ ...item, sceneId: 'EP01_SC01' }));
    const run = control(1);
    const outcome = await runAssetImages(cloud.env, {
      ...PICTURE_RUN,
      language: 'zh',
      pending,
      ...run,
    });
    expect(outcome).toEqual({ kind: 'stopped', count: 1, at: 'a/b' });
    expect(run.statuses).toEqual(['正在生成场景「码头」（1/2）']);
    expect(cloud.images[0]).toMatchObject({ width: 1280, height: 720, aspect_ratio: '16:9', service_name: 'seedream', task_code: 'code' });
    expect(cloud.images[0].prompt).toBe('场景：码头\n清晨码头');
    expect(store.files['assets/sceneandprops/scene_码头.png']).toBe('from https://cdn.test/1.png');
    const after = await loadScenePropLists(store, PROJECT);
    expect(after[0].file.items[0].scenes[0].imagePath).toBe('assets/sceneandprops/scene_码头.png');
    expect(await listAvailableFiles(store, PROJECT, 'legacy')).toContain('assets/sceneandprops/scene_码头.png');
  });
});

describe('shot pictures', () => {
  const files = () => ({
    'assets/script/voice_scenes_out_part01.json': storyboard([
      { scene_number: 'EP01_SC10', scene_description: '十', characters: ['阿青'] },
      { scene_number: 'EP01_SC2', scene_description: '二', video_description: '近景', characters: ['阿青'] },
    ]),
    'assets/script/scene_props_step1_part01.json': json({
      items: [{ scene_id: 'EP01_SC2', roles: ['老周'], scenes: [{ name: '码头' }], props: [] }],
    }),
    'assets/script/environment_descriptions_part01.json': json({ EP01_SC2: '环境二' }),
    'assets/characters/阿青.png': 'x',
    'assets/characters/老周.png': 'x',
    'assets/sceneandprops/scene_码头.png': 'x',
    'assets/env/EP01_SC10.jpg': 'x',
  });

  it('legacy: roles and places from the scene-prop list, shots in id order, pictures by stem', async () => {
    const store = memoryStore(files());
    const { shots, parts } = await loadShotViews(store, PROJECT, 'legacy');
    expect(parts).toEqual([{ part: 1, count: 2 }]);
    expect(shots.map((view) => [view.shot.sceneId, view.prompt, view.imagePath])).toEqual([
      ['EP01_SC2', '二', null],
      ['EP01_SC10', '十', 'assets/env/EP01_SC10.jpg'],
    ]);
  });

  it('a missing reference folder counts as empty; new mode prompts show the environment description', async () => {
    const store = memoryStore(files());
    const { shots } = await loadShotViews(store, PROJECT, 'reference-image-new');
    expect(shots[0].prompt).toBe('环境二');
    expect(shots[0].references.map((reference) => reference.relativePath)).toEqual(['assets/characters/阿青.png']);
  });

  it.each([
    [
      'a reference folder that cannot be listed',
      (store: ReturnType<typeof memoryStore>) => store.failing.add('assets/wardrobe'),
      '列目录失败',
    ],
    [
      'environment descriptions that do not parse',
      (store: ReturnType<typeof memoryStore>) => (store.files['assets/script/environment_descriptions_part01.json'] = '{"EP01_SC2": '),
      'environment_descriptions_part01.json',
    ],
  ])('%s fail the load, so no picture is asked for without them', async (_case, spoil, named) => {
    const store = memoryStore(files());
    spoil(store);
    await expect(loadShotViews(store, PROJECT, 'reference-image-new', 'en')).rejects.toThrow(named);
  });

  it('sends the references in edit mode and draws an unedited shot from its description', async () => {
    const store = memoryStore(files());
    const cloud = env(store);
    const { shots } = await loadShotViews(store, PROJECT, 'legacy');
    const drawn: string[] = [];
    const outcome = await runShotPictures(cloud.env, {
      projectId: PROJECT,
      projectPath: '/p/',
      language: 'en',
      model: { name: 'M', service: 'seedream', taskCode: 'code' },
      size: { width: 1920, height: 1080, aspectRatio: '16:9' },
      styleDescription: '',
      editedPrompts: new Map([['EP01_SC10', '改过']]),
      shots,
      onDrawn: (id) => drawn.push(id),
      ...control(),
    });
    expect(outcome).toEqual({ kind: 'done', count: 2 });
    expect(drawn).toEqual(['EP01_SC2', 'EP01_SC10']);
    expect(cloud.images[0]).toMatchObject({
      mode: 'edit',
      image_paths: ['/p/assets/characters/老周.png', '/p/assets/sceneandprops/scene_码头.png'],
      width: 1920,
    });
    expect(cloud.images[0].prompt).toBe('二，参考图：角色：老周，场景：码头，【请你按照机位，只画出起始画面】近景');
    expect(cloud.images[1].prompt.startsWith('改过，')).toBe(true);
    expect(store.files['assets/env/EP01_SC2.png']).toBe('from https://cdn.test/1.png');
  });
});
