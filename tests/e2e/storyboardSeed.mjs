// A storyboard-section project written straight into a project made by the project store, as
// generation, asset identification, wardrobe design and image generation would have left it: two
// episodes of storyboard, a wardrobe file, the three asset lists (one scene waiting for a
// hand-uploaded picture), the voice mapping, pictures and a voice. The same shapes as the
// front end's storyboard test project. Media are made by real FFmpeg from its lavfi sources.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

function ffmpeg(args) {
  execFileSync('ffmpeg', ['-v', 'error', '-nostdin', ...args, '-y'], { stdio: ['ignore', 'ignore', 'inherit'] });
}

/** A PNG, a JPEG and a 1 s voice (24 kHz mono WAV), made under `scratch`. */
export function makeStoryboardMedia(scratch) {
  mkdirSync(scratch, { recursive: true });
  const media = { png: join(scratch, 'picture.png'), jpg: join(scratch, 'picture.jpg'), voice: join(scratch, 'voice.wav') };
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=96x128', '-frames:v', '1', media.png]);
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=160x90', '-frames:v', '1', media.jpg]);
  ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=24000:duration=1', '-ac', '1', '-c:a', 'pcm_s16le', media.voice]);
  return media;
}

export const storyboardPath = (episode) => `assets/script/voice_scenes_out_part${String(episode).padStart(2, '0')}.json`;

export const EPISODE_1 = {
  use_default_clothing: false,
  change_clothing_reason: '林晚在雨夜被淋湿，需要换上外套',
  chapters: [
    {
      chapter_title: '第1集 怀表',
      scenes: [
        {
          scene_number: 'EP01_SC01',
          scene_title: '外婆的怀表',
          duration: 4.5,
          scene_description: '老宅客厅，林晚坐在旧沙发上端详一块怀表',
          video_description: '镜头缓慢推近怀表表盘',
          narrator_instructions: '林晚',
          voice_type: '张嘴说话',
          emotion: '怀念',
          voice_content: '这块表，是外婆留下的。',
          sound_effects: '钟表滴答声',
          characters: ['林晚'],
          sets: ['老宅客厅'],
          props: ['旧怀表'],
        },
        {
          scene_number: 'EP01_SC02',
          scene_title: '雨夜来信',
          duration: 3,
          scene_description: '',
          video_description: '陈默撑伞走过雨夜街道，把信封递给林晚',
          narrator_instructions: '旁白',
          voice_type: '画外音',
          voice_content: '那天夜里，雨一直没有停。',
          characters: ['陈默', '林晚'],
          set: '雨夜街道',
          props: [{ name: '信封' }],
        },
        {
          scene_number: 'EP01_SC03',
          scene_title: '书房密谈',
          duration: 5,
          scene_description: '书房里台灯昏黄，林晚披着风衣翻看信件',
          narrator_instructions: '周叔',
          voice_type: '画外音',
          voice_content: '钥匙就在书架第三层。',
          characters: ['林晚_EP01_SC02_EP01_SC03'],
          scenes: ['书房'],
          props: ['黄铜钥匙'],
        },
      ],
    },
  ],
};

export const EPISODE_2 = {
  use_default_clothing: true,
  chapters: [
    {
      chapter_title: '第2集 钥匙',
      scenes: [
        {
          scene_number: 'EP02_SC01',
          scene_title: '钥匙与怀表',
          duration: 4,
          scene_description: '',
          video_description: '',
          narrator_instructions: '林晚',
          voice_type: '张嘴说话',
          voice_content: '钥匙和怀表，原来是一对。',
          characters: [{ name: '林晚' }],
          sets: [{ name: '老宅客厅' }],
          props: ['黄铜钥匙', '旧怀表'],
        },
        {
          scene_number: 'EP02_SC02',
          scene_title: '不速之客',
          duration: 3.5,
          scene_description: '书房门被推开，阿哲站在门口',
          narrator_instructions: '小雨',
          voice_type: '无',
          characters: ['陈默', '阿哲'],
          set: '书房',
          props: '信封',
        },
        {
          scene_number: '3',
          scene_title: '天台',
          duration: 6,
          video_description: '阿哲独自站在天台边缘，俯瞰城市夜景',
          narrator_instructions: '阿哲',
          voice_type: '内心os',
          voice_content: '她还不知道真相。',
          characters: ['阿哲'],
          scene: '天台',
          props: [],
        },
      ],
    },
  ],
};

const FILES = {
  [storyboardPath(1)]: EPISODE_1,
  [storyboardPath(2)]: EPISODE_2,
  'assets/script/wardrobe_part01.json': {
    character_wardrobe: [
      { name: '林晚', from_sc: 'EP01_SC02', to_sc: 'EP01_SC03', redesign_reason: '雨夜被淋湿后换上外套', clothing: '深灰色长风衣，内搭白色高领毛衣' },
    ],
  },
  'assets/script/step1_out.json': {
    characters: [
      { name: '旁白', is_system_narrator: true },
      { name: '林晚', description: '二十多岁的女子，黑色长发，眼神沉静', background: '外婆去世后回到老宅整理遗物', clothing: '米色针织开衫' },
      { name: '陈默', description: '三十岁左右的男子，短发，神情克制', background: '外婆生前的邮差', clothing: '深蓝色雨衣' },
    ],
  },
  'assets/script/sets.json': {
    sets: [
      { group: '老宅', name: '老宅客厅', type: '室内', status: '日', anchor: '壁炉', description: '老式客厅，木地板，旧沙发与壁炉' },
      {
        group: '雨夜街道',
        name: '雨夜街道',
        type: '场景',
        status: '',
        anchor: '',
        description: '雨夜街道，待根据分镜补充场景细节。',
        reference_input_mode: 'manual_upload',
        reference_image_source: 'manual_upload',
        manual_reference_upload_required: true,
        scene_number: ['EP01_SC02'],
      },
    ],
  },
  'assets/script/props.json': {
    props: [
      { name: '旧怀表', background: '外婆留下的遗物', description: '黄铜外壳的旧怀表，表盖有划痕' },
      { name: '信封', background: '陈默送来的信', description: '泛黄的牛皮纸信封' },
    ],
  },
  'assets/characters/voices/character_voice_mapping.json': {
    character_voice_mapping: {
      林晚: { voice_source: '音色文件', voice_prompt: '年轻女声，语气沉静' },
      陈默: '沉稳男声',
    },
  },
};

export const PICTURES = {
  'assets/characters/陈默.png': 'png',
  'assets/characters/multi-view/林晚_三视图.png': 'png',
  'assets/scene/老宅客厅.png': 'png',
  'assets/prop/prop_旧怀表.jpg': 'jpg',
  'assets/wardrobe/EP01/林晚_EP01_SC02_EP01_SC03.jpg': 'jpg',
};

/** Writes the project's files under its folder (pretty JSON with a trailing line break). */
export function seedStoryboardProject(projectPath, media) {
  const put = (relative) => {
    const target = join(projectPath, relative);
    mkdirSync(dirname(target), { recursive: true });
    return target;
  };
  for (const [relative, value] of Object.entries(FILES)) writeFileSync(put(relative), `${JSON.stringify(value, null, 2)}\n`);
  for (const [relative, kind] of Object.entries(PICTURES)) copyFileSync(media[kind], put(relative));
  copyFileSync(media.voice, put('assets/characters/voices/林晚.wav'));
}
