import type { AssetFileIndex } from '../../../groups';
import type { SupplementReferenceContext } from './collect';
import { readSupplementScene, type SupplementGroup, type SupplementScene } from './groups';
import type { SupplementReference } from './references';

// A small group of three shots for the dialog's tests: Lin appears in shots 1 and 2 (a main
// picture), Mei in shot 3 (a reference video, speaking with its voice), shot 2 holds a prop.

export const FIXTURE_PROJECT = '/home/u/proj';

export const fixtureIndex: AssetFileIndex = {
  filesByDir: {
    'assets/characters': ['Lin.png', 'Mei.png'],
    'assets/characters/videos': ['Mei.mp4'],
    'assets/prop': ['prop_Sword.png'],
  },
};

export const fixtureContext: SupplementReferenceContext = {
  projectPath: FIXTURE_PROJECT,
  index: fixtureIndex,
  voiceSources: { Mei: '参考视频音色' },
  wardrobeSpans: [],
  referenceImageMode: '',
};

export const fixtureScenes: SupplementScene[] = [
  readSupplementScene(
    { scene_number: 'SC01', scene_title: '雨夜', duration: 3, video_description: '林走进雨里', characters: ['Lin'], voice_type: 'none' },
    1,
  ),
  readSupplementScene(
    {
      scene_number: 'SC02',
      scene_title: '拔剑',
      duration: 0,
      scene_description: '林拔剑',
      characters: ['Lin'],
      props: ['Sword'],
      voice_type: 'none',
    },
    1,
  ),
  readSupplementScene({ scene_number: 'SC03', scene_title: '回首', duration: 4, characters: ['Mei'], voice_type: 'none' }, 1),
];

export const fixtureGroup: SupplementGroup = {
  id: 'EP01-1',
  order: 1,
  title: '第一组',
  partNum: 1,
  sceneIds: fixtureScenes.map((scene) => scene.sceneId),
  summary: '',
  scenes: fixtureScenes,
  sourceVideoPath: 'output/videos/EP01_SC01.mp4',
  status: '',
  statusText: '',
  outputPath: '',
  taskNo: '',
  supplementCount: 0,
  profileId: 'standard-15s',
};

/** An uploaded file as the upload step makes it. */
export function uploadedItem(file: string, mediaType: SupplementReference['mediaType'], requiresAsset: boolean): SupplementReference {
  const word = { image: '图片', video: '视频', audio: '音频' }[mediaType];
  const path = `assets/script/scene_group_supplement_refs/1_0_${file}`;
  return {
    refId: `upload|1|${file}`,
    label: `${word} · ${file}`,
    path,
    source: 'uploaded',
    sceneId: '',
    linkedSceneIds: [],
    kind: 'other',
    kindCn: word,
    name: file,
    referenceSubtype: '',
    mediaType,
    thumbPath: mediaType === 'image' ? path : '',
    requiresAsset,
    assetCached: false,
    selected: true,
    promptAlias: '',
    imageToken: '',
    voiceRoleName: '',
    voiceSource: '',
    wardrobeBaseRoleName: '',
    wardrobeFromSc: '',
    wardrobeToSc: '',
  };
}
