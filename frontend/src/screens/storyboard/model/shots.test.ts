import { describe, expect, it } from 'vitest';
import {
  episodeOfLabel,
  mergeEpisodeShots,
  readShots,
  shotDraft,
  shotSceneNames,
  shotSpeakers,
  splitNameList,
  storyboardFileLabel,
  storyboardFilePart,
  sumDurations,
  type ShotRecord,
} from './shots';

const storyboard = (value: unknown) => JSON.stringify(value);

describe('reading shots', () => {
  it('reads every chapter, then top-level scenes, with key aliases and trimmed texts', () => {
    const text = storyboard({
      chapters: [
        {
          scenes: [
            {
              scene_number: ' ep3_sc2 ',
              scene_title: ' 开场 ',
              duration: '4.5',
              spatial_anchor: ' 门口 ',
              scene_description: ' 雨夜 ',
              video_description: '推镜',
              env_desc: '冷色',
              narrator_instruction: '林月',
              voice_type: '张嘴说话',
              emotion: '愤怒',
              voice_content: '走！',
              voice_content_translate: 'Go!',
              sound_effects: '雷声',
              characters: ['林月', { name: ' 周舟 ' }, { 名称: '老王' }, { 名字: '小李' }, { other: 'x' }, ''],
              props: [{ name: '伞' }],
              sets: ['街道'],
            },
            'not a shot',
            { scene_id: 'SC7', duration: -3 },
          ],
        },
        'not a chapter',
        { scenes: [{ scene_number: 'EP03_SC09', narrator_instructions: '周舟', narrator_instruction: '林月', duration: 0 }] },
      ],
      scenes: [{ scene_number: '10', scene_title: '尾声', duration: 'abc' }],
    });
    const shots = readShots('assets/script/voice_scenes_out_part03.json', text);
    expect(shots.map((s) => [s.partNum, s.sceneId, s.title, s.duration])).toEqual([
      [3, 'EP3_SC2', '开场', 4.5],
      [3, 'EP03_SC07', 'EP03_SC07', 0],
      [3, 'EP03_SC09', 'EP03_SC09', 0],
      [3, 'EP03_SC10', '尾声', 0],
    ]);
    expect(shots[0]).toMatchObject({
      spatialAnchor: '门口',
      sceneDescription: '雨夜',
      videoDescription: '推镜',
      envDesc: '冷色',
      narratorInstructions: '林月',
      voiceSpeaker: '',
      voiceType: '张嘴说话',
      emotion: '愤怒',
      voiceContent: '走！',
      voiceContentTranslate: 'Go!',
      soundEffects: '雷声',
      characters: ['林月', '周舟', '老王', '小李'],
      props: ['伞'],
      scenes: ['街道'],
    });
    // `narrator_instructions` wins over the singular form and is the speaker of the draft.
    expect(shots[2]).toMatchObject({ narratorInstructions: '周舟', voiceSpeaker: '周舟' });
  });

  it.each([
    ['no list', { set: '客厅' }, ['客厅']],
    ['set goes first', { set: '客厅', sets: ['厨房', '卧室'] }, ['客厅', '厨房', '卧室']],
    ['already listed, any case', { set: 'hall', sets: ['Kitchen', 'HALL'] }, ['Kitchen', 'HALL']],
    ['scene as an object', { scene: { name: '客厅' }, scenes: ['厨房'] }, ['客厅', '厨房']],
    ['sets win over scenes', { sets: ['甲'], scenes: ['乙'] }, ['甲']],
    ['scenes when no sets', { scenes: [{ 名称: '乙' }] }, ['乙']],
    ['scenes when sets is empty', { sets: [], scenes: ['乙', { 名字: '丙' }] }, ['乙', '丙']],
    ['scenes when sets holds no name', { sets: [{ name: ' ' }], scene: '甲', scenes: ['乙'] }, ['甲', '乙']],
    ['set wins over scene', { set: '甲', scene: '乙' }, ['甲']],
    ['a text list', { sets: '甲、乙' }, ['甲', '乙']],
    ['nothing', {}, []],
  ])('scene names: %s', (_label, shot, names) => {
    expect(shotSceneNames(shot)).toEqual(names);
  });

  it('takes the episode from the file name, 0 when it does not match', () => {
    expect(storyboardFilePart('voice_scenes_out_part12.json')).toBe(12);
    expect(storyboardFilePart('C:\\p\\assets\\script\\VOICE_SCENES_OUT_PART4.JSON')).toBe(4);
    expect(storyboardFilePart('voice_scenes_out_part12_opted.json')).toBe(0);
    expect(storyboardFilePart('custom.json')).toBe(0);
    expect(readShots('custom.json', storyboard({ chapters: [{ scenes: [{ scene_number: 'SC5' }] }] }))[0]).toMatchObject({
      partNum: 0,
      sceneId: 'EP00_SC05',
    });
    expect(storyboardFileLabel('voice_scenes_out_part3.json')).toBe('EP03');
    expect(storyboardFileLabel('a/custom.JSON')).toBe('custom');
    expect(episodeOfLabel(' ep7 · 第七集')).toBe(7);
    expect(episodeOfLabel('第七集')).toBeNull();
  });

  it('reads nothing from a text that is no storyboard', () => {
    expect(readShots('voice_scenes_out_part01.json', '{oops')).toEqual([]);
    expect(readShots('voice_scenes_out_part01.json', '[{"scene_number":"EP01_SC01"}]')).toEqual([]);
    expect(readShots('voice_scenes_out_part01.json', '{"chapters":{"scenes":[]}}')).toEqual([]);
  });
});

describe('merging an episode read again', () => {
  const record = (partNum: number, sceneId: string, title = sceneId) => ({ partNum, sceneId, title }) as ShotRecord;
  const all = [record(1, 'EP01_SC01'), record(2, 'EP02_SC01', 'old'), record(2, 'EP02_SC02'), record(3, 'EP03_SC01')];

  it('replaces the records of the file episode and sorts by id', () => {
    const merged = mergeEpisodeShots(all, 'voice_scenes_out_part02.json', [record(2, 'EP02_SC10'), record(2, 'EP02_SC01', 'new')]);
    expect(merged.map((r) => `${r.sceneId}:${r.title}`)).toEqual([
      'EP01_SC01:EP01_SC01',
      'EP02_SC01:new',
      'EP02_SC10:EP02_SC10',
      'EP03_SC01:EP03_SC01',
    ]);
  });

  it('replaces only the ids it brings when the file names no episode', () => {
    const merged = mergeEpisodeShots(all, 'custom.json', [record(0, 'EP02_SC01', 'new')]);
    expect(merged.map((r) => `${r.sceneId}:${r.title}`)).toEqual([
      'EP01_SC01:EP01_SC01',
      'EP02_SC01:new',
      'EP02_SC02:EP02_SC02',
      'EP03_SC01:EP03_SC01',
    ]);
  });
});

describe('drafts, name lists and durations', () => {
  it('splits a typed name list at 、 , ， and line breaks', () => {
    expect(splitNameList(' 林月、周舟,老王，小李\n阿强\r\n 、, 阿珍 ')).toEqual(['林月', '周舟', '老王', '小李', '阿强', '阿珍']);
    expect(splitNameList('')).toEqual([]);
    expect(splitNameList(undefined)).toEqual([]);
  });

  it('makes the draft of a shot: empty duration for 0, "无" for no voice type, names joined by 、', () => {
    const [shot] = readShots(
      'voice_scenes_out_part01.json',
      storyboard({ chapters: [{ scenes: [{ scene_number: 'EP01_SC01', characters: ['甲', '乙'], sets: ['丙'] }] }] }),
    );
    expect(shotDraft(shot)).toEqual({
      duration: '',
      sceneDescription: '',
      videoDescription: '',
      voiceType: '无',
      emotion: '',
      voiceSpeaker: '',
      voiceContent: '',
      voiceContentTranslate: '',
      soundEffects: '',
      characters: '甲、乙',
      scenes: '丙',
      props: '',
    });
    expect(shotDraft({ ...shot, duration: 2.5, voiceType: '画外音' })).toMatchObject({ duration: '2.5', voiceType: '画外音' });
  });

  it('sums durations in microseconds so totals do not drift', () => {
    expect(sumDurations([0.1, 0.2])).toBe(0.3);
    expect(sumDurations(Array.from({ length: 10 }, () => 0.1))).toBe(1);
    expect(sumDurations(['1.5', -2, 'x', null, 0, '', 0.0000004, 0.0000006])).toBe(1.500001);
    expect(sumDurations([])).toBe(0);
  });

  it('speakers exist only when the voice type speaks', () => {
    expect(shotSpeakers({ voiceType: '张嘴说话', narratorInstructions: '林月、旁白/周舟；无' })).toEqual(['林月', '周舟']);
    expect(shotSpeakers({ voiceType: '无', narratorInstructions: '林月' })).toEqual([]);
    expect(shotSpeakers({ voiceType: 'None', narratorInstructions: '林月' })).toEqual([]);
  });
});
