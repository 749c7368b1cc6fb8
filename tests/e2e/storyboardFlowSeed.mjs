// What the storyboard section's end-to-end flows share: the two projects they start from,
// written straight into a project made by the project store, and the language model's replies.
//
// - The generation project (tests/e2e/storyboard_generation.e2e.mjs): two script parts, a
//   character list with pictures for the characters already drawn, and empty scene and prop
//   lists; the storyboards the model answers for each part name one new character, two new
//   scenes and two new props.
// - The edited project (tests/e2e/storyboard_edits.e2e.mjs): the storyboard section's test
//   project (./storyboardSeed.mjs) with episode 1's video groups, their saved prompts, a
//   confirmation file confirming both episodes at the top level and under two profiles, a clip
//   index, and the one narrating name it leaves out of the lists ignored.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { makeStoryboardMedia, seedStoryboardProject } from './storyboardSeed.mjs';

/** Pretty JSON with a trailing line break, as the studio writes its files. */
export const projectJsonText = (value) => `${JSON.stringify(value, null, 2)}\n`;

function writeText(projectPath, relativePath, text) {
  const path = join(projectPath, relativePath);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
  return path;
}

const writeJson = (projectPath, relativePath, value) => writeText(projectPath, relativePath, projectJsonText(value));

/** A still picture of the given size made by FFmpeg's lavfi test source (PNG or JPEG by the name). */
export function writePicture(projectPath, relativePath, width, height) {
  const path = join(projectPath, relativePath);
  mkdirSync(dirname(path), { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-nostdin', '-f', 'lavfi', '-i', `testsrc2=size=${width}x${height}`, '-frames:v', '1', '-y', path], {
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  return path;
}

/** A model's reply: the JSON fenced in a sentence before and after, as chat models answer. */
export const proseReply = (value) => `好的，下面是整理后的结果：\n\n\`\`\`json\n${JSON.stringify(value, null, 2)}\n\`\`\`\n\n如需调整请告诉我。`;

// ---- the generation project ------------------------------------------------------------------

export const HEROINE = '苏晴';
export const BYSTANDER = '老周';
export const NEW_CHARACTER = '阿梅';
export const NEW_SCENES = ['雨巷', '茶馆'];
/** The second prop's picture fails once. */
export const NEW_PROPS = ['油纸伞', '铜铃'];
export const FAILING_PROP = '铜铃';

/** The two script parts, by file name suffix. */
export const SCRIPT_PARTS = {
  1: ['第一集 雨巷初遇', '苏晴撑着油纸伞走进雨巷，遇见了摇着铜铃的阿梅。'].join('\n'),
  2: ['第二集 茶馆重逢', '雨停之后，苏晴在茶馆里又见到了阿梅。'].join('\n'),
};

/** What the model answers for each part: shots numbered as the model likes, renumbered on writing. */
export const STORYBOARD_REPLIES = {
  1: {
    use_default_clothing: true,
    chapters: [
      {
        chapter_title: '雨巷初遇',
        scenes: [
          {
            scene_number: '1',
            scene_title: '撑伞入巷',
            duration: 3,
            video_description: '苏晴撑着油纸伞走进雨巷',
            narrator_instructions: HEROINE,
            voice_type: '张嘴说话',
            voice_content: '这雨下得真大。',
            characters: [HEROINE],
            sets: [NEW_SCENES[0]],
            props: [NEW_PROPS[0]],
          },
          {
            scene_number: '2',
            scene_title: '铜铃声响',
            duration: 4,
            video_description: '阿梅摇着铜铃从巷口走来',
            narrator_instructions: NEW_CHARACTER,
            voice_type: '张嘴说话',
            voice_content: '姑娘，借个伞吧。',
            characters: [HEROINE, NEW_CHARACTER],
            set: NEW_SCENES[0],
            props: [NEW_PROPS[1]],
          },
        ],
      },
    ],
  },
  2: {
    use_default_clothing: true,
    chapters: [
      {
        chapter_title: '茶馆重逢',
        scenes: [
          {
            scene_number: '1',
            scene_title: '茶馆一角',
            duration: 5,
            video_description: '苏晴坐在茶馆窗边喝茶',
            narrator_instructions: HEROINE,
            voice_type: '张嘴说话',
            voice_content: '又是你。',
            characters: [HEROINE],
            sets: [NEW_SCENES[1]],
          },
          {
            scene_number: '2',
            scene_title: '再相逢',
            duration: 6,
            video_description: '阿梅笑着坐到苏晴对面',
            narrator_instructions: NEW_CHARACTER,
            voice_type: '张嘴说话',
            voice_content: '我们又见面了。',
            characters: [NEW_CHARACTER, HEROINE],
            sets: [NEW_SCENES[1]],
          },
        ],
      },
    ],
  },
};

/** The designs the model answers for the new assets, by list key. */
export const DESIGNS = {
  character: { characters: [{ name: NEW_CHARACTER, description: '二十岁的卖花女，圆脸短发', background: '雨巷里卖花的姑娘', clothing: '碎花布衫' }] },
  scene: Object.fromEntries(
    NEW_SCENES.map((name) => [name, { sets: [{ group: name, name, type: '外景', status: '雨天', anchor: '巷口', description: `${name}的样子` }] }]),
  ),
  prop: Object.fromEntries(NEW_PROPS.map((name) => [name, { props: [{ name, background: `${name}的来历`, description: `${name}的外观` }] }])),
};

/** The generation project: script parts, a character list (two drawn), empty scene and prop lists. */
export function seedGenerationProject(projectPath, projectName) {
  for (const [part, text] of Object.entries(SCRIPT_PARTS)) {
    writeText(projectPath, `assets/pre_clipped/${projectName}_part${String(part).padStart(2, '0')}.txt`, text);
  }
  writeJson(projectPath, 'assets/script/step1_out.json', {
    characters: [
      { name: HEROINE, gender: '女性', is_human_shape: 'true', description: '二十多岁的女子，长发及腰', background: '江南小镇的绣娘', clothing: '淡青色旗袍' },
      { name: BYSTANDER, gender: '男性', is_human_shape: 'true', description: '六十岁的老人', background: '茶馆掌柜', clothing: '灰布长衫' },
    ],
  });
  writeJson(projectPath, 'assets/script/sets.json', { sets: [] });
  writeJson(projectPath, 'assets/script/props.json', { props: [] });
  writePicture(projectPath, `assets/characters/${HEROINE}.png`, 96, 128);
  writePicture(projectPath, `assets/characters/${BYSTANDER}.png`, 96, 128);
}

// ---- the edited project ----------------------------------------------------------------------

export const GROUP_PROMPT_HEAD = '画面风格：写实电影感\n分镜如下：\n';
export const GROUP_PROMPT_TAIL = '\n请保持人物一致。';
export const GROUP_ONE_SHOTS = [
  { scene_number: 'EP01_SC01', scene_title: '外婆的怀表', video_description: '镜头缓慢推近怀表表盘', env_desc: '老宅', duration: 4.5 },
  { scene_number: 'EP01_SC02', scene_title: '雨夜来信', video_description: '陈默撑伞走过雨夜街道', duration: 3 },
];
export const GROUP_TWO_PROMPT = `镜头：${JSON.stringify({ scene_number: 'EP01_SC03', scene_title: '书房密谈' })}`;

const confirmed = (signature) => ({ current_signature: signature, confirmed_signature: signature, confirmed_at: 1700000000 });

/** What the edited project adds to the storyboard section's test project. */
export const GROUPED_FILES = {
  // 周叔 only narrates: left out of the character list on purpose, so the wardrobe design may go on.
  'assets/script/storyboard_missing_reference_ignores.json': { character: ['周叔'], scene: [], prop: [] },
  'assets/script/video_group_part01.json': { 1: { group: ['EP01_SC01', 'EP01_SC02'], reason: '同一夜晚' }, 2: ['EP01_SC03'] },
  'assets/script/video_group_part02.json': { 1: ['EP02_SC01', 'EP02_SC02', 'EP02_SC03'] },
  'assets/script/video_group_prompt_part01.json': {
    1: {
      prompt: `${GROUP_PROMPT_HEAD}${JSON.stringify(GROUP_ONE_SHOTS, null, 2)}${GROUP_PROMPT_TAIL}`,
      reference_asset_infos: [{ name: '林晚' }],
      updated_at: 1700000000,
    },
    2: GROUP_TWO_PROMPT,
  },
  'assets/script/video_group_confirmation.json': {
    selected_video_service_value: 'svc::code::mode::name',
    parts: { 1: confirmed('a'), 2: confirmed('b') },
    needs_regroup_parts: [],
    profiles: {
      'standard-15s': { parts: { 1: confirmed('a'), 2: confirmed('b') }, needs_regroup_parts: [] },
      'seedance-2.5-30s': { parts: { 1: confirmed('c') }, needs_regroup_parts: [] },
    },
  },
  'output/videos/reference_to_video_clip_index.json': {
    EP01_SC01: 'output/videos/EP01_SC01.mp4',
    EP01_SC02: 'output/videos/EP01_SC02.mp4',
    EP01_SC03: 'output/videos/EP01_SC03.mp4',
    EP02_SC01: 'output/videos/EP02_SC01.mp4',
  },
};

/**
 * The edited project: the test project (its media made under `scratch`), the group files, the
 * clip index; like the test project it keeps turnarounds besides main pictures (a new pipeline
 * project keeps main pictures only), so outfits are drawn from 林晚's turnaround.
 */
export function seedEditedProject(projectPath, scratch) {
  seedStoryboardProject(projectPath, makeStoryboardMedia(scratch));
  for (const [path, value] of Object.entries(GROUPED_FILES)) writeJson(projectPath, path, value);
  const config = JSON.parse(readFileSync(join(projectPath, 'project_config.json'), 'utf8'));
  writeJson(projectPath, 'project_config.json', { ...config, character_reference_image_mode: 'main_and_three_view' });
}
