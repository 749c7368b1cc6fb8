import { describe, expect, it } from 'vitest';
import {
  clipLabel,
  clipRelativePath,
  compareClips,
  episodeCounts,
  episodeNumberOf,
  flatSceneEpisodes,
  groupEpisodes,
  isGroupClip,
  isShotClip,
  isVideoFile,
  mergedFileOf,
  mergedPlaylist,
  shotClipEpisode,
  sortClips,
} from './episodes';

describe('clip file names', () => {
  it.each([
    ['GROUP3_12.5s.mp4', true, false],
    [' group01_15s.MOV ', true, false],
    ['EP01_GROUP2.avi', true, false],
    ['GROUP2_15.mp4', false, false],
    ['GROUP2.mkv', false, false],
    ['EP01_SC02.mp4', false, true],
    ['ep01_sc02_3.mp4', false, true],
    ['EP01_SC03_s2v.mp4', false, false],
    ['EP01_SC03_S2V.mov', false, false],
    ['EP01_SC03_x.mp4', false, false],
  ])('%s: group %s, shot %s', (name, group, shot) => {
    expect(isGroupClip(name)).toBe(group);
    expect(isShotClip(name)).toBe(shot);
  });

  it('tells video files, episode numbers and the episode of a shot clip', () => {
    expect(['a.mp4', 'b.AVI', 'c.mov', 'd.mkv', 'mp4'].map(isVideoFile)).toEqual([true, true, true, false, false]);
    expect([' ep3 ', 'EP12', 'EPX', 'extra'].map(episodeNumberOf)).toEqual([3, 12, Infinity, Infinity]);
    expect(shotClipEpisode('ep01_SC02_3.mp4')).toBe('EP01');
  });

  it('finds an episode’s merged file by its upper-cased stem among video files only', () => {
    expect(mergedFileOf('EP01', ['EP01.txt', 'ep01.mp4', 'EP01.mov'])).toBe('ep01.mp4');
    expect(mergedFileOf('EP02', ['EP01.mp4', 'EP02_old.mp4'])).toBeNull();
  });
});

describe('clip order', () => {
  it('puts group clips by number, then shot clips by shot and take, then the rest by natural order', () => {
    const names = [
      'notes_2.mp4',
      'EP01_SC02_3.mp4',
      'GROUP10_5s.mp4',
      'EP01_SC10.mp4',
      'notes_10.mp4',
      'GROUP3_12.5s.mp4',
      'EP01_SC02.mp4',
      'EP01_GROUP2.mp4',
      'EP01_SC02_12.mp4',
      'EP01_SC02_2.mp4',
    ];
    expect(sortClips(names)).toEqual([
      'EP01_GROUP2.mp4',
      'GROUP3_12.5s.mp4',
      'GROUP10_5s.mp4',
      'EP01_SC02.mp4',
      'EP01_SC02_2.mp4',
      'EP01_SC02_3.mp4',
      'EP01_SC02_12.mp4',
      'EP01_SC10.mp4',
      'notes_2.mp4',
      'notes_10.mp4',
    ]);
  });

  it('reads a token only between the ends of the name and "_"', () => {
    // "SUBGROUP1" holds no GROUP token, so it sorts with the unmatched names.
    expect(compareClips('SUBGROUP1.mp4', 'SC9.mp4')).toBeGreaterThan(0);
    expect(compareClips('GROUP2x.mp4', 'EP01_SC01.mp4')).toBeGreaterThan(0);
  });
});

describe('episode entries', () => {
  it('flat layout: shot clips only, grouped by episode prefix, episodes by number, "_n" takes after their shot', () => {
    const entries = flatSceneEpisodes(
      ['EP10_SC01.mp4', 'EP01_SC02_3.mp4', 'EP01_SC02.mp4', 'EP01_SC03_s2v.mp4', 'EP01_SC01.mp4', 'cover.png', 'EP02_SC01.mp4'],
      ['EP01.mp4'],
    );
    expect(entries).toEqual([
      { episode: 'EP01', folder: null, files: ['EP01_SC01.mp4', 'EP01_SC02.mp4', 'EP01_SC02_3.mp4'], merged: true, mergedFile: 'EP01.mp4' },
      { episode: 'EP02', folder: null, files: ['EP02_SC01.mp4'], merged: false, mergedFile: null },
      { episode: 'EP10', folder: null, files: ['EP10_SC01.mp4'], merged: false, mergedFile: null },
    ]);
    expect(clipRelativePath(entries[0], 'EP01_SC01.mp4')).toBe('output/videos/EP01_SC01.mp4');
  });

  it('episode folders: folders without a group clip are left out; paths keep the folder’s own spelling', () => {
    const entries = groupEpisodes(
      [
        { folder: 'ep2', files: ['GROUP02_5s.mp4', 'GROUP01_5s.mp4'] },
        { folder: 'EP1', files: ['EP01_SC01.mp4', 'readme.txt'] },
        { folder: 'misc', files: ['GROUP01_5s.mp4'] },
        { folder: 'EP3', files: ['GROUP01.mov'] },
      ],
      ['EP3.mp4'],
    );
    expect(entries.map((entry) => [entry.episode, entry.files, entry.merged])).toEqual([
      ['EP2', ['GROUP01_5s.mp4', 'GROUP02_5s.mp4'], false],
      ['EP3', ['GROUP01.mov'], true],
    ]);
    expect(clipRelativePath(entries[0], 'GROUP01_5s.mp4')).toBe('output/videos/ep2/GROUP01_5s.mp4');
    expect(episodeCounts(entries)).toEqual({ files: 3, episodes: 2, merged: 1 });
  });

  it('plays every merged episode in list order, starting at the chosen one', () => {
    const entries = flatSceneEpisodes(['EP01_SC01.mp4', 'EP02_SC01.mp4', 'EP03_SC01.mp4'], ['EP01.mp4', 'EP03.mov']);
    expect(mergedPlaylist(entries, 'EP03')).toEqual({
      items: [
        { episode: 'EP01', file: 'EP01.mp4' },
        { episode: 'EP03', file: 'EP03.mov' },
      ],
      index: 1,
    });
    // An episode without a recorded merged file plays the file its merge writes.
    expect(mergedPlaylist(entries, 'EP02').items[1]).toEqual({ episode: 'EP02', file: 'EP02.mp4' });
  });
});

describe('clip labels', () => {
  it.each([
    ['GROUP03_15s.mp4', 'Group 3'],
    ['EP01_GROUP0.mp4', 'Group 1'],
    ['GROUP2_merged.mp4', 'Group 2'],
    ['EP01_SC02.mp4', 'SC 02'],
    ['EP01_SC02_3_merged.mov', 'SC 02'],
    ['intro_take.mp4', 'intro_take'],
  ])('%s → %s', (name, label) => {
    expect(clipLabel('en', name)).toBe(label);
  });
});
