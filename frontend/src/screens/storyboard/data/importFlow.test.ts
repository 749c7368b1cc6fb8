import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FakeRequest } from '../../../services/cloud-tasks/testing/fakeTaskApi';
import { fakeAssetStore } from '../../../test/assetStore';
import { storyboardImportTaskCode } from '../model/prompts';
import { EPISODE_CONCURRENCY } from '../model/shots';
import { addImportEpisode, currentImportRows } from './displayPage';
import { chooseImportFile, importAllEpisodes, importEpisode } from './importFlow';
import type { ImportFlowEnv } from './importEnv';
import { chatReply, doneRecord, submittedMessage, testEnv, type TestEnvOptions } from './importTestkit';

// Importing custom storyboards through the real task client against the fake cloud: what lands
// in the project, what each row shows, the one confirmation for long files, the task's success
// class, the re-reads of an empty reply and the pool's bound.

const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

const LISTS = {
  'assets/script/step1_out.json': json({
    characters: [
      { name: '林晚', background: '民国女学生' },
      { name: '', background: '无名' },
    ],
  }),
  'assets/script/sets.json': json({ sets: [{ name: '老宅客厅' }] }),
  'assets/script/props.json': json({ props: [{ name: '旧怀表' }] }),
};

/** A reply with prose around a fenced storyboard whose numbers are all wrong. */
const proseReply = () =>
  [
    '好的，以下是整理后的分镜：',
    '```json',
    JSON.stringify({
      chapters: [
        {
          chapter_number: 9,
          chapter_title: '第9集 怀表',
          scenes: [
            { scene_id: 'SC1', voice_content: '这块表' },
            { scene_number: 'x', voice_content_translate: '无' },
          ],
        },
      ],
    }),
    '```',
    '如需调整请告诉我。',
  ].join('\n');

const episodeOfMessage = (request: FakeRequest) =>
  Number(/part(\d+)（对应/.exec(submittedMessage(request.body as Record<string, unknown>))?.[1]);

function setup(options: Partial<TestEnvOptions> & { files?: Record<string, string> } = {}) {
  const kit = testEnv({ ...options, store: fakeAssetStore({ ...LISTS, ...options.files }) });
  return kit;
}

/** A row in the dialog with its file chosen. */
function chooseRow(env: ImportFlowEnv, episode: number, path: string) {
  env.state.addEpisode(episode);
  env.state.choose('import', episode, path);
}

afterEach(() => {
  vi.useRealTimers();
});

describe('importing custom storyboards', () => {
  it('imports every chosen file: script part kept where missing, storyboard normalised and written whole', async () => {
    const { env, store, api, taskCalls, toasts, statuses } = setup({
      data: { scriptPartFiles: ['雨夜_怀表_part01.txt'] },
      files: { 'assets/pre_clipped/雨夜_怀表_part01.txt': '原剧本' },
      sources: { 'C:\\u\\ep1.txt': '第一集自定义分镜', '/u/ep2.docx': '第二集自定义分镜' },
    });
    chooseRow(env, 1, 'C:\\u\\ep1.txt');
    expect(addImportEpisode(env, env.data())).toBe(2);
    chooseRow(env, 2, '/u/ep2.docx');
    api.submit(() => ({ body: { code: 200, data: doneRecord('T1', 'SUCCESS', chatReply(proseReply())) } }));

    await importAllEpisodes(env);

    // Episode 1 had its script part; episode 2 gets the imported text as its own.
    expect(store.files['assets/pre_clipped/雨夜_怀表_part01.txt']).toBe('原剧本');
    expect(store.files['assets/pre_clipped/雨夜_怀表_part02.txt']).toBe('第二集自定义分镜');
    const written = store.files['assets/script/voice_scenes_out_part02.json'];
    expect(written).toBe(
      json({
        chapters: [
          {
            chapter_number: 2,
            chapter_title: '第2集 怀表',
            scenes: [{ voice_content: '这块表', scene_number: 'EP02_SC01' }, { scene_number: 'EP02_SC02' }],
          },
        ],
      }),
    );
    expect(store.files['assets/script/voice_scenes_out_part01.json']).toContain('"EP01_SC01"');

    const message = submittedMessage(api.submissions()[1]);
    expect(message).toContain('【自定义分镜文件】\nep2.docx');
    expect(message).toContain('[{"name":"林晚","background":"民国女学生"}]');
    expect(message).toContain('["老宅客厅"]');
    expect(taskCalls[0]).toMatchObject({ image_paths: [], poll_interval: 4, task_code: storyboardImportTaskCode('premium-pipeline') });
    expect(api.submissions()[0].taskCode).toBe(storyboardImportTaskCode('premium-pipeline'));

    expect(currentImportRows(env, env.data()).map((row) => [row.partNum, row.status, row.statusText])).toEqual([
      [1, 'success', '已导入'],
      [2, 'success', '已导入'],
    ]);
    expect(env.syncDialogueLocations).toHaveBeenCalledTimes(1);
    expect(env.reload).toHaveBeenCalledTimes(1);
    expect(env.announce).toHaveBeenCalledWith('storyboard');
    expect(toasts).toEqual([{ kind: 'success', text: '导入分镜完成：2 个分片' }]);
    expect(statuses[0]).toMatchObject({
      state: 'running',
      message: '开始导入分镜',
      detail: '2 个分片',
      progress: { completed: 0, total: 2 },
    });
    expect(statuses.at(-1)).toMatchObject({ state: 'success', message: '导入分镜完成', detail: '2 个分片' });
    expect(env.state.get().importing).toBe(false);
  });

  it('a project without a name keeps the script part under "project"', async () => {
    const { env, store, api } = setup({ sources: { '/u/a.txt': '文本' } });
    chooseRow(env, 4, '/u/a.txt');
    api.submit({ taskNo: 'T', status: 'SUCCESS', executionMode: 'SYNC', resultData: { content: '{"chapters":[]}' } });
    const nameless = { ...env, data: () => ({ ...env.data(), project: null }) };
    vi.mocked(env.getProject).mockResolvedValue(null);
    await importEpisode(nameless, 4);
    expect(store.files['assets/pre_clipped/project_part04.txt']).toBe('文本');
    expect(env.getProject).toHaveBeenCalledWith('proj-1');
  });

  it('a script folder that cannot be listed stops the episode before the task; no script part is written', async () => {
    const { env, store, api } = setup({ sources: { '/u/a.txt': '文本' } });
    chooseRow(env, 4, '/u/a.txt');
    const list = store.listProjectTextFiles.bind(store);
    store.listProjectTextFiles = async (projectId, dir) => {
      if (dir === 'assets/pre_clipped') throw new Error('列目录失败');
      return list(projectId, dir);
    };
    await importEpisode(env, 4);
    expect(api.submissions()).toHaveLength(0);
    expect(Object.keys(store.files).some((path) => path.startsWith('assets/pre_clipped/'))).toBe(false);
    expect(currentImportRows(env, env.data()).find((row) => row.partNum === 4)).toMatchObject({
      status: 'error',
      statusText: '无法列出文件夹 assets/pre_clipped：列目录失败',
    });
  });

  it("writes over an episode's older one-digit storyboard, listed when the import runs, not beside it", async () => {
    const ONE_DIGIT = 'assets/script/voice_scenes_out_part1.json';
    const { env, store, api } = setup({
      files: { [ONE_DIGIT]: json({ chapters: [] }), 'assets/pre_clipped/雨夜_怀表_part01.txt': '原剧本' },
      sources: { '/u/a.txt': '文本' },
    });
    // The page shows neither file: what the folders hold now decides.
    const stale = { ...env, data: () => ({ ...env.data(), storyboardFiles: [], scriptPartFiles: [] }) };
    chooseRow(env, 1, '/u/a.txt');
    api.submit(() => ({ body: { code: 200, data: doneRecord('T1', 'SUCCESS', chatReply(proseReply())) } }));

    await importEpisode(stale, 1);

    expect(store.files[ONE_DIGIT]).toContain('"EP01_SC01"');
    expect(store.files['assets/script/voice_scenes_out_part01.json']).toBeUndefined();
    expect(Object.keys(store.files).filter((path) => path.startsWith('assets/pre_clipped/'))).toEqual([
      'assets/pre_clipped/雨夜_怀表_part01.txt',
    ]);
    expect(env.state.row('import', 1)).toMatchObject({ status: 'success' });
  });

  it('a storyboard folder that cannot be listed stops the episode before the task, naming it; nothing is written', async () => {
    const { env, store, api } = setup({ sources: { '/u/a.txt': '文本' } });
    chooseRow(env, 4, '/u/a.txt');
    (store as unknown as { failing: Set<string> }).failing.add('assets/script');
    const before = { ...store.files };
    await importEpisode(env, 4);
    expect(api.submissions()).toHaveLength(0);
    expect(store.files).toEqual(before);
    expect(env.state.row('import', 4)).toMatchObject({ status: 'error', statusText: '无法列出文件夹 assets/script：列目录失败' });
  });

  it('picks a file when the row has none, and does nothing when the pick is cancelled', async () => {
    const { env, api, picked } = setup({ picks: [null, '/u/ep1.txt'], sources: { '/u/ep1.txt': '内容' } });
    api.submit(doneRecord('T', 'SUCCESS', chatReply('{"chapters":[]}')));
    await importEpisode(env, 1);
    expect(api.submissions()).toHaveLength(0);
    expect(picked[0]).toEqual({ title: '选择 EP01 的分镜文件', filter: '剧本文件 (*.txt *.doc *.docx)', extensions: undefined });
    await importEpisode(env, 1);
    expect(env.state.row('import', 1)).toMatchObject({ selectedFilePath: '/u/ep1.txt', status: 'success' });
  });

  it('refuses while a generation or an import runs, and asks for a file before importing all', async () => {
    const busy = setup({ generating: true, sources: { '/u/a.txt': 'x' } });
    chooseRow(busy.env, 1, '/u/a.txt');
    await importEpisode(busy.env, 1);
    await importAllEpisodes(busy.env);
    expect(busy.toasts).toEqual([
      { kind: 'info', text: '当前已有分镜任务在执行' },
      { kind: 'info', text: '当前已有分镜任务在执行' },
    ]);

    const empty = setup();
    await importAllEpisodes(empty.env);
    expect(empty.toasts).toEqual([{ kind: 'info', text: '请先为至少一个 EP 选择导入文件' }]);
    expect(busy.api.requests).toHaveLength(0);
  });
});

describe('the length confirmation', () => {
  const english = 'a'.repeat(31000);
  const chinese = '字'.repeat(14000);

  it.each([
    ['31,000 letters count 15,500 and ask', english, true],
    ['14,000 Chinese characters do not ask', chinese, false],
  ])('%s', async (_case, content, asks) => {
    const { env, api } = setup({ sources: { '/u/long.txt': content } });
    chooseRow(env, 1, '/u/long.txt');
    api.submit(doneRecord('T', 'SUCCESS', chatReply('{"chapters":[]}')));
    await importEpisode(env, 1);
    expect(env.confirm).toHaveBeenCalledTimes(asks ? 1 : 0);
    if (asks) expect(vi.mocked(env.confirm).mock.calls[0][0]).toBe('分镜文件 long.txt 超出 15000 字，导入效果可能受影响。仍要导入吗？');
  });

  it('asks once for all long files of a batch; "no" imports nothing', async () => {
    const { env, api } = setup({ sources: { '/u/a.txt': english, '/u/b.docx': english, '/u/c.txt': '短' } });
    chooseRow(env, 1, '/u/a.txt');
    chooseRow(env, 2, '/u/b.docx');
    chooseRow(env, 3, '/u/c.txt');
    vi.mocked(env.confirm).mockResolvedValueOnce(false);
    api.submit(doneRecord('T', 'SUCCESS', chatReply('{"chapters":[]}')));

    await importAllEpisodes(env);
    expect(env.confirm).toHaveBeenCalledTimes(1);
    expect(vi.mocked(env.confirm).mock.calls[0][0]).toContain('分镜文件 a.txt，b.docx 超出');
    expect(api.submissions()).toHaveLength(0);

    await importAllEpisodes(env);
    expect(env.confirm).toHaveBeenCalledTimes(2);
    expect(api.submissions()).toHaveLength(3);
  });
});

describe('files that cannot be imported', () => {
  const LEGACY = '暂不支持旧版 .doc 文件，请先转为 .txt 或 .docx';

  it("shows the reader's refusal of a legacy .doc file on its row", async () => {
    const { env, api, toasts } = setup({ sources: { '/u/old.doc': new Error(LEGACY), '/u/ok.txt': '好' } });
    chooseRow(env, 1, '/u/old.doc');
    await importEpisode(env, 1);
    expect(env.state.row('import', 1)).toMatchObject({ status: 'error', statusText: LEGACY });
    expect(toasts).toEqual([{ kind: 'error', text: `导入分镜失败：${LEGACY}` }]);

    // In a batch the row shows it too, and the batch stops before any task.
    chooseRow(env, 2, '/u/ok.txt');
    chooseRow(env, 1, '/u/old.doc');
    await importAllEpisodes(env);
    expect(env.state.row('import', 1)).toMatchObject({ status: 'error', statusText: LEGACY });
    expect(toasts.at(-1)).toEqual({ kind: 'error', text: `批量导入分镜失败：${LEGACY}` });
    expect(api.submissions()).toHaveLength(0);
  });

  it('an empty file fails with its name', async () => {
    const { env, toasts } = setup({ sources: { '/u/blank.txt': ' \n ' } });
    chooseRow(env, 1, '/u/blank.txt');
    await importEpisode(env, 1);
    expect(env.state.row('import', 1).statusText).toBe('导入文件内容为空：blank.txt');
    expect(toasts[0].text).toBe('导入分镜失败：导入文件内容为空：blank.txt');
  });

  it('reports a failed pick', async () => {
    const { env, toasts } = setup({ picks: [new Error('对话框不可用')] });
    expect(await chooseImportFile(env, 1)).toBeNull();
    expect(toasts).toEqual([{ kind: 'error', text: '选择分镜文件失败：对话框不可用' }]);
  });
});

describe('the task outcome', () => {
  it.each([
    ['SUCCESS', {}, 'success', '已导入'],
    ['completed', {}, 'success', '已导入'],
    ['Succeeded', {}, 'success', '已导入'],
    ['done', {}, 'success', '已导入'],
    ['FAILED', { errorMessage: '余额不足' }, 'error', '余额不足'],
    ['failed', {}, 'error', '导入分镜任务执行失败'],
    ['timeout', { errorMessage: '任务超时' }, 'error', '任务超时'],
  ])('a task ending %s', async (status, fields, rowStatus, rowText) => {
    const { env, store, api } = setup({ sources: { '/u/a.txt': '分镜' } });
    chooseRow(env, 1, '/u/a.txt');
    api.submit(doneRecord('T9', status, { ...chatReply('{"chapters":[]}'), ...fields }));
    await importEpisode(env, 1);
    expect(env.state.row('import', 1)).toMatchObject({ status: rowStatus, statusText: rowText });
    expect('assets/script/voice_scenes_out_part01.json' in store.files).toBe(rowStatus === 'success');
  });

  it('a failed episode never stops the others and the summary counts both', async () => {
    const { env, store, api, toasts, statuses } = setup({ sources: { '/u/1.txt': '一', '/u/2.txt': '二' } });
    chooseRow(env, 1, '/u/1.txt');
    chooseRow(env, 2, '/u/2.txt');
    api.submit((request) => ({
      body: {
        code: 200,
        data:
          episodeOfMessage(request) === 2
            ? doneRecord('T2', 'FAILED', { errorMessage: 'model overloaded' })
            : doneRecord('T1', 'SUCCESS', chatReply('{"chapters":[{"scenes":[{}]}]}')),
      },
    }));
    await importAllEpisodes(env);
    expect(Object.keys(store.files).filter((path) => path.startsWith('assets/script/voice_'))).toEqual([
      'assets/script/voice_scenes_out_part01.json',
    ]);
    expect(env.state.row('import', 2)).toMatchObject({ status: 'error', statusText: 'model overloaded' });
    expect(toasts).toEqual([{ kind: 'warning', text: '导入完成 1 个，失败 1 个' }]);
    expect(statuses.at(-1)).toMatchObject({ state: 'error', message: '导入分镜部分失败', detail: '成功 1｜失败 1' });
    expect(env.syncDialogueLocations).toHaveBeenCalledTimes(1);
    expect(env.announce).toHaveBeenCalledTimes(1);
  });

  it('nothing written: no sync and no announcement, but the page reloads', async () => {
    const { env, api } = setup({ sources: { '/u/1.txt': '一' } });
    chooseRow(env, 1, '/u/1.txt');
    api.submit(doneRecord('T1', 'SUCCESS', chatReply('不是 JSON')));
    await importEpisode(env, 1);
    expect(env.state.row('import', 1).status).toBe('error');
    expect(env.syncDialogueLocations).not.toHaveBeenCalled();
    expect(env.announce).not.toHaveBeenCalled();
    expect(env.reload).toHaveBeenCalledTimes(1);
  });
});

describe('an empty reply', () => {
  /** Runs the flow under fake timers, moving the clock a second at a time until it settles. */
  async function settle(run: Promise<void>) {
    let done = false;
    void run.finally(() => (done = true));
    for (let i = 0; i < 20 && !done; i += 1) await vi.advanceTimersByTimeAsync(1000);
    await run;
  }

  it.each([
    ['the reply arrives on the second re-read', 2, 'success', '已导入'],
    ['no reply after three re-reads', 99, 'error', '导入分镜任务成功但未返回内容'],
  ])('%s', async (_case, replyOnRead, rowStatus, rowText) => {
    vi.useFakeTimers();
    const { env, store, api } = setup({ sources: { '/u/1.txt': '一' } });
    chooseRow(env, 1, '/u/1.txt');
    api.submit(doneRecord('T7', 'SUCCESS'));
    api.route('GET', '/member/task/status/T7', (_request, count) => ({
      body: { code: 200, data: doneRecord('T7', 'SUCCESS', count === replyOnRead ? chatReply('{"chapters":[]}') : {}) },
    }));
    await settle(importEpisode(env, 1));
    expect(env.state.row('import', 1)).toMatchObject({ status: rowStatus, statusText: rowText });
    expect(api.requestsTo(/^\/member\/task\/status\//)).toHaveLength(Math.min(replyOnRead, 3));
    expect('assets/script/voice_scenes_out_part01.json' in store.files).toBe(rowStatus === 'success');
  });

  it('re-reads that cannot reach the task fail with that failure, not as a task that returned nothing', async () => {
    vi.useFakeTimers();
    const { env, store, api } = setup({ sources: { '/u/1.txt': '一' } });
    chooseRow(env, 1, '/u/1.txt');
    api.submit(doneRecord('T7', 'SUCCESS'));
    api.route('GET', '/member/task/status/T7', () => ({ status: 400, body: { code: 400, msg: '网关拒绝' } }));
    await settle(importEpisode(env, 1));
    const row = env.state.row('import', 1);
    expect(row.status).toBe('error');
    expect(row.statusText).toContain('导入分镜任务成功但读取回复失败');
    expect(row.statusText).toContain('网关拒绝');
    expect('assets/script/voice_scenes_out_part01.json' in store.files).toBe(false);
  });
});

describe('the pool', () => {
  it(`runs at most ${EPISODE_CONCURRENCY} imports at once`, async () => {
    const count = EPISODE_CONCURRENCY + 10;
    const sources = Object.fromEntries(Array.from({ length: count }, (_, i) => [`/u/${i + 1}.txt`, `第${i + 1}集`]));
    const { env, api, toasts } = setup({ sources });
    for (let i = 1; i <= count; i += 1) chooseRow(env, i, `/u/${i}.txt`);
    let open = 0;
    let most = 0;
    const held: (() => void)[] = [];
    api.submit(async () => {
      open += 1;
      most = Math.max(most, open);
      await new Promise<void>((resolve) => held.push(resolve));
      open -= 1;
      return { body: { code: 200, data: doneRecord('T', 'SUCCESS', chatReply('{"chapters":[]}')) } };
    });
    const run = importAllEpisodes(env);
    await vi.waitFor(() => expect(held).toHaveLength(EPISODE_CONCURRENCY));
    // Nothing more starts while every lane waits, and no second run joins in.
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(api.submissions()).toHaveLength(EPISODE_CONCURRENCY);
    await importEpisode(env, 1);
    expect(toasts).toEqual([{ kind: 'info', text: '当前已有分镜任务在执行' }]);
    while (held.length > 0 || api.submissions().length < count) {
      held.splice(0).forEach((release) => release());
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    await run;
    expect(most).toBe(EPISODE_CONCURRENCY);
    expect(env.state.get().importing).toBe(false);
    expect(currentImportRows(env, env.data()).every((row) => row.status === 'success')).toBe(true);
  });
});

describe('the storyboard as it is when the import ends', () => {
  const PATH = 'assets/script/voice_scenes_out_part01.json';
  const OLD = json({ chapters: [{ chapter_number: 1, scenes: [{ scene_number: 'EP01_SC01', voice_content: '旧' }] }] });

  it("keeps what was written into the episode's storyboard while the task ran", async () => {
    const { env, api, store, toasts } = setup({ files: { [PATH]: OLD }, sources: { '/u/ep1.txt': '第一集' } });
    chooseRow(env, 1, '/u/ep1.txt');
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    api.submit(async () => {
      await held;
      return { body: { code: 200, data: doneRecord('T1', 'SUCCESS', chatReply(proseReply())) } };
    });
    const run = importEpisode(env, 1);
    await vi.waitFor(() => expect(api.submissions()).toHaveLength(1));
    // The wardrobe dialog keeps the user's reason in the storyboard meanwhile.
    store.files[PATH] = json({ ...JSON.parse(OLD), user_change_clothing_reason: '淋雨后换装' });
    release();
    await run;

    const written = JSON.parse(store.files[PATH]);
    expect(written.user_change_clothing_reason).toBe('淋雨后换装');
    expect(written.chapters[0].scenes.map((s: { scene_number: string }) => s.scene_number)).toEqual(['EP01_SC01', 'EP01_SC02']);
    expect(toasts).toEqual([{ kind: 'success', text: '导入分镜完成：1 个分片' }]);
  });

  it.each([
    ['assets/script/step1_out.json', '{"characters": [{"name": "林晚" "background": "民国女学生"}]}'],
    ['assets/script/props.json', '{"props": {"name": "旧怀表"}}'],
  ])('an asset list %s that does not parse stops the import before any task, naming it; nothing is written', async (path, text) => {
    const { env, api, store, toasts } = setup({ files: { [path]: text }, sources: { '/u/ep1.txt': '第一集' } });
    chooseRow(env, 1, '/u/ep1.txt');
    const before = { ...store.files };
    await importAllEpisodes(env);
    expect(api.submissions()).toHaveLength(0);
    expect(store.files).toEqual(before);
    expect(toasts).toHaveLength(1);
    expect(toasts[0].kind).toBe('error');
    expect(toasts[0].text).toContain(path);
  });

  it('an existing storyboard that does not parse stops its row before the task and stays as it is', async () => {
    const damaged = OLD.replace(',', '');
    const { env, api, store } = setup({ files: { [PATH]: damaged }, sources: { '/u/ep1.txt': '第一集' } });
    chooseRow(env, 1, '/u/ep1.txt');
    await importEpisode(env, 1);
    expect(api.submissions()).toHaveLength(0);
    expect(store.files[PATH]).toBe(damaged);
    expect(currentImportRows(env, env.data())[0]).toMatchObject({ status: 'error' });
    expect(currentImportRows(env, env.data())[0].statusText).toContain(PATH);
  });
});
