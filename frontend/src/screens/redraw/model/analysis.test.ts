import { describe, expect, it } from 'vitest';
import {
  analysisFileText,
  analysisResultPayload,
  analysisResultUrl,
  analysisTaskCodes,
  asrStageEpisodes,
  asrTaskOutcome,
  containsNoWordsMarker,
  emptyRecognition,
  episodeStageStates,
  isEmptyRecognition,
  recognitionForAnalysis,
  resultPaneBody,
  sourceShotFromAnswer,
  sourceShotRequestText,
  stageStatusText,
  stripStatusTitle,
  videoAnalysisTaskInput,
  videoAnalysisTaskOutcome,
  videoStageEpisodes,
  workflowButtonText,
  workflowSummary,
  type EpisodeAnalysisFiles,
  type ResultPaneInput,
} from './analysis';

const files = (asr: boolean, analysis: boolean, sourceShot: boolean): EpisodeAnalysisFiles => ({ asr, analysis, sourceShot });
const idle = { asrRunning: new Set<string>(), analysisRunning: new Set<string>(), errors: {} };

describe('stage states', () => {
  it.each([
    ['nothing yet', files(false, false, false), idle, ['pending', 'pending', 'pending']],
    ['all files', files(true, true, true), idle, ['success', 'success', 'success']],
    [
      'running beats a recorded error and a file',
      files(true, true, false),
      { ...idle, asrRunning: new Set(['EP01.mp4']), analysisRunning: new Set(['EP01.mp4']), errors: { 'asr:EP01.mp4': 'x' } },
      ['running', 'running', 'pending'],
    ],
    [
      'an error beats an old file',
      files(true, true, false),
      { ...idle, errors: { 'asr:EP01.mp4': 'x', 'analysis:EP01.mp4': 'y' } },
      ['error', 'error', 'error'],
    ],
    [
      'a source shot on file is done whatever the analysis error',
      files(true, false, true),
      { ...idle, errors: { 'analysis:EP01.mp4': 'y' } },
      ['success', 'error', 'success'],
    ],
    [
      'another episode\u2019s error does not count',
      files(false, false, false),
      { ...idle, errors: { 'asr:EP02.mp4': 'x' } },
      ['pending', 'pending', 'pending'],
    ],
  ] as const)('%s', (_name, episodeFiles, runtime, expected) => {
    const states = episodeStageStates('EP01.mp4', episodeFiles, runtime);
    expect([states.asr, states.analysis, states.sourceShot]).toEqual(expected);
  });

  it('card lines name the stage in both languages', () => {
    expect(stageStatusText('zh', 'asr', 'success')).toBe('台词分析处理完成');
    expect(stageStatusText('zh', 'analysis', 'running')).toBe('正在进行视频理解');
    expect(stageStatusText('zh', 'sourceShot', 'error')).toBe('原片分镜出现问题');
    expect(stageStatusText('zh', 'sourceShot', 'pending')).toBe('等待开始原片分镜');
    expect(stageStatusText('en', 'analysis', 'error')).toBe('Video understanding failed');
  });
});

describe('task codes', () => {
  it.each([
    ['中文剧本', 'cn'],
    ['英文剧本', 'en'],
    ['英语', 'en'],
    ['English script', 'en'],
    [' EN ', 'en'],
    ['entertainment', 'cn'],
    [null, 'cn'],
  ] as const)('%s → %s', (language, suffix) => {
    expect(analysisTaskCodes(language)).toEqual({
      asr: 'asr_bailian_transcription_v2_cn',
      videoAnalysis: `video_analyze_${suffix}`,
      sourceShot: `source_shot_part_${suffix}`,
      redrawPrompt: `redraw_prompt_${suffix}`,
    });
  });

  it('the video prompt names the episode inside the project, never a local folder', () => {
    expect(videoAnalysisTaskInput('https://cdn/x.mp4', 'EP03.mp4')).toEqual({
      videoUrls: ['https://cdn/x.mp4'],
      prompt: '本地地址：videos/EP03.mp4',
    });
  });
});

describe('task results', () => {
  it.each([
    ['result data url wins', { resultData: { url: 'https://a', resultUrl: '' }, resultUrl: 'https://b' }, 'https://a'],
    ['result data as JSON text', { resultData: '{"result_url":"https://a"}' }, 'https://a'],
    [
      'resultUrl before result_url before url',
      { resultData: { url: 'https://c', result_url: 'https://b', resultUrl: 'https://a' } },
      'https://a',
    ],
    ['the record\u2019s own', { resultData: { text: 'x' }, result_url: 'https://r' }, 'https://r'],
    ['none', { resultData: { text: 'x' } }, ''],
  ])('url: %s', (_name, record, url) => {
    expect(analysisResultUrl(record)).toBe(url);
  });

  const record = { status: 'success', taskNo: 'T1' };
  it.each([
    ['a list', { ...record, resultData: [1, 2] }, [1, 2]],
    ['a list as JSON text', { ...record, resultData: '[{"a":1}]' }, [{ a: 1 }]],
    ['the first object among the keys', { ...record, resultData: { data: 'plain', result: { r: 1 }, output: { o: 1 } } }, { r: 1 }],
    ['a key holding JSON text', { ...record, resultData: { content: '{"c":1}' } }, { c: 1 }],
    ['the data itself', { ...record, resultData: { summary: 'x' } }, { summary: 'x' }],
    ['the whole record when the data is empty', { ...record, resultData: {} }, { ...record, resultData: {} }],
    ['the whole record without data', record, record],
  ])('payload: %s', (_name, task, payload) => {
    expect(analysisResultPayload(task)).toEqual(payload);
  });

  const nested = (depth: number): unknown => (depth === 0 ? 'error: ASR_RESPONSE_HAVE_NO_WORDS' : { level: nested(depth - 1) });
  it.each([
    [0, true],
    [3, true],
    [6, true],
    [7, false],
  ])('the no-words text %i levels deep is found: %s', (depth, found) => {
    expect(containsNoWordsMarker(nested(depth))).toBe(found);
  });

  it('the no-words text is found inside lists and JSON text', () => {
    expect(containsNoWordsMarker({ resultData: [{ detail: '{"code":"ASR_RESPONSE_HAVE_NO_WORDS"}' }] })).toBe(true);
    expect(containsNoWordsMarker({ resultData: [{ detail: 'no speech' }] })).toBe(false);
  });

  it.each([
    [
      'success with an address',
      { status: 'success', resultData: { url: 'https://r' } },
      { kind: 'result', url: 'https://r', payload: null },
    ],
    [
      'any successful status, payload only',
      { status: 'Completed', resultData: { sentences: [] } },
      { kind: 'result', url: '', payload: { sentences: [] } },
    ],
    ['silent episode', { status: 'failed', resultData: { record: { error: 'ASR_RESPONSE_HAVE_NO_WORDS' } } }, { kind: 'emptyRecognition' }],
    ['the task\u2019s own message', { status: 'failed', errorMessage: ' quota ' }, { kind: 'failed', message: 'quota' }],
    ['the service text', { status: 'failed' }, { kind: 'failed', message: '语音识别服务处理失败' }],
  ])('recognition: %s', (_name, task, outcome) => {
    expect(asrTaskOutcome('zh', task)).toEqual(outcome);
  });

  it('video understanding has no silent pass and falls back to its own service text', () => {
    expect(videoAnalysisTaskOutcome('zh', { status: 'failed', resultData: 'ASR_RESPONSE_HAVE_NO_WORDS' })).toEqual({
      kind: 'failed',
      message: '视频分析服务处理失败',
    });
    expect(videoAnalysisTaskOutcome('en', { status: 'failed' })).toEqual({ kind: 'failed', message: 'The video analysis service failed' });
    expect(videoAnalysisTaskOutcome('zh', { status: 'done', resultUrl: 'https://v' })).toEqual({
      kind: 'result',
      url: 'https://v',
      payload: null,
    });
  });
});

describe('recognition files', () => {
  it.each([
    ['blank file', '  \n', true],
    ['the empty result as written', analysisFileText(emptyRecognition()), true],
    ['blank text counts as empty', '{"text":"  ","transcripts":[],"sentences":[],"words":[]}', true],
    ['three keys are not enough', '{"text":"","transcripts":[],"sentences":[]}', false],
    ['a word', '{"text":"","transcripts":[],"sentences":[],"words":[{"w":"hi"}]}', false],
    ['some text', '{"text":"你好","transcripts":[],"sentences":[],"words":[]}', false],
    ['not JSON', 'hello', false],
  ])('%s → %s', (_name, text, empty) => {
    expect(isEmptyRecognition(text)).toBe(empty);
  });

  it('video understanding needs a recognition file; a blank one is the empty result', () => {
    expect(recognitionForAnalysis('zh', 'redraw/asr/EP01.json', null)).toEqual({
      ok: false,
      message: '未找到语音识别结果：redraw/asr/EP01.json，请先完成语音识别',
    });
    expect(recognitionForAnalysis('zh', 'redraw/asr/EP01.json', '')).toEqual({
      ok: true,
      empty: true,
      text: '{\n  "text": "",\n  "transcripts": [],\n  "sentences": [],\n  "words": []\n}',
    });
    expect(recognitionForAnalysis('zh', 'p', '{"text":"你好"}')).toEqual({ ok: true, empty: false, text: '{"text":"你好"}' });
  });

  it('files are two-space JSON with a closing line break; texts as JSON strings', () => {
    expect(analysisFileText({ a: [1] })).toBe('{\n  "a": [\n    1\n  ]\n}\n');
    expect(analysisFileText('say "hi"')).toBe('"say \\"hi\\""\n');
  });
});

describe('source shots', () => {
  it('the request lays out both results under their paths', () => {
    expect(sourceShotRequestText('redraw/asr/EP01.json', '{"text":"你好"}', 'redraw/analysis/EP01.json', { scenes: [1] })).toBe(
      'ASR结果（redraw/asr/EP01.json）：\n{"text":"你好"}\n\n视频分析结果（redraw/analysis/EP01.json）：\n{\n  "scenes": [\n    1\n  ]\n}',
    );
  });

  it.each([
    ['fenced JSON', 'Here:\n```json\n{"shots":[1]}\n```\nmore ```[2]```', { value: { shots: [1] } }],
    ['bare JSON', ' [1, 2] ', { value: [1, 2] }],
    ['prose is kept as text', '一个镜头', { value: '一个镜头' }],
    ['an empty answer', '  ', null],
  ])('%s', (_name, answer, shot) => {
    expect(sourceShotFromAnswer(answer)).toEqual(shot);
  });
});

describe('the workflow', () => {
  const episodes = [
    { fileName: 'EP01.mp4', files: files(true, true, true) },
    { fileName: 'EP02.mp4', files: files(true, false, false) },
    { fileName: 'EP03.mp4', files: files(false, false, false) },
    { fileName: 'EP04.mp4', files: files(true, true, false) },
  ];
  const names = (list: { fileName: string }[]) => list.map((episode) => episode.fileName);

  it('counts what would run; all done while skipping turns the button off', () => {
    expect(workflowButtonText('zh', episodes, true)).toEqual({ count: 3, text: '将分析 3 集视频' });
    expect(workflowButtonText('zh', episodes, false)).toEqual({ count: 4, text: '将重新分析全部 4 集视频' });
    expect(workflowButtonText('zh', [episodes[0]], true).count).toBe(0);
    expect(workflowButtonText('zh', [], false).count).toBe(0);
  });

  it('stage 1 takes the episodes without recognition, all when not skipping', () => {
    expect(names(asrStageEpisodes(episodes, true))).toEqual(['EP03.mp4']);
    expect(names(asrStageEpisodes(episodes, false))).toEqual(names(episodes));
  });

  it('stage 2 takes recognised, unanalysed episodes and never one whose stage 1 failed', () => {
    expect(names(videoStageEpisodes(episodes, true, new Set(['EP03.mp4']), new Set()))).toEqual(['EP02.mp4', 'EP03.mp4', 'EP04.mp4']);
    expect(names(videoStageEpisodes(episodes, true, new Set(), new Set(['EP03.mp4'])))).toEqual(['EP02.mp4', 'EP04.mp4']);
    // Re-running everything: an old recognition file does not rescue a failed new one.
    expect(names(videoStageEpisodes(episodes, false, new Set(['EP01.mp4', 'EP03.mp4', 'EP04.mp4']), new Set(['EP02.mp4'])))).toEqual([
      'EP01.mp4',
      'EP03.mp4',
      'EP04.mp4',
    ]);
  });

  it.each([
    [
      'one failure',
      { skipCompleted: true, asrCount: 1, videoCount: 3, episodeCount: 3, failed: new Set(['EP03.mp4']) },
      { kind: 'failed', count: 1, text: '1 集视频分析未完成，请查看对应错误' },
    ],
    [
      'nothing to do',
      { skipCompleted: true, asrCount: 0, videoCount: 0, episodeCount: 0, failed: new Set<string>() },
      { kind: 'skipped', text: '所有视频均已完成，已跳过' },
    ],
    [
      'all done',
      { skipCompleted: false, asrCount: 4, videoCount: 4, episodeCount: 4, failed: new Set<string>() },
      { kind: 'complete', count: 4, text: '已完成 4 集视频的全部分析' },
    ],
  ])('summary: %s', (_name, run, summary) => {
    expect(workflowSummary('zh', run)).toEqual(summary);
  });
});

describe('the result pane', () => {
  it.each([
    ['语音识别失败：网络断开', '网络断开'],
    ['语音识别失败: 网络断开', '网络断开'],
    ['语音识别失败，网络断开', '网络断开'],
    ['语音识别失败,网络断开', '网络断开'],
    ['语音识别失败 网络断开', '网络断开'],
    ['网络断开：语音识别失败', '网络断开：语音识别失败'],
    ['语音识别失败', '语音识别失败'],
  ])('strips the title from %s', (message, stripped) => {
    expect(stripStatusTitle(message, '语音识别失败')).toBe(stripped);
  });

  const quiet: ResultPaneInput = {
    importPreparing: false,
    importRunning: false,
    asrRunning: false,
    analysisRunning: false,
    sourceShotLoading: false,
  };
  it.each([
    [
      'waiting beats everything',
      { ...quiet, asrRunning: true, analysisRunning: true, asrError: 'x', sourceShot: { a: 1 } },
      { kind: 'waiting', textKey: 'videoResult.dialogueAnalysisLoading' },
    ],
    [
      'import first among the waits',
      { ...quiet, importRunning: true, importPreparing: true, sourceShotLoading: true },
      { kind: 'waiting', textKey: 'videoResult.preparingImport' },
    ],
    ['loading the source shot', { ...quiet, sourceShotLoading: true }, { kind: 'waiting', textKey: 'sourceShot.loading' }],
    [
      'the recognition error before the understanding error',
      { ...quiet, asrError: '语音识别失败：无声音', analysisError: 'b', sourceShot: 'x' },
      { kind: 'error', message: '无声音' },
    ],
    [
      'the understanding error stripped of its title',
      { ...quiet, analysisError: '视频分析失败：超时', sourceShot: 'x' },
      { kind: 'error', message: '超时' },
    ],
    ['a read error', { ...quiet, sourceShotReadError: '读取失败', sourceShot: 'x' }, { kind: 'error', message: '读取失败' }],
    ['pretty JSON', { ...quiet, sourceShot: { a: 1 } }, { kind: 'content', text: '{\n  "a": 1\n}' }],
    ['text', { ...quiet, sourceShot: '镜头一' }, { kind: 'content', text: '镜头一' }],
    ['blank text is empty', { ...quiet, sourceShot: ' ' }, { kind: 'empty' }],
    ['nothing', quiet, { kind: 'empty' }],
  ] as const)('%s', (_name, input, body) => {
    expect(resultPaneBody('zh', input)).toEqual(body);
  });
});
