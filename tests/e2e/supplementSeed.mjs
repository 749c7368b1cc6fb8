// What the clip revision flows share: the storyboard section's test project (./storyboardSeed.mjs)
// as the group videos step leaves it, written straight into a project made by the project store,
// and the readers the flows check its files with.
//
// Episode 1 gains two shots (SC04, SC05) and is split into two groups: 第一组 SC01–SC03 and
// 第二组 SC04–SC05, each with its clip (FFmpeg's lavfi sources, 160x90 and 1 s) in the clip index,
// and the confirmation names the model the groups were cut for. 陈默 speaks with the voice of his
// reference video ("参考视频音色"), which lies in assets/characters/videos: he is in SC02, so a
// selection holding SC02 gathers that video into the whitelist area. With `pendingRecord`, the
// tasks file holds a running record of 第二组 whose task number was never saved, as a window closed
// right after it started would leave it.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { EPISODE_1, seedStoryboardProject, storyboardPath } from './storyboardSeed.mjs';

export { fileMd5, probe, readJson, textOf, toastWatch, urlMd5, choose } from './clipsSeed.mjs';

/** Pretty JSON with a trailing line break, as the studio writes its files. */
const projectJsonText = (value) => `${JSON.stringify(value, null, 2)}\n`;

export const SECTION = '补镜头';
export const GROUP_FILE_PATH = 'assets/script/video_group_part01.json';
export const CONFIRMATION_PATH = 'assets/script/video_group_confirmation.json';
export const CLIP_INDEX_PATH = 'output/videos/reference_to_video_clip_index.json';
export const VOICE_MAPPING_PATH = 'assets/characters/voices/character_voice_mapping.json';
export const TASKS_PATH = 'assets/script/scene_group_supplement_tasks.json';
export const REQUESTS_PATH = 'assets/script/scene_group_supplement_requests.json';
export const REVISION_FOLDER = 'output/videos/reference_video_clips/EP01/supplement';
export const REFERENCES_PATH = `${REVISION_FOLDER}/scene_group_supplement_references.json`;

/** The character whose voice is that of his reference video, and the video. */
export const VIDEO_VOICED = '陈默';
export const VIDEO_VOICED_REFERENCE = `assets/characters/videos/${VIDEO_VOICED}.mp4`;

/** The model the groups were cut for (the video clips section's stored value). */
export const GROUPING_MODEL_VALUE = 'seedance::sd_reference::reference_image::当前生视频服务';

/** Shots added to episode 1 for its second group. */
export const EXTRA_SHOTS = [
  {
    scene_number: 'EP01_SC04',
    scene_title: '书架暗格',
    duration: 3,
    scene_description: '书房里，陈默抽出书架第三层的旧书，露出暗格',
    video_description: '镜头跟随陈默的手移向书架',
    narrator_instructions: '陈默',
    voice_type: '张嘴说话',
    voice_content: '就是这里。',
    characters: ['陈默'],
    sets: ['书房'],
    props: ['黄铜钥匙'],
  },
  {
    scene_number: 'EP01_SC05',
    scene_title: '离开老宅',
    duration: 4,
    scene_description: '清晨，林晚锁上老宅的大门',
    video_description: '林晚回头望了一眼老宅，转身离开',
    narrator_instructions: '林晚',
    voice_type: '内心os',
    voice_content: '我还会回来的。',
    characters: ['林晚'],
    sets: ['老宅客厅'],
    props: [],
  },
];

/** The two groups of episode 1: their numbers, titles, shots and clips. */
export const GROUPS = [
  { number: 1, title: '第一组', ids: ['EP01_SC01', 'EP01_SC02', 'EP01_SC03'], clip: 'output/videos/EP01/GROUP01_12s.mp4' },
  { number: 2, title: '第二组', ids: ['EP01_SC04', 'EP01_SC05'], clip: 'output/videos/EP01/GROUP02_7s.mp4' },
];

/** The titles of the shots of episode 1, by id. */
export const SHOT_TITLES = Object.fromEntries(
  [...EPISODE_1.chapters[0].scenes, ...EXTRA_SHOTS].map((shot) => [shot.scene_number, shot.scene_title]),
);

/** The tasks file's key of a set of shot ids of one episode: "EP01::EP01_SC04|EP01_SC05". */
export const groupKeyOf = (ids) => {
  const sorted = [...ids].sort(new Intl.Collator('en', { numeric: true }).compare);
  return `${/^EP\d+/i.exec(sorted[0])?.[0].toUpperCase() ?? 'EP00'}::${sorted.join('|')}`;
};

/** The running record of 第二组 without a task number (`pendingRecord`). */
export const PENDING_RECORD_ID = 'task_0f3c2a9d8b7e4f60a1b2c3d4e5f60718';
export const PENDING_GROUP_KEY = groupKeyOf(GROUPS[1].ids);
/** What that record reads once the section has loaded. */
export const STOPPED_TEXT = '已停止：缺少任务编号，无法恢复查询';

const pad = (n) => String(n).padStart(2, '0');
/** Local time as the task records hold it: "2026-12-17 14:30:05". */
export const localTime = (date = new Date()) =>
  `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;

function ffmpeg(args) {
  execFileSync('ffmpeg', ['-v', 'error', '-nostdin', ...args, '-y'], { stdio: ['ignore', 'ignore', 'inherit'] });
}

const place = (projectPath, relative) => {
  const path = join(projectPath, relative);
  mkdirSync(dirname(path), { recursive: true });
  return path;
};

const writeJson = (projectPath, relative, value) => writeFileSync(place(projectPath, relative), projectJsonText(value));

/** A 1 s clip with a picture and a sound (H.264 and AAC), of its own pattern and pitch. */
function writeClip(path, size, hue, frequency) {
  ffmpeg([
    '-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=12:duration=1`,
    '-f', 'lavfi', '-i', `sine=frequency=${frequency}:sample_rate=24000:duration=1`,
    '-vf', `hue=h=${hue}`, '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-b:a', '32k', '-shortest', path,
  ]);
}

/**
 * Writes the project's files under its folder. `media` is what makeStoryboardMedia() made; with
 * `pendingRecord` the tasks file holds 第二组's running record without a task number.
 */
export function seedSupplementProject(projectPath, media, { pendingRecord = false } = {}) {
  seedStoryboardProject(projectPath, media);
  const [chapter] = EPISODE_1.chapters;
  writeJson(projectPath, storyboardPath(1), { ...EPISODE_1, chapters: [{ ...chapter, scenes: [...chapter.scenes, ...EXTRA_SHOTS] }] });
  writeJson(
    projectPath,
    GROUP_FILE_PATH,
    Object.fromEntries(GROUPS.map((group) => [String(group.number), { group: group.ids, reason: `连续分镜：${group.ids.join('、')}` }])),
  );
  writeJson(projectPath, CONFIRMATION_PATH, { selected_video_service_value: GROUPING_MODEL_VALUE });
  GROUPS.forEach((group, i) => writeClip(place(projectPath, group.clip), '160x90', i * 120, 330 + i * 110));
  writeJson(projectPath, CLIP_INDEX_PATH, Object.fromEntries(GROUPS.flatMap((group) => group.ids.map((id) => [id, group.clip]))));
  writeJson(projectPath, VOICE_MAPPING_PATH, {
    character_voice_mapping: {
      林晚: { voice_source: '音色文件', voice_prompt: '年轻女声，语气沉静' },
      [VIDEO_VOICED]: { voice_source: '参考视频音色', voice_prompt: '沉稳男声' },
    },
  });
  writeClip(place(projectPath, VIDEO_VOICED_REFERENCE), '64x64', 200, 220);
  if (pendingRecord) {
    const [, second] = GROUPS;
    const at = localTime(new Date(Date.now() - 5 * 60_000));
    const record = {
      task_record_id: PENDING_RECORD_ID,
      group_key: PENDING_GROUP_KEY,
      group_title: second.title,
      scene_ids: second.ids,
      selected_scene_ids: [second.ids[0]],
      status: 'running',
      status_text: '正在补镜头生成视频',
      model_key: 'r2v_kling_30_omni_cn',
      output_path: `${REVISION_FOLDER}/EP01_SC04_r2v_kling_30_omni_cn_20260101_080000_e5f60718.mp4`,
      task_no: '',
      error: '',
      created_at: at,
      updated_at: at,
    };
    writeJson(projectPath, TASKS_PATH, {
      [PENDING_GROUP_KEY]: { ...record, tasks: { [PENDING_RECORD_ID]: record }, group_key: PENDING_GROUP_KEY, group_title: second.title, scene_ids: second.ids, updated_at: at },
    });
  }
}

// ---- readers --------------------------------------------------------------------------------

/** Every task record of a tasks file's value, a flat legacy value as its one record. */
export function recordsOf(file) {
  if (!file || typeof file !== 'object') return [];
  return Object.values(file).flatMap((value) => {
    if (!value || typeof value !== 'object') return [];
    if (value.tasks && typeof value.tasks === 'object') return Object.values(value.tasks);
    return value.status ? [value] : [];
  });
}

/** The records whose selection is exactly `ids`, newest first. */
export const recordsOfSelection = (file, ids) =>
  recordsOf(file)
    .filter((record) => JSON.stringify([...(record.selected_scene_ids ?? [])].sort()) === JSON.stringify([...ids].sort()))
    .sort((a, b) => String(b.updated_at ?? b.created_at ?? '').localeCompare(String(a.updated_at ?? a.created_at ?? '')));
