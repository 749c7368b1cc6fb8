import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FileDragEvent } from '../../../shell';
import { installFakeShell, type FakeShell } from '../../../shell/testing';
import { pathHash36 } from './model/thumbnails';
import { renderReferenceSection } from './referenceSectionTestkit';

// The desktop shell's drag report is another module's; here a test plays the shell.
const drag = vi.hoisted(() => ({ handler: null as null | ((event: FileDragEvent) => void) }));
vi.mock('../../../shell', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../../shell')>()),
  onFileDrag: async (handler: (event: FileDragEvent) => void) => {
    drag.handler = handler;
    return () => {
      drag.handler = null;
    };
  },
}));

const viewers = vi.hoisted(() => ({ openVideoPlayer: vi.fn(async () => undefined), openImagePreview: vi.fn(async () => undefined) }));
vi.mock('../services', () => viewers);

const PROJECT = { id: 'p1', projectPath: '/proj/p1', characterReferenceImageMode: '' };
const LENGTHS: Record<string, number> = { '/m/b.mp4': 5.04, '/m/w.mov': 7.5, '/m/s1.mp3': 3, '/m/s2.wav': 61.2 };

let shell: FakeShell;
beforeEach(() => {
  drag.handler = null;
  viewers.openVideoPlayer.mockClear();
  viewers.openImagePreview.mockClear();
  shell = installFakeShell()
    .answer('app_log', true)
    .answer('media_get_duration', ({ path }) => {
      if (!(String(path) in LENGTHS)) throw 'ffprobe failed';
      return { duration: LENGTHS[String(path)] };
    })
    .answer('media_extract_first_frame', ({ outputImage }) => outputImage);
});

afterEach(() => {
  vi.restoreAllMocks();
});

const region = (name: string) => screen.getByRole('region', { name });
const tileLabels = (name: string) =>
  within(region(name))
    .queryAllByTestId('reference-tile')
    .map((tile) => within(tile).getByTestId('reference-label').textContent);

describe('reference lists in the areas', () => {
  it('picks local files into the lists by kind, measures each video once and renumbers after a removal', async () => {
    const user = userEvent.setup();
    shell.answer('plugin:dialog|open', ['/m/a.png', '/m/b.mp4', '/m/c.png']);
    renderReferenceSection({ project: PROJECT });
    const references = region('参考图片 / 视频 / 音频');
    expect(within(references).getByText('暂无参考内容')).toBeInTheDocument();

    await user.click(within(references).getByRole('button', { name: '上传本地文件' }));
    expect(shell.callsOf('plugin:dialog|open')).toEqual([
      {
        options: {
          multiple: true,
          directory: false,
          filters: [
            { name: 'Reference Media', extensions: ['png', 'jpg', 'jpeg', 'bmp', 'webp', 'mp4', 'mov', 'mp3', 'wav', 'm4a', 'aac'] },
          ],
        },
      },
    ]);
    await waitFor(() => expect(tileLabels('参考图片 / 视频 / 音频')).toEqual(['图片1', '视频1(5s)', '图片2']));
    expect(within(references).getByText('图片 2｜视频 1｜音频 0')).toBeInTheDocument();
    expect(shell.callsOf('media_extract_first_frame')).toEqual([
      { videoFile: '/m/b.mp4', outputImage: `/proj/p1/thumbnails/free-video/b_${pathHash36('/m/b.mp4')}_media_thumb.jpg` },
    ]);

    await user.click(screen.getByRole('button', { name: '删除 图片1' }));
    expect(tileLabels('参考图片 / 视频 / 音频')).toEqual(['视频1(5s)', '图片1']);
    expect(screen.getByRole('button', { name: '预览 图片1' }).querySelector('img')).toHaveAttribute(
      'src',
      `http://asset.localhost/${encodeURIComponent('/m/c.png')}`,
    );

    // The same video again: refused while listed; after removal taken back without a new probe.
    await user.click(screen.getByRole('button', { name: '删除 视频1' }));
    await user.click(within(references).getByRole('button', { name: '上传本地文件' }));
    await waitFor(() => expect(tileLabels('参考图片 / 视频 / 音频')).toEqual(['图片1', '图片2', '视频1(5s)']));
    expect(screen.getByRole('button', { name: '预览 图片1' }).querySelector('img')?.getAttribute('src')).toContain('c.png');
    expect(shell.callsOf('media_get_duration')).toHaveLength(1);
    expect(shell.callsOf('media_extract_first_frame')).toHaveLength(1);
  });

  it('whitelists images and videos through their own picker and tells picker failures', async () => {
    const user = userEvent.setup();
    shell.answer('plugin:dialog|open', ['/m/person.jpg', '/m/w.mov', '/m/song.mp3']);
    renderReferenceSection({ project: PROJECT });
    const whitelist = region('报白资产');
    expect(within(whitelist).getByText('真人图/视频需报白')).toBeInTheDocument();
    await user.click(within(whitelist).getByRole('button', { name: '上传本地文件' }));
    const filters = (shell.callsOf('plugin:dialog|open')[0].options as { filters: { name: string }[] }).filters;
    expect(filters.map((filter) => filter.name)).toEqual(['Images and Videos', 'Images', 'Videos']);
    await waitFor(() => expect(tileLabels('报白资产')).toEqual(['图片1', '视频1(7.5s)']));
    expect(within(whitelist).getByText('2 个')).toBeInTheDocument();

    shell.answer('plugin:dialog|open', () => {
      throw 'dialog refused';
    });
    await user.click(within(whitelist).getByRole('button', { name: '上传本地文件' }));
    expect(await screen.findByText('选择素材失败：dialog refused')).toBeInTheDocument();
    await user.click(within(region('参考图片 / 视频 / 音频')).getByRole('button', { name: '上传本地文件' }));
    expect(await screen.findByText('选择参考内容失败：dialog refused')).toBeInTheDocument();
  });

  it('labels and names the tiles in English for an English interface', async () => {
    const user = userEvent.setup();
    shell.answer('plugin:dialog|open', ['/m/a.png', '/m/b.mp4']);
    renderReferenceSection({ project: PROJECT, language: 'en-US' });
    await user.click(within(region('Reference images / videos / audios')).getByRole('button', { name: 'Upload local files' }));
    await waitFor(() => expect(tileLabels('Reference images / videos / audios')).toEqual(['Image1', 'Video1(5s)']));
    await user.click(screen.getByRole('button', { name: 'Remove Image1' }));
    expect(screen.getByText('Images 0 | Videos 1 | Audios 0')).toBeInTheDocument();
  });

  it('says so when the model has no whitelist area, and leaves the project asset buttons out when asked', () => {
    renderReferenceSection({ project: PROJECT, showWhitelist: false, showProjectAssets: false });
    const whitelist = region('报白资产');
    expect(within(whitelist).getByText('当前模型不支持报白，报白区素材不会参与生成。')).toBeInTheDocument();
    expect(within(whitelist).getByText('如需作为参考素材，请添加到右侧参考素材区。')).toBeInTheDocument();
    expect(within(whitelist).queryByRole('button')).toBeNull();
    expect(screen.queryByRole('button', { name: '添加项目资产' })).toBeNull();
    expect(screen.getByText('可以直接拖拽')).toBeInTheDocument();
  });
});

describe('drops', () => {
  const transfer = (data: Record<string, string>, files: Array<{ path?: string; name: string }> = []) => ({
    files,
    types: Object.keys(data),
    getData: (type: string) => data[type] ?? '',
    dropEffect: 'none',
  });

  it('reads an HTML drop: file paths, uri-list without comments, plain text lines; other files ignored', async () => {
    renderReferenceSection({ project: PROJECT });
    const references = region('参考图片 / 视频 / 音频');
    fireEvent.dragEnter(references, { dataTransfer: transfer({}) });
    expect(references).toHaveAttribute('data-drop-active', 'true');
    fireEvent.drop(references, {
      dataTransfer: transfer(
        {
          'text/uri-list': '# dragged from Files\nfile:///m/x%20y.jpg\n#file:///m/hidden.png\nfile:///m/report.pdf',
          'text/plain': '/m/s1.mp3\n/m/clip.avi\n/m/notes.txt',
        },
        [{ path: '/m/first.webp', name: 'first.webp' }, { name: 'no-path.png' }],
      ),
    });
    expect(references).not.toHaveAttribute('data-drop-active');
    await waitFor(() => expect(tileLabels('参考图片 / 视频 / 音频')).toEqual(['图片1', '图片2', '音频1', '视频1']));
    expect(screen.getByRole('button', { name: '预览 图片2' })).toBeInTheDocument();

    const whitelist = region('报白资产');
    fireEvent.dragOver(whitelist, { dataTransfer: transfer({}) });
    expect(whitelist).toHaveAttribute('data-drop-active', 'true');
    fireEvent.dragLeave(whitelist, { relatedTarget: document.body });
    expect(whitelist).not.toHaveAttribute('data-drop-active');
    fireEvent.drop(whitelist, { dataTransfer: transfer({ 'text/plain': '/m/s2.wav\n/m/x y.jpg' }) });
    await waitFor(() => expect(tileLabels('报白资产')).toEqual(['图片3']));
  });

  it('places a desktop drag by its physical position: zone under the pointer, else the last hovered; leave clears', async () => {
    vi.spyOn(window, 'devicePixelRatio', 'get').mockReturnValue(2);
    renderReferenceSection({ project: PROJECT });
    const whitelist = region('报白资产');
    const references = region('参考图片 / 视频 / 音频');
    const box = (left: number, right: number) => ({
      left,
      right,
      top: 0,
      bottom: 200,
      x: left,
      y: 0,
      width: right - left,
      height: 200,
      toJSON: () => ({}),
    });
    vi.spyOn(whitelist, 'getBoundingClientRect').mockReturnValue(box(0, 300));
    vi.spyOn(references, 'getBoundingClientRect').mockReturnValue(box(320, 640));
    await waitFor(() => expect(drag.handler).not.toBeNull());
    const send = (event: FileDragEvent) => act(() => drag.handler?.(event));

    // Physical 700 px is page pixel 350: the reference area.
    send({ kind: 'enter', paths: ['/m/a.png', '/m/s1.mp3', '/m/skip.doc'], position: { x: 700, y: 100 } });
    expect(references).toHaveAttribute('data-drop-active', 'true');
    send({ kind: 'over', paths: [], position: { x: 100, y: 100 } });
    expect(whitelist).toHaveAttribute('data-drop-active', 'true');
    expect(references).not.toHaveAttribute('data-drop-active');
    send({ kind: 'over', paths: [], position: { x: 2000, y: 100 } });
    expect(whitelist).not.toHaveAttribute('data-drop-active');
    // Dropped outside: the whitelist was hovered last; it takes the image, not the audio.
    send({ kind: 'drop', paths: ['/m/a.png', '/m/s1.mp3', '/m/skip.doc'], position: { x: 2000, y: 100 } });
    await waitFor(() => expect(tileLabels('报白资产')).toEqual(['图片1']));

    send({ kind: 'enter', paths: ['/m/b.mp4'], position: { x: 1000, y: 100 } });
    send({ kind: 'drop', paths: ['/m/b.mp4', '/m/s1.mp3'], position: { x: 1000, y: 100 } });
    await waitFor(() => expect(tileLabels('参考图片 / 视频 / 音频')).toEqual(['视频1(5s)', '音频1']));

    send({ kind: 'enter', paths: ['/m/c.png'], position: { x: 1000, y: 100 } });
    send({ kind: 'leave', paths: [], position: null });
    expect(references).not.toHaveAttribute('data-drop-active');
    send({ kind: 'drop', paths: ['/m/c.png'], position: { x: 5000, y: 100 } });
    await act(async () => undefined);
    expect(screen.queryByRole('button', { name: '预览 图片2' })).toBeNull();
  });

  it('takes no desktop drop on the whitelist while the model has none', async () => {
    renderReferenceSection({ project: PROJECT, showWhitelist: false });
    const whitelist = region('报白资产');
    vi.spyOn(whitelist, 'getBoundingClientRect').mockReturnValue({ left: 0, right: 300, top: 0, bottom: 200 } as DOMRect);
    await waitFor(() => expect(drag.handler).not.toBeNull());
    act(() => drag.handler?.({ kind: 'enter', paths: ['/m/a.png'], position: { x: 10, y: 10 } }));
    expect(whitelist).not.toHaveAttribute('data-drop-active');
    act(() => drag.handler?.({ kind: 'drop', paths: ['/m/a.png'], position: { x: 10, y: 10 } }));
    await act(async () => undefined);
    expect(screen.queryAllByTestId('reference-tile')).toEqual([]);
  });
});

describe('tiles', () => {
  it('sounds one audio at a time and tells a playback failure', async () => {
    const user = userEvent.setup();
    const played: Array<{ element: HTMLMediaElement; src: string }> = [];
    const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function (this: HTMLMediaElement) {
      played.push({ element: this, src: this.src });
      return Promise.resolve();
    });
    const pause = vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
    shell.answer('plugin:dialog|open', ['/m/s1.mp3', '/m/s2.wav']);
    const { unmount } = renderReferenceSection({ project: PROJECT });
    await user.click(within(region('参考图片 / 视频 / 音频')).getByRole('button', { name: '上传本地文件' }));
    await screen.findByText('61.2s');
    expect(screen.getByRole('button', { name: '播放 音频1' })).toHaveTextContent('3s');

    await user.click(screen.getByRole('button', { name: '播放 音频1' }));
    expect(screen.getByRole('button', { name: '暂停 音频1' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '播放 音频2' }));
    expect(screen.getByRole('button', { name: '播放 音频1' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '暂停 音频2' })).toBeInTheDocument();
    expect(played.map((call) => call.src)).toEqual([
      `http://asset.localhost/${encodeURIComponent('/m/s1.mp3')}`,
      `http://asset.localhost/${encodeURIComponent('/m/s2.wav')}`,
    ]);
    // One player: starting the second stopped the first.
    expect(new Set(played.map((call) => call.element)).size).toBe(1);
    expect(pause).toHaveBeenCalled();
    await user.click(screen.getByRole('button', { name: '暂停 音频2' }));
    expect(screen.getByRole('button', { name: '播放 音频2' })).toBeInTheDocument();

    play.mockRejectedValueOnce(new Error('no decoder'));
    await user.click(screen.getByRole('button', { name: '播放 音频1' }));
    expect(await screen.findByText('播放音频失败：no decoder')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '播放 音频1' })).toBeInTheDocument();
    unmount();
  });

  it('opens videos in the player over the section videos and images in the preview over its images', async () => {
    const user = userEvent.setup();
    renderReferenceSection({ project: PROJECT });
    shell.answer('plugin:dialog|open', ['/m/person.jpg', '/m/w.mov']);
    await user.click(within(region('报白资产')).getByRole('button', { name: '上传本地文件' }));
    shell.answer('plugin:dialog|open', ['/m/b.mp4', 'https://cdn.example/still.png?sig=1']);
    await user.click(within(region('参考图片 / 视频 / 音频')).getByRole('button', { name: '上传本地文件' }));

    await user.click(await screen.findByRole('button', { name: '预览 视频2' }));
    expect(viewers.openVideoPlayer).toHaveBeenCalledWith(
      expect.objectContaining({
        currentIndex: 1,
        source: '/m/b.mp4',
        playlistItems: [
          { source: '/m/w.mov', title: '视频1', isLocalFile: true, localPath: '/m/w.mov' },
          { source: '/m/b.mp4', title: '视频2', isLocalFile: true, localPath: '/m/b.mp4' },
        ],
      }),
    );
    await user.click(screen.getByRole('button', { name: '预览 图片2' }));
    expect(viewers.openImagePreview).toHaveBeenCalledWith(
      expect.objectContaining({
        currentIndex: 1,
        previewItems: [
          { source: '/m/person.jpg', title: '图片1', isLocalFile: true, localPath: '/m/person.jpg' },
          {
            source: 'https://cdn.example/still.png?sig=1',
            title: '图片2',
            isLocalFile: false,
            resourceUrl: 'https://cdn.example/still.png?sig=1',
          },
        ],
      }),
    );
    viewers.openImagePreview.mockRejectedValueOnce('窗口创建失败');
    await user.click(screen.getByRole('button', { name: '预览 图片1' }));
    expect(await screen.findByText('打开预览失败：窗口创建失败')).toBeInTheDocument();
  });

  it('offers the items in the prompt, the whitelist included while shown', async () => {
    const user = userEvent.setup();
    shell.answer('plugin:dialog|open', ['/m/person.jpg']);
    renderReferenceSection({ project: PROJECT });
    await user.click(within(region('报白资产')).getByRole('button', { name: '上传本地文件' }));
    shell.answer('plugin:dialog|open', ['/m/a.png', '/m/s1.mp3']);
    await user.click(within(region('参考图片 / 视频 / 音频')).getByRole('button', { name: '上传本地文件' }));
    await user.type(screen.getByRole('textbox', { name: 'prompt' }), '@');
    const options = within(screen.getByRole('listbox', { name: '可能 @ 的内容' })).getAllByRole('option');
    expect(options.map((option) => option.textContent)).toEqual(['图片1图片', '图片2图片', '音频1音频']);
  });
});
