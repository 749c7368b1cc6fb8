import { describe, expect, it } from 'vitest';
import { createFakeTaskApi } from '../../../services/cloud-tasks/testing/fakeTaskApi';
import { TaskService } from '../../../services/cloud-tasks';
import { installFakeShell } from '../../../shell/testing';
import { STORYBOARD_PROJECT_FILES } from '../model/fixtures/storyboardProject';
import {
  existingStoryboardDialog,
  generateRedrawTargets,
  generateStoryboards,
  pairAssetNames,
  stopGeneration,
  syncDialogueLocations,
  type RedrawEnv,
} from './generation';
import { fakeAssetStore, writesOf } from '../../../test/assetStore';
import { flowEnv, flowStore, scriptedClient, storyboardReply, testProject, until } from './flowTestkit';
import { createPageCancellation } from './pageSession';
import { damageableProject, NOT_JSON } from '../../../test/damagedRuns';

// The storyboard flows over an in-memory project: generation from script parts, the stop, the
// redraw target storyboards and the dialogue locations written into the character list.

const memoryStore = (files: Record<string, string>) => flowStore(fakeAssetStore(files));

const CHARACTERS = 'assets/script/step1_out.json';
const voiceOf = (files: Record<string, string>) =>
  Object.fromEntries(
    (JSON.parse(files[CHARACTERS]) as { characters: { name: string; 是否需要配音?: string }[] }).characters.map((c) => [
      c.name,
      c.是否需要配音,
    ]),
  );

const partFiles = (episodes: number[]) =>
  Object.fromEntries(episodes.map((n) => [`assets/pre_clipped/雨夜_part${n}.txt`, `第${n}集剧本：林晚回到老宅。`]));

describe('generating storyboards', () => {
  it('sends each part as a storyboard task on the cloud client and writes the renumbered storyboard', async () => {
    installFakeShell().answer('app_log', true);
    const api = createFakeTaskApi();
    api.submit({ taskNo: 'T-1', status: 'SUCCESS', executionMode: 'SYNC', resultData: { content: storyboardReply(2, '陈默') } });
    const client = new TaskService({ baseUrl: api.baseUrl, authToken: 'tok', fetchImpl: api.fetch });
    const store = memoryStore({ [CHARACTERS]: STORYBOARD_PROJECT_FILES[CHARACTERS], ...partFiles([1, 3]) });
    const { env, recorded } = flowEnv(store, client);

    const result = await generateStoryboards(env, { episodes: [3], style: 'premium', overwrite: true });

    expect(result).toMatchObject({ outcome: 'success', generated: ['voice_scenes_out_part03.json'], failures: [] });
    const submitted = api.submissions();
    expect(submitted.map((body) => [body.projectCode, body.taskCode])).toEqual([['P1', 'scene_breakdown_cn_ref2v']]);
    const written = store.files['assets/script/voice_scenes_out_part03.json'];
    expect(written.endsWith('}\n')).toBe(true);
    expect(written).toContain('\n  "chapters": [');
    const shots = (JSON.parse(written) as { chapters: { scenes: { scene_number: string }[] }[] }).chapters[0].scenes;
    expect(shots.map((shot) => shot.scene_number)).toEqual(['EP03_SC01', 'EP03_SC02']);
    // The dialogue locations follow at once.
    expect(voiceOf(store.files)).toMatchObject({ 陈默: '是：EP03', 林晚: '否' });
    expect(recorded.toasts).toContainEqual(['success', '已生成 1 个分片的分镜']);
    expect(recorded.statuses.at(-1)).toEqual(['success', '分镜生成完成', '已生成 1 个分片的分镜']);
    expect(recorded.announced).toEqual(['storyboard']);
    expect(recorded.replaced.map(([name]) => name)).toContain('voice_scenes_out_part03.json');
  });

  it('with overwrite off keeps a storyboard that has content, asks nothing for it and still announces it', async () => {
    const existing = STORYBOARD_PROJECT_FILES['assets/script/voice_scenes_out_part01.json'];
    const store = memoryStore({
      ...STORYBOARD_PROJECT_FILES,
      ...partFiles([1, 2, 4]),
      'assets/script/voice_scenes_out_part04.json': '  \n',
    });
    delete store.files['assets/script/voice_scenes_out_part02.json'];
    const fake = scriptedClient(() => storyboardReply(1));
    const { env, recorded } = flowEnv(store, fake.client);

    const result = await generateStoryboards(env, { episodes: [1, 2, 4], style: 'fast_short_drama', overwrite: false });

    expect(result.kept).toEqual(['voice_scenes_out_part01.json']);
    expect([...result.generated].sort()).toEqual(['voice_scenes_out_part02.json', 'voice_scenes_out_part04.json']);
    expect(fake.calls.map((call) => call.task_code)).toEqual(['scene_breakdown_cn_ref2v_tk', 'scene_breakdown_cn_ref2v_tk']);
    expect(fake.calls.some((call) => call.content.includes('第1集剧本'))).toBe(false);
    expect(store.files['assets/script/voice_scenes_out_part01.json']).toBe(existing);
    expect(recorded.replaced).toContainEqual(['voice_scenes_out_part01.json', existing]);
    expect(recorded.toasts).toContainEqual(['success', '已生成 2 个分片的分镜｜跳过 1 个已存在文件']);
    expect(recorded.announced).toEqual(['storyboard']);
  });

  it('with overwrite off a storyboard that is there but cannot be read is not generated over; it is named', async () => {
    const locked = 'assets/script/voice_scenes_out_part01.json';
    const store = memoryStore({ ...partFiles([1, 2]), [locked]: '{"scenes": [{"scene_number": "EP01_SC01"}]}' });
    const read = store.readProjectTextFile;
    store.readProjectTextFile = async (projectId, path) => {
      if (path === locked) throw new Error('拒绝访问：文件被其他程序占用');
      return read(projectId, path);
    };
    const fake = scriptedClient(() => storyboardReply(1));
    const { env, recorded } = flowEnv(store, fake.client);

    const result = await generateStoryboards(env, { episodes: [1, 2], style: 'premium', overwrite: false });

    expect(result).toMatchObject({
      outcome: 'success',
      generated: ['voice_scenes_out_part02.json'],
      kept: [],
      unreadable: ['voice_scenes_out_part01.json'],
    });
    expect(fake.calls.some((call) => call.content.includes('第1集剧本'))).toBe(false);
    expect(store.files[locked]).toBe('{"scenes": [{"scene_number": "EP01_SC01"}]}');
    expect(writesOf(store).some((call) => call.args[1] === locked)).toBe(false);
    const summary = '已生成 1 个分片的分镜｜跳过 1 个已存在文件｜以下已存在文件无法读取，未覆盖：voice_scenes_out_part01.json';
    expect(recorded.toasts).toContainEqual(['warning', summary]);
    expect(recorded.statuses.at(-1)).toEqual(['warning', '分镜生成完成', summary]);
  });

  it.each([
    ['a character list that does not parse', CHARACTERS, '{"characters": [{"name": "陈默" "background": "警察"}]}'],
    ['a scene list of the wrong form', 'assets/script/sets.json', '{"sets": "老宅"}'],
    ['a prop list that cannot be read', 'assets/script/props.json', null],
  ])('%s stops the run before any task is sent, names the file and writes nothing', async (_name, path, text) => {
    const store = memoryStore({ ...STORYBOARD_PROJECT_FILES, ...partFiles([1, 2]), ...(text === null ? {} : { [path]: text }) });
    if (text === null) {
      const read = store.readProjectTextFile;
      store.readProjectTextFile = async (projectId, file) => {
        if (file === path) throw new Error('项目不存在');
        return read(projectId, file);
      };
    }
    const before = { ...store.files };
    const fake = scriptedClient(() => storyboardReply(1));
    const { env, recorded } = flowEnv(store, fake.client);

    const result = await generateStoryboards(env, { episodes: [1, 2], style: 'premium', overwrite: true });

    expect(result).toMatchObject({ outcome: 'error', generated: [] });
    expect(fake.calls).toEqual([]);
    expect(writesOf(store)).toEqual([]);
    expect(store.files).toEqual(before);
    expect(recorded.toasts).toHaveLength(1);
    expect(recorded.toasts[0][0]).toBe('error');
    expect(recorded.toasts[0][1]).toMatch(/^分镜生成失败：/);
    expect(recorded.toasts[0][1]).toContain(path);
    expect(recorded.announced).toEqual([]);
  });

  it('reports each failed part on its own line and still writes the others', async () => {
    const store = memoryStore({ ...partFiles([1, 2, 3]), 'assets/pre_clipped/雨夜_part2.txt': '   ' });
    const fake = scriptedClient((options) => (options.content.includes('第3集') ? '没有分镜' : storyboardReply(1)));
    const { env, recorded } = flowEnv(store, fake.client);

    const result = await generateStoryboards(env, { episodes: [1, 2, 3], style: 'premium', overwrite: true });

    expect(result.outcome).toBe('partial');
    expect(result.generated).toEqual(['voice_scenes_out_part01.json']);
    expect(result.failures).toEqual(['雨夜_part2.txt: 分片文件内容为空: 雨夜_part2.txt', '雨夜_part3.txt: AI 返回内容不是有效 JSON']);
    expect(recorded.toasts).toContainEqual(['error', '分镜生成失败 2 个分片']);
    expect(recorded.statuses.at(-1)).toEqual(['error', '分镜生成失败', result.failures.join('\n')]);
  });

  it.each([
    ['a redraw project', { projectType: '转绘模式' }, [1], false, '转绘项目请在视频导入页提取原片分镜'],
    ['no episode checked', {}, [], false, '请先选择至少一个分片'],
    ['a generation already running', {}, [1], true, '当前已有分镜脚本任务在执行'],
  ])('refuses %s', async (_case, project, episodes, running, message) => {
    const fake = scriptedClient(() => storyboardReply(1));
    const { env, recorded, run } = flowEnv(memoryStore(partFiles([1])), fake.client, testProject(project));
    if (running) run.beginGeneration();
    const result = await generateStoryboards(env, { episodes, style: 'premium', overwrite: true });
    expect(result.outcome).toBe('refused');
    expect(recorded.toasts).toEqual([['info', message]]);
    expect(fake.calls).toHaveLength(0);
  });

  it('runs at most 50 parts at once, and after a stop starts nothing new', async () => {
    const episodes = Array.from({ length: 60 }, (_, i) => i + 1);
    const store = memoryStore(partFiles(episodes));
    const fake = scriptedClient(() => storyboardReply(1), true);
    const { env, recorded, run } = flowEnv(store, fake.client);

    const running = generateStoryboards(env, { episodes, style: 'premium', overwrite: true });
    await until(() => fake.waiting === 50);
    expect(stopGeneration(env)).toBe(true);
    expect(recorded.toasts).toContainEqual(['info', '已请求停止当前分镜生成任务']);
    expect(recorded.statuses.at(-1)).toEqual(['running', '正在停止分镜生成', '等待当前远端任务返回']);
    fake.release();
    const result = await running;

    expect(fake.maxInFlight).toBe(50);
    expect(fake.calls).toHaveLength(50);
    expect(result.outcome).toBe('cancelled');
    expect(result.generated).toEqual([]);
    expect(recorded.statuses.at(-1)).toEqual(['idle', '分镜生成已停止', '']);
    expect(run.getSnapshot()).toEqual({ generating: false, operation: null, cancelRequested: false });
    expect(stopGeneration(env)).toBe(false);
  });
});

describe('dialogue locations', () => {
  const characters = (list: object[]) => `${JSON.stringify({ characters: list }, null, 2)}\n`;

  it('writes 是否需要配音 from the narrator instructions of every storyboard', async () => {
    const store = memoryStore(STORYBOARD_PROJECT_FILES);
    const { env } = flowEnv(store, scriptedClient(() => '').client);
    expect(await syncDialogueLocations(env)).toBe(true);
    // 林晚 speaks in both episodes, 陈默 in none; the narrator entry is a character like the others.
    expect(voiceOf(store.files)).toEqual({ 旁白: '是：EP01', 林晚: '是：EP01、EP02', 陈默: '否' });
    // A second run changes nothing and writes nothing.
    const writes = store.calls.filter((call) => call.name === 'writeProjectTextFile').length;
    expect(await syncDialogueLocations(env)).toBe(false);
    expect(store.calls.filter((call) => call.name === 'writeProjectTextFile')).toHaveLength(writes);
  });

  it.each([
    ['before any storyboard exists', {}, { 林晚: '待分镜' }],
    ['with only a split file', { 'assets/script/voice_scenes_out_part01_split.json': '{}' }, { 林晚: '待分镜' }],
  ])('gives 待分镜 %s', async (_case, files, expected) => {
    const store = memoryStore({ [CHARACTERS]: characters([{ name: '林晚' }, { description: '无名' }]), ...files });
    const { env } = flowEnv(store, scriptedClient(() => '').client);
    await syncDialogueLocations(env);
    expect(voiceOf(store.files)).toEqual({ ...expected, undefined: undefined });
  });

  it('leaves an empty character list alone and reports a failure as a warning', async () => {
    const store = memoryStore({ [CHARACTERS]: characters([]), 'assets/script/voice_scenes_out_part01.json': '{}' });
    const { env, recorded } = flowEnv(store, scriptedClient(() => '').client);
    expect(await syncDialogueLocations(env)).toBe(false);
    expect(store.files[CHARACTERS]).toBe(characters([]));

    store.files[CHARACTERS] = characters([{ name: '林晚' }]);
    store.failing.add('assets/script');
    expect(await syncDialogueLocations(env)).toBe(false);
    expect(recorded.statuses).toEqual([['warning', '角色台词位置同步失败', '列目录失败']]);
  });

  it('a storyboard that is not JSON stops the sync, naming it: no character is marked 否 for its lines', async () => {
    const EP2 = 'assets/script/voice_scenes_out_part02.json';
    const store = memoryStore({ ...STORYBOARD_PROJECT_FILES, [EP2]: '{"chapters": [' });
    const before = store.files[CHARACTERS];
    const { env, recorded } = flowEnv(store, scriptedClient(() => '').client);
    expect(await syncDialogueLocations(env)).toBe(false);
    expect(store.files[CHARACTERS]).toBe(before);
    expect(recorded.statuses).toHaveLength(1);
    expect(recorded.statuses[0].slice(0, 2)).toEqual(['warning', '角色台词位置同步失败']);
    expect(recorded.statuses[0][2]).toContain(EP2);
  });
});

describe('redraw target storyboards', () => {
  const sourceShots = (name: string, parts: number[]) =>
    Object.fromEntries(
      parts.map((n) => [`redraw/source_shot/source_shot_${name}_part${n}.json`, JSON.stringify({ shots: [`${name}-${n}`] })]),
    );

  function redrawEnv(files: Record<string, string>, reply: (content: string) => string | Promise<string>, confirm = true) {
    const store = memoryStore(files);
    const fake = scriptedClient((options) => reply(options.content));
    const flow = flowEnv(store, fake.client, testProject({ projectType: '转绘模式', redrawStylePrompt: '水墨风' }));
    const dialogs: string[] = [];
    const env: RedrawEnv = {
      ...flow.env,
      confirm: async (dialog) => {
        dialogs.push(dialog.message);
        return confirm;
      },
    };
    return { store, fake, env, dialogs, recorded: flow.recorded };
  }

  const threeEpisodes = JSON.stringify({
    parts: [1, 2, 3].map((n) => ({ payload: { chapters: [{ scenes: [{ scene_title: `第${n}段` }] }] } })),
  });

  it('writes the k-th episode of a reply as the group episode + k, with the name pairs beside it', async () => {
    const { store, fake, env, recorded } = redrawEnv(
      {
        ...sourceShots('04雨夜', [1, 2]),
        'redraw/source_assets/step1_out.json': JSON.stringify({ characters: [{ name: 'Lin' }, { name: ' 老周 ' }] }),
        [CHARACTERS]: JSON.stringify({ characters: [{ name: '林晚' }, { name: '老周' }, { name: '阿哲' }] }),
      },
      () => threeEpisodes,
    );
    const result = await generateRedrawTargets(env, ['04雨夜']);

    expect(result).toMatchObject({ outcome: 'success', failures: [] });
    expect(result.written).toEqual(['voice_scenes_out_part04.json', 'voice_scenes_out_part05.json', 'voice_scenes_out_part06.json']);
    const ep6 = JSON.parse(store.files['assets/script/voice_scenes_out_part06.json']) as {
      chapters: { scenes: { scene_number: string }[] }[];
    };
    expect(ep6.chapters[0].scenes[0].scene_number).toBe('EP06_SC01');
    expect(fake.calls[0].task_code).toBe('redraw_target_storyboard_cn');
    expect(fake.calls[0].content).toContain('水墨风');
    expect(fake.calls[0].content).toContain('source_shot_04雨夜_part2.json');
    // 老周 pairs with its equal, 林晚 takes the source name at its position, 阿哲 has none.
    const pairs = JSON.parse(store.files['redraw/source_target_assets_compare.json']) as { characters: unknown[] };
    expect(pairs.characters).toEqual([
      { sourceName: 'Lin', targetName: '林晚' },
      { sourceName: ' 老周 '.trim(), targetName: '老周' },
    ]);
    expect(recorded.statuses.at(-1)).toEqual(['success', '目标分镜生成完成', '已生成 3 个分镜文件']);
    expect(recorded.announced).toEqual(['storyboard']);
  });

  it('never overwrites a storyboard another group of the run wrote: the clash is a failure line', async () => {
    // Group 1 (episodes 1–3) answers first; group 2 (episode 2) answers later.
    const later = (text: string) => new Promise<string>((resolve) => setTimeout(() => resolve(text), 20));
    const { store, env, recorded } = redrawEnv({ ...sourceShots('1', [1]), ...sourceShots('2', [1]) }, (content) =>
      content.includes('source_shot_1_') ? threeEpisodes : later(JSON.stringify({ chapters: [{ scenes: [{ scene_title: '第二组' }] }] })),
    );
    const result = await generateRedrawTargets(env, ['1', '2']);

    expect(result.outcome).toBe('partial');
    expect(result.failures).toEqual(['2: EP02 已由本次其他分片生成']);
    expect(store.files['assets/script/voice_scenes_out_part02.json']).toContain('第2段');
    expect(recorded.statuses.at(-1)).toEqual(['error', '目标分镜生成失败', '2: EP02 已由本次其他分片生成']);
  });

  it('asks before regenerating episodes that have storyboards, and stops when declined', async () => {
    const { fake, env, dialogs } = redrawEnv(
      {
        ...sourceShots('3', [1]),
        ...sourceShots('4', [1]),
        'assets/script/voice_scenes_out_part04.json': '{}',
        'assets/script/voice_scenes_out_part03.json': '{}',
      },
      () => threeEpisodes,
      false,
    );
    expect((await generateRedrawTargets(env, ['3', '4'])).outcome).toBe('refused');
    expect(dialogs).toEqual(['以下分片已生成过分镜：EP03、EP04。是否重新生成？']);
    expect(fake.calls).toHaveLength(0);
    expect(existingStoryboardDialog([4, 3], 'en')).toEqual({
      title: 'Storyboard already exists',
      message: 'Storyboard already exists for: EP03, EP04. Regenerate?',
      confirmLabel: 'Regenerate',
    });
  });

  it.each([
    ['confirmed', true],
    ['declined', false],
  ])(
    'asks about the later episodes of a reply that have storyboards (%s) and never writes over one that cannot be read',
    async (_case, confirm) => {
      const ep5 = 'assets/script/voice_scenes_out_part05.json';
      const ep6 = 'assets/script/voice_scenes_out_part06.json';
      const { store, env, dialogs } = redrawEnv(
        { ...sourceShots('4', [1]), [ep5]: '{"chapters": [{"scenes": ["旧的第5集"]}]}', [ep6]: '{"旧的": 6}' },
        () => threeEpisodes,
        confirm,
      );
      const read = store.readProjectTextFile;
      store.readProjectTextFile = async (projectId, path) => {
        if (path === ep6) throw new Error('拒绝访问：文件被其他程序占用');
        return read(projectId, path);
      };

      const result = await generateRedrawTargets(env, ['4']);

      // The group's own episode 4 has no storyboard: nothing is asked before the run.
      expect(dialogs).toEqual(['以下分片已生成过分镜：EP05。是否重新生成？']);
      expect(result.failures).toEqual(['4: 以下已存在文件无法读取，未覆盖：voice_scenes_out_part06.json']);
      expect(store.files[ep6]).toBe('{"旧的": 6}');
      expect(writesOf(store).some((call) => call.args[1] === ep6)).toBe(false);
      expect(store.files['assets/script/voice_scenes_out_part04.json']).toContain('第1段');
      if (confirm) {
        expect(result.written).toEqual(['voice_scenes_out_part04.json', 'voice_scenes_out_part05.json']);
        expect(store.files[ep5]).toContain('第2段');
      } else {
        expect(result).toMatchObject({ written: ['voice_scenes_out_part04.json'], skipped: ['voice_scenes_out_part05.json'] });
        expect(store.files[ep5]).toBe('{"chapters": [{"scenes": ["旧的第5集"]}]}');
      }
      expect(result.outcome).toBe('partial');
    },
  );

  it("asks about a later episode of the reply after the group's own was confirmed before the run", async () => {
    const { store, env, dialogs } = redrawEnv(
      {
        ...sourceShots('4', [1]),
        'assets/script/voice_scenes_out_part04.json': '{"x": 4}',
        'assets/script/voice_scenes_out_part05.json': '{"x": 5}',
      },
      () => threeEpisodes,
    );
    const result = await generateRedrawTargets(env, ['4']);
    expect(dialogs).toEqual(['以下分片已生成过分镜：EP04。是否重新生成？', '以下分片已生成过分镜：EP05。是否重新生成？']);
    expect(result).toMatchObject({ outcome: 'success', skipped: [], failures: [] });
    expect(store.files['assets/script/voice_scenes_out_part05.json']).toContain('第2段');
  });

  it('refuses source groups that no longer exist and fails a reply without any episode', async () => {
    const gone = redrawEnv(sourceShots('1', [1]), () => threeEpisodes);
    expect((await generateRedrawTargets(gone.env, ['9'])).outcome).toBe('refused');
    expect(gone.recorded.toasts).toEqual([['error', '当前选择的源镜头文件不存在，请重新选择分片']]);

    const empty = redrawEnv(sourceShots('1', [1]), () => '{"chapters":[{"chapter_number":0,"scenes":[]}]}');
    const result = await generateRedrawTargets(empty.env, ['1']);
    expect(result.failures).toEqual(['1: 目标分镜生成失败，未返回有效分镜内容']);
    expect(result.outcome).toBe('error');
  });

  it.each([
    [
      ['a', 'b'],
      ['B', 'x', 'y'],
      [
        { sourceName: 'b', targetName: 'B' },
        { sourceName: 'b', targetName: 'x' },
      ],
    ],
    [
      ['\u200b林晚', '林晚'],
      ['林晚', '林晚'],
      [
        { sourceName: '\u200b林晚', targetName: '林晚' },
        { sourceName: '林晚', targetName: '林晚' },
      ],
    ],
    [[], ['林晚'], []],
  ])('pairs names %j with %j', (sources, targets, pairs) => {
    expect(pairAssetNames(sources, targets)).toEqual(pairs);
  });
});

describe("the page's stop states", () => {
  it('a generation ending after a cancellation leaves the other running jobs stopped; one begun afterwards runs', async () => {
    const cancellation = createPageCancellation();
    const fake = scriptedClient(() => storyboardReply(1), true);
    const { env } = flowEnv(memoryStore(partFiles([1])), fake.client);
    const pageEnv = { ...env, isCancelled: cancellation.isCancelled, beginJob: cancellation.begin };
    // Another job of the page (a picture run, an optimisation) that is still going.
    const other = cancellation.begin();

    const first = generateStoryboards(pageEnv, { episodes: [1], style: 'premium', overwrite: true });
    await until(() => fake.waiting === 1);
    cancellation.cancel(); // the project's cancellation
    fake.release();
    expect((await first).outcome).toBe('cancelled');
    expect(other.isCancelled()).toBe(true);
    expect(cancellation.isCancelled()).toBe(true);

    // A generation started now is not stopped by the earlier cancellation, nor does it clear it.
    const second = generateStoryboards(pageEnv, { episodes: [1], style: 'premium', overwrite: true });
    await until(() => fake.waiting === 1);
    fake.release();
    expect((await second).outcome).toBe('success');
    expect(other.isCancelled()).toBe(true);
    other.end();
    expect(cancellation.isCancelled()).toBe(false);
  });
});

describe('what a generation decides from is read when it runs', () => {
  const ONE_DIGIT = 'assets/script/voice_scenes_out_part1.json';
  const TWO_DIGIT = 'assets/script/voice_scenes_out_part01.json';
  const OLD = '{"chapters": [{"scenes": [{"scene_number": "EP01_SC01", "scene_title": "旧的"}]}]}';

  /** A flow env whose page data may not be read: every decision comes from the store. */
  function freshEnv(files: Record<string, string>, project = testProject()) {
    const store = memoryStore(files);
    const fake = scriptedClient(() => storyboardReply(1));
    const flow = flowEnv(store, fake.client, project);
    flow.env.data = () => {
      throw new Error('the page data was read');
    };
    return { store, fake, ...flow };
  }

  it("with overwrite off keeps an episode's older one-digit storyboard: no task, no second file", async () => {
    const { store, fake, env } = freshEnv({ ...partFiles([1, 2]), [ONE_DIGIT]: OLD });

    const result = await generateStoryboards(env, { episodes: [1, 2], style: 'premium', overwrite: false });

    expect(result).toMatchObject({
      outcome: 'success',
      kept: ['voice_scenes_out_part1.json'],
      generated: ['voice_scenes_out_part02.json'],
    });
    expect(fake.calls.some((call) => call.content.includes('第1集剧本'))).toBe(false);
    expect(store.files[ONE_DIGIT]).toBe(OLD);
    expect(store.files[TWO_DIGIT]).toBeUndefined();
  });

  it("with overwrite on writes over the episode's older one-digit storyboard, not beside it", async () => {
    const { store, fake, env, recorded } = freshEnv({ ...partFiles([1]), [ONE_DIGIT]: OLD });

    const result = await generateStoryboards(env, { episodes: [1], style: 'premium', overwrite: true });

    expect(result).toMatchObject({ outcome: 'success', generated: ['voice_scenes_out_part1.json'] });
    expect(fake.calls).toHaveLength(1);
    expect(store.files[ONE_DIGIT]).not.toBe(OLD);
    expect(store.files[TWO_DIGIT]).toBeUndefined();
    expect(recorded.toasts).toContainEqual(['success', '已生成 1 个分片的分镜']);
  });

  it.each([
    ['the storyboard folder', 'assets/script'],
    ['the script part folder', 'assets/pre_clipped'],
  ])('%s that cannot be listed stops the run before any task, naming it, and writes nothing', async (_case, dir) => {
    const { store, fake, env, recorded } = freshEnv({ ...STORYBOARD_PROJECT_FILES, ...partFiles([1, 2]), [ONE_DIGIT]: OLD });
    store.failing.add(dir);
    const before = { ...store.files };

    for (const overwrite of [false, true]) {
      const result = await generateStoryboards(env, { episodes: [1, 2], style: 'premium', overwrite });
      expect(result).toMatchObject({ outcome: 'error', generated: [], kept: [] });
    }

    expect(fake.calls).toEqual([]);
    expect(writesOf(store)).toEqual([]);
    expect(store.files).toEqual(before);
    expect(recorded.toasts.at(-1)).toEqual(['error', `分镜生成失败：无法列出文件夹 ${dir}：列目录失败`]);
    expect(recorded.announced).toEqual([]);
  });

  it('takes the project from the store when the run starts: a project gone since the page loaded stops it', async () => {
    const { store, fake, env, recorded } = freshEnv(partFiles([1]));
    store.get = async () => null;

    const result = await generateStoryboards(env, { episodes: [1], style: 'premium', overwrite: true });

    expect(result.outcome).toBe('error');
    expect(fake.calls).toEqual([]);
    expect(recorded.toasts).toEqual([['error', '分镜生成失败：项目不存在或已被删除']]);
  });

  describe('redraw target storyboards', () => {
    const redraw = testProject({ projectType: '转绘模式' });
    const source = { 'redraw/source_shot/source_shot_1雨夜.json': JSON.stringify({ shots: ['a'] }) };
    const reply = JSON.stringify({ chapters: [{ scenes: [{ scene_title: '目标' }] }] });

    function redrawFresh(files: Record<string, string>) {
      const kit = freshEnv({ ...source, ...files }, redraw);
      const fake = scriptedClient(() => reply);
      const dialogs: string[] = [];
      const env: RedrawEnv = {
        ...kit.env,
        client: async () => fake.client,
        confirm: async (dialog) => {
          dialogs.push(dialog.message);
          return true;
        },
      };
      return { ...kit, fake, env, dialogs };
    }

    it("asks about an episode's older one-digit storyboard and writes over it, not beside it", async () => {
      const { store, fake, env, dialogs } = redrawFresh({ [ONE_DIGIT]: OLD });

      const result = await generateRedrawTargets(env, ['1雨夜']);

      expect(dialogs).toEqual(['以下分片已生成过分镜：EP01。是否重新生成？']);
      expect(result).toMatchObject({ outcome: 'success', written: ['voice_scenes_out_part1.json'] });
      expect(fake.calls).toHaveLength(1);
      expect(store.files[ONE_DIGIT]).not.toBe(OLD);
      expect(store.files[TWO_DIGIT]).toBeUndefined();
    });

    it('a storyboard folder that cannot be listed stops the run before anything is asked, sent or written, naming it', async () => {
      const { store, fake, env, dialogs, recorded } = redrawFresh({ [ONE_DIGIT]: OLD });
      store.failing.add('assets/script');
      const before = { ...store.files };

      const result = await generateRedrawTargets(env, ['1雨夜']);

      expect(result.outcome).toBe('refused');
      expect(dialogs).toEqual([]);
      expect(fake.calls).toEqual([]);
      expect(store.files).toEqual(before);
      expect(recorded.toasts).toEqual([['error', '目标分镜生成失败：无法列出文件夹 assets/script：列目录失败']]);
    });
  });
});

describe('overwriting a storyboard that is there and does not parse', () => {
  const SB = 'assets/script/voice_scenes_out_part01.json';
  const KEPT = 'assets/script/voice_scenes_out_part01.damaged-1.json';
  function world() {
    const project = damageableProject({ ...partFiles([1]), [SB]: NOT_JSON });
    const write = project.writeProjectTextFile.bind(project);
    // The store keeps a replaced damaged file's bytes beside it and answers where.
    const store = Object.assign(project, {
      async writeProjectTextFile(projectId: string, path: string, content: string, options?: { replaceDamaged?: boolean }) {
        if (options?.replaceDamaged) project.files[KEPT] = project.files[path];
        await write(projectId, path, content, options);
        return options?.replaceDamaged ? KEPT : true;
      },
    });
    const scripted = scriptedClient(() => storyboardReply(2));
    return { project, scripted, ...flowEnv(store, scripted.client) };
  }

  it('with overwrite on replaces it as asked, its bytes kept, and says where', async () => {
    const { project, scripted, env, recorded } = world();
    const result = await generateStoryboards(env, { episodes: [1], style: 'premium', overwrite: true });
    expect(result).toMatchObject({ outcome: 'success', generated: ['voice_scenes_out_part01.json'] });
    expect(scripted.calls).toHaveLength(1);
    const writes = project.changes().filter((call) => call.args[1] === SB);
    expect(writes.map((call) => call.args[3])).toEqual([{ replaceDamaged: true }]);
    expect(project.files[KEPT]).toBe(NOT_JSON);
    expect(JSON.parse(project.files[SB])).toHaveProperty('chapters');
    expect(recorded.toasts.at(-1)?.[1]).toContain(`原文件无法解析，已另存为 ${KEPT}`);
  });

  it('with overwrite off skips it and names it, sending nothing', async () => {
    const { project, scripted, env, recorded } = world();
    const result = await generateStoryboards(env, { episodes: [1], style: 'premium', overwrite: false });
    expect(result.generated).toEqual([]);
    expect(scripted.calls).toHaveLength(0);
    expect(project.changes().filter((call) => call.args[1] === SB)).toEqual([]);
    expect(recorded.toasts.map(([, text]) => text).join('\n')).toContain('voice_scenes_out_part01.json');
  });

  it('in English says where the old bytes were kept', async () => {
    const { env, recorded } = world();
    env.language = 'en';
    await generateStoryboards(env, { episodes: [1], style: 'premium', overwrite: true });
    expect(recorded.toasts.at(-1)?.[1]).toContain(`The old file did not parse and was kept as ${KEPT}`);
  });
});

describe('regenerating a redraw target storyboard that is there and does not parse', () => {
  it('replaces it once agreed, its bytes kept, and says where', async () => {
    const SB = 'assets/script/voice_scenes_out_part01.json';
    const KEPT = 'assets/script/voice_scenes_out_part01.damaged-1.json';
    const project = damageableProject(
      { 'redraw/source_shot/source_shot_1雨夜.json': JSON.stringify({ shots: ['a'] }), [SB]: NOT_JSON },
      { projectType: '转绘模式' },
    );
    const write = project.writeProjectTextFile.bind(project);
    const store = Object.assign(project, {
      async writeProjectTextFile(projectId: string, path: string, content: string, options?: { replaceDamaged?: boolean }) {
        if (options?.replaceDamaged) project.files[KEPT] = project.files[path];
        await write(projectId, path, content, options);
        return options?.replaceDamaged ? KEPT : true;
      },
    });
    const scripted = scriptedClient(() => storyboardReply(1));
    const { env, recorded } = flowEnv(store, scripted.client, testProject({ projectType: '转绘模式' }));
    const result = await generateRedrawTargets({ ...env, confirm: async () => true }, ['1雨夜']);
    expect(result.written).toEqual(['voice_scenes_out_part01.json']);
    expect(
      project
        .changes()
        .filter((call) => call.args[1] === SB)
        .map((call) => call.args[3]),
    ).toEqual([{ replaceDamaged: true }]);
    expect(project.files[KEPT]).toBe(NOT_JSON);
    expect(recorded.toasts.at(-1)?.[1]).toContain(`原文件无法解析，已另存为 ${KEPT}`);
  });
});
