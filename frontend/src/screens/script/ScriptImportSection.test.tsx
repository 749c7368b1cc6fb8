import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster } from 'sonner';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { createFakeTaskApi } from '../../services/cloud-tasks/testing/fakeTaskApi';
import { projectFileNotThere, type Project } from '../../services/projects';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import type { WorkspaceSection } from '../workspace';
import { ScriptImportSection } from './ScriptImportSection';

const project = { id: 'p-1', projectName: '猫', projectPath: '/home/u/QuorVel/projects/p-1' } as Project;
const section: WorkspaceSection = {
  id: 'premium-pipeline-script',
  title: '剧本导入',
  componentKey: 'script-import-tab',
  icon: '📝',
  description: '',
  tips: ['', ''],
  textKey: 'projects.sections.premiumPipeline.script',
};

// The part folder behind the fake shell's project commands; a path in `unreadable` fails to read
// as a link loop does.
function answerFolder(shell: FakeShell, files: Record<string, string>, unreadable = new Set<string>()) {
  const disk = new Map(Object.entries(files).map(([name, text]) => [`assets/pre_clipped/${name}`, text]));
  shell
    .answer('app_log', null)
    .answer('list_project_text_files', () => [...disk.keys()].map((p) => p.split('/').pop()))
    .answer('read_project_text_file', ({ relativePath }) =>
      unreadable.has(String(relativePath))
        ? Promise.reject(`读取项目文件失败: /p/${String(relativePath)}: Too many levels of symbolic links (os error 40)`)
        : (disk.get(String(relativePath)) ?? Promise.reject(projectFileNotThere(String(relativePath)))),
    )
    .answer('write_project_text_file', ({ relativePath, content }) => {
      disk.set(String(relativePath), String(content));
      return true;
    })
    .answer('list_project_files', [])
    .answer('delete_project_files', ({ relativePaths }) => {
      for (const p of relativePaths as string[]) disk.delete(p);
      return (relativePaths as string[]).length;
    });
  return disk;
}

function renderSection(language: 'zh-CN' | 'en-US' = 'zh-CN') {
  return render(
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      <ScriptImportSection project={project} section={section} screen={{ kind: 'script-import' }} stamps={{}} />
      <Toaster />
    </UiLanguageProvider>,
  );
}

const editor = () => screen.getByRole('textbox', { name: '剧本内容' });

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

describe('the script section', () => {
  it('enables "保存文件" only while the text differs from the saved file, and saves it', async () => {
    const shell = installFakeShell();
    const disk = answerFolder(shell, { '猫_part01.txt': '第一集', '猫_part02.txt': '第二集' });
    const user = userEvent.setup();
    renderSection();
    await waitFor(() => expect(editor()).toHaveValue('第一集'));
    const save = screen.getByRole('button', { name: '保存文件' });
    expect(save).toBeDisabled();
    await user.type(editor(), '！');
    expect(save).toBeEnabled();
    await user.type(editor(), '{Backspace}');
    expect(save).toBeDisabled();
    await user.type(editor(), '改');
    await user.click(save);
    await waitFor(() => expect(disk.get('assets/pre_clipped/猫_part01.txt')).toBe('第一集改'));
    await waitFor(() => expect(save).toBeDisabled());
    expect(screen.getByRole('heading', { name: '当前编辑：猫_part01.txt' })).toBeInTheDocument();
  });

  it('refuses list editing while the editor holds unsaved text', async () => {
    const shell = installFakeShell();
    answerFolder(shell, { '猫_part01.txt': '第一集' });
    const user = userEvent.setup();
    renderSection();
    await waitFor(() => expect(editor()).toHaveValue('第一集'));
    await user.type(editor(), '改');
    await user.click(screen.getByRole('button', { name: '修改分拆' }));
    expect(await screen.findByText('请先保存当前编辑的剧本文件，再修改分拆列表。')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: '保存修改' })).not.toBeInTheDocument();
  });

  it('deletes an episode after the confirmation and shows the renumbered list', async () => {
    const shell = installFakeShell();
    const disk = answerFolder(shell, { '猫_part01.txt': '一', '猫_part02.txt': '二', '猫_part03.txt': '三' });
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true);
    const user = userEvent.setup();
    renderSection();
    await waitFor(() => expect(editor()).toHaveValue('一'));
    await user.click(screen.getByRole('button', { name: '修改分拆' }));
    await user.click(screen.getByRole('button', { name: '删除 猫_part02.txt' }));
    expect(screen.getByText('保存后删除')).toBeInTheDocument();
    expect(screen.getByText('将重命名为：猫_part02.txt')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '保存修改' }));
    expect(confirm).toHaveBeenCalledWith(
      '确认删除 1 个分集并重新整理编号吗？保存后将保留 2 个连续分集，并清理受影响编号的分镜、资产等下游文件。',
    );
    expect(await screen.findByText('已删除 1 个分集，并整理为连续编号。')).toBeInTheDocument();
    expect([...disk.entries()]).toEqual([
      ['assets/pre_clipped/猫_part01.txt', '一'],
      ['assets/pre_clipped/猫_part02.txt', '三'],
    ]);
    await waitFor(() => expect(screen.queryByRole('button', { name: '猫_part03.txt 共 1 字' })).not.toBeInTheDocument());
  });

  it('asks before switching away from unsaved text', async () => {
    const shell = installFakeShell();
    answerFolder(shell, { '猫_part01.txt': '一', '猫_part02.txt': '二' });
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    const user = userEvent.setup();
    renderSection();
    await waitFor(() => expect(editor()).toHaveValue('一'));
    await user.type(editor(), '改');
    await user.click(screen.getByRole('button', { name: /猫_part02\.txt/ }));
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(editor()).toHaveValue('一改');
    confirm.mockReturnValue(true);
    await user.click(screen.getByRole('button', { name: /猫_part02\.txt/ }));
    expect(editor()).toHaveValue('二');
  });
});

describe('saving over a file changed on disk', () => {
  const PART1 = 'assets/pre_clipped/猫_part01.txt';
  const OUTSIDE = '第一集\n别处加的一段';

  // Open part 1, type, the file is changed outside (by default a paragraph is added), "保存文件".
  async function saveOverChange(change: (disk: Map<string, string>, unreadable: Set<string>) => void = (disk) => disk.set(PART1, OUTSIDE)) {
    const shell = installFakeShell();
    const unreadable = new Set<string>();
    const disk = answerFolder(shell, { '猫_part01.txt': '第一集', '猫_part02.txt': '第二集' }, unreadable);
    const user = userEvent.setup();
    renderSection();
    await waitFor(() => expect(editor()).toHaveValue('第一集'));
    await user.type(editor(), '改');
    change(disk, unreadable);
    await user.click(screen.getByRole('button', { name: '保存文件' }));
    return { shell, disk, user };
  }

  const copies = (disk: Map<string, string>) => [...disk].filter(([path]) => /猫_part01\.on-disk-\d{8}-\d{6}\.txt$/.test(path));

  it('writes nothing and asks which text the file keeps', async () => {
    const { shell, disk } = await saveOverChange();
    const dialog = await screen.findByRole('dialog', { name: '文件已在别处修改' });
    expect(dialog).toHaveTextContent('猫_part01.txt 在打开后已被其他程序修改，你的修改尚未写入。');
    expect(shell.callsOf('write_project_text_file')).toEqual([]);
    expect(disk.get(PART1)).toBe(OUTSIDE);
    expect(screen.queryByText('文件已保存')).not.toBeInTheDocument();
  });

  it.each([
    {
      answer: '重新载入磁盘上的内容',
      editorAfter: OUTSIDE,
      fileAfter: OUTSIDE,
      copiesAfter: [],
      saveEnabled: false,
    },
    {
      answer: '用我的内容覆盖',
      editorAfter: '第一集改',
      fileAfter: '第一集改',
      copiesAfter: [OUTSIDE],
      saveEnabled: false,
    },
    { answer: '取消', editorAfter: '第一集改', fileAfter: OUTSIDE, copiesAfter: [], saveEnabled: true },
  ])('$answer does what it says', async ({ answer, editorAfter, fileAfter, copiesAfter, saveEnabled }) => {
    const { disk, user } = await saveOverChange();
    const dialog = await screen.findByRole('dialog', { name: '文件已在别处修改' });
    await user.click(within(dialog).getByRole('button', { name: answer }));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(editor()).toHaveValue(editorAfter);
    expect(disk.get(PART1)).toBe(fileAfter);
    expect(copies(disk).map(([, text]) => text)).toEqual(copiesAfter);
    expect(screen.getByRole('button', { name: '保存文件' })).toHaveProperty('disabled', !saveEnabled);
    if (copiesAfter.length > 0) {
      // The copy is named on screen and listed beside the part.
      const copy = copies(disk)[0][0].split('/').pop() ?? '';
      expect(await screen.findByText(`已保存 猫_part01.txt，磁盘上原来的内容另存为 ${copy}`)).toBeInTheDocument();
      expect(screen.getByRole('button', { name: new RegExp(copy.replace(/\./g, '\\.')) })).toBeInTheDocument();
    }
  });

  it('a file deleted outside is told as such; writing mine creates it again', async () => {
    const { shell, disk, user } = await saveOverChange((disk) => disk.delete(PART1));
    const dialog = await screen.findByRole('dialog', { name: '文件已不在磁盘上' });
    expect(dialog).toHaveTextContent('猫_part01.txt 在打开后已被删除或移走，你的修改尚未写入。');
    expect(shell.callsOf('write_project_text_file')).toEqual([]);
    await user.click(within(dialog).getByRole('button', { name: '用我的内容重新创建' }));
    await waitFor(() => expect(disk.get(PART1)).toBe('第一集改'));
    expect(copies(disk)).toEqual([]);
  });

  it('a file that cannot be read stops the save, naming it', async () => {
    const { shell, disk } = await saveOverChange((_disk, unreadable) => unreadable.add(PART1));
    expect(await screen.findByText(/^保存文件失败：.*assets\/pre_clipped\/猫_part01\.txt/)).toBeInTheDocument();
    expect(shell.callsOf('write_project_text_file')).toEqual([]);
    expect(disk.get(PART1)).toBe('第一集');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });
});

describe('selecting a file', () => {
  it('opens it as it is on disk, not as the list loaded it', async () => {
    const shell = installFakeShell();
    const disk = answerFolder(shell, { '猫_part01.txt': '一', '猫_part02.txt': '二' });
    const user = userEvent.setup();
    renderSection();
    await waitFor(() => expect(editor()).toHaveValue('一'));
    disk.set('assets/pre_clipped/猫_part02.txt', '二，别处改过');
    await user.click(screen.getByRole('button', { name: /猫_part02\.txt/ }));
    await waitFor(() => expect(editor()).toHaveValue('二，别处改过'));
    // What it opened is what a save compares with: saving untouched text asks nothing.
    await user.type(editor(), '！');
    await user.click(screen.getByRole('button', { name: '保存文件' }));
    await waitFor(() => expect(disk.get('assets/pre_clipped/猫_part02.txt')).toBe('二，别处改过！'));
  });

  it.each([
    [
      'gone from disk',
      (disk: Map<string, string>) => disk.delete('assets/pre_clipped/猫_part02.txt'),
      '猫_part02.txt 已不在磁盘上（可能已在别处删除或移走）',
    ],
    [
      'unreadable',
      (_disk: Map<string, string>, unreadable: Set<string>) => unreadable.add('assets/pre_clipped/猫_part02.txt'),
      /^打开文件失败：.*assets\/pre_clipped\/猫_part02\.txt/,
    ],
  ])('a file %s is not opened and the user is told, naming it', async (_case, damage, told) => {
    const shell = installFakeShell();
    const unreadable = new Set<string>();
    const disk = answerFolder(shell, { '猫_part01.txt': '一', '猫_part02.txt': '二' }, unreadable);
    const user = userEvent.setup();
    renderSection();
    await waitFor(() => expect(editor()).toHaveValue('一'));
    damage(disk, unreadable);
    await user.click(screen.getByRole('button', { name: /猫_part02\.txt/ }));
    expect(await screen.findByText(told)).toBeInTheDocument();
    expect(editor()).toHaveValue('一');
    expect(screen.getByRole('heading', { name: '当前编辑：猫_part01.txt' })).toBeInTheDocument();
  });
});

describe('the review dialog', () => {
  it("marks a file's titles at once; the mode buttons strip and re-mark; Apply sends the episode mode", async () => {
    const shell = installFakeShell();
    answerFolder(shell, {});
    shell
      .answer('select_project_script_source_file', '/home/u/剧本.txt')
      .answer('read_project_script_source_file', '序章\r\n第一集\r\n甲\r\n第二集\r\n乙')
      .answer('process_project_script_text', {
        savedFiles: ['猫_背景信息.txt', '猫_part01.txt', '猫_part02.txt'],
        savedCount: 3,
        appendMode: false,
      });
    const user = userEvent.setup();
    renderSection();
    await user.click(await screen.findByRole('button', { name: '选择剧本' }));
    const dialog = await screen.findByRole('dialog', { name: '确认拆分方式' });
    expect(shell.callsOf('select_project_script_source_file')).toEqual([
      { title: '选择剧本文件进行分拆', filterLabel: '剧本文件 (*.txt *.doc *.docx)' },
    ]);
    expect(within(dialog).getAllByTestId('script-split-marker')).toHaveLength(2);
    expect(within(dialog).getByRole('status')).toHaveTextContent('自动分集分拆完成：插入了 2 个分割标记，分出 2 集。');

    // The length mode strips the split markers; the title split puts them back.
    const apply = within(dialog).getByRole('button', { name: '应用到项目' });
    expect(apply).toBeEnabled();
    await user.click(within(dialog).getByRole('radio', { name: /按字数分割/ }));
    expect(within(dialog).queryAllByTestId('script-split-marker')).toHaveLength(0);
    await user.click(within(dialog).getByRole('radio', { name: /按集标题拆分/ }));
    await user.click(within(dialog).getByRole('button', { name: '自动分集分拆' }));
    expect(within(dialog).getAllByTestId('script-split-marker')).toHaveLength(2);
    await user.click(apply);
    await waitFor(() => expect(shell.callsOf('process_project_script_text')).toHaveLength(1));
    expect(shell.callsOf('process_project_script_text')[0]).toEqual({
      projectId: 'p-1',
      content: '---背景信息---\n序章\n---分割标记2---\n第一集\n甲\n---分割标记1---\n第二集\n乙',
      appendMode: false,
      uiLanguage: 'zh-CN',
      splitMode: 'episode',
    });
    expect(await screen.findByText('已导入 3 个剧本分片')).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
  });

  it("names the background file in the edition's task language, not the interface's", async () => {
    const shell = installFakeShell();
    answerFolder(shell, {});
    shell.answer('process_project_script_text', { savedFiles: ['猫_part01.txt', '猫_part02.txt'], savedCount: 2, appendMode: false });
    const user = userEvent.setup();
    renderSection('en-US');
    await user.click(await screen.findByRole('button', { name: 'Enter Text' }));
    const typed = await screen.findByRole('dialog', { name: 'Enter Script' });
    await user.type(within(typed).getByRole('textbox', { name: 'Script text' }), 'Episode 1{Enter}A{Enter}Episode 2{Enter}B');
    await user.click(within(typed).getByRole('button', { name: 'Apply to Project' }));
    expect(await screen.findByText('Imported 2 script parts')).toBeInTheDocument();
    // No mode chosen: neither split key is sent.
    expect(shell.callsOf('process_project_script_text')).toEqual([
      { projectId: 'p-1', content: 'Episode 1\nA\nEpisode 2\nB', appendMode: false, uiLanguage: 'zh-CN' },
    ]);
  });

  it('optimises a file\'s text in the cloud; the cleared mode then holds Apply back with "请选择拆分方式"', async () => {
    const shell = installFakeShell();
    answerFolder(shell, {});
    const api = createFakeTaskApi();
    api.submit((request) => {
      const inputs = (request.body as { inputParams: { userMessage: string } }).inputParams;
      const asked = new TextDecoder().decode(Uint8Array.from(atob(inputs.userMessage), (c) => c.charCodeAt(0)));
      return {
        body: { code: 200, data: { taskNo: 'T1', status: 'SUCCESS', executionMode: 'SYNC', resultData: `  优化后：${asked}\r\n` } },
      };
    });
    vi.stubGlobal('fetch', api.fetch);
    shell
      .answer('quorvel_get_base_url', api.baseUrl)
      .answer('quorvel_auth_get_state', { token: 'tok', userInfo: null })
      .answer('select_project_script_source_file', '/home/u/剧本.txt')
      .answer('read_project_script_source_file', '第一集\n甲');
    const user = userEvent.setup();
    renderSection();
    await user.click(await screen.findByRole('button', { name: '选择剧本' }));
    const dialog = await screen.findByRole('dialog', { name: '确认拆分方式' });
    expect(within(dialog).queryByText('请选择拆分方式')).not.toBeInTheDocument();
    await user.click(within(dialog).getByRole('button', { name: /剧本处理/ }));
    await user.click(within(dialog).getByRole('button', { name: '经典优化' }));
    expect(await within(dialog).findByText('请选择拆分方式')).toBeInTheDocument();
    expect(within(dialog).getByRole('textbox', { name: '剧本正文' })).toHaveValue('优化后：---分割标记1---\n第一集\n甲');
    expect(within(dialog).getByRole('button', { name: '应用到项目' })).toBeDisabled();
    expect(within(dialog).getByRole('status')).toHaveTextContent('剧本经典优化完成，请重新选择拆分方式。');
    expect(api.submissions()).toEqual([
      expect.objectContaining({
        projectCode: 'P1',
        taskCode: 'llm_script_optimization',
        inputParams: expect.objectContaining({ type: 'chat' }),
      }),
    ]);
    // Choosing a mode again frees Apply.
    await user.click(within(dialog).getByRole('radio', { name: /按集标题拆分/ }));
    expect(within(dialog).getByRole('button', { name: '应用到项目' })).toBeEnabled();
  });

  it.each([
    [
      'an empty reply',
      () => ({ body: { code: 200, data: { taskNo: 'T1', status: 'SUCCESS', executionMode: 'SYNC', resultData: '  ' } } }),
      '剧本优化失败：剧本优化结果为空',
    ],
    ['a 500 on submit', () => ({ status: 500, body: { code: 500, msg: '服务繁忙' } }), '剧本优化失败：'],
  ])('an optimisation ending in %s shows the failure and keeps the text and the mode', async (_case, reply, shown) => {
    const shell = installFakeShell();
    answerFolder(shell, {});
    const api = createFakeTaskApi();
    api.submit(reply);
    // The service's looks at the task again find the reply still empty.
    api.statuses({ taskNo: 'T1', status: 'SUCCESS', executionMode: 'SYNC', resultData: '  ' });
    vi.stubGlobal('fetch', api.fetch);
    shell
      .answer('quorvel_get_base_url', api.baseUrl)
      .answer('quorvel_auth_get_state', { token: 'tok', userInfo: null })
      .answer('select_project_script_source_file', '/home/u/剧本.txt')
      .answer('read_project_script_source_file', '第一集\n甲');
    const user = userEvent.setup();
    renderSection();
    await user.click(await screen.findByRole('button', { name: '选择剧本' }));
    const dialog = await screen.findByRole('dialog', { name: '确认拆分方式' });
    const before = within(dialog).getByRole<HTMLTextAreaElement>('textbox', { name: '剧本正文' }).value;
    await user.click(within(dialog).getByRole('button', { name: /剧本处理/ }));
    await user.click(within(dialog).getByRole('button', { name: '经典优化' }));
    expect((await screen.findAllByText((text) => text.startsWith(shown))).length).toBeGreaterThan(0);
    expect(within(dialog).getByRole('textbox', { name: '剧本正文' })).toHaveValue(before);
    expect(within(dialog).getByRole('button', { name: '应用到项目' })).toBeEnabled();
    expect(api.submissions()).toHaveLength(1);
  });

  it.each([
    ['zh-CN', '输入文字', '输入剧本', '剧本正文', '应用到项目', '请输入剧本内容'],
    ['en-US', 'Enter Text', 'Enter Script', 'Script text', 'Apply to Project', 'Enter script text first'],
  ] as const)('in %s, Apply held back by an empty script says why beside it', async (language, open, title, label, apply, why) => {
    const shell = installFakeShell();
    answerFolder(shell, {});
    const user = userEvent.setup();
    renderSection(language);
    await user.click(await screen.findByRole('button', { name: open }));
    const typed = await screen.findByRole('dialog', { name: title });
    expect(within(typed).getByRole('button', { name: apply })).toBeDisabled();
    expect(within(typed).getByRole('button', { name: apply })).toHaveAccessibleDescription(why);
    await user.type(within(typed).getByRole('textbox', { name: label }), '第一集');
    expect(within(typed).getByRole('button', { name: apply })).toBeEnabled();
    expect(within(typed).queryByText(why)).not.toBeInTheDocument();
  });

  it('locks the translation dialog while its task runs and names the language in the prompt', async () => {
    const shell = installFakeShell();
    answerFolder(shell, {});
    const api = createFakeTaskApi();
    let finish: (value: { body: unknown }) => void = () => undefined;
    api.submit(
      () =>
        new Promise<{ body: unknown }>((resolve) => {
          finish = resolve;
        }),
    );
    vi.stubGlobal('fetch', api.fetch);
    shell.answer('quorvel_get_base_url', api.baseUrl).answer('quorvel_auth_get_state', { token: 'tok', userInfo: null });
    const user = userEvent.setup();
    renderSection();
    await user.click(await screen.findByRole('button', { name: '输入文字' }));
    const typed = await screen.findByRole('dialog', { name: '输入剧本' });
    expect(within(typed).getByRole('button', { name: '应用到项目' })).toBeDisabled();
    await user.type(within(typed).getByRole('textbox', { name: '剧本正文' }), '第一集');
    // Typed text needs no mode.
    expect(within(typed).getByRole('button', { name: '应用到项目' })).toBeEnabled();
    await user.click(within(typed).getByRole('button', { name: /剧本处理/ }));
    await user.click(within(typed).getByRole('button', { name: '剧本翻译' }));
    const small = await screen.findByRole('dialog', { name: '选择翻译语言' });
    await user.click(within(small).getByRole('combobox', { name: '目标语言' }));
    await user.click(await screen.findByRole('option', { name: '英文' }));
    await user.click(within(small).getByRole('button', { name: '确认翻译' }));
    await waitFor(() => expect(api.submissions()).toHaveLength(1));
    expect(within(small).getByRole('button', { name: '取消' })).toBeDisabled();
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog', { name: '选择翻译语言' })).toBeInTheDocument();
    const message = (api.submissions()[0].inputParams as { userMessage: string }).userMessage;
    expect(new TextDecoder().decode(Uint8Array.from(atob(message), (c) => c.charCodeAt(0)))).toBe('请帮我将剧本翻译成英文\n\n第一集');
    finish({ body: { code: 200, data: { taskNo: 'T2', status: 'SUCCESS', executionMode: 'SYNC', resultData: 'Episode 1' } } });
    expect(await screen.findByText('剧本已翻译成英文')).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByRole('dialog', { name: '选择翻译语言' })).not.toBeInTheDocument());
    expect(within(typed).getByRole('textbox', { name: '剧本正文' })).toHaveValue('Episode 1');
  });
});
