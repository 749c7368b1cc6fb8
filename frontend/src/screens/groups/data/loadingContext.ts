import type { Project } from '../../../services/projects';
import { ASSET_LIST_DIR, WARDROBE_FILE_PATTERN, assetListPath, referenceImageMode, type ListStore } from '../../assets';
import { CHARACTER_VOICE_DIR } from '../model/assetIndex';
import { readWardrobeSpans, type WardrobeSpan } from '../model/groupShots';
import { readNarratorRoles, readVoiceSources, type GroupReferenceContext } from '../model/shotReferences';
import { loadAssetFileIndex, type AssetIndexStore } from './assetFileIndex';

// What the video clips section loads before it judges a group's references: the asset file
// index, the voice mapping, the system narrators, the ignore list, the wardrobe ranges of every
// episode and the project's reference-image mode. Every file is read at once; a missing one reads
// as empty. The ignore list belongs to the storyboard family, whose shot edits use this family:
// its reader (`readIgnoreList`) comes in from the caller.

export const VOICE_MAPPING_FILE_PATH = `${CHARACTER_VOICE_DIR}/character_voice_mapping.json`;

export type GroupContextStore = AssetIndexStore & ListStore;

/** Reads the project's ignore list (the storyboard family's `readIgnoreList`); a missing list reads as empty sets. */
export type IgnoreListReader = (store: ListStore, projectId: string) => Promise<GroupReferenceContext['ignores']>;

const readText = (store: GroupContextStore, projectId: string, path: string) =>
  // eslint-disable-next-line no-restricted-syntax -- display only: the cards' reference context counts a file that cannot be read as empty
  store.readProjectTextFile(projectId, path).catch(() => '');

/** The wardrobe ranges of every `wardrobe_part<NN>.json`, file by file in listing order. */
async function loadWardrobeSpans(store: GroupContextStore, projectId: string): Promise<WardrobeSpan[]> {
  let names: string[] = [];
  try {
    names = await store.listProjectFiles(projectId, ASSET_LIST_DIR, 'json');
  } catch {
    names = [];
  }
  const files = names.filter((name) => WARDROBE_FILE_PATTERN.test(name));
  const spans = await Promise.all(
    files.map(async (name) => readWardrobeSpans(name, await readText(store, projectId, `${ASSET_LIST_DIR}/${name}`))),
  );
  return spans.flat();
}

/** The loading context of a project's group references. */
export async function loadGroupReferenceContext(
  store: GroupContextStore,
  projectId: string,
  project: Pick<Project, 'projectPath' | 'characterReferenceImageMode'>,
  readIgnoreList: IgnoreListReader,
): Promise<GroupReferenceContext> {
  const [index, voiceText, characterText, ignores, wardrobeSpans] = await Promise.all([
    loadAssetFileIndex(store, projectId),
    readText(store, projectId, VOICE_MAPPING_FILE_PATH),
    readText(store, projectId, assetListPath('character')),
    readIgnoreList(store, projectId),
    loadWardrobeSpans(store, projectId),
  ]);
  return {
    projectPath: project.projectPath,
    index,
    voiceSources: readVoiceSources(voiceText),
    narratorRoles: readNarratorRoles(characterText),
    ignores,
    wardrobeSpans,
    referenceImageMode: referenceImageMode(project),
  };
}
