import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createI18n } from '../i18n';
import { PATH_HANDED_OVER_EVENT } from '../services/windows';
import { projectStore } from '../services/projects';
import { invoke } from '../shell';
import { installFakeShell } from '../shell/testing';
import { FrontDoorNotices } from './FrontDoorNotices';
import { Providers } from './Providers';

afterEach(() => {
  document.documentElement.lang = '';
  vi.restoreAllMocks();
});

async function renderNotices(uiLanguage: 'zh-CN' | 'en-US', workspace = true) {
  document.documentElement.lang = uiLanguage;
  const shell = installFakeShell({ frontDoor: 'browser', answers: { set_window_theme: null, get_project: null } });
  const useHere = vi.fn();
  render(
    <Providers i18n={createI18n(uiLanguage)}>
      <FrontDoorNotices workspace={workspace} onUseHere={useHere} />
    </Providers>,
  );
  // The window's own listeners are in place before anything ends.
  for (let i = 0; i < 3; i += 1) await act(() => shell.flush());
  return { shell, useHere };
}

describe('a tab whose window another tab took over', () => {
  it.each([
    ['zh-CN', true, '工作台已在另一个标签页中打开', '在此处继续'],
    ['en-US', true, 'The workspace is open in another tab', 'Use here'],
    ['zh-CN', false, '此窗口已在另一个标签页中打开', '在此处继续'],
  ] as const)(
    'covers itself in %s (workspace %s), and "Use here" takes the window back',
    async (language, workspace, title, useHereText) => {
      const { shell, useHere } = await renderNotices(language, workspace);
      expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
      act(() => shell.endConnection('replaced'));
      const notice = await screen.findByRole('alertdialog', { name: title });
      // The covered page holds still: what it asks for now is neither sent nor failed.
      const sent = shell.calls.length;
      const asked = invoke('get_project').then(
        () => 'answered',
        () => 'failed',
      );
      await act(() => shell.flush());
      await expect(Promise.race([asked, Promise.resolve('waiting')])).resolves.toBe('waiting');
      expect(shell.calls.length).toBe(sent);
      await userEvent.click(within(notice).getByRole('button', { name: useHereText }));
      expect(useHere).toHaveBeenCalledTimes(1);
    },
  );

  it.each([
    ['zh-CN', '与程序的连接已断开'],
    ['en-US', 'The connection to the program was closed'],
  ] as const)('a connection that ended otherwise covers nothing, and what fails says so in %s', async (language, closed) => {
    const { shell } = await renderNotices(language);
    act(() => shell.endConnection('closed'));
    await act(() => shell.flush());
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
    // Worded in the page's language, never in the transport's words.
    await expect(invoke('get_project').catch((error: unknown) => (error as Error).message)).resolves.toBe(closed);
  });
});

describe('a folder a browser cannot show', () => {
  it('is named in a notice whose button copies its path', async () => {
    const { shell } = await renderNotices('zh-CN');
    const folder = '/home/u/projects/前门项目';
    shell.answer('open_project_directory', async () => {
      shell.emit(PATH_HANDED_OVER_EVENT, { path: folder, folder: true });
      await shell.flush();
      return true;
    });
    // The page's own clipboard (user-event puts one in place).
    userEvent.setup();
    await act(() => projectStore.openDirectory('p1'));
    const notice = (await screen.findByText('在浏览器中无法显示文件夹，它在：')).closest('[data-sonner-toast]') as HTMLElement;
    expect(within(notice).getByText(folder)).toBeInTheDocument();
    // A click alone: a pointer press on a toast starts a swipe, which jsdom cannot track.
    fireEvent.click(within(notice).getByRole('button', { name: '复制路径' }));
    await expect(navigator.clipboard.readText()).resolves.toBe(folder);
    expect(await screen.findByText('路径已复制')).toBeInTheDocument();
  });
});
