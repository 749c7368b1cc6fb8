// What the episode composition flow shares: two projects written straight into folders made by
// the project store, their clips made by real FFmpeg (one flat colour with a tone, so anything
// drawn onto a merged picture stands out), and the readers the flow measures the results with.
//
// The pipeline project: storyboards of two episodes and the group clips of the video clips
// section with their clip index.
//   EP01: SC01 and SC02 speak, SC03 has "无对白。"; GROUP01_3s.mp4 holds SC01–SC02, GROUP02_2s.mp4 SC03
//   EP02: SC01 speaks; GROUP01_3s.mp4 holds it
// Both episodes have a GROUP01_3s.mp4, so a clip's lines must come from its own episode's path.
//
// The reference-image project: shot clips straight in output/videos. EP01 has SC01, SC02 and
// SC02_3 of one size (and lengths that tell them apart) beside a lip-sync source EP01_SC03_s2v.mp4;
// EP02 has a landscape and a portrait clip.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

export const SECTION = '视频片段合成';
export const MERGED_DIR = 'output/merged_videos';
export const TMP_DIR = 'output/merged_videos/.tmp';
export const CLIP_INDEX_PATH = 'output/videos/reference_to_video_clip_index.json';

/** The flat colour of every clip, and the size and rate of the pipeline project's clips. */
export const COLOUR = '0x3a6ea5';
export const PIPELINE_SIZE = { width: 640, height: 360 };
export const FPS = 25;

const projectJsonText = (value) => `${JSON.stringify(value, null, 2)}\n`;

const shot = (id, title, duration, line) => ({
  scene_number: id,
  scene_title: title,
  duration,
  scene_description: `${title}，雨夜的老街`,
  video_description: title,
  narrator_instructions: line ? '苏晴' : '无',
  voice_type: line ? '张嘴说话' : '无',
  voice_content: line,
  characters: ['苏晴'],
  sets: ['老街'],
  props: [],
});

export const STORYBOARDS = {
  1: {
    chapters: [
      {
        chapter_title: '第1集 雨夜',
        scenes: [
          shot('EP01_SC01', '街口相遇', 1.5, '雨停了，我们走吧！'),
          shot('EP01_SC02', '撑伞同行', 1.5, '你还记得这条街吗？'),
          shot('EP01_SC03', '路灯熄灭', 2, '无对白。'),
        ],
      },
    ],
  },
  2: {
    chapters: [{ chapter_title: '第2集 旧信', scenes: [shot('EP02_SC01', '拆开旧信', 3, '这是妈妈的字。')] }],
  },
};

/** The group clips of the pipeline project, with their lengths in seconds and their shots. */
export const GROUP_CLIPS = [
  { path: 'output/videos/EP01/GROUP01_3s.mp4', seconds: 3, shots: ['EP01_SC01', 'EP01_SC02'] },
  { path: 'output/videos/EP01/GROUP02_2s.mp4', seconds: 2, shots: ['EP01_SC03'] },
  { path: 'output/videos/EP02/GROUP01_3s.mp4', seconds: 3, shots: ['EP02_SC01'] },
];

/** The reference-image project's clips: file name, size and length (whole frames at 25 fps). */
export const FLAT_CLIPS = [
  { name: 'EP01_SC01.mp4', width: 320, height: 180, seconds: 1 },
  { name: 'EP01_SC02.mp4', width: 320, height: 180, seconds: 1.6 },
  { name: 'EP01_SC02_3.mp4', width: 320, height: 180, seconds: 2 },
  { name: 'EP01_SC03_s2v.mp4', width: 320, height: 180, seconds: 3 },
  { name: 'EP02_SC01.mp4', width: 320, height: 180, seconds: 1 },
  { name: 'EP02_SC02.mp4', width: 180, height: 320, seconds: 1 },
];

/** The reference-image project as the project form makes it. */
export const FLAT_PROJECT = { projectName: '街角来信', projectType: '参考生图', projectMode: '解说模式' };

function ffmpeg(args) {
  execFileSync('ffmpeg', ['-v', 'error', '-nostdin', ...args, '-y'], { stdio: ['ignore', 'ignore', 'inherit'] });
}

const place = (projectPath, relative) => {
  const path = join(projectPath, relative);
  mkdirSync(dirname(path), { recursive: true });
  return path;
};

/** A clip of the flat colour with a tone: H.264 and AAC, as the clip sections leave them. */
export function flatClip(path, { width, height, seconds }) {
  ffmpeg([
    '-f', 'lavfi', '-i', `color=c=${COLOUR}:s=${width}x${height}:r=${FPS}:d=${seconds}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:sample_rate=44100:duration=${seconds}`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p',
    '-c:a', 'aac', '-b:a', '64k', '-t', String(seconds), path,
  ]);
}

/** Writes the pipeline project's storyboards, group clips and clip index under its folder. */
export function seedPipelineProject(projectPath) {
  for (const [episode, storyboard] of Object.entries(STORYBOARDS)) {
    const file = place(projectPath, `assets/script/voice_scenes_out_part${String(episode).padStart(2, '0')}.json`);
    writeFileSync(file, projectJsonText(storyboard));
  }
  const index = {};
  for (const clip of GROUP_CLIPS) {
    flatClip(place(projectPath, clip.path), { ...PIPELINE_SIZE, seconds: clip.seconds });
    for (const id of clip.shots) index[id] = clip.path;
  }
  writeFileSync(place(projectPath, CLIP_INDEX_PATH), projectJsonText(index));
}

/** Writes the reference-image project's shot clips under its folder. */
export function seedFlatProject(projectPath) {
  for (const clip of FLAT_CLIPS) flatClip(place(projectPath, `output/videos/${clip.name}`), clip);
}

// ---- readers --------------------------------------------------------------------------------

/** What ffprobe reads of a media file: its streams and length, or null. */
export function probeStreams(path) {
  try {
    const out = execFileSync(
      'ffprobe',
      ['-v', 'error', '-show_entries', 'stream=codec_type,codec_name,width,height:format=duration', '-of', 'json', path],
      { stdio: ['ignore', 'pipe', 'ignore'] },
    );
    const json = JSON.parse(out.toString());
    return {
      streams: (json.streams ?? []).map((s) => ({ type: s.codec_type, codec: s.codec_name, width: s.width, height: s.height })),
      duration: Number(json.format?.duration ?? 0),
    };
  } catch {
    return null;
  }
}

/** One frame at `seconds` as 8-bit luma, row by row: {width, height, data}. */
export function lumaFrame(path, seconds, { width, height }) {
  const data = execFileSync(
    'ffmpeg',
    ['-v', 'error', '-nostdin', '-ss', String(seconds), '-i', path, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'],
    { stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 64 * 1024 * 1024 },
  );
  if (data.length !== width * height) throw new Error(`${path}: ${data.length} luma bytes, not ${width}×${height}`);
  return { width, height, data };
}

/**
 * The spread of luma (max − min) inside a box given in fractions of the frame: a flat picture
 * spreads a few levels, drawn text with its outline most of the range.
 */
export function lumaSpread(frame, { left = 0, top = 0, right = 1, bottom = 1 }) {
  const x0 = Math.floor(frame.width * left);
  const x1 = Math.ceil(frame.width * right);
  const y0 = Math.floor(frame.height * top);
  const y1 = Math.ceil(frame.height * bottom);
  let min = 255;
  let max = 0;
  for (let y = y0; y < y1; y += 1) {
    for (let x = x0; x < x1; x += 1) {
      const v = frame.data[y * frame.width + x];
      if (v < min) min = v;
      if (v > max) max = v;
    }
  }
  return max - min;
}

/** Where subtitles and the label are drawn. */
export const BOTTOM_BAND = { top: 0.7, bottom: 1 };
export const TOP_LEFT_BAND = { right: 0.5, bottom: 0.25 };
