import { describe, expect, it } from 'vitest';
import { STORYBOARD_PROJECT_FILES } from '../model/fixtures/storyboardProject';
import { fakeAssetStore } from '../../../test/assetStore';
import { flowEnv, flowStore, scriptedClient, testProject } from './flowTestkit';
import {
  adoptOptimisation,
  createOptimiseState,
  initialOptimiseSelection,
  loadOptimisationResults,
  optimiseRows,
  runOptimisation,
  type OptimiseEnv,
} from './optimise';

// Checking and fixing storyboards: results kept beside the storyboards, adopted with a backup
// first, skipped when they exist, and read back when the dialog opens.

const memoryStore = (files: Record<string, string>) => flowStore(fakeAssetStore(files));
/** The dialog's rows as the page shows them. */
const shownRows = (env: OptimiseEnv) => optimiseRows(env.data().storyboardFiles, env.data().scriptPartFiles);

const EP1 = 'assets/script/voice_scenes_out_part01.json';
const EP2 = 'assets/script/voice_scenes_out_part02.json';
const OPT1 = 'assets/script/opt_part01.json';
const BACKUP1 = 'assets/script/history/voice_scenes_out_part01_opted.json';
const PARTS = { 'assets/pre_clipped/雨夜_part1.txt': '第1集剧本', 'assets/pre_clipped/雨夜_part2.txt': '第2集剧本' };

const fixed = (summary: string, speaker = '陈默') =>
  JSON.stringify({
    opt_summary: summary,
    chapters: [{ scenes: [{ scene_title: '修正', narrator_instructions: speaker, voice_type: '张嘴说话' }] }],
  });

function setup(files: Record<string, string>, reply: (content: string) => string, project = testProject()) {
  const store = memoryStore(files);
  const fake = scriptedClient((options) => reply(options.content));
  const flow = flowEnv(store, fake.client, project);
  const optimise = createOptimiseState();
  const env: OptimiseEnv = { ...flow.env, optimise };
  return { store, fake, env, optimise, recorded: flow.recorded };
}

const writtenPaths = (store: ReturnType<typeof memoryStore>) =>
  store.calls.filter((call) => call.name === 'writeProjectTextFile').map((call) => call.args[1] as string);

describe('storyboard optimisation', () => {
  it('optimises every chosen episode at once and, applying automatically, backs each storyboard up first', async () => {
    const before = STORYBOARD_PROJECT_FILES[EP1];
    const { store, fake, env, optimise, recorded } = setup({ ...STORYBOARD_PROJECT_FILES, ...PARTS }, (content) =>
      fixed(content.includes('第1集剧本') ? '补全台词' : '调整调度'),
    );

    const result = await runOptimisation(env, { episodes: [1, 2], skipExisting: true, autoApply: true });

    expect(result).toEqual({ outcome: 'success', succeeded: expect.arrayContaining([1, 2]) as unknown, failed: [] });
    expect(fake.maxInFlight).toBe(2);
    expect(fake.calls.map((call) => call.task_code)).toEqual(['scene_breakdown_cn_ref2v_opt', 'scene_breakdown_cn_ref2v_opt']);
    // The script part, the storyboard and the profiles of its listed scenes go into the prompt.
    expect(fake.calls[0].content).toContain('第1集剧本');
    expect(fake.calls[0].content).toContain('老式客厅，木地板');
    const opt = JSON.parse(store.files[OPT1]) as { opt_summary: string; chapters: { scenes: { scene_number: string }[] }[] };
    expect(opt.opt_summary).toBe('补全台词');
    expect(opt.chapters[0].scenes[0].scene_number).toBe('EP01_SC01');
    expect(store.files[BACKUP1]).toBe(before);
    expect(store.files[EP1]).toBe(store.files[OPT1]);
    const paths = writtenPaths(store);
    expect(paths.indexOf(BACKUP1)).toBeLessThan(paths.lastIndexOf(EP1));
    expect(optimise.getSnapshot().tasks[1]).toMatchObject({ status: 'success', progress: 100 });
    expect(optimise.getSnapshot().results[1]).toMatchObject({ summary: '补全台词', isApplied: true, isValid: true });
    // The adopted storyboards drive the dialogue locations.
    expect(store.files['assets/script/step1_out.json']).toContain('"是否需要配音": "是：EP01、EP02"');
    expect(recorded.toasts.at(-1)).toEqual(['success', '分镜脚本优化完成｜2 个分片已优化并采用']);
    expect(recorded.announced).toEqual(['storyboard']);
    expect(env.run.getSnapshot().operation).toBeNull();
  });

  it('without auto apply a result equal to the storyboard shows as adopted and writes no backup', async () => {
    const same = `${JSON.stringify({ chapters: [{ scenes: [{ scene_number: 'EP01_SC01' }] }] }, null, 2)}\n`;
    const { store, env, optimise } = setup(
      { [EP1]: same, [OPT1]: same, [EP2]: '{}', 'assets/script/opt_part02.json': '不是 JSON' },
      () => '',
    );

    await loadOptimisationResults(env, shownRows(env));

    expect(optimise.getSnapshot().results[1]).toMatchObject({ isApplied: true, isValid: true, summary: '' });
    expect(optimise.getSnapshot().results[2]).toMatchObject({ isApplied: false, isValid: false, summary: '优化结果不是有效 JSON' });
    expect(store.files[BACKUP1]).toBeUndefined();
    expect(await adoptOptimisation(env, 2)).toBe(false);
  });

  it('a storyboard that cannot be read leaves adoption unknown, and adopting then writes nothing', async () => {
    const same = `${JSON.stringify({ chapters: [{ scenes: [{ scene_number: 'EP01_SC01' }] }] }, null, 2)}\n`;
    const { store, env, optimise, recorded } = setup({ [EP1]: same, [OPT1]: same }, () => '');
    const read = store.readProjectTextFile.bind(store);
    store.readProjectTextFile = async (projectId, path) => {
      if (path === EP1) throw new Error('文件被占用');
      return read(projectId, path);
    };

    await loadOptimisationResults(env, shownRows(env));
    expect(optimise.getSnapshot().results[1]).toMatchObject({
      isApplied: false,
      isValid: true,
      storyboardUnreadable: { path: EP1, error: '文件被占用' },
    });
    expect(await adoptOptimisation(env, 1)).toBe(false);
    expect(recorded.toasts.at(-1)).toEqual(['error', `采用优化结果失败：${EP1}: 文件被占用`]);
    expect(store.files[BACKUP1]).toBeUndefined();
    expect(store.files[EP1]).toBe(same);
  });

  it('adopting a second time overwrites the backup with the storyboard as it was just before', async () => {
    const { store, env, recorded } = setup({ ...STORYBOARD_PROJECT_FILES, [OPT1]: fixed('第一次') }, () => '');
    await loadOptimisationResults(env, shownRows(env));
    expect(await adoptOptimisation(env, 1)).toBe(true);
    const firstAdopted = store.files[EP1];
    expect(recorded.toasts.at(-1)).toEqual(['success', 'EP01 已采用，原文件已备份到 script/history']);

    store.files[OPT1] = fixed('第二次');
    await loadOptimisationResults(env, shownRows(env));
    expect(await adoptOptimisation(env, 1)).toBe(true);
    expect(store.files[BACKUP1]).toBe(firstAdopted);
    expect(store.files[EP1]).toContain('第二次');
  });

  it.each([
    ['all chosen episodes have results and are skipped', { [OPT1]: fixed('旧') }, true, [1], '所选分片均已有优化结果，已全部跳过'],
    ['no chosen episode has a script part', {}, false, [3], '请先选择分片'],
  ])('submits nothing when %s', async (_case, files, skip, episodes, message) => {
    const { fake, env, optimise, recorded } = setup(
      { [EP1]: '{}', 'assets/script/voice_scenes_out_part03.json': '{}', ...PARTS, ...files },
      () => '',
    );
    await loadOptimisationResults(env, shownRows(env));
    await runOptimisation(env, { episodes, skipExisting: skip, autoApply: false });
    expect(fake.calls).toHaveLength(0);
    expect(recorded.toasts).toEqual([['info', message]]);
    if (skip) expect(optimise.getSnapshot().tasks[1]?.status).toBe('skipped');
  });

  it('in redraw projects checks the storyboard alone and reports a reply without chapters on its row', async () => {
    const { store, fake, env, optimise, recorded } = setup(
      { [EP1]: STORYBOARD_PROJECT_FILES[EP1], [EP2]: STORYBOARD_PROJECT_FILES[EP2] },
      (content) => (content.includes('第1集 怀表') ? fixed('好') : '{"opt_summary":"缺"}'),
      testProject({ projectType: '转绘模式' }),
    );
    const rows = optimiseRows(env.data().storyboardFiles, env.data().scriptPartFiles);
    expect(initialOptimiseSelection(rows, true)).toEqual([1, 2]);
    expect(initialOptimiseSelection(rows, false)).toEqual([]);

    const result = await runOptimisation(env, { episodes: [1, 2], skipExisting: false, autoApply: false });

    expect(result).toMatchObject({ outcome: 'partial', succeeded: [1], failed: [2] });
    expect(fake.calls.every((call) => call.task_code === 'scene_breakdown_cn_ref2v_opt_redrew')).toBe(true);
    expect(fake.calls[0].content).not.toContain('【这是剧本原文】');
    expect(optimise.getSnapshot().tasks[2]).toMatchObject({ status: 'error', message: '优化结果缺少 chapters 字段' });
    expect(store.files[BACKUP1]).toBeUndefined();
    expect(recorded.toasts.at(-1)).toEqual(['warning', '部分优化失败：1 个完成，1 个失败']);
  });
});

describe('skipping what was optimised', () => {
  const OPT2 = 'assets/script/opt_part02.json';

  it('a submit made while the results load waits for them, skips a valid result and never writes over one that does not parse', async () => {
    const files = { ...STORYBOARD_PROJECT_FILES, ...PARTS, [OPT1]: fixed('已优化过'), [OPT2]: '{"chapters": [ }' };
    const { store, fake, env, optimise } = setup(files, () => fixed('重新优化'));
    // The dialog opens (its results start loading) and "提交" comes at once.
    let releaseRead: () => void = () => undefined;
    const reads = new Promise<void>((resolve) => (releaseRead = resolve));
    const read = store.readProjectTextFile.bind(store);
    store.readProjectTextFile = async (projectId, path) => {
      if (path.includes('/opt_part')) await reads;
      return read(projectId, path);
    };
    const loading = loadOptimisationResults(env, shownRows(env));
    const submitted = runOptimisation(env, { episodes: [1, 2], skipExisting: true, autoApply: false });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fake.calls).toHaveLength(0);
    releaseRead();
    await loading;
    const result = await submitted;

    // Episode 1's valid result is kept; episode 2's damaged one is named and left as it is.
    expect(result).toEqual({ outcome: 'error', succeeded: [], failed: [2] });
    expect(fake.calls).toHaveLength(0);
    expect(optimise.getSnapshot().tasks[1]).toMatchObject({ status: 'skipped' });
    expect(optimise.getSnapshot().tasks[2]).toMatchObject({ status: 'error' });
    expect(optimise.getSnapshot().tasks[2].message).toContain(OPT2);
    expect(JSON.parse(store.files[OPT1]).opt_summary).toBe('已优化过');
    expect(store.files[OPT2]).toBe('{"chapters": [ }');
  });

  it('a scene list that does not parse spends no task and writes nothing; the failure names it', async () => {
    const sets = 'assets/script/sets.json';
    const { store, fake, env, recorded } = setup({ ...STORYBOARD_PROJECT_FILES, ...PARTS, [sets]: '{"sets": [' }, () => fixed('x'));
    const result = await runOptimisation(env, { episodes: [1, 2], skipExisting: false, autoApply: true });
    expect(result.succeeded).toEqual([]);
    expect(fake.calls).toEqual([]);
    expect(writtenPaths(store)).toEqual([]);
    expect(recorded.toasts.at(-1)?.[1]).toContain(sets);
  });

  it('spends no task on an episode whose result cannot be read; its row names the failure', async () => {
    const files = { ...STORYBOARD_PROJECT_FILES, ...PARTS, [OPT1]: fixed('已优化过') };
    const { store, fake, env, optimise } = setup(files, () => fixed('重新优化'));
    const read = store.readProjectTextFile.bind(store);
    store.readProjectTextFile = async (projectId, path) => {
      if (path === OPT1) throw new Error('文件被占用');
      return read(projectId, path);
    };

    await loadOptimisationResults(env, shownRows(env));
    const result = await runOptimisation(env, { episodes: [1, 2], skipExisting: true, autoApply: false });

    // Episode 2 has no result and is optimised; episode 1's result is not known and costs nothing.
    expect(fake.calls).toHaveLength(1);
    expect(result).toEqual({ outcome: 'partial', succeeded: [2], failed: [1] });
    expect(optimise.getSnapshot().tasks[1]).toMatchObject({ status: 'error', message: '读取优化结果失败：文件被占用' });
    expect(JSON.parse(store.files[OPT1]).opt_summary).toBe('已优化过');
  });

  it('a storyboard folder that cannot be listed: the dialog rows say so and a run sends nothing, naming the folder', async () => {
    const files = { ...STORYBOARD_PROJECT_FILES, ...PARTS, [OPT1]: fixed('已优化过') };
    const { store, fake, env, optimise, recorded } = setup(files, () => fixed('重新优化'));
    const rows = shownRows(env);
    store.failing.add('assets/script');

    await loadOptimisationResults(env, rows);
    expect(optimise.getSnapshot().results[1]).toMatchObject({ unreadable: true, summary: '读取优化结果失败：列目录失败' });
    for (const skipExisting of [true, false]) {
      const result = await runOptimisation(env, { episodes: [1, 2], skipExisting, autoApply: true });
      expect(result).toEqual({ outcome: 'error', succeeded: [], failed: [] });
    }
    expect(fake.calls).toHaveLength(0);
    expect(recorded.toasts.at(-1)).toEqual(['error', '优化分镜脚本失败：无法列出文件夹 assets/script：列目录失败']);
    expect(JSON.parse(store.files[OPT1]).opt_summary).toBe('已优化过');
    expect(store.files[BACKUP1]).toBeUndefined();

    // Listed again, every episode is optimised when asked.
    store.failing.delete('assets/script');
    expect((await runOptimisation(env, { episodes: [1, 2], skipExisting: false, autoApply: false })).succeeded).toHaveLength(2);
  });
});

describe('what an optimisation decides from is read when it runs', () => {
  it("optimises and adopts into an episode's older one-digit storyboard, listed when the run starts, without page data", async () => {
    const ONE_DIGIT = 'assets/script/voice_scenes_out_part1.json';
    const old = STORYBOARD_PROJECT_FILES[EP1];
    const files: Record<string, string> = { ...STORYBOARD_PROJECT_FILES, ...PARTS, [ONE_DIGIT]: old };
    delete files[EP1];
    delete files[EP2];
    const { store, fake, env } = setup(files, () => fixed('补全台词'));
    env.data = () => {
      throw new Error('the page data was read');
    };

    const result = await runOptimisation(env, { episodes: [1], skipExisting: false, autoApply: true });
    expect(result).toEqual({ outcome: 'success', succeeded: [1], failed: [] });
    expect(fake.calls).toHaveLength(1);
    expect(store.files[ONE_DIGIT]).toBe(store.files[OPT1]);
    // The copy kept is named after the file that was there.
    expect(store.files['assets/script/history/voice_scenes_out_part1_opted.json']).toBe(old);
    expect(store.files[BACKUP1]).toBeUndefined();
    expect(store.files[EP1]).toBeUndefined();

    // Adopting again from the dialog goes to the same file.
    store.files[OPT1] = fixed('再次优化');
    await loadOptimisationResults(env, [{ episode: 1 }]);
    expect(await adoptOptimisation(env, 1)).toBe(true);
    expect(JSON.parse(store.files[ONE_DIGIT])).toEqual(JSON.parse(store.files[OPT1]));
    expect(store.files[EP1]).toBeUndefined();
  });
});
