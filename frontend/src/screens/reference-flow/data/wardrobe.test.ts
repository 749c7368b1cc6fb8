import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { TaskService } from '../../../services/cloud-tasks';
import { createFakeTaskApi, type FakeAnswer } from '../../../services/cloud-tasks/testing/fakeTaskApi';
import { installFakeShell, type FakeShell } from '../../../shell/testing';
import type { StatusProgress } from '../../workspace';
import { fakeAssetStore } from '../../../test/assetStore';
import { costumesToDraw, readWardrobeEntries, wardrobeView } from '../model/wardrobe';
import { designCostumes, drawCostumes, generateCharacterList, loadWardrobeSources, type WardrobeRunEnv } from './wardrobe';

// The section's runs against a fake task API over real requests and an in-memory project.

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell().answer('app_log', null);
});
afterEach(() => shell.uninstall());

const replied = (text: string): FakeAnswer => ({
  body: { code: 200, data: { taskNo: 'T1', status: 'SUCCESS', executionMode: 'SYNC', resultData: text } },
});
const decode = (base64: string) => new TextDecoder().decode(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));

function setup(files: Record<string, string>, answers: ((message: string, count: number) => FakeAnswer)[] = []) {
  const api = createFakeTaskApi();
  const messages: string[] = [];
  api.submit((request, count) => {
    const inputs = (request.body as { inputParams: { userMessage?: string } }).inputParams;
    const message = inputs.userMessage ? decode(inputs.userMessage) : '';
    messages.push(message);
    return (answers[count - 1] ?? answers.at(-1) ?? (() => replied('{}')))(message, count);
  });
  const base = fakeAssetStore(files);
  const downloads: [string, string][] = [];
  const store = {
    ...base,
    downloadFile: async (_projectId: string, relativePath: string, url: string) => {
      downloads.push([relativePath, url]);
      base.files[relativePath] = `from ${url}`;
      return relativePath;
    },
  };
  const statuses: [string, string, string | undefined][] = [];
  const progress: (StatusProgress | null | undefined)[] = [];
  const say = (state: string) => (message: string, detail?: string, shown?: StatusProgress | null) => {
    statuses.push([state, message, detail]);
    progress.push(shown);
  };
  let stopped = false;
  const env: WardrobeRunEnv = {
    store,
    projectId: 'ab-12',
    language: 'zh',
    client: async () => new TaskService({ baseUrl: api.baseUrl, authToken: 't', fetchImpl: api.fetch }),
    status: { idle: say('idle'), running: say('running'), success: say('success'), warning: say('warning'), error: say('error') },
    stopped: () => stopped,
  };
  return { api, env, files: base.files, failing: base.failing, messages, downloads, statuses, progress, stop: () => (stopped = true) };
}

const STORYBOARDS = {
  'assets/script/voice_scenes_out_part02.json': '{"use_default_clothing":"fasle","scenes":[{"id":"EP02_SC07"}]}',
  'assets/script/voice_scenes_out_part03.json': '{"use_default_clothing":false}',
};
const DESIGN = '```json\n{"character_wardrobe":[{"name":"林夕","to_sc":"EP02_SC07"}]}\n```';

describe('the character list', () => {
  it('joins the storyboards in part order, writes the parsed answer whole and reports the file', async () => {
    const run = setup({ ...STORYBOARDS, 'assets/script/voice_scenes_out_part10.json': '{"scenes":[]}' }, [
      () => replied('角色如下 {"characters":[{"name":"林夕"}]}'),
    ]);
    expect(await generateCharacterList(run.env)).toBe('done');
    expect(run.messages).toEqual([
      [
        STORYBOARDS['assets/script/voice_scenes_out_part02.json'],
        STORYBOARDS['assets/script/voice_scenes_out_part03.json'],
        '{"scenes":[]}',
      ].join('\n\n'),
    ]);
    expect(run.api.submissions()).toMatchObject([{ projectCode: 'AB12', taskCode: 'character_design' }]);
    expect(run.files['assets/script/step1_out.json']).toBe(JSON.stringify({ characters: [{ name: '林夕' }] }, null, 2));
    expect(run.statuses.at(-1)).toEqual(['success', '角色描述已写入', 'assets/script/step1_out.json']);
  });

  it.each([
    ['no storyboards', {}, '未找到 voice_scenes_out_part*.json，请先完成分镜脚本生成。'],
    ['an answer that is not JSON', STORYBOARDS, '远端任务返回内容不是有效 JSON'],
  ])('keeps the list on %s', async (_label, files, detail) => {
    const run = setup({ ...files, 'assets/script/step1_out.json': '{"characters":[{"name":"旧"}]}' }, [() => replied('抱歉')]);
    expect(await generateCharacterList(run.env)).toBe('failed');
    expect(run.files['assets/script/step1_out.json']).toBe('{"characters":[{"name":"旧"}]}');
    expect(run.statuses.at(-1)).toEqual(['error', '角色生成失败', detail]);
  });
});

describe('costume designs', () => {
  it('designs each part in turn and writes its wardrobe file', async () => {
    const run = setup(STORYBOARDS, [() => replied(DESIGN)]);
    expect(await designCostumes(run.env, [2, 3])).toBe('done');
    expect(run.api.submissions().map((s) => s.taskCode)).toEqual(['character_wardrobe_ref_mode', 'character_wardrobe_ref_mode']);
    expect(run.messages[0].split('\n\n')[0]).toBe('请根据 assets/script/voice_scenes_out_part02.json 为 EP02 中需要换装的角色设计服装。');
    expect(run.messages[0].endsWith(STORYBOARDS['assets/script/voice_scenes_out_part02.json'])).toBe(true);
    expect(run.files['assets/script/wardrobe_part03.json']).toBe(
      JSON.stringify({ character_wardrobe: [{ name: '林夕', to_sc: 'EP02_SC07' }] }, null, 2),
    );
    expect(run.statuses.at(-1)).toEqual(['success', '服装设计完成', '已写入 2 个 wardrobe_part 文件']);
    // The bar is full at the end, not left at the last part's start.
    expect(run.progress.at(-1)).toEqual({ completed: 2, total: 2 });
  });

  it('stops at the first failing part, keeping what was written', async () => {
    const run = setup(STORYBOARDS, [() => replied(DESIGN), () => replied('设计如下：无')]);
    expect(await designCostumes(run.env, [2, 3])).toBe('failed');
    expect(Object.keys(run.files).filter((path) => path.includes('wardrobe_part'))).toEqual(['assets/script/wardrobe_part02.json']);
    expect(run.statuses.at(-1)?.slice(0, 2)).toEqual(['error', '服装设计失败']);
  });

  it('a stop asked during a part ends the run before the next part, writing nothing for it', async () => {
    const run = setup(STORYBOARDS);
    run.api.submit(() => {
      run.stop();
      return replied(DESIGN);
    });
    expect(await designCostumes(run.env, [2, 3])).toBe('stopped');
    expect(run.api.submissions()).toHaveLength(1);
    expect(Object.keys(run.files).some((path) => path.includes('wardrobe_part'))).toBe(false);
    expect(run.statuses.at(-1)).toEqual(['warning', '服装设计已停止', undefined]);
  });

  it('reads the storyboard file listed for the part, whatever its number looks like', async () => {
    const board = '{"use_default_clothing":false,"scenes":[{"id":"EP02_SC01"}]}';
    const run = setup({ 'assets/script/voice_scenes_out_part2.json': board }, [() => replied(DESIGN)]);
    expect(await designCostumes(run.env, [2])).toBe('done');
    expect(run.messages[0].split('\n\n')[0]).toBe('请根据 assets/script/voice_scenes_out_part2.json 为 EP02 中需要换装的角色设计服装。');
    expect(run.messages[0].endsWith(board)).toBe(true);
    expect(run.files['assets/script/wardrobe_part02.json']).toContain('林夕');
  });

  it('with both names of a part there, designs from and into the two-digit files and names both in the report', async () => {
    const board = '{"use_default_clothing":false,"scenes":[{"id":"EP02_SC01"}]}';
    const old = { storyboard: 'assets/script/voice_scenes_out_part2.json', wardrobe: 'assets/script/wardrobe_part2.json' };
    const run = setup(
      {
        [old.storyboard]: '{"scenes":[]}',
        [old.wardrobe]: '{"character_wardrobe":[]}',
        'assets/script/voice_scenes_out_part02.json': board,
        'assets/script/wardrobe_part02.json': '{"character_wardrobe":[]}',
      },
      [() => replied(DESIGN)],
    );
    expect(await designCostumes(run.env, [2])).toBe('done');
    expect(run.messages[0].split('\n\n')[0]).toBe('请根据 assets/script/voice_scenes_out_part02.json 为 EP02 中需要换装的角色设计服装。');
    expect(run.files['assets/script/wardrobe_part02.json']).toContain('林夕');
    expect(run.files[old.wardrobe]).toBe('{"character_wardrobe":[]}');
    expect(run.statuses.at(-1)).toEqual([
      'warning',
      '服装设计完成',
      [
        '已写入 1 个 wardrobe_part 文件',
        '分片 2 有多个文件（assets/script/voice_scenes_out_part02.json、assets/script/voice_scenes_out_part2.json），本次使用 assets/script/voice_scenes_out_part02.json',
        '分片 2 有多个文件（assets/script/wardrobe_part02.json、assets/script/wardrobe_part2.json），本次使用 assets/script/wardrobe_part02.json',
      ].join('\n'),
    ]);
  });

  it('warns when no part needs a design', async () => {
    const run = setup(STORYBOARDS);
    expect(await designCostumes(run.env, [])).toBe('nothing');
    expect(run.statuses).toEqual([['warning', '没有需要设计服装的分片', '可取消“跳过已设计服装分片”或选择尚未设计的分片']]);
  });
});

describe('costume pictures', () => {
  const MODEL = { name: 'Seed', service: 'seedream', task_code: 'runninghub_seed' };
  const FILES = {
    ...STORYBOARDS,
    'assets/script/wardrobe_part02.json': JSON.stringify({
      character_wardrobe: [{ name: '林夕', to_sc: 'EP02_SC07', clothing: '雨衣' }, { name: '周航' }],
    }),
  };

  it('draws the missing pictures of the selected parts at the project size and stores them at their paths', async () => {
    const run = setup({ ...FILES, 'assets/wardrobe/EP02/周航_SC_SC.jpg': 'JPG' });
    run.api.submit({ taskNo: 'T9', status: 'SUCCESS', executionMode: 'SYNC', resultData: { imageUrl: 'https://files.test/c.jpg' } });
    const view = wardrobeView(await loadWardrobeSources(run.env.store, 'ab-12'));
    const costumes = costumesToDraw(view, [2], true);
    const outcome = await drawCostumes(run.env, {
      costumes,
      descriptions: new Map([['林夕', '长发']]),
      model: MODEL,
      resolution: { width: 1080, height: 1920, aspectRatio: '9:16' },
    });
    expect(outcome).toBe('done');
    expect(run.api.submissions()).toMatchObject([
      {
        taskCode: 'runninghub_seed',
        inputParams: {
          width: 1080,
          height: 1920,
          aspectRatio: '9:16',
          prompt: expect.stringContaining('角色基础外貌：长发\n服装概述：雨衣') as string,
        },
      },
    ]);
    expect(run.downloads).toEqual([['assets/wardrobe/EP02/林夕_EP02_SC07_EP02_SC07.jpg', 'https://files.test/c.jpg']]);
    expect(run.statuses.at(-1)).toEqual(['success', '服装图片生成完成', '已处理 1 张']);
    expect(run.progress.at(-1)).toEqual({ completed: 1, total: 1 });
  });

  it("reports each picture's own progress while its task runs, within the run's share", async () => {
    const run = setup({ ...FILES, 'assets/wardrobe/EP02/周航_SC_SC.jpg': 'JPG' });
    run.env.client = async () => new TaskService({ baseUrl: run.api.baseUrl, authToken: 't', fetchImpl: run.api.fetch, pollInterval: 0.1 });
    run.api.submit({ taskNo: 'T9', status: 'PENDING' });
    run.api.statuses(
      { taskNo: 'T9', status: 'RUNNING', progress: 50 },
      { taskNo: 'T9', status: 'SUCCESS', resultData: { imageUrl: 'https://files.test/c.jpg' } },
    );
    const view = wardrobeView(await loadWardrobeSources(run.env.store, 'ab-12'));
    const costumes = costumesToDraw(view, [2], true);
    expect(await drawCostumes(run.env, { costumes, descriptions: new Map(), model: MODEL, resolution: null })).toBe('done');
    const halfway = run.statuses.findIndex(([state, , detail]) => state === 'running' && detail === '1/1｜EP02｜TaskNo: T9');
    expect(halfway).toBeGreaterThan(-1);
    expect(run.statuses[halfway][1]).toBe('正在生成 林夕 服装图');
    expect(run.progress[halfway]).toEqual({ completed: 50, total: 100 });
  });

  it('stores nothing when the answer is not a web address', async () => {
    const run = setup(FILES);
    run.api.submit({ taskNo: 'T9', status: 'SUCCESS', executionMode: 'SYNC', resultData: { imageUrl: 'file:///etc/passwd' } });
    const view = wardrobeView(await loadWardrobeSources(run.env.store, 'ab-12'));
    expect(
      await drawCostumes(run.env, { costumes: costumesToDraw(view, [2], true), descriptions: new Map(), model: MODEL, resolution: null }),
    ).toBe('failed');
    expect(run.downloads).toEqual([]);
    expect(run.statuses.at(-1)).toEqual(['error', '服装图片生成失败', '远端任务没有返回图片地址']);
  });

  it('with every picture present and existing ones skipped, draws nothing and warns', async () => {
    const entries = readWardrobeEntries(JSON.parse(FILES['assets/script/wardrobe_part02.json']), 2);
    const run = setup({ ...FILES, ...Object.fromEntries(entries.map((e) => [e.imagePath, 'JPG'])) });
    const view = wardrobeView(await loadWardrobeSources(run.env.store, 'ab-12'));
    expect(
      await drawCostumes(run.env, { costumes: costumesToDraw(view, [2], true), descriptions: new Map(), model: MODEL, resolution: null }),
    ).toBe('nothing');
    expect(run.api.submissions()).toEqual([]);
    expect(run.statuses).toEqual([['warning', '没有需要生成的服装图片', '请选择有服装描述且缺图的分片']]);
  });

  // What the load shows decides what "skip designed" and "skip existing" send again, and a design
  // run writes its part's file whole: a damaged file or an unlisted folder stops the load instead.
  it.each([
    [
      'a wardrobe file that does not parse',
      { 'assets/script/wardrobe_part02.json': '{"character_wardrobe": [' },
      null,
      'wardrobe_part02.json',
    ],
    ['a character list that does not parse', { 'assets/script/step1_out.json': '{"characters": [' }, null, 'step1_out.json'],
    ['a picture folder that cannot be listed', {}, 'assets/wardrobe/EP02', '列目录失败'],
  ])('%s fails the load, naming it', async (_case, spoiled, failingFolder, named) => {
    const run = setup({ ...FILES, ...spoiled });
    if (failingFolder) run.failing.add(failingFolder);
    await expect(loadWardrobeSources(run.env.store, 'ab-12', 'en')).rejects.toThrow(named);
    expect(run.files).toMatchObject({ ...FILES, ...spoiled });
  });
});
