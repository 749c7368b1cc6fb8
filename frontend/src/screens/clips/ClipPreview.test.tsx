import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { ClipPreview, type ClipPreviewProps } from './ClipPreview';

class FakeObserver {
  static all: FakeObserver[] = [];
  observed: Element[] = [];
  constructor(
    readonly callback: IntersectionObserverCallback,
    readonly options: IntersectionObserverInit = {},
  ) {
    FakeObserver.all.push(this);
  }
  observe(element: Element) {
    this.observed.push(element);
  }
  unobserve() {}
  disconnect() {}
  takeRecords() {
    return [];
  }
  enter() {
    act(() =>
      this.callback(
        this.observed.map((target) => ({ target, isIntersecting: true }) as IntersectionObserverEntry),
        this as unknown as IntersectionObserver,
      ),
    );
  }
}

let shell: FakeShell;
beforeEach(() => {
  FakeObserver.all = [];
  vi.stubGlobal('IntersectionObserver', FakeObserver);
  shell = installFakeShell().answer('app_log', null);
});
afterEach(() => {
  vi.unstubAllGlobals();
  shell.uninstall();
});

const CLIP = '/p/output/videos/EP01/GROUP01_5s.mp4';
const THUMB = '/p/output/videos/thumbnails/EP01_SC01_GROUP01_5s.jpg';

function show(props: Partial<ClipPreviewProps> = {}) {
  const onOpen = vi.fn();
  render(
    <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
      <ClipPreview projectPath="/p" sceneId="EP01_SC01" clipPath={CLIP} onOpen={onOpen} {...props} />
    </UiLanguageProvider>,
  );
  return { onOpen, frame: () => screen.getByRole('button', { name: /^预览视频 EP01_SC01/ }) };
}

const logs = () => shell.callsOf('app_log').map((args) => `${String(args.target)} ${String(args.message).split(' {')[0]}`);

describe('clip preview', () => {
  it('waits for the card to come within 320 px, then loads the first frame and opens the clip', async () => {
    let finish!: (path: string) => void;
    const extract = vi.fn(() => new Promise<string>((resolve) => (finish = resolve)));
    const { onOpen, frame } = show({ extractThumbnail: extract });
    expect(frame().dataset.state).toBe('idle');
    expect(FakeObserver.all[0].options.rootMargin).toBe('320px');
    expect(extract).not.toHaveBeenCalled();
    FakeObserver.all[0].enter();
    expect(extract).toHaveBeenCalledWith(CLIP, THUMB);
    expect(screen.getByRole('status')).toHaveTextContent('正在加载视频预览…');
    await act(async () => finish(THUMB));
    expect(frame().dataset.state).toBe('ready');
    expect(frame().querySelector('img')?.getAttribute('src')).toContain('EP01_SC01_GROUP01_5s.jpg');
    await userEvent.click(frame());
    expect(onOpen).toHaveBeenCalledWith('EP01_SC01', CLIP);
    await waitFor(() =>
      expect(logs()).toEqual([
        'frontend.video-clip [VideoClip] preview loading',
        'frontend.video-clip [VideoClip] preview ready',
        'frontend.video-clip [VideoClip] preview open',
      ]),
    );
  });

  it.each([
    ['extraction fails', () => Promise.reject(new Error('ffmpeg failed')), false],
    ['the picture does not load', () => Promise.resolve(THUMB), true],
  ])('shows the failed state when %s', async (_, extract, breakPicture) => {
    const { frame } = show({ extractThumbnail: extract });
    FakeObserver.all[0].enter();
    if (breakPicture) {
      await waitFor(() => expect(frame().querySelector('img')).not.toBeNull());
      fireEvent.error(frame().querySelector('img')!);
    }
    await waitFor(() => expect(frame()).toHaveTextContent('视频预览加载失败'));
    await waitFor(() => expect(logs().some((line) => line.includes('[VideoClip] preview') && line.includes('failed'))).toBe(true));
  });

  it.each([
    [{ width: 720, height: 1280 }, '720 / 1280', 'h-full'],
    [{ width: 1920, height: 1080 }, '1920 / 1080', 'w-full'],
    [null, '16 / 9', 'w-full'],
  ])('resolution %o: aspect %s', (videoSize, aspect, fit) => {
    const { frame } = show({ videoSize, extractThumbnail: vi.fn(() => new Promise<string>(() => undefined)) });
    expect(frame().style.aspectRatio).toBe(aspect);
    expect(frame().className).toContain(fit);
  });

  it('draws nothing without a clip', () => {
    show({ clipPath: '' });
    expect(screen.queryByRole('button')).toBeNull();
  });
});
