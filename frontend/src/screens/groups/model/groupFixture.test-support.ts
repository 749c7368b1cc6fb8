import type { AssetFileIndex } from './assetIndex';
import { readGroupShots } from './groupShots';
import type { GroupPromptProject, StoryboardGroup } from './promptView';
import type { GroupReferenceContext } from './shotReferences';

// A small project for the prompt view and submission tests: 甲 and 乙 with main images, 甲 with a
// turnaround, a reference video and a voice, 乙 with a voice; seven scenes and five props.

export const PROJECT_PATH = '/home/u/projects/p1';

export const INDEX: AssetFileIndex = {
  filesByDir: {
    'assets/characters': ['甲.png', '乙.png'],
    'assets/characters/multi-view': ['甲.png'],
    'assets/characters/videos': ['甲.mp4'],
    'assets/characters/voices': ['甲.mp3', '乙.mp3'],
    'assets/wardrobe/EP01': ['甲_EP01_SC01_EP01_SC05.png'],
    'assets/scene': ['scene_S1.png', 'scene_S2.png', 'scene_S3.png', 'scene_S4.png', 'scene_S5.png', 'scene_S6.png', 'scene_S7.png'],
    'assets/props': ['prop_P1.png', 'prop_P2.png', 'prop_P3.png', 'prop_P4.png', 'prop_P5.png'],
  },
};

export const PROJECT: GroupPromptProject = {
  projectPath: PROJECT_PATH,
  projectType: '',
  style: { name: '', description: '' },
};

export const context = (over: Partial<GroupReferenceContext> = {}): GroupReferenceContext => ({
  projectPath: PROJECT_PATH,
  index: INDEX,
  voiceSources: {},
  narratorRoles: [],
  ignores: { character: new Set(), scene: new Set(), prop: new Set() },
  wardrobeSpans: [],
  referenceImageMode: 'main_and_three_view',
  ...over,
});

/** One episode-1 group of the given shot objects (scene_number EP01_SC01, …). */
export function groupOf(scenes: object[], prompt = ''): StoryboardGroup {
  const numbered = scenes.map((scene, i) => ({ scene_number: `EP01_SC0${i + 1}`, duration: 3, ...scene }));
  const shots = readGroupShots('voice_scenes_out_part01.json', JSON.stringify({ scenes: numbered }), {}, PROJECT_PATH);
  return {
    id: 'EP01-1',
    groupKey: '1',
    order: 1,
    partNum: 1,
    sceneIds: shots.map((shot) => shot.sceneId),
    reason: '',
    prompt,
    scenes: shots,
  };
}

/** The file names of a list of paths. */
export const names = (paths: readonly string[]) => paths.map((path) => path.replace(/^.*\//, ''));
