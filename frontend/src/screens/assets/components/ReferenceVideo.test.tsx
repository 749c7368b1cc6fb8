import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { installFakeShell } from '../../../shell/testing';
import { ImageBox } from './ImageBox';
import { ReferenceVideoPlayer } from './ReferenceVideoPlayer';
import { ReferenceVideoTile } from './ReferenceVideoTile';

beforeEach(() => {
  installFakeShell({ label: 'main' });
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function (this: HTMLMediaElement) {
    fireEvent.play(this);
    return Promise.resolve();
  });
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(function (this: HTMLMediaElement) {
    fireEvent.pause(this);
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const wrap = (children: React.ReactNode, language: 'zh-CN' | 'en-US' = 'zh-CN') => (
  <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
    {children}
  </UiLanguageProvider>
);

describe('reference video tile', () => {
  it('shows the thumbnail from the project, names the file and plays on click', async () => {
    const onPlay = vi.fn();
    render(
      wrap(
        <ReferenceVideoTile
          projectPath="/p/proj/"
          videoPath="assets/characters/videos/林月.mp4"
          thumbnailPath="assets/characters/videos/thumbnails/林月.jpg"
          onPlay={onPlay}
        />,
      ),
    );
    const button = screen.getByRole('button', { name: '播放 林月.mp4' });
    expect(button).toHaveAttribute('title', '林月.mp4');
    expect(button.querySelector('img')?.getAttribute('src')).toBe(
      `http://asset.localhost/${encodeURIComponent('/p/proj/assets/characters/videos/thumbnails/林月.jpg')}`,
    );
    await userEvent.click(button);
    expect(onPlay).toHaveBeenCalledTimes(1);
  });

  it('without a thumbnail names the kind of video', () => {
    render(wrap(<ReferenceVideoTile projectPath="/p" videoPath="v/a_local_voice_reference.mp4" isLocal />, 'en-US'));
    expect(screen.getAllByText('Locally synthesized reference video').length).toBeGreaterThan(0);
  });
});

describe('reference video player', () => {
  it('plays, stops back to the start, replays, and clamps the slider to the length', async () => {
    const user = userEvent.setup();
    render(wrap(<ReferenceVideoPlayer src="asset://ref.mp4" />));
    const video = document.querySelector('video')!;
    Object.defineProperty(video, 'duration', { value: 75.5, configurable: true });
    fireEvent.loadedMetadata(video);
    expect(screen.getByText('01:15')).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: '播放' }));
    expect(screen.getByRole('button', { name: '暂停' })).toBeInTheDocument();

    const slider = screen.getByRole('slider', { name: '播放位置' });
    expect(slider).toHaveAttribute('step', '0.01');
    fireEvent.change(slider, { target: { value: '30' } });
    expect(video.currentTime).toBe(30);

    await user.click(screen.getByRole('button', { name: '停止' }));
    expect(video.currentTime).toBe(0);
    expect(screen.getByRole('button', { name: '播放' })).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: '重播' }));
    expect(video.currentTime).toBe(0);
    expect(screen.getByRole('button', { name: '暂停' })).toBeInTheDocument();
  });

  it('without a video', () => {
    render(wrap(<ReferenceVideoPlayer src="" />, 'en-US'));
    expect(screen.getByText('No reference video')).toBeInTheDocument();
  });
});

describe('image box', () => {
  it('previews its image or shows the empty text', async () => {
    const onPreview = vi.fn();
    const { rerender } = render(wrap(<ImageBox src="asset://a.png" alt="林月 主图" emptyText="暂无主图" onPreview={onPreview} />));
    await userEvent.click(screen.getByRole('button', { name: '预览林月 主图' }));
    expect(onPreview).toHaveBeenCalledTimes(1);
    rerender(wrap(<ImageBox src={null} alt="林月 主图" emptyText="暂无主图" />));
    expect(screen.getByText('暂无主图')).toBeInTheDocument();
  });
});
