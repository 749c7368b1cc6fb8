import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { createFakeTaskApi, type FakeAnswer, type FakeTaskApi } from '../../services/cloud-tasks/testing/fakeTaskApi';
import { projectFileNotThere, type Project } from '../../services/projects';
import { onWorkspaceStatus, type WorkspaceStatusDetail } from '../../services/workspace-tasks';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import type { WorkspaceSection } from '../workspace';
import { CharacterWardrobeSection } from './CharacterWardrobeSection';

// The costume section over the fake shell's project files and a loopback-style fake cloud: the
// characters and parts it shows, "新增角色" refusing a name already listed, and "开始生成" asking
// before it replaces a list that names characters.

const ROOT = '/home/u/QuorVel/projects/rf-1';
const LIST = 'assets/script/step1_out.json';

const PROJECT: Project = {
  id: 'rf-1',
  projectName: '雨巷',
  projectType: '参考生图',
  projectMode: '解说模式',
  videoResolution: { width: 1280, height: 720, aspectRatio: '16:9' },
  style: { name: 'Ink' },
  scriptLanguage: '中文剧本',
  redrawTarget: '',
  redrawStylePrompt: '',
  characterReferenceImageMode: '',
  projectPath: ROOT,
  createdAt: '2024-05-01 10:00:00',
  updatedAt: '2024-05-01 10:00:00',
};

const SECTION: WorkspaceSection = {
  id: 'reference-image-character',
  title: '角色服装生成',
  componentKey: 'reference-to-image-tab',
  icon: '👗',
  description: '',
  tips: ['', ''],
  textKey: 'projects.sections.referenceImage.character',
};

const LIST_TEXT = JSON.stringify({ characters: [{ name: '林夕', gender: '女', description: '长发' }] }, null, 2);

let shell: FakeShell;
let api: FakeTaskApi;
let disk: Map<string, string>;

function namesIn(dir: unknown, extension?: unknown): string[] {
  const prefix = `${String(dir)}/`;
  return [...disk.keys()]
    .filter((path) => path.startsWith(prefix) && !path.slice(prefix.length).includes('/'))
    .map((path) => path.slice(prefix.length))
    .filter((name) => !extension || name.endsWith(`.${String(extension)}`));
}

const replied = (text: string): FakeAnswer => ({
  body: { code: 200, data: { taskNo: 'T1', status: 'SUCCESS', executionMode: 'SYNC', resultData: text } },
});

beforeEach(() => {
  disk = new Map([
    [LIST, LIST_TEXT],
    ['assets/script/voice_scenes_out_part02.json', JSON.stringify({ use_default_clothing: 'fasle', scenes: [] })],
    [
      'assets/script/wardrobe_part02.json',
      JSON.stringify({ character_wardrobe: [{ name: '林夕', to_sc: 'EP02_SC07', clothing: '雨衣' }] }),
    ],
  ]);
  api = createFakeTaskApi();
  api.route('GET', /^\/client\/config-items/, () => ({
    body: { code: 200, msg: 'ok', data: [{ code: 'sd', title: '即梦', value: { service: 'seedream', taskCode: 'seedream_image' } }] },
  }));
  api.submit(() => replied('```json\n{"characters":[{"name":"周航"}]}\n```'));
  vi.stubGlobal('fetch', api.fetch);
  shell = installFakeShell()
    .answer('app_log', null)
    .answer('quorvel_get_base_url', api.baseUrl)
    .answer('quorvel_auth_get_state', { token: 'tok', userInfo: null })
    .answer('list_project_files', ({ relativeDir, extension }) => namesIn(relativeDir, extension))
    .answer(
      'read_project_text_file',
      ({ relativePath }) => disk.get(String(relativePath)) ?? Promise.reject(projectFileNotThere(String(relativePath))),
    )
    .answer('write_project_text_file', ({ relativePath, content }) => {
      disk.set(String(relativePath), String(content));
      return true;
    });
});

afterEach(() => {
  shell.uninstall();
  vi.unstubAllGlobals();
});

async function ready(language: 'zh-CN' | 'en-US') {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
        <CharacterWardrobeSection project={PROJECT} section={SECTION} screen={{ kind: 'character-wardrobe' }} stamps={{}} />
        <Toaster />
      </UiLanguageProvider>
    </QueryClientProvider>,
  );
  await waitFor(() => expect(screen.getAllByTestId('character-card')).toHaveLength(1));
  return userEvent.setup();
}

const writes = () => shell.callsOf('write_project_text_file');

const TEXTS = {
  'zh-CN': {
    counts: '角色 1｜服装条目 1｜缺图 1',
    part: '02 推荐 · 1',
    add: '新增角色',
    name: '角色名称',
    save: '保存',
    duplicate: '新增角色失败：角色名称“林夕”已存在',
    added: '已新增角色：周航',
    start: '开始生成',
    replace: '替换角色列表',
    cancel: '取消',
    confirm: '替换并生成',
  },
  'en-US': {
    counts: 'Characters 1 | Costumes 1 | Missing 1',
    part: '02 suggested · 1',
    add: 'Add character',
    name: 'Character name',
    save: 'Save',
    duplicate: 'Failed to add character: The character name “林夕” already exists',
    added: 'Character added: 周航',
    start: 'Start generating',
    replace: 'Replace the character list',
    cancel: 'Cancel',
    confirm: 'Replace and generate',
  },
} as const;

describe.each(Object.entries(TEXTS))('in %s', (language, text) => {
  it('shows the character with its costume and the suggested part', async () => {
    await ready(language as 'zh-CN');
    expect(screen.getByTestId('wardrobe-counts')).toHaveTextContent(text.counts);
    const card = screen.getByTestId('character-card');
    expect(card).toHaveTextContent('林夕');
    expect(card).toHaveTextContent('EP02_SC07');
    expect(screen.getByRole('button', { name: text.part })).toHaveAttribute('aria-pressed', 'true');
  });

  it('refuses a name already listed and leaves the file unchanged, then adds a new one', async () => {
    const user = await ready(language as 'zh-CN');
    await user.click(screen.getByRole('button', { name: text.add }));
    const dialog = await screen.findByRole('dialog', { name: text.add });
    await user.type(within(dialog).getByRole('textbox', { name: text.name }), '林夕');
    expect(within(dialog).getByTestId('character-preview')).toHaveTextContent('"是否需要配音": "待分镜"');
    await user.click(within(dialog).getByRole('button', { name: text.save }));
    expect(await screen.findByText(text.duplicate)).toBeInTheDocument();
    expect(disk.get(LIST)).toBe(LIST_TEXT);
    expect(writes()).toEqual([]);
    expect(screen.getByRole('dialog', { name: text.add })).toBeInTheDocument();

    const name = within(dialog).getByRole('textbox', { name: text.name });
    await user.clear(name);
    await user.type(name, ' 周航 ');
    await user.click(within(dialog).getByRole('button', { name: text.save }));
    expect(await screen.findByText(text.added)).toBeInTheDocument();
    expect(JSON.parse(disk.get(LIST) ?? '').characters.map((c: { name: string }) => c.name)).toEqual(['林夕', '周航']);
    await waitFor(() => expect(screen.getAllByTestId('character-card')).toHaveLength(2));
  });

  it('asks before replacing a list that names characters', async () => {
    const user = await ready(language as 'zh-CN');
    await user.click(screen.getByRole('button', { name: text.start }));
    let dialog = await screen.findByRole('dialog', { name: text.replace });
    await user.click(within(dialog).getByRole('button', { name: text.cancel }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(api.submissions()).toEqual([]);
    expect(disk.get(LIST)).toBe(LIST_TEXT);

    await user.click(screen.getByRole('button', { name: text.start }));
    dialog = await screen.findByRole('dialog', { name: text.replace });
    await user.click(within(dialog).getByRole('button', { name: text.confirm }));
    await waitFor(() => expect(JSON.parse(disk.get(LIST) ?? '{}')).toEqual({ characters: [{ name: '周航' }] }));
    expect(api.submissions()).toEqual([expect.objectContaining({ taskCode: 'character_design' })]);
  });
});

it('generates without asking when the list is absent', async () => {
  disk.delete(LIST);
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
        <CharacterWardrobeSection project={PROJECT} section={SECTION} screen={{ kind: 'character-wardrobe' }} stamps={{}} />
      </UiLanguageProvider>
    </QueryClientProvider>,
  );
  const user = userEvent.setup();
  await user.click(await screen.findByRole('button', { name: '开始生成' }));
  await waitFor(() => expect(disk.get(LIST)).toBe(JSON.stringify({ characters: [{ name: '周航' }] }, null, 2)));
  expect(screen.queryByRole('dialog')).toBeNull();
});

it('asks before replacing a list that is there but cannot be read', async () => {
  const user = await ready('zh-CN');
  shell.answer('read_project_text_file', ({ relativePath }) =>
    relativePath === LIST
      ? Promise.reject(new Error('Permission denied'))
      : (disk.get(String(relativePath)) ?? Promise.reject(projectFileNotThere(String(relativePath)))),
  );
  await user.click(screen.getByRole('button', { name: '开始生成' }));
  const dialog = await screen.findByRole('dialog', { name: TEXTS['zh-CN'].replace });
  await user.click(within(dialog).getByRole('button', { name: TEXTS['zh-CN'].cancel }));
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  expect(api.submissions()).toEqual([]);
  expect(disk.get(LIST)).toBe(LIST_TEXT);
});

// The cloud holds the picture task until released; a download would mean a stopped run stored it.
function heldPictureTask() {
  let answer: (result: FakeAnswer) => void = () => undefined;
  api.submit(() => new Promise<FakeAnswer>((resolve) => (answer = resolve)));
  const statuses: WorkspaceStatusDetail[] = [];
  const off = onWorkspaceStatus((detail) => statuses.push(detail));
  shell.answer('download_project_file', () => {
    throw new Error('a stopped run stores nothing');
  });
  return { release: (result: FakeAnswer) => answer(result), statuses, off };
}

it('locks everything but stop while pictures are drawn; a stop ends the run before it stores the picture', async () => {
  const { release, statuses, off } = heldPictureTask();
  const user = await ready('zh-CN');
  await waitFor(() => expect(screen.getByRole('combobox', { name: '图片生成服务' })).toHaveValue('seedream::seedream_image'));
  await user.click(screen.getByRole('button', { name: '生成服装图' }));
  await waitFor(() => expect(api.submissions()).toHaveLength(1));
  expect(screen.getByText('处理中')).toBeInTheDocument();
  for (const name of ['开始生成', '刷新', '新增角色', '设计所选分片服装']) expect(screen.getByRole('button', { name })).toBeDisabled();
  await user.click(screen.getByRole('button', { name: '停止生成' }));
  expect(statuses.at(-1)).toMatchObject({ state: 'warning', message: '正在停止任务' });
  release({
    body: {
      code: 200,
      data: { taskNo: 'T2', status: 'SUCCESS', executionMode: 'SYNC', resultData: { imageUrl: 'https://files.test/c.jpg' } },
    },
  });
  await waitFor(() => expect(screen.getByRole('button', { name: '开始生成' })).toBeEnabled());
  expect(statuses.some((s) => s.state === 'warning' && s.message === '服装图片生成已停止')).toBe(true);
  expect(shell.callsOf('download_project_file')).toEqual([]);
  expect(screen.getByRole('button', { name: '停止生成' })).toBeDisabled();
  off();
});

it('belongs to the workspace: leaving keeps the picture run, coming back shows it with a stop that reaches it', async () => {
  const { release, statuses, off } = heldPictureTask();
  let user = await ready('zh-CN');
  await waitFor(() => expect(screen.getByRole('combobox', { name: '图片生成服务' })).toHaveValue('seedream::seedream_image'));
  await user.click(screen.getByRole('button', { name: '生成服装图' }));
  await waitFor(() => expect(api.submissions()).toHaveLength(1));

  cleanup();
  user = await ready('zh-CN');
  expect(screen.getByText('处理中')).toBeInTheDocument();
  expect(screen.getByRole('button', { name: '生成服装图' })).toBeDisabled();
  await user.click(screen.getByRole('button', { name: '停止生成' }));
  release({
    body: {
      code: 200,
      data: { taskNo: 'T2', status: 'SUCCESS', executionMode: 'SYNC', resultData: { imageUrl: 'https://files.test/c.jpg' } },
    },
  });
  await waitFor(() => expect(screen.getByRole('button', { name: '生成服装图' })).toBeEnabled());
  expect(statuses.some((s) => s.state === 'warning' && s.message === '服装图片生成已停止')).toBe(true);
  expect(shell.callsOf('download_project_file')).toEqual([]);
  expect(api.submissions()).toHaveLength(1);
  off();
});
