import { describe, expect, it } from 'vitest';
import { compareShotIdsByNumber, episodeTag, makeShotId, normaliseShotId, normaliseWardrobeEnd, parseShotId } from './shotIds';

describe('shot ids', () => {
  it.each([
    // [raw, episode of the file, read id, wardrobe end]
    ['EP01_SC02', 5, 'EP01_SC02', 'EP01_SC02'],
    [' ep1_sc2 ', 5, 'EP1_SC2', 'EP01_SC02'],
    ['Ep03_sC123', 5, 'EP03_SC123', 'EP03_SC123'],
    // Not wholly an id: the first digit run for shots; a wardrobe end prefers "SC<digits>".
    ['EP01_SC07a', 3, 'EP03_SC01', 'EP03_SC07'],
    ['EP01_SC07/x', 3, 'EP03_SC01', 'EP03_SC07'],
    ['x EP01_SC07', 3, 'EP03_SC01', 'EP03_SC07'],
    ['EP02-SC05', 3, 'EP03_SC02', 'EP03_SC05'],
    ['第12镜', 2, 'EP02_SC12', 'EP02_SC12'],
    ['sc4', 2, 'EP02_SC04', 'EP02_SC04'],
    [7, 11, 'EP11_SC07', 'EP11_SC07'],
    ['shot', 2, 'EP02_SC01', 'EP02_SC01'],
    ['', 2, 'EP02_SC01', 'EP02_SC01'],
    [null, 2, 'EP02_SC01', 'EP02_SC01'],
    [{ id: 3 }, 2, 'EP02_SC01', 'EP02_SC01'],
    ['12', 0, 'EP00_SC12', 'EP00_SC12'],
  ])('%j in episode %i', (raw, episode, id, end) => {
    expect(normaliseShotId(raw, episode)).toBe(id);
    expect(normaliseWardrobeEnd(raw, episode)).toBe(end);
  });

  it.each([
    ['EP03_SC07', { episode: 3, shot: 7 }],
    ['  ep3_sc7\t', { episode: 3, shot: 7 }],
    ['EP03_SC07a', null],
    ['EP03_SC07/x', null],
    ['EP03 SC07', null],
    ['EP_SC07', null],
    ['EP03_SC07\n2', null],
    [307, null],
    [undefined, null],
  ])('parses %j', (raw, parsed) => {
    expect(parseShotId(raw)).toEqual(parsed);
  });

  it('makes ids and tags with two digits at least', () => {
    expect(makeShotId(3, 7)).toBe('EP03_SC07');
    expect(makeShotId(12, 123)).toBe('EP12_SC123');
    expect(episodeTag(3)).toBe('EP03');
    expect(episodeTag(100)).toBe('EP100');
  });

  it('orders ids by episode and shot number, free texts last', () => {
    const ids = ['zeta', 'EP02_SC01', 'EP01_SC10', 'EP1_SC2', 'EP01_SC02', 'alpha', 'EP01_SC9'];
    expect([...ids].sort(compareShotIdsByNumber)).toEqual(['EP01_SC02', 'EP1_SC2', 'EP01_SC9', 'EP01_SC10', 'EP02_SC01', 'alpha', 'zeta']);
  });
});
