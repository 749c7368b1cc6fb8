import { describe, expect, it } from 'vitest';
import {
  keepsReferenceVideo,
  localReferenceThumbnailPath,
  localReferenceVideoPath,
  narratorChoiceCheck,
  narratorVoiceOptions,
  needsVoiceCut,
  openingVoiceStates,
  originalGeneratedVoicePath,
  originalVoicePreparation,
  parseVoiceMapping,
  planVoiceBatch,
  referenceVideoPath,
  referenceVideoRefusal,
  referenceVideoReplacesVoice,
  referenceVideoThumbnailPath,
  referenceVideoVoicePath,
  referenceVideoUploadDeletions,
  referenceVideoVoiceFiles,
  regenerateVoicePrompt,
  regenerateVoiceRefusal,
  removeVoiceEntry,
  renameVoiceEntry,
  resultAudioExtension,
  serializeVoiceMapping,
  setVoiceEntry,
  staleVoiceFiles,
  voiceBatchPercent,
  voiceBatchSummary,
  voiceCutRefusal,
  voiceDialogRows,
  voiceFilePath,
  voiceJobInput,
  voiceReplacementPlan,
  voiceResultSource,
  voiceUploadRefusal,
  voiceUploadedToast,
  type VoiceBatchCharacter,
  type VoiceState,
} from './voiceMapping';

const NOW = new Date('2026-03-04T23:30:00Z');

describe('voice mapping document', () => {
  it.each([
    ['', {}],
    ['not json', {}],
    ['[1,2]', {}],
    ['{"character_voice_mapping": []}', {}],
    ['{"character_voice_mapping": "x"}', {}],
    ['{"character_voice_mapping": {"甲": {"voice_source": "音色文件"}, "乙": 3}}', { 甲: { voice_source: '音色文件' } }],
  ])('reads %j as %j', (text, expected) => {
    expect(parseVoiceMapping(text)).toEqual(expected);
  });

  it('writes the narrator first, then natural Chinese order, without voice_name, with the UTC date', () => {
    const text = JSON.stringify({
      character_voice_mapping: {
        张三: { voice_source: '音色文件', voice_name: 'old', extra: 1 },
        角色10: { voice_source: '音色文件' },
        旁白: { voice_source: '音色文件' },
        角色2: { voice_source: '参考视频音色' },
        阿明: { voice_source: '音色文件' },
      },
      config_info: { version: '1.0' },
      kept: true,
    });
    const out = serializeVoiceMapping(parseVoiceMapping(text), NOW, text);
    expect(out.endsWith('}\n')).toBe(true);
    const doc = JSON.parse(out);
    expect(Object.keys(doc.character_voice_mapping)).toEqual(['旁白', '阿明', '角色2', '角色10', '张三']);
    expect(doc.character_voice_mapping.张三).toEqual({ voice_source: '音色文件', extra: 1 });
    expect(doc.config_info).toEqual({
      version: '1.2',
      description: '角色音色配置文件，记录最终音色来源',
      created_date: '2026-03-04',
      usage: '用于配置精品流程--流水线模式角色的最终音色来源（音色文件 / 参考视频音色），不再记录倍速设置',
    });
    expect(doc.kept).toBe(true);
    expect(out).toBe(`${JSON.stringify(doc, null, 2)}\n`);
  });

  it('sets, removes and moves entries by name identity', () => {
    const start = parseVoiceMapping(
      JSON.stringify({
        character_voice_mapping: { Lin: { voice_source: '参考视频音色', voice_prompt: 'p', voice_name: 'x', tone: 'low' } },
      }),
    );
    // An uploaded voice file drops the prompt; a reference video keeps it; a generation sets it.
    expect(setVoiceEntry(start, ' lin ', { source: '音色文件', prompt: null })).toEqual({ lin: { voice_source: '音色文件', tone: 'low' } });
    expect(setVoiceEntry(start, 'Lin', { source: '参考视频音色' }).Lin).toEqual({
      voice_source: '参考视频音色',
      voice_prompt: 'p',
      tone: 'low',
    });
    expect(setVoiceEntry({}, '甲', { source: '音色文件', prompt: '新' })).toEqual({ 甲: { voice_source: '音色文件', voice_prompt: '新' } });
    expect(removeVoiceEntry(start, 'LIN')).toEqual({});
    expect(removeVoiceEntry(start, '乙')).toEqual(start);

    const both = { A: { voice_source: '音色文件', voice_prompt: 'a' }, B: { voice_source: '参考视频音色' } };
    expect(renameVoiceEntry(both, 'A', 'B')).toEqual({ mapping: { B: { voice_source: '音色文件', voice_prompt: 'a' } }, moved: true });
    expect(renameVoiceEntry(both, 'C', 'B')).toEqual({ mapping: both, moved: false });
  });
});

describe('voice file names', () => {
  it('builds every path from the file-safe stem', () => {
    expect(voiceFilePath('../a/b', 'wav')).toBe('assets/characters/voices/_a_b.wav');
    expect(voiceFilePath('林月', 'mp3')).toBe('assets/characters/voices/林月.mp3');
    expect(originalGeneratedVoicePath('旁白', 'wav')).toBe('assets/characters/voices/旁白_original_generated.wav');
    expect(referenceVideoPath('a:b')).toBe('assets/characters/videos/a_b.mp4');
    expect(referenceVideoThumbnailPath('甲')).toBe('assets/characters/videos/thumbnails/甲.jpg');
    expect(referenceVideoVoicePath('甲')).toBe('assets/characters/voices/甲_from_ref_video.wav');
    expect(localReferenceVideoPath('甲')).toBe('assets/characters/videos/甲_local_voice_reference.mp4');
    expect(localReferenceThumbnailPath('甲')).toBe('assets/characters/videos/thumbnails/甲_local_voice_reference.jpg');
  });

  it('finds the variants to delete among listed names only', () => {
    const listed = ['a?b.wav', 'a_b.MP3', 'a_b.wav', 'a_b_from_ref_video.m4a', 'a_b_original_generated.wav', 'c.wav', 'a_b.txt'];
    expect(staleVoiceFiles(listed, 'a?b', ['assets/characters/voices/a_b.wav'])).toEqual([
      'assets/characters/voices/a?b.wav',
      'assets/characters/voices/a_b.MP3',
    ]);
    expect(referenceVideoVoiceFiles(listed, 'a?b')).toEqual(['assets/characters/voices/a_b_from_ref_video.m4a']);
  });
});

describe('after a new voice', () => {
  const listing = {
    voices: ['旁白.wav', '旁白.mp3', '旁白_original_generated.wav', '旁白_from_ref_video.wav', '甲.mp3', '甲.wav', '甲_from_ref_video.aac'],
    videos: ['旁白_local_voice_reference.mp4', '甲.mp4', '甲.mov', '甲_local_voice_reference.mp4'],
    thumbnails: ['旁白_local_voice_reference.jpg', '甲.jpg', '甲.png', '甲_local_voice_reference.jpg'],
  };

  it('a generated narrator voice is kept as its original, and the narrator has no local reference video', () => {
    expect(
      voiceReplacementPlan({ name: '旁白', isNarrator: true, voicePath: 'assets/characters/voices/旁白.mp3', generated: true, listing }),
    ).toEqual({
      originalCopy: { from: 'assets/characters/voices/旁白.mp3', to: 'assets/characters/voices/旁白_original_generated.mp3' },
      deletions: [
        'assets/characters/voices/旁白.wav',
        'assets/characters/voices/旁白_from_ref_video.wav',
        'assets/characters/voices/旁白_original_generated.wav',
        'assets/characters/videos/旁白_local_voice_reference.mp4',
        'assets/characters/videos/thumbnails/旁白_local_voice_reference.jpg',
      ],
      synthesiseReference: false,
    });
    expect(
      voiceReplacementPlan({ name: '旁白', isNarrator: true, voicePath: 'assets/characters/voices/旁白.wav', generated: false, listing })
        .originalCopy,
    ).toBeNull();
  });

  it('another character keeps its videos and gets a local reference video', () => {
    expect(
      voiceReplacementPlan({ name: '甲', isNarrator: false, voicePath: 'assets/characters/voices/甲.wav', generated: true, listing }),
    ).toEqual({
      originalCopy: null,
      deletions: ['assets/characters/voices/甲.mp3', 'assets/characters/voices/甲_from_ref_video.aac'],
      synthesiseReference: true,
    });
  });

  it('a new reference video removes the voices and the other videos, keeping its own files', () => {
    const withNew = { ...listing, voices: [...listing.voices, '甲_from_ref_video.wav'] };
    expect(referenceVideoUploadDeletions(withNew, '甲')).toEqual([
      'assets/characters/voices/甲.mp3',
      'assets/characters/voices/甲.wav',
      'assets/characters/voices/甲_from_ref_video.aac',
      'assets/characters/videos/甲.mov',
      'assets/characters/videos/thumbnails/甲.png',
      'assets/characters/videos/甲_local_voice_reference.mp4',
      'assets/characters/videos/thumbnails/甲_local_voice_reference.jpg',
    ]);
  });
});

describe('upload checks', () => {
  it.each([
    ['a.ogg', 3, '仅支持上传 wav 或 mp3 文件'],
    ['a.wav', 16, '音色文件时长需在 2 到 15 秒之间，当前约 16.00 秒'],
    ['a.mp3', 1.994, '音色文件时长需在 2 到 15 秒之间，当前约 1.99 秒'],
    ['a.wav', 15.004, '音色文件时长需在 2 到 15 秒之间，当前约 15.00 秒'],
    ['a.WAV', 10, null],
    ['a.mp3', 2, null],
    ['a.wav', 15, null],
  ])('voice %s of %s s → %s', (path, durationSeconds, expected) => {
    expect(voiceUploadRefusal({ path, durationSeconds }, 'zh')).toBe(expected);
  });

  it('cuts a 10 s voice and accepts the cut only within (0, 4.1]', () => {
    expect(needsVoiceCut(10)).toBe(true);
    expect(needsVoiceCut(4)).toBe(false);
    expect(voiceCutRefusal(4.02, 'zh')).toBeNull();
    expect(voiceCutRefusal(4.2, 'zh')).toBe('音色截断失败，生成的文件仍超过 4 秒');
    expect(voiceCutRefusal(0, 'en')).toBe('Could not cut the voice: the file is still longer than 4 seconds');
  });

  it.each([
    [{ path: 'a.mov', durationSeconds: 9, hasAudio: false }, '仅支持上传 mp4 视频'],
    [{ path: 'a.mp4', durationSeconds: 0, hasAudio: false }, '参考视频读取失败，请确认文件是有效的 mp4 视频'],
    [{ path: 'a.mp4', durationSeconds: 4.6, hasAudio: false }, '参考视频时长不能超过 4.5 秒，当前约 4.60 秒'],
    [{ path: 'a.mp4', durationSeconds: 4.5, hasAudio: false }, '参考视频未检测到音频流'],
    [{ path: 'a.MP4', durationSeconds: 4.5, hasAudio: true }, null],
    [{ path: 'a.mp4' }, null],
    [{ path: 'a.mp4', durationSeconds: 3 }, null],
  ])('reference video %j → %s', (facts, expected) => {
    expect(referenceVideoRefusal(facts, 'zh')).toBe(expected);
  });

  it('asks before a reference video replaces a voice file', () => {
    expect(referenceVideoReplacesVoice({ voice_source: '音色文件' }, false)).toBe(true);
    expect(referenceVideoReplacesVoice({ voice_source: '参考视频音色' }, true)).toBe(true);
    expect(referenceVideoReplacesVoice({ voice_source: '参考视频音色' }, false)).toBe(false);
    expect(referenceVideoReplacesVoice(undefined, false)).toBe(false);
  });

  it('turns a reference-video note into a warning', () => {
    expect(voiceUploadedToast('甲', '', 'zh')).toEqual({ level: 'success', text: '已为角色“甲”添加音色' });
    expect(voiceUploadedToast('甲', '甲：缺少角色主图或三视图，未能合成角色参考视频', 'zh')).toEqual({
      level: 'warning',
      text: '已为角色“甲”添加音色；甲：缺少角色主图或三视图，未能合成角色参考视频',
    });
  });
});

describe('local reference video', () => {
  it.each([
    [1000, 2000, true],
    [2000, 1000, false],
    [1000, 1000, false],
    [null, 2000, false],
    [1000, undefined, false],
    [0, 2000, false],
  ])('voice %s, reference %s → kept %s', (voice, reference, kept) => {
    expect(keepsReferenceVideo(voice, reference)).toBe(kept);
  });
});

describe('generation results', () => {
  it.each([
    ['https://cdn.example/a/voice.WAV?sig=1.mp4', 'wav'],
    ['https://cdn.example/a/voice.mp3#x', 'mp3'],
    ['https://cdn.example/a/voice', 'mp3'],
    ['https://cdn.example/a/voice.ogg', 'mp3'],
    ['https://cdn.example/a.wav/voice?name=x.wav', 'mp3'],
    ['/p/proj/out/v.wav', 'wav'],
  ])('%s → %s', (url, ext) => {
    expect(resultAudioExtension(url)).toBe(ext);
  });

  it.each([
    ['https://x/y.wav', '/p/proj', { kind: 'url', url: 'https://x/y.wav', extension: 'wav' }],
    ['/p/proj/tmp/v.wav', '/p/proj', { kind: 'local', path: '/p/proj/tmp/v.wav', relativePath: 'tmp/v.wav', extension: 'wav' }],
    [
      'file:///p/proj/tmp/v%20a.mp3',
      '/p/proj/',
      { kind: 'local', path: '/p/proj/tmp/v a.mp3', relativePath: 'tmp/v a.mp3', extension: 'mp3' },
    ],
    ['C:\\Proj\\x\\v.wav', 'c:/proj', { kind: 'local', path: 'C:\\Proj\\x\\v.wav', relativePath: 'x/v.wav', extension: 'wav' }],
    ['/etc/passwd', '/p/proj', { kind: 'invalid', error: '音色生成结果路径无效：/etc/passwd' }],
    ['/p/proj/../other/v.wav', '/p/proj', { kind: 'invalid', error: '音色生成结果路径无效：/p/proj/../other/v.wav' }],
    ['/p/project2/v.wav', '/p/proj', { kind: 'invalid', error: '音色生成结果路径无效：/p/project2/v.wav' }],
    ['/p/proj', '/p/proj', { kind: 'invalid', error: '音色生成结果路径无效：/p/proj' }],
    ['tmp/v.wav', '/p/proj', { kind: 'invalid', error: '音色生成结果路径无效：tmp/v.wav' }],
  ])('%s in %s', (result, projectPath, expected) => {
    expect(voiceResultSource(result, projectPath, 'zh')).toEqual(expected);
  });

  it('words the path refusal in English', () => {
    expect(voiceResultSource('/tmp/v.wav', '/p', 'en')).toEqual({ kind: 'invalid', error: 'Invalid voice result path: /tmp/v.wav' });
  });
});

describe('narrator voice', () => {
  const characters = [
    { name: '旁白', isNarrator: true, voicePath: 'assets/characters/voices/旁白.wav' },
    { name: '张三', isNarrator: false, voicePath: 'assets/characters/voices/张三.mp3' },
    { name: '无声', isNarrator: false, voicePath: '' },
    { name: '阿明', isNarrator: false, voicePath: 'assets/characters/voices/阿明.wav' },
  ];

  it('offers the original generated voice first, then the others by name', () => {
    expect(
      narratorVoiceOptions('assets/characters/voices/旁白_original_generated.wav', characters, 'zh').map((o) => [o.label, o.path]),
    ).toEqual([
      ['旁白原生成音色', 'assets/characters/voices/旁白_original_generated.wav'],
      ['阿明', 'assets/characters/voices/阿明.wav'],
      ['张三', 'assets/characters/voices/张三.mp3'],
    ]);
    expect(narratorVoiceOptions('', characters, 'zh').map((o) => o.label)).toEqual(['阿明', '张三']);
  });

  it('prepares the original from the current voice only when missing', () => {
    expect(originalVoicePreparation('旁白', '', 'assets/characters/voices/旁白.mp3')).toEqual({
      from: 'assets/characters/voices/旁白.mp3',
      to: 'assets/characters/voices/旁白_original_generated.mp3',
    });
    expect(
      originalVoicePreparation('旁白', 'assets/characters/voices/旁白_original_generated.wav', 'assets/characters/voices/旁白.mp3'),
    ).toBeNull();
    expect(originalVoicePreparation('旁白', '', '')).toBeNull();
  });

  it.each([
    ['assets/characters/voices/张三.mp3', { relativePath: 'assets/characters/voices/张三.mp3' }],
    ['/p/proj/assets/characters/voices/张三.wav', { relativePath: 'assets/characters/voices/张三.wav' }],
    ['/elsewhere/a.wav', { error: '选中的音色文件无效' }],
    ['../a.wav', { error: '选中的音色文件无效' }],
    ['assets/characters/videos/a.mp4', { error: '选中的音色文件无效' }],
  ])('choice %s', (path, expected) => {
    expect(narratorChoiceCheck(path, '/p/proj', 'zh')).toEqual(expected);
  });
});

describe('regenerating one voice', () => {
  it('starts from the mapping prompt, else the default prompt', () => {
    const mapping = { 甲: { voice_source: '音色文件', voice_prompt: '低沉' } };
    expect(regenerateVoicePrompt(mapping, { name: '甲' })).toBe('低沉');
    expect(regenerateVoicePrompt(mapping, { name: '乙' })).toBe(
      '请为角色生成一个 3 秒的音色。角色名：乙，用很快的语速说出:我是乙，我是乙。',
    );
  });

  it.each([
    [{ isNarrator: false, hasImage: false }, 'p', '请先生成角色主图或三视图。'],
    [{ isNarrator: true, hasImage: false }, undefined, null],
    [{ isNarrator: false, hasImage: true }, '  ', '音色生成提示词不能为空。'],
    [{ isNarrator: false, hasImage: true }, 'p', null],
  ])('%j with prompt %j → %s', (character, prompt, expected) => {
    expect(regenerateVoiceRefusal(character, prompt, 'zh')).toBe(expected);
  });
});

describe('voice dialog', () => {
  it('orders rows by scene count, then name; pending without storyboards', () => {
    const characters = [
      { name: '张三', voicePath: '' },
      { name: '阿明', voicePath: 'v' },
      { name: '李四', voicePath: '' },
    ];
    const counts = new Map([
      ['张三', 2],
      ['李四', 5],
    ]);
    expect(voiceDialogRows(characters, counts, true, 'zh').map((r) => [r.name, r.sceneCountText])).toEqual([
      ['李四', '5'],
      ['张三', '2'],
      ['阿明', '0'],
    ]);
    expect(voiceDialogRows(characters, counts, false, 'zh')[0].sceneCountText).toBe('待分镜');
  });

  it('keeps queued, running and error states when it opens', () => {
    const previous = new Map<string, VoiceState>([
      ['a', { status: 'running', startedAt: 1 }],
      ['b', { status: 'error', error: 'x' }],
      ['c', { status: 'success' }],
      ['d', { status: 'success' }],
    ]);
    const states = openingVoiceStates(
      ['a', 'b', 'c', 'd', 'e'].map((name) => ({ name, hasVoice: name === 'd' || name === 'e' })),
      previous,
    );
    expect([...states.values()]).toEqual([
      { status: 'running', startedAt: 1 },
      { status: 'error', error: 'x' },
      { status: 'idle' },
      { status: 'success' },
      { status: 'success' },
    ]);
  });
});

describe('batch voice generation', () => {
  const character = (name: string, over: Partial<VoiceBatchCharacter> = {}): VoiceBatchCharacter => ({
    name,
    hasVoice: false,
    dialogueCount: 1,
    isNarrator: false,
    hasImage: true,
    ...over,
  });
  const base = {
    checked: [] as VoiceBatchCharacter[],
    skipExisting: true,
    skipWithoutDialogue: true,
    states: new Map<string, VoiceState>(),
    running: 0,
  };

  it.each([
    ['nothing checked', {}, 'warning', '请先勾选需要生成音色的角色。'],
    ['all have voices', { checked: [character('a', { hasVoice: true })] }, 'info', '所选角色均已有音色，无需生成。'],
    ['all silent', { checked: [character('a', { dialogueCount: 0 })] }, 'info', '所选角色均没有台词，无需生成音色。'],
    [
      'mixed skips',
      { checked: [character('a', { hasVoice: true }), character('b', { dialogueCount: 0 })] },
      'info',
      '所选角色均符合跳过条件，无需生成音色。',
    ],
    [
      'all already busy',
      { checked: [character('a')], states: new Map<string, VoiceState>([['a', { status: 'queued' }]]) },
      'info',
      '所选角色音色正在生成中，请稍候。',
    ],
    ['queue full', { checked: [character('a')], running: 5 }, 'warning', '当前已经有 5 个音色在生成中。'],
  ])('%s is refused', (_label, over, level, text) => {
    expect(planVoiceBatch({ ...base, ...over }, 'zh')).toEqual({ kind: 'refused', level, text });
  });

  it('an explicit list ignores the skip options and the checks', () => {
    const plan = planVoiceBatch({ ...base, characters: [character('a', { hasVoice: true, dialogueCount: 0 })] }, 'zh');
    expect(plan).toMatchObject({ kind: 'start', queued: [{ name: 'a' }], warning: '' });
  });

  it('leaves busy characters out and marks those without pictures; the narrator needs none', () => {
    const plan = planVoiceBatch(
      {
        ...base,
        checked: [
          character('旁白', { isNarrator: true, hasImage: false }),
          character('甲', { hasImage: false }),
          character('乙', { hasImage: false }),
          character('丙'),
        ],
        states: new Map<string, VoiceState>([['丙', { status: 'running', startedAt: 0 }]]),
      },
      'zh',
    );
    expect(plan).toMatchObject({
      kind: 'start',
      queued: [{ name: '旁白' }],
      missingImage: [{ name: '甲' }, { name: '乙' }],
      warning: '以下选中角色缺少主图/三视图：甲、乙。请至少为角色生成或添加一张图。',
      idleStatus: '',
    });
    const none = planVoiceBatch({ ...base, checked: [character('甲', { hasImage: false })] }, 'zh');
    expect(none).toMatchObject({ kind: 'start', queued: [], idleStatus: '暂无可生成音色的角色' });
  });

  it.each([
    [0, 4, 0, 3],
    [1, 4, 0, 25],
    [0, 4, 60_000, 47.5],
    [1, 4, 60_000, 47.5],
    [0, 4, 600_000, 95],
    [4, 4, 600_000, 100],
    [0, 0, 0, 3],
  ])('progress %s/%s after %s ms → %s %%', (done, total, elapsed, percent) => {
    expect(voiceBatchPercent(done, total, elapsed)).toBeCloseTo(percent, 6);
  });

  it('takes the turnaround, else the main image, and none for the narrator', () => {
    expect(voiceJobInput({ isNarrator: false }, { turnaround: '/p/t.png', mainImage: '/p/m.png' }, '', 'default')).toEqual({
      prompt: 'default',
      referenceImage: '/p/t.png',
    });
    expect(voiceJobInput({ isNarrator: false }, { mainImage: '/p/m.png' }, ' mine ', 'default')).toEqual({
      prompt: 'mine',
      referenceImage: '/p/m.png',
    });
    expect(voiceJobInput({ isNarrator: true }, { mainImage: '/p/m.png' }, undefined, 'n')).toEqual({ prompt: 'n', referenceImage: '' });
  });

  it.each([
    [2, [], 'success', '角色音色生成完成', '成功 2｜警告 0'],
    [1, ['甲：x', '乙：y'], 'warning', '部分音色已生成，但参考视频需要检查：甲：x；乙：y', '成功 1｜警告 2'],
    [0, ['甲：x', '乙：y'], 'warning', '甲：x', '成功 0｜警告 2'],
    [0, [], 'error', '角色音色生成失败。', '成功 0｜警告 0'],
  ])('%s successes with warnings %j', (successes, warnings, level, message, detail) => {
    expect(voiceBatchSummary(successes, warnings, 'zh')).toEqual({ level, message, status: '角色音色生成完成', detail });
  });
});
