import { render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { MergedResultCard } from './MergedResultCard';

// The play mark of a merged episode's card: never over the spinner's words, there once the frame
// (or the video in its place) shows.

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});
afterEach(() => shell.uninstall());

function renderCard(extractFrame: () => Promise<string>) {
  return render(
    <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
      <MergedResultCard projectPath="/p" episode="EP01" fileName="EP01.mp4" onPlay={() => undefined} extractFrame={extractFrame} />
    </UiLanguageProvider>,
  );
}

describe('a merged episode card', () => {
  it.each([
    [
      'the frame is taken',
      (resolve: (path: string) => void) => resolve('/p/output/merged_videos/thumbnails/EP01_x_media_thumb.jpg'),
      'ready',
    ],
    [
      'no frame can be taken',
      (_resolve: (path: string) => void, reject: (error: Error) => void) => reject(new Error('ffmpeg failed')),
      'failed',
    ],
  ])('shows the play mark only once the first frame is read: %s', async (_case, settle, state) => {
    let resolve!: (path: string) => void;
    let reject!: (error: Error) => void;
    renderCard(() => new Promise<string>((yes, no) => ((resolve = yes), (reject = no))));
    expect(screen.getByText('正在读取首帧')).toBeInTheDocument();
    expect(screen.queryByTestId('merged-play-mark')).toBeNull();
    settle(resolve, reject);
    await waitFor(() => expect(screen.getByTestId('merged-result')).toHaveAttribute('data-frame', state));
    expect(screen.getByTestId('merged-play-mark')).toBeInTheDocument();
    expect(screen.queryByText('正在读取首帧')).toBeNull();
  });
});
