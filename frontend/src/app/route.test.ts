import { describe, expect, it } from 'vitest';
import { applicationView, isBarePlayer, readRoute } from './route';

const storageOf = (entries: Record<string, string>) => ({ getItem: (key: string) => entries[key] ?? null });
const item = (source: string, title: string | null = null) => ({ source, title, localPath: null, resourceUrl: null });

describe('route', () => {
  it.each([
    ['no query: the main window', '', { view: 'projects', currentIndex: 0, autoAdvance: true }],
    ['an unknown view', '?view=settings', { view: 'projects' }],
    ['a workspace without its project still reads as a workspace', '?view=workspace', { view: 'workspace', projectId: '' }],
    ['a non-numeric index is 0', '?currentIndex=abc', { currentIndex: 0 }],
    ['a fractional index is cut to its whole part', '?currentIndex=2.9', { currentIndex: 2 }],
    ['advance is off only for "0"', '?autoAdvance=0', { autoAdvance: false }],
    ['any other advance value leaves it on', '?autoAdvance=false', { autoAdvance: true }],
    [
      'media keys are read as they stand',
      '?view=image-preview&src=asset%3A%2F%2Fa&title=A&localPath=%2Fa.png&resourceUrl=https%3A%2F%2Fx&galleryKey=g',
      { view: 'image-preview', src: 'asset://a', title: 'A', localPath: '/a.png', resourceUrl: 'https://x', galleryKey: 'g' },
    ],
  ] as const)('%s', (_name, search, expected) => {
    expect(readRoute(search, storageOf({}))).toMatchObject(expected);
  });

  it.each([
    ['the inline list', `?playlist=${encodeURIComponent('[{"source":"a","title":"A"},{"source":"b"}]')}`, {}, [item('a', 'A'), item('b')]],
    [
      'entries without a text source are dropped',
      `?playlist=${encodeURIComponent('[{"source":1},null,"x",{"title":"t"},{"source":"c","localPath":5}]')}`,
      {},
      [item('c')],
    ],
    [
      'an inline list with no usable item falls back to storage',
      `?playlist=${encodeURIComponent('[{}]')}&playlistKey=k`,
      { k: '[{"source":"s"}]' },
      [item('s')],
    ],
    ['broken JSON inline and stored', '?playlist=%5B&playlistKey=k', { k: '{oops' }, []],
    ['stored JSON that is not a list', '?playlistKey=k', { k: '{"source":"a"}' }, []],
  ] as const)('playlist: %s', (_name, search, stored, expected) => {
    expect(readRoute(search, storageOf(stored)).playlist).toEqual(expected);
  });

  it('the gallery falls back to the list stored under its key', () => {
    expect(readRoute('?galleryKey=g', storageOf({ g: '[{"source":"p.png"}]' })).gallery).toEqual([item('p.png')]);
    const throwing = {
      getItem: () => {
        throw new Error('denied');
      },
    };
    expect(readRoute('?galleryKey=g', throwing).gallery).toEqual([]);
  });

  it.each([
    ['?view=video-player&src=asset%3A%2F%2Fa.mp4', true],
    ['?view=video-player&src=%20%20', false],
    ['?view=video-player', false],
    ['?view=image-preview&src=a', false],
  ])('bare player for %s: %s', (search, bare) => {
    expect(isBarePlayer(readRoute(search, storageOf({})))).toBe(bare);
  });

  it.each([
    ['?view=workspace&projectId=p1', 'workspace'],
    ['?view=workspace', 'projects'],
    ['?view=video-player', 'projects'],
    ['?view=video-player&src=a', 'video-player'],
    ['?view=image-preview&src=a', 'image-preview'],
    ['?view=recharge', 'recharge'],
  ])('signed in, %s shows %s', (search, view) => {
    expect(applicationView(readRoute(search, storageOf({})))).toBe(view);
  });
});
