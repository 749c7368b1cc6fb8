import { describe, expect, it } from 'vitest';
import {
  batchProgress,
  clockText,
  dialogueLocations,
  episodeCountText,
  episodeSelectionLabel,
  formatSeconds,
  groupRedrawSources,
  minutesSecondsText,
  notStoryboardedText,
  optimisationFileName,
  optimisationFilePath,
  optimisedBackupName,
  positiveNumber,
  readBoolean,
  redrawSourceName,
  secondsText,
  secondsWithMinutesText,
  selectedPartMemoryKey,
  sourceOptionEpisode,
} from './texts';

describe('durations', () => {
  it.each([
    // [seconds, plain, zh minutes, en minutes, clock]
    [12.5, '12.5', '0分12.5秒', '0m 12.5s', '0:13'],
    [125.5, '125.5', '2分5.5秒', '2m 5.5s', '2:06'],
    [60, '60', '1分0秒', '1m 0s', '1:00'],
    [59.9999999, '60', '1分0秒', '1m 0s', '1:00'],
    [0.1234567, '0.123457', '0分0.123457秒', '0m 0.123457s', '0:00'],
    [3601, '3601', '60分1秒', '60m 1s', '60:01'],
    [0, '0', '0分0秒', '0m 0s', ''],
    [-0.0000001, '0', '0分0秒', '0m 0s', ''],
    [-5, '-5', '0分0秒', '0m 0s', ''],
    [NaN, '0', '0分0秒', '0m 0s', ''],
  ])('%d s', (seconds, plain, zh, en, clock) => {
    expect(formatSeconds(seconds)).toBe(plain);
    expect(minutesSecondsText(seconds, 'zh')).toBe(zh);
    expect(minutesSecondsText(seconds, 'en')).toBe(en);
    expect(clockText(seconds)).toBe(clock);
  });

  it('writes seconds alone and with minutes in both languages', () => {
    expect(secondsText(75.25, 'zh')).toBe('75.25 秒');
    expect(secondsText(75.25, 'en')).toBe('75.25s');
    expect(secondsWithMinutesText(75.25, 'zh')).toBe('75.25 秒（1分15.25秒）');
    expect(secondsWithMinutesText(75.25, 'en')).toBe('75.25s (1m 15.25s)');
  });
});

describe('episode texts', () => {
  it.each([
    [[], '', ''],
    [[3], 'EP03 还未分镜', 'EP03 is not storyboarded'],
    [[5, 3], 'EP03 等2个分片还未分镜', 'EP03 and 1 more episode are not storyboarded'],
    [[7, 3, 12, 4], 'EP03 等4个分片还未分镜', 'EP03 and 3 more episodes are not storyboarded'],
  ])('not storyboarded: %j', (episodes, zh, en) => {
    expect(notStoryboardedText(episodes, 'zh')).toBe(zh);
    expect(notStoryboardedText(episodes, 'en')).toBe(en);
  });

  it('counts episodes in English with the singular for one', () => {
    expect(episodeCountText(1, 'en')).toBe('1 episode');
    expect(episodeCountText(0, 'en')).toBe('0 episodes');
    expect(episodeCountText(4, 'en')).toBe('4 episodes');
  });

  const options = [
    { value: '1', label: 'EP01' },
    { value: '2', label: 'EP02' },
    { value: '3', label: 'EP03' },
  ];
  it.each([
    [['1', '2', '3'], '全部分片', 'All Episodes'],
    [['3', '2', '1', '1'], '全部分片', 'All Episodes'],
    [[], '请选择分片', 'Choose episode'],
    [['9'], '请选择分片', 'Choose episode'],
    [['2'], 'EP02', 'EP02'],
    [['2', '9'], 'EP02', 'EP02'],
    [['1', '3'], '已选 2 个分片', '2 episodes selected'],
  ])('selection %j', (selected, zh, en) => {
    expect(episodeSelectionLabel(options, selected, 'zh')).toBe(zh);
    expect(episodeSelectionLabel(options, selected, 'en')).toBe(en);
  });

  it('keeps batch progress within 3..96', () => {
    expect([-1, 0, 2, 50.5, 96, 130, NaN, '40', null].map(batchProgress)).toEqual([3, 3, 3, 50.5, 96, 96, 3, 3, 3]);
  });
});

describe('dialogue locations', () => {
  const file = (fileName: string, shots: unknown[]) => ({ fileName, content: JSON.stringify({ chapters: [{ scenes: shots }] }) });

  it('lists the episodes whose narrator instructions name the character, sorted', () => {
    const locate = dialogueLocations([
      file('voice_scenes_out_part10.json', [{ narrator_instructions: '林月' }]),
      file('voice_scenes_out_part3.json', [{ narrator_instructions: '周舟、 LIN\u200B YUE ' }, { narrator_instructions: '林月' }]),
      file('custom_cut.json', [{ narrator_instructions: '林月' }]),
      file('voice_scenes_out_part02.json', [{ characters: ['周舟'], narrator_instructions: '无' }]),
      { fileName: 'voice_scenes_out_part04.json', content: '{broken' },
    ]);
    expect(locate('林月')).toBe('是：custom_cut、EP03、EP10');
    expect(locate('lin yue')).toBe('是：EP03');
    expect(locate('周舟')).toBe('是：EP03');
    expect(locate('老王')).toBe('否');
  });

  it('is pending without any storyboard file', () => {
    expect(dialogueLocations([])('林月')).toBe('待分镜');
    expect(dialogueLocations([{ fileName: 'voice_scenes_out_part01.json', content: '' }])('林月')).toBe('否');
  });
});

describe('settings', () => {
  it.each([
    [true, true],
    [' Yes ', true],
    ['Y', true],
    ['1', true],
    ['是', true],
    [false, false],
    ['FALSE', false],
    ['n', false],
    ['0', false],
    ['否', false],
    [1, true],
    [0, false],
    [2, null],
    ['maybe', null],
    ['', null],
    [undefined, null],
  ])('boolean %j', (value, read) => {
    expect(readBoolean(value)).toBe(read);
  });

  it.each([
    [3, 3],
    [2.5, 2.5],
    [0, null],
    [-2, null],
    [Infinity, null],
    ['part03', 3],
    ['EP12_SC04', 12],
    ['第0集 3', null],
    ['none', null],
    [null, null],
  ])('positive number %j', (value, read) => {
    expect(positiveNumber(value)).toBe(read);
  });
});

describe('redraw sources', () => {
  it('groups source-shot files by source, in natural Chinese order (Han names first)', () => {
    const files = [
      'redraw/source_shot/source_shot_片源10_part02.json',
      'redraw/source_shot/source_shot_片源2.json',
      'redraw/source_shot/source_shot_片源10_part10.json',
      'redraw/source_shot/source_shot_片源10_part1.json',
      'redraw/source_shot/notes.json',
      'redraw/source_shot/source_shot_a_part1_part03.json',
      'redraw/source_shot/source_shot_.json',
      'redraw/source_shot/SOURCE_SHOT_b.JSON',
    ];
    expect(groupRedrawSources(files)).toEqual([
      { name: '片源2', files: ['redraw/source_shot/source_shot_片源2.json'] },
      {
        name: '片源10',
        files: [
          'redraw/source_shot/source_shot_片源10_part1.json',
          'redraw/source_shot/source_shot_片源10_part02.json',
          'redraw/source_shot/source_shot_片源10_part10.json',
        ],
      },
      { name: 'a_part1', files: ['redraw/source_shot/source_shot_a_part1_part03.json'] },
      { name: 'b', files: ['redraw/source_shot/SOURCE_SHOT_b.JSON'] },
    ]);
    expect(redrawSourceName('source_shot_x_part07.json')).toBe('x');
    expect(redrawSourceName('source_shot_x.txt')).toBeNull();
  });

  it.each([
    [{ value: '第3集', label: 'x' }, 0, 3],
    [{ value: 'a', label: 'EP05' }, 0, 5],
    [{ value: 'a', label: 'b', files: ['redraw/source_shot/source_shot_b_part07.json'] }, 0, 7],
    [{ value: '0', label: 'b', files: [] }, 4, 5],
    [{ value: 'a', label: 'b' }, 1, 2],
  ])('source option %j at %i is episode %i', (option, index, episode) => {
    expect(sourceOptionEpisode(option, index)).toBe(episode);
  });
});

describe('file names and keys', () => {
  it('names optimisation files, backups and the memory key', () => {
    expect(optimisationFileName(3)).toBe('opt_part03.json');
    expect(optimisationFileName(12)).toBe('opt_part12.json');
    expect(optimisationFilePath(1)).toBe('assets/script/opt_part01.json');
    expect(optimisedBackupName('assets/script/voice_scenes_out_part03.json')).toBe('assets/script/voice_scenes_out_part03_opted.json');
    expect(optimisedBackupName('voice_scenes_out_part03.JSON')).toBe('voice_scenes_out_part03_opted.json');
    expect(selectedPartMemoryKey('p1', 'storyboard', 'reference-image-new')).toBe(
      'p1:storyboard:reference-image-new:storyboard-selected-part',
    );
  });
});
