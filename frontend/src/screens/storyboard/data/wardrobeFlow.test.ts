import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TaskService } from '../../../services/cloud-tasks';
import { createFakeTaskApi, type FakeRequest, type FakeTaskApi } from '../../../services/cloud-tasks/testing/fakeTaskApi';
import type { Project } from '../../../services/projects';
import { installFakeShell, type FakeShell } from '../../../shell/testing';
import { formatProjectJson } from '../../assets';
import { fakeAssetStore } from '../../../test/assetStore';
import { taskCodeFor, type ImageModelOption } from '../../workspace';
import { STORYBOARD_PROJECT_FILES, storyboardPictures } from '../model/fixtures/storyboardProject';
import { pictureFile, wardrobeRanges, type AssetFile } from '../model/matching';
import { IGNORE_LIST_PATH, readShots } from '../model/shots';
import { readWardrobeAdvice, wardrobeDialogRows, type WardrobeDialogRow } from '../model/wardrobe';
import { wardrobeRowsOf } from './displayPage';
import type { StoryboardPageData } from './pageData';
import {
  designWardrobes,
  generateWardrobePictures,
  planOutfitPictures,
  saveWardrobeReason,
  wardrobeSummary,
  type WardrobeFlowEnv,
} from './wardrobeFlow';

// The wardrobe flows over the fixture project's files in memory and the real task client
// against the fake task API: what is refused, what is written, what is sent, and how many run.

const PROJECT_ID = 'ab-12';
const DIR = '/home/u/QuorVel/projects/ab-12';
const MODEL: ImageModelOption = { name: 'Seed', subtitle: '', description: '', service: 'seedream', task_code: 'runninghub_seed' };

const project = (mode = ''): Project => ({
  id: PROJECT_ID,
  projectName: '怀表',
  projectType: '精品流程-流水线模式',
  projectMode: '剧情模式',
  videoResolution: { width: 1920, height: 1080, aspectRatio: '16:9' },
  style: { name: 'Ink' },
  scriptLanguage: '中文剧本',
  redrawTarget: '',
  redrawStylePrompt: '',
  characterReferenceImageMode: mode,
  projectPath: DIR,
  createdAt: '',
  updatedAt: '',
});

const json = (value: unknown) => formatProjectJson(value);

function memoryStore(files: Record<string, string>, record: Project = project()) {
  const base = fakeAssetStore(files);
  return Object.assign(base, {
    async get() {
      return record;
    },
    async listProjectDirectories() {
      return [] as string[];
    },
    async deleteProjectFiles(_projectId: string, paths: string[]) {
      for (const path of paths) delete base.files[path];
      return paths.length;
    },
    async downloadFile(_projectId: string, relativePath: string, url: string) {
      base.calls.push({ name: 'downloadFile', args: [relativePath, url] });
      base.files[relativePath] = `from ${url}`;
      return `${DIR}/${relativePath}`;
    },
  });
}

interface Setup {
  files?: Record<string, string>;
  mode?: string;
  pictures?: AssetFile[];
  cancelled?: () => boolean;
  language?: WardrobeFlowEnv['language'];
}

function setup({ files = {}, mode = '', pictures = storyboardPictures(), cancelled = () => false, language = 'zh' }: Setup = {}) {
  // The pictures a run draws from are the project's files.
  const pictureFiles = Object.fromEntries(pictures.map((picture) => [picture.relativePath, 'JPG']));
  const store = memoryStore({ ...STORYBOARD_PROJECT_FILES, ...pictureFiles, ...files }, project(mode));
  const api = createFakeTaskApi();
  for (const picture of pictures) api.file(`${DIR}/${picture.relativePath}`, 'JPG', 'image/jpeg');
  const said: string[] = [];
  const statuses: string[] = [];
  const operations: (string | null)[] = [];
  const marks: number[][] = [];
  let reloads = 0;
  const status = (state: string) => (message: string, detail?: string) => void statuses.push(`${state}:${message}:${detail ?? ''}`);
  const storyboardFiles = Object.keys(store.files)
    .filter((path) => /voice_scenes_out_part\d+\.json$/.test(path))
    .map((path) => path.slice('assets/script/'.length))
    .sort();
  const data = {
    project: project(mode),
    storyboardFiles,
    pictures,
  } as unknown as StoryboardPageData;
  const env: WardrobeFlowEnv = {
    projectId: PROJECT_ID,
    sectionId: 'storyboard',
    sectionTitle: '分镜生成',
    flowVariant: 'pipeline' as WardrobeFlowEnv['flowVariant'],
    language,
    store,
    data: () => data,
    reload: async () => void (reloads += 1),
    isCancelled: cancelled,
    notify: {
      info: (text) => void said.push(`info:${text}`),
      warning: (text) => void said.push(`warning:${text}`),
      success: (text) => void said.push(`success:${text}`),
      error: (text) => void said.push(`error:${text}`),
    },
    announce: () => undefined,
    client: async () => new TaskService({ baseUrl: api.baseUrl, authToken: 'tok', fetchImpl: api.fetch }),
    status: {
      running: status('running'),
      idle: status('idle'),
      success: status('success'),
      warning: status('warning'),
      error: status('error'),
    },
    imageModel: () => MODEL,
    onOperation: (operation) => void operations.push(operation),
    onProcessingEpisodes: (episodes) => void marks.push([...episodes]),
  };
  return { env, store, api, said, statuses, operations, marks, reloads: () => reloads };
}

const base64ToUtf8 = (text: string) => new TextDecoder().decode(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)));

const syncSuccess = (resultData: Record<string, unknown>) => ({
  body: { code: 200, data: { taskNo: 'T1', status: 'SUCCESS', executionMode: 'SYNC', progress: 100, resultData } },
});

/** Design replies by the episode the prompt names. */
function answerDesigns(api: FakeTaskApi, reply: (prompt: string) => unknown) {
  api.submit((request: FakeRequest) => {
    const body = request.body as { inputParams: { userMessage: string } };
    return syncSuccess({ content: JSON.stringify(reply(base64ToUtf8(body.inputParams.userMessage))) });
  });
}

const promptsOf = (api: FakeTaskApi) =>
  api.submissions().map((body) => base64ToUtf8((body.inputParams as { userMessage: string }).userMessage));

const ignoring = (...characters: string[]) => ({ [IGNORE_LIST_PATH]: json({ character: characters, scene: [], prop: [] }) });

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell().answer('app_log', null);
});
afterEach(() => {
  shell.uninstall();
  vi.unstubAllGlobals();
});

describe('rows and the process bar line', () => {
  const row = (partNum: number, useDefaultClothing: boolean | null, done: Partial<WardrobeDialogRow> = {}): WardrobeDialogRow => ({
    partNum,
    fileName: '',
    useDefaultClothing,
    reason: '',
    modelReason: '',
    userReason: '',
    hasUserReason: false,
    hasDesign: false,
    hasImage: false,
    entryCount: 0,
    ...done,
  });

  it.each([
    ['no rows', [], 'zh', ['待分镜'], '待分镜'],
    ['nothing suggested', [row(1, true), row(2, null)], 'zh', ['当前没有建议换装的分片'], '当前没有建议换装的分片'],
    [
      'all done',
      [row(2, false, { hasDesign: true }), row(1, false, { hasImage: true })],
      'zh',
      ['建议 EP01 EP02 分片换装'],
      '建议 EP01 EP02 分片换装',
    ],
    [
      'more than three, two pending',
      [row(1, false), row(2, false, { hasDesign: true }), row(3, false), row(4, false, { hasImage: true }), row(5, true)],
      'zh',
      ['建议 EP01 EP02 EP03 等 4 个分片换装', '!EP01 EP03 还未完成换装'],
      '建议 EP01 EP02 EP03 等 4 个分片换装；EP01 EP03 还未完成换装',
    ],
    [
      'English',
      [row(1, false), row(2, false), row(3, false), row(4, false), row(7, false, { hasDesign: true })],
      'en',
      ['Suggested EP01 EP02 EP03 and 2 more wardrobe change', '!EP01 EP02 EP03 EP04 is still pending wardrobe changes'],
      'Suggested wardrobe change for EP01 EP02 EP03 and 2 more. EP01 EP02 EP03 EP04 is still pending.',
    ],
  ] as const)('%s', (_name, rows, language, lines, text) => {
    const summary = wardrobeSummary(rows, language);
    expect(summary.lines.map((line) => (line.highlighted ? `!${line.text}` : line.text))).toEqual(lines);
    expect(summary.text).toBe(text);
    expect(summary.filled).toBe(lines.length > 1);
  });

  it('reads as "awaiting" while the page loads', () => {
    expect(wardrobeSummary([row(1, false)], 'zh', true).text).toBe('待分镜');
  });

  it('builds the rows from the loaded page as from the files', () => {
    const files = STORYBOARD_PROJECT_FILES;
    const storyboards = ['voice_scenes_out_part01.json', 'voice_scenes_out_part02.json'].map((fileName) => ({
      fileName,
      storyboard: JSON.parse(files[`assets/script/${fileName}`]) as unknown,
    }));
    const entries = (JSON.parse(files['assets/script/wardrobe_part01.json']) as { character_wardrobe: Record<string, unknown>[] })
      .character_wardrobe;
    const page = {
      shots: storyboards.flatMap(({ fileName }) => readShots(fileName, files[`assets/script/${fileName}`])),
      wardrobeAdvice: storyboards.map(({ fileName, storyboard }, index) => readWardrobeAdvice(index + 1, fileName, storyboard)),
      wardrobeRanges: wardrobeRanges(1, entries),
      designedWardrobeEpisodes: [1],
      wardrobeImageEpisodes: [1, 4],
    };
    expect(wardrobeRowsOf(page)).toEqual(
      wardrobeDialogRows({ storyboards, designs: [{ partNum: 1, entries }], imageFolders: ['EP01', 'EP04'] }),
    );
  });
});

describe('saving a reason', () => {
  it.each([
    ['a trimmed reason', '  雨夜换上外套 ', '雨夜换上外套'],
    ['an empty reason, stored as empty', '   ', ''],
  ])('%s', async (_name, text, stored) => {
    const { env, store, said, statuses } = setup();
    expect(await saveWardrobeReason(env, 2, text)).toBe(true);
    const written = JSON.parse(store.files['assets/script/voice_scenes_out_part02.json']) as Record<string, unknown>;
    expect(written.user_change_clothing_reason).toBe(stored);
    // The other keys stay, and the row then shows the user's reason, even an empty one.
    expect(written.use_default_clothing).toBe(true);
    const advice = readWardrobeAdvice(2, 'voice_scenes_out_part02.json', written);
    expect(advice.reason).toBe(stored);
    expect(said).toEqual(['success:换装原因已保存']);
    expect(statuses).toEqual(['success:换装原因已保存:EP02']);
  });

  it.each([
    ['an invalid episode', 0, {}, '保存换装原因失败：分片无效'],
    [
      'a storyboard that is no object',
      2,
      { 'assets/script/voice_scenes_out_part02.json': '[]' },
      '保存换装原因失败：分镜文件格式无效：assets/script/voice_scenes_out_part02.json',
    ],
    ['a missing storyboard', 7, {}, '保存换装原因失败：项目文本文件不存在: assets/script/voice_scenes_out_part07.json'],
  ])('refuses %s', async (_name, part, files, message) => {
    const { env, said } = setup({ files });
    expect(await saveWardrobeReason(env, part, '理由')).toBe(false);
    expect(said).toEqual([`error:${message}`]);
  });
});

describe('designing outfits', () => {
  it('is blocked by a character that is neither listed nor ignored, before anything is sent or written', async () => {
    const { env, api, store, said, statuses, operations } = setup({ files: ignoring('阿哲') });
    expect(await designWardrobes(env, [2, 1], false)).toBeNull();
    expect(said).toEqual(['warning:请先处理新的角色资产：EP01：周叔']);
    expect(statuses).toEqual(['warning:处理换装:EP01：周叔']);
    expect(api.submissions()).toHaveLength(0);
    expect(store.calls.some((call) => call.name === 'writeProjectTextFile')).toBe(false);
    expect(operations).toEqual(['wardrobe', null]);
  });

  it('lists every blocked episode on its own line', async () => {
    const { env, said } = setup();
    await designWardrobes(env, [1, 2], false);
    expect(said).toEqual(['warning:请先处理新的角色资产：EP01：周叔\nEP02：阿哲']);
  });

  it('writes an empty wardrobe without a cloud call when every character is ignored', async () => {
    const { env, api, store, said, statuses, reloads } = setup({ files: ignoring('林晚', '陈默', '周叔') });
    expect(await designWardrobes(env, [1], false)).toBeNull();
    expect(store.files['assets/script/wardrobe_part01.json']).toBe('{\n  "character_wardrobe": []\n}\n');
    expect(api.submissions()).toHaveLength(0);
    expect(said).toEqual(['info:选中的分片已存在换装设计结果，无需重新设计']);
    expect(statuses).toEqual(['idle:选中的分片已存在换装设计结果:']);
    expect(reloads()).toBe(1);
  });

  it.each([
    ['only under its older one-digit name', false],
    ['under both names', true],
  ])('an episode whose wardrobe file is there %s gets its design in the file the rule picks', async (_name, both) => {
    const OWN = 'assets/script/wardrobe_part01.json';
    const OLD = 'assets/script/wardrobe_part1.json';
    const { env, store, said } = setup({ files: ignoring('林晚', '陈默', '周叔') });
    const old = store.files[OWN];
    store.files[OLD] = old;
    if (!both) delete store.files[OWN];
    await designWardrobes(env, [1], false);
    const empty = '{\n  "character_wardrobe": []\n}\n';
    if (both) {
      expect([store.files[OWN], store.files[OLD]]).toEqual([empty, old]);
      expect(said).toContain(`warning:第 1 集有多个文件（${OWN}、${OLD}），本次使用 ${OWN}`);
    } else {
      expect(store.files[OLD]).toBe(empty);
      expect(store.files).not.toHaveProperty(OWN);
      expect(said.filter((text) => text.startsWith('warning:'))).toEqual([]);
    }
  });

  it('skips a designed episode and designs the other from its roles, the saved reason and the storyboard', async () => {
    const { env, api, store, said, statuses, operations } = setup({ files: ignoring('阿哲', '周叔') });
    await saveWardrobeReason(env, 2, '陈默淋雨后换装');
    said.length = 0;
    statuses.length = 0;
    answerDesigns(api, () => ({
      character_wardrobe: [
        { name: '陈默', from_sc: 'EP02_SC02', to_sc: 'EP02_SC03', redesign_reason: '淋雨', clothing: '灰色毛衣' },
        { 角色: '林晚', fromScene: 'EP02_SC01', clothing: '白色长裙' },
      ],
    }));
    const before = store.files['assets/script/wardrobe_part01.json'];
    expect(await designWardrobes(env, [1, 2], true)).toEqual({ success: 1, failed: 0 });
    expect(store.files['assets/script/wardrobe_part01.json']).toBe(before);
    const [submitted] = api.submissions();
    expect(submitted.taskCode).toBe(taskCodeFor('wardrobeDesign'));
    expect(submitted.projectCode).toBe('AB12');
    const [prompt] = promptsOf(api);
    expect(prompt).toContain('角色列表：林晚（默认服装：米色针织开衫）、陈默（默认服装：深蓝色雨衣）');
    expect(prompt).toContain('分镜分片文件：voice_scenes_out_part02.json');
    expect(prompt).toContain('【用户换装要求】');
    expect(prompt).toContain('陈默淋雨后换装');
    expect(prompt).toContain(store.files['assets/script/voice_scenes_out_part02.json']);
    expect(JSON.parse(store.files['assets/script/wardrobe_part02.json'])).toEqual({
      character_wardrobe: [
        { name: '陈默', from_sc: 'EP02_SC02', to_sc: 'EP02_SC03', redesign_reason: '淋雨', clothing: '灰色毛衣' },
        { name: '林晚', from_sc: 'EP02_SC01', to_sc: 'EP02_SC01', redesign_reason: '', clothing: '白色长裙' },
      ],
    });
    expect(statuses).toEqual(['running:处理换装:设计 EP02 换装', 'running:处理换装:EP02 有 2 套新服装', 'success:换装设计已完成:1 个分片']);
    expect(said).toEqual(['success:换装设计已完成']);
    expect(operations).toEqual(['wardrobe', null]);
  });

  it.each([
    ['designed anew', ignoring('阿哲', '周叔')],
    ['written empty for ignored roles', ignoring('林晚', '陈默', '周叔')],
  ])('a wardrobe file that lost a comma is never replaced when %s', async (_case, files) => {
    const { env, api, store, said } = setup({ files });
    answerDesigns(api, () => ({ character_wardrobe: [{ name: '林晚', from_sc: 'EP01_SC01', to_sc: 'EP01_SC01', clothing: '白裙' }] }));
    const damaged = store.files['assets/script/wardrobe_part01.json'].replace(',', '');
    store.files['assets/script/wardrobe_part01.json'] = damaged;
    await designWardrobes(env, [1], false);
    expect(store.files['assets/script/wardrobe_part01.json']).toBe(damaged);
    expect(said.some((line) => line.startsWith('success:'))).toBe(false);
  });

  it.each([
    [
      'a storyboard',
      'assets/script/voice_scenes_out_part02.json',
      '分镜文件无法读取：assets/script/voice_scenes_out_part02.json（拒绝访问）',
    ],
    [
      'a wardrobe file (checked for "skip designed")',
      'assets/script/wardrobe_part02.json',
      '换装文件无法读取：assets/script/wardrobe_part02.json（拒绝访问）',
    ],
    ['the ignore list', IGNORE_LIST_PATH, `项目文件 ${IGNORE_LIST_PATH} 无法读取，未做修改：拒绝访问`],
  ])('%s that is there but cannot be read stops the design, naming it, before any task or write', async (_case, locked, message) => {
    const { env, api, store, said } = setup({ files: { ...ignoring('阿哲', '周叔'), 'assets/script/wardrobe_part02.json': '{}' } });
    const read = store.readProjectTextFile.bind(store);
    store.readProjectTextFile = async (projectId, path) => {
      if (path === locked) throw new Error('拒绝访问');
      return read(projectId, path);
    };
    answerDesigns(api, () => ({ character_wardrobe: [] }));
    expect(await designWardrobes(env, [2], true)).toBeNull();
    expect(api.submissions()).toHaveLength(0);
    expect(store.calls.some((call) => call.name === 'writeProjectTextFile')).toBe(false);
    expect(said).toEqual([expect.stringContaining(message)]);
    expect(said[0].startsWith('error:')).toBe(true);
  });

  it('a character list that does not parse stops the design and the outfit pictures, naming it, before any task or write', async () => {
    const damaged = '{"characters": [{"name": "阿哲" "background": "学生"}]}';
    const { env, api, store, said } = setup({ files: { ...ignoring('周叔'), 'assets/script/step1_out.json': damaged } });
    answerDesigns(api, () => ({ character_wardrobe: [] }));
    expect(await designWardrobes(env, [2], false)).toBeNull();
    expect(await generateWardrobePictures(env, [1, 2], false)).toBeNull();
    expect(api.submissions()).toHaveLength(0);
    expect(store.calls.some((call) => call.name === 'writeProjectTextFile')).toBe(false);
    expect(store.files['assets/script/step1_out.json']).toBe(damaged);
    expect(said).toHaveLength(2);
    for (const line of said) {
      expect(line.startsWith('error:')).toBe(true);
      expect(line).toContain('assets/script/step1_out.json');
    }
  });

  it('counts a failed reply and reports the partial result', async () => {
    const { env, api, said, statuses } = setup({ files: ignoring('阿哲', '周叔') });
    api.submit((request: FakeRequest) => {
      const prompt = base64ToUtf8((request.body as { inputParams: { userMessage: string } }).inputParams.userMessage);
      return syncSuccess({ content: prompt.includes('part01') ? '这不是 JSON' : '{"character_wardrobe": []}' });
    });
    expect(await designWardrobes(env, [1, 2], false)).toEqual({ success: 1, failed: 1 });
    // Both name the failed episode and why, in the flow's words for a reply without JSON.
    expect(said).toEqual(['warning:换装设计完成 1 个，失败 1 个（EP01：AI 返回内容不是有效 JSON）']);
    expect(statuses.at(-1)).toBe('error:换装设计部分失败:成功 1｜失败 1｜EP01：AI 返回内容不是有效 JSON');

    // In English every status of the run is English, the reply's fault included.
    const english = setup({ files: ignoring('阿哲', '周叔'), language: 'en' });
    english.api.submit((request: FakeRequest) => {
      const prompt = base64ToUtf8((request.body as { inputParams: { userMessage: string } }).inputParams.userMessage);
      return syncSuccess({ content: prompt.includes('part01') ? '这不是 JSON' : '{"character_wardrobe": []}' });
    });
    await designWardrobes(english.env, [1, 2], false);
    expect(english.statuses.filter((line) => /\p{Script=Han}/u.test(line.replace(/^[^:]+:/, '')))).toEqual([]);
    expect(english.statuses.at(-1)).toBe('error:Wardrobe design partly failed:Success 1 | Failed 1 | EP01: AI returned invalid JSON');
  });

  it('runs at most 50 designs at once and starts none after a stop', async () => {
    const files: Record<string, string> = {};
    for (let part = 1; part <= 60; part += 1) {
      const name = `voice_scenes_out_part${String(part).padStart(2, '0')}.json`;
      files[`assets/script/${name}`] = json({ chapters: [{ scenes: [{ scene_number: `EP${part}_SC01`, characters: ['林晚'] }] }] });
    }
    let stopped = false;
    const { env, api } = setup({ files, cancelled: () => stopped });
    let running = 0;
    let most = 0;
    const waiting: (() => void)[] = [];
    api.submit(async () => {
      running += 1;
      most = Math.max(most, running);
      await new Promise<void>((resolve) => waiting.push(resolve));
      running -= 1;
      return syncSuccess({ content: '{"character_wardrobe": []}' });
    });
    const run = designWardrobes(
      env,
      Array.from({ length: 60 }, (_, i) => i + 1),
      false,
    );
    await vi.waitFor(() => expect(waiting).toHaveLength(50));
    expect(most).toBe(50);
    stopped = true;
    for (const release of waiting.splice(0)) release();
    expect(await run).toEqual({ success: 50, failed: 10 });
    expect(api.submissions()).toHaveLength(50);
  });
});

describe('outfit pictures', () => {
  const episode3 = json({
    character_wardrobe: [
      { name: '林晚', from_sc: 'EP03_SC02', to_sc: 'EP03_SC05', clothing: '婚纱' },
      { name: '林晚', from_sc: 'EP03_SC06', clothing: '睡衣' },
      { name: '陈默', from_sc: 'EP03_SC01', to_sc: 'EP03_SC02', clothing: '西装' },
    ],
  });

  it.each([
    ['skip on: a listed picture is skipped', true, ['林晚_EP03_SC06_EP03_SC06']],
    ['skip off: it is drawn again', false, ['林晚_EP03_SC02_EP03_SC05', '林晚_EP03_SC06_EP03_SC06']],
  ])('%s; an outfit with only a start names it twice; no turnaround is noted', async (_name, skip, drawn) => {
    const { env } = setup({
      files: { 'assets/script/wardrobe_part03.json': episode3, 'assets/wardrobe/EP03/林晚_EP03_SC02_EP03_SC05.jpg': 'jpg' },
    });
    const plan = await planOutfitPictures(env, [3], storyboardPictures(), false, skip);
    expect(plan.jobs.map((job) => job.outfit.assetName)).toEqual(drawn);
    expect(plan.jobs.map((job) => job.target)).toEqual(drawn.map((stem) => `assets/wardrobe/EP03/${stem}.jpg`));
    expect(plan.jobs.every((job) => job.reference === 'assets/characters/multi-view/林晚_三视图.png')).toBe(true);
    expect(plan.missing).toEqual(['EP03-陈默']);
  });

  it('with skipping on, a picture folder that cannot be listed draws nothing (its pictures may all be there)', async () => {
    const { env, store } = setup({ files: { 'assets/script/wardrobe_part03.json': episode3 } });
    store.failing.add('assets/wardrobe/EP03');
    await expect(planOutfitPictures(env, [3], storyboardPictures(), false, true)).rejects.toThrow('列目录失败');
    expect((await planOutfitPictures(env, [3], storyboardPictures(), false, false)).jobs).toHaveLength(2);
  });

  it('draws every outfit at once from the turnaround, downloads the answer and clears the marks', async () => {
    const { env, api, store, said, statuses, operations, marks, reloads } = setup({
      files: { 'assets/script/wardrobe_part03.json': episode3 },
      pictures: [...storyboardPictures(), pictureFile('角色三视图', 'assets/characters/multi-view/陈默_三视图.png')],
    });
    let running = 0;
    let most = 0;
    const waiting: (() => void)[] = [];
    api.submit(async () => {
      running += 1;
      most = Math.max(most, running);
      await new Promise<void>((resolve) => waiting.push(resolve));
      return syncSuccess({ imageUrl: 'https://files.test/outfit.png' });
    });
    const run = generateWardrobePictures(env, [3], true);
    await vi.waitFor(() => expect(waiting).toHaveLength(3));
    expect(marks).toEqual([[3]]);
    for (const release of waiting.splice(0)) release();
    expect(await run).toEqual({ success: 3, failed: 0 });
    expect(most).toBe(3);
    const submitted = api.submissions();
    expect(submitted.map((body) => body.taskCode)).toEqual(['runninghub_seed', 'runninghub_seed', 'runninghub_seed']);
    expect(submitted[0]).toMatchObject({
      projectCode: 'AB12',
      inputParams: {
        width: 2560,
        height: 1440,
        aspectRatio: '16:9',
        mode: 'edit',
        imageUrls: [expect.stringMatching(/林晚_三视图\.png$/)],
      },
    });
    const prompt = String((submitted[0].inputParams as { prompt: string }).prompt);
    expect(prompt).toContain('请基于角色三视图为“林晚”生成换装后的三视图参考图。');
    expect(prompt).toContain('角色基础外貌：二十多岁的女子，黑色长发，眼神沉静');
    expect(store.files['assets/wardrobe/EP03/陈默_EP03_SC01_EP03_SC02.jpg']).toBe('from https://files.test/outfit.png');
    expect(statuses.filter((s) => s.startsWith('running')).map((s) => s.split(':')[2])).toEqual([
      '1/3 EP03 林晚',
      '1/3 EP03 林晚',
      '1/3 EP03 陈默',
    ]);
    expect(statuses.at(-1)).toBe('success:换装三视图生成完成:3 张图');
    expect(said).toEqual(['success:换装三视图生成完成']);
    expect(marks.at(-1)).toEqual([]);
    expect(operations).toEqual(['wardrobe', null]);
    expect(reloads()).toBe(1);
  });

  it('draws from the main picture with the main-picture prompt in main-picture-only projects', async () => {
    const { env, api, store } = setup({ mode: ' MAIN_ONLY ', files: { 'assets/script/wardrobe_part03.json': episode3 } });
    api.submit(() => syncSuccess({ imageUrl: 'https://files.test/main.png' }));
    // 陈默 has a main picture only; 林晚 a turnaround only.
    expect(await generateWardrobePictures(env, [3], false)).toEqual({ success: 1, failed: 0 });
    const [submitted] = api.submissions();
    expect((submitted.inputParams as { imageUrls: string[] }).imageUrls).toEqual([expect.stringMatching(/\/陈默\.png$/)]);
    const prompt = String((submitted.inputParams as { prompt: string }).prompt);
    expect(prompt).toContain('请基于参考的角色主图为“陈默”生成换装后的角色参考图。');
    expect(prompt).toContain('与参考主图保持完全相同的构图');
    expect(store.files['assets/wardrobe/EP03/陈默_EP03_SC01_EP03_SC02.jpg']).toBe('from https://files.test/main.png');
  });

  it.each([
    [
      'only missing turnarounds',
      { 'assets/script/wardrobe_part03.json': json({ character_wardrobe: [{ name: '陈默', from_sc: 'EP03_SC01' }] }) },
      'warning:缺少角色三视图，无法生成换装：EP03-陈默',
      'warning:生成换装三视图:缺少角色三视图：EP03-陈默',
    ],
    ['no outfits at all', {}, 'info:选中的分片暂无需要生成的换装三视图', 'idle:选中的分片暂无需要生成的换装三视图:'],
  ])('reports %s without a task', async (_name, files, toast, status) => {
    const { env, api, said, statuses, marks } = setup({ files });
    expect(await generateWardrobePictures(env, [3], true)).toBeNull();
    expect(api.submissions()).toHaveLength(0);
    expect(said).toEqual([toast]);
    expect(statuses).toEqual([status]);
    expect(marks).toEqual([[3], []]);
  });

  it('counts a failed picture and starts nothing once stopped', async () => {
    const { env, api, said, statuses } = setup({ files: { 'assets/script/wardrobe_part03.json': episode3 } });
    api.submit(() => ({
      body: { code: 200, data: { taskNo: 'T9', status: 'FAILED', executionMode: 'SYNC', errorMessage: '审核未通过' } },
    }));
    expect(await generateWardrobePictures(env, [3], false)).toEqual({ success: 0, failed: 2 });
    expect(said).toEqual(['warning:换装三视图生成完成 0 张，失败 2 张（EP03 林晚：审核未通过）']);
    expect(statuses.at(-1)).toBe('error:换装三视图部分失败:成功 0｜失败 2｜EP03 林晚：审核未通过');

    const stopped = setup({ files: { 'assets/script/wardrobe_part03.json': episode3 }, cancelled: () => true });
    expect(await generateWardrobePictures(stopped.env, [3], false)).toEqual({ success: 0, failed: 2 });
    expect(stopped.api.submissions()).toHaveLength(0);
  });

  it('asks for a selection first', async () => {
    const { env, said, operations } = setup();
    expect(await generateWardrobePictures(env, [], true)).toBeNull();
    expect(await designWardrobes(env, [0], true)).toBeNull();
    expect(said).toEqual(['warning:请先选择至少一个分片', 'warning:请先选择至少一个分片']);
    expect(operations).toEqual([]);
  });
});

describe('what a wardrobe run decides from is read when it runs', () => {
  const episode3 = json({ character_wardrobe: [{ name: '林晚', from_sc: 'EP03_SC02', to_sc: 'EP03_SC05', clothing: '婚纱' }] });

  it.each([
    ['the turnaround folder', 'assets/characters/multi-view'],
    ['the character folder', 'assets/characters'],
  ])('outfit pictures: %s that cannot be listed sends nothing and names it', async (_case, dir) => {
    const { env, api, store, said } = setup({ files: { 'assets/script/wardrobe_part03.json': episode3 } });
    env.data = () => {
      throw new Error('the page data was read');
    };
    store.failing.add(dir);
    expect(await generateWardrobePictures(env, [3], false)).toBeNull();
    expect(api.submissions()).toHaveLength(0);
    expect(store.calls.some((call) => call.name === 'downloadFile')).toBe(false);
    expect(said.at(-1)).toContain(`无法列出文件夹 ${dir}：列目录失败`);
  });

  it('a design and a reason with a storyboard folder that cannot be listed send and write nothing, naming it', async () => {
    const { env, api, store, said } = setup();
    store.failing.add('assets/script');
    const before = { ...store.files };
    expect(await designWardrobes(env, [1, 2], false)).toBeNull();
    expect(await saveWardrobeReason(env, 2, '理由')).toBe(false);
    expect(api.submissions()).toHaveLength(0);
    expect(store.files).toEqual(before);
    expect(said).toHaveLength(2);
    for (const line of said) expect(line).toContain('无法列出文件夹 assets/script：列目录失败');
  });
});
