import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { installFakeShell } from '../../../shell/testing';
import { ImageTile, type ImageTileProps } from './ImageTile';

// The shell serves local files under its own address; the tile fetches that address, so fetch
// stands in for the shell's file server here.

class FakeObserver {
  static all: FakeObserver[] = [];
  observed: Element[] = [];
  disconnected = false;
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
  disconnect() {
    this.disconnected = true;
  }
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

let fetchMock: ReturnType<typeof vi.fn>;
let created: string[];
let revoked: string[];

beforeEach(() => {
  installFakeShell({ label: 'main' });
  FakeObserver.all = [];
  vi.stubGlobal('IntersectionObserver', FakeObserver);
  created = [];
  revoked = [];
  let n = 0;
  // jsdom has no object URLs: the tile's calls are recorded instead.
  Object.assign(URL, {
    createObjectURL: () => {
      const url = `blob:tile-${++n}`;
      created.push(url);
      return url;
    },
    revokeObjectURL: (url: string) => revoked.push(url),
  });
  fetchMock = vi.fn(async () => new Response(new Blob(['png'], { type: 'image/png' }), { status: 200 }));
  vi.stubGlobal('fetch', fetchMock);
});
const objectUrlFunctions = { createObjectURL: URL.createObjectURL, revokeObjectURL: URL.revokeObjectURL };
afterEach(() => {
  cleanup(); // unmount while the recorders are still in place
  Object.assign(URL, objectUrlFunctions);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const base: ImageTileProps = { projectPath: '/p/proj', path: 'assets/characters/林月.png', label: '主图' };
const fileUrl = `http://asset.localhost/${encodeURIComponent('/p/proj/assets/characters/林月.png')}`;

function renderTile(props: Partial<ImageTileProps> = {}, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  const i18n = createI18n(language);
  const view = (extra: Partial<ImageTileProps>) => (
    <UiLanguageProvider i18n={i18n} initialLanguage={language}>
      <ImageTile {...base} {...extra} />
    </UiLanguageProvider>
  );
  const result = render(view(props));
  return { ...result, update: (next: Partial<ImageTileProps>) => result.rerender(view(next)) };
}

const shownSrc = () => screen.getByRole('img').getAttribute('src');

describe('image tile', () => {
  it('without a version shows the file address at once and fetches nothing', () => {
    renderTile();
    expect(shownSrc()).toBe(fileUrl);
    expect(fetchMock).not.toHaveBeenCalled();
    expect(FakeObserver.all).toHaveLength(0);
  });

  it('with a version waits until within 320 px of the view, then fetches without cache', async () => {
    renderTile({ version: 7 });
    expect(screen.getByText('正在刷新图片')).toBeInTheDocument();
    expect(FakeObserver.all).toHaveLength(1);
    expect(FakeObserver.all[0].options.rootMargin).toBe('320px');
    expect(fetchMock).not.toHaveBeenCalled();

    FakeObserver.all[0].enter();
    await waitFor(() => expect(shownSrc()).toBe('blob:tile-1'));
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(fetchMock.mock.calls[0][0]).toBe(`${fileUrl}?v=7`);
    expect(fetchMock.mock.calls[0][1]).toMatchObject({ cache: 'no-store' });
    expect(FakeObserver.all[0].disconnected).toBe(true);
  });

  it('a new version re-fetches the same file name, and object URLs are revoked on change and unmount', async () => {
    const { update, unmount } = renderTile({ version: 1 });
    FakeObserver.all[0].enter();
    await waitFor(() => expect(shownSrc()).toBe('blob:tile-1'));

    update({ version: 2 });
    await waitFor(() => expect(shownSrc()).toBe('blob:tile-2'));
    expect(fetchMock.mock.calls.map((call) => call[0])).toEqual([`${fileUrl}?v=1`, `${fileUrl}?v=2`]);
    expect(revoked).toEqual(['blob:tile-1']);

    unmount();
    expect(revoked).toEqual(['blob:tile-1', 'blob:tile-2']);
  });

  it('a failed fetch falls back to the address with the version', async () => {
    fetchMock.mockRejectedValueOnce(new TypeError('offline'));
    renderTile({ version: 'abc' });
    FakeObserver.all[0].enter();
    await waitFor(() => expect(shownSrc()).toBe(`${fileUrl}?v=abc`));
    expect(created).toEqual([]);
  });

  it('loads at once where there is no intersection support', async () => {
    vi.stubGlobal('IntersectionObserver', undefined);
    renderTile({ version: 3 });
    await waitFor(() => expect(shownSrc()).toBe('blob:tile-1'));
  });

  it.each([
    {
      name: 'generating before an error',
      props: { generating: true, error: '任务超时' },
      texts: ['图片生成中', '请稍后'],
      absent: ['任务超时'],
    },
    {
      name: 'a timeout error with its tip',
      props: { path: '', error: '任务超时' },
      texts: ['任务超时', '提示：请重试或者更换生图模型'],
      absent: [],
    },
    {
      name: 'another error without the tip',
      props: { path: '', error: 'quota exceeded' },
      texts: ['quota exceeded'],
      absent: ['提示：请重试或者更换生图模型'],
    },
    { name: 'no image', props: { path: '' }, texts: ['暂无图片'], absent: [] },
  ])('shows $name', ({ props, texts, absent }) => {
    renderTile(props);
    for (const text of texts) expect(screen.getByText(text)).toBeInTheDocument();
    for (const text of absent) expect(screen.queryByText(text)).toBeNull();
    expect(screen.queryByRole('img')).toBeNull();
  });

  it('a failed attempt over a picture still on disk shows the picture with the failure on it', async () => {
    renderTile({ error: '内容审核未通过', onPreview: () => undefined });
    expect(screen.getByRole('img')).toHaveAttribute('src', fileUrl);
    expect(screen.getByRole('alert')).toHaveTextContent('内容审核未通过');
    expect(screen.getByRole('button', { name: '预览主图' })).toBeInTheDocument();
  });

  it('clicking the image previews it, named in both languages', async () => {
    const onPreview = vi.fn();
    renderTile({ onPreview });
    screen.getByRole('button', { name: '预览主图' }).click();
    expect(onPreview).toHaveBeenCalledTimes(1);
  });

  it('English texts', () => {
    renderTile({ label: 'Portrait', onPreview: () => undefined }, 'en-US');
    expect(screen.getByRole('button', { name: 'Preview Portrait' })).toBeInTheDocument();
  });
});
