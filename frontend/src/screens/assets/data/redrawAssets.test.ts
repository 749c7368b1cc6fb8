import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeAssetStore, writesOf } from '../../../test/assetStore';
import { getAssetsActivity, resetAssetsActivity } from '../model/registries';
import type { AssetKind } from '../model/records';
import { onArtifactUpdated } from './artifactEvents';
import type { DesignOperation, DesignRequest } from './identify';
import type { Notifier } from './images';
import {
  extractSourceAssets,
  generateTargetAssets,
  getSourceAssetProgress,
  resetSourceAssetProgress,
  subscribeSourceAssetProgress,
  targetRefusal,
  type RedrawEnv,
} from './redrawAssets';

const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

function recorder() {
  const notes: { level: keyof Notifier; text: string }[] = [];
  const statuses: { state: string; message: string; detail?: string; progress?: unknown; taskKey?: unknown }[] = [];
  const notify: Notifier = {
    info: (text) => void notes.push({ level: 'info', text }),
    success: (text) => void notes.push({ level: 'success', text }),
    warning: (text) => void notes.push({ level: 'warning', text }),
    error: (text) => void notes.push({ level: 'error', text }),
  };
  const publish = (state: string) => (message: string, detail?: string, progress?: unknown, taskKey?: unknown) =>
    void statuses.push({ state, message, detail, progress, taskKey });
  const status = { running: publish('running'), success: publish('success'), warning: publish('warning'), error: publish('error') };
  return { notes, statuses, notify, status };
}

const REDRAW = { projectType: '转绘模式', scriptLanguage: '中文剧本', redrawTarget: '水墨风', redrawStylePrompt: '水墨，留白' };

function setup(files: Record<string, string>, operation: DesignOperation, project: RedrawEnv['project'] = REDRAW) {
  const store = fakeAssetStore(files);
  const { notes, statuses, notify, status } = recorder();
  const reload = vi.fn();
  const env: RedrawEnv = {
    store,
    projectId: 'p-2',
    sectionId: 'premium-pipeline-assets',
    project,
    status,
    operation,
    notify,
    reload,
    taskLanguage: 'zh',
  };
  return { store, env, notes, statuses, reload };
}

/** Source shot files of episodes 1..n (episode 3 in two parts). */
function sourceShots(n: number): Record<string, string> {
  const files: Record<string, string> = {};
  for (let episode = 1; episode <= n; episode += 1)
    files[`redraw/source_shot/source_shot_ep${episode}.json`] = `  {"shots":"第${episode}集"}  `;
  files['redraw/source_shot/source_shot_ep3_part02.json'] = '{"shots":"第3集下"}';
  files['redraw/source_shot/notes.json'] = '{"ignored":true}';
  return files;
}

const reply: Record<AssetKind, (batch: string) => string> = {
  character: (batch) => `结果\n\`\`\`json\n${JSON.stringify({ characters: [{ name: `角色${batch}`, clothing: '长袍' }] })}\n\`\`\``,
  scene: (batch) => JSON.stringify({ sets: [{ name: `场景${batch}`, detail_description: '木屋' }] }),
  prop: (batch) => JSON.stringify({ props: [{ name: `道具${batch}`, description: '铜镜' }] }),
};

const batchOf = (content: string) => /原片分镜文件（redraw\/source_shot\/source_shot_(ep\d+)/.exec(content)?.[1] ?? '?';

afterEach(() => {
  resetSourceAssetProgress();
  resetAssetsActivity();
});

describe('extracting source assets', () => {
  it('cuts 23 episodes into batches of 10, 10 and 3 per kind, in order, the kinds side by side, and writes the source lists', async () => {
    const requests: DesignRequest[] = [];
    let inFlight = 0;
    let maxInFlight = 0;
    const operation: DesignOperation = async (request) => {
      requests.push(request);
      inFlight += 1;
      maxInFlight = Math.max(maxInFlight, inFlight);
      request.onProgress({ taskNo: `T${requests.length}` });
      await new Promise((resolve) => setTimeout(resolve, 1));
      inFlight -= 1;
      return reply[request.kind](batchOf(request.content));
    };
    const { store, env, notes, statuses, reload } = setup(sourceShots(23), operation);
    const announced = vi.fn();
    const stop = onArtifactUpdated('p-2', 'source-shot', announced);
    const busy: boolean[] = [];
    const run = extractSourceAssets('all', env);
    busy.push(getAssetsActivity('p-2')?.runningActions.has('redraw-source-assets') ?? false);
    busy.push(getSourceAssetProgress('p-2').isRunning);
    expect(await run).toBe('success');
    stop();

    expect(busy).toEqual([true, true]);
    expect(maxInFlight).toBe(3);
    for (const kind of ['character', 'scene', 'prop'] as const) {
      const mine = requests.filter((r) => r.kind === kind);
      expect(mine.map((r) => batchOf(r.content))).toEqual(['ep1', 'ep11', 'ep21']);
    }
    expect(requests.filter((r) => r.kind === 'character').map((r) => r.taskCode)).toEqual(
      Array(3).fill('character_source_shot_design_new'),
    );
    expect(new Set(requests.map((r) => r.taskCode))).toEqual(
      new Set(['character_source_shot_design_new', 'set_source_shot_design', 'prop_source_shot_design']),
    );

    const [first, second] = requests.filter((r) => r.kind === 'character').map((r) => r.content);
    expect(
      first.startsWith(
        '【已识别资产 existing_assets】\n{\n  "characters": []\n}\n\n【当前批次原片分镜 source_shots】\n原片分镜文件（redraw/source_shot/source_shot_ep1.json）：\n{"shots":"第1集"}\n\n',
      ),
    ).toBe(true);
    expect(first).toContain('原片分镜文件（redraw/source_shot/source_shot_ep3_part02.json）：\n{"shots":"第3集下"}');
    expect(first).not.toContain('ignored');
    expect(first).not.toContain('source_shot_ep11.json');
    // What the first batch found goes with the second, its clothing left out.
    expect(second).toContain('"name": "角色ep1"');
    expect(second).not.toContain('长袍');

    const details = statuses.map((s) => s.detail ?? '');
    expect(details).toContain('读取源镜头信息');
    expect(details).toContain('识别原片角色 EP1-EP10 1/3');
    expect(details).toContain('识别原片角色 EP11-EP20 2/3');
    expect(details).toContain('识别原片道具 EP21-EP23 3/3');
    expect(details.some((d) => /^识别原片场景 EP1-EP10 1\/3 TaskNo: T\d+$/.test(d))).toBe(true);
    expect(details).toContain('识别原片场景完成');
    expect(statuses.at(-1)).toMatchObject({
      state: 'success',
      message: '原片资产提取完成',
      progress: { completed: 3, total: 3 },
      taskKey: 'redraw-source-shot-assets',
    });
    expect(notes).toEqual([{ level: 'success', text: '原片资产提取完成' }]);

    expect(JSON.parse(store.files['redraw/source_assets/step1_out.json']).characters.map((c: { name: string }) => c.name)).toEqual([
      '角色ep1',
      '角色ep11',
      '角色ep21',
    ]);
    expect(JSON.parse(store.files['redraw/source_assets/sets.json']).sets[0]).toEqual({ name: '场景ep1', description: '木屋' });
    expect(JSON.parse(store.files['redraw/source_assets/props.json']).props).toHaveLength(3);
    expect(announced).toHaveBeenCalledTimes(1);
    expect(announced.mock.calls[0][0].changedFiles.sort()).toEqual([
      'redraw/source_assets/props.json',
      'redraw/source_assets/sets.json',
      'redraw/source_assets/step1_out.json',
    ]);
    expect(reload).toHaveBeenCalled();

    const progress = getSourceAssetProgress('p-2');
    expect(progress.isRunning).toBe(false);
    expect(progress.progress.status).toBe('success');
    expect(progress.progress.kinds.character).toEqual({ state: 'success', error: '', count: 3 });
    expect(getAssetsActivity('p-2')).toBeUndefined();
  });

  it('a failing kind leaves the others written: partial texts; all failing: the failure texts', async () => {
    const failing =
      (kinds: AssetKind[]): DesignOperation =>
      async (request) => {
        if (kinds.includes(request.kind)) throw new Error(`${request.kind} 失败`);
        return reply[request.kind](batchOf(request.content));
      };
    const partial = setup(sourceShots(2), failing(['scene']));
    expect(await extractSourceAssets('all', partial.env)).toBe('partial-error');
    expect(partial.statuses.at(-1)).toMatchObject({
      state: 'error',
      message: '原片资产部分提取失败',
      detail: '角色 1 | 道具 1；场景：scene 失败',
    });
    expect(partial.notes).toEqual([{ level: 'warning', text: '原片资产部分提取失败：场景：scene 失败' }]);
    expect(
      Object.keys(partial.store.files)
        .filter((p) => p.startsWith('redraw/source_assets'))
        .sort(),
    ).toEqual(['redraw/source_assets/props.json', 'redraw/source_assets/step1_out.json']);
    expect(getSourceAssetProgress('p-2').progress.kinds.scene).toEqual({ state: 'error', error: 'scene 失败', count: 0 });

    resetSourceAssetProgress();
    const none = setup(sourceShots(2), failing(['character', 'scene', 'prop']));
    expect(await extractSourceAssets('all', none.env)).toBe('error');
    expect(none.notes).toEqual([{ level: 'error', text: '原片资产提取失败：角色：character 失败；场景：scene 失败；道具：prop 失败' }]);
    expect(writesOf(none.store)).toHaveLength(0);
  });

  it('one kind: its own label, only its file; missing or empty shot files fail before any task', async () => {
    const single = setup(sourceShots(1), async (request) => reply[request.kind]('ep1'));
    expect(await extractSourceAssets('prop', single.env)).toBe('success');
    expect(single.statuses[0]).toMatchObject({ message: '正在提取原片道具', progress: { completed: 0, total: 1 } });
    expect(single.notes).toEqual([{ level: 'success', text: '原片道具提取完成' }]);
    expect(writesOf(single.store).map((c) => c.args[1])).toEqual(['redraw/source_assets/props.json']);

    const operation = vi.fn<DesignOperation>();
    const missing = setup({ 'redraw/source_shot/other.json': '{}' }, operation);
    expect(await extractSourceAssets('scene', missing.env)).toBe('error');
    expect(missing.notes).toEqual([{ level: 'error', text: '原片场景提取失败：未找到源镜头文件，请先完成视频分析' }]);
    const empty = setup({ 'redraw/source_shot/SOURCE_SHOT_EP1.JSON': '  ' }, operation);
    expect(await extractSourceAssets('all', empty.env)).toBe('error');
    expect(empty.notes).toEqual([{ level: 'error', text: '原片资产提取失败：源镜头文件内容为空，请先重新生成源镜头信息' }]);
    expect(getSourceAssetProgress('p-2').progress.kinds.prop.state).toBe('error');
    expect(operation).not.toHaveBeenCalled();

    const unloaded = setup(sourceShots(1), operation, null);
    expect(await extractSourceAssets('all', unloaded.env)).toBeNull();
    expect(unloaded.notes).toEqual([{ level: 'warning', text: '项目尚未加载完成' }]);
  });

  it.each([
    [
      'a source shot folder that cannot be listed',
      'redraw/source_shot',
      (store: ReturnType<typeof fakeAssetStore>) => store.failing.add('redraw/source_shot'),
    ],
    [
      'a source shot file that cannot be read',
      'redraw/source_shot/source_shot_ep2.json',
      (store: ReturnType<typeof fakeAssetStore>) => {
        const read = store.readProjectTextFile.bind(store);
        store.readProjectTextFile = (projectId, path) =>
          path === 'redraw/source_shot/source_shot_ep2.json' ? Promise.reject(new Error('Permission denied')) : read(projectId, path);
      },
    ],
  ])('%s fails before any task and replaces no list, naming it', async (_name, named, spoil) => {
    const operation = vi.fn<DesignOperation>();
    const lists = { 'redraw/source_assets/step1_out.json': json({ characters: [{ name: '阿青' }] }) };
    const { env, store, notes } = setup({ ...sourceShots(3), ...lists }, operation);
    spoil(store);
    expect(await extractSourceAssets('all', env)).toBe('error');
    expect(operation).not.toHaveBeenCalled();
    expect(writesOf(store)).toEqual([]);
    expect(store.files['redraw/source_assets/step1_out.json']).toBe(lists['redraw/source_assets/step1_out.json']);
    expect(notes).toHaveLength(1);
    expect(notes[0].level).toBe('error');
    expect(notes[0].text).toMatch(/^原片资产提取失败：/);
    expect(notes[0].text).toContain(named);
  });

  it("the progress is one object until it changes, and each change is told to the project's watchers", async () => {
    const { env } = setup(sourceShots(1), async (request) => reply[request.kind]('ep1'));
    const before = getSourceAssetProgress('p-2');
    expect(getSourceAssetProgress('p-2')).toBe(before);
    expect(before).toMatchObject({ isRunning: false, progress: { status: null } });
    const seen: boolean[] = [];
    const stop = subscribeSourceAssetProgress('p-2', () => seen.push(getSourceAssetProgress('p-2').isRunning));
    const other = vi.fn();
    const stopOther = subscribeSourceAssetProgress('p-other', other);
    await extractSourceAssets('scene', env);
    stop();
    stopOther();
    expect(seen[0]).toBe(true);
    expect(seen.at(-1)).toBe(false);
    expect(other).not.toHaveBeenCalled();
    expect(getSourceAssetProgress('p-2').progress).toMatchObject({ status: 'success', selection: 'scene' });
  });

  it('only one extraction per project at a time', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const { env } = setup(sourceShots(1), async (request) => {
      await gate;
      return reply[request.kind]('ep1');
    });
    const first = extractSourceAssets('all', env);
    expect(await extractSourceAssets('character', env)).toBeNull();
    release();
    expect(await first).toBe('success');
  });

  it('an English script is identified with the English source-shot codes', async () => {
    const codes: string[] = [];
    const { env } = setup(
      sourceShots(1),
      async (request) => {
        codes.push(request.taskCode);
        return reply[request.kind]('ep1');
      },
      { ...REDRAW, scriptLanguage: '英文剧本' },
    );
    await extractSourceAssets('all', env);
    expect(codes.sort()).toEqual([
      'llm_character_source_shot_design_new_en',
      'llm_prop_source_shot_design_en',
      'llm_set_source_shot_design_en',
    ]);
  });
});

describe('generating target assets', () => {
  const sources = {
    'redraw/source_assets/step1_out.json': json({ characters: [{ name: '阿青' }] }),
    'redraw/source_assets/sets.json': json({ sets: [{ name: '渡口' }] }),
    'redraw/source_assets/props.json': json({ props: [] }),
    'assets/script/step1_out.json': json({ characters: [{ name: '旧角色' }] }),
    'assets/script/sets.json': json({ sets: [{ name: '旧场景' }, { name: '旧场景二' }], note: 'kept' }),
    'assets/script/props.json': json({ props: [{ name: '旧道具' }] }),
  };

  it('kind scene replaces only the scenes list: characters and props stay', async () => {
    const operation = vi.fn<DesignOperation>(async () => JSON.stringify({ sets: [{ name: '水墨渡口', detail_describe: '墨色' }] }));
    const { store, env, notes, statuses } = setup(sources, operation);
    expect(await generateTargetAssets('scene', env)).toBe('success');
    expect(operation).toHaveBeenCalledTimes(1);
    expect(operation.mock.calls[0][0]).toMatchObject({
      kind: 'scene',
      taskCode: 'set_redraw_target_design',
      content: `转绘风格提示词:\n水墨，留白\n\n原片资产数据:\n${JSON.stringify({ sets: [{ name: '渡口' }] }, null, 2)}`,
    });
    expect(JSON.parse(store.files['assets/script/sets.json'])).toEqual({ sets: [{ name: '水墨渡口', description: '墨色' }], note: 'kept' });
    expect(store.files['assets/script/step1_out.json']).toBe(sources['assets/script/step1_out.json']);
    expect(store.files['assets/script/props.json']).toBe(sources['assets/script/props.json']);
    expect(writesOf(store).map((c) => c.args[1])).toEqual(['assets/script/sets.json']);
    expect(statuses[0]).toMatchObject({
      state: 'running',
      message: '正在生成目标资产',
      detail: '准备提交任务',
      taskKey: 'redraw-target-assets',
    });
    expect(statuses.map((s) => s.detail)).toContain('生成目标场景 set_redraw_target_design');
    expect(notes).toEqual([{ level: 'success', text: '目标资产生成完成' }]);
  });

  it('all kinds: an empty result fails its kind, the others replace their lists (partial texts)', async () => {
    const { store, env, notes, statuses } = setup(sources, async (request) =>
      request.kind === 'character' ? JSON.stringify({ characters: [] }) : JSON.stringify({ sets: [{ name: '水墨渡口' }] }),
    );
    expect(await generateTargetAssets('all', env)).toBe('partial');
    // Props have no source assets: nothing was asked for them.
    expect(statuses.at(-1)).toMatchObject({
      state: 'warning',
      message: '目标资产部分生成完成',
      detail: '角色 1 | 场景 1 | 道具 1 | 角色目标资产生成结果为空',
    });
    expect(notes).toEqual([{ level: 'warning', text: '目标资产部分生成完成：角色目标资产生成结果为空' }]);
    expect(JSON.parse(store.files['assets/script/step1_out.json']).characters).toEqual([{ name: '旧角色' }]);
  });

  it('nothing succeeding is a failure with the errors', async () => {
    const { env, notes, store } = setup(sources, async () => Promise.reject(new Error('额度不足')));
    expect(await generateTargetAssets('all', env)).toBe('error');
    expect(notes).toEqual([{ level: 'error', text: '目标资产生成失败：额度不足；额度不足' }]);
    expect(writesOf(store)).toHaveLength(0);
  });

  it.each([
    ['a source list that does not parse', 'redraw/source_assets/sets.json', '{"sets": [{"name": "渡口"} {"name": "码头"}]}'],
    ['a source list of the wrong form', 'redraw/source_assets/step1_out.json', '{"characters": {"name": "阿青"}}'],
  ])('%s stops the run before any task, naming it; no list is replaced', async (_name, path, text) => {
    const operation = vi.fn<DesignOperation>(async () => JSON.stringify({ sets: [{ name: '水墨渡口' }] }));
    const { env, store, notes } = setup({ ...sources, [path]: text }, operation);
    expect(await generateTargetAssets('all', env)).toBe('error');
    expect(operation).not.toHaveBeenCalled();
    expect(writesOf(store)).toEqual([]);
    expect(notes).toHaveLength(1);
    expect(notes[0].text).toMatch(/^目标资产生成失败：/);
    expect(notes[0].text).toContain(path);
  });

  it('lists handed in from a page on which one did not read are not taken for empty', async () => {
    const operation = vi.fn<DesignOperation>();
    const { env, store, notes } = setup(sources, operation);
    const unreadable = '项目文件 redraw/source_assets/step1_out.json 无法读取，未做修改：Permission denied';
    const fresh = { sourcePayloads: { characters: {}, sets: { sets: [{ name: '渡口' }] }, props: {} }, unreadableLists: [unreadable] };
    expect(await generateTargetAssets('all', env, fresh)).toBe('error');
    expect(operation).not.toHaveBeenCalled();
    expect(writesOf(store)).toEqual([]);
    expect(notes).toEqual([{ level: 'error', text: `目标资产生成失败：${unreadable}` }]);
  });

  it('the checks come in order, with the fresh values of a one-click run first', async () => {
    const lists = (c: number, s: number, p: number) => ({
      character: Array(c).fill({ name: 'c' }),
      scene: Array(s).fill({ name: 's' }),
      prop: Array(p).fill({ name: 'p' }),
    });
    expect(targetRefusal('all', '', '', lists(0, 0, 0))).toBe('请先填写转绘目标');
    expect(targetRefusal('all', '水墨', ' ', lists(0, 0, 0))).toBe('请先生成风格提示词');
    expect(targetRefusal('all', '水墨', '风格', lists(0, 0, 0))).toBe('请先提取原片资产');
    expect(targetRefusal('prop', '水墨', '风格', lists(1, 0, 0))).toBe('请先提取原片道具资产');
    expect(targetRefusal('character', '水墨', '风格', lists(1, 0, 0))).toBeNull();

    const operation = vi.fn<DesignOperation>(async () => JSON.stringify({ props: [{ name: '新道具' }] }));
    const { env, notes } = setup(sources, operation, { ...REDRAW, redrawStylePrompt: '' });
    expect(await generateTargetAssets('prop', env)).toBe('refused');
    expect(notes).toEqual([{ level: 'warning', text: '请先生成风格提示词' }]);
    expect(
      await generateTargetAssets('prop', env, {
        stylePrompt: '新风格',
        sourcePayloads: { characters: {}, sets: {}, props: { props: [{ name: '镜' }] } },
      }),
    ).toBe('success');
    expect(operation.mock.calls[0][0].content).toContain('新风格');
    expect(operation.mock.calls[0][0].content).toContain('"name": "镜"');
  });
});
