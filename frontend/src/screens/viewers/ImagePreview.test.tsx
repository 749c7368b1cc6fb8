import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { ImagePreview, type ImagePreviewProps } from './ImagePreview';
import type { MediaItem } from './model/media';

const LABEL = 'image-preview-abc';
let shell: FakeShell;
let toastError: MockInstance<typeof toast.error>;

beforeEach(() => {
  shell = installFakeShell({ label: LABEL })
    .answer('app_log', null)
    .answer('plugin:window|set_title', null)
    .answer('plugin:window|set_size', null)
    .answer('plugin:window|center', null);
  toastError = vi.spyOn(toast, 'error').mockImplementation(() => 0);
});
afterEach(() => vi.restoreAllMocks());

function renderPreview(props: Partial<ImagePreviewProps> = {}) {
  return render(
    <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
      <ImagePreview item={{ source: 'asset://one.png', localPath: '/p/one.png' }} {...props} />
    </UiLanguageProvider>,
  );
}

const picture = () => screen.getByRole('img');
const pics = (...names: string[]): MediaItem[] =>
  names.map((name) => ({ source: `asset://${name}`, localPath: `/p/${name}`, title: null, resourceUrl: null }));

describe('image preview', () => {
  it('asks the opening window for the gallery and takes only the answer with its own key', async () => {
    const opener = shell.openWindow('project-workspace-p1');
    renderPreview({ galleryKey: 'g-1' });
    await waitFor(() =>
      expect(shell.callsOf('plugin:event|emit')).toContainEqual({
        event: 'image-preview-gallery-request',
        payload: { galleryKey: 'g-1', targetLabel: LABEL },
      }),
    );
    const answer = (payload: unknown) =>
      opener.internals.invoke('plugin:event|emit_to', { target: LABEL, event: 'image-preview-gallery-response', payload });
    await answer({ galleryKey: 'other', items: pics('x.png', 'y.png') });
    await answer({ galleryKey: 'g-1', items: 'not a list' });
    await shell.flush();
    expect(screen.getByRole('button', { name: '下一张' })).toBeDisabled();
    await answer({ galleryKey: 'g-1', items: [...pics('a.png', 'b.png'), { source: '' }] });
    // The answer reaches the page as an event; the gallery shows once React has rendered it.
    await waitFor(() => expect(picture()).toHaveAttribute('alt', 'a.png'));
    await userEvent.click(screen.getByRole('button', { name: '下一张' }));
    expect(picture()).toHaveAttribute('alt', 'b.png');
    expect(screen.getByRole('button', { name: '下一张' })).toBeDisabled();
  });

  it('with a gallery in its address it asks no one; arrow keys move through it', async () => {
    renderPreview({ galleryKey: 'g-1', gallery: pics('a.png', 'b.png', 'c.png'), initialIndex: 1 });
    expect(picture()).toHaveAttribute('alt', 'b.png');
    fireEvent.keyDown(picture(), { key: 'ArrowRight' });
    expect(picture()).toHaveAttribute('alt', 'c.png');
    await shell.flush();
    expect(shell.callsOf('plugin:event|emit')).toEqual([]);
  });

  it('titles itself from the item, else the given title, else the default; still shows when refused its window calls', async () => {
    shell.refuse('plugin:window|set_title').refuse('plugin:event|listen');
    const { unmount } = renderPreview({ galleryKey: 'g', title: '封面' });
    expect(document.title).toBe('封面');
    expect(picture()).toBeInTheDocument();
    unmount();
    renderPreview();
    expect(document.title).toBe('预览图片');
  });

  it('fits the window to the loaded picture and centres it', async () => {
    renderPreview();
    Object.defineProperty(picture(), 'naturalWidth', { configurable: true, value: 400 });
    Object.defineProperty(picture(), 'naturalHeight', { configurable: true, value: 300 });
    fireEvent.load(picture());
    await waitFor(() => expect(shell.callsOf('plugin:window|center')).toHaveLength(1));
    expect(shell.callsOf('plugin:window|set_size')).toEqual([{ value: { Logical: { width: 418, height: 362 } } }]);
  });

  it.each([
    ['a relative path and no address', { source: 'asset://a', localPath: 'assets/a.png' }, null, '未找到可打开的原图路径'],
    ['an absolute path that is no picture', { source: 'asset://a', localPath: '/p/tool.sh' }, null, '未找到可打开的原图路径'],
    ['an absolute picture path', { source: 'asset://a', localPath: '/p/a.png' }, ['open_local_path', { path: '/p/a.png' }], null],
    ['a remote picture', { source: 'asset://a', resourceUrl: 'https://x/a.png' }, ['open_external', { url: 'https://x/a.png' }], null],
  ] as const)('"查看原图" with %s', async (_name, item, opened, failure) => {
    shell.answer('open_local_path', true).answer('open_external', null);
    renderPreview({ item });
    await userEvent.click(screen.getByRole('button', { name: '查看原图' }));
    const calls = shell.calls
      .filter((c) => c.command === 'open_local_path' || c.command === 'open_external')
      .map((c) => [c.command, c.args]);
    expect(calls).toEqual(opened ? [opened] : []);
    if (failure) expect(toastError).toHaveBeenCalledWith(failure);
    else expect(toastError).not.toHaveBeenCalled();
  });

  it('"查看原图" that the system refuses shows why', async () => {
    shell.answer('open_local_path', () => Promise.reject('/p/one.png: No such file or directory'));
    renderPreview();
    await userEvent.click(screen.getByRole('button', { name: '查看原图' }));
    await waitFor(() => expect(toastError).toHaveBeenCalledWith('打开原图失败：/p/one.png: No such file or directory'));
  });

  it('"关闭" falls back to destroying the window, and says so when nothing works', async () => {
    shell.refuse('plugin:window|close');
    const { unmount } = renderPreview();
    await userEvent.click(screen.getByRole('button', { name: '关闭' }));
    await waitFor(() => expect(shell.callsOf('plugin:window|destroy')).toHaveLength(1));
    expect(shell.callsOf('plugin:window|close')).toEqual([{}, { label: LABEL }]);
    expect(toastError).not.toHaveBeenCalled();
    unmount();
    shell.refuse('plugin:window|destroy');
    renderPreview();
    await userEvent.click(screen.getByRole('button', { name: '关闭' }));
    await waitFor(() => expect(toastError).toHaveBeenCalledWith('关闭图片预览窗口失败：Command plugin:window|destroy not allowed by ACL'));
  });
});
