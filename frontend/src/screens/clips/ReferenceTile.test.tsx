import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import type { ReferenceTileData, TileBadge } from './model/referenceTiles';
import { ReferenceTile } from './ReferenceTile';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell().answer('app_log', null);
});
afterEach(() => shell.uninstall());

const base: ReferenceTileData = {
  key: 'k',
  kind: 'character',
  name: '林晚',
  mediaType: 'image',
  subtype: '三视图',
  shown: ['/p/assets/characters/林晚.png'],
  openable: '/p/assets/characters/林晚.png',
  missing: false,
  token: 'image_1',
  voiceRole: '',
  voicePreview: '',
};

function show(over: Partial<ReferenceTileData>, badge: TileBadge = 'adopted', language: 'zh-CN' | 'en-US' = 'zh-CN', extract = vi.fn()) {
  const onOpen = vi.fn();
  const onPlayVoice = vi.fn();
  render(
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      <ReferenceTile tile={{ ...base, ...over }} badge={badge} onOpen={onOpen} onPlayVoice={onPlayVoice} extractThumbnail={extract} />
    </UiLanguageProvider>,
  );
  return { onOpen, onPlayVoice, extract };
}

describe('reference tiles', () => {
  it.each([
    ['zh-CN', '缺少参考图 角色 林晚', '缺少参考图', '角色 · 林晚'],
    ['en-US', 'Missing image Character 林晚', 'Missing image', 'Character · 林晚'],
  ] as const)('%s: a missing reference is a red tile that opens nothing', (language, label, text, caption) => {
    const { onOpen } = show({ missing: true }, 'unadopted', language);
    const tile = screen.getByRole('img', { name: label });
    expect(tile).toHaveTextContent(text);
    expect(tile.className).toContain('destructive');
    expect(screen.queryByRole('button')).toBeNull();
    expect(screen.getByText(caption)).toBeTruthy();
    expect(onOpen).not.toHaveBeenCalled();
  });

  it.each([
    ['zh-CN', '角色主图', '角色主图'],
    ['en-US', '角色主图', 'Portrait'],
    ['en-US', '换装三视图', 'Wardrobe turnaround'],
    ['en-US', '三视图', '三视图'],
  ] as const)('%s: the stored subtype %s is shown as %s', (language, subtype, shown) => {
    show({ subtype }, 'adopted', language);
    expect(screen.getByText(shown)).toBeTruthy();
  });

  it("en-US: the previous clip's last frame is named and typed in English, as stored in Chinese", () => {
    show({ kind: 'other', name: '上一个视频的尾帧', subtype: '上一个视频的尾帧' }, 'adopted', 'en-US');
    expect(screen.getByText("Reference · Previous clip's last frame")).toBeTruthy();
    expect(screen.getByText("Previous clip's last frame")).toBeTruthy();
  });

  it('a planned board shows its prop pictures, or its word without any, and does not open', () => {
    show({ kind: 'prop', name: '伞+灯', plannedBoard: { propNames: ['伞', '灯'], propImages: ['/p/a.png', '/p/b.png'] } }, 'calculating');
    const board = screen.getByRole('img', { name: '计划合并道具 伞、灯' });
    expect(board.querySelectorAll('img')).toHaveLength(2);
    expect(screen.getByText('计算中')).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('an empty planned board names itself', () => {
    show({ kind: 'prop', plannedBoard: { propNames: ['伞', '灯'], propImages: [] } }, 'adopted', 'en-US');
    expect(screen.getByRole('img', { name: 'Planned prop composite 伞, 灯' })).toHaveTextContent('Prop composite');
  });

  it('the runtime tail frame says it comes at run time and does not open', () => {
    show({ kind: 'other', name: '上一个视频的尾帧', runtimeTailFrame: true, shown: [], openable: '' });
    expect(screen.getByRole('img', { name: '上一 GROUP 运行时尾帧' })).toHaveTextContent('运行时获取');
    expect(screen.queryByRole('button')).toBeNull();
  });

  it.each([
    ['image', '打开参考文件 林晚'],
    ['video', '播放参考视频 林晚'],
    ['audio', '播放音色 林晚'],
  ] as const)('a %s opens by its own label', async (mediaType, label) => {
    const { onOpen } = show({ mediaType });
    await userEvent.click(screen.getByRole('button', { name: label }));
    expect(onOpen).toHaveBeenCalledWith(expect.objectContaining({ key: 'k' }));
  });

  it.each([
    ['adopted', '已采用'],
    ['unadopted', '未采用'],
    ['calculating', '计算中'],
  ] as const)('badge %s reads %s', (badge, text) => {
    show({}, badge);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('the voice button plays the role voice as a speaking-voice audio reference', async () => {
    const { onPlayVoice, onOpen } = show({ voiceRole: '林晚', voicePreview: '/p/assets/characters/voices/林晚.mp3' });
    await userEvent.click(screen.getByRole('button', { name: '播放音色 林晚' }));
    expect(onOpen).not.toHaveBeenCalled();
    expect(onPlayVoice).toHaveBeenCalledWith(
      expect.objectContaining({ key: 'k' }),
      expect.objectContaining({ mediaType: 'audio', subtype: '角色说话声音', paths: ['/p/assets/characters/voices/林晚.mp3'] }),
    );
  });

  it('a picture that fails gives way to the next; a video without any gets its first frame through the queue', async () => {
    let finish!: (path: string) => void;
    const extract = vi.fn(() => new Promise<string>((resolve) => (finish = resolve)));
    show(
      { mediaType: 'video', shown: ['/p/a.jpg', '/p/b.jpg'], openable: '/p/assets/characters/videos/林晚.mp4' },
      'adopted',
      'zh-CN',
      extract,
    );
    const button = screen.getByRole('button', { name: '播放参考视频 林晚' });
    fireEvent.error(button.querySelector('img')!);
    expect(button.querySelector('img')?.getAttribute('src')).toContain('b.jpg');
    expect(extract).not.toHaveBeenCalled();
    fireEvent.error(button.querySelector('img')!);
    await waitFor(() => expect(screen.getByRole('status')).toHaveTextContent('加载缩略图'));
    expect(extract).toHaveBeenCalledWith('/p/assets/characters/videos/林晚.mp4');
    finish('/p/assets/characters/videos/.thumbnails/林晚_media_thumb.jpg');
    await waitFor(() => expect(button.querySelector('img')?.getAttribute('src')).toContain('media_thumb'));
    fireEvent.error(button.querySelector('img')!);
    expect(button).toHaveTextContent('视频');
  });
});
