import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import {
  mediaWindowId,
  MEDIA_ID_MAX,
  openCustomerServiceWindow,
  openImagePreviewWindow,
  openVideoPlayerWindow,
  openWorkspaceWindow,
  windowUrl,
} from '.';

let shell: FakeShell;
let toastError: MockInstance<typeof toast.error>;

const WINDOW_OPS = ['unminimize', 'show', 'set_focus', 'set_always_on_top', 'set_title', 'set_min_size'];

beforeEach(() => {
  shell = installFakeShell({ answers: Object.fromEntries(WINDOW_OPS.map((op) => [`plugin:window|${op}`, null])) });
  toastError = vi.spyOn(toast, 'error').mockImplementation(() => 0);
});
afterEach(() => {
  vi.restoreAllMocks();
  document.documentElement.lang = 'zh-CN';
});

const creates = () => shell.callsOf('plugin:webview|create_webview_window').map((args) => args.options as Record<string, unknown>);
// The window operations, in order, as "command label [value]".
const windowOps = () =>
  shell.calls
    .filter((c) => c.command.startsWith('plugin:window|') && c.command !== 'plugin:window|get_all_windows')
    .map((c) =>
      [c.command.slice('plugin:window|'.length), c.args.label, c.args.value]
        .filter((v) => v !== undefined)
        .map((v) => (typeof v === 'object' ? JSON.stringify(v) : String(v)))
        .join(' '),
    );
const urlOf = (options: Record<string, unknown>) => new URLSearchParams(String(options.url).replace(/^index\.html\?/, ''));

describe('media window ids', () => {
  const folder = `/Users/someone/Movies/${'很长的项目目录名称'.repeat(4)}/episodes/clips`;
  it('keeps two files of one long folder apart, within the label length and characters', () => {
    const a = mediaWindowId({ source: 'x', localPath: `${folder}/EP01_SC01.mp4` });
    const b = mediaWindowId({ source: 'x', localPath: `${folder}/EP01_SC02.mp4` });
    expect(a).not.toBe(b);
    // Same readable head: only the hash tells them apart.
    expect(a.split('-')[0]).toBe(b.split('-')[0]);
    for (const id of [a, b, mediaWindowId(''), mediaWindowId('https://example.com/a.png?x=1&y=2')]) {
      expect(id.length).toBeLessThanOrEqual(MEDIA_ID_MAX);
      expect(id).toMatch(/^[A-Za-z0-9_-]+$/);
    }
  });

  it('names an item by its local path, else its remote address, else its source', () => {
    const local = mediaWindowId('/v/a.mp4');
    const remote = mediaWindowId('https://x/a.mp4');
    expect(mediaWindowId({ source: 'asset://a', localPath: '/v/a.mp4', resourceUrl: 'https://x/a.mp4' })).toBe(local);
    expect(mediaWindowId({ source: 'asset://a', localPath: ' ', resourceUrl: 'https://x/a.mp4' })).toBe(remote);
    expect(mediaWindowId({ source: 'https://x/a.mp4', localPath: null })).toBe(remote);
  });
});

describe('window addresses', () => {
  it.each([
    [
      'a workspace from the main window',
      'workspace',
      '?view=projects&token=t',
      { projectId: 'p 1' },
      'index.html?view=workspace&projectId=p+1',
    ],
    [
      'support drops the opener’s media',
      'customer-service',
      '?view=video-player&src=a&title=T&lang=x',
      {},
      'index.html?view=customer-service&lang=x',
    ],
    [
      'a player from a preview: the preview’s media keys all go',
      'video-player',
      '?view=image-preview&src=a&galleryKey=g&currentIndex=3&projectId=p',
      { src: 'b', currentIndex: '0' },
      'index.html?view=video-player&projectId=p&src=b&currentIndex=0',
    ],
  ] as const)('%s', (_name, kind, search, params, url) => {
    expect(windowUrl(kind, search, params)).toBe(url);
  });
});

describe('workspace window', () => {
  const project = { id: 'p-1', projectName: '春天' };

  it('two fast opens create one window, titled in the interface language', async () => {
    await Promise.all([openWorkspaceWindow(project, 'en-US'), openWorkspaceWindow(project, 'en-US')]);
    expect(creates()).toEqual([
      expect.objectContaining({
        label: 'project-workspace-p-1',
        title: 'Project Workspace - 春天',
        width: 1480,
        height: 980,
        minWidth: 1400,
        minHeight: 760,
        resizable: true,
        center: true,
      }),
    ]);
    expect(urlOf(creates()[0]).get('projectId')).toBe('p-1');
    // The new window comes to the front as an open one does.
    const label = 'project-workspace-p-1';
    expect(windowOps()).toEqual([
      `unminimize ${label}`,
      `show ${label}`,
      `set_focus ${label}`,
      `set_always_on_top ${label} true`,
      `set_always_on_top ${label} false`,
      `set_focus ${label}`,
    ]);
  });

  it('an open workspace gets its title and minimum size, then comes to the front; refusals are ignored', async () => {
    shell.openWindow('project-workspace-p-1');
    // Refused steps are skipped; the others still run.
    shell.refuse('plugin:window|set_title', ['main']).refuse('plugin:window|set_min_size');
    await expect(openWorkspaceWindow(project, 'zh-CN')).resolves.toBeUndefined();
    const label = 'project-workspace-p-1';
    expect(windowOps()).toEqual([
      `set_title ${label} 项目工作台 - 春天`,
      `set_min_size ${label} {"Logical":{"width":1400,"height":760}}`,
      `unminimize ${label}`,
      `show ${label}`,
      `set_focus ${label}`,
      `set_always_on_top ${label} true`,
      `set_always_on_top ${label} false`,
      `set_focus ${label}`,
    ]);
    expect(creates()).toEqual([]);
  });

  it('a window that cannot be created: toast and rejection, then a later open tries again', async () => {
    shell.answer('plugin:webview|create_webview_window', () => {
      throw 'no display';
    });
    await expect(openWorkspaceWindow(project, 'zh-CN')).rejects.toBe('no display');
    expect(toastError).toHaveBeenLastCalledWith('工作台窗口打开失败：no display');
    await expect(openWorkspaceWindow(project, 'en-US')).rejects.toBe('no display');
    expect(toastError).toHaveBeenLastCalledWith('Failed to open workspace window: no display');
  });
});

describe('support window', () => {
  it.each([
    ['zh-CN', 600, 520, '联系客服'],
    ['en-US', 475, 445, 'Contact Support'],
  ] as const)('in %s: fixed size, not resizable', async (language, height, minHeight, title) => {
    await openCustomerServiceWindow(language);
    expect(creates()[0]).toMatchObject({
      label: 'customer-service',
      title,
      width: 420,
      height,
      minWidth: 360,
      minHeight,
      resizable: false,
    });
  });

  it('an open one is shown and focused', async () => {
    shell.openWindow('customer-service');
    await openCustomerServiceWindow();
    expect(windowOps()).toEqual(['unminimize customer-service', 'show customer-service', 'set_focus customer-service']);
  });
});

describe('media windows', () => {
  const clip = (n: number) => ({
    source: `asset://c${n}.mp4`,
    title: n === 2 ? '' : `第${n}段`,
    localPath: `/p/c${n}.mp4`,
    resourceUrl: null,
  });

  it('the player of an already open file is closed first and created anew with the new address', async () => {
    await openVideoPlayerWindow([clip(1), clip(2), clip(3)], { currentIndex: 1, autoAdvance: false, title: '分组视频' });
    await openVideoPlayerWindow([clip(1), clip(2), clip(3)], { currentIndex: 1 });
    const label = `video-player-${mediaWindowId('/p/c2.mp4')}`;
    expect(creates().map((o) => o.label)).toEqual([label, label]);
    expect(windowOps().filter((op) => op.startsWith('close'))).toEqual([`close ${label}`]);
    const first = urlOf(creates()[0]);
    expect(Object.fromEntries(first)).toEqual({
      view: 'video-player',
      src: 'asset://c2.mp4',
      title: '分组视频',
      localPath: '/p/c2.mp4',
      playlist: JSON.stringify([1, 2, 3].map((n) => ({ ...clip(n) }))),
      currentIndex: '1',
      autoAdvance: '0',
    });
    expect(creates()[0]).toMatchObject({ title: '分组视频', width: 1100, height: 760, minWidth: 720, minHeight: 480 });
    expect(urlOf(creates()[1]).has('autoAdvance')).toBe(false);
  });

  it('waits for a closing window to let go of its label before creating the new one', async () => {
    const label = `video-player-${mediaWindowId('/p/c1.mp4')}`;
    // The desktop still lists the window for a moment after being asked to close it.
    let listings = 0;
    shell.answer('plugin:window|get_all_windows', () => (++listings <= 3 ? ['main', label] : ['main']));
    shell.answer('plugin:window|close', null);
    await openVideoPlayerWindow([clip(1)]);
    expect(listings).toBe(4);
    expect(creates().map((o) => o.label)).toEqual([label]);
  });

  it('one video sends no playlist; an untitled one gets the player’s title', async () => {
    await openVideoPlayerWindow([{ source: 'https://x/v.mp4' }], { currentIndex: Number.NaN, uiLanguage: 'en-US' });
    expect(urlOf(creates()[0]).has('playlist')).toBe(false);
    expect(urlOf(creates()[0]).get('currentIndex')).toBe('0');
    expect(creates()[0]).toMatchObject({ title: 'QuorVel Video Player' });
  });

  it('a preview carries the gallery key and a clamped index', async () => {
    await openImagePreviewWindow([clip(1), clip(2)], { galleryKey: 'g-1', currentIndex: 7 });
    const url = urlOf(creates()[0]);
    expect(url.get('galleryKey')).toBe('g-1');
    expect(url.get('currentIndex')).toBe('1');
    expect(creates()[0]).toMatchObject({
      label: `image-preview-${mediaWindowId('/p/c2.mp4')}`,
      title: 'QuorVel 图片预览',
      minWidth: 320,
      minHeight: 180,
    });
  });

  it('a preview that cannot be created shows its toast and rejects', async () => {
    shell.answer('plugin:webview|create_webview_window', () => {
      throw 'busy';
    });
    await expect(openImagePreviewWindow({ source: 'https://x/a.png' })).rejects.toBe('busy');
    expect(toastError).toHaveBeenCalledWith('图片预览窗口打开失败：busy');
  });
});
