import { describe, expect, it } from 'vitest';
import {
  buildClipIndexMap,
  buildSceneLineMap,
  clipSceneLines,
  indexedSceneIds,
  isEmptyLike,
  sortSceneIds,
  spokenLineOf,
  voicePartNumber,
  voiceSceneFiles,
  voiceSceneId,
} from './sceneLines';

const voiceFile = (name: string, scenes: Record<string, unknown>[]) => ({ name, text: JSON.stringify({ chapters: [{ scenes }] }) });

describe('spoken lines', () => {
  it.each([
    ['你好。', '你好'],
    ['Hello, world!!', 'Hello, world'],
    ['  走吧；：', '走吧'],
    ['无对白。', ''],
    ['无对白', ''],
    ['暂无', ''],
    ['N/A', ''],
    [' null ', ''],
    ['\u200B\u3000', ''],
    ['。。。', ''],
    ['NONE!', ''],
    ['无话可说', '无话可说'],
    [42, '42'],
    [null, ''],
  ])('%j → %j', (value, line) => {
    expect(spokenLineOf(value)).toBe(line);
  });

  it('tells placeholders only as whole texts', () => {
    expect(['无对白', ' Undefined ', 'na', '\uFEFF', '无对白。', 'none yet'].map(isEmptyLike)).toEqual([
      true,
      true,
      true,
      true,
      false,
      false,
    ]);
  });
});

describe('shot ids of the voice files', () => {
  it.each([
    [{ scene_number: 'ep01_sc03' }, 3, 'EP01_SC03'],
    [{ scene_number: 'EP02_SC04_2' }, 3, 'EP02_SC04_2'],
    [{ scene_number: '12' }, 3, 'EP03_SC12'],
    [{ scene_number: 7 }, 12, 'EP12_SC07'],
    [{ scene_number: '第五场 5' }, 3, 'EP03_SC05'],
    [{ scene_number: '开场' }, 3, 'EP03_SC01'],
    [{ scene_id: 'SC09' }, 1, 'EP01_SC09'],
    [{}, 0, 'EP00_SC01'],
  ])('%j in part %i → %s', (shot, part, id) => {
    expect(voiceSceneId(shot, part)).toBe(id);
  });

  it('reads part numbers and keeps only voice files, by name', () => {
    expect(
      voiceSceneFiles(['voice_scenes_out_part10.json', 'other.json', 'VOICE_SCENES_OUT_PART02.JSON', 'voice_scenes_out_part.json']),
    ).toEqual(['VOICE_SCENES_OUT_PART02.JSON', 'voice_scenes_out_part10.json']);
    expect(voicePartNumber('voice_scenes_out_part03.json')).toBe(3);
    expect(voicePartNumber('voices.json')).toBe(0);
  });
});

describe('the scene-line map', () => {
  it('keeps shots with lines; later files and shots replace earlier ones; unreadable files count as empty', () => {
    const map = buildSceneLineMap([
      voiceFile('voice_scenes_out_part02.json', [{ scene_number: 'EP01_SC01', voice_content: 'later file wins。' }]),
      voiceFile('voice_scenes_out_part01.json', [
        { scene_number: '1', voice_content: 'first' },
        { scene_number: '2', voice_content: '无对白。' },
        { scene_number: '3', voice_content: 'one' },
        { scene_number: 'SC3', voice_content: 'two' },
      ]),
      { name: 'voice_scenes_out_part03.json', text: '{ not json' },
      { name: 'voice_scenes_out_part04.json', text: '[1, 2]' },
      { name: 'other.json', text: JSON.stringify({ chapters: [{ scenes: [{ scene_number: '9', voice_content: 'x' }] }] }) },
      { name: 'voice_scenes_out_part05.json', text: JSON.stringify({ chapters: [{ scenes: 'x' }, 3, { scenes: [null, 'y'] }] }) },
    ]);
    expect([...map.keys()]).toEqual(['EP01_SC01', 'EP01_SC03']);
    expect(map.get('EP01_SC01')?.voiceContent).toBe('later file wins');
    expect(map.get('EP01_SC03')).toEqual({ sceneId: 'EP01_SC03', voiceContent: 'two', raw: { scene_number: 'SC3', voice_content: 'two' } });
  });
});

describe('the clip index and a clip’s lines', () => {
  const project = { projectPath: '/home/u/projects/demo' };
  const index = buildClipIndexMap(project, {
    ep01_sc01: '/home/u/projects/demo/output/videos/EP01/GROUP03_15s.mp4',
    EP01_SC02: 'output\\videos\\EP01\\GROUP03_15s.mp4',
    EP02_SC01: '/elsewhere/output/videos/EP02/GROUP03_15s.mp4',
    EP02_SC02: 'output/videos/EP02/GROUP04_15s.mp4',
    EP03_SC01: 'D:/old/copy/output/videos/EP03_SC01_take.mp4',
    EP09_SC09: '/somewhere/else/clip.mp4',
  });
  const lines = buildSceneLineMap([
    voiceFile('voice_scenes_out_part01.json', [
      { scene_number: 'EP01_SC01', voice_content: 'a' },
      { scene_number: 'EP01_SC02', voice_content: 'b' },
      { scene_number: 'EP02_SC01', voice_content: 'c' },
      { scene_number: 'EP02_SC02', voice_content: 'd' },
      { scene_number: 'EP02_SC05', voice_content: 'e' },
      { scene_number: 'EP03_SC01', voice_content: 'f' },
    ]),
  ]);
  const ids = (relativePath: string, fileName: string) => clipSceneLines(lines, index, relativePath, fileName).map((line) => line.sceneId);

  it('a clip reads its own path’s entry, never the same-named clip of another episode', () => {
    expect(ids('output/videos/EP01/GROUP03_15s.mp4', 'GROUP03_15s.mp4')).toEqual(['EP01_SC01', 'EP01_SC02']);
    expect(ids('output/videos/EP02/GROUP03_15s.mp4', 'GROUP03_15s.mp4')).toEqual(['EP02_SC01']);
    // The name belongs to two indexed paths: it stands for neither.
    expect(ids('output/videos/ep05/group03_15s.mp4', 'GROUP03_15s.mp4')).toEqual([]);
  });

  it('the file name stands in only when one indexed path carries it', () => {
    expect(indexedSceneIds(index, 'output/videos/moved/GROUP04_15s.mp4', 'GROUP04_15s.mp4')).toEqual(['EP02_SC02']);
    expect(ids('output/videos/EP03_SC01_take.mp4', 'EP03_SC01_take.mp4')).toEqual(['EP03_SC01']);
    expect(index.byPath.has('clip.mp4')).toBe(false);
  });

  it('without an index entry a clip named after a shot uses that shot’s line', () => {
    expect(ids('output/videos/EP02_SC05_merged.mp4', 'EP02_SC05_merged.mp4')).toEqual(['EP02_SC05']);
    expect(ids('output/videos/EP02_SC06.mp4', 'EP02_SC06.mp4')).toEqual([]);
  });

  it('sorts ids by episode, shot and take, without repeats, other ids last', () => {
    expect(sortSceneIds(['EP10_SC01', 'X', 'EP02_SC03_2', 'EP02_SC03', 'EP02_SC10', 'EP02_SC03', 'A', 'EP02_SC03_10'])).toEqual([
      'EP02_SC03',
      'EP02_SC03_2',
      'EP02_SC03_10',
      'EP02_SC10',
      'EP10_SC01',
      'A',
      'X',
    ]);
  });
});
