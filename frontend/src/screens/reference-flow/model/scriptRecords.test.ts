import { describe, expect, it } from 'vitest';
import {
  characterImagePath,
  comparePartFiles,
  envImagePath,
  partFilePath,
  partNumberOf,
  scenePropImagePath,
  shotListOf,
  storyboardShotId,
} from './scriptRecords';

describe('script record paths and part files', () => {
  it('builds picture and part file paths from sanitised names', () => {
    expect(envImagePath('街/角')).toBe('assets/env/街_角.png');
    expect(characterImagePath(' ..老王.. ')).toBe('assets/characters/老王.png');
    expect(scenePropImagePath('prop', 'a/b')).toBe('assets/sceneandprops/prop_a_b.png');
    expect(partFilePath('voice_scenes_out_part', 3)).toBe('assets/script/voice_scenes_out_part03.json');
    expect(partFilePath('scene_props_step1_part', 12)).toBe('assets/script/scene_props_step1_part12.json');
  });

  it.each([
    ['assets/script/voice_scenes_out_part03.json', 3],
    ['assets\\script\\VOICE_SCENES_OUT_PART7.JSON', 7],
    ['voice_scenes_out_part120.json', 120],
    ['assets/script/old_voice_scenes_out_part03.json', null],
    ['assets/script/voice_scenes_out_part03.json.bak', null],
    ['assets/script/voice_scenes_out_part.json', null],
    ['assets/script/voice_scenes_out_partA.json', null],
  ])('part number of %s', (path, part) => {
    expect(partNumberOf(path, 'voice_scenes_out_part')).toBe(part);
  });

  it('orders part files by number, numbered first, then by name', () => {
    const files = [
      'assets/script/voice_scenes_out_part10.json',
      'assets/script/voice_scenes_out_part_b.json',
      'assets/script/voice_scenes_out_part02.json',
      'assets/script/voice_scenes_out_part_a.json',
      'assets/script/voice_scenes_out_part2.json',
    ];
    expect([...files].sort(comparePartFiles('voice_scenes_out_part'))).toEqual([
      'assets/script/voice_scenes_out_part02.json',
      'assets/script/voice_scenes_out_part2.json',
      'assets/script/voice_scenes_out_part10.json',
      'assets/script/voice_scenes_out_part_a.json',
      'assets/script/voice_scenes_out_part_b.json',
    ]);
  });
});

describe('shot list of a file', () => {
  it.each([
    ['a top-level list', [{ n: 1 }, 'x', null, { n: 2 }], [1, 2]],
    ['items before scenes', { items: [{ n: 1 }], scenes: [{ n: 9 }] }, [1]],
    ['scenes before chapters', { scenes: [{ n: 1 }], chapters: [{ scenes: [{ n: 9 }] }] }, [1]],
    ['both chapters in order', { chapters: [{ scenes: [{ n: 1 }, { n: 2 }] }, 'x', { scenes: [{ n: 3 }] }] }, [1, 2, 3]],
    ['a scene-map object', { EP01_SC01: { n: 1 } }, []],
    ['a text', 'scenes', []],
    ['null', null, []],
  ])('%s', (_label, json, numbers) => {
    expect(shotListOf(json).map((shot) => shot.n)).toEqual(numbers);
  });
});

describe('shot id of a storyboard shot', () => {
  it.each([
    // [shot, part, id]
    [{ scene_number: '7' }, 3, 'EP03_SC07'],
    [{ scene_number: 7 }, 3, 'EP03_SC07'],
    [{ scene_number: ' ep2_sc5 ' }, 3, 'EP2_SC5'],
    [{ scene_number: '', scene_id: 'EP04_SC11' }, 3, 'EP04_SC11'],
    [{ sceneId: 'EP05_SC01' }, 3, 'EP05_SC01'],
    [{ scene_number: '12', scene_id: 'EP09_SC09' }, 2, 'EP02_SC12'],
    // Not wholly an id: rebuilt in the file's part from all its digits.
    [{ scene_number: 'EP01_SC01/../../x' }, 3, 'EP03_SC101'],
    [{ scene_number: 'EP01_SC02a' }, 3, 'EP03_SC102'],
    [{ scene_number: '第1场-2' }, 3, 'EP03_SC12'],
    [{ scene_number: '007' }, 3, 'EP03_SC07'],
    [{ scene_number: '123456789012345678901234' }, 1, 'EP01_SC123456789012345678901234'],
    [{ scene_number: 'opening' }, 3, 'EP03_SC01'],
    [{}, null, 'EP01_SC01'],
    [{ scene_number: '4' }, null, 'EP01_SC04'],
  ])('%j in part %s', (shot, part, id) => {
    expect(storyboardShotId(shot, part)).toBe(id);
  });
});
