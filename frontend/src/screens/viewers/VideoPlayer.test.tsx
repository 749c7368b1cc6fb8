import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { VideoPlayer, type VideoPlayerProps } from './VideoPlayer';

let shell: FakeShell;
let play: MockInstance<HTMLMediaElement['play']>;
let toastError: MockInstance<typeof toast.error>;

beforeEach(() => {
  // The player's own window: granted its title, nothing to create windows with.
  shell = installFakeShell({ label: 'video-player-abc' }).answer('app_log', null).answer('plugin:window|set_title', null);
  play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
  toastError = vi.spyOn(toast, 'error').mockImplementation(() => 0);
});
afterEach(() => vi.restoreAllMocks());

function renderPlayer(props: Partial<VideoPlayerProps> = {}, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  return render(
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      <VideoPlayer item={{ source: 'asset://single.mp4' }} {...props} />
    </UiLanguageProvider>,
  );
}

const video = () => document.querySelector('video') as HTMLVideoElement;
const logLines = () => shell.callsOf('app_log').map((args) => ({ target: args.target, message: String(args.message) }));
const clips = [1, 2, 3].map((n) => ({ source: `asset://c${n}.mp4`, title: `镜头${n}` }));

describe('video player', () => {
  it('a playlist whose items all lack a source plays the address’s own video', () => {
    renderPlayer({ item: { source: 'asset://own.mp4', title: '自己' }, playlist: [{ source: '' }, { source: ' ' }] });
    expect(video().getAttribute('src')).toBe('asset://own.mp4');
    expect(screen.getByRole('button', { name: '上一组' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '下一组' })).toBeDisabled();
  });

  it.each([
    ['advancing', true, ['asset://c2.mp4', 'asset://c3.mp4', 'asset://c3.mp4']],
    ['not advancing', false, ['asset://c1.mp4', 'asset://c1.mp4', 'asset://c1.mp4']],
  ])('a 3-item playlist %s at each end', (_name, autoAdvance, sources) => {
    renderPlayer({ playlist: clips, autoAdvance });
    const seen = sources.map(() => {
      fireEvent.ended(video());
      return video().getAttribute('src');
    });
    expect(seen).toEqual(sources);
  });

  it('starts at the given index, clamped; titles the document and window from the item or file name', async () => {
    const { unmount } = renderPlayer({ playlist: clips, initialIndex: 7 });
    expect(video().getAttribute('src')).toBe('asset://c3.mp4');
    expect(document.title).toBe('镜头3');
    await waitFor(() => expect(shell.callsOf('plugin:window|set_title')).toContainEqual({ value: '镜头3' }));
    unmount();
    renderPlayer({ item: { source: 'asset://x', localPath: '/v/%E6%98%A5.mp4' }, initialIndex: Number.NaN });
    expect(document.title).toBe('春.mp4');
  });

  it('a window refused its title still plays', async () => {
    shell.refuse('plugin:window|set_title');
    renderPlayer({ item: { source: 'https://x/v.mp4' } }, 'en-US');
    expect(document.title).toBe('v.mp4');
    expect(screen.getByRole('button', { name: 'Play' })).toBeEnabled();
    await waitFor(() => expect(logLines().some((l) => l.message.startsWith('set window title failed'))).toBe(true));
  });

  it('shows the local file’s metadata, reading first', async () => {
    let answer: (value: unknown) => void = () => undefined;
    shell.answer('media_get_video_metadata', () => new Promise((resolve) => (answer = resolve)));
    renderPlayer({ item: { source: 'asset://a', localPath: '/v/a.mp4' } });
    const info = screen.getByText('大小').closest('dl') as HTMLElement;
    await waitFor(() => expect(info).toHaveTextContent('大小读取中时长读取中分辨率读取中帧率读取中'));
    expect(shell.callsOf('media_get_video_metadata')).toEqual([{ videoFile: '/v/a.mp4' }]);
    await act(async () => answer({ fileSizeBytes: 1536, duration: 61, width: 1920, height: 1080, frameRate: 29.97 }));
    expect(info).toHaveTextContent('大小1.50 KB时长1m 01s分辨率1920 x 1080帧率29.97 fps');
  });

  it('without a local file or when reading fails, two hyphens', async () => {
    shell.answer('media_get_video_metadata', () => Promise.reject('ffprobe missing'));
    renderPlayer({ item: { source: 'asset://a', localPath: '/v/a.mp4' } }, 'en-US');
    const info = () => screen.getByText('Size').closest('dl') as HTMLElement;
    await waitFor(() => expect(info()).toHaveTextContent('Size--Duration--Resolution--Frame Rate--'));
    await waitFor(() =>
      expect(logLines().map((l) => l.message.split(' {')[0])).toContain('[VideoPlayer] local video metadata check failed'),
    );
  });

  it('asks once per source to play quietly, on "can play" or shortly after', async () => {
    renderPlayer({ playlist: clips });
    fireEvent.canPlay(video());
    await new Promise((resolve) => setTimeout(resolve, 120));
    expect(play).toHaveBeenCalledTimes(1);
    await userEvent.click(screen.getByRole('button', { name: '下一组' }));
    await waitFor(() => expect(play).toHaveBeenCalledTimes(2));
    fireEvent.canPlay(video());
    expect(play).toHaveBeenCalledTimes(2);
  });

  it('a refused play request from a control is shown; a quiet one only logged', async () => {
    play.mockRejectedValue(new Error('NotAllowedError'));
    renderPlayer();
    await waitFor(() => expect(logLines().some((l) => l.message.startsWith('[VideoPlayer] playback request failed'))).toBe(true));
    expect(toastError).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole('button', { name: '播放' }));
    await waitFor(() => expect(toastError).toHaveBeenCalledWith('播放失败：NotAllowedError'));
  });

  it('controls: play becomes pause, stop goes back to the start, the seek bar waits for a duration', async () => {
    renderPlayer();
    const seek = screen.getByRole('slider', { name: '播放进度' });
    expect(seek).toBeDisabled();
    fireEvent.play(video());
    expect(screen.getByRole('button', { name: '暂停' })).toBeInTheDocument();
    Object.defineProperty(video(), 'duration', { configurable: true, value: 61 });
    fireEvent.durationChange(video());
    expect(seek).toBeEnabled();
    expect(screen.getByLabelText('总时长')).toHaveTextContent('01:01');
    video().currentTime = 30;
    fireEvent.timeUpdate(video());
    expect(screen.getByLabelText('已播放')).toHaveTextContent('00:30');
    await userEvent.click(screen.getByRole('button', { name: '停止' }));
    expect(screen.getByLabelText('已播放')).toHaveTextContent('00:00');
    expect(screen.getByRole('button', { name: '播放' })).toBeInTheDocument();
  });

  it('logs the element’s events under the player’s target with what the element knows', async () => {
    renderPlayer({ item: { source: 'asset://a.mp4', localPath: null, resourceUrl: 'https://x/a.mp4' } });
    fireEvent.loadedMetadata(video());
    fireEvent.error(video());
    await waitFor(() => expect(logLines().some((l) => l.message.startsWith('[VideoPlayer] media render failed'))).toBe(true));
    const failed = logLines().find((l) => l.message.startsWith('[VideoPlayer] media render failed'))!;
    expect(failed.target).toBe('frontend.video-player');
    const record = JSON.parse(failed.message.slice(failed.message.indexOf('{')));
    expect(Object.keys(record)).toEqual(
      expect.arrayContaining([
        'source',
        'localPath',
        'resourceUrl',
        'currentSrc',
        'networkState',
        'readyState',
        'mediaErrorCode',
        'mediaErrorMessage',
      ]),
    );
    expect(record).toMatchObject({ source: 'asset://a.mp4', resourceUrl: 'https://x/a.mp4' });
    expect(logLines().map((l) => l.message.split(' {')[0])).toEqual(
      expect.arrayContaining(['[VideoPlayer] preview source selected', '[VideoPlayer] media metadata loaded']),
    );
  });
});
