import { beforeEach, describe, expect, it, vi } from 'vitest';
import { TaskService } from '../../../../services/cloud-tasks';
import { createFakeTaskApi, type FakeRequest } from '../../../../services/cloud-tasks/testing/fakeTaskApi';
import { createWorkspaceTaskRegistry } from '../../../../services/workspace-tasks';
import { installFakeShell } from '../../../../shell/testing';
import { fakeAssetStore, writesOf } from '../../../../test/assetStore';
import { claimEpisodes, loadGroupReferenceContext, type GroupReferenceContext } from '../../../groups';
import { readIgnoreList } from '../../../storyboard';
import { AI_GROUPING_ACTION_ID, runAiGrouping, type AiGroupingEnv } from './aiGroupingRun';

// The AI grouping run over an in-memory project and the fake cloud: which files are read, what
// the cloud is asked, what is written, confirmed and reported.

const storyboard = (episode: number, shots: number) =>
  JSON.stringify({
    chapters: [
      {
        scenes: Array.from({ length: shots }, (_, i) => ({
          scene_number: `EP${String(episode).padStart(2, '0')}_SC${String(i + 1).padStart(2, '0')}`,
          duration: 4,
        })),
      },
    ],
  });

const sentText = (request: FakeRequest) => {
  const params = (request.body as { inputParams: { userMessage: string } }).inputParams;
  return Buffer.from(params.userMessage, 'base64').toString('utf8');
};

/** The default reply: the sent shots in pairs. */
function pairsReply(request: FakeRequest): string {
  const ids = [...sentText(request).matchAll(/EP\d+_SC\d+/g)].map((m) => m[0]);
  const groups: Record<string, { group: string[] }> = {};
  for (let i = 0; i < ids.length; i += 2) groups[String(i / 2 + 1)] = { group: ids.slice(i, i + 2) };
  return '```json\n' + JSON.stringify(groups) + '\n```';
}

const done = (content: string) => ({
  body: { code: 200, data: { taskNo: 'T', status: 'SUCCESS', executionMode: 'SYNC', resultData: { content } } },
});
const failed = (message: string) => ({
  body: { code: 200, data: { taskNo: 'T', status: 'FAILED', executionMode: 'SYNC', errorMessage: message } },
});

const CONTEXT = { projectPath: '/projects/p-1' } as unknown as GroupReferenceContext;

function setup(files: Record<string, string>, api = createFakeTaskApi()) {
  const store = fakeAssetStore(files);
  const registry = createWorkspaceTaskRegistry({ dispatch: () => undefined });
  const log = {
    infos: [] as string[],
    toasts: [] as [string, string][],
    statuses: [] as [string, string, string][],
    announced: [] as string[][],
  };
  const busy: number[][] = [];
  const released: number[][] = [];
  const toast = (kind: string) => (text: string) => void log.toasts.push([kind, text]);
  const line = (state: string) => (message: string, detail?: string) => void log.statuses.push([state, message, detail ?? '']);
  const env: AiGroupingEnv = {
    projectId: 'p-1',
    sectionId: 'storyboard-group-videos',
    projectPath: '/projects/p-1',
    language: 'zh',
    profile: 'standard-15s',
    taskCode: 'video_generation_scene_grouping',
    store,
    client: () => new TaskService({ baseUrl: api.baseUrl, authToken: 'tok', fetchImpl: api.fetch }),
    registry,
    status: { success: line('success'), warning: line('warning'), error: line('error') },
    notify: { info: (text) => void log.infos.push(text), success: toast('success'), warning: toast('warning'), error: toast('error') },
    busy: { mark: (e) => void busy.push([...e]), release: (e) => void released.push([...e]) },
    seeding: { referenceContext: async () => CONTEXT, systemPromptOf: (group) => `系统提示词 ${group.sceneIds.join(',')}` },
    announce: (paths) => void log.announced.push([...paths]),
    reload: () => undefined,
    now: () => 1_700_000_000_000,
    every: () => () => undefined,
  };
  return { store, registry, log, env, api, busy, released };
}

const json = (text: string | undefined) => JSON.parse(text ?? 'null') as Record<string, unknown>;

describe('AI grouping run', () => {
  beforeEach(() => {
    installFakeShell().answer('app_log', true);
  });

  it('refuses without episodes or while a run is active, starting no task', async () => {
    const { env, log, api, registry } = setup({});
    expect((await runAiGrouping(env, [], true)).outcome).toBe('refused');
    expect((await runAiGrouping(env, [], false)).outcome).toBe('refused');
    registry.start({
      projectId: 'p-1',
      sectionId: env.sectionId,
      actionId: AI_GROUPING_ACTION_ID,
      label: 'AI 帮我分组',
      startMessage: 'AI 帮我分组开始',
    });
    expect((await runAiGrouping(env, [1], true)).outcome).toBe('refused');
    expect(log.infos).toEqual(['所有 EP 均已完成分组', '当前没有可 AI 分组的 EP', 'AI 分组仍在运行中']);
    expect(api.submissions()).toEqual([]);
  });

  it('refuses episodes whose groups are being saved from the editor, and a damaged confirmation file before any task', async () => {
    const { env, log, api, store } = setup({ 'assets/script/video_group_confirmation.json': '{"parts": {,}}' });
    const editing = claimEpisodes('p-1', [2], 'editing');
    try {
      expect((await runAiGrouping(env, [1, 2], false)).outcome).toBe('refused');
      expect(log.toasts).toEqual([['warning', 'EP02 正在保存分组，请等待完成后再“AI 帮我分组”']]);
    } finally {
      if (editing.ok) editing.release();
    }
    expect((await runAiGrouping(env, [1, 2], false)).outcome).toBe('error');
    expect(log.toasts[1][1]).toContain('assets/script/video_group_confirmation.json');
    expect(api.submissions()).toEqual([]);
    expect(writesOf(store)).toEqual([]);
  });

  it('skips the episodes grouped on disk when asked, a list of groups included; all of them grouped is an info with no task', async () => {
    const api = createFakeTaskApi().submit((request) => done(pairsReply(request)));
    const { env, log } = setup(
      {
        'assets/script/voice_scenes_out_part01.json': storyboard(1, 2),
        'assets/script/voice_scenes_out_part02.json': storyboard(2, 2),
        'assets/script/video_group_part01.json': JSON.stringify([['EP01_SC01', 'EP01_SC02']]),
        'assets/script/video_group_part02.json': '{}',
      },
      api,
    );
    expect((await runAiGrouping(env, [1, 2], true)).saved).toEqual([2]);
    expect((await runAiGrouping(env, [1, 2], true)).outcome).toBe('refused');
    expect(log.infos).toEqual(['所有 EP 均已完成分组']);
    expect(api.submissions()).toHaveLength(1);
  });

  it('reads a plain-number storyboard, writes groups, overrides and the AI confirmation', async () => {
    const api = createFakeTaskApi().submit((request) => done(pairsReply(request)));
    const { env, store, log, registry, busy, released } = setup({ 'assets/script/voice_scenes_out_part3.json': storyboard(3, 3) }, api);

    const result = await runAiGrouping(env, [3], true);

    expect(result).toEqual({ outcome: 'success', saved: [3], failures: [] });
    expect(api.submissions().map((body) => [body.projectCode, body.taskCode])).toEqual([['P1', 'video_generation_scene_grouping']]);
    expect(json(store.files['assets/script/video_group_part03.json'])).toEqual({
      '1': { group: ['EP03_SC01', 'EP03_SC02'] },
      '2': { group: ['EP03_SC03'] },
    });
    const overrides = json(store.files['assets/script/video_group_prompt_part03.json']);
    expect(overrides['2']).toEqual({
      prompt: '系统提示词 EP03_SC03',
      reference_asset_infos: [],
      reference_selection_manual: false,
      updated_at: 1_700_000_000,
    });
    const confirmation = json(store.files['assets/script/video_group_confirmation.json']) as {
      parts: Record<string, Record<string, unknown>>;
    };
    expect(confirmation.parts['3']).toMatchObject({
      current_mode: 'AI 帮我分组',
      confirmed_mode: 'AI 帮我分组',
      current_profile_id: 'standard-15s',
      confirmed_at: 1_700_000_000,
    });
    expect(confirmation.parts['3'].current_signature).toMatch(/^[0-9a-f]{40}$/);
    expect(confirmation.parts['3'].confirmed_signature).toBe(confirmation.parts['3'].current_signature);
    expect(log.toasts).toEqual([['success', 'AI 分组已保存并自动生效']]);
    expect(log.statuses).toEqual([['success', 'AI 分组已保存并生效', 'EP03']]);
    expect(log.announced).toEqual([
      [
        'assets/script/video_group_part03.json',
        'assets/script/video_group_prompt_part03.json',
        'assets/script/video_group_confirmation.json',
      ],
    ]);
    expect(registry.getByAction('p-1', env.sectionId, AI_GROUPING_ACTION_ID)?.status).toBe('success');
    expect([busy, released]).toEqual([[[3]], [[3]]]);
  });

  it('saves the episodes that succeed when one of three fails, and reports a partial result', async () => {
    const api = createFakeTaskApi().submit((request) =>
      sentText(request).includes('EP02_') ? failed('模型繁忙') : done(pairsReply(request)),
    );
    const { env, store, log, registry } = setup(
      Object.fromEntries([1, 2, 3].map((n) => [`assets/script/voice_scenes_out_part0${n}.json`, storyboard(n, 2)])),
      api,
    );

    const result = await runAiGrouping(env, [1, 2, 3], false);

    expect(result.outcome).toBe('partial');
    expect(result.saved).toEqual([1, 3]);
    expect(result.failures).toHaveLength(1);
    expect(result.failures[0]).toMatch(/^EP02：/);
    expect(Object.keys(store.files).filter((path) => /video_group_part/.test(path))).toEqual([
      'assets/script/video_group_part01.json',
      'assets/script/video_group_part03.json',
    ]);
    expect(Object.keys(json(store.files['assets/script/video_group_confirmation.json']).parts as object)).toEqual(['1', '3']);
    expect(log.toasts).toEqual([['warning', '已保存 EP01 EP03 的 AI 分组结果，部分分片失败']]);
    expect(log.statuses).toEqual([['warning', 'AI 分组部分完成', result.failures[0]]]);
    expect(registry.getByAction('p-1', env.sectionId, AI_GROUPING_ACTION_ID)?.status).toBe('success');
  });

  it.each([
    ['the voice mapping', 'assets/characters/voices/character_voice_mapping.json', '{"character_voice_mapping": {"甲": '],
    ['the character list', 'assets/script/step1_out.json', '{"characters": [{"name": "旁白" "is_system_narrator": true}]}'],
    ['the ignore list', 'assets/script/storyboard_missing_reference_ignores.json', '["路人"]'],
  ])('%s not parsing stops the run before any task: no group or override file is replaced, and it is named', async (_name, path, text) => {
    const overrides = 'assets/script/video_group_prompt_part01.json';
    const files = {
      'assets/script/voice_scenes_out_part01.json': storyboard(1, 2),
      [overrides]: '{"1": {"prompt": "手写的提示词"}}',
      [path]: text,
    };
    const api = createFakeTaskApi().submit((request: FakeRequest) => done(pairsReply(request)));
    const { env, store, log } = setup(files, api);
    const seeded = Object.assign(Object.create(store) as typeof store, {
      listProjectDirectories: async () => [],
      readProjectFileBundle: async () => ({ filesByDirectory: {}, textByPath: {} }),
    });
    env.seeding = {
      referenceContext: () =>
        loadGroupReferenceContext(seeded, 'p-1', { projectPath: '/projects/p-1', characterReferenceImageMode: '' }, readIgnoreList),
      systemPromptOf: () => '系统提示词',
    };

    expect((await runAiGrouping(env, [1], false)).outcome).toBe('error');

    expect(api.submissions()).toEqual([]);
    expect(writesOf(store)).toEqual([]);
    expect(store.files[overrides]).toBe('{"1": {"prompt": "手写的提示词"}}');
    expect(log.toasts).toHaveLength(1);
    expect(log.toasts[0][1]).toMatch(/^AI 分组失败：/);
    expect(log.toasts[0][1]).toContain(path);
  });

  it('a storyboard that does not parse is not sent: its episode fails naming it, the others are grouped', async () => {
    const broken = 'assets/script/voice_scenes_out_part02.json';
    const api = createFakeTaskApi().submit((request: FakeRequest) => done(pairsReply(request)));
    const { env, log } = setup({ 'assets/script/voice_scenes_out_part01.json': storyboard(1, 2), [broken]: '{"chapters": [' }, api);
    const result = await runAiGrouping(env, [1, 2], false);
    expect(result.outcome).toBe('partial');
    expect(api.submissions()).toHaveLength(1);
    expect(result.failures).toHaveLength(1);
    expect(result.failures[0]).toMatch(/^EP02：读取分镜文件失败：/);
    expect(result.failures[0]).toContain(broken);
    expect(log.toasts).toEqual([['warning', '已保存 EP01 的 AI 分组结果，部分分片失败']]);
  });

  it('fails the run with the read lines when no storyboard can be read, writing nothing', async () => {
    const { env, store, log, api, registry, released } = setup({ 'assets/script/voice_scenes_out_part02.json': '  ' });

    expect((await runAiGrouping(env, [1, 2], false)).outcome).toBe('error');

    expect(api.submissions()).toEqual([]);
    expect(writesOf(store)).toEqual([]);
    const [first, second] = log.toasts[0][1].replace(/^AI 分组失败：/, '').split('\n');
    expect(first).toBe('EP01：读取分镜文件失败：项目文本文件不存在: assets/script/voice_scenes_out_part1.json');
    expect(second).toBe('EP02：读取分镜文件失败：项目文本文件不存在: assets/script/voice_scenes_out_part2.json');
    expect(log.statuses[0].slice(0, 2)).toEqual(['error', 'AI 分组失败']);
    expect(registry.getByAction('p-1', env.sectionId, AI_GROUPING_ACTION_ID)?.status).toBe('error');
    expect(released).toEqual([[1, 2]]);
  });

  it('fails with "AI 分组结果为空" when a reply holds no shot of the episode', async () => {
    const api = createFakeTaskApi().submit(() => done('{"1": {"group": ["EP09_SC01"]}}'));
    const { env, store, log } = setup({ 'assets/script/voice_scenes_out_part01.json': storyboard(1, 2) }, api);

    expect((await runAiGrouping(env, [1], false)).outcome).toBe('error');
    expect(log.toasts).toEqual([['error', 'AI 分组失败：EP01：AI 分组结果为空']]);
    expect(writesOf(store)).toEqual([]);
  });

  it('groups at most fifty episodes at once, and as many as there are below that', async () => {
    for (const count of [3, 60]) {
      let inFlight = 0;
      let widest = 0;
      const api = createFakeTaskApi().submit(async (request) => {
        inFlight += 1;
        widest = Math.max(widest, inFlight);
        await new Promise((resolve) => setTimeout(resolve, 5));
        inFlight -= 1;
        return done(pairsReply(request));
      });
      const episodes = Array.from({ length: count }, (_, i) => i + 1);
      const { env } = setup(
        Object.fromEntries(
          episodes.map((n) => [`assets/script/voice_scenes_out_part${String(n).padStart(2, '0')}.json`, storyboard(n, 1)]),
        ),
        api,
      );
      const result = await runAiGrouping(env, episodes, false);
      expect(result.saved).toHaveLength(count);
      expect(widest).toBe(Math.min(50, count));
    }
  });

  it('raises the task one percent a second up to 95 while the cloud answers, and stops the ticker after', async () => {
    let release: () => void = () => undefined;
    const answered = new Promise<void>((resolve) => (release = resolve));
    const api = createFakeTaskApi().submit(async (request) => {
      await answered;
      return done(pairsReply(request));
    });
    const { env, registry } = setup({ 'assets/script/voice_scenes_out_part01.json': storyboard(1, 2) }, api);
    let tick: () => void = () => undefined;
    let stopped = 0;
    env.every = (ms, fn) => {
      expect(ms).toBe(1000);
      tick = fn;
      return () => void (stopped += 1);
    };
    const percent = () => registry.getByAction('p-1', env.sectionId, AI_GROUPING_ACTION_ID)?.progress.percent;

    const run = runAiGrouping(env, [1], false);
    await vi.waitFor(() => expect(api.submissions()).toHaveLength(1));
    expect(percent()).toBe(1);
    const task = registry.getByAction('p-1', env.sectionId, AI_GROUPING_ACTION_ID);
    expect(task?.label).toBe('AI 帮我分组');
    expect(task?.logs.map((entry) => entry.message).slice(0, 2)).toEqual(['AI 分组已开始', 'AI 分组并发开启']);
    expect(task?.logs[1].detail).toBe('并发数：1，共 1 个分片');
    for (let i = 0; i < 120; i += 1) tick();
    expect(percent()).toBe(95);
    expect(registry.getByAction('p-1', env.sectionId, AI_GROUPING_ACTION_ID)?.logs.at(-1)).toMatchObject({
      message: 'AI 分组进行中',
      detail: '正在等待 AI 返回分组结果',
    });
    release();
    expect((await run).outcome).toBe('success');
    expect(stopped).toBeGreaterThan(0);
    expect(percent()).toBe(100);
  });
});
