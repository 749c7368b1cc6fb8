import { describe, expect, it } from 'vitest';
import { flatSceneEpisodes } from './episodes';
import {
  chosenEpisodes,
  clipKey,
  episodesToMerge,
  isEpisodeFullySelected,
  selectAll,
  selectionForMode,
  selectionMode,
  toggleClip,
  toggleEpisode,
  type MergeSelection,
} from './selection';

const entries = flatSceneEpisodes(['EP01_SC01.mp4', 'EP01_SC02.mp4', 'EP02_SC01.mp4', 'EP03_SC01.mp4'], ['EP02.mp4']);
const only = (...keys: string[]): MergeSelection => ({
  episodes: {},
  clips: Object.fromEntries(keys.map((key) => [key, true])),
});

describe('the drop-down follows the boxes', () => {
  it.each<[string, MergeSelection, string]>([
    ['everything', selectAll(entries), 'all'],
    ['nothing', only(), 'custom'],
    ['one whole episode', only('EP01/EP01_SC01.mp4', 'EP01/EP01_SC02.mp4'), 'EP01'],
    ['part of one episode', only('EP01/EP01_SC01.mp4'), 'custom'],
    ['two whole episodes', only('EP02/EP02_SC01.mp4', 'EP03/EP03_SC01.mp4'), 'custom'],
    ['all but one clip', { episodes: {}, clips: { ...selectAll(entries).clips, 'EP01/EP01_SC02.mp4': false } }, 'custom'],
  ])('%s → %s', (_name, selection, mode) => {
    expect(selectionMode(entries, selection)).toBe(mode);
  });

  it('is "all" for an empty list', () => {
    expect(selectionMode([], { episodes: {}, clips: {} })).toBe('all');
  });

  it('a picked mode selects exactly its set and reads back as itself', () => {
    for (const mode of ['all', 'EP01', 'EP03']) expect(selectionMode(entries, selectionForMode(entries, mode))).toBe(mode);
    expect(selectionForMode(entries, 'EP03').episodes).toEqual({ EP01: false, EP02: false, EP03: true });
  });
});

describe('boxes', () => {
  it('an episode box sets its clips, and follows them when one clip changes', () => {
    let selection = toggleEpisode(entries, selectAll(entries), 'EP01', false);
    expect(chosenEpisodes(entries, selection).map((item) => item.entry.episode)).toEqual(['EP02', 'EP03']);
    selection = toggleClip(entries, selection, 'EP01', 'EP01_SC02.mp4', true);
    expect(selection.episodes.EP01).toBe(false);
    selection = toggleClip(entries, selection, 'EP01', 'EP01_SC01.mp4', true);
    expect(selection.episodes.EP01).toBe(true);
    expect(isEpisodeFullySelected(entries[0], selection)).toBe(true);
  });

  it('a run takes selected clips in list order and, with skip merged, drops merged episodes', () => {
    const selection = only(clipKey('EP01', 'EP01_SC02.mp4'), clipKey('EP01', 'EP01_SC01.mp4'), clipKey('EP02', 'EP02_SC01.mp4'));
    const chosen = chosenEpisodes(entries, selection);
    expect(chosen.map((item) => [item.entry.episode, item.files])).toEqual([
      ['EP01', ['EP01_SC01.mp4', 'EP01_SC02.mp4']],
      ['EP02', ['EP02_SC01.mp4']],
    ]);
    expect(episodesToMerge(chosen, true).map((item) => item.entry.episode)).toEqual(['EP01']);
    expect(episodesToMerge(chosen, false)).toHaveLength(2);
    // Only merged episodes chosen: nothing is left to run.
    expect(episodesToMerge(chosenEpisodes(entries, selectionForMode(entries, 'EP02')), true)).toEqual([]);
  });
});
