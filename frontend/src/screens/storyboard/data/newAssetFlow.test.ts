import { afterEach, describe, expect, it } from 'vitest';
import { TaskService, type ImageAutoOptions, type ReferenceChatOptions } from '../../../services/cloud-tasks';
import { createFakeTaskApi } from '../../../services/cloud-tasks/testing/fakeTaskApi';
import { readForDisplay, type Project } from '../../../services/projects';
import { installFakeShell } from '../../../shell/testing';
import { readKindList, type AssetKind, type AssetRecord } from '../../assets';
import { fakeAssetStore, writesOf } from '../../../test/assetStore';
import { imageModelKey, rememberModelKey, type ImageModelOption } from '../../workspace';
import { STORYBOARD_PROJECT_FILES } from '../model/fixtures/storyboardProject';
import { pictureFile, type AssetLists } from '../model/matching';
import type { NewAssetCandidate } from '../model/newAssets';
import { IGNORE_LIST_PATH, IMAGE_ASSET_FOLDERS, readShots } from '../model/shots';
import { formatIgnoreList, readIgnoreListForDisplay } from './ignoreList';
import {
  candidateShotCount,
  createNewAssetController,
  emptyNewAssetState,
  newAssetStatsLine,
  oneOffCandidates,
  prunedNewAssetState,
  type NewAssetEnv,
  type NewAssetTaskClient,
} from './newAssetFlow';
import { pageNewAssetCandidates } from './displayPage';
import type { StoryboardPageData } from './pageData';

const PROJECT = 'ab-12';
const MODELS: ImageModelOption[] = [
  { name: 'A', subtitle: '', description: '', service: 'seedream', task_code: 'runninghub_a' },
  { name: 'B', subtitle: '', description: '', service: 'runninghub_image', task_code: 'rh_b' },
];

const project = {
  id: PROJECT,
  projectName: '雨夜',
  projectType: '精品流程-流水线模式',
  projectMode: '剧情模式',
  style: { name: '水彩', description: '水彩风格' },
  characterReferenceImageMode: '',
  projectPath: '/projects/p',
} as Project;

const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;
const IMAGE_FILE = /\.(png|jpe?g|webp)$/i;

function picturesOf(files: Record<string, string>) {
  return IMAGE_ASSET_FOLDERS.flatMap(({ dir, label }) =>
    Object.keys(files)
      .filter((path) => path.startsWith(`${dir}/`) && !path.slice(dir.length + 1).includes('/') && IMAGE_FILE.test(path))
      .map((path) => pictureFile(label, path)),
  );
}

// What the page would load from the store's files.
async function loadPage(store: ReturnType<typeof fakeAssetStore>): Promise<StoryboardPageData> {
  const storyboards = Object.keys(store.files)
    .filter((path) => /^assets\/script\/voice_scenes_out_part\d+\.json$/.test(path))
    .sort();
  const [characters, scenes, props] = await Promise.all(
    (['character', 'scene', 'prop'] as const).map((kind) =>
      readForDisplay(() => readKindList(store, PROJECT, kind), [], { path: kind, tell: () => undefined }),
    ),
  );
  return {
    project,
    storyboardFiles: storyboards.map((path) => path.slice(path.lastIndexOf('/') + 1)),
    scriptPartFiles: [],
    shots: storyboards.flatMap((path) => readShots(path.slice(path.lastIndexOf('/') + 1), store.files[path])),
    wardrobeAdvice: [],
    wardrobeRanges: [],
    designedWardrobeEpisodes: [],
    wardrobeImageEpisodes: [],
    assetLists: { characters, scenes, props },
    ignores: await readIgnoreListForDisplay(store, PROJECT, () => undefined),
    voiceMapping: {},
    pictures: picturesOf(store.files),
    referenceVideos: [],
    voiceFiles: [],
    displayFallbacks: [],
  };
}

type Op = keyof NewAssetTaskClient;
type Answer = string | Error | undefined;

interface Call {
  op: Op;
  options: ReferenceChatOptions | ImageAutoOptions;
  /** The candidate's name (from the design prompt or the output file). */
  name: string;
  settle(value: string | Error): void;
  settled: boolean;
}

const nameInPrompt = (content: unknown) => /新(?:角色|场景|道具)“(.+?)”/.exec(String(content))?.[1] ?? '';
const nameInOutput = (output: unknown) =>
  String(output)
    .replace(/^.*\//, '')
    .replace(/\.[^.]+$/, '')
    .replace(/^(scene_|prop_)/, '')
    .replace(/_three_view$/, '');

/** A task client whose tasks wait for the test unless `auto` answers them. */
function fakeClient(auto: (op: Op, name: string, options: Call['options']) => Answer = () => undefined) {
  const calls: Call[] = [];
  const running = { chat: 0, image: 0 };
  const max = { chat: 0, image: 0 };
  const call = (op: Op, options: Call['options']) => {
    const lane = op === 'image_auto_generate' ? 'image' : 'chat';
    running[lane] += 1;
    max[lane] = Math.max(max[lane], running[lane]);
    const name =
      lane === 'chat'
        ? nameInPrompt((options as ReferenceChatOptions).content)
        : nameInOutput((options as ImageAutoOptions).output_filename);
    return new Promise<string>((resolve, reject) => {
      const entry: Call = {
        op,
        options,
        name,
        settled: false,
        settle(value) {
          if (entry.settled) return;
          entry.settled = true;
          running[lane] -= 1;
          if (value instanceof Error) reject(value);
          else resolve(value);
        },
      };
      calls.push(entry);
      const answer = auto(op, name, options);
      if (answer !== undefined) setTimeout(() => entry.settle(answer), 0);
    });
  };
  const client: NewAssetTaskClient = {
    add_character: (options) => call('add_character', options),
    add_set: (options) => call('add_set', options),
    add_prop: (options) => call('add_prop', options),
    image_auto_generate: (options) => call('image_auto_generate', options),
  };
  const open = (lane?: 'chat' | 'image') =>
    calls.filter((c) => !c.settled && (!lane || (lane === 'image') === (c.op === 'image_auto_generate')));
  return { client, calls, max, open };
}

const LIST_KEY: Record<AssetKind, string> = { character: 'characters', scene: 'sets', prop: 'props' };
const designReply = (kind: AssetKind, name: string, extra: AssetRecord = {}) =>
  JSON.stringify({ [LIST_KEY[kind]]: [{ name, description: `${name}的设计`, ...extra }] });
const kindOfOp = (op: Op): AssetKind => (op === 'add_character' ? 'character' : op === 'add_set' ? 'scene' : 'prop');

/** Designs answer with a JSON entry of the asked name; pictures answer with an address. */
const answerAll = (op: Op, name: string, options: Call['options']): Answer =>
  op === 'image_auto_generate'
    ? `https://cdn.test/${encodeURIComponent(String((options as ImageAutoOptions).output_filename))}`
    : designReply(kindOfOp(op), name);

const flush = async () => {
  for (let i = 0; i < 20; i += 1) await new Promise<void>((resolve) => setTimeout(resolve, 0));
};

async function harness(
  options: {
    files?: Record<string, string>;
    auto?: (op: Op, name: string, options: Call['options']) => Answer;
    client?: () => Promise<NewAssetTaskClient>;
    /** The error a download of this address fails with, if any. */
    downloadError?: (url: string) => Error | undefined;
  } = {},
) {
  const base = fakeAssetStore({ ...STORYBOARD_PROJECT_FILES, ...options.files });
  const store = Object.assign(base, {
    listProjectDirectories: async () => [] as string[],
    deleteProjectFiles: async (_projectId: string, paths: string[]) => paths.length,
    downloadFile: async (projectId: string, relativePath: string, url: string) => {
      base.calls.push({ name: 'downloadFile', args: [projectId, relativePath, url] });
      const failure = options.downloadError?.(url);
      if (failure) throw failure;
      base.files[relativePath] = `from ${url}`;
      return `/projects/p/${relativePath}`;
    },
    get: async () => project,
  });
  let page = await loadPage(store);
  const said: string[] = [];
  const statuses: string[] = [];
  const percents: string[] = [];
  const fake = fakeClient(options.auto);
  let cancelled = false;
  const env: NewAssetEnv = {
    projectId: PROJECT,
    sectionId: 'storyboard',
    sectionTitle: '分镜生成',
    flowVariant: 'premium-pipeline',
    language: 'zh',
    store,
    data: () => page,
    reload: async () => {
      page = await loadPage(store);
    },
    isCancelled: () => cancelled,
    notify: {
      info: (text) => void said.push(`info:${text}`),
      warning: (text, detail) => void said.push(detail ? `warning:${text}｜${detail}` : `warning:${text}`),
      success: (text) => void said.push(`success:${text}`),
      error: (text) => void said.push(`error:${text}`),
    },
    announce() {},
    client: options.client ?? (async () => fake.client),
    imageModelOptions: () => MODELS,
    status: {
      running: (m, d, p) => {
        statuses.push(`running:${m}:${d ?? ''}`);
        if (p) percents.push(`${p.completed}/${p.total}`);
      },
      idle: (m, d) => void statuses.push(`idle:${m}:${d ?? ''}`),
      success: (m, d) => void statuses.push(`success:${m}:${d ?? ''}`),
      error: (m, d) => void statuses.push(`error:${m}:${d ?? ''}`),
    },
    taskLanguage: 'zh',
  };
  const controller = createNewAssetController(env, () => pageNewAssetCandidates(page));
  const candidates = () => pageNewAssetCandidates(page);
  const named = (name: string) => {
    const found = candidates().find((c) => c.name === name);
    if (!found) throw new Error(`no candidate ${name}`);
    return found;
  };
  const list = (path: string, key: string) => (JSON.parse(store.files[path]) as Record<string, AssetRecord[]>)[key];
  return {
    store,
    env,
    controller,
    fake,
    said,
    statuses,
    percents,
    candidates,
    named,
    page: () => page,
    cancel: () => void (cancelled = true),
    props: () => list('assets/script/props.json', 'props'),
    sets: () => list('assets/script/sets.json', 'sets'),
    characters: () => list('assets/script/step1_out.json', 'characters'),
    ignoreFile: () => JSON.parse(store.files[IGNORE_LIST_PATH] ?? '{}') as Record<AssetKind, string[]>,
  };
}

const cand = (kind: AssetKind, name: string, extra: Partial<NewAssetCandidate> = {}): NewAssetCandidate => ({
  kind,
  name,
  key: `${kind}:${name}`,
  kindLabel: '',
  partNumbers: [1],
  partSceneCounts: [{ partNum: 1, sceneCount: 1 }],
  sceneNumbers: ['EP01_SC01'],
  isAdded: false,
  hasDesign: false,
  hasImage: false,
  isIgnored: false,
  ...extra,
});

afterEach(() => rememberModelKey(PROJECT, null));

describe('the statistics line', () => {
  const pending = (parts: number[], extra: Partial<NewAssetCandidate> = {}) =>
    cand('prop', `x${parts.join('-')}${JSON.stringify(extra)}`, { partNumbers: parts, ...extra });
  it.each([
    ['two episodes', [pending([7]), pending([3]), pending([3, 7])], 'zh', 'EP03 等 2 个 EP，共 3 个资产待处理'],
    ['one episode', [pending([2]), pending([2])], 'zh', 'EP02，共 2 个资产待处理'],
    ['no episode', [pending([])], 'zh', '共 1 个资产待处理'],
    ['added or ignored ones do not count', [pending([1], { isAdded: true }), pending([2], { isIgnored: true })], 'zh', '资产齐全'],
    ['English, one more', [pending([3]), pending([7])], 'en', 'EP03 and 1 more EP, 2 assets awaiting processing'],
    ['English, more', [pending([1]), pending([4]), pending([9])], 'en', 'EP01 and 2 more EPs, 3 assets awaiting processing'],
    ['English, one asset', [pending([5])], 'en', 'EP05, 1 asset awaiting processing'],
  ] as const)('%s', (_label, candidates, language, line) => {
    expect(newAssetStatsLine(candidates, { loading: false, hasShots: true }, language)).toBe(line);
  });

  it('says loading first, then that there are no shots', () => {
    expect(newAssetStatsLine([cand('prop', 'a')], { loading: true, hasShots: true }, 'zh')).toBe('正在加载新资产统计');
    expect(newAssetStatsLine([], { loading: false, hasShots: false }, 'en')).toBe('No new assets');
  });
});

describe('ignoring', () => {
  it('one-off names: one shot in all, within the filtered episode; one shot in each of two episodes counts 2', async () => {
    const h = await harness();
    expect(candidateShotCount(h.named('书房'))).toBe(2);
    expect(oneOffCandidates(h.candidates(), null).map((c) => c.name)).toEqual(['周叔', '天台']);
    expect(oneOffCandidates(h.candidates(), 1).map((c) => c.name)).toEqual(['周叔']);

    h.controller.setSelected(new Set(['character:周叔', 'scene:书房']));
    await h.controller.ignoreOneOff(1);
    expect(h.ignoreFile()).toEqual({ character: ['周叔'], scene: [], prop: [] });
    expect(h.controller.state.get().selected).toEqual(new Set(['scene:书房']));
    expect(h.said).toEqual(['success:已忽略 1 个新资产']);
    expect(h.statuses).toEqual(['success:处理新资产:已忽略 1 个新资产']);
    expect(h.named('周叔').isIgnored).toBe(true);

    await h.controller.ignoreOneOff(1);
    expect(h.said.at(-1)).toBe('info:当前没有只出现在 1 个分镜的可忽略新资产');
  });

  it('skips added and ignored names, and says so when none is left', async () => {
    const h = await harness({
      files: { [IGNORE_LIST_PATH]: formatIgnoreList({ character: new Set(['阿哲']), scene: new Set(), prop: new Set() }) },
    });
    await h.controller.ignore([h.named('阿哲'), h.named('信封')]);
    expect(h.said).toEqual(['info:当前没有可忽略的新资产']);
    await h.controller.ignore([h.named('天台'), h.named('信封')]);
    expect(h.ignoreFile()).toEqual({ character: ['阿哲'], scene: ['天台'], prop: [] });
  });
});

describe('add only', () => {
  it('adds manual-upload entries once, takes the names off the ignore list, and leaves them added but not designed', async () => {
    const h = await harness({
      files: { [IGNORE_LIST_PATH]: formatIgnoreList({ character: new Set(), scene: new Set(['天台', '书房']), prop: new Set() }) },
    });
    const stale = cand('prop', '信封'); // already listed: counts nothing, no duplicate
    await h.controller.addOnly([{ ...h.named('天台'), isIgnored: false }, h.named('黄铜钥匙'), stale]);
    expect(h.said).toEqual(['success:已只添加 2 个新资产']);
    expect(h.props().filter((p) => p.name === '信封')).toHaveLength(1);
    expect(h.sets().find((s) => s.name === '天台')).toEqual({
      group: '天台',
      name: '天台',
      type: '场景',
      status: '',
      anchor: '',
      description: '天台，待根据分镜补充场景细节。',
      reference_input_mode: 'manual_upload',
      reference_image_source: 'manual_upload',
      manual_reference_upload_required: true,
      scene_number: ['EP02_SC03'],
    });
    expect(h.ignoreFile().scene).toEqual(['书房']);
    expect(h.named('黄铜钥匙')).toMatchObject({ isAdded: true, hasDesign: false });

    await h.controller.addOnly([h.named('黄铜钥匙')]);
    expect(h.said.at(-1)).toBe('info:当前没有可只添加的新资产');
  });

  it('beside a running design of the same list keeps both entries', async () => {
    const h = await harness();
    const designing = h.controller.design([h.named('黄铜钥匙')], { noSummary: true });
    await flush();
    expect(h.fake.open('chat').map((c) => c.name)).toEqual(['黄铜钥匙']);
    await h.controller.addOnly([cand('prop', '雨伞')]);
    h.fake.open('chat')[0].settle(designReply('prop', '黄铜钥匙'));
    await designing;
    expect(h.props().map((p) => p.name)).toEqual(['旧怀表', '信封', '雨伞', '黄铜钥匙']);
    expect(h.props().find((p) => p.name === '黄铜钥匙')).toMatchObject({
      description: '黄铜钥匙的设计',
      scene_number: ['EP01_SC03', 'EP02_SC01'],
    });
    expect(h.props().find((p) => p.name === '雨伞')).toMatchObject({ manual_reference_upload_required: true });
  });

  it("keeps a listed entry's shot ids, finds the asked entry by 名称, and names a reply without JSON in the flow's words", async () => {
    const sets = JSON.parse(STORYBOARD_PROJECT_FILES['assets/script/sets.json']) as { sets: AssetRecord[] };
    // The manual entry's shot ids are no longer the shots that name it: the design keeps them.
    sets.sets[1] = { ...sets.sets[1], scene_number: ['EP05_SC07'] };
    const h = await harness({
      files: { 'assets/script/sets.json': JSON.stringify(sets) },
      auto: (op, name) =>
        name === '阿哲'
          ? '好的，设计如下：{"characters": [{"name": "阿哲", }] } 以上'
          : name === '黄铜钥匙'
            ? JSON.stringify({
                props: [
                  { name: '别的', description: '不对' },
                  { 名称: '黄铜钥匙', description: '对的' },
                ],
              })
            : designReply(kindOfOp(op), name),
    });
    const result = await h.controller.design([h.named('雨夜街道'), h.named('阿哲'), h.named('黄铜钥匙')], { noSummary: true });

    expect(result.failed.map((f) => [f.candidate.name, f.error])).toEqual([['阿哲', 'AI 返回内容不是有效 JSON']]);
    expect(h.sets().find((s) => s.name === '雨夜街道')).toMatchObject({ description: '雨夜街道的设计', scene_number: ['EP05_SC07'] });
    // A new prop takes the shots that name it.
    expect(h.props().find((p) => p.name === '黄铜钥匙')).toMatchObject({
      description: '对的',
      scene_number: ['EP01_SC03', 'EP02_SC01'],
    });
  });
});

describe('a list or ignore file that exists but does not parse', () => {
  const CHARACTERS = 'assets/script/step1_out.json';
  const SETS = 'assets/script/sets.json';
  const PROPS = 'assets/script/props.json';
  const IGNORES = formatIgnoreList({ character: new Set(['路人']), scene: new Set(['书房']), prop: new Set() });
  // A hand edit with one comma taken out: still almost the file, no longer JSON.
  const withoutOneComma = (text: string) => text.replace(/,\n/, '\n');
  type Action = 'addOnly' | 'design' | 'addAll' | 'ignore';
  const cases: { action: Action; damaged: string; damage?: (text: string) => string }[] = [
    { action: 'addOnly', damaged: CHARACTERS },
    { action: 'addOnly', damaged: IGNORE_LIST_PATH },
    { action: 'addOnly', damaged: SETS, damage: () => '{ "sets": "天台" }\n' },
    { action: 'design', damaged: PROPS },
    { action: 'design', damaged: IGNORE_LIST_PATH },
    { action: 'addAll', damaged: CHARACTERS },
    { action: 'ignore', damaged: IGNORE_LIST_PATH },
  ];

  it.each(cases)(
    '$action with $damaged damaged fails naming it, spends no task and changes no file',
    async ({ action, damaged, damage }) => {
      const files: Record<string, string> = { ...STORYBOARD_PROJECT_FILES, [IGNORE_LIST_PATH]: IGNORES };
      files[damaged] = (damage ?? withoutOneComma)(files[damaged]);
      const h = await harness({ files, auto: answerAll });
      const before = { ...h.store.files };
      const targets = [h.named('阿哲'), h.named('天台'), h.named('黄铜钥匙')];
      if (action === 'addOnly') await h.controller.addOnly(targets);
      if (action === 'design') await h.controller.design(targets);
      if (action === 'addAll') await h.controller.addAllAndGenerate(targets);
      if (action === 'ignore') await h.controller.ignore(targets);

      expect(h.store.files).toEqual(before);
      expect(h.fake.calls).toHaveLength(0);
      expect(h.said).toHaveLength(1);
      expect(h.said[0]).toMatch(/^error:/);
      expect(h.said[0]).toContain(damaged);
      expect(h.statuses.filter((line) => line.startsWith('success:'))).toEqual([]);
      expect(h.statuses.at(-1)).toContain(damaged);
    },
  );

  it('with every file valid the same add keeps the other entries of each list', async () => {
    const h = await harness({ files: { [IGNORE_LIST_PATH]: IGNORES } });
    const before = { characters: h.characters().length, sets: h.sets().length, props: h.props().length };
    await h.controller.addOnly([h.named('阿哲'), h.named('天台'), h.named('黄铜钥匙')]);
    expect(h.said).toEqual(['success:已只添加 3 个新资产']);
    expect({ characters: h.characters().length, sets: h.sets().length, props: h.props().length }).toEqual({
      characters: before.characters + 1,
      sets: before.sets + 1,
      props: before.props + 1,
    });
    expect(h.ignoreFile()).toEqual({ character: ['路人'], scene: ['书房'], prop: [] });
  });

  it('a damaged list only shows fewer entries: the page still reads it as empty and nothing is written', async () => {
    const h = await harness({ files: { [CHARACTERS]: withoutOneComma(STORYBOARD_PROJECT_FILES[CHARACTERS]) } });
    expect(h.page().assetLists.characters).toEqual([]);
    expect(writesOf(h.store)).toEqual([]);
  });
});

describe('design', () => {
  it('writes designed entries over manual ones, takes names off the ignore list, and summarises partial failure', async () => {
    const h = await harness({
      files: { [IGNORE_LIST_PATH]: formatIgnoreList({ character: new Set(['周叔', '阿哲']), scene: new Set(), prop: new Set() }) },
      auto: (op, name) => (name === '周叔' ? '' : designReply(kindOfOp(op), name, op === 'add_set' ? { group: '老街' } : {})),
    });
    const members = [h.named('周叔'), h.named('阿哲'), h.named('雨夜街道')].map((c) => ({ ...c, isIgnored: false }));
    const result = await h.controller.design(members);

    expect(result.designed.map((c) => c.name).sort()).toEqual(['阿哲', '雨夜街道']);
    expect(result.failed).toEqual([{ candidate: members[0], error: 'AI 未返回有效内容' }]);
    expect(h.fake.calls.map((c) => [c.op, (c.options as ReferenceChatOptions).task_code, c.options.project_code])).toEqual([
      ['add_character', 'add_character_new', 'AB12'],
      ['add_character', 'add_character_new', 'AB12'],
      ['add_set', 'add_set', 'AB12'],
    ]);
    expect(h.characters().find((c) => c.name === '阿哲')).toMatchObject({ description: '阿哲的设计' });
    // The manual entry is replaced; its shot ids stay.
    expect(h.sets().find((s) => s.name === '雨夜街道')).toEqual({
      group: '老街',
      name: '雨夜街道',
      type: '场景',
      status: '',
      anchor: '',
      description: '雨夜街道的设计',
      scene_number: ['EP01_SC02'],
    });
    expect(h.ignoreFile().character).toEqual([]);
    expect(h.said).toEqual(['warning:新资产设计完成：成功 2，失败 1']);
    expect(h.statuses[0]).toBe('running:处理新资产:已经发起 3 个资产设计任务，并发数：3');
    expect(h.statuses.at(-1)).toBe('error:新资产设计部分失败:周叔：AI 未返回有效内容');
    expect(h.controller.state.get().design).toEqual(new Map([['character:周叔', 'error']]));
  });

  it('keeps at most 20 designs running on the page: 18 running and 5 more go 2 at a time in chunks of 2, 2, 1', async () => {
    const h = await harness();
    const first = Array.from({ length: 18 }, (_, i) => cand('prop', `甲${i}`));
    const second = Array.from({ length: 5 }, (_, i) => cand('prop', `乙${i}`));
    const run1 = h.controller.design(first);
    await flush();
    const run2 = h.controller.design(second);
    await flush();
    expect(h.statuses).toContain('running:处理新资产:已经发起 5 个资产设计任务，并发数：2');
    const openSecond = () => h.fake.open('chat').filter((c) => c.name.startsWith('乙'));
    const settle = (name: string) =>
      h.fake
        .open('chat')
        .find((c) => c.name === name)
        ?.settle(designReply('prop', name));

    await h.controller.design([cand('prop', '丙')]);
    expect(h.said.at(-1)).toBe('info:当前已有 20 个资产设计任务在运行，请稍后再试。');

    const chunks: string[][] = [];
    while (openSecond().length > 0) {
      const names = openSecond().map((c) => c.name);
      chunks.push(names);
      settle(names[0]);
      await flush();
      // A chunk waits for all its members before the next one starts.
      expect(openSecond().map((c) => c.name)).toEqual(names.slice(1));
      for (const name of names.slice(1)) settle(name);
      await flush();
    }
    expect(chunks).toEqual([['乙0', '乙1'], ['乙2', '乙3'], ['乙4']]);
    await run2;
    for (const call of h.fake.open('chat')) call.settle(designReply('prop', call.name));
    await run1;
    expect(h.fake.max.chat).toBe(20);
    expect(h.fake.calls.some((c) => c.name === '丙')).toBe(false);
  });

  it('starts no further chunk once the project is stopped; the rest stay undesigned', async () => {
    const h = await harness();
    const run = h.controller.design(Array.from({ length: 25 }, (_, i) => cand('prop', `丁${i}`)));
    await flush();
    expect(h.fake.open('chat')).toHaveLength(20);
    h.cancel();
    for (const call of h.fake.open('chat')) call.settle(designReply('prop', call.name));
    const result = await run;
    expect(h.fake.calls).toHaveLength(20);
    expect(result.failed.map((f) => f.candidate.name)).toEqual(['丁20', '丁21', '丁22', '丁23', '丁24']);
    expect([...h.controller.state.get().design.keys()]).toEqual([]);
  });

  it('an error before the members run marks them all failed', async () => {
    const h = await harness({
      client: () => Promise.reject(new Error('未登录')),
    });
    const result = await h.controller.design([h.named('阿哲'), h.named('天台')]);
    expect(result.failed.map((f) => f.error)).toEqual(['未登录', '未登录']);
    expect(h.said).toEqual(['error:处理新资产失败：未登录']);
    expect([...h.controller.state.get().design.values()]).toEqual(['error', 'error']);
  });
});

describe('image runs', () => {
  const listed = (names: string[]): AssetLists => ({
    characters: [],
    scenes: [],
    props: names.map((name) => ({ name, description: `${name}描述` })),
  });
  const designedProp = (name: string) => cand('prop', name, { isAdded: true, hasDesign: true });

  it('share one page limiter of 20, served in arrival order; a stop starts nothing new', async () => {
    const h = await harness();
    const a = Array.from({ length: 15 }, (_, i) => `甲${i}`);
    const b = Array.from({ length: 10 }, (_, i) => `乙${i}`);
    const run1 = h.controller.generateImages('prop', a.map(designedProp), { lists: listed(a) });
    const run2 = h.controller.generateImages('prop', b.map(designedProp), { lists: listed(b) });
    await flush();
    expect(h.fake.open('image').map((c) => c.name)).toEqual([...a, ...b.slice(0, 5)]);
    h.fake.open('image')[0].settle('https://cdn.test/1.png');
    await flush();
    expect(h.fake.open('image').at(-1)?.name).toBe('乙5');

    h.cancel();
    for (const call of h.fake.open('image')) call.settle('https://cdn.test/x.png');
    expect(await run1).toMatchObject({ success: 1, failed: 14, skipped: 0 });
    const second = await run2;
    expect(second).toMatchObject({ success: 0, failed: 10, skipped: 0 });
    expect(new Set(second.failures.map((f) => f.error))).toEqual(new Set(['已停止，未开始']));
    expect(h.fake.calls).toHaveLength(21);
    expect(h.fake.max.image).toBe(20);
    expect(h.controller.state.get().jobs.size).toBe(0);
  });

  it('draws at the table paths with the remembered model; a reply that is no address or a failed download fails with its reason', async () => {
    rememberModelKey(PROJECT, imageModelKey(MODELS[1]));
    const h = await harness({
      auto: (_op, name) =>
        name === 'asset' ? '/local/out.png' : name === '信封' ? 'https://cdn.test/gone.png' : 'https://cdn.test/pic.png',
      downloadError: (url) => (url.includes('gone') ? new Error('下载失败：HTTP 404') : undefined),
    });
    const scenes: AssetLists = { characters: [], scenes: [{ name: '...', group: '老街', description: '夜' }], props: [] };
    const scene = await h.controller.generateImages('scene', [cand('scene', '...', { isAdded: true, hasDesign: true })], { lists: scenes });
    const props = await h.controller.generateImages('prop', [designedProp('a/b:c'), designedProp('信封')], {
      lists: listed(['a/b:c', '信封']),
    });

    expect(scene).toEqual({ success: 0, failed: 1, skipped: 0, failures: [{ name: '...', error: '图片任务没有返回图片地址' }] });
    expect(props).toEqual({ success: 1, failed: 1, skipped: 0, failures: [{ name: '信封', error: '下载失败：HTTP 404' }] });
    expect(h.store.files['assets/scene/scene_asset.png']).toBeUndefined();
    expect(h.store.files['assets/props/prop_信封.png']).toBeUndefined();
    expect(h.controller.state.get().images.get('scene:...')).toEqual({ scene: 'error' });
    expect(h.said).toEqual([
      'warning:生场景图完成 0 个，失败 1 个｜...：图片任务没有返回图片地址',
      'warning:生道具图完成 1 个，失败 1 个｜信封：下载失败：HTTP 404',
    ]);

    expect(h.fake.calls.map((c) => (c.options as ImageAutoOptions).output_filename)).toEqual([
      'assets/scene/scene_asset.png',
      'assets/props/prop_a_b_c.png',
      'assets/props/prop_信封.png',
    ]);
    expect(h.fake.calls[1].options).toMatchObject({
      project_code: 'AB12',
      service_name: 'runninghub_image',
      task_code: 'rh_b',
      width: 2560,
      height: 1440,
      aspect_ratio: '16:9',
      mode: 'generate',
      image_paths: [],
      timeout: 300,
      poll_interval: 2,
    });
    expect((h.fake.calls[1].options as ImageAutoOptions).prompt).toContain('道具名称：a/b:c');
    expect(h.store.calls.filter((c) => c.name === 'downloadFile').map((c) => c.args)).toEqual([
      [PROJECT, 'assets/props/prop_a_b_c.png', 'https://cdn.test/pic.png'],
      [PROJECT, 'assets/props/prop_信封.png', 'https://cdn.test/gone.png'],
    ]);
  });

  it('a turnaround needs the main image: one missing fails the whole run; with it the main image is the reference', async () => {
    const characters = JSON.parse(STORYBOARD_PROJECT_FILES['assets/script/step1_out.json']) as { characters: AssetRecord[] };
    characters.characters.push({ name: '苏青', description: '短发女孩' });
    const h = await harness({ files: { 'assets/script/step1_out.json': json(characters) }, auto: answerAll });
    const designedCharacter = (name: string) => cand('character', name, { isAdded: true, hasDesign: true });

    const failed = await h.controller.generateImages('three-view', [designedCharacter('陈默'), designedCharacter('苏青')]);
    expect(failed).toMatchObject({ success: 0, failed: 2, skipped: 0 });
    expect(h.fake.calls).toHaveLength(0);
    expect(h.said).toEqual(['error:生角色三视图失败：苏青 缺少角色主图，无法生成三视图']);
    expect(h.controller.state.get().images.get('character:苏青')).toEqual({ 'three-view': 'error' });

    expect(await h.controller.generateImages('three-view', [designedCharacter('陈默')])).toMatchObject({
      success: 1,
      failed: 0,
      skipped: 0,
    });
    expect(h.fake.calls[0].options).toMatchObject({
      mode: 'edit',
      image_paths: ['/projects/p/assets/characters/陈默.png'],
      output_filename: 'assets/characters/multi-view/陈默_three_view.jpg',
    });
    // The main image exists already: skipped, nothing submitted.
    expect(await h.controller.generateImages('character', [designedCharacter('陈默')])).toMatchObject({
      success: 0,
      failed: 0,
      skipped: 1,
    });
    expect(h.said.at(-1)).toBe('info:所选资产图已存在或暂不可生成');
  });

  it('a failed picture leaves the candidate retryable', async () => {
    let attempts = 0;
    const h = await harness({ auto: () => (++attempts === 1 ? new Error('任务失败: FAILED') : 'https://cdn.test/letter.png') });
    expect(await h.controller.generateImages('prop', [h.named('信封')])).toMatchObject({ success: 0, failed: 1, skipped: 0 });
    // The task's own reason reaches the user, not only the count.
    expect(h.said).toEqual(['warning:生道具图完成 0 个，失败 1 个｜信封：任务失败: FAILED']);
    expect(h.statuses.at(-1)).toBe('error:生道具图部分失败:成功 0｜失败 1\n信封：任务失败: FAILED');
    expect(h.controller.state.get()).toMatchObject({ jobs: new Set(), images: new Map([['prop:信封', { prop: 'error' }]]) });

    expect(await h.controller.generateImages('prop', [h.named('信封')])).toMatchObject({ success: 1, failed: 0, skipped: 0 });
    expect(h.store.files['assets/props/prop_信封.png']).toBe('from https://cdn.test/letter.png');
    // Listed and drawn now: no longer a new asset.
    expect(h.candidates().some((c) => c.name === '信封')).toBe(false);
  });

  it('reports the progress of running jobs within 3..96 and a job already waiting is not queued twice', async () => {
    const h = await harness();
    const run = h.controller.generateImages('prop', [h.named('信封')]);
    await flush();
    expect(await h.controller.generateImages('prop', [h.named('信封')])).toMatchObject({ success: 0, failed: 0, skipped: 1 });
    expect(h.said).toEqual(['info:当前选择的生道具图任务已在等待或运行。']);
    const [call] = h.fake.open('image');
    const report = (call.options as ImageAutoOptions).on_progress;
    await report?.({ taskNo: 'T9', progress: 50 });
    await report?.({ taskNo: 'T9', progress: 'nope' });
    call.settle('https://cdn.test/p.png');
    await run;
    expect(h.statuses.filter((s) => s.startsWith('running:'))).toEqual([
      'running:生道具图:1/1 信封',
      'running:生道具图:0/1 信封｜TaskNo: T9',
      'running:生道具图:0/1 信封｜TaskNo: T9',
      'running:生道具图:1/1 信封',
    ]);
    expect(h.percents).toEqual(['3/100', '50/100', '3/100', '100/100']);
  });
});

describe('add all and generate', () => {
  it('designs what needs it, draws each own picture, and summarises one failing prop', async () => {
    const h = await harness({
      auto: (op, name, options) =>
        op === 'image_auto_generate' && name === '黄铜钥匙' ? new Error('FAILED') : answerAll(op, name, options),
    });
    const targets = h.candidates().filter((c) => !c.isIgnored);
    expect(targets.map((c) => c.name)).toEqual(['陈默', '雨夜街道', '信封', '周叔', '书房', '黄铜钥匙', '阿哲', '天台']);
    const running = h.controller.addAllAndGenerate(targets);
    expect(h.controller.state.get().addAllRuns).toBe(1);
    await running;

    // 陈默 has his main picture (skipped), the other seven are drawn, 黄铜钥匙 fails.
    expect(h.said).toEqual(['warning:添加设计并生成全部图片完成：成功 7，失败 1｜黄铜钥匙：FAILED']);
    expect(h.statuses.at(-1)).toBe('error:添加设计并生成全部图片部分失败:成功 7｜失败 1\n黄铜钥匙：FAILED');
    for (const path of [
      'assets/characters/周叔.jpg',
      'assets/characters/阿哲.jpg',
      'assets/scene/scene_雨夜街道.png',
      'assets/scene/scene_书房.png',
      'assets/scene/scene_天台.png',
      'assets/props/prop_信封.png',
    ])
      expect(h.store.files[path]).toMatch(/^from https:/);
    expect(h.store.files['assets/props/prop_黄铜钥匙.png']).toBeUndefined();
    expect(h.props().find((p) => p.name === '黄铜钥匙')).toMatchObject({ description: '黄铜钥匙的设计' });
    expect(h.fake.calls.filter((c) => c.op === 'image_auto_generate' && c.name === '陈默')).toEqual([]);
    // Characters count as drawn by their turnaround, so the new ones stay on the list.
    expect(h.candidates().map((c) => c.name)).toEqual(['陈默', '周叔', '黄铜钥匙', '阿哲']);
    const state = h.controller.state.get();
    expect(state).toMatchObject({ addAllRuns: 0, addAllKeys: new Set(), jobs: new Set() });
    expect(state.images.get('prop:黄铜钥匙')).toEqual({ prop: 'error' });
  });

  it('runs through the cloud task client: the add-asset code, then the image with the chosen model', async () => {
    installFakeShell().answer('app_log', true);
    const api = createFakeTaskApi();
    api.submit((request) => {
      const body = request.body as { taskCode: string };
      const resultData =
        body.taskCode === 'add_prop' ? { content: designReply('prop', '黄铜钥匙') } : { imageUrl: 'https://cdn.test/key.png' };
      return { body: { code: 200, data: { taskNo: `T-${body.taskCode}`, status: 'SUCCESS', executionMode: 'SYNC', resultData } } };
    });
    rememberModelKey(PROJECT, imageModelKey(MODELS[1]));
    const h = await harness({
      client: async () => new TaskService({ baseUrl: api.baseUrl, authToken: 'tok', fetchImpl: api.fetch }),
    });
    await h.controller.addAllAndGenerate([h.named('黄铜钥匙')]);
    expect(api.submissions().map((body) => [body.projectCode, body.taskCode])).toEqual([
      ['AB12', 'add_prop'],
      ['AB12', 'rh_b'],
    ]);
    expect(h.store.files['assets/props/prop_黄铜钥匙.png']).toBe('from https://cdn.test/key.png');
    expect(h.said).toEqual(['success:添加设计并生成全部图片完成：已生成 1 张']);
  });
});

describe('state when the candidate list changes', () => {
  it('keeps the selection and running designs of non-ignored candidates, and pictures still waiting or running', () => {
    const live = [cand('prop', 'a'), cand('prop', 'b'), cand('prop', 'c', { isIgnored: true })];
    const state = {
      ...emptyNewAssetState(),
      selected: new Set(['prop:a', 'prop:c', 'prop:gone']),
      design: new Map([
        ['prop:a', 'running'],
        ['prop:b', 'error'],
        ['prop:c', 'running'],
      ] as const),
      images: new Map([
        ['prop:a', { prop: 'error' }],
        ['prop:b', { prop: 'running' }],
        ['prop:c', { prop: 'queued' }],
      ] as const),
    };
    const pruned = prunedNewAssetState(state, live);
    expect(pruned.selected).toEqual(new Set(['prop:a']));
    expect(pruned.design).toEqual(new Map([['prop:a', 'running']]));
    expect(pruned.images).toEqual(new Map([['prop:b', { prop: 'running' }]]));
    expect(prunedNewAssetState(pruned, live)).toBe(pruned);
  });
});

describe('what a new-asset run decides from is read when it runs', () => {
  it('a picture folder that cannot be listed draws nothing, naming the folder', async () => {
    const h = await harness({ auto: answerAll });
    h.store.failing.add('assets/characters');
    const result = await h.controller.generateImages('character', [cand('character', '陈默', { isAdded: true, hasDesign: true })]);
    expect(result).toMatchObject({ success: 0, failed: 1 });
    expect(h.fake.calls).toHaveLength(0);
    expect(h.said).toEqual(['error:生角色主图失败：无法列出文件夹 assets/characters：列目录失败']);
  });

  it('ignoring one-off names and designing with a storyboard folder that cannot be listed write and send nothing, naming it', async () => {
    const h = await harness({ auto: answerAll });
    h.store.failing.add('assets/script');
    const before = { ...h.store.files };
    await h.controller.ignoreOneOff(null);
    await h.controller.design([cand('prop', '新道具')]);
    expect(h.fake.calls).toHaveLength(0);
    expect(writesOf(h.store)).toEqual([]);
    expect(h.store.files).toEqual(before);
    expect(h.said).toHaveLength(2);
    for (const line of h.said) expect(line).toContain('无法列出文件夹 assets/script：列目录失败');
  });

  it('a storyboard that is not JSON is not taken for one without shots: ignoring one-off names and designing write and send nothing, naming it', async () => {
    const EP2 = 'assets/script/voice_scenes_out_part02.json';
    const h = await harness({ auto: answerAll });
    h.store.files[EP2] = '{"chapters": [';
    const before = { ...h.store.files };
    await h.controller.ignoreOneOff(null);
    await h.controller.design([cand('prop', '新道具')]);
    expect(h.fake.calls).toHaveLength(0);
    expect(writesOf(h.store)).toEqual([]);
    expect(h.store.files).toEqual(before);
    expect(h.said).toHaveLength(2);
    for (const line of h.said) expect(line).toContain(EP2);
  });
});
