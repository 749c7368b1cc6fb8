import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { billingWindowOptions, billingWindowUrl, openCreditDetailsWindow, openRechargeWindow } from './windowOpeners';

let shell: FakeShell;
let toastError: MockInstance<typeof toast.error>;

beforeEach(() => {
  // The window operations of the desktop shell; the fake records them.
  shell = installFakeShell({
    answers: { 'plugin:window|unminimize': null, 'plugin:window|show': null, 'plugin:window|set_focus': null },
  });
  toastError = vi.spyOn(toast, 'error').mockImplementation(() => 0);
});
afterEach(() => {
  vi.restoreAllMocks();
  document.documentElement.lang = 'zh-CN';
});

const creates = () => shell.callsOf('plugin:webview|create_webview_window').map((args) => args.options as Record<string, unknown>);
const focusedLabels = () => shell.callsOf('plugin:window|set_focus').map((args) => args.label);

describe('window address', () => {
  it.each([
    ['an empty query', '', 'recharge', 'index.html?view=recharge'],
    ['the main window', '?view=projects', 'credits-detail', 'index.html?view=credits-detail'],
    ['a workspace', '?view=workspace&projectId=p-1', 'recharge', 'index.html?view=recharge'],
    [
      'a media window: its media keys go, others stay in place',
      '?view=video-player&src=asset%3A%2F%2Fa.mp4&title=T&localPath=%2Fa.mp4&resourceUrl=https%3A%2F%2Fx&currentIndex=2',
      'credits-detail',
      'index.html?view=credits-detail&currentIndex=2',
    ],
    ['the bridge token never travels', '?token=abc123&debug=1', 'recharge', 'index.html?debug=1&view=recharge'],
  ] as const)('from %s', (_name, search, kind, url) => {
    expect(billingWindowUrl(kind, search)).toBe(url);
  });
});

describe('window options', () => {
  it.each([
    ['credits-detail', 'zh-CN', '积分消费记录', 980, 760, 820, 620],
    ['credits-detail', 'en-US', 'Credit Spending Records', 980, 760, 820, 620],
    ['recharge', 'zh-CN', '充值', 1400, 820, 1060, 700],
    ['recharge', 'en-US', 'Add Credits', 860, 500, 720, 460],
  ] as const)('%s in %s', (kind, language, title, width, height, minWidth, minHeight) => {
    expect(billingWindowOptions(kind, language, '?view=projects')).toEqual({
      label: kind,
      url: `index.html?view=${kind}`,
      title,
      width,
      height,
      minWidth,
      minHeight,
      center: true,
      resizable: true,
    });
  });
});

describe('openers', () => {
  it('creates the window, then shows and focuses it', async () => {
    await openCreditDetailsWindow({ uiLanguage: 'zh-CN', search: '?view=projects' });
    expect(creates()).toEqual([expect.objectContaining({ label: 'credits-detail', url: 'index.html?view=credits-detail' })]);
    expect(shell.callsOf('plugin:window|show')).toEqual([{ label: 'credits-detail' }]);
    expect(focusedLabels()).toEqual(['credits-detail']);
  });

  it('focuses an open window instead of creating a second', async () => {
    shell.openWindow('recharge');
    await openRechargeWindow();
    await openRechargeWindow();
    expect(creates()).toEqual([]);
    expect(focusedLabels()).toEqual(['recharge', 'recharge']);
  });

  it('two quick presses create one window', async () => {
    const first = openRechargeWindow();
    const second = openRechargeWindow();
    await Promise.all([first, second]);
    expect(creates()).toHaveLength(1);
    // Once done, the next press finds the window.
    await openRechargeWindow();
    expect(creates()).toHaveLength(1);
    expect(focusedLabels()).toEqual(['recharge', 'recharge']);
  });

  it('sizes the recharge window for the page’s language when none is given', async () => {
    document.documentElement.lang = 'en-US';
    await openRechargeWindow({ search: '' });
    expect(creates()[0]).toMatchObject({ title: 'Add Credits', width: 860, height: 500, minWidth: 720, minHeight: 460 });
  });

  it('ignores failures to show or focus', async () => {
    shell.refuse('plugin:window|unminimize').refuse('plugin:window|show');
    shell.openWindow('credits-detail');
    await expect(openCreditDetailsWindow()).resolves.toBeUndefined();
    expect(focusedLabels()).toEqual(['credits-detail']);
    expect(toastError).not.toHaveBeenCalled();
  });

  it.each([
    ['recharge', openRechargeWindow, 'zh-CN', '充值窗口打开失败：no display'],
    ['recharge', openRechargeWindow, 'en-US', 'Failed to open add credits window: no display'],
    ['credits-detail', openCreditDetailsWindow, 'zh-CN', '积分明细窗口打开失败：no display'],
    ['credits-detail', openCreditDetailsWindow, 'en-US', 'Failed to open credit transactions window: no display'],
  ] as const)('a %s window that cannot be created: toast in %s and rejection', async (_kind, open, uiLanguage, message) => {
    shell.answer('plugin:webview|create_webview_window', () => {
      throw 'no display';
    });
    await expect(open({ uiLanguage })).rejects.toBe('no display');
    expect(toastError).toHaveBeenCalledWith(message);
    expect(focusedLabels()).toEqual([]);
  });

  it('tries again after a failed creation', async () => {
    let fail = true;
    shell.answer('plugin:webview|create_webview_window', (args) => {
      if (fail) throw new Error('busy');
      return { label: (args.options as { label: string }).label };
    });
    await expect(openRechargeWindow()).rejects.toThrow('busy');
    fail = false;
    await expect(openRechargeWindow()).resolves.toBeUndefined();
    expect(creates()).toHaveLength(2);
  });

  it('still creates when the window list cannot be read', async () => {
    shell.refuse('plugin:window|get_all_windows');
    await openCreditDetailsWindow();
    expect(creates()).toHaveLength(1);
  });
});
