// The reference-image project of the trust flow: one storyboard part of two shots spoken by 林夏
// and 周沉, the story's two characters, and one script part (part 2) not yet broken down. The
// character voice mapping of three entries comes as its valid text and as the same text with one
// comma taken out, as a hand edit leaves it.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

const projectJsonText = (value) => `${JSON.stringify(value, null, 2)}\n`;

export const HEROINE = '林夏';
export const HERO = '周沉';
/** Someone the mapping names who is not on the voice screen. */
export const ABSENT = '老渔夫';

export const STORYBOARD_PATH = 'assets/script/voice_scenes_out_part01.json';
export const STEP1_PATH = 'assets/script/step1_out.json';
export const MAPPING_PATH = 'assets/script/character_voice_mapping.json';
export const PART2_TEXT = '雾港第二段：周沉在灯塔下拆开一封旧信。';
export const PART2_STORYBOARD_PATH = 'assets/script/voice_scenes_out_part02.json';

/** The mapping the flow starts from: the narrator, 林夏 and someone off screen. */
export const MAPPING = {
  character_voice_mapping: {
    旁白: { voice_name: '旁白-女-星辰-保留情感', speed: 1.4 },
    [HEROINE]: { voice_name: '少女-清甜', speed: 1.1 },
    [ABSENT]: { voice_name: '旁白-男-沉稳', speed: 1 },
  },
  config_info: { version: '1.0' },
};
export const MAPPING_TEXT = projectJsonText(MAPPING);
/** The same file with the comma after 林夏's entry taken out. */
export const DAMAGED_MAPPING_TEXT = MAPPING_TEXT.replace(/("speed": 1\.1\n    \}),/, '$1');

/** Part 2's breakdown: two shots. */
export const PART2_REPLY = {
  scenes: [
    { scene_id: '1', scene_title: '灯塔下', scene_description: '灯塔下的周沉', narrator_instructions: HERO, voice_content: '这是谁寄的？', characters: [HERO] },
    { scene_id: '2', scene_title: '旧信', scene_description: '信纸上的字', narrator_instructions: '旁白', voice_content: '信上只有一个名字。', characters: [] },
  ],
};

const storyboard = {
  scenes: [
    { scene_id: 'EP01_SC01', scene_title: '码头', narrator_instructions: HEROINE, voice_content: '你终于来了。', characters: [HEROINE] },
    { scene_id: 'EP01_SC02', scene_title: '走近', narrator_instructions: HERO, voice_content: '我一直在等。', characters: [HERO] },
  ],
};

const story = {
  characters: [
    { name: HEROINE, description: '船厂女工', background: '在雾港长大', 是否需要配音: '是' },
    { name: HERO, description: '归乡的水手', background: '离港五年', 是否需要配音: '是' },
  ],
};

/** Writes the project's files into `projectPath`, the mapping damaged. */
export function seedTrustProject(projectPath, projectName) {
  const write = (relative, text) => {
    const path = join(projectPath, relative);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, text);
  };
  write(STORYBOARD_PATH, projectJsonText(storyboard));
  write(STEP1_PATH, projectJsonText(story));
  write(MAPPING_PATH, DAMAGED_MAPPING_TEXT);
  write(`assets/pre_clipped/${projectName}_part02.txt`, `${PART2_TEXT}\n`);
}
