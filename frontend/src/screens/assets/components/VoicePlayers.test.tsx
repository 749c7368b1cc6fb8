import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { CardVoicePlayer, CompactVoicePlayer, VoiceArea } from './VoicePlayers';

// jsdom plays no sound: play() and pause() report through the media events a browser sends.
let paused: HTMLMediaElement[];

beforeEach(() => {
  paused = [];
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function (this: HTMLMediaElement) {
    fireEvent.play(this);
    return Promise.resolve();
  });
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(function (this: HTMLMediaElement) {
    paused.push(this);
    fireEvent.pause(this);
  });
});
afterEach(() => {
  cleanup(); // players pause on unmount, still through the stand-ins
  vi.restoreAllMocks();
});

const wrap = (children: React.ReactNode, language: 'zh-CN' | 'en-US' = 'zh-CN') => (
  <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
    {children}
  </UiLanguageProvider>
);

const audioOf = (name: string) =>
  screen
    .getByRole('button', { name: new RegExp(name) })
    .closest('[data-testid]')!
    .querySelector('audio')!;

describe('voice players', () => {
  it('only one voice sounds at a time across card and compact players', async () => {
    const user = userEvent.setup();
    render(
      wrap(
        <>
          <CardVoicePlayer src="asset://a.wav" name="林月" />
          <CardVoicePlayer src="asset://b.wav" name="旁白" />
          <CompactVoicePlayer src="asset://c.wav" name="Tom" />
        </>,
      ),
    );
    const [a, b, c] = [audioOf('林月'), audioOf('旁白'), audioOf('Tom')];

    await user.click(screen.getByRole('button', { name: '播放 林月 的音色' }));
    expect(screen.getByRole('button', { name: '暂停 林月 的音色' })).toHaveAttribute('aria-pressed', 'true');

    await user.click(screen.getByRole('button', { name: '播放 旁白 的音色' }));
    expect(paused).toEqual([a]);
    expect(screen.getByRole('button', { name: '播放 林月 的音色' })).toHaveAttribute('aria-pressed', 'false');
    expect(screen.getByRole('button', { name: '暂停 旁白 的音色' })).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: '播放 Tom 的音色' }));
    expect(paused).toEqual([a, b]);

    // Pausing the sounding one leaves nothing sounding; starting another pauses nobody else.
    await user.click(screen.getByRole('button', { name: '暂停 Tom 的音色' }));
    await user.click(screen.getByRole('button', { name: '播放 林月 的音色' }));
    expect(paused).toEqual([a, b, c]);
  });

  it('shows the lengths in both clock forms', () => {
    render(
      wrap(
        <>
          <CardVoicePlayer src="asset://a.wav" name="林月" />
          <CompactVoicePlayer src="asset://c.wav" name="Tom" />
        </>,
      ),
    );
    for (const audio of document.querySelectorAll('audio')) {
      Object.defineProperty(audio, 'duration', { value: 65.4, configurable: true });
      fireEvent.loadedMetadata(audio);
    }
    expect(screen.getByText('00:00 / 01:05')).toBeInTheDocument();
    expect(screen.getByText('1:05')).toBeInTheDocument();
  });

  it.each([
    { props: { generating: true, error: 'x', src: 'asset://a.wav' }, text: '音色生成中，请稍后' },
    { props: { error: 'quota', src: 'asset://a.wav' }, text: '角色音色生成失败：quota' },
    { props: { src: 'asset://a.wav' }, text: '角色音色' },
    { props: {}, text: '暂无音色' },
  ])('voice area shows "$text" first', ({ props, text }) => {
    render(wrap(<VoiceArea name="林月" {...props} />));
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it('voice area without a voice in English', () => {
    render(wrap(<VoiceArea name="Tom" />, 'en-US'));
    expect(screen.getByText('No voice')).toBeInTheDocument();
    expect(screen.getByText('Generate or upload to preview')).toBeInTheDocument();
    expect(screen.getByText('--:--')).toBeInTheDocument();
  });
});
