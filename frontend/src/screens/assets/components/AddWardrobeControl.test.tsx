import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent, { type UserEvent } from '@testing-library/user-event';
import { Toaster } from 'sonner';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { createFakeTaskApi, type FakeAnswer } from '../../../services/cloud-tasks/testing/fakeTaskApi';
import { installFakeShell, type FakeShell } from '../../../shell/testing';
import { projectFileNotThere } from '../../../services/projects';
import { AddWardrobeControl, type AddWardrobeControlProps } from './AddWardrobeControl';

// The add-wardrobe control over the fake shell's project commands (an in-memory project folder)
// and the fake cloud task API.

const PROJECT_PATH = '/home/u/QuorVel/projects/p-1';
const WARDROBE_FILE = 'assets/script/wardrobe_part01.json';

const storyboard = (ids: string[]) =>
  JSON.stringify({ chapters: [{ scenes: ids.map((id) => ({ scene_number: id, narration: `镜头 ${id}` })) }] });

const baseProject = (): Record<string, string> => ({
  'assets/pre_clipped/猫_part01.txt': '第一集：林月潜入王府。',
  'assets/pre_clipped/猫_part02.txt': '第二集',
  'assets/script/voice_scenes_out_part01.json': storyboard(['EP01_SC01', 'EP01_SC02', 'EP01_SC03', 'EP01_SC04']),
  'assets/script/voice_scenes_out_part02.json': JSON.stringify({ scenes: [] }),
});

function answerProject(shell: FakeShell, files: Record<string, string>) {
  const disk = new Map(Object.entries(files));
  const namesIn = (dir: unknown, extension?: unknown) => {
    const prefix = `${String(dir)}/`;
    return [...disk.keys()]
      .filter((path) => path.startsWith(prefix) && !path.slice(prefix.length).includes('/'))
      .map((path) => path.slice(prefix.length))
      .filter((name) => !extension || name.toLowerCase().endsWith(`.${String(extension).toLowerCase()}`));
  };
  shell
    .answer('app_log', null)
    .answer('list_project_text_files', ({ relativeDir }) => namesIn(relativeDir, 'txt'))
    .answer('list_project_files', ({ relativeDir, extension }) => namesIn(relativeDir, extension))
    .answer(
      'read_project_text_file',
      ({ relativePath }) => disk.get(String(relativePath)) ?? Promise.reject(projectFileNotThere(String(relativePath))),
    )
    .answer('write_project_text_file', ({ relativePath, content }) => {
      disk.set(String(relativePath), String(content));
      return true;
    })
    .answer('copy_local_file_to_project', ({ sourceFilePath, relativePath }) => {
      disk.set(String(relativePath), `copy of ${String(sourceFilePath)}`);
      return relativePath;
    });
  return disk;
}

function answerCloud(shell: FakeShell, reply: (message: string) => FakeAnswer | Promise<FakeAnswer>) {
  const api = createFakeTaskApi();
  api.submit((request) => {
    const inputs = (request.body as { inputParams: { userMessage: string } }).inputParams;
    return reply(decode(inputs.userMessage));
  });
  vi.stubGlobal('fetch', api.fetch);
  shell.answer('quorvel_get_base_url', api.baseUrl).answer('quorvel_auth_get_state', { token: 'tok', userInfo: null });
  return api;
}

const decode = (base64: string) => new TextDecoder().decode(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
const replied = (text: string): FakeAnswer => ({
  body: { code: 200, data: { taskNo: 'T1', status: 'SUCCESS', executionMode: 'SYNC', resultData: text } },
});

function renderControl(props: Partial<AddWardrobeControlProps> = {}, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  return render(
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      <AddWardrobeControl projectId="p-1" projectCode="P1" projectPath={PROJECT_PATH} taskLanguageMode="zh" {...props} />
      <Toaster />
    </UiLanguageProvider>,
  );
}

// Opens the dialog and waits until the first EP is chosen.
async function openDialog(user: UserEvent, name = '添加换装', firstEpisode: string | null = 'EP01') {
  await user.click(screen.getByRole('button', { name }));
  const dialog = await screen.findByRole('dialog', { name });
  if (firstEpisode) await waitFor(() => expect(within(dialog).getByRole('combobox', { name: 'EP' })).toHaveTextContent(firstEpisode));
  return dialog;
}

async function choose(user: UserEvent, dialog: HTMLElement, combobox: string, option: string) {
  await user.click(within(dialog).getByRole('combobox', { name: combobox }));
  await user.click(await screen.findByRole('option', { name: option }));
}

const entriesOf = (text: string | undefined) => {
  const value: unknown = JSON.parse(text ?? 'null');
  return Array.isArray(value) ? value : (value as { character_wardrobe: unknown[] }).character_wardrobe;
};

// jsdom lacks what the select list asks of elements when opened by pointer.
beforeAll(() => {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => undefined;
  Element.prototype.scrollIntoView ??= () => undefined;
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('the add-wardrobe dialog', () => {
  it('moves the shot selects together, clears them on the placeholder and on another EP, and tells an EP without shots', async () => {
    const shell = installFakeShell();
    answerProject(shell, baseProject());
    const user = userEvent.setup();
    renderControl();
    const dialog = await openDialog(user);
    const start = () => within(dialog).getByRole('combobox', { name: '起始分镜' });
    const end = () => within(dialog).getByRole('combobox', { name: '结束分镜' });
    expect(start()).toHaveTextContent('请选择起始分镜');
    expect(within(dialog).getByRole('button', { name: 'AI辅助生成' })).toBeDisabled();
    expect(within(dialog).getByRole('button', { name: '保存' })).toBeDisabled();

    await choose(user, dialog, '结束分镜', 'EP01_SC02');
    expect(start()).toHaveTextContent('EP01_SC02');
    await choose(user, dialog, '起始分镜', 'EP01_SC04');
    expect(end()).toHaveTextContent('EP01_SC04');
    await choose(user, dialog, '起始分镜', 'EP01_SC01');
    expect([start().textContent, end().textContent]).toEqual(['EP01_SC01', 'EP01_SC04']);
    expect(within(dialog).getByRole('button', { name: 'AI辅助生成' })).toBeEnabled();
    expect(within(dialog).getByRole('button', { name: '保存' })).toBeEnabled();

    await choose(user, dialog, '结束分镜', '请选择结束分镜');
    expect([start().textContent, end().textContent]).toEqual(['请选择起始分镜', '请选择结束分镜']);

    await choose(user, dialog, '起始分镜', 'EP01_SC03');
    await choose(user, dialog, 'EP', 'EP02');
    expect(within(dialog).queryByRole('combobox', { name: '起始分镜' })).not.toBeInTheDocument();
    expect(within(dialog).getByText('此 EP 的分镜文件中未解析到可选分镜，无法添加换装。请先检查或重新生成分镜。')).toBeInTheDocument();
    expect(within(dialog).getByRole('button', { name: '保存' })).toBeDisabled();
    await choose(user, dialog, 'EP', 'EP01');
    expect(start()).toHaveTextContent('请选择起始分镜');
  });

  it('designs with the AI (an object-only reply), cannot close meanwhile, then appends the wardrobe and awaits onSaved before the toast', async () => {
    const shell = installFakeShell();
    const disk = answerProject(shell, {
      ...baseProject(),
      [WARDROBE_FILE]: JSON.stringify([
        { name: '阿青', from_sc: 'EP01_SC01', to_sc: 'EP01_SC01', redesign_reason: '雨夜', clothing: '蓑衣' },
      ]),
    });
    let answerDesign: (answer: FakeAnswer) => void = () => undefined;
    const api = answerCloud(shell, () => new Promise<FakeAnswer>((resolve) => (answerDesign = resolve)));
    let finishReload: () => void = () => undefined;
    const onSaved = vi.fn(() => new Promise<void>((resolve) => (finishReload = resolve)));
    const user = userEvent.setup();
    renderControl({ onSaved });
    const dialog = await openDialog(user);

    await user.type(within(dialog).getByRole('textbox', { name: '角色名称' }), '林月');
    await choose(user, dialog, '起始分镜', 'EP01_SC02');
    await choose(user, dialog, '结束分镜', 'EP01_SC03');
    await user.type(within(dialog).getByRole('textbox', { name: '换装要求（可选）' }), '避免鲜艳颜色');
    await user.click(within(dialog).getByRole('button', { name: 'AI辅助生成' }));
    await waitFor(() => expect(api.submissions()).toHaveLength(1));

    // While the design runs the dialog stays open and its actions wait.
    expect(within(dialog).getByRole('button', { name: '取消' })).toBeDisabled();
    expect(within(dialog).getByRole('button', { name: 'AI辅助生成' })).toHaveAttribute('aria-busy', 'true');
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog', { name: '添加换装' })).toBeInTheDocument();

    const [submitted] = api.submissions();
    expect(submitted).toMatchObject({ projectCode: 'P1', taskCode: 'character_wardrobe_design_new', inputParams: { type: 'chat' } });
    const prompt = decode((submitted.inputParams as { userMessage: string }).userMessage).split('\n');
    expect(prompt.slice(0, 4)).toEqual([
      '请你为 林月 角色，完成在下面剧本情节的换装设计。',
      '用户前置要求：避免鲜艳颜色。你必须严格按照用户要求来生成。',
      '以下是 EP01 的剧本:',
      '第一集：林月潜入王府。',
    ]);

    answerDesign(replied('```json\n{"redesign_reason": "夜探王府", "clothing": "黑色夜行衣"}\n```'));
    expect(await screen.findByText('换装设计已生成')).toBeInTheDocument();
    expect(within(dialog).getByRole('textbox', { name: '换装原因' })).toHaveValue('夜探王府');
    expect(within(dialog).getByRole('textbox', { name: '服装描述' })).toHaveValue('黑色夜行衣');

    await user.clear(within(dialog).getByRole('textbox', { name: '服装描述' }));
    await user.type(within(dialog).getByRole('textbox', { name: '服装描述' }), ' 黑色夜行衣，蒙面 ');
    await user.click(within(dialog).getByRole('button', { name: '保存' }));
    await waitFor(() => expect(onSaved).toHaveBeenCalledWith(1));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(entriesOf(disk.get(WARDROBE_FILE))).toEqual([
      { name: '阿青', from_sc: 'EP01_SC01', to_sc: 'EP01_SC01', redesign_reason: '雨夜', clothing: '蓑衣' },
      { name: '林月', from_sc: 'EP01_SC02', to_sc: 'EP01_SC03', redesign_reason: '夜探王府', clothing: '黑色夜行衣，蒙面' },
    ]);
    // A bare list stays a bare list.
    expect(Array.isArray(JSON.parse(disk.get(WARDROBE_FILE) ?? ''))).toBe(true);
    expect(screen.queryByText('换装已添加')).not.toBeInTheDocument();
    finishReload();
    expect(await screen.findByText('换装已添加')).toBeInTheDocument();
  });

  it('refuses a second wardrobe of the same character and range and leaves the file alone', async () => {
    const shell = installFakeShell();
    const file = JSON.stringify({
      version: 2,
      character_wardrobe: [{ name: '林月', from_sc: 'EP01_SC01', to_sc: 'EP01_SC02', clothing: '旧衣' }],
    });
    const disk = answerProject(shell, { ...baseProject(), [WARDROBE_FILE]: file });
    const onSaved = vi.fn();
    const user = userEvent.setup();
    renderControl({ onSaved });
    const dialog = await openDialog(user);
    await user.type(within(dialog).getByRole('textbox', { name: '角色名称' }), '林月');
    await choose(user, dialog, '起始分镜', 'EP01_SC01');
    await choose(user, dialog, '结束分镜', 'EP01_SC02');
    await user.click(within(dialog).getByRole('button', { name: '保存' }));
    expect(await screen.findByText('添加换装失败：该角色在当前分镜范围内已存在换装设计')).toBeInTheDocument();
    expect(disk.get(WARDROBE_FILE)).toBe(file);
    expect(shell.callsOf('write_project_text_file')).toHaveLength(0);
    expect(onSaved).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog', { name: '添加换装' })).toBeInTheDocument();
  });

  it('reuses an existing wardrobe: status lines, the copied texts, and its .png copied under the new stem', async () => {
    const shell = installFakeShell();
    const disk = answerProject(shell, {
      ...baseProject(),
      [WARDROBE_FILE]: JSON.stringify({
        character_wardrobe: [
          { name: '林月', from_sc: 'EP01_SC01', to_sc: 'EP01_SC02', redesign_reason: '雨夜', clothing: '蓑衣', full_body_front: '正面' },
          { name: '林月', from_sc: 'EP01_SC04', redesign_reason: '无图', clothing: '无图' },
          { name: '阿青', from_sc: 'EP01_SC01', to_sc: 'EP01_SC01', clothing: '青衫' },
        ],
      }),
      'assets/wardrobe/EP01/林月_EP01_SC01_EP01_SC02.png': 'png',
    });
    const user = userEvent.setup();
    renderControl({ onSaved: vi.fn() });
    const dialog = await openDialog(user);
    const status = () => within(dialog).queryByRole('status')?.textContent;
    const needsRange = '请先指定起始和结束分镜，再选择要复用的换装。';

    await user.click(within(dialog).getByRole('radio', { name: '复用已有换装' }));
    expect(within(dialog).getByRole('radio', { name: '复用已有换装' })).toHaveAttribute('aria-checked', 'true');
    expect(within(dialog).queryByRole('textbox', { name: '换装原因' })).not.toBeInTheDocument();
    expect(status()).toBe('请先填写角色名称，再查找该角色的已有换装。');
    await user.type(within(dialog).getByRole('textbox', { name: '角色名称' }), '阿青');
    expect(status()).toBeUndefined();
    expect(within(dialog).getByText(needsRange)).toBeInTheDocument();
    expect(within(dialog).getByRole('combobox', { name: '已有换装' })).toBeDisabled();

    await choose(user, dialog, '起始分镜', 'EP01_SC03');
    await choose(user, dialog, '结束分镜', 'EP01_SC04');
    expect(within(dialog).queryByText(needsRange)).not.toBeInTheDocument();
    expect(status()).toBe('项目中没有该角色已生成图片的换装。');
    await user.clear(within(dialog).getByRole('textbox', { name: '角色名称' }));
    await user.type(within(dialog).getByRole('textbox', { name: '角色名称' }), '林月');
    expect(status()).toBe('这里只显示已经生成图片的换装。');
    expect(within(dialog).getByRole('button', { name: '保存' })).toBeDisabled();

    await user.click(within(dialog).getByRole('combobox', { name: '已有换装' }));
    const options = await screen.findAllByRole('option');
    expect(options.map((option) => option.textContent)).toEqual(['EP01 · EP01_SC01–EP01_SC02 · 林月']);
    expect(options[0].querySelector('img')?.getAttribute('src')).toBe(
      `http://asset.localhost/${encodeURIComponent(`${PROJECT_PATH}/assets/wardrobe/EP01/林月_EP01_SC01_EP01_SC02.png`)}`,
    );
    await user.click(options[0]);
    expect(status()).toBe('已选定换装，保存时会把图片复制到本次分镜范围。');

    await user.click(within(dialog).getByRole('button', { name: '保存' }));
    expect(await screen.findByText('换装已添加')).toBeInTheDocument();
    expect(shell.callsOf('copy_local_file_to_project')).toEqual([
      {
        projectId: 'p-1',
        sourceFilePath: `${PROJECT_PATH}/assets/wardrobe/EP01/林月_EP01_SC01_EP01_SC02.png`,
        relativePath: 'assets/wardrobe/EP01/林月_EP01_SC03_EP01_SC04.png',
      },
    ]);
    expect(entriesOf(disk.get(WARDROBE_FILE)).at(-1)).toEqual({
      name: '林月',
      from_sc: 'EP01_SC03',
      to_sc: 'EP01_SC04',
      redesign_reason: '雨夜',
      clothing: '蓑衣',
      full_body_front: '正面',
    });
  });

  it('a name of another character drops the chosen wardrobe', async () => {
    const shell = installFakeShell();
    answerProject(shell, {
      ...baseProject(),
      [WARDROBE_FILE]: JSON.stringify([{ name: '林月', from_sc: 'EP01_SC01', to_sc: 'EP01_SC01', clothing: '蓑衣' }]),
      'assets/wardrobe/EP01/林月_EP01_SC01_EP01_SC01.jpg': 'jpg',
    });
    const user = userEvent.setup();
    renderControl();
    const dialog = await openDialog(user);
    await user.click(within(dialog).getByRole('radio', { name: '复用已有换装' }));
    await user.type(within(dialog).getByRole('textbox', { name: '角色名称' }), '林月');
    await choose(user, dialog, '起始分镜', 'EP01_SC02');
    await choose(user, dialog, '结束分镜', 'EP01_SC02');
    await choose(user, dialog, '已有换装', 'EP01 · EP01_SC01–EP01_SC01 · 林月');
    expect(within(dialog).getByRole('button', { name: '保存' })).toBeEnabled();
    await user.type(within(dialog).getByRole('textbox', { name: '角色名称' }), '儿');
    expect(within(dialog).getByRole('status')).toHaveTextContent('项目中没有该角色已生成图片的换装。');
    await user.type(within(dialog).getByRole('textbox', { name: '角色名称' }), '{Backspace}');
    expect(within(dialog).getByRole('status')).toHaveTextContent('这里只显示已经生成图片的换装。');
    expect(within(dialog).getByRole('button', { name: '保存' })).toBeDisabled();
  });

  it.each([
    ['no EP with both files', { 'assets/pre_clipped/猫_part01.txt': '第一集' }, false, '未找到同时具有剧本和分镜文件的 EP，请先生成分镜'],
    ['an unreadable script folder', baseProject(), true, '读取换装上下文失败：列目录失败'],
  ])('opening with %s warns and leaves nothing to save', async (_case, files, failing, shown) => {
    const shell = installFakeShell();
    answerProject(shell, files);
    if (failing) shell.answer('list_project_text_files', () => Promise.reject('列目录失败'));
    const user = userEvent.setup();
    renderControl();
    const dialog = await openDialog(user, '添加换装', null);
    expect(await screen.findByText(shown)).toBeInTheDocument();
    expect(within(dialog).getByRole('combobox', { name: 'EP' })).toHaveTextContent('选择 EP');
    expect(within(dialog).getByRole('combobox', { name: 'EP' })).toBeDisabled();
    expect(within(dialog).getByRole('button', { name: '保存' })).toBeDisabled();
  });

  it('in English: the English task code, and an AI reply without a design shown as a failure', async () => {
    const shell = installFakeShell();
    answerProject(shell, baseProject());
    const api = answerCloud(shell, () => replied('{"character_wardrobe": []}'));
    const user = userEvent.setup();
    renderControl({ taskLanguageMode: 'en' }, 'en-US');
    const dialog = await openDialog(user, 'Add Wardrobe');
    expect(
      within(dialog).getByText('Choose a character and target shots, then generate a new wardrobe or reuse one from this project.'),
    ).toBeInTheDocument();
    await user.click(within(dialog).getByRole('button', { name: 'Save' }));
    expect(within(dialog).getByRole('button', { name: 'Save' })).toBeDisabled();
    await choose(user, dialog, 'Start Shot', 'EP01_SC01');
    await choose(user, dialog, 'End Shot', 'EP01_SC01');
    await user.click(within(dialog).getByRole('button', { name: 'AI-assisted generation' }));
    expect(await screen.findByText('Enter a character name first')).toBeInTheDocument();
    expect(api.submissions()).toHaveLength(0);

    await user.type(within(dialog).getByRole('textbox', { name: 'Character Name' }), 'Lin');
    await user.click(within(dialog).getByRole('button', { name: 'AI-assisted generation' }));
    expect(await screen.findByText('Failed to generate wardrobe design: The AI returned no usable wardrobe design')).toBeInTheDocument();
    expect(api.submissions()).toEqual([expect.objectContaining({ taskCode: 'llm_character_wardrobe_design_new_en' })]);
    expect(within(dialog).getByRole('textbox', { name: 'Wardrobe Reason' })).toHaveValue('');
  });
});
