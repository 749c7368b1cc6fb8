import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { TaskService } from '../../services/cloud-tasks';
import { createFakeTaskApi, type FakeTaskApi } from '../../services/cloud-tasks/testing/fakeTaskApi';
import type { Project } from '../../services/projects';
import { onWorkspaceStatus, requestProjectCancellation, type WorkspaceStatusDetail } from '../../services/workspace-tasks';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { fakeAssetStore, writesOf, type FakeAssetStore } from '../../test/assetStore';
import type { StoryboardScriptsDeps } from './scripts/useStoryboardScripts';
import { StoryboardScriptsSection } from './StoryboardScriptsSection';

// The storyboard scripts section over a small project in memory and a fake of the cloud's task
// API behind the real task client: the load and its list, a breakdown run (skipping, renumbering,
// failures, stopping and running again), and editing one shot at a time.

const PROJECT: Project = {
  id: 'ab-12',
  projectName: '雨夜',
  projectType: '参考图模式',
  projectMode: '剧情模式',
  videoResolution: { width: 1080, height: 1920, aspectRatio: '9:16' },
  style: { name: 'Ink' },
  scriptLanguage: '中文剧本',
  redrawTarget: '',
  redrawStylePrompt: '',
  characterReferenceImageMode: '',
  projectPath: '/p/ab-12',
  createdAt: '2026-01-01 10:00:00',
  updatedAt: '2026-01-01 10:00:00',
};
const SECTION = { id: 'reference-image-scene-script', title: '分镜脚本' };
const PART1 = 'assets/script/voice_scenes_out_part01.json';
const PART2 = 'assets/script/voice_scenes_out_part02.json';
const PART3 = 'assets/script/voice_scenes_out_part03.json';
const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

const initialFiles = (): Record<string, string> => ({
  'assets/pre_clipped/剧本_part1.txt': '第一段剧本',
  'assets/pre_clipped/剧本_part2.txt': '第二段剧本',
  'assets/pre_clipped/剧本_part3.txt': '第三段剧本',
  [PART1]: json({
    scenes: [
      {
        scene_id: 'EP01_SC01',
        scene_title: '雨夜',
        duration: 5,
        scene_description: '街口',
        video_description: '推镜',
        narrator_instructions: '林夏',
        voice_content: '我回来了',
        characters: ['林夏'],
        sets: ['街口'],
        props: [],
      },
    ],
  }),
  [PART2]: json({ chapters: [{ chapter_title: '第2集', scenes: [{ scene_number: '12', scene_title: '码头', sets: ['码头'], keep: 1 }] }] }),
  'assets/script/voice_scenes_out_part02_split.json': '{}',
});

let shell: FakeShell;
let api: FakeTaskApi;
let store: FakeAssetStore & { get(id: string): Promise<Project | null> };
let statuses: WorkspaceStatusDetail[];
let stopStatus: () => void;

beforeEach(() => {
  shell = installFakeShell({ label: 'project-workspace-ab-12' }).answer('app_log', true);
  api = createFakeTaskApi();
  store = Object.assign(fakeAssetStore(initialFiles()), { get: async () => PROJECT });
  statuses = [];
  stopStatus = onWorkspaceStatus((detail) => statuses.push(detail));
});

afterEach(() => {
  stopStatus();
  shell.uninstall();
});

const client = async () => new TaskService({ baseUrl: api.baseUrl, authToken: 't', fetchImpl: api.fetch });

function renderSection(language: 'zh-CN' | 'en-US' = 'zh-CN', deps: StoryboardScriptsDeps = { store, client }) {
  return render(
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      <StoryboardScriptsSection
        project={PROJECT}
        section={{ ...SECTION, componentKey: 'reference-to-image-tab', icon: '', description: '', tips: ['', ''], textKey: '' }}
        screen={{ kind: 'storyboard-scripts' }}
        stamps={{}}
        deps={deps}
      />
      <Toaster />
    </UiLanguageProvider>,
  );
}

async function ready(language: 'zh-CN' | 'en-US' = 'zh-CN', shots = 2) {
  renderSection(language);
  await waitFor(() => expect(screen.getAllByTestId('script-shot')).toHaveLength(shots));
  return userEvent.setup();
}

/** A reply the cloud gives at once, with the task's own number. */
const syncReply = (taskNo: string, reply: string) => ({ taskNo, status: 'SUCCESS', executionMode: 'SYNC', resultData: reply });
const userMessage = (submission: Record<string, unknown>) =>
  new TextDecoder().decode(Uint8Array.from(atob((submission.inputParams as { userMessage: string }).userMessage), (c) => c.charCodeAt(0)));

const last = <T,>(list: readonly T[]) => list[list.length - 1];

describe('the list', () => {
  it('shows every shot with its fields, filters by part and reports the load', async () => {
    await ready();
    expect(screen.getByTestId('script-shot-count')).toHaveTextContent('全部分镜｜2 个镜头');
    const first = screen.getByRole('article', { name: '雨夜' });
    for (const text of ['EP01_SC01', '5s', '街口', '推镜', '角色：林夏', '场景：街口', '道具：无', '林夏：我回来了']) {
      expect(first).toHaveTextContent(text);
    }
    const second = screen.getByRole('article', { name: '码头' });
    for (const text of ['EP02_SC12', '未设置时长', '未填写', '角色：无', '无对白']) expect(second).toHaveTextContent(text);

    const user = userEvent.setup();
    await user.click(within(screen.getByRole('navigation')).getByRole('button', { name: 'part02' }));
    expect(screen.getByTestId('script-shot-count')).toHaveTextContent('part02｜1 个镜头');
    expect(screen.getAllByTestId('script-shot')).toHaveLength(1);
    expect(
      within(screen.getByRole('navigation'))
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['全部', 'part01', 'part02']);

    expect(statuses.map((s) => [s.state, s.message, s.detail])).toEqual([
      ['running', '加载分镜脚本', 'assets/script/voice_scenes_out_part*.json'],
      ['success', '分镜脚本已加载', '剧本分片 3｜分镜文件 2'],
    ]);
  });

  it('speaks English, and says so when there is nothing yet', async () => {
    store = Object.assign(fakeAssetStore({}), { get: async () => PROJECT });
    renderSection('en-US');
    expect(await screen.findByText('No storyboard scripts yet. Choose a script part and start the breakdown.')).toBeInTheDocument();
    expect(screen.getByTestId('script-shot-count')).toHaveTextContent('All shots｜0 shots');
    expect(screen.getByRole('checkbox', { name: 'Overwrite existing files' })).not.toBeChecked();
    expect(screen.getByRole('button', { name: 'Start breakdown' })).toBeEnabled();
    expect(last(statuses)).toMatchObject({
      state: 'success',
      message: 'Storyboard scripts loaded',
      detail: 'Script parts 0｜Storyboard files 0',
    });
  });

  it("fails the whole load on an unreadable storyboard, with the reader's text", async () => {
    store.files[PART2] = '{ broken';
    renderSection();
    await waitFor(() => expect(last(statuses)).toMatchObject({ state: 'error', message: '加载分镜脚本失败' }));
    expect(await screen.findByText(/^加载分镜脚本失败：/)).toBeInTheDocument();
    expect(screen.queryAllByTestId('script-shot')).toHaveLength(0);
  });
});

describe('a breakdown run', () => {
  it('skips existing storyboards, renumbers a two-chapter answer and lists a failing part while the others go on', async () => {
    store.files[PART1] = '  \n';
    store.files['assets/pre_clipped/剧本_part4.txt'] = '   ';
    const replies: Record<string, string> = {
      第一段剧本: '```json\n{"scenes":[{"scene_id":"x","scene_title":"一"}]}\n```',
      第三段剧本: '好的 {"chapters":[{"chapter_title":"第1集","scenes":[{}]},{"chapter_title":"第2集","scenes":[{},{}]}]}',
    };
    api.submit((request) => {
      const message = userMessage(request.body as Record<string, unknown>);
      return { body: { code: 200, data: syncReply(`T-${message}`, replies[message] ?? '') } };
    });
    const user = await ready('zh-CN', 1);
    await user.click(screen.getByRole('button', { name: '开始分拆' }));
    await waitFor(() => expect(last(statuses)).toMatchObject({ state: 'error', message: '分镜脚本处理失败' }));

    // Part 2 has a storyboard: no task; part 4 is empty: no task either.
    expect(api.submissions().map((s) => [s.taskCode, s.projectCode, userMessage(s)])).toEqual([
      ['scene_breakdown_plot_ref_mode', 'AB12', '第一段剧本'],
      ['scene_breakdown_plot_ref_mode', 'AB12', '第三段剧本'],
    ]);
    expect(JSON.parse(store.files[PART1])).toEqual({ scenes: [{ scene_id: 'EP01_SC01', scene_number: 'EP01_SC01', scene_title: '一' }] });
    const part3 = store.files[PART3];
    expect(part3.endsWith('}\n')).toBe(true);
    expect(JSON.parse(part3)).toEqual({
      chapters: [
        { chapter_title: '第3集', chapter_number: 3, scenes: [{ scene_id: 'EP03_SC01', scene_number: 'EP03_SC01' }] },
        {
          chapter_title: '第4集',
          chapter_number: 4,
          scenes: [
            { scene_id: 'EP04_SC01', scene_number: 'EP04_SC01' },
            { scene_id: 'EP04_SC02', scene_number: 'EP04_SC02' },
          ],
        },
      ],
    });
    expect(last(statuses).detail).toBe('剧本_part4.txt: 分片文件内容为空：剧本_part4.txt');
    expect(await screen.findByText('分镜脚本处理失败 1 个分片')).toBeInTheDocument();
    await waitFor(() => expect(screen.getByTestId('script-shot-count')).toHaveTextContent('全部分镜｜5 个镜头'));
    expect(statuses.map((s) => s.message)).toEqual(expect.arrayContaining(['开始分镜脚本生成', '正在生成分镜脚本', '远端分镜任务处理中']));
    expect(statuses.find((s) => s.message === '远端分镜任务处理中')).toMatchObject({ detail: 'TaskNo: T-第一段剧本' });
  });

  it("reports success with the counts, and an unusable answer as each part's failure", async () => {
    api.submit(syncReply('T1', '{"scenes":[]}'));
    const user = await ready();
    await user.click(screen.getByRole('button', { name: '开始分拆' }));
    await waitFor(() =>
      expect(last(statuses)).toMatchObject({ state: 'success', message: '分镜脚本处理完成', detail: '生成 1 个分片｜跳过 2 个已存在文件' }),
    );
    expect(await screen.findByText('生成 1 个分片｜跳过 2 个已存在文件')).toBeInTheDocument();
    expect(api.submissions()).toHaveLength(1);

    const before = { ...store.files };
    api.submit(syncReply('T2', '模型没有给出 JSON'));
    await user.click(screen.getByRole('checkbox', { name: '覆盖已存在文件' }));
    await user.click(screen.getByRole('button', { name: '开始分拆' }));
    await waitFor(() => expect(last(statuses)).toMatchObject({ state: 'error', message: '分镜脚本处理失败' }));
    expect(last(statuses).detail?.split('\n')).toEqual(
      ['剧本_part1.txt', '剧本_part2.txt', '剧本_part3.txt'].map((file) => `${file}: AI 返回内容不是有效 JSON`),
    );
    expect(store.files).toEqual(before);
    expect(await screen.findByText('分镜脚本处理失败 3 个分片')).toBeInTheDocument();
  });

  it('runs one job at a time with only stop enabled, stops on request, and a new run starts afresh', async () => {
    api.submit({ taskNo: 'T-slow', status: 'PENDING' }).statuses({ status: 'RUNNING', progress: 40 });
    const user = await ready();
    await user.selectOptions(screen.getByRole('combobox', { name: '剧本分片' }), 'part03');
    await user.click(screen.getByRole('button', { name: '开始分拆' }));
    const stop = await screen.findByRole('button', { name: '停止分拆' });
    await waitFor(() => expect(api.submissions()).toHaveLength(1));
    expect(stop).toBeEnabled();
    expect(screen.queryByRole('button', { name: '开始分拆' })).toBeNull();
    expect(screen.getByRole('button', { name: '刷新' })).toBeDisabled();
    expect(screen.getByRole('combobox', { name: '剧本分片' })).toBeDisabled();
    expect(screen.getByRole('checkbox', { name: '覆盖已存在文件' })).toBeDisabled();
    for (const edit of screen.getAllByRole('button', { name: /^编辑 / })) expect(edit).toBeDisabled();

    await user.click(stop);
    expect(statuses).toContainEqual(expect.objectContaining({ message: '正在停止分镜脚本处理', detail: '等待当前远端任务返回' }));
    expect(await screen.findByText('已请求停止当前分镜脚本处理任务')).toBeInTheDocument();
    await waitFor(() => expect(last(statuses)).toMatchObject({ state: 'idle', message: '分镜脚本处理已停止' }));
    expect(store.files[PART3]).toBeUndefined();

    api.submit(syncReply('T-again', '{"scenes":[{}]}'));
    await user.click(await screen.findByRole('button', { name: '开始分拆' }));
    await waitFor(() => expect(last(statuses)).toMatchObject({ state: 'success', message: '分镜脚本处理完成' }));
    expect(JSON.parse(store.files[PART3])).toEqual({ scenes: [{ scene_id: 'EP03_SC01', scene_number: 'EP03_SC01' }] });
  });

  it('belongs to the workspace: a section mounted again shows the run with its stop, starts no second and shows the result', async () => {
    let released = false;
    api.submit({ taskNo: 'T-held', status: 'PENDING' });
    api.route('GET', /^\/member\/task\/status\//, () => ({
      body: {
        code: 200,
        data: released
          ? { taskNo: 'T-held', status: 'SUCCESS', resultData: '{"scenes":[{},{}]}' }
          : { taskNo: 'T-held', status: 'RUNNING', progress: 40 },
      },
    }));
    const user = await ready();
    await user.selectOptions(screen.getByRole('combobox', { name: '剧本分片' }), 'part03');
    await user.click(screen.getByRole('button', { name: '开始分拆' }));
    await waitFor(() => expect(api.submissions()).toHaveLength(1));

    cleanup();
    await ready();
    expect(await screen.findByRole('button', { name: '停止分拆' })).toBeEnabled();
    expect(screen.queryByRole('button', { name: '开始分拆' })).toBeNull();
    expect(screen.getByRole('combobox', { name: '剧本分片' })).toBeDisabled();

    released = true;
    await waitFor(() => expect(screen.getByTestId('script-shot-count')).toHaveTextContent('全部分镜｜4 个镜头'));
    expect(await screen.findByRole('button', { name: '开始分拆' })).toBeEnabled();
    expect(api.submissions()).toHaveLength(1);
    expect(JSON.parse(store.files[PART3])).toMatchObject({ scenes: [{ scene_id: 'EP03_SC01' }, { scene_id: 'EP03_SC02' }] });
  });

  it.each([
    ['zh-CN', '开始分拆', '分镜脚本处理失败', '分镜脚本处理失败：任务服务不可用'],
    ['en-US', 'Start breakdown', 'Storyboard script processing failed', 'Storyboard script processing failed: 任务服务不可用'],
  ] as const)('a run that fails to start says why (%s)', async (language, startLabel, title, notice) => {
    // The run cannot get at its task client: the run itself fails, not one of its parts.
    const deps = {
      store,
      get client(): StoryboardScriptsDeps['client'] {
        throw new Error('任务服务不可用');
      },
    };
    renderSection(language, deps);
    await waitFor(() => expect(screen.getAllByTestId('script-shot')).toHaveLength(2));
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: startLabel }));
    expect(await screen.findByText(notice)).toBeInTheDocument();
    expect(last(statuses)).toMatchObject({ state: 'error', message: title, detail: '任务服务不可用' });
    expect(screen.getByRole('button', { name: startLabel })).toBeEnabled();
    expect(api.submissions()).toHaveLength(0);
  });

  it('stops when the workspace closes, in English', async () => {
    api.submit({ taskNo: 'T-slow', status: 'PENDING' }).statuses({ status: 'RUNNING' });
    const user = await ready('en-US');
    await user.selectOptions(screen.getByRole('combobox', { name: 'Script part' }), 'part03');
    await user.click(screen.getByRole('button', { name: 'Start breakdown' }));
    await waitFor(() => expect(api.submissions()).toHaveLength(1));
    requestProjectCancellation(PROJECT.id);
    await waitFor(() => expect(last(statuses)).toMatchObject({ state: 'idle', message: 'Storyboard script processing stopped' }));
    expect(await screen.findByRole('button', { name: 'Start breakdown' })).toBeEnabled();
    expect(store.files[PART3]).toBeUndefined();
  });
});

describe('an unusable answer in English', () => {
  it.each([
    ['prose', '模型没有给出 JSON', 'AI returned invalid JSON'],
    ['a broken brace span', '结果：{"scenes": [}', 'AI returned invalid JSON'],
  ])('%s fails the part with the English reply error', async (_case, reply, error) => {
    api.submit(syncReply('T-en', reply));
    const user = await ready('en-US');
    await user.selectOptions(screen.getByRole('combobox', { name: 'Script part' }), 'part03');
    await user.click(screen.getByRole('button', { name: 'Start breakdown' }));
    await waitFor(() => expect(last(statuses)).toMatchObject({ state: 'error', message: 'Storyboard script processing failed' }));
    expect(last(statuses).detail).toBe(`剧本_part3.txt: ${error}`);
    expect(store.files[PART3]).toBeUndefined();
  });
});

describe('editing a shot', () => {
  it('saves the shot stored as "12" in part 2 as EP02_SC12, keeping its locations under sets, one shot at a time', async () => {
    const user = await ready();
    await user.click(screen.getByRole('button', { name: '编辑 EP02_SC12' }));
    const form = screen.getByRole('form', { name: '编辑分镜 EP02_SC12' });
    expect(screen.getByRole('button', { name: '编辑 EP01_SC01' })).toBeDisabled();
    expect(within(form).getByLabelText('场景')).toHaveValue('码头');
    await user.clear(within(form).getByLabelText('场景'));
    await user.type(within(form).getByLabelText('场景'), '码头，灯塔');
    await user.type(within(form).getByLabelText('时长（秒）'), '8');
    await user.type(within(form).getByLabelText('角色'), '林夏、顾言');
    await user.click(within(form).getByRole('button', { name: '保存' }));

    expect(await screen.findByText('EP02_SC12 已保存')).toBeInTheDocument();
    const written = JSON.parse(store.files[PART2]) as { chapters: { chapter_title: string; scenes: Record<string, unknown>[] }[] };
    expect(written.chapters[0].chapter_title).toBe('第2集');
    expect(written.chapters[0].scenes[0]).toMatchObject({
      scene_number: '12',
      scene_title: '码头',
      duration: 8,
      sets: ['码头', '灯塔'],
      characters: ['林夏', '顾言'],
      keep: 1,
    });
    expect(written.chapters[0].scenes[0]).not.toHaveProperty('scenes');
    expect(last(statuses)).toMatchObject({ message: '分镜脚本已加载' });
    expect(statuses).toContainEqual(expect.objectContaining({ message: '分镜已保存', detail: `EP02_SC12 -> ${PART2}` }));
    await waitFor(() => expect(screen.getByRole('article', { name: '码头' })).toHaveTextContent('8s'));
  });

  it('drops the draft on cancel, and shows the reason when the shot is gone, in English', async () => {
    const user = await ready('en-US');
    await user.click(screen.getByRole('button', { name: 'Edit EP01_SC01' }));
    await user.type(screen.getByLabelText('Title'), '改');
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('form')).toBeNull();
    expect(screen.getByRole('article', { name: '雨夜' })).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Edit EP01_SC01' }));
    store.files[PART1] = json({ scenes: [{ scene_id: 'EP01_SC07' }] });
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Failed to save shot: Shot EP01_SC01 not found')).toBeInTheDocument();
    expect(screen.getByRole('form', { name: 'Edit shot EP01_SC01' })).toBeInTheDocument();
    expect(writesOf(store)).toHaveLength(0);
  });
});
