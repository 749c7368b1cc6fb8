import { describe, expect, it } from 'vitest';
import type { AssetFileIndex } from '../../groups';
import {
  isMediaFile,
  missingFirst,
  referenceTileData,
  renumberEnabledTokens,
  voicePreviewPathOf,
  voiceReferenceOf,
  type TileSource,
} from './referenceTiles';

const PROJECT = '/home/u/p1';
const INDEX: AssetFileIndex = {
  filesByDir: {
    'assets/characters': ['丙.png'],
    'assets/characters/videos': ['丙.mp4'],
    'assets/characters/voices': ['丙.mp3'],
    'assets/props': ['伞.jpg', '灯.png'],
  },
};
const ref = (over: Partial<TileSource>): TileSource => ({
  kind: 'character',
  name: '丙',
  paths: [],
  mediaType: 'image',
  subtype: '',
  requiresAsset: true,
  ...over,
});
const tile = (over: Partial<TileSource>) => referenceTileData(PROJECT, ref(over), INDEX, 'k');

describe('reference tiles', () => {
  it('shows the file the index finds and opens it', () => {
    const image = tile({});
    expect(image).toMatchObject({ missing: false, openable: `${PROJECT}/assets/characters/丙.png` });
    expect(image.shown[0]).toBe(`${PROJECT}/assets/characters/丙.png`);
    expect(tile({ mediaType: 'audio' })).toMatchObject({
      missing: false,
      shown: [],
      openable: `${PROJECT}/assets/characters/voices/丙.mp3`,
    });
  });

  it.each([
    ['a character image without a file', { name: '甲' }],
    ['a scene without a file', { kind: 'scene', name: '客厅' }],
    ['an image that leaves the project', { kind: 'other', name: 'x', paths: ['/etc/passwd.png'], requiresAsset: false }],
    ['a reference that says so itself', { missing: true }],
  ])('%s is missing', (_, over) => {
    expect(tile(over).missing).toBe(true);
  });

  it('a planned board shows up to four prop pictures inside the project, is never missing and opens nothing', () => {
    const board = tile({
      kind: 'prop',
      name: '伞+灯',
      plannedBoardPropNames: ['伞', '灯', '桌', '椅', '门'],
      paths: [
        'assets/props/伞.jpg',
        '../outside.png',
        'assets/props/灯.png',
        'assets/props/桌.png',
        'assets/props/椅.png',
        'assets/props/门.png',
      ],
    });
    expect(board).toMatchObject({ missing: false, openable: '' });
    expect(board.plannedBoard?.propImages).toEqual(['伞.jpg', '灯.png', '桌.png', '椅.png'].map((f) => `${PROJECT}/assets/props/${f}`));
    expect(board.plannedBoard?.propNames).toHaveLength(5);
  });

  it('the runtime tail frame has no file and is not missing', () => {
    expect(tile({ kind: 'other', name: '上一个视频的尾帧', runtimeTailFrame: true, requiresAsset: false })).toMatchObject({
      runtimeTailFrame: true,
      missing: false,
      openable: '',
    });
  });

  it('the voice button plays the voice file as an audio reference of the speaking voice', () => {
    const withVoice = tile({ voiceRoleName: '丙', voicePreviewPath: 'assets/characters/voices/丙.mp3' });
    expect(voiceReferenceOf(withVoice)).toEqual({
      kind: 'character',
      name: '丙',
      paths: [`${PROJECT}/assets/characters/voices/丙.mp3`],
      mediaType: 'audio',
      subtype: '角色说话声音',
      requiresAsset: false,
    });
    expect(tile({ voicePreviewPath: '../../secret.mp3' }).voicePreview).toBe('');
  });

  it.each([
    ["a voice file source: the role's voice file", { voiceSource: '音色文件', voiceRoleName: '丙' }, 'assets/characters/voices/丙.mp3'],
    [
      'a reference video voice: its extracted sound first',
      { name: '乙', voiceSource: '参考视频音色', voiceRoleName: '乙', mediaType: 'video' as const },
      'assets/characters/voices/乙_from_ref_video.wav',
    ],
    [
      "a wardrobe picture: the base role's voice",
      { name: '丙_1_3', voiceSource: '音色文件', wardrobeBaseRoleName: '丙' },
      'assets/characters/voices/丙.mp3',
    ],
    ['a role without a voice file: none', { name: '丁', voiceSource: '音色文件', voiceRoleName: '丁' }, ''],
    ['no voice source: none', { voiceRoleName: '丙' }, ''],
    [
      'an audio reference: its own file',
      { mediaType: 'audio' as const, path: 'assets/characters/voices/甲.wav', paths: [] },
      'assets/characters/voices/甲.wav',
    ],
  ])('voice preview — %s', (_, over, expected) => {
    const index: AssetFileIndex = {
      filesByDir: { 'assets/characters/voices': ['丙.mp3', '乙.mp3', '乙_from_ref_video.wav', 'character_voice_mapping.json'] },
    };
    const reference = { mediaType: 'image' as const, path: '', paths: [], name: '丙', ...over };
    expect(voicePreviewPathOf(reference, index)).toBe(expected);
  });

  it.each([
    ['/p/a/丙.MP3', true],
    ['/p/a/图.webp', true],
    ['/p/a/v.mov', true],
    ['/p/a/start.exe', false],
    ['/p/a/notes.json', false],
    ['/p/a/音色文件', false],
    ['/p/a/.mp3', false],
  ])('only media files reach the system opener — %s', (path, expected) => {
    expect(isMediaFile(path)).toBe(expected);
  });

  it('missing references come first, the others keep their order', () => {
    const list = [
      { id: 1, missing: false },
      { id: 2, missing: true },
      { id: 3, missing: false },
      { id: 4, missing: true },
    ];
    expect(missingFirst(list).map((item) => item.id)).toEqual([2, 4, 1, 3]);
  });
});

describe('tokens', () => {
  it('enabled rows are numbered again per media type in row order; disabled rows keep theirs', () => {
    const rows = renumberEnabledTokens([
      { enabled: true, mediaType: 'image', token: 'image_4' },
      { enabled: false, mediaType: 'image', token: 'image_1' },
      { enabled: true, mediaType: 'audio', token: 'audio_2' },
      { enabled: true, mediaType: 'image', token: 'image_1' },
      { enabled: true, mediaType: 'video', token: '' },
    ] as const);
    expect(rows.map((row) => row.token)).toEqual(['image_1', 'image_1', 'audio_1', 'image_2', 'video_1']);
  });
});
