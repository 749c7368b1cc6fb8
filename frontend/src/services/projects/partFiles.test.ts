import { describe, expect, it } from 'vitest';
import { partFilesOfListing } from './partFiles';

const partOf = (name: string) => {
  const match = /_part(\d+)\.json$/.exec(name);
  return match ? Number(match[1]) : null;
};
const ownName = (part: number) => `s_part${String(part).padStart(2, '0')}.json`;

describe('partFilesOfListing', () => {
  it.each([
    [
      'one name per part, in part order',
      ['s_part10.json', 's_part2.json', 'notes.json', 's_part01.json'],
      [
        [1, 's_part01.json', []],
        [2, 's_part2.json', []],
        [10, 's_part10.json', []],
      ],
    ],
    // Whichever the listing gives first: the studio's own two-digit name.
    ['both spellings, the two-digit one listed last', ['s_part2.json', 's_part02.json'], [[2, 's_part02.json', ['s_part2.json']]]],
    ['both spellings, the two-digit one listed first', ['s_part02.json', 's_part2.json'], [[2, 's_part02.json', ['s_part2.json']]]],
    ['no two-digit name: the first by name', ['s_part2.json', 's_part002.json'], [[2, 's_part002.json', ['s_part2.json']]]],
    ['paths are kept as listed', ['a/s_part3.json', 'a/s_part03.json', 'a/s_part03.json'], [[3, 'a/s_part03.json', ['a/s_part3.json']]]],
  ])('%s', (_name, names, expected) => {
    expect(partFilesOfListing(names, partOf, ownName).map((file) => [file.part, file.name, file.passedOver])).toEqual(expected);
  });
});
