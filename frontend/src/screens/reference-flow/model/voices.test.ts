import { describe, expect, it } from 'vitest';
import {
  cardVoices,
  customVoicePayload,
  mappingFromMatch,
  matchCandidates,
  parseVoiceMappingText,
  parseVoiceMatchReply,
  preferredVoiceGroup,
  syncVoiceFlags,
  voiceCharacters,
  voiceMappingText,
  voiceMatchContent,
  voicesFromReply,
  type Voice,
} from './voices';
import {
  audioSceneId,
  findSpeechVoice,
  generatedSceneIds,
  speechAudioPath,
  speechReplyAudio,
  speechVoiceMapping,
  staleSpeechFiles,
} from './voicesSpeech';

const voice = (voice_name: string, voice_group = '', extra: Partial<Voice> = {}): Voice => ({
  voice_name,
  voice_file: '',
  voice_group,
  gender: '',
  style: '',
  description: '',
  voice_id: '',
  preview_url: '',
  platform: '',
  voice_text: '',
  ...extra,
});

describe('the mapping document', () => {
  it('writes the narrator first, the others in Chinese order, speeds to one decimal', () => {
    const written = JSON.parse(
      voiceMappingText({
        张三: { voice_name: 'b', speed: 1.25 },
        Alice: { voice_name: 'c', speed: 0.96 },
        旁白: { voice_name: 'a', speed: 1.4 },
        李四: { voice_name: 'd', speed: 2 },
      }),
    ) as { character_voice_mapping: Record<string, { speed: number }>; config_info: { version: string } };
    expect(Object.keys(written.character_voice_mapping)[0]).toBe('旁白');
    expect(Object.keys(written.character_voice_mapping).slice(1).sort()).toEqual(['Alice', '张三', '李四'].sort());
    expect(written.character_voice_mapping.张三.speed).toBe(1.3);
    expect(written.character_voice_mapping.Alice.speed).toBe(1);
    expect(written.config_info.version).toBe('1.0');
  });

  it('keeps 1.25 as 1.3 through a read and a write, and writes two-space JSON', () => {
    const text = voiceMappingText(parseVoiceMappingText('{"character_voice_mapping":{"甲":{"voice_name":"v","speed":1.25}}}'));
    expect(text).toContain('\n  "character_voice_mapping": {\n    "甲": {\n      "voice_name": "v",\n      "speed": 1.3\n');
  });

  it.each([
    ['wrapped', '{"character_voice_mapping":{"甲":{"voice_name":"v","speed":0.8}}}', { 甲: { voice_name: 'v', speed: 0.8 } }],
    ['flat', '{"甲":{"voice_name":"v"}}', { 甲: { voice_name: 'v', speed: 1.1 } }],
    [
      'text values at the default speeds',
      '{"旁白":"n","甲":"v"}',
      { 旁白: { voice_name: 'n', speed: 1.4 }, 甲: { voice_name: 'v', speed: 1.1 } },
    ],
    ['unreadable', '{oops', {}],
    ['empty', '', {}],
  ])('reads a %s mapping', (_label, input, expected) => {
    expect(parseVoiceMappingText(input)).toEqual(expected);
  });
});

describe('voice cards', () => {
  const step1 = {
    characters: [
      { name: '旁白', 是否需要配音: '是' },
      { name: '甲', description: '主角', 是否需要配音: '是' },
      { name: '乙', 是否需要配音: '否' },
      { name: '丙' },
    ],
  };
  it.each([
    ['解说模式', ['旁白', '甲', '丙']],
    ['剧情模式', ['甲', '丙']],
    ['', ['旁白', '甲', '丙']],
    ['其他模式', ['甲', '丙']],
  ])('in mode %j the cards are %j', (mode, names) => {
    expect(voiceCharacters(step1, mode).map((c) => c.name)).toEqual(names);
  });

  it('flags speakers from dialogues and narrated lines, and reports no change when the flags match', () => {
    const storyboard = {
      chapters: [
        {
          scenes: [
            { dialogues: [{ speaker: ' Tom  Lee ' }] },
            { narrator_instructions: '阿 花', voice_content: '你好' },
            { narrator_instructions: '无声者', voice_content: '' },
            { narrator_instructions: '旁白', voice_content: '叙述' },
          ],
        },
      ],
    };
    const doc = {
      title: 'kept',
      characters: [{ name: 'tomlee' }, { name: '阿花', 是否需要配音: '否' }, { name: '无声者', 是否需要配音: '是' }, { name: '旁白' }],
    };
    const synced = syncVoiceFlags(doc, [storyboard]);
    expect(synced?.title).toBe('kept');
    expect((synced?.characters as { 是否需要配音: string }[]).map((c) => c.是否需要配音)).toEqual(['是', '是', '否', '否']);
    expect(syncVoiceFlags(synced, [storyboard])).toBeNull();
    expect(syncVoiceFlags(doc, [])).toBeNull();
  });

  it('offers the preferred group, falling back to a group that reads like the mode', () => {
    const library = [voice('b', '解说类_推荐'), voice('a', '剧情类_推荐'), voice('c', '其他')];
    expect(preferredVoiceGroup(library, '解说模式')).toBe('解说类_推荐');
    expect(preferredVoiceGroup([voice('x', '旁白专用'), voice('y', '其他')], '解说模式')).toBe('旁白专用');
    expect(preferredVoiceGroup(library, '')).toBe('');
    expect(cardVoices(library, '解说类_推荐', 'c').map((v) => v.voice_name)).toEqual(['b', 'c']);
    expect(cardVoices(library, '', '').map((v) => v.voice_name)).toEqual(['a', 'b', 'c']);
    expect(matchCandidates(library, '剧情模式').map((v) => v.voice_name)).toEqual(['a']);
  });

  it.each([
    ["the mode's own group", '解说模式', ['b']],
    ['a group that reads like the mode', '剧情模式', ['d']],
    ['all voices without a group', '', ['b', 'c', 'd']],
  ])('the AI match is offered the voices the cards offer: %s', (_case, mode, names) => {
    const library = [voice('b', mode === '剧情模式' ? '其他' : '解说类_推荐'), voice('c', '其他'), voice('d', '角色精选')];
    const offered = cardVoices(library, preferredVoiceGroup(library, mode), '').map((v) => v.voice_name);
    expect(matchCandidates(library, mode).map((v) => v.voice_name)).toEqual(names);
    expect(offered).toEqual(names);
  });
});

describe('the voice library', () => {
  it.each([
    ['a list', [{ voiceName: 'A', desc: 'd', voiceUrl: 'u' }, { gender: 'male' }]],
    ['a map under voices', { voices: { A: { desc: 'd', voice_file: 'u' } } }],
  ])('reads %s, dropping nameless entries, with the cloud defaults', (_label, reply) => {
    expect(voicesFromReply(reply, true)).toEqual([
      voice('A', '', { description: 'd', voice_file: 'u', gender: 'neutral', style: 'other' }),
    ]);
  });
});

describe('AI voice matching', () => {
  const characters = [
    { name: '旁白', description: '', background: '' },
    { name: '甲', description: '主角', background: '' },
  ];
  const library = [voice('旁白-女-星辰-保留情感B'), voice('旁白-女-星辰-保留情感A'), voice('男声'), voice('女声')];

  it('keeps known voices, holds the narrator to the reserved voice, and drops unknown ones', () => {
    expect(mappingFromMatch({ 旁白: '女声', 甲: '男声', 乙: '女声' }, characters, library)).toEqual({
      旁白: { voice_name: '旁白-女-星辰-保留情感A', speed: 1.4 },
      甲: { voice_name: '男声', speed: 1.1 },
    });
  });

  it('changes nothing when every matched voice is unknown', () => {
    expect(mappingFromMatch({ 旁白: '不存在', 甲: '也不存在' }, characters, library)).toBeNull();
  });

  it('reads fenced, object and plain answers', () => {
    expect(parseVoiceMatchReply('```json\n{"甲":"男声"}\n```', 'zh')).toEqual({ 甲: '男声' });
    expect(parseVoiceMatchReply({ content: '{"甲":"男声"}' }, 'en')).toEqual({ 甲: '男声' });
  });

  it.each([
    [{ result: '' }, '模型未返回内容', 'Model returned no content'],
    ['```json\n```', '模型未返回内容', 'Model returned no content'],
    ['抱歉，{无法', 'AI 返回内容不是有效 JSON', 'AI returned invalid JSON'],
    ['["甲"]', 'AI 返回内容不是有效 JSON', 'AI returned invalid JSON'],
  ])('refuses the answer %j in the interface language', (reply, zh, en) => {
    expect(() => parseVoiceMatchReply(reply, 'zh')).toThrow(zh);
    expect(() => parseVoiceMatchReply(reply, 'en')).toThrow(en);
  });

  it('describes the characters, the candidates and the mode', () => {
    const content = voiceMatchContent([characters[1]], [voice('男声', 'g')], '');
    expect(content).toContain('"gender": "未知"');
    expect(content).toContain('"description": "无描述"');
    expect(content.endsWith('项目模式：未指定')).toBe(true);
  });
});

describe('custom voice form', () => {
  const form = { voiceName: ' v ', gender: '', style: '', voiceUrl: ' http://x/a.wav ', description: ' d ' };
  it.each([
    [{ voiceName: '' }, 'nameRequired'],
    [{ description: ' ' }, 'descriptionRequired'],
    [{ voiceUrl: '' }, 'urlRequired'],
  ])('refuses %j', (change, refusal) => {
    expect(customVoicePayload({ ...form, ...change }, '')).toEqual({ refusal });
  });
  it('trims and fills the defaults', () => {
    expect(customVoicePayload(form, '')).toEqual({
      payload: {
        voiceName: 'v',
        gender: 'female',
        voiceGroup: '解说类_推荐',
        style: 'other',
        description: 'd',
        voiceUrl: 'http://x/a.wav',
      },
    });
  });
});

describe('speech helpers', () => {
  it.each([
    ['exact', '张三', '张三'],
    ['spacing and case', '\u200BTom\u3000 LEE ', 'tom lee'],
    ['unmapped', '李四', null],
  ])('finds the voice of a speaker by %s', (_label, role, key) => {
    const mapping = { 张三: { voice: 'a', speed: 1 }, 'tom lee': { voice: 'b', speed: 1.2 } };
    expect(findSpeechVoice(mapping, role)).toBe(key === null ? null : mapping[key as keyof typeof mapping]);
  });

  it('reads the mapping leniently', () => {
    expect(speechVoiceMapping({ 甲: { voice: 'a', speed: 0 }, 乙: { name: 'b', speed: 1.3 }, 丙: {} })).toEqual({
      甲: { voice: 'a', speed: 1 },
      乙: { voice: 'b', speed: 1.3 },
    });
  });

  it.each([
    ['EP01_SC03_4.25s.wav', 'EP01_SC03'],
    ['EP01_SC03.MP3', 'EP01_SC03'],
    ['EP02_SC01_3s.m4a', 'EP02_SC01'],
    ['notes.txt', null],
  ])('takes the scene id of %s', (file, id) => {
    expect(audioSceneId(file)).toBe(id);
  });

  it('names a new take and finds the older ones of that scene only', () => {
    expect(speechAudioPath('EP01_SC01', 3.2)).toBe('assets/audios/EP01_SC01_3.20s.wav');
    expect(speechAudioPath('EP01_SC01', null)).toBe('assets/audios/EP01_SC01_0.00s.wav');
    const listing = ['EP01_SC01_3.20s.wav', 'EP01_SC01_2.00s.wav', 'EP01_SC01.wav', 'EP01_SC010_1.00s.wav', 'EP01_SC01_1s.wav'];
    expect(staleSpeechFiles(listing, 'EP01_SC01', 'assets/audios/EP01_SC01_3.20s.wav')).toEqual([
      'assets/audios/EP01_SC01_2.00s.wav',
      'assets/audios/EP01_SC01_1s.wav',
    ]);
    expect(generatedSceneIds(listing)).toEqual(['EP01_SC01', 'EP01_SC010']);
  });

  it.each([
    [
      { url: 'http://a', audioInfo: { duration: 3.2 } },
      { url: 'http://a', duration: 3.2 },
    ],
    [
      { fileUrl: 'http://b', audio_info: { duration: 0 }, duration: 1.5 },
      { url: 'http://b', duration: 1.5 },
    ],
    ['{"result":"http://c"}', { url: 'http://c', duration: null }],
    [{}, { url: '', duration: null }],
  ])('reads the synthesis answer %j', (reply, expected) => {
    expect(speechReplyAudio(reply)).toEqual(expected);
  });
});
