import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { openCustomerServiceWindow, openVideoPlayerWindow, openWorkspaceWindow } from '.';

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
    ['a player, opened: its title', true, () => openVideoPlayerWindow(clip, { uiLanguage: 'zh-CN' }), 'EP01.mp4已在新标签页打开'],
    [
      'support, opened: its title, with no blank before the words',
      true,
      () => openCustomerServiceWindow('zh-CN'),
      '联系客服已在新标签页打开',
    ],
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
    const tab = windowOpen.mock.calls[0]?.[1];
    expect(windowOpen).toHaveBeenCalledWith(
      PAGE,
      expect.stringMatching(/^quorvel-(project-workspace-p1|video-player-.+|customer-service)$/),
    );
    const link = await screen.findByRole('link', { name: text });
    // The link leads to the same named tab; its fragment keeps a page that is showing from loading again.
    expect(link).toHaveAttribute('href', `${PAGE}#`);
    expect(link).toHaveAttribute('target', tab);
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

  // The bridge lists the window and answers its focus with where its tab stands.
  function bridgeKnows(label: string, state: 'open' | 'unopened' | 'closed', url = PAGE) {
    shell.answer('plugin:window|get_all_windows', () => ['main', label]);
    shell.answer('plugin:window|set_focus', () => ({ tab: { url, state } }));
  }

  it.each([
    ['a refused tab, its notice closed', false, '浏览器阻止了新窗口：点此打开'],
    ['an opened tab that has not loaded yet', true, '工作台已在新标签页打开'],
  ] as const)('%s: asked for again, its link is offered again in the same words', async (_case, opens, text) => {
    const windowOpen = browserFrontDoor(opens);
    await act(() => openWorkspaceWindow(project, 'zh-CN'));
    await screen.findByRole('link', { name: text });
    if (!opens) {
      fireEvent.click(await screen.findByRole('button', { name: /close/i }));
      await waitFor(() => expect(screen.queryByRole('link')).toBeNull());
    }
    bridgeKnows('project-workspace-p1', 'unopened');
    await act(() => openWorkspaceWindow(project, 'zh-CN'));
    expect(await screen.findByRole('link', { name: text })).toHaveAttribute('href', `${PAGE}#`);
    expect(windowOpen).toHaveBeenCalledTimes(1);
    expect(shell.callsOf('plugin:webview|create_webview_window')).toHaveLength(1);
  });

  it.each([
    ['zh-CN', '浏览器阻止了新窗口：点此打开'],
    ['en-US', 'The browser blocked the new window: click here to open it'],
  ] as const)(
    'a window this page never announced (a reload, another tab) whose tab never loaded offers its link (%s)',
    async (language, text) => {
      const windowOpen = browserFrontDoor(true);
      bridgeKnows(`project-workspace-reloaded-${language}`, 'unopened');
      await act(() => openWorkspaceWindow({ id: `reloaded-${language}`, projectName: '重新载入' }, language));
      expect(await screen.findByRole('link', { name: text })).toHaveAttribute('href', `${PAGE}#`);
      expect(windowOpen).not.toHaveBeenCalled();
      expect(shell.callsOf('plugin:webview|create_webview_window')).toHaveLength(0);
    },
  );

  it.each([
    ['the workspace', () => openWorkspaceWindow(project, 'zh-CN'), 'project-workspace-p1', '工作台已在另一个标签页中打开'],
    [
      'the workspace, in English',
      () => openWorkspaceWindow(project, 'en-US'),
      'project-workspace-p1',
      'The workspace is open in another tab',
    ],
    ['support: its title', () => openCustomerServiceWindow('zh-CN'), 'customer-service', '联系客服已在另一个标签页中打开'],
    ['support, in English', () => openCustomerServiceWindow('en-US'), 'customer-service', 'Contact Support is open in another tab'],
  ] as const)('%s, open in a connected tab: the asking page says where it is, with the link', async (_case, open, label, text) => {
    const windowOpen = browserFrontDoor(true);
    bridgeKnows(label, 'open');
    await act(open);
    const link = await screen.findByRole('link', { name: text });
    // Followed, it leads to that window's own tab, not to one more.
    expect(link).toHaveAttribute('href', `${PAGE}#`);
    expect(link).toHaveAttribute('target', `quorvel-${label}`);
    expect(windowOpen).not.toHaveBeenCalled();
    expect(shell.callsOf('plugin:webview|create_webview_window')).toHaveLength(0);
  });

  it('a window whose tab just closed is made anew once the bridge let it go', async () => {
    const windowOpen = browserFrontDoor(true);
    // Listed for a few looks more (the bridge's grace), then gone.
    let looks = 0;
    shell.answer('plugin:window|get_all_windows', () => (++looks <= 3 ? ['main', 'project-workspace-p1'] : ['main']));
    shell.answer('plugin:window|set_focus', () => ({ tab: { url: 'http://127.0.0.1:1/w/old/index.html', state: 'closed' } }));
    await act(() => openWorkspaceWindow(project, 'zh-CN'));
    expect(shell.callsOf('plugin:webview|create_webview_window')).toHaveLength(1);
    expect(windowOpen).toHaveBeenCalledWith(PAGE, 'quorvel-project-workspace-p1');
    expect(await screen.findByRole('link', { name: '工作台已在新标签页打开' })).toHaveAttribute('href', `${PAGE}#`);
  });

  it('a window whose page only reloaded is open in another tab', async () => {
    const windowOpen = browserFrontDoor(true);
    shell.answer('plugin:window|get_all_windows', () => ['main', 'project-workspace-p1']);
    let focuses = 0;
    shell.answer('plugin:window|set_focus', () => ({ tab: { url: PAGE, state: ++focuses <= 2 ? 'closed' : 'open' } }));
    await act(() => openWorkspaceWindow(project, 'zh-CN'));
    expect(await screen.findByRole('link', { name: '工作台已在另一个标签页中打开' })).toHaveAttribute('href', `${PAGE}#`);
    expect(windowOpen).not.toHaveBeenCalled();
    expect(shell.callsOf('plugin:window|close')).toHaveLength(0);
  });

  it('a notice goes with its window: its link would lead nowhere', async () => {
    browserFrontDoor(false);
    await act(() => openWorkspaceWindow({ id: 'gone', projectName: '走了' }, 'zh-CN'));
    await screen.findByRole('link', { name: '浏览器阻止了新窗口：点此打开' });
    shell.emit('quorvel://window-destroyed', { label: 'project-workspace-other' });
    await act(() => shell.flush());
    expect(screen.getByRole('link', { name: '浏览器阻止了新窗口：点此打开' })).toBeInTheDocument();
    shell.emit('quorvel://window-destroyed', { label: 'project-workspace-gone' });
    await act(() => shell.flush());
    await waitFor(() => expect(screen.queryByRole('link')).toBeNull());
    // Asked for again, the window the bridge made anew is announced anew.
    bridgeKnows('project-workspace-gone', 'unopened', 'http://127.0.0.1:1/w/k3/index.html');
    await act(() => openWorkspaceWindow({ id: 'gone', projectName: '走了' }, 'en-US'));
    expect(await screen.findByRole('link', { name: 'The browser blocked the new window: click here to open it' })).toHaveAttribute(
      'href',
      'http://127.0.0.1:1/w/k3/index.html#',
    );
  });

  it('the desktop window opens no tab and shows no notice, new or open already', async () => {
    const windowOpen = vi.spyOn(window, 'open');
    await act(() => openWorkspaceWindow(project, 'zh-CN'));
    await act(() => openWorkspaceWindow(project, 'zh-CN'));
    expect(shell.callsOf('plugin:webview|create_webview_window')).toHaveLength(1);
    expect(windowOpen).not.toHaveBeenCalled();
    expect(screen.queryByRole('link')).toBeNull();
    expect(screen.queryByRole('listitem')).toBeNull();
  });
});
