// What the redraw video import flow shares: the source videos it imports (FFmpeg's lavfi sources,
// made in a scratch folder before the studio starts, so the dialog answers can name them), the
// fake cloud's answers for the style prompt and the three analysis stages, and the readers the
// flow checks the project's files with.
//
// The sources: a 605 s 320×180 testsrc2 at 2 fps with a sine tone, which the studio cuts into
// 300 + 300 + 5 s episodes of 854×480, and a 6 s 1080×1920 portrait clip whose audio track is
// silence, which becomes one 270×480 episode. The silent clip keeps an audio track so that its
// audio is extracted and sent to recognition like any other: the cloud's "no words" answer is
// what makes its recognition empty, not a missing track.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const PROJECT = { projectName: '雨巷转绘', projectType: '转绘模式', scriptLanguage: '中文剧本' };
export const SECTION = '视频导入';
export const TARGET = '西班牙语，真人风格';
export const STYLE_PROMPT = '真人电影质感，西班牙街头，暖色自然光，35mm 胶片颗粒';

export const LONG_SOURCE = '01 城市夜景.mp4';
export const SILENT_SOURCE = '02 静音竖屏.mp4';
export const LONG_SECONDS = 605;
export const SILENT_SECONDS = 6;

/** The five folders an episode's files live in, with the file name each gives an episode's stem. */
export const EPISODE_FILES = {
  video: (stem) => `redraw/videos/${stem}.mp4`,
  asr: (stem) => `redraw/asr/${stem}.json`,
  audio: (stem) => `redraw/asr_audio/${stem}.wav`,
  analysis: (stem) => `redraw/analysis/${stem}.json`,
  sourceShot: (stem) => `redraw/source_shot/source_shot_${stem}.json`,
};
export const SPLIT_RECORDS = 'redraw/video_split_records.json';
export const ORDER_FILE = 'redraw/video_order.json';

export const ASR_CODE = 'asr_bailian_transcription_v2_cn';
export const ANALYSIS_CODE = 'video_analyze_cn';
export const SOURCE_SHOT_CODE = 'source_shot_part_cn';
export const STYLE_CODE = 'redraw_prompt_cn';
export const NO_WORDS = 'ASR_RESPONSE_HAVE_NO_WORDS';
export const ANALYSIS_FAILURE = '视频理解服务繁忙';

function ffmpeg(args) {
  execFileSync('ffmpeg', ['-v', 'error', '-nostdin', ...args, '-y'], { stdio: ['ignore', 'ignore', 'inherit'] });
}

/**
 * The sources under `scratch`: `folder` holds the two videos (and a text file the scan must
 * pass over), `emptyFolder` a folder with no video in it.
 */
export function makeSources(scratch) {
  const folder = join(scratch, '原视频');
  const emptyFolder = join(scratch, '空文件夹');
  mkdirSync(folder, { recursive: true });
  mkdirSync(join(emptyFolder, '说明'), { recursive: true });
  writeFileSync(join(emptyFolder, '说明', 'readme.txt'), '不是视频\n');
  ffmpeg([
    '-f', 'lavfi', '-i', `testsrc2=size=320x180:rate=2:duration=${LONG_SECONDS}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:sample_rate=16000:duration=${LONG_SECONDS}`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p',
    '-c:a', 'aac', '-b:a', '32k', '-t', String(LONG_SECONDS), join(folder, LONG_SOURCE),
  ]);
  ffmpeg([
    '-f', 'lavfi', '-i', `testsrc2=size=1080x1920:rate=5:duration=${SILENT_SECONDS}`,
    '-f', 'lavfi', '-i', 'anullsrc=r=16000:cl=mono',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-crf', '35', '-pix_fmt', 'yuv420p',
    '-c:a', 'aac', '-b:a', '32k', '-t', String(SILENT_SECONDS), join(folder, SILENT_SOURCE),
  ]);
  return { folder, emptyFolder };
}

/** A video's first stream size as "W×H", its duration in seconds and whether it has audio. */
export function probeVideo(path) {
  try {
    const out = JSON.parse(
      execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,width,height:format=duration', '-of', 'json', path]).toString(),
    );
    const video = out.streams.find((s) => s.codec_type === 'video');
    return {
      size: video ? `${video.width}×${video.height}` : '',
      seconds: Number(out.format?.duration ?? NaN),
      audio: out.streams.some((s) => s.codec_type === 'audio'),
    };
  } catch {
    return { size: '', seconds: NaN, audio: false };
  }
}

export const readJson = (root, relative) => JSON.parse(readFileSync(join(root, relative), 'utf8'));
export const readText = (root, relative) => readFileSync(join(root, relative), 'utf8');
export const exists = (root, relative) => existsSync(join(root, relative));
export const fileMd5 = (root, relative) =>
  exists(root, relative) ? createHash('md5').update(readFileSync(join(root, relative))).digest('hex') : 'missing';
/** The names in a project folder, sorted; [] when it does not exist. */
export const listFolder = (root, relative) => (exists(root, relative) ? readdirSync(join(root, relative)).sort() : []);

// ---- what the cloud answers ----

/** A recognition result: one sentence of the episode's own words. */
export const recognition = (stem, line) => ({
  text: line,
  transcripts: [{ channel_id: 0, text: line, sentences: [{ begin_time: 200, end_time: 1800, text: line, sentence_id: 1 }] }],
  sentences: [{ begin_time: 200, end_time: 1800, text: line }],
  words: [],
  episode: stem,
});
export const LINES = { EP01: '雨停了，我们走吧。', EP02: '巷子尽头有一家书店。', EP03: '明天见。' };

/** A video analysis: the episode's shots as the understanding task describes them. */
export const analysis = (stem) => ({
  episode: stem,
  summary: `${stem}：雨后的小巷`,
  shots: [
    { shot: 1, start: 0, end: 2.5, description: `${stem} 远景，石板路反光` },
    { shot: 2, start: 2.5, end: 5, description: `${stem} 近景，撑伞的人转身` },
  ],
});

/** The source storyboard the language model makes of an episode's recognition and analysis. */
export const sourceShot = (stem) => ({
  episode: stem,
  shots: [{ id: `${stem}_SC01`, dialogue: LINES[stem] ?? '', description: `${stem} 原片第一镜` }],
});

/**
 * The rules, newest first is the fake's order, so the one-off failure comes before the rule it
 * overrides. Recognition: EP01's result behind an address, EP02's and EP03's as the task's
 * payload (EP03's wrapped in `output`), EP04 failed with the no-words text three levels down
 * the task record. Understanding: EP01 behind an address, the others as payloads (EP04's in
 * `result`), EP03 failing once. Every task picks its episode by the uploaded file's name.
 */
export function cloudRules() {
  const wav = (stem) => `${stem}.wav`;
  const mp4 = (stem) => `${stem}.mp4`;
  return [
    { taskCode: STYLE_CODE, result: { text: STYLE_PROMPT } },
    { taskCode: ASR_CODE, input: wav('EP01'), reads: 0, result: { jsonFile: recognition('EP01', LINES.EP01) } },
    { taskCode: ASR_CODE, input: wav('EP02'), reads: 0, result: { json: recognition('EP02', LINES.EP02) } },
    { taskCode: ASR_CODE, input: wav('EP03'), reads: 0, result: { json: { output: recognition('EP03', LINES.EP03) } } },
    {
      taskCode: ASR_CODE,
      input: wav('EP04'),
      reads: 0,
      status: 'FAILED',
      errorMessage: '识别失败',
      record: { detail: { response: { code: NO_WORDS } } },
    },
    { taskCode: ANALYSIS_CODE, input: mp4('EP03'), times: 1, reads: 0, status: 'FAILED', errorMessage: ANALYSIS_FAILURE },
    { taskCode: ANALYSIS_CODE, input: mp4('EP01'), reads: 0, result: { jsonFile: analysis('EP01') } },
    { taskCode: ANALYSIS_CODE, input: mp4('EP02'), reads: 0, result: { json: analysis('EP02') } },
    { taskCode: ANALYSIS_CODE, input: mp4('EP03'), reads: 0, result: { json: analysis('EP03') } },
    { taskCode: ANALYSIS_CODE, input: mp4('EP04'), reads: 0, result: { json: { result: analysis('EP04') } } },
    ...['EP01', 'EP02', 'EP03', 'EP04'].map((stem) => ({
      taskCode: SOURCE_SHOT_CODE,
      input: `asr/${stem}.json`,
      result: { text: `原片分镜如下：\n\`\`\`json\n${JSON.stringify(sourceShot(stem), null, 2)}\n\`\`\`\n` },
    })),
  ];
}

/** The fake cloud's tasks of one code, oldest first. */
export async function tasksOf(cloud, code) {
  return (await cloud.get('tasks')).filter((task) => task.taskCode === code).sort((a, b) => a.submittedAtMs - b.submittedAtMs);
}

/** Which episode a task was about: the stem of the first uploaded file it names. */
export const episodeOf = (task) => {
  const text = JSON.stringify(task.inputParams ?? {}) + (task.userMessage ?? '');
  return /(EP\d{2})\.(?:wav|mp4|json)/.exec(text)?.[1] ?? '?';
};
