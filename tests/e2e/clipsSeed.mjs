// What the video clips section's end-to-end flows share: a pipeline project as the storyboard
// and asset sections leave it before any grouping, written straight into a project made by the
// project store, and the readers the flows check its files with.
//
// Two episodes of storyboard: EP01 with six shots and EP02 with four. Four characters, each with
// a picture and a voice (FFmpeg's lavfi sources, 64x64 and 1 s) and an entry in the voice
// mapping; one scene with its picture. The shots' lengths are chosen for the fake cloud's AI
// grouping, which packs consecutive shots up to 15 s:
//   EP01: SC01–SC04 (3 s each: 12 s; 苏晴, 老周, 阿梅 and 小林 speak) and SC05–SC06 (4 + 5 s)
//   EP02: SC01–SC03 (4 + 4 + 5 s: 13 s) and SC04 (3 s)
// so EP01's first group has four speakers, one voice more than the standard profile's three
// audios. 苏晴 speaks most often in the project, so hers is the character reference video the
// studio makes for that group.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

/** Pretty JSON with a trailing line break, as the studio writes its files. */
export const projectJsonText = (value) => `${JSON.stringify(value, null, 2)}\n`;

export const HEROINE = '苏晴';
export const CHARACTERS = [HEROINE, '老周', '阿梅', '小林'];
export const SCENE = '老宅客厅';

const shot = (id, title, duration, speaker, characters, line) => ({
  scene_number: id,
  scene_title: title,
  duration,
  scene_description: `${title}，${characters.join('与')}在${SCENE}`,
  video_description: `${title}：${characters.join('、')}`,
  narrator_instructions: speaker || '无',
  voice_type: speaker ? '张嘴说话' : '无',
  voice_content: line,
  characters,
  sets: [SCENE],
  props: [],
});

export const EPISODES = {
  1: {
    use_default_clothing: true,
    chapters: [
      {
        chapter_title: '第1集 归乡',
        scenes: [
          shot('EP01_SC01', '推门而入', 3, HEROINE, [HEROINE, '老周'], '周叔，我回来了。'),
          shot('EP01_SC02', '老周抬头', 3, '老周', ['老周'], '晴丫头，好多年没见了。'),
          shot('EP01_SC03', '阿梅端茶', 3, '阿梅', ['阿梅'], '先喝口热茶吧。'),
          shot('EP01_SC04', '小林闯入', 3, '小林', ['小林', HEROINE], '姐，外面下雨了！'),
          shot('EP01_SC05', '窗边独白', 4, HEROINE, [HEROINE], '这里什么都没变。'),
          shot('EP01_SC06', '老周沉默', 5, '', ['老周'], ''),
        ],
      },
    ],
  },
  2: {
    use_default_clothing: true,
    chapters: [
      {
        chapter_title: '第2集 旧信',
        scenes: [
          shot('EP02_SC01', '翻出旧信', 4, HEROINE, [HEROINE], '这是妈妈的字。'),
          shot('EP02_SC02', '阿梅解释', 4, '阿梅', ['阿梅', HEROINE], '那封信，她一直没寄出去。'),
          shot('EP02_SC03', '雨声渐大', 5, '', [HEROINE, '阿梅'], ''),
          shot('EP02_SC04', '老周叹气', 3, '老周', ['老周'], '都过去了。'),
        ],
      },
    ],
  },
};

/** The groups the fake's AI grouping makes of each episode, and their lengths in seconds. */
export const EXPECTED_GROUPS = {
  1: [
    { ids: ['EP01_SC01', 'EP01_SC02', 'EP01_SC03', 'EP01_SC04'], seconds: 12 },
    { ids: ['EP01_SC05', 'EP01_SC06'], seconds: 9 },
  ],
  2: [
    { ids: ['EP02_SC01', 'EP02_SC02', 'EP02_SC03'], seconds: 13 },
    { ids: ['EP02_SC04'], seconds: 3 },
  ],
};

export const storyboardPath = (episode) => `assets/script/voice_scenes_out_part${String(episode).padStart(2, '0')}.json`;
export const groupFilePath = (episode) => `assets/script/video_group_part${String(episode).padStart(2, '0')}.json`;
export const promptFilePath = (episode) => `assets/script/video_group_prompt_part${String(episode).padStart(2, '0')}.json`;
export const CONFIRMATION_PATH = 'assets/script/video_group_confirmation.json';
export const CLIP_INDEX_PATH = 'output/videos/reference_to_video_clip_index.json';
export const FAILURE_INDEX_PATH = 'output/videos/reference_to_video_clip_failure_index.json';
export const LAST_FRAME_INDEX_PATH = 'output/videos/reference_to_video_clip_last_frame_index.json';
/** Where a group's clip lies. */
export const clipPath = (episode, order, seconds) =>
  `output/videos/EP${String(episode).padStart(2, '0')}/GROUP${String(order).padStart(2, '0')}_${seconds}s.mp4`;
/** The studio's own reference video of a character. */
export const referenceVideoPath = (role) => `assets/characters/videos/${role}.mp4`;

function ffmpeg(args) {
  execFileSync('ffmpeg', ['-v', 'error', '-nostdin', ...args, '-y'], { stdio: ['ignore', 'ignore', 'inherit'] });
}

function writeJson(projectPath, relative, value) {
  const path = join(projectPath, relative);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, projectJsonText(value));
}

const place = (projectPath, relative) => {
  const path = join(projectPath, relative);
  mkdirSync(dirname(path), { recursive: true });
  return path;
};

/** Writes the project's files under its folder. */
export function seedClipsProject(projectPath) {
  for (const [episode, storyboard] of Object.entries(EPISODES)) writeJson(projectPath, storyboardPath(episode), storyboard);
  writeJson(projectPath, 'assets/script/step1_out.json', {
    characters: CHARACTERS.map((name, i) => ({
      name,
      gender: i % 2 === 0 ? '女性' : '男性',
      is_human_shape: 'true',
      description: `${name}的样貌`,
      background: `${name}的来历`,
      clothing: '日常便装',
    })),
  });
  writeJson(projectPath, 'assets/script/sets.json', {
    sets: [{ group: '老宅', name: SCENE, type: '室内', status: '日', anchor: '八仙桌', description: '老宅的客厅，八仙桌与木窗' }],
  });
  writeJson(projectPath, 'assets/script/props.json', { props: [] });
  writeJson(projectPath, 'assets/characters/voices/character_voice_mapping.json', {
    character_voice_mapping: Object.fromEntries(CHARACTERS.map((name) => [name, { voice_source: '音色文件', voice_prompt: `${name}的声音` }])),
  });
  // Each character a picture of its own colour pattern and a voice of its own pitch.
  CHARACTERS.forEach((name, i) => {
    ffmpeg(['-f', 'lavfi', '-i', `testsrc2=size=64x64:rate=1:duration=1`, '-vf', `hue=h=${i * 90}`, '-frames:v', '1', place(projectPath, `assets/characters/${name}.png`)]);
    ffmpeg([
      '-f', 'lavfi', '-i', `sine=frequency=${300 + i * 110}:sample_rate=24000:duration=1`,
      '-ac', '1', '-c:a', 'libmp3lame', '-b:a', '32k', place(projectPath, `assets/characters/voices/${name}.mp3`),
    ]);
  });
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=64x64', '-frames:v', '1', place(projectPath, `assets/scene/scene_${SCENE}.png`)]);
}

// ---- readers --------------------------------------------------------------------------------

export { readJson, readText, textOf } from './support.mjs';

/** What ffprobe reads of a media file: its streams' codec types and its length, or null. */
export function probe(path) {
  try {
    const out = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type:format=duration', '-of', 'json', path], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    const json = JSON.parse(out.toString());
    return { streams: (json.streams ?? []).map((s) => s.codec_type), duration: Number(json.format?.duration ?? 0) };
  } catch {
    return null;
  }
}

/** The shot ids of each group of an episode's group file, in key order (as the file holds them). */
export function groupsOfFile(value) {
  if (!value || typeof value !== 'object') return [];
  return Object.keys(value)
    .sort((a, b) => Number(a) - Number(b))
    .map((key) => {
      const entry = value[key];
      return Array.isArray(entry) ? entry : (entry?.group ?? entry?.scenes ?? []);
    });
}

export const SIGNATURE = /^[0-9a-f]{40}$/;

// ---- what both flows do on the screen -------------------------------------------------------

export const SECTION = '视频片段生成';
export const MODEL_NAME = '当前生视频服务';
/** The stored value of the chosen model: service, task code, mode and name. */
export const MODEL_VALUE = `seedance::sd_reference::reference_image::${MODEL_NAME}`;
export const CLIP_TASK_CODE = 'sd_reference';
export const GROUPING_CODE = 'video_generation_scene_grouping';

/** A select by its accessible name: a native one takes the option's label, a listbox-style one opens and its option is clicked. */
export async function choose(scope, page, name, option) {
  const box = scope.getByRole('combobox', { name, exact: true });
  if ((await box.evaluate((el) => el.tagName)) === 'SELECT') {
    const label = await box
      .locator('option')
      .evaluateAll((options, wanted) => options.map((o) => o.label || o.textContent || '').find((text) => text.trim() === wanted), option);
    await box.selectOption({ label: label ?? option });
  } else {
    await box.click();
    await page.getByRole('option', { name: option }).first().click();
  }
}

/** The MD5 of a file's bytes ("" when it is unreadable). */
export function fileMd5(path) {
  try {
    return createHash('md5').update(readFileSync(path)).digest('hex');
  } catch {
    return '';
  }
}

/** The MD5 of what an address serves (an uploaded reference on the fake cloud). */
export async function urlMd5(url) {
  try {
    const response = await fetch(url);
    if (!response.ok) return `unreadable address ${url}`;
    return createHash('md5').update(Buffer.from(await response.arrayBuffer())).digest('hex');
  } catch {
    return `unreadable address ${url}`;
  }
}

/** The numerals of group labels ("第一组"), by order. */
export const NUMERALS = ['零', '一', '二', '三', '四', '五', '六', '七', '八', '九'];

/**
 * The toasts a page shows, gathered while a flow polls (each stays two seconds): `collect()`
 * adds the ones shown now to `seen`, oldest first.
 */
export function toastWatch(page) {
  const seen = [];
  return {
    seen,
    async collect() {
      const texts = await page.locator('[data-sonner-toast]').allTextContents().catch(() => []);
      for (const text of texts.map((t) => t.replace(/\s+/g, ' ').trim())) if (text && !seen.includes(text)) seen.push(text);
      return seen;
    },
  };
}

/**
 * Waits for a generation run started by "开始生成" to end, going through the preparation dialog
 * when the run opens it (every reference video made, then "生成视频"). Answers the run's closing
 * toast ("" when none came).
 */
export async function waitForRunEnd(workspace, { waitUntil, axe }, toasts, timeout = 180000) {
  const preparation = workspace.getByRole('dialog', { name: /生成前参考优化/ });
  const closing = () => toasts.seen.find((text) => text.startsWith('视频片段生成') || text.startsWith('当前没有可生成'));
  const from = toasts.seen.length;
  let prepared = false;
  await waitUntil(
    'the run to end',
    async () => {
      await toasts.collect();
      if (!prepared && (await preparation.isVisible().catch(() => false))) return true;
      return toasts.seen.slice(from).some((text) => text === closing());
    },
    timeout,
  );
  if (await preparation.isVisible().catch(() => false)) {
    prepared = true;
    if (axe) await axe(workspace, 'preparation dialog');
    const generate = preparation.getByRole('button', { name: '生成视频', exact: true });
    await waitUntil('"生成视频" enabled', () => generate.isEnabled(), 120000);
    await generate.click();
    await waitUntil('the run to end', async () => (await toasts.collect()).slice(from).some((text) => text.startsWith('视频片段生成')), timeout);
  }
  return toasts.seen.slice(from).find((text) => text.startsWith('视频片段生成') || text.startsWith('当前没有可生成')) ?? '';
}

/**
 * The MD5 of a reference a clip task was sent: an address is read; a registered asset
 * ("asset://…") is read at the address its registration task was given.
 */
export async function referenceMd5(cloud, reference) {
  if (!String(reference).startsWith('asset://')) return urlMd5(reference);
  const registration = (await cloud.get('tasks')).find(
    (task) => task.type === 'volc_asset' && (task.finalRecord?.resultData?.asset_uri ?? task.finalRecord?.resultData?.assetUri) === reference,
  );
  return registration ? urlMd5(registration.inputParams?.url) : `unregistered asset ${reference}`;
}
