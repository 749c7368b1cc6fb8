import { describe, expect, it } from 'vitest';
import {
  cleanSrtText,
  isUsableSrt,
  parseTranscript,
  recognitionResultUrl,
  srtRequestContent,
  subtitleClipSeconds,
  subtitleLanguage,
  subtitleMetaPath,
  subtitleMetaRecord,
  subtitleMetaText,
  subtitleSrtPath,
  subtitleTaskCodes,
  transcriptPath,
} from './subtitles';

describe('the language of a project’s subtitle tasks', () => {
  it.each([
    ['en', 'zh', 'en'],
    [' EN-us ', 'zh', 'en'],
    ['英文剧本', 'zh', 'en'],
    ['English script', 'zh', 'en'],
    ['英语', 'zh', 'en'],
    ['zh', 'en', 'zh'],
    ['CN', 'en', 'zh'],
    ['zh-Hans', 'en', 'zh'],
    ['中文剧本', 'en', 'zh'],
    ['汉语', 'en', 'zh'],
    ['Chinese', 'en', 'zh'],
    ['entertainment', 'zh', 'zh'],
    ['', 'en', 'en'],
    [null, 'zh', 'zh'],
  ] as const)('%j with the edition in %s → %s', (script, edition, language) => {
    expect(subtitleLanguage(script, edition)).toBe(language);
  });

  it('picks the recognition and drafting codes of that language', () => {
    expect(subtitleTaskCodes('zh')).toEqual({ recognition: 'asr_bailian_transcription_v2_cn', drafting: 'llm_srt_cn' });
    expect(subtitleTaskCodes(subtitleLanguage('英文剧本', 'zh'))).toEqual({
      recognition: 'asr_bailian_transcription_en',
      drafting: 'llm_srt_en',
    });
  });
});

describe('the transcript’s address', () => {
  it.each([
    [{ resultData: { resultUrl: ' https://a ', result_url: 'https://b' }, resultUrl: 'https://c' }, 'https://a'],
    [{ resultData: { result_url: 'https://b' }, resultUrl: 'https://c' }, 'https://b'],
    [{ resultData: { resultUrl: '  ' }, resultUrl: 'https://c', result_url: 'https://d' }, 'https://c'],
    [{ resultData: 'text', result_url: 'https://d' }, 'https://d'],
    [{ resultData: { resultUrl: 5 } }, ''],
    [null, ''],
  ])('%j → %j', (task, url) => {
    expect(recognitionResultUrl(task)).toBe(url);
  });
});

describe('SRT clean-up', () => {
  it('unwraps a fence marked srt; index and timing lines stay while text punctuation becomes spaces', () => {
    const reply =
      '```SRT\r\n1\r\n00:00:00,000 --> 00:00:01,500\r\n你好，世界！\r\n\r\n2\r\n00:00:01,500 --> 00:00:03,000\r\n"Well... fine."\r\n```';
    expect(cleanSrtText(reply)).toBe('1\n00:00:00,000 --> 00:00:01,500\n你好 世界\n\n2\n00:00:01,500 --> 00:00:03,000\nWell fine');
  });

  it('cleans every line of a block without a timing line and drops blocks left empty', () => {
    const reply = 'Here you go: (srt)\n\n\n\n1\n  00:00:00.000-->00:00:02.000  \n   \n  a - b  \n\n。！？\n\n';
    expect(cleanSrtText(reply)).toBe('Here you go srt\n\n1\n00:00:00.000-->00:00:02.000\na b');
  });

  it('keeps an inner fence as text and refuses replies without a cue', () => {
    expect(cleanSrtText('```text\nno cues here\n```')).toBe('no cues here');
    expect(isUsableSrt(cleanSrtText('```text\nno cues here\n```'))).toBe(false);
    expect(isUsableSrt(cleanSrtText('   '))).toBe(false);
    expect(isUsableSrt(cleanSrtText('1\n00:00:00,000 --> 00:00:01,000\nhi'))).toBe(true);
  });
});

describe('what one clip’s run stores', () => {
  it('names its files after the sanitised episode and clip', () => {
    expect(transcriptPath('EP01', 'GROUP01_3s.mp4')).toBe('output/subtitles/asr/EP01/GROUP01_3s.json');
    expect(subtitleMetaPath('EP01', 'GROUP3_12.5s.mp4')).toBe('output/subtitles/meta/EP01/GROUP3_12_5s.json');
    expect(subtitleSrtPath('EP01', 'GROUP01_3s.mp4', 99)).toBe('output/merged_videos/.tmp/EP01_GROUP01_3s_subtitle_99.srt');
  });

  it('takes a clip as 3 s when its length is unknown, never under 0.1 s', () => {
    expect([subtitleClipSeconds(2.5), subtitleClipSeconds(null), subtitleClipSeconds(Number.NaN), subtitleClipSeconds(0)]).toEqual([
      2.5, 3, 3, 0.1,
    ]);
  });

  it('reads an unreadable transcript as an empty object', () => {
    expect([parseTranscript('{"a":1}'), parseTranscript('[1]'), parseTranscript('<html>'), parseTranscript(null)]).toEqual([
      { a: 1 },
      {},
      {},
      {},
    ]);
  });

  it('asks for the SRT with the clip, its transcript and its lines, and records the run', () => {
    const lines = [{ sceneId: 'EP01_SC01', voiceContent: '你好', raw: { scene_number: 'EP01_SC01', voice_content: '你好。' } }];
    const content = srtRequestContent(
      { relativePath: 'output/videos/EP01/GROUP01_3s.mp4', fileName: 'GROUP01_3s.mp4', duration: 3 },
      { text: 'hi' },
      lines,
    );
    expect(JSON.parse(content)).toEqual({
      video: { relativePath: 'output/videos/EP01/GROUP01_3s.mp4', fileName: 'GROUP01_3s.mp4', duration: 3 },
      asr: { text: 'hi' },
      scenes: lines,
    });
    expect(content).toContain('\n  "video": {');
    const meta = subtitleMetaRecord({
      videoPath: 'output/videos/EP01/GROUP01_3s.mp4',
      videoUrl: 'https://cdn/clip.mp4',
      codes: subtitleTaskCodes('zh'),
      resultUrl: 'https://cdn/asr.json',
      lines,
      duration: 3,
      language: 'zh',
      createdAt: new Date(Date.UTC(2026, 0, 2, 3, 4, 5)),
    });
    expect(Object.keys(meta)).toEqual([
      'videoPath',
      'videoUrl',
      'asrTaskCode',
      'srtTaskCode',
      'resultUrl',
      'sceneIds',
      'duration',
      'language',
      'createdAt',
    ]);
    expect(meta).toMatchObject({
      asrTaskCode: 'asr_bailian_transcription_v2_cn',
      srtTaskCode: 'llm_srt_cn',
      sceneIds: ['EP01_SC01'],
      createdAt: '2026-01-02T03:04:05.000Z',
    });
    expect(subtitleMetaText(meta)).toBe(JSON.stringify(meta, null, 2));
  });
});
