import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { mediaWindowId } from '../../../services/windows';
import { installFakeShell, type FakeShell, type FakeWindow } from '../../../shell/testing';
import { GALLERY_REQUEST_EVENT, GALLERY_RESPONSE_EVENT } from '../../viewers';
import { galleries, GalleryRegistry, makeGalleryKey, openImagePreview, openVideoPlayer, WINDOW_DESTROYED_EVENT } from './openers';

let shell: FakeShell;
let toastError: MockInstance<typeof toast.error>;

const WINDOW_OPS = ['unminimize', 'show', 'set_focus'];

beforeEach(() => {
  shell = installFakeShell({
    label: 'project-workspace-p1',
    answers: Object.fromEntries(WINDOW_OPS.map((op) => [`plugin:window|${op}`, null])),
  });
  toastError = vi.spyOn(toast, 'error').mockImplementation(() => 0);
});
afterEach(() => {
  galleries.stop();
  vi.restoreAllMocks();
});

const creates = () => shell.callsOf('plugin:webview|create_webview_window').map((args) => args.options as Record<string, unknown>);
const query = (options: Record<string, unknown>) =>
  Object.fromEntries(new URLSearchParams(String(options.url).replace(/^index\.html\?/, '')));
const asset = (path: string) => `http://asset.localhost/${encodeURIComponent(path)}`;

describe('the video player', () => {
  it('replaces the player of the same local video: one window, made again with the new address', async () => {
    const clip = '/projects/p1/clips/EP01_SC01.mp4';
    await openVideoPlayer({ source: clip, localPath: clip, isLocalFile: true, title: '第一版' });
    await openVideoPlayer({ source: clip, localPath: clip, isLocalFile: true, title: ' 第二版 ' });
    const [first, second] = creates();
    const label = `video-player-${mediaWindowId(clip)}`;
    expect([first.label, second.label]).toEqual([label, label]);
    expect(shell.callsOf('plugin:window|close')).toEqual([{ label }]);
    expect((await shell.internals.invoke('plugin:window|get_all_windows')) as string[]).toEqual(['project-workspace-p1', label]);
    expect(query(second)).toMatchObject({ view: 'video-player', src: asset(clip), title: '第二版', localPath: clip });
    expect(second).toMatchObject({
      title: '第二版',
      width: 1100,
      height: 760,
      minWidth: 720,
      minHeight: 480,
      center: true,
      resizable: true,
    });
  });

  it('sends a playlist only for more than one item, with the index and auto-advance rules', async () => {
    await openVideoPlayer({ playlistItems: [{ source: 'https://cdn/x.mp4', title: 'x' }], currentIndex: 0 });
    expect(query(creates()[0])).not.toHaveProperty('playlist');

    await openVideoPlayer({
      title: '成片',
      resourceUrl: 'https://cdn/fallback.mp4',
      playlistItems: [
        { source: '/p/a.mp4', isLocalFile: true, localPath: '/p/a.mp4', title: 'A' },
        { title: 'no source' },
        { source: '/p/b.mp4', isLocalFile: true, localPath: '/p/b.mp4' },
      ],
      currentIndex: 1.8,
      autoAdvance: false,
    });
    const params = query(creates()[1]);
    expect(JSON.parse(params.playlist)).toEqual([
      { source: asset('/p/a.mp4'), title: 'A', localPath: '/p/a.mp4', resourceUrl: null },
      { source: asset('/p/b.mp4'), title: null, localPath: '/p/b.mp4', resourceUrl: null },
    ]);
    // The second usable item; what it lacks comes from the opener's own values.
    expect(params).toMatchObject({ src: asset('/p/b.mp4'), title: '成片', localPath: '/p/b.mp4', resourceUrl: 'https://cdn/fallback.mp4' });
    expect(params).toMatchObject({ currentIndex: '1', autoAdvance: '0' });

    // No title at all: the kind's own window title; no index given: none sent.
    await openVideoPlayer({ source: 'https://cdn/untitled.mp4' });
    expect(creates()[2].title).toBe('QuorVel 视频播放器');
    expect(query(creates()[2])).not.toHaveProperty('currentIndex');
    expect(query(creates()[2])).not.toHaveProperty('autoAdvance');
  });

  it('shows the failure toast and fails when the window cannot be made', async () => {
    shell.answer('plugin:webview|create_webview_window', () => Promise.reject('no display'));
    await expect(openVideoPlayer({ source: 'https://cdn/x.mp4' })).rejects.toBe('no display');
    expect(toastError).toHaveBeenCalledWith('播放器窗口打开失败：no display');
    await expect(openVideoPlayer({ title: 'nothing to play' })).rejects.toThrow('no video to play');
  });
});

describe('the image preview and its gallery', () => {
  const pictures = ['/p/assets/a.png', '/p/assets/b.png', '/p/assets/c.png'].map((path) => ({
    source: path,
    localPath: path,
    isLocalFile: true,
  }));

  // A window that listens for gallery answers, as the preview page does.
  async function answersTo(window: FakeWindow) {
    const heard: unknown[] = [];
    await window.internals.listen!(GALLERY_RESPONSE_EVENT, (e) => heard.push(e.payload));
    return heard;
  }

  it('registers no gallery for one picture', async () => {
    await openImagePreview({ previewItems: [pictures[0], { title: 'no source' }] });
    expect(query(creates()[0])).not.toHaveProperty('galleryKey');
    expect(galleries.keys()).toEqual([]);
    expect(shell.listenerCount(GALLERY_REQUEST_EVENT)).toBe(0);
    expect(creates()[0]).toMatchObject({ title: 'QuorVel 图片预览', width: 1080, height: 680, minWidth: 320, minHeight: 180 });
  });

  it('answers a gallery request only to the preview window it opened the gallery for', async () => {
    await openImagePreview({ previewItems: pictures, currentIndex: 7 });
    const options = creates()[0];
    const params = query(options);
    expect(params.currentIndex).toBe('2'); // clamped to the last picture
    expect(params.src).toBe(asset('/p/assets/c.png'));
    const key = params.galleryKey;
    expect(key).toMatch(/^image-preview-gallery-\d+-[0-9a-z]+$/);
    const label = String(options.label);
    expect(label).toBe(`image-preview-${mediaWindowId('/p/assets/c.png')}`);

    const preview = shell.window(label)!;
    const other = shell.openWindow('image-preview-other');
    const toPreview = await answersTo(preview);
    const toOther = await answersTo(other);

    // Another window naming itself, an unknown key, an empty label: no answer.
    await other.internals.emit!(GALLERY_REQUEST_EVENT, { galleryKey: key, targetLabel: 'image-preview-other' });
    await other.internals.emit!(GALLERY_REQUEST_EVENT, { galleryKey: 'image-preview-gallery-0-x', targetLabel: label });
    await other.internals.emit!(GALLERY_REQUEST_EVENT, { galleryKey: key, targetLabel: '' });
    await shell.flush();
    expect(toPreview).toEqual([]);
    expect(toOther).toEqual([]);

    await preview.internals.emit!(GALLERY_REQUEST_EVENT, { galleryKey: key, targetLabel: label });
    await shell.flush();
    expect(toOther).toEqual([]);
    expect(toPreview).toEqual([
      {
        galleryKey: key,
        items: pictures.map((p) => ({ source: asset(p.source), title: null, localPath: p.localPath, resourceUrl: null })),
      },
    ]);
  });

  it('lets a gallery go when its window is destroyed, but not when an older one of the label goes', async () => {
    await openImagePreview({ previewItems: pictures, currentIndex: 0 });
    await shell.flush();
    const firstKey = query(creates()[0]).galleryKey;
    const label = String(creates()[0].label);
    // The same picture again: the old window is closed, its gallery goes, the new one stays.
    await openImagePreview({ previewItems: pictures, currentIndex: 0 });
    await shell.flush();
    const secondKey = query(creates()[1]).galleryKey;
    expect(galleries.keys()).toEqual([secondKey]);
    expect(firstKey).not.toBe(secondKey);
    expect(shell.listenerCount(GALLERY_REQUEST_EVENT)).toBe(1); // one listener for the window's life

    await shell.internals.invoke('plugin:window|close', { label });
    await shell.flush();
    expect(galleries.keys()).toEqual([]);
  });

  it('unregisters the gallery of a window that fails to open, with the failure toast', async () => {
    shell.answer('plugin:webview|create_webview_window', () => Promise.reject('label in use'));
    await expect(openImagePreview({ previewItems: pictures })).rejects.toBe('label in use');
    expect(galleries.keys()).toEqual([]);
    expect(toastError).toHaveBeenCalledWith('图片预览窗口打开失败：label in use');
  });

  it('opens without a gallery when the listener cannot start, and starts it on the next opening', async () => {
    shell.refuse('plugin:event|listen');
    await openImagePreview({ previewItems: pictures });
    expect(query(creates()[0])).not.toHaveProperty('galleryKey');
    expect(galleries.keys()).toEqual([]);

    shell.refuse('plugin:event|listen', []);
    await openImagePreview({ previewItems: pictures.slice(0, 2) });
    const key = query(creates()[1]).galleryKey;
    expect(galleries.keys()).toEqual([key]);
    expect(shell.listenerCount(GALLERY_REQUEST_EVENT)).toBe(1);
    expect(shell.listenerCount(WINDOW_DESTROYED_EVENT)).toBe(1);
  });
});

describe('gallery keys and requests', () => {
  it('are the prefix, the time and a base-36 tail', () => {
    expect(makeGalleryKey(1_700_000_000_123, () => 0.5)).toBe('image-preview-gallery-1700000000123-i');
    expect(makeGalleryKey(5, () => 0)).toBe('image-preview-gallery-5-0');
  });

  it('answer only well-formed requests for a registered key and its own label', () => {
    const registry = new GalleryRegistry();
    const items = [{ source: 'a' }, { source: 'b' }];
    registry.register('k', 'image-preview-x', items);
    const cases: [unknown, boolean][] = [
      [{ galleryKey: 'k', targetLabel: 'image-preview-x' }, true],
      [{ galleryKey: 'k', targetLabel: 'image-preview-y' }, false],
      [{ galleryKey: 'k', targetLabel: 'main' }, false],
      [{ galleryKey: 'other', targetLabel: 'image-preview-x' }, false],
      [{ galleryKey: 'k' }, false],
      [{ galleryKey: 7, targetLabel: 'image-preview-x' }, false],
      [null, false],
      ['k', false],
    ];
    for (const [request, answered] of cases) expect(registry.answerFor(request) !== null, JSON.stringify(request)).toBe(answered);
    expect(registry.answerFor({ galleryKey: 'k', targetLabel: 'image-preview-x' })).toEqual({
      target: 'image-preview-x',
      payload: { galleryKey: 'k', items },
    });
  });
});
