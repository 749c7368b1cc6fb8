import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import type { Project, ProjectInput } from '../../services/projects';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { ProjectFormDialog, type ProjectFormDialogProps } from './ProjectFormDialog';

// The form against the real configuration service over a stubbed page fetch, and the native
// style commands answered by the fake shell.

const item = (code: string, title: string, value: Record<string, unknown>, subtitle?: string) => ({ code, title, subtitle, value });

const standardGroups: Record<string, unknown[]> = {
  project_type_dropdown: [
    item('t2i', '文生图', { value: '文生图' }, '一句话出图'),
    item('pipeline', '精品流程--流水线模式', { value: '精品流程--流水线模式' }, '全流程自动'),
    item('manual', '精品流程-手搓模式', { value: '精品流程-手搓模式' }),
  ],
  project_mode_dropdown: [item('narration', '解说模式', { value: '解说模式' }), item('story', '剧情模式', { value: '剧情模式' })],
  script_language_dropdown: [item('zh', '中文剧本', { value: '中文剧本' })],
  project_resolution_dropdown: [
    item('169', '横屏16:9', { value: '16:9', width: 1280, height: 720 }),
    item('916', '竖屏9:16', { value: '9:16', width: 720, height: 1280 }),
  ],
};

let groups: Record<string, unknown[]>;
let styles: Record<string, unknown>[];
let shell: FakeShell;

beforeEach(() => {
  groups = standardGroups;
  styles = [
    { id: 1, name: 'Ink', imgUrl: 'https://cdn.example/ink.png', sourceType: 'SYSTEM' },
    { id: 2, name: 'Neon', bgColor: '#111111', sourceType: 'SYSTEM' },
    { id: 'c9', name: 'Mine', description: '旧提示词', imgUrl: 'https://cdn.example/mine.png', sourceType: 'CUSTOM' },
  ];
  shell = installFakeShell()
    .answer('app_log', null)
    .answer('quorvel_get_base_url', 'https://cloud.example/')
    .answer('quorvel_auth_get_state', { token: 'tok', userInfo: null })
    .answer('quorvel_config_get_select_style', () => ({ styles }));
  vi.stubGlobal('fetch', async (url: string) => {
    const group = new URL(url).searchParams.get('group') ?? '';
    return new Response(JSON.stringify({ code: 200, msg: 'ok', data: groups[group] ?? [] }), { status: 200 });
  });
});
afterEach(() => vi.unstubAllGlobals());

function renderForm(props: Partial<ProjectFormDialogProps> = {}) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const onSubmit = vi.fn<(input: ProjectInput, base?: ProjectInput) => Promise<void>>(async () => undefined);
  const onOpenChange = vi.fn();
  render(
    <QueryClientProvider client={client}>
      <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
        <ProjectFormDialog open onOpenChange={onOpenChange} onSubmit={onSubmit} {...props} />
        <Toaster />
      </UiLanguageProvider>
    </QueryClientProvider>,
  );
  return { onSubmit, onOpenChange };
}

const radio = (name: string) => screen.getByRole('radio', { name });
const optionsLoaded = () => waitFor(() => expect(radio('文生图')).toBeEnabled());
const styleCard = (name: string) => radio(name).parentElement as HTMLElement;

describe('project form', () => {
  it('creates a pipeline project in story mode with the chosen style', async () => {
    const user = userEvent.setup();
    const { onSubmit } = renderForm();
    const dialog = screen.getByRole('dialog', { name: '新建项目' });
    await optionsLoaded();
    await waitFor(() => expect(radio('Mine')).toHaveAttribute('aria-checked', 'true')); // custom styles come first
    expect(radio('解说模式')).toHaveAttribute('aria-checked', 'true');

    await user.click(radio('精品流程--流水线模式'));
    expect(radio('剧情模式')).toHaveAttribute('aria-checked', 'true');
    await user.click(radio('Ink'));
    await user.type(within(dialog).getByLabelText('项目名称'), '猫咪冒险记');
    await user.click(within(dialog).getByRole('button', { name: '创建项目' }));

    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(onSubmit.mock.calls[0][1]).toBeUndefined(); // a new project has no earlier record
    expect(onSubmit.mock.calls[0][0]).toMatchObject({
      projectName: '猫咪冒险记',
      projectType: '精品流程--流水线模式',
      projectMode: '剧情模式',
      scriptLanguage: '中文剧本',
      videoResolution: { width: 1280, height: 720 },
      style: { name: 'Ink', imgUrl: 'https://cdn.example/ink.png' },
      redrawTarget: '',
      redrawStylePrompt: '',
    });
  });

  it("in English, shows the studio's own labels for options the cloud left in Chinese", async () => {
    groups = {
      ...standardGroups,
      project_type_dropdown: [
        item('t2i', 'Text to Image', { value: '文生图' }, 'Storyboards from text'),
        item('manual', '精品流程-手搓模式', { value: '精品流程-手搓模式' }, '自由生成'),
        item('odd', '未知流程', { value: '未知流程' }),
      ],
      script_language_dropdown: [item('zh', 'Chinese Script', { value: '中文剧本' }), item('en', '英文剧本', { value: '英文剧本' })],
    };
    renderForm({ uiLanguage: 'en-US' });
    await waitFor(() => expect(radio('Text to Image')).toBeEnabled());
    expect(radio('Premium Manual Mode')).toHaveAccessibleDescription('Free Generation');
    expect(radio('English Script')).toBeInTheDocument();
    expect(radio('未知流程')).toBeInTheDocument(); // no label of its own: the cloud's text
    expect(screen.queryByText('自由生成')).not.toBeInTheDocument();
  });

  it('keeps every option grid disabled and refuses to submit while the configuration is empty', async () => {
    groups = { ...standardGroups, project_type_dropdown: [item('bad', '坏项', { value: '' })] };
    const user = userEvent.setup();
    const { onSubmit } = renderForm();
    expect(await screen.findByText('项目下拉配置不可用或为空。')).toBeInTheDocument();
    for (const name of ['解说模式', '中文剧本', '横屏16:9']) expect(radio(name)).toBeDisabled();
    await user.type(screen.getByLabelText('项目名称'), '猫咪冒险记');
    await user.click(await screen.findByRole('radio', { name: 'Ink' }));
    await user.click(screen.getByRole('button', { name: '创建项目' }));
    expect(await screen.findAllByText('项目下拉配置不可用或为空。')).toHaveLength(2); // the line and the toast
    expect(onSubmit).not.toHaveBeenCalled();
  });

  it('asks for a name first and gives the name field the focus', async () => {
    const user = userEvent.setup();
    const { onSubmit } = renderForm();
    await optionsLoaded();
    await user.click(screen.getByRole('button', { name: '创建项目' }));
    expect(await screen.findByText('请输入项目名称')).toBeInTheDocument();
    expect(screen.getByLabelText('项目名称')).toHaveFocus();
    expect(onSubmit).not.toHaveBeenCalled();
  });

  it('names the characters of the name that a project name cannot hold, and sends nothing', async () => {
    const user = userEvent.setup();
    const { onSubmit } = renderForm();
    await optionsLoaded();
    await user.type(screen.getByLabelText('项目名称'), '猫/咪:冒险');
    await user.click(screen.getByRole('button', { name: '创建项目' }));
    expect(await screen.findByText(/^项目名称无效：不能包含 \/ :。/)).toBeInTheDocument();
    expect(screen.getByLabelText('项目名称')).toHaveFocus();
    expect(onSubmit).not.toHaveBeenCalled();
  });

  // The name becomes a folder name of at most 255 bytes: 100 Chinese characters are 300.
  it.each([
    [
      'zh-CN',
      '项目名称',
      '创建项目',
      /^项目名称过长：.*最多 255 字节（约 85 个汉字或 255 个字母），现有 100 个字符共 300 字节，请至少删去末尾 15 个字符$/,
    ],
    [
      'en-US',
      'Project Name',
      'Create Project',
      /^The project name is too long: .*100 characters in 300 bytes, so remove at least 15 from its end\.$/,
    ],
  ] as const)(
    'in %s says beside the name that it is too long for a folder, and sends it only once it fits',
    async (language, label, create, text) => {
      const user = userEvent.setup();
      const { onSubmit } = renderForm({ uiLanguage: language });
      await waitFor(() => expect(screen.getAllByRole('radio')[0]).toBeEnabled());
      await waitFor(() => expect(radio('Mine')).toHaveAttribute('aria-checked', 'true'));
      const name = screen.getByLabelText(label);
      await user.click(name);
      await user.paste('项'.repeat(100));
      expect(name).toHaveAccessibleDescription(text); // said before anything is sent
      expect(name).toBeInvalid();
      await user.click(screen.getByRole('button', { name: create }));
      expect(onSubmit).not.toHaveBeenCalled();
      expect(name).toHaveFocus();
      expect(name).toHaveAccessibleDescription(text);

      await user.clear(name);
      await user.paste('项'.repeat(85)); // 255 bytes
      expect(name).not.toHaveAccessibleDescription(text);
      expect(name).toBeValid();
      await user.click(screen.getByRole('button', { name: create }));
      expect(onSubmit).toHaveBeenCalledTimes(1);
      expect(onSubmit.mock.calls[0][0].projectName).toBe('项'.repeat(85));
    },
  );

  it('submits once however often the button is pressed, and shows a failure with the dialog kept', async () => {
    let fail!: (error: Error) => void;
    const user = userEvent.setup();
    const { onSubmit, onOpenChange } = renderForm();
    onSubmit.mockImplementation(() => new Promise<void>((_, reject) => (fail = reject)));
    await optionsLoaded();
    await waitFor(() => expect(radio('Mine')).toHaveAttribute('aria-checked', 'true'));
    await user.type(screen.getByLabelText('项目名称'), '猫咪冒险记');
    const create = screen.getByRole('button', { name: '创建项目' });
    await user.click(create);
    await user.keyboard('{Enter}');
    await user.click(create);
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: '保存中...' })).toBeDisabled();
    fail(new Error('磁盘已满'));
    expect(await screen.findByText('创建项目失败：磁盘已满')).toBeInTheDocument();
    expect(screen.getByRole('dialog', { name: '新建项目' })).toBeInTheDocument();
    expect(onOpenChange).not.toHaveBeenCalledWith(false);
  });

  it('hides mode, language and style for the manual type and sends them unchanged', async () => {
    const user = userEvent.setup();
    const { onSubmit } = renderForm();
    await optionsLoaded();
    await waitFor(() => expect(radio('Mine')).toHaveAttribute('aria-checked', 'true'));
    await user.click(radio('精品流程-手搓模式'));
    expect(screen.queryByRole('radiogroup', { name: '叙事方式' })).toBeNull();
    expect(screen.queryByRole('radiogroup', { name: '画面比例' })).toBeNull();
    await user.type(screen.getByLabelText('项目名称'), '手搓');
    await user.click(screen.getByRole('button', { name: '创建项目' }));
    expect(onSubmit.mock.calls[0][0]).toMatchObject({ projectMode: '解说模式', style: { name: 'Mine' } });
  });

  it('a redraw type shows the target with presets and hides mode, language and style', async () => {
    groups = {
      ...standardGroups,
      project_type_dropdown: [...standardGroups.project_type_dropdown, item('Redraw Mode', '视频转绘', { value: '重绘流程' })],
    };
    const user = userEvent.setup();
    const { onSubmit } = renderForm();
    await optionsLoaded();
    await user.click(radio('视频转绘'));
    for (const group of ['叙事方式', '剧本语言', '视觉风格选择']) expect(screen.queryByRole('radiogroup', { name: group })).toBeNull();
    expect(screen.getByRole('radiogroup', { name: '画面比例' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '自定义' })).toHaveAttribute('aria-pressed', 'true');

    await user.click(screen.getByRole('button', { name: '西班牙语，真人风格' }));
    expect(screen.getByLabelText('转绘目标')).toHaveValue('西班牙语，真人风格');
    expect(screen.getByRole('button', { name: '西班牙语，真人风格' })).toHaveAttribute('aria-pressed', 'true');
    await user.type(screen.getByLabelText('转绘目标'), ' ');
    expect(screen.getByRole('button', { name: '自定义' })).toHaveAttribute('aria-pressed', 'true');

    await user.type(screen.getByLabelText('项目名称'), '转绘');
    await user.click(screen.getByRole('button', { name: '创建项目' }));
    const sent = onSubmit.mock.calls[0][0];
    expect(sent).toMatchObject({ projectType: '重绘流程', redrawTarget: '西班牙语，真人风格' });
    expect(sent.redrawStylePrompt).toMatch(/^将原视频转绘为西班牙语地区的真人实拍风格/);
  });

  it('offers values an edited project still uses, and only then', async () => {
    const project: Project = {
      id: 'p1',
      projectName: '旧项目',
      projectType: '参考生图',
      projectMode: '解说模式',
      videoResolution: { width: 1024, height: 768, aspectRatio: '4:3', description: '横屏4:3' },
      style: { name: 'Ink' },
      scriptLanguage: '中文剧本',
      redrawTarget: '',
      redrawStylePrompt: '',
      characterReferenceImageMode: '',
      projectPath: '/projects/p1',
      createdAt: '',
      updatedAt: '',
    };
    renderForm({ project, lockIdentityFields: true });
    expect(screen.getByRole('dialog', { name: '修改项目配置' })).toBeInTheDocument();
    await waitFor(() => expect(radio('参考生图 (已不在当前配置中)')).toHaveAttribute('aria-checked', 'true'));
    expect(radio('参考生图 (已不在当前配置中)')).toBeDisabled(); // identity fields are locked
    expect(radio('横屏4:3 (已不在当前配置中)')).toHaveAttribute('aria-checked', 'true');
    expect(screen.getByLabelText('项目名称')).toBeDisabled();
    expect(screen.getByRole('button', { name: '保存修改' })).toBeEnabled();
  });

  it('an edit sends the record as the form opened with it, so only what the user changed is applied', async () => {
    const user = userEvent.setup();
    const project: Project = {
      id: 'p2',
      projectName: '旧码头',
      projectType: '精品流程--流水线模式',
      projectMode: '解说模式',
      videoResolution: { width: 1280, height: 720, aspectRatio: '16:9', description: '横屏 16:9', name: '1280_720' },
      style: { name: 'Ink' },
      scriptLanguage: '中文剧本',
      redrawTarget: '',
      redrawStylePrompt: '',
      characterReferenceImageMode: '',
      projectPath: '/projects/p2',
      createdAt: '',
      updatedAt: '',
    };
    const { onSubmit } = renderForm({ project });
    await optionsLoaded();
    await user.type(screen.getByLabelText('项目名称'), '二');
    await user.click(screen.getByRole('button', { name: '保存修改' }));
    await waitFor(() => expect(onSubmit).toHaveBeenCalledTimes(1));
    const [input, base] = onSubmit.mock.calls[0];
    expect(input).toMatchObject({ projectName: '旧码头二', projectMode: '解说模式' });
    expect(base).toEqual({ ...input, projectName: '旧码头' });
  });

  it('never shows legacy options when creating', async () => {
    renderForm();
    await optionsLoaded();
    expect(screen.queryByText(/已不在当前配置中/)).toBeNull();
  });
});

describe('custom styles in the form', () => {
  it('deleting the style the form uses moves the form to the first other style', async () => {
    const user = userEvent.setup();
    shell.answer('quorvel_style_delete_custom', () => {
      styles = styles.filter((style) => style.name !== 'Mine');
      return null;
    });
    renderForm();
    await waitFor(() => expect(radio('Mine')).toHaveAttribute('aria-checked', 'true'));
    await user.click(within(styleCard('Mine')).getByRole('button', { name: '删除自定义风格' }));
    const confirm = screen.getByRole('alertdialog', { name: '确认删除自定义风格' });
    expect(confirm).toHaveTextContent("确定删除自定义风格 'Mine' 吗？");
    await user.click(within(confirm).getByRole('button', { name: '删除' }));

    expect(await screen.findByText("自定义风格 'Mine' 已删除")).toBeInTheDocument();
    expect(shell.callsOf('quorvel_style_delete_custom')).toEqual([{ id: 'c9', name: 'Mine' }]);
    await waitFor(() => expect(screen.queryByRole('radio', { name: 'Mine' })).toBeNull());
    expect(radio('Neon')).toHaveAttribute('aria-checked', 'true'); // others are listed newest first
  });

  it('saves a changed custom style only after the confirmation', async () => {
    const user = userEvent.setup();
    shell.answer('quorvel_style_save_custom', (args) => ({ ...args, id: 'c9', sourceType: 'CUSTOM', imgUrl: args.imagePath }));
    renderForm();
    await waitFor(() => expect(radio('Mine')).toBeInTheDocument());
    await user.click(within(styleCard('Mine')).getByRole('button', { name: '修改自定义风格' }));
    const editor = screen.getByRole('dialog', { name: '修改自定义风格' });
    const prompt = within(editor).getByLabelText('风格提示词:');
    expect(prompt).toHaveValue('旧提示词');
    await user.clear(prompt);
    await user.type(prompt, '新提示词');
    await user.click(within(editor).getByRole('button', { name: '确认修改' }));

    const confirm = screen.getByRole('alertdialog', { name: '确认修改自定义风格' });
    expect(shell.callsOf('quorvel_style_save_custom')).toHaveLength(0);
    await user.click(within(confirm).getByRole('button', { name: '取消' }));
    expect(shell.callsOf('quorvel_style_save_custom')).toHaveLength(0);

    await user.click(within(editor).getByRole('button', { name: '确认修改' }));
    await user.click(within(screen.getByRole('alertdialog', { name: '确认修改自定义风格' })).getByRole('button', { name: '确认' }));
    expect(await screen.findByText("自定义风格 'Mine' 已修改！")).toBeInTheDocument();
    expect(shell.callsOf('quorvel_style_save_custom')).toEqual([
      {
        name: 'Mine',
        description: '新提示词',
        imagePath: 'https://cdn.example/mine.png', // already on the web: not uploaded again
        isLocalOverride: true,
        remoteId: 'c9',
        originalName: 'Mine',
      },
    ]);
    await waitFor(() => expect(screen.queryByRole('dialog', { name: '修改自定义风格' })).toBeNull());
  });

  it('adding checks name, prompt and image in that order and takes the chosen picture', async () => {
    const user = userEvent.setup();
    shell.answer('plugin:dialog|open', ['/home/u/pics/cat.webp']);
    renderForm();
    await waitFor(() => expect(radio('Mine')).toBeInTheDocument());
    await user.click(screen.getByRole('button', { name: '添加自定义风格' }));
    const editor = screen.getByRole('dialog', { name: '使用自定义风格' });
    const add = within(editor).getByRole('button', { name: '添加自定义风格' });
    await user.click(add);
    expect(await screen.findByText('请输入风格名称')).toBeInTheDocument();
    await user.type(within(editor).getByLabelText('风格名称:'), '猫');
    await user.click(add);
    expect(await screen.findByText('请输入风格提示词')).toBeInTheDocument();
    await user.type(within(editor).getByLabelText('风格提示词:'), '毛茸茸');
    await user.click(add);
    expect(await screen.findByText('请选择风格图片')).toBeInTheDocument();
    await user.click(within(editor).getByRole('button', { name: '选择图片' }));
    expect(within(editor).getByLabelText('风格图片:')).toHaveValue('/home/u/pics/cat.webp');
    expect(shell.callsOf('plugin:dialog|open')[0]).toEqual({
      options: {
        title: '选择风格图片',
        multiple: false,
        directory: false,
        filters: [{ name: '图片文件', extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp'] }],
      },
    });
  });

  it('custom styles cannot be edited while a generation task runs', async () => {
    renderForm({ hasRunningGenerationTask: true });
    await waitFor(() => expect(radio('Mine')).toBeInTheDocument());
    const edit = within(styleCard('Mine')).getByRole('button', { name: '修改自定义风格' });
    expect(edit).toBeDisabled();
    expect(edit).toHaveAccessibleDescription('有任务正在生成，生成完可修改');
  });

  it('label text follows the card colour', async () => {
    renderForm();
    await waitFor(() => expect(radio('Neon')).toBeInTheDocument());
    expect(within(radio('Neon')).getByText('Neon')).toHaveStyle({ color: '#f8fafc' });
    expect(within(radio('Ink')).getByText('Ink')).toHaveStyle({ color: '#0f172a' });
  });

  it('a style picture that cannot be loaded leaves the colour tile, not a broken picture', async () => {
    renderForm();
    await waitFor(() => expect(radio('Ink').querySelector('img')).not.toBeNull());
    fireEvent.error(radio('Ink').querySelector('img')!);
    expect(radio('Ink').querySelector('img')).toBeNull();
    expect(radio('Ink').style.backgroundColor).not.toBe('');
    expect(radio('Mine').querySelector('img')).not.toBeNull(); // the others keep theirs
  });
});
