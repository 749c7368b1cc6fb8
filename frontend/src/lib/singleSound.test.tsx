import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { claimSound, releaseSound, soundingElement } from './singleSound';
import { useSingleAudio } from './useSingleAudio';

// jsdom plays nothing: media elements get a paused flag that play and pause set, and a pause
// event as a browser sends it.
const pausedOf = new WeakMap<HTMLMediaElement, boolean>();
beforeEach(() => {
  vi.spyOn(HTMLMediaElement.prototype, 'paused', 'get').mockImplementation(function (this: HTMLMediaElement) {
    return pausedOf.get(this) ?? true;
  });
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function (this: HTMLMediaElement) {
    pausedOf.set(this, false);
    return Promise.resolve();
  });
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(function (this: HTMLMediaElement) {
    if (pausedOf.get(this) === false) {
      pausedOf.set(this, true);
      queueMicrotask(() => this.dispatchEvent(new Event('pause')));
    }
  });
});
afterEach(() => {
  const current = soundingElement();
  if (current) releaseSound(current);
  vi.restoreAllMocks();
});

const tick = () => act(async () => void (await Promise.resolve()));

describe('one sound at a time', () => {
  it('a section player and a voice player on the page stop each other', async () => {
    const { result } = renderHook(() => useSingleAudio(() => undefined));
    const voice = document.createElement('audio');

    act(() => result.current.toggle('ref-1', 'a.mp3'));
    expect(result.current.playingId).toBe('ref-1');

    // A card's voice starts: the section's reference stops and says so.
    claimSound(voice);
    void voice.play();
    await tick();
    expect(result.current.playingId).toBeNull();

    // The section starts another item: the voice is paused.
    act(() => result.current.toggle('ref-2', 'b.mp3'));
    await tick();
    expect(voice.paused).toBe(true);
    expect(result.current.playingId).toBe('ref-2');

    // Switching items within the section keeps it playing.
    act(() => result.current.toggle('ref-3', 'c.mp3'));
    await tick();
    expect(result.current.playingId).toBe('ref-3');
    act(() => result.current.toggle('ref-3', 'c.mp3'));
    expect(result.current.playingId).toBeNull();
    expect(soundingElement()).toBeNull();
  });
});
