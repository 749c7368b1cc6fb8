// Project folders for the assets page, written straight into a project made by the project
// store, as the earlier sections (script split, asset identification, storyboards, wardrobe
// design, image and voice generation) would have left them. Shared by the end-to-end flow of the
// page (tests/e2e/assets.e2e.mjs) and its benchmark (bench/assets_list.bench.mjs). Media are
// made by real FFmpeg from its lavfi sources, tiny, once per scratch folder.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

// Pictures of distinct sizes, so a test can tell which one a window shows.
export const PICTURE_SIZES = {
  character: [96, 128],
  scene: [160, 90],
  prop: [64, 64],
  wardrobe: [90, 120],
};

function ffmpeg(args) {
  execFileSync('ffmpeg', ['-v', 'error', '-nostdin', ...args, '-y'], { stdio: ['ignore', 'ignore', 'inherit'] });
}

/** One PNG per picture kind and a 1 s voice (24 kHz mono WAV), made under `scratch`. */
export function makeMedia(scratch) {
  mkdirSync(scratch, { recursive: true });
  const media = { pictures: {}, voice: join(scratch, 'voice.wav') };
  for (const [kind, [width, height]] of Object.entries(PICTURE_SIZES)) {
    const path = join(scratch, `${kind}.png`);
    ffmpeg(['-f', 'lavfi', '-i', `testsrc2=size=${width}x${height}`, '-frames:v', '1', path]);
    media.pictures[kind] = path;
  }
  ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=24000:duration=1', '-ac', '1', '-c:a', 'pcm_s16le', media.voice]);
  return media;
}

/** Pretty JSON with a trailing line break, as the studio writes its files. */
function writeJson(path, value) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, `${JSON.stringify(value, null, 2)}\n`);
}

function place(source, target) {
  mkdirSync(dirname(target), { recursive: true });
  copyFileSync(source, target);
}

const shotId = (episode, shot) => `EP${String(episode).padStart(2, '0')}_SC${String(shot).padStart(2, '0')}`;

// ---- the flow's project --------------------------------------------------------------------

export const HEROINE = '林月';
export const NARRATOR = '旁白';
export const BASE_SCENE = '青石镇';
export const DERIVED_SCENE = '青石镇·雨夜';
export const PROP = '玉佩';
/** The wardrobe file stem of the seeded outfit: file-safe name, from and to, joined by "_". */
export const SEEDED_WARDROBE_STEM = `${HEROINE}_EP01_SC01_EP01_SC02`;
/** Six shots in episode 1: 林月 speaks in SC01–SC04, the narrator in SC05–SC06. */
export const FLOW_SHOTS = [1, 2, 3, 4, 5, 6].map((n) => shotId(1, n));

/**
 * The flow's project: three characters (the narrator, 林月 who is a woman, one without a name),
 * a base scene and a scene derived from it, one prop, a part-01 script and its storyboard, a
 * bare-array wardrobe file with one outfit of 林月 and its picture, and 林月's picture and voice,
 * the base scene's and the prop's pictures. Returns the project-relative paths it wrote.
 */
export function seedFlowProject(projectPath, projectName, media) {
  const at = (relative) => join(projectPath, relative);
  writeJson(at('assets/script/step1_out.json'), {
    characters: [
      { name: NARRATOR, is_system_narrator: true, description: '故事的讲述者' },
      {
        name: HEROINE,
        gender: '女性',
        is_human_shape: 'true',
        background: '青石镇药铺的女儿，心思细密。',
        description: '十八岁少女，黑色长发，眉目清秀。',
        clothing: '素色棉布长裙，腰系青色丝带。',
      },
      { is_human_shape: 'true', description: '戴斗笠的神秘过客' },
    ],
  });
  writeJson(at('assets/script/sets.json'), {
    sets: [
      {
        group: BASE_SCENE,
        name: BASE_SCENE,
        type: '基准场景',
        status: '白天',
        anchor: '镇口的石牌坊',
        scene_number: FLOW_SHOTS.slice(0, 4),
        description: '江南小镇，青石板路，白墙黛瓦。',
      },
      {
        group: BASE_SCENE,
        name: DERIVED_SCENE,
        type: '派生场景',
        status: '雨夜',
        anchor: '镇口的石牌坊',
        scene_number: FLOW_SHOTS.slice(4),
        description: '夜雨中的青石镇，灯笼摇曳。',
      },
    ],
  });
  writeJson(at('assets/script/props.json'), {
    props: [{ name: PROP, scene_number: FLOW_SHOTS.slice(0, 3), background: '林月母亲留下的遗物', description: '温润的白玉佩，刻着云纹。' }],
  });

  const script = [
    '第一集 雨夜来客',
    '林月在药铺门口整理药材，摸了摸腰间的玉佩。',
    '一个戴斗笠的过客走进青石镇。',
    '林月：客官，天要下雨了，进来避一避吧。',
    '入夜，大雨倾盆，镇口的灯笼在风中摇晃。',
  ].join('\n');
  const scriptPath = `assets/pre_clipped/${projectName}_part01.txt`;
  mkdirSync(dirname(at(scriptPath)), { recursive: true });
  writeFileSync(at(scriptPath), script);

  const shot = (n, fields) => ({ scene_number: shotId(1, n), scene_title: `镜头${n}`, duration: 4, characters: [HEROINE], ...fields });
  const speaking = { narrator_instructions: HEROINE, voice_type: '张嘴说话' };
  const narration = { narrator_instructions: NARRATOR, voice_type: '画外音' };
  writeJson(at('assets/script/voice_scenes_out_part01.json'), {
    chapters: [
      {
        chapter_title: '雨夜来客',
        scenes: [
          shot(1, { ...speaking, voice_content: '这株当归成色不错。', set: BASE_SCENE, props: [PROP] }),
          shot(2, { ...speaking, voice_content: '娘，我会守好药铺的。', set: BASE_SCENE, props: [PROP] }),
          shot(3, { ...speaking, voice_content: '客官，天要下雨了。', set: BASE_SCENE, props: [{ name: PROP }] }),
          shot(4, { ...speaking, voice_content: '进来避一避吧。', set: BASE_SCENE }),
          shot(5, { ...narration, voice_content: '入夜，大雨倾盆。', set: DERIVED_SCENE, characters: [] }),
          shot(6, { ...narration, voice_content: '灯笼在风中摇晃。', set: DERIVED_SCENE, characters: [] }),
        ],
      },
    ],
  });

  // The wardrobe list as a bare array (the older form), one outfit of 林月.
  writeJson(at('assets/script/wardrobe_part01.json'), [
    { name: HEROINE, from_sc: FLOW_SHOTS[0], to_sc: FLOW_SHOTS[1], redesign_reason: '为母亲守孝', clothing: '白色麻布孝服，发间一朵白花。' },
  ]);

  const files = {
    heroineImage: `assets/characters/${HEROINE}.png`,
    heroineVoice: `assets/characters/voices/${HEROINE}.wav`,
    sceneImage: `assets/scene/scene_${BASE_SCENE}.png`,
    propImage: `assets/props/prop_${PROP}.png`,
    wardrobeImage: `assets/wardrobe/EP01/${SEEDED_WARDROBE_STEM}.png`,
  };
  place(media.pictures.character, at(files.heroineImage));
  place(media.voice, at(files.heroineVoice));
  place(media.pictures.scene, at(files.sceneImage));
  place(media.pictures.prop, at(files.propImage));
  place(media.pictures.wardrobe, at(files.wardrobeImage));
  return { scriptPath, ...files };
}

// ---- the benchmark's project ---------------------------------------------------------------

const pad = (n) => String(n).padStart(4, '0');

/**
 * A large project: `characters` characters (a third each male, female, unstated), `scenes`
 * scenes (every fifth a base scene, the others derived from the last base), `props` props; a
 * picture for every `pictureEvery`-th asset of each kind and a voice for every
 * `voiceEvery`-th character (copies of the tiny media). Two storyboard parts name a share of
 * them so the voice and usage texts are derived as in a real project. Returns the counts.
 */
export function seedLargeProject(projectPath, projectName, media, options = {}) {
  const { characters = 700, scenes = 500, props = 300, pictureEvery = 2, voiceEvery = 10 } = options;
  const at = (relative) => join(projectPath, relative);
  const genders = ['男性', '女性', ''];
  const characterNames = Array.from({ length: characters }, (_, i) => `角色${pad(i + 1)}`);
  const sceneNames = Array.from({ length: scenes }, (_, i) => `场景${pad(i + 1)}`);
  const propNames = Array.from({ length: props }, (_, i) => `道具${pad(i + 1)}`);

  writeJson(at('assets/script/step1_out.json'), {
    characters: [
      { name: NARRATOR, is_system_narrator: true },
      ...characterNames.slice(1).map((name, i) => ({
        name,
        ...(genders[i % 3] ? { gender: genders[i % 3] } : {}),
        is_human_shape: 'true',
        background: `${name}的背景故事，出身与经历。`,
        description: `${name}的外貌：身材、发型、五官与神态的描写。`,
        clothing: `${name}的日常服装。`,
      })),
    ],
  });
  let base = sceneNames[0];
  writeJson(at('assets/script/sets.json'), {
    sets: sceneNames.map((name, i) => {
      if (i % 5 === 0) base = name;
      const isBase = i % 5 === 0;
      return {
        group: base,
        name,
        type: isBase ? '基准场景' : '派生场景',
        status: isBase ? '白天' : '夜晚',
        anchor: '中央的大门',
        description: `${name}的场景描述：布局、材质、光线与氛围。`,
      };
    }),
  });
  writeJson(at('assets/script/props.json'), {
    props: propNames.map((name) => ({ name, background: `${name}的来历`, description: `${name}的外观描述。` })),
  });

  // Two parts of 40 shots each, naming characters, scenes and props in turn.
  for (const part of [1, 2]) {
    const label = String(part).padStart(2, '0');
    mkdirSync(at('assets/pre_clipped'), { recursive: true });
    writeFileSync(at(`assets/pre_clipped/${projectName}_part${label}.txt`), `第${part}集\n正文。`);
    const shots = Array.from({ length: 40 }, (_, i) => ({
      scene_number: shotId(part, i + 1),
      narrator_instructions: characterNames[(part * 40 + i) % characters],
      voice_content: '台词。',
      set: sceneNames[(part * 40 + i) % scenes],
      props: [propNames[(part * 40 + i) % props]],
    }));
    writeJson(at(`assets/script/voice_scenes_out_part${label}.json`), { chapters: [{ scenes: shots }] });
  }

  let pictures = 0;
  let voices = 0;
  // The first character's place is the narrator's, which has no picture or voice of its own.
  characterNames.forEach((name, i) => {
    if (i === 0) return;
    if (i % pictureEvery === 0) {
      place(media.pictures.character, at(`assets/characters/${name}.png`));
      pictures += 1;
    }
    if (i % voiceEvery === 0) {
      place(media.voice, at(`assets/characters/voices/${name}.wav`));
      voices += 1;
    }
  });
  sceneNames.forEach((name, i) => {
    if (i % pictureEvery === 0) {
      place(media.pictures.scene, at(`assets/scene/scene_${name}.png`));
      pictures += 1;
    }
  });
  propNames.forEach((name, i) => {
    if (i % pictureEvery === 0) {
      place(media.pictures.prop, at(`assets/props/prop_${name}.png`));
      pictures += 1;
    }
  });
  return { characters, scenes, props, assets: characters + scenes + props, pictures, voices };
}
