// The reference-image project the voice-to-lip-sync flow starts from: one storyboard part of three
// shots (the narrator's opening line, then 林夏 and 周沉 each speaking one line), the story's
// two characters with their pictures, and a shot picture for every shot (FFmpeg's lavfi sources),
// as the storyboard and picture sections leave them. No voices, audio, clips or faces yet.
//
// The fake cloud rules the flow installs come from here too: the voice match (the narrator matched
// to a voice outside its own family, 林夏 to a library voice, 周沉 to a voice the library lacks),
// 林夏's line spoken in 1.5 s (the others take the default 3.2 s), and faces with a detection
// session for 林夏's shot only.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

/** Pretty JSON with a trailing line break, as the studio writes its files. */
const projectJsonText = (value) => `${JSON.stringify(value, null, 2)}\n`;

export const NARRATOR = '旁白';
export const HEROINE = '林夏';
export const HERO = '周沉';

export const LINES = {
  EP01_SC01: '雾从港口漫上来，灯塔一盏一盏亮起。',
  EP01_SC02: '你终于来了。',
  EP01_SC03: '我一直在码头等你。',
};

/** The shots: the narrator's, then one for each character. */
export const SHOTS = [
  { id: 'EP01_SC01', title: '雾港夜色', speaker: NARRATOR, characters: [] },
  { id: 'EP01_SC02', title: '林夏回头', speaker: HEROINE, characters: [HEROINE] },
  { id: 'EP01_SC03', title: '周沉走近', speaker: HERO, characters: [HERO, HEROINE] },
];

export const NARRATOR_SHOT = 'EP01_SC01';
/** The shot whose faces carry a detection session (so its lip sync takes the session task). */
export const SESSION_SHOT = 'EP01_SC02';
export const PLAIN_SHOT = 'EP01_SC03';

export const STORYBOARD_PATH = 'assets/script/voice_scenes_out_part01.json';
export const STEP1_PATH = 'assets/script/step1_out.json';
export const MAPPING_PATH = 'assets/script/character_voice_mapping.json';

/** The voice the narrator is given whatever the match says. */
export const NARRATOR_VOICE = '旁白-女-星辰-保留情感';
/** 林夏's match, a story voice outside the narration group the match is offered. */
export const HEROINE_VOICE = '少女-清甜';
/** What 周沉 is given by hand: a narration-mode card offers the narration group. */
export const HERO_VOICE = '旁白-男-沉稳';

const storyboard = {
  chapters: [
    {
      chapter_title: '第1集 雾港',
      scenes: SHOTS.map((shot) => ({
        scene_id: shot.id,
        scene_title: shot.title,
        scene_description: `${shot.title}，码头的雾里`,
        video_description: '镜头缓缓推近',
        narrator_instructions: shot.speaker,
        voice_type: shot.speaker === NARRATOR ? '旁白' : '张嘴说话',
        voice_content: LINES[shot.id],
        characters: shot.characters,
      })),
    },
  ],
};

const story = {
  characters: [
    { name: HEROINE, description: '二十岁的船厂女工，短发', background: '在雾港长大', 是否需要配音: '是' },
    { name: HERO, description: '归乡的年轻水手', background: '离港五年', 是否需要配音: '是' },
  ],
};

const ffmpeg = (args) => execFileSync('ffmpeg', ['-v', 'error', '-nostdin', ...args, '-y'], { stdio: ['ignore', 'ignore', 'inherit'] });

/** A small still picture (testsrc2 at another moment for each). */
function picture(path, second) {
  mkdirSync(dirname(path), { recursive: true });
  ffmpeg(['-f', 'lavfi', '-i', `testsrc2=size=320x180:rate=1:duration=${second + 1}`, '-vf', `select=eq(n\\,${second})`, '-frames:v', '1', path]);
}

/** Writes the project's files into `projectPath`. */
export function seedVoicesProject(projectPath) {
  const write = (relative, text) => {
    const path = join(projectPath, relative);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, text);
  };
  write(STORYBOARD_PATH, projectJsonText(storyboard));
  write(STEP1_PATH, JSON.stringify(story, null, 2));
  picture(join(projectPath, 'assets/characters', `${HEROINE}.png`), 1);
  picture(join(projectPath, 'assets/characters', `${HERO}.png`), 2);
  SHOTS.forEach((shot, index) => picture(join(projectPath, 'assets/env', `${shot.id}.png`), index + 3));
}

/** The fake cloud rules of the flow (docs/fake-cloud.md). */
export const CLOUD_RULES = [
  {
    taskCode: 'voice_match',
    input: HEROINE,
    result: {
      text: `\`\`\`json\n${JSON.stringify({ [NARRATOR]: HERO_VOICE, [HEROINE]: HEROINE_VOICE, [HERO]: '深海-低语' }, null, 2)}\n\`\`\``,
    },
  },
  { type: 'tts_single_voice', input: LINES[SESSION_SHOT], result: { media: 'audio', durationSeconds: 1.5 } },
  {
    type: 'face_detect',
    input: `${SESSION_SHOT}_first_frame`,
    result: {
      json: {
        detail: [
          {
            imageUrl: { $media: { media: 'image', format: 'jpeg', width: 96, height: 96 } },
            confidence: 0.97,
            sessionId: `sess-${SESSION_SHOT}`,
            faceId: 'face-0',
          },
        ],
        totalCount: 1,
      },
    },
  },
];
