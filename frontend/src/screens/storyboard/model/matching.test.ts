import { describe, expect, it } from 'vitest';
import {
  assetDetailLines,
  characterHasPicture,
  characterVoiceFile,
  detailValue,
  pictureFile,
  voiceMappingOf,
  referenceVideoFile,
  referenceVideoPlayerInput,
  voiceAssetFile,
  voiceSourceOf,
  wardrobeRanges,
} from './matching';

const mapping = voiceMappingOf({
  character_voice_mapping: {
    林月: '温柔女声',
    ' Alex ': { voice_source: '参考视频音色' },
    老周: { voice_source: '音色文件', voice_name: '旧音色' },
    阿强: { voice_source: '别的', voice_name: '低沉男声' },
    小虎: { voice_prompt: '童声' },
    无效: 3,
  },
  config_info: {},
});

describe('pictures of a character', () => {
  const turnaround = pictureFile('角色三视图', 'assets/characters/multi-view/林月_three_view.png');
  const main = pictureFile('角色', 'assets/characters/林月.png');
  const video = referenceVideoFile('assets/characters/videos/林月_from_ref_video.mp4');

  it.each([
    ['turnaround only, normal project', [turnaround], [], false, true],
    ['turnaround only, main-picture-only project', [turnaround], [], true, false],
    ['main picture only, main-picture-only project', [main], [], true, true],
    ['main picture only, normal project', [main], [], false, false],
    ['reference video only, main-picture-only project', [], [video], true, true],
    ['reference video only, normal project', [], [video], false, true],
  ])('%s', (_, pictures, videos, mainOnly, expected) => {
    expect(characterHasPicture('林月', pictures, videos, mainOnly)).toBe(expected);
  });
});

describe('voice of a character', () => {
  it('reads text entries as library voices and drops entries that are neither text nor object', () => {
    expect(mapping['林月']).toEqual({ voice_name: '温柔女声' });
    expect(mapping['无效']).toBeUndefined();
    expect(voiceMappingOf('not json')).toEqual({});
    expect(voiceMappingOf({ character_voice_mapping: [] })).toEqual({});
  });

  it.each([
    ['林月', 'quorvel音色'],
    ['alex', '参考视频音色'],
    ['老周', '音色文件'],
    ['阿强', 'quorvel音色'],
    ['小虎', null],
    ['没人', null],
    ['', null],
  ])('%s → %s', (name, source) => {
    expect(voiceSourceOf(mapping, name)).toBe(source);
  });

  const voices = [
    voiceAssetFile('assets/characters/voices/林月.wav'),
    voiceAssetFile('assets/characters/voices/Alex_from_ref_video.wav'),
    voiceAssetFile('assets/characters/voices/alex.mp3'),
    voiceAssetFile('assets/characters/voices/A_B.wav'),
  ];

  it.each([
    ['a library voice has no file even when one is named after the character', '林月', 'quorvel音色', undefined],
    ['a reference-video voice prefers the sound taken from the video', 'Alex', '参考视频音色', 'Alex_from_ref_video'],
    ['a voice file prefers the plain file', 'Alex', '音色文件', 'alex'],
    ['no source still finds the plain file', 'ALEX', null, 'alex'],
    ['the safe form of the name matches', 'A/B', '音色文件', 'A_B'],
    ['nothing named after the character', '老周', '音色文件', undefined],
  ] as const)('%s', (_, name, source, stem) => {
    expect(characterVoiceFile(name, source, voices)?.name).toBe(stem);
  });

  it('a text mapping entry gives the library voice and no voice file', () => {
    expect(characterVoiceFile('林月', voiceSourceOf(mapping, '林月'), voices)).toBeUndefined();
  });
});

describe('reference video player arguments', () => {
  it.each([
    ['/home/u/p/', 'assets/characters/videos/a.mp4', '/home/u/p/assets/characters/videos/a.mp4'],
    ['C:\\Projects\\p', 'assets/a.mp4', 'C:\\Projects\\p/assets/a.mp4'],
    ['/home/u/p', '/elsewhere/a.mp4', '/elsewhere/a.mp4'],
    ['/home/u/p', 'D:\\clips\\a.mp4', 'D:\\clips\\a.mp4'],
  ])('%s + %s', (project, relativePath, absolute) => {
    expect(referenceVideoPlayerInput(project, { relativePath }, '林月')).toEqual({
      source: absolute,
      localPath: absolute,
      title: '角色参考视频 - 林月',
      isLocalFile: true,
      resourceUrl: relativePath,
    });
  });
});

describe('wardrobe entries', () => {
  it('normalises ends, fills a missing end from the other and reads the aliases', () => {
    const ranges = wardrobeRanges(1, [
      { name: '林月', from_sc: 'SC3', to_sc: 'ep1_sc9', clothing: '白裙' },
      { name: '老周', fromScene: 'EP01_SC12', redesign_reason: '下雨' },
      { name: '阿强', to_scene: '第5镜' },
      { name: '  ', from_sc: 'EP01_SC01' },
      { from_sc: 'EP01_SC01' },
    ]);
    expect(ranges.map((r) => [r.name, r.fromScene, r.toScene, r.assetName, r.displayName])).toEqual([
      ['林月', 'EP01_SC03', 'EP01_SC09', '林月_EP01_SC03_EP01_SC09', '林月 EP01_SC03-EP01_SC09'],
      ['老周', 'EP01_SC12', 'EP01_SC12', '老周_EP01_SC12_EP01_SC12', '老周 EP01_SC12-EP01_SC12'],
      ['阿强', 'EP01_SC05', 'EP01_SC05', '阿强_EP01_SC05_EP01_SC05', '阿强 EP01_SC05-EP01_SC05'],
    ]);
    expect(ranges[1].details).toEqual([
      { label: 'fromScene', value: 'EP01_SC12' },
      { label: 'redesign_reason', value: '下雨' },
    ]);
  });

  it('an entry of a file without an episode is dropped', () => {
    expect(wardrobeRanges(0, [{ name: '林月', from_sc: 'EP01_SC01' }])).toEqual([]);
  });

  it('a role with a path separator gets a safe asset name', () => {
    expect(wardrobeRanges(2, [{ name: 'A/B', from_sc: '1', to_sc: '2' }])[0].assetName).toBe('A_B_EP02_SC01_EP02_SC02');
  });
});

describe('asset detail lines', () => {
  it('puts 背景 first, then 描述, then the rest in the entry order', () => {
    const lines = assetDetailLines({ name: '林月', description: '长发', background: '书香门第', age: 30, is_human_shape: true });
    expect(lines).toEqual([
      { label: '背景', value: '书香门第' },
      { label: '描述', value: '长发' },
      { label: '年龄', value: '30' },
      { label: '是否人形', value: '是' },
    ]);
  });

  it('keeps 详细描述 after 描述, hides the bookkeeping keys and drops empty values', () => {
    const lines = assetDetailLines({
      detailDescription: '细节',
      group: '古镇',
      名称: '茶馆',
      clothing: '布衣',
      voice_required: true,
      manual_reference_upload_required: false,
      reference_input_mode: 'manual_upload',
      reference_image_source: 'manual_upload',
      是否需要配音: '否',
      status: '   ',
      anchor: null,
      mood: '热闹',
      description: '木楼',
    });
    expect(lines.map((l) => `${l.label}=${l.value}`)).toEqual(['描述=木楼', '详细描述=细节', '所属场景=古镇', 'mood=热闹']);
  });

  it.each([
    [' text ', 'text'],
    [12.5, '12.5'],
    [false, '否'],
    [['a', ' ', 'b', 2], 'a、b、2'],
    [{ 上衣: '白', 下装: '', 鞋: ['靴', '袜'] }, '上衣：白；鞋：靴、袜'],
    [null, ''],
    [[], ''],
  ])('value %j → %j', (value, text) => {
    expect(detailValue(value)).toBe(text);
  });
});
