import { episodeTag } from '../../../../lib/shotIds';

// Where clip revisions live in a project: the files read from the storyboard and group steps, the
// task records and request log written here, and the supplement folder of an episode that holds
// the revision clips with their saved references and prompts.

export const SCRIPT_DIR = 'assets/script';
export const VIDEOS_DIR = 'output/videos';
export const REVISION_ROOT = `${VIDEOS_DIR}/reference_video_clips`;
export const THUMBNAIL_DIR = `${VIDEOS_DIR}/thumbnails`;

export const GROUP_FILE_PATTERN = /^video_group_part(\d+)\.json$/i;
export const STORYBOARD_FILE_PATTERN = /^voice_scenes_out_part(\d+)\.json$/i;
export const WARDROBE_FILE_PATTERN = /^wardrobe_part(\d+)\.json$/i;

export const CONFIRMATION_PATH = `${SCRIPT_DIR}/video_group_confirmation.json`;
export const VOICE_MAPPING_PATH = 'assets/characters/voices/character_voice_mapping.json';
// The clip index (`output/videos/reference_to_video_clip_index.json`) is the video clips section's.
export const TASKS_FILE = 'scene_group_supplement_tasks.json';
export const TASKS_PATH = `${SCRIPT_DIR}/${TASKS_FILE}`;
export const REQUESTS_FILE = 'scene_group_supplement_requests.json';
export const REQUESTS_PATH = `${SCRIPT_DIR}/${REQUESTS_FILE}`;
export const REFERENCES_FILE = 'scene_group_supplement_references.json';
export const PROMPTS_FILE = 'scene_group_supplement_prompts.json';
export const UPLOADED_REFERENCES_DIR = `${SCRIPT_DIR}/scene_group_supplement_refs`;

/** At most this many clip revisions run at once in a project. */
export const SUPPLEMENT_TASK_LIMIT = 10;

/** "output/videos/reference_video_clips/EP03/supplement". */
export const supplementFolderOfEpisode = (episode: number) => `${REVISION_ROOT}/${episodeTag(episode)}/supplement`;

/** The supplement folder of a selection: the episode of its first id in sorted order, "EP01" when there is none. */
export function supplementFolder(sceneIds: readonly string[]): string {
  const first = sortSceneIds(sceneIds)[0];
  return `${REVISION_ROOT}/${(first && episodePart(first)) || 'EP01'}/supplement`;
}

export const supplementReferencesPath = (sceneIds: readonly string[]) => `${supplementFolder(sceneIds)}/${REFERENCES_FILE}`;
export const supplementPromptsPath = (sceneIds: readonly string[]) => `${supplementFolder(sceneIds)}/${PROMPTS_FILE}`;

// ---- shot ids ---------------------------------------------------------------------------------

const idCollator = new Intl.Collator('en', { numeric: true });

/** Ids sorted with numeric collation (SC2 before SC10). */
export const sortSceneIds = (ids: readonly string[]) => [...ids].sort((a, b) => idCollator.compare(a, b));

/** "EP01" of "EP01_SC07"; empty when the id does not start with "EP" and digits. */
export function episodePart(sceneId: string): string {
  const match = /^EP\d+/i.exec(sceneId.trim());
  return match ? match[0].toUpperCase() : '';
}

/** "SC07" of "EP01_SC07": the "EP" and digits prefix and one following blank, "_" or "-" dropped. */
export const supplementShortId = (sceneId: string) => sceneId.trim().replace(/^EP\d+[\s_-]?/i, '');

/** "EP01::EP01_SC03|EP01_SC04"; empty for no ids. */
export function supplementGroupKey(sceneIds: readonly string[]): string {
  if (sceneIds.length === 0) return '';
  const sorted = sortSceneIds(sceneIds);
  return `${episodePart(sorted[0]) || 'EP00'}::${sorted.join('|')}`;
}
