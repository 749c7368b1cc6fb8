import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { openVideoPlayerWindow, openWorkspaceWindow } from '.';

const WINDOW_OPS = ['unminimize', 'show', 'set_focus', 'set_always_on_top', 'set_title', 'set_min_size'];
const PAGE = 'http://127.0.0.1:1/w/k2/index.html?view=workspace';

let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell({ answers: Object.fromEntries(WINDOW_OPS.map((op) => [`plugin:window|${op}`, null])) });
  render(<Toaster />);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

// The bridge answers with the page of the new window, which this page opens as a tab; the
// browser either opens it or refuses (null).
function browserFrontDoor(opens: boolean) {
  shell.answer('plugin:webview|create_webview_window', (args) => ({ label: (args.options as { label: string }).label, url: PAGE }));
  return vi.spyOn(window, 'open').mockImplementation(() => (opens ? ({} as Window) : null));
}

const project = { id: 'p1', projectName: '猫咪冒险记' };
const clip = [{ source: 'asset://c1.mp4', title: 'EP01.mp4', localPath: '/p/EP01.mp4' }];

describe('a window opened as a browser tab', () => {
  it.each([
    ['the workspace, opened', true, () => openWorkspaceWindow(project, 'zh-CN'), '工作台已在新标签页打开'],
    ['the workspace, opened, in English', true, () => openWorkspaceWindow(project, 'en-US'), 'The workspace opened in a new tab'],
    ['a player, opened: its title', true, () => openVideoPlayerWindow(clip, { uiLanguage: 'zh-CN' }), 'EP01.mp4 已在新标签页打开'],
    ['a player, opened, in English', true, () => openVideoPlayerWindow(clip, { uiLanguage: 'en-US' }), 'EP01.mp4 opened in a new tab'],
    ['the workspace, refused', false, () => openWorkspaceWindow(project, 'zh-CN'), '浏览器阻止了新窗口：点此打开'],
    [
      'a player, refused, in English',
      false,
      () => openVideoPlayerWindow(clip, { uiLanguage: 'en-US' }),
      'The browser blocked the new window: click here to open it',
    ],
  ] as const)('%s: the asking page shows a link to the tab', async (_case, opens, open, text) => {
    const windowOpen = browserFrontDoor(opens);
    await act(open);
    expect(windowOpen).toHaveBeenCalledWith(PAGE, '_blank');
    const link = await screen.findByRole('link', { name: text });
    expect(link).toHaveAttribute('href', PAGE);
    expect(link).toHaveAttribute('target', '_blank');
  });

  it('following the link of a refused tab dismisses its notice', async () => {
    browserFrontDoor(false);
    await act(() => openWorkspaceWindow(project, 'zh-CN'));
    const link = await screen.findByRole('link', { name: '浏览器阻止了新窗口：点此打开' });
    // jsdom does not navigate; the browser opens the tab from the link itself.
    link.addEventListener('click', (event) => event.preventDefault());
    fireEvent.click(link);
    await waitFor(() => expect(screen.queryByRole('link')).toBeNull());
  });

  it('a refused tab whose notice was closed is offered again when its window is asked for again', async () => {
    const windowOpen = browserFrontDoor(false);
    await act(() => openWorkspaceWindow(project, 'zh-CN'));
    fireEvent.click(await screen.findByRole('button', { name: /close/i }));
    await waitFor(() => expect(screen.queryByRole('link')).toBeNull());
    // The bridge still lists the window: asking again reuses it and offers the same link.
    shell.answer('plugin:window|get_all_windows', () => ['project-workspace-p1']);
    await act(() => openWorkspaceWindow(project, 'zh-CN'));
    expect(await screen.findByRole('link', { name: '浏览器阻止了新窗口：点此打开' })).toHaveAttribute('href', PAGE);
    expect(windowOpen).toHaveBeenCalledTimes(1);
  });

  it('the desktop window opens no tab and shows no notice', async () => {
    const windowOpen = vi.spyOn(window, 'open');
    await act(() => openWorkspaceWindow(project, 'zh-CN'));
    expect(windowOpen).not.toHaveBeenCalled();
    expect(screen.queryByRole('link')).toBeNull();
    expect(screen.queryByRole('listitem')).toBeNull();
  });
});
