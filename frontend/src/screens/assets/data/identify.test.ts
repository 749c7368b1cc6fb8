import { afterEach, describe, expect, it, vi } from 'vitest';
import { TaskService, ThrottledTaskService } from '../../../services/cloud-tasks';
import { createFakeTaskApi } from '../../../services/cloud-tasks/testing/fakeTaskApi';
import { createWorkspaceTaskRegistry, type WorkspaceTaskRegistry } from '../../../services/workspace-tasks';
import { installFakeShell } from '../../../shell/testing';
import { fakeAssetStore, writesOf, type FakeAssetStore } from '../../../test/assetStore';
import type { AssetKind } from '../model/records';
import {
  createDesignOperation,
  identifyAssets,
  identifyConflict,
  isIdentifyAllRunning,
  readKindList,
  readScriptText,
  stopIdentification,
  updateKindList,
  type DesignOperation,
  type DesignRequest,
  type IdentifyEnv,
} from './identify';
import type { Notifier } from './images';

const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;
const CHARACTERS = 'assets/script/step1_out.json';
const SETS = 'assets/script/sets.json';
const PROPS = 'assets/script/props.json';

interface Deferred {
  request: DesignRequest;
  resolve(reply: string): void;
  reject(error: unknown): void;
}

/** An operation whose calls wait until the test answers them. */
function pendingOperation() {
  const calls: Deferred[] = [];
  const operation: DesignOperation = (request) =>
    new Promise<string>((resolve, reject) => {
      calls.push({ request, resolve, reject });
    });
  const call = (kind: AssetKind) => {
    const found = calls.find((c) => c.request.kind === kind);
    if (!found) throw new Error(`no call for ${kind}`);
    return found;
  };
  return { operation, calls, call };
}

function recordingNotifier() {
  const notes: { level: keyof Notifier; text: string }[] = [];
  const notify: Notifier = {
    info: (text) => void notes.push({ level: 'info', text }),
    success: (text) => void notes.push({ level: 'success', text }),
    warning: (text) => void notes.push({ level: 'warning', text }),
    error: (text) => void notes.push({ level: 'error', text }),
  };
  return { notes, notify };
}

function setup(files: Record<string, string>, overrides: Partial<IdentifyEnv> = {}) {
  const store = fakeAssetStore({ 'assets/pre_clipped/剧本_origin.txt': '整本剧本', ...files });
  const registry = createWorkspaceTaskRegistry({ dispatch: () => undefined });
  const { notes, notify } = recordingNotifier();
  const reload = vi.fn();
  const env: IdentifyEnv = {
    store,
    projectId: 'p-1',
    sectionId: 'premium-pipeline-assets',
    project: { projectType: '高级流水线' },
    keep: true,
    language: 'zh',
    registry,
    notify,
    reload,
    taskLanguage: 'zh',
    ...overrides,
  };
  return { store, registry, notes, env, reload };
}

const listIn = (store: FakeAssetStore, path: string, key: string) =>
  (JSON.parse(store.files[path]) as Record<string, { name: string }[]>)[key];
const taskOf = (registry: WorkspaceTaskRegistry, kind: AssetKind) =>
  registry.getByAction('p-1', 'premium-pipeline-assets', `identify-${kind}`);

afterEach(() => {
  vi.useRealTimers();
});

describe('the script text identification reads', () => {
  it.each<{ name: string; files: Record<string, string>; text: string }>([
    {
      name: 'the imported original first',
      files: { 'assets/pre_clipped/a_origin.txt': '原文', 'assets/pre_clipped/a_part01.txt': '一' },
      text: '原文',
    },
    {
      name: 'else the parts in natural order, a blank line between',
      files: {
        'assets/pre_clipped/a_part10.txt': '十',
        'assets/pre_clipped/a_part2.txt': '二',
        'assets/pre_clipped/a_part01.txt': '一',
        'assets/pre_clipped/a_origin.txt': '  ',
      },
      text: '一\n\n二\n\n十',
    },
    {
      name: 'else the storyboards in order',
      files: {
        'assets/script/voice_scenes_out_part02.json': '{"b":2}',
        'assets/script/voice_scenes_out_part01.json': '{"a":1}',
        'assets/script/sets.json': '{}',
      },
      text: '{"a":1}\n\n{"b":2}',
    },
    { name: 'nothing: empty', files: { 'assets/script/sets.json': '{}' }, text: '' },
  ])('$name', async ({ files, text }) => {
    expect(await readScriptText(fakeAssetStore(files), 'p-1')).toBe(text);
  });

  it('without any script the run fails with the import hint and writes nothing', async () => {
    const { store, env, notes, registry } = setup({});
    delete store.files['assets/pre_clipped/剧本_origin.txt'];
    const { operation, calls } = pendingOperation();
    expect(await identifyAssets('scene', { ...env, operation })).toBe('error');
    expect(calls).toHaveLength(0);
    expect(notes).toEqual([{ level: 'error', text: '资产识别失败：未找到可用的整剧本文本，请先完成剧本导入/拆分' }]);
    expect(taskOf(registry, 'scene')?.status).toBe('error');
    expect(writesOf(store)).toHaveLength(0);
  });

  // The store's own text for a file that is there and cannot be read (not "not there").
  const lockedAt = (store: FakeAssetStore, locked: string) => {
    const read = store.readProjectTextFile;
    store.readProjectTextFile = async (projectId, path) =>
      path === locked ? Promise.reject(new Error('拒绝访问')) : read(projectId, path);
    return store;
  };
  const PARTS = {
    [CHARACTERS]: json({ characters: [{ name: '林月', description: '原有描述' }] }),
    'assets/pre_clipped/a_part01.txt': '第一集：林月',
    'assets/pre_clipped/a_part02.txt': '第二集：周舟',
    'assets/pre_clipped/a_part03.txt': '第三集：阿岚',
  };

  it.each<{ kind: 'all' | AssetKind; language: 'zh' | 'en'; text: string }>([
    { kind: 'character', language: 'zh', text: '资产识别失败：剧本文件 assets/pre_clipped/a_part02.txt 无法读取，未提交任何任务' },
    {
      kind: 'all',
      language: 'en',
      text: 'Asset identification failed: The script file assets/pre_clipped/a_part02.txt cannot be read, so nothing was submitted',
    },
  ])('one unreadable script part ($kind): no task is sent, the part is named, the lists stay', async ({ kind, language, text }) => {
    const { store, env, notes, registry } = setup(PARTS, { keep: false, language });
    delete store.files['assets/pre_clipped/剧本_origin.txt'];
    lockedAt(store, 'assets/pre_clipped/a_part02.txt');
    const { operation, calls } = pendingOperation();
    expect(await identifyAssets(kind, { ...env, operation })).toBe('error');
    expect(calls).toHaveLength(0);
    expect(notes).toEqual([{ level: 'error', text }]);
    expect(taskOf(registry, 'character')?.status).toBe('error');
    expect(writesOf(store)).toHaveLength(0);
    expect(listIn(store, CHARACTERS, 'characters')).toEqual([{ name: '林月', description: '原有描述' }]);
  });

  it('an unreadable original, a folder that cannot be listed: the script text is not read from what is left', async () => {
    const locked = lockedAt(fakeAssetStore({ ...PARTS, 'assets/pre_clipped/a_origin.txt': '原文' }), 'assets/pre_clipped/a_origin.txt');
    await expect(readScriptText(locked, 'p-1')).rejects.toMatchObject({ relativePath: 'assets/pre_clipped/a_origin.txt' });
    const unlisted = fakeAssetStore(PARTS);
    unlisted.failing.add('assets/pre_clipped');
    await expect(readScriptText(unlisted, 'p-1')).rejects.toThrow('列目录失败');
    // A listed part that is gone by the time it is read is simply not there.
    const gone = fakeAssetStore(PARTS);
    const list = gone.listProjectFiles;
    gone.listProjectFiles = async (...args) => {
      const names = await list(...args);
      delete gone.files['assets/pre_clipped/a_part03.txt'];
      return names;
    };
    expect(await readScriptText(gone, 'p-1')).toBe('第一集：林月\n\n第二集：周舟');
  });
});

describe('identifying one kind', () => {
  const existing = {
    [CHARACTERS]: json({
      characters: [
        { name: '旁白', is_system_narrator: true },
        { name: '林月', description: '原有描述', clothing: '红衣' },
      ],
      version: 3,
    }),
    [SETS]: json({ sets: [{ name: '客栈', anchor: '旧锚点', description: '木桌' }] }),
  };
  const reply = '识别结果：\n```json\n{"characters":[{"name":"林月","description":"新描述"},{"name":"周舟","description":"少年"}]}\n```';

  it('keep on: an existing character stays as it was, a new one is appended; only its own file is written', async () => {
    const { store, env, notes, registry, reload } = setup(existing);
    const operation = vi.fn<DesignOperation>(async (request) => {
      request.onProgress({ taskNo: 'T-9', progress: 150 });
      return reply;
    });
    expect(await identifyAssets('character', { ...env, operation })).toBe('success');
    expect(operation.mock.calls[0][0]).toMatchObject({
      kind: 'character',
      content: '整本剧本',
      taskCode: 'character_design_new',
      projectCode: 'P1',
    });
    const written = JSON.parse(store.files[CHARACTERS]);
    expect(written.version).toBe(3);
    expect(written.characters).toEqual([
      { name: '旁白', is_system_narrator: true },
      { name: '林月', description: '原有描述', clothing: '红衣' },
      { name: '周舟', description: '少年' },
    ]);
    expect(writesOf(store).map((call) => call.args[1])).toEqual([CHARACTERS]);
    const task = taskOf(registry, 'character');
    expect(task).toMatchObject({ status: 'success', label: '识别角色', backendTaskNo: 'T-9' });
    expect(task?.logs.map((log) => log.message)).toEqual([
      '识别角色开始',
      '识别角色准备中',
      '后端任务已创建',
      '识别角色处理中',
      '识别角色完成',
    ]);
    expect(task?.logs.at(-1)?.detail).toBe('角色 3｜场景 1｜道具 0');
    expect(task?.logs[3].detail).toBe('TaskNo: T-9');
    expect(notes).toEqual([{ level: 'success', text: '资产识别完成' }]);
    expect(reload).toHaveBeenCalled();
  });

  it('keep off: the system narrator survives a result without it; a known scene only takes its anchor when kept', async () => {
    const { store, env } = setup(existing);
    await identifyAssets('character', { ...env, keep: false, operation: async () => reply });
    expect(listIn(store, CHARACTERS, 'characters').map((c) => c.name)).toEqual(['旁白', '林月', '周舟']);
    expect(listIn(store, CHARACTERS, 'characters')[1]).toEqual({ name: '林月', description: '新描述' });

    await identifyAssets('scene', {
      ...env,
      operation: async () => json({ sets: [{ name: '客栈', anchor: '新锚点', description: '换了' }] }),
    });
    expect(listIn(store, SETS, 'sets')).toEqual([{ name: '客栈', anchor: '新锚点', description: '木桌' }]);
  });

  it('a redraw project is told to extract source assets instead', async () => {
    const { env, notes, store } = setup(existing);
    const operation = vi.fn<DesignOperation>();
    expect(await identifyAssets('prop', { ...env, project: { projectType: '转绘模式' }, operation })).toBe('refused');
    expect(operation).not.toHaveBeenCalled();
    expect(notes).toEqual([{ level: 'info', text: '转绘项目请在视频导入页提取原片资产' }]);
    expect(writesOf(store)).toHaveLength(0);
  });

  it('a stop while the task runs ends cancelled and writes nothing afterwards', async () => {
    const { store, env, registry, notes } = setup(existing);
    const { operation, call } = pendingOperation();
    const run = identifyAssets('character', { ...env, operation });
    await vi.waitFor(() => call('character'));
    stopIdentification('p-1', 'premium-pipeline-assets', registry);
    expect(taskOf(registry, 'character')?.status).toBe('cancelling');
    call('character').resolve(reply);
    expect(await run).toBe('cancelled');
    expect(writesOf(store)).toHaveLength(0);
    expect(taskOf(registry, 'character')).toMatchObject({ status: 'cancelled' });
    expect(taskOf(registry, 'character')?.logs.at(-1)?.message).toBe('已停止本地任务');
    expect(notes).toEqual([]);
  });

  it('a failed task is a failure toast and the kind failure text', async () => {
    const { env, notes, registry } = setup(existing);
    await identifyAssets('prop', { ...env, operation: async () => Promise.reject(new Error('服务繁忙')) });
    expect(notes).toEqual([{ level: 'error', text: '资产识别失败：服务繁忙' }]);
    expect(taskOf(registry, 'prop')).toMatchObject({ status: 'error', errorMessage: '服务繁忙' });
    expect(taskOf(registry, 'prop')?.logs.at(-1)?.message).toBe('识别道具失败');
  });
});

describe('identifying all three kinds', () => {
  it('ticks to 88, clamps reported progress, organizes at 70, merges in turn and sums up a partial failure', async () => {
    vi.useFakeTimers();
    const { store, env, registry, notes } = setup({ [CHARACTERS]: json({ characters: [{ name: '旁白', is_system_narrator: true }] }) });
    const { operation, call } = pendingOperation();
    const run = identifyAssets('all', { ...env, operation });
    await vi.advanceTimersByTimeAsync(0);
    expect(isIdentifyAllRunning('p-1', 'premium-pipeline-assets')).toBe(true);
    // Every kind started: preparing at 5.
    for (const kind of ['character', 'scene', 'prop'] as const) expect(taskOf(registry, kind)?.progress.percent).toBe(5);

    await vi.advanceTimersByTimeAsync(800 * 3);
    expect(taskOf(registry, 'scene')?.progress.percent).toBe(8);
    call('scene').request.onProgress({ taskNo: 'S1', progress: 3 });
    expect(taskOf(registry, 'scene')?.progress.percent).toBe(10);
    call('prop').request.onProgress({ taskNo: 'P1', progress: 99 });
    expect(taskOf(registry, 'prop')?.progress.percent).toBe(88);
    await vi.advanceTimersByTimeAsync(800 * 200);
    for (const kind of ['character', 'scene', 'prop'] as const) expect(taskOf(registry, kind)?.progress.percent).toBe(88);
    // Single kinds wait for the whole run, and the run blocks a second one.
    expect(identifyConflict('character', registry, 'p-1', 'premium-pipeline-assets')).toBe(true);
    expect(identifyConflict('all', registry, 'p-1', 'premium-pipeline-assets')).toBe(true);

    call('character').resolve(json({ characters: [{ name: '林月' }] }));
    call('prop').reject(new Error('道具超时'));
    call('scene').resolve(json({ sets: [{ name: '客栈' }, { name: '后院' }] }));
    expect(await run).toBe('partial');

    expect(taskOf(registry, 'character')?.logs.map((log) => log.message)).toContain('整理角色识别结果');
    expect(taskOf(registry, 'character')?.status).toBe('success');
    expect(taskOf(registry, 'scene')?.status).toBe('success');
    expect(taskOf(registry, 'prop')).toMatchObject({ status: 'error', errorMessage: '道具超时' });
    expect(listIn(store, CHARACTERS, 'characters').map((c) => c.name)).toEqual(['旁白', '林月']);
    expect(listIn(store, SETS, 'sets').map((c) => c.name)).toEqual(['客栈', '后院']);
    expect(store.files[PROPS]).toBeUndefined();
    expect(
      writesOf(store)
        .map((c) => c.args[1])
        .sort(),
    ).toEqual([CHARACTERS, SETS].sort());
    expect(notes).toEqual([
      { level: 'warning', text: '识别全部完成：成功 2/3，失败 1/3: 角色 2｜场景 2｜道具 0｜失败项：识别道具｜道具超时' },
    ]);
    expect(isIdentifyAllRunning('p-1', 'premium-pipeline-assets')).toBe(false);
    // The ticker stopped with the run.
    const logs = taskOf(registry, 'scene')?.logs.length;
    await vi.advanceTimersByTimeAsync(800 * 5);
    expect(taskOf(registry, 'scene')?.logs.length).toBe(logs);
  });

  it('stopping one kind stops the run: nothing is written after the cancel and every unfinished kind is cancelled', async () => {
    const { store, env, registry, notes } = setup({});
    const { operation, call } = pendingOperation();
    const run = identifyAssets('all', { ...env, operation });
    await vi.waitFor(() => call('prop'));
    call('character').resolve(json({ characters: [{ name: '林月' }] }));
    await vi.waitFor(() => expect(taskOf(registry, 'character')?.status).toBe('success'));
    expect(writesOf(store)).toHaveLength(1);

    registry.cancel(taskOf(registry, 'scene')?.key ?? '');
    // The cloud client sees the stop through the shared check.
    expect(call('prop').request.isCancelled()).toBe(true);
    call('scene').resolve(json({ sets: [{ name: '客栈' }] }));
    call('prop').reject(new Error('任务已被用户取消'));
    expect(await run).toBe('cancelled');
    expect(writesOf(store)).toHaveLength(1);
    expect(taskOf(registry, 'scene')?.status).toBe('cancelled');
    expect(taskOf(registry, 'prop')?.status).toBe('cancelled');
    expect(taskOf(registry, 'character')?.status).toBe('success');
    expect(notes).toEqual([]);
  });

  it("never writes back a stale copy: another writer's change made during the run stays", async () => {
    const { store, env } = setup({});
    const { operation, call } = pendingOperation();
    const run = identifyAssets('all', { ...env, operation });
    await vi.waitFor(() => call('prop'));
    call('character').resolve(json({ characters: [{ name: '林月' }] }));
    await vi.waitFor(() => expect(store.files[CHARACTERS]).toBeDefined());
    // The user edits the characters while scenes and props are still identified.
    store.files[CHARACTERS] = json({ characters: [{ name: '林月', description: '用户改过' }] });
    call('scene').resolve(json({ sets: [] }));
    call('prop').resolve(json({ props: [{ name: '玉佩' }] }));
    expect(await run).toBe('success');
    expect(listIn(store, CHARACTERS, 'characters')).toEqual([{ name: '林月', description: '用户改过' }]);
    expect(listIn(store, PROPS, 'props')).toEqual([{ name: '玉佩' }]);
  });
});

describe('list files under their Chinese key', () => {
  it('are read, and written back once under the English key without the Chinese copy', async () => {
    const store = fakeAssetStore({
      [SETS]: json({ 场景: [{ name: '庭院' }, '不是条目'], note: 'kept' }),
      [CHARACTERS]: json({ characters: [{ name: '林月' }], 角色: [{ name: '旧名单' }] }),
    });
    expect(await readKindList(store, 'p1', 'scene')).toEqual([{ name: '庭院' }]);
    // The English key wins when it holds a list.
    expect(await readKindList(store, 'p1', 'character')).toEqual([{ name: '林月' }]);
    await updateKindList(store, 'p1', 'scene', (list) => [...list, { name: '长廊' }]);
    expect(JSON.parse(store.files[SETS])).toEqual({ note: 'kept', sets: [{ name: '庭院' }, { name: '长廊' }] });
    await updateKindList(store, 'p1', 'character', (list) => list);
    expect(JSON.parse(store.files[CHARACTERS])).toEqual({ characters: [{ name: '林月' }], 角色: [{ name: '旧名单' }] });
  });
});

describe('identification conflicts', () => {
  it.each([
    { running: 'character', wanted: 'character', busy: true },
    { running: 'character', wanted: 'scene', busy: false },
    { running: 'character', wanted: 'all', busy: true },
    { running: 'other-action', wanted: 'all', busy: false },
  ] as const)('$wanted while $running runs: busy $busy', ({ running, wanted, busy }) => {
    const registry = createWorkspaceTaskRegistry({ dispatch: () => undefined, anyKind: true });
    registry.start({
      projectId: 'p-1',
      sectionId: 's',
      actionId: running === 'other-action' ? running : `identify-${running}`,
      label: 'x',
      startMessage: 'x',
    });
    // Another section's job never counts.
    registry.start({ projectId: 'p-1', sectionId: 'elsewhere', actionId: `identify-${wanted}`, label: 'x', startMessage: 'x' });
    expect(identifyConflict(wanted, registry, 'p-1', 's')).toBe(busy);
  });
});

describe('the design operation on the cloud task client', () => {
  it('sends each kind as a reference chat task with the given code and content, on one client', async () => {
    installFakeShell().answer('app_log', true);
    const api = createFakeTaskApi();
    api.submit((request) => ({
      body: {
        code: 200,
        data: {
          taskNo: `T-${String((request.body as { taskCode: string }).taskCode)}`,
          status: 'SUCCESS',
          executionMode: 'SYNC',
          resultData: { content: '{"sets":[]}' },
        },
      },
    }));
    const made = vi.fn(async () => {
      const options = { baseUrl: api.baseUrl, authToken: 'tok', fetchImpl: api.fetch };
      return new ThrottledTaskService({ ...options, min_request_interval: 0, taskService: new TaskService(options) });
    });
    const operation = createDesignOperation(made);
    const progress = vi.fn();
    const ask = (kind: AssetKind, taskCode: string) =>
      operation({ kind, projectCode: 'P1', content: `剧本-${kind}`, taskCode, isCancelled: () => false, onProgress: progress });
    expect(await ask('character', 'character_design_new')).toBe('{"sets":[]}');
    await ask('scene', 'set_source_shot_design');
    await ask('prop', 'prop_redraw_target_design');
    // One client for the whole run, so its requests share one spacing.
    expect(made).toHaveBeenCalledTimes(1);
    const submitted = api.submissions();
    expect(submitted.map((body) => [body.projectCode, body.taskCode])).toEqual([
      ['P1', 'character_design_new'],
      ['P1', 'set_source_shot_design'],
      ['P1', 'prop_redraw_target_design'],
    ]);
    const message = (submitted[0].inputParams as { userMessage: string }).userMessage;
    expect(new TextDecoder().decode(Uint8Array.from(atob(message), (c) => c.charCodeAt(0)))).toBe('剧本-character');
  });
});
