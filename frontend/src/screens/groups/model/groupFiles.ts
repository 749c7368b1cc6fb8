import { isJsonObject } from '../../../lib/aiJson';
import { trimName } from '../../../lib/names';
import { episodeTag } from '../../../lib/shotIds';

// The three files that hold an episode's video groups: the groups themselves, their prompt
// overrides, and the confirmation state shared by all episodes; and the reading of a group file
// as users, models and older versions of the studio wrote it.

export const GROUP_DIR = 'assets/script';
export const GROUP_CONFIRMATION_FILE = 'video_group_confirmation.json';
export const GROUP_CONFIRMATION_PATH = `${GROUP_DIR}/${GROUP_CONFIRMATION_FILE}`;

const pad2 = (episode: number) => String(episode).padStart(2, '0');

export const groupFileName = (episode: number) => `video_group_part${pad2(episode)}.json`;
export const groupPromptFileName = (episode: number) => `video_group_prompt_part${pad2(episode)}.json`;
export const groupFilePath = (episode: number) => `${GROUP_DIR}/${groupFileName(episode)}`;
export const groupPromptFilePath = (episode: number) => `${GROUP_DIR}/${groupPromptFileName(episode)}`;

/** One group as its file holds it. */
export interface GroupFileEntry {
  /** The key in the file ("1", "2", …; by position for a list). */
  groupKey: string;
  /** The key as an integer; position + 1 when it is none. */
  order: number;
  /** Shot ids in file order, trimmed, empties dropped. */
  sceneIds: string[];
  reason: string;
  prompt: string;
}

/** One group as a group file is written: its shot ids, and a reason and prompt when it has them; other keys travel along. */
export interface GroupPayloadEntry {
  group: string[];
  reason?: string;
  prompt?: string;
  [key: string]: unknown;
}

/** A group file's content: group key ("1", "2", …) → group. */
export type GroupPayload = Record<string, GroupPayloadEntry>;

/** One episode's group as the screens keep it. */
export interface StoredGroup extends GroupFileEntry {
  /** "EP01-3". */
  id: string;
  partNum: number;
}

const SHOT_LIST_KEYS = ['group', 'scenes', 'scene_ids', 'items'] as const;
const REASON_KEYS = ['reason', '分组原因'] as const;
const PROMPT_KEYS = ['prompt', 'video_prompt', '视频提示词'] as const;

/** A shot list: a list of ids, or a single text as a list of one; ids trimmed, empty ones dropped. */
export function shotList(value: unknown): string[] {
  const items = Array.isArray(value) ? value : [value];
  return items.map(trimName).filter(Boolean);
}

/** The ids under the first of `keys` that holds any: an empty list or text falls through to the next alias. */
export function shotListOf(fields: Record<string, unknown>, keys: readonly string[]): string[] {
  for (const key of keys) {
    const ids = shotList(fields[key]);
    if (ids.length > 0) return ids;
  }
  return [];
}

function firstText(entry: Record<string, unknown>, keys: readonly string[]): string {
  for (const key of keys) {
    const text = trimName(entry[key]);
    if (text) return text;
  }
  return '';
}

/** The key read as a whole positive number, else null. */
function keyOrder(key: string): number | null {
  const text = key.trim();
  return /^\d+$/.test(text) && Number(text) > 0 ? Number(text) : null;
}

/**
 * The groups of a group file's value: a list reads as keys "1", "2", … by position; a value that is
 * no object is its group's shot list; ids come from `group`, else `scenes`, `scene_ids`, `items`;
 * groups without shots are dropped. Anything but a list or an object holds no groups.
 */
export function readGroupFile(value: unknown): GroupFileEntry[] {
  let pairs: [string, unknown][];
  if (Array.isArray(value)) pairs = value.map((entry, index) => [String(index + 1), entry]);
  else if (isJsonObject(value)) pairs = Object.entries(value);
  else return [];
  const groups: GroupFileEntry[] = [];
  pairs.forEach(([groupKey, entry], position) => {
    const fields = isJsonObject(entry) ? entry : { group: entry };
    const sceneIds = shotListOf(fields, SHOT_LIST_KEYS);
    if (sceneIds.length === 0) return;
    groups.push({
      groupKey,
      order: keyOrder(groupKey) ?? position + 1,
      sceneIds,
      reason: firstText(fields, REASON_KEYS),
      prompt: firstText(fields, PROMPT_KEYS),
    });
  });
  return groups;
}

/** The groups of a group file's text; a text that is no JSON holds none. */
export function parseGroupFile(text: string | null | undefined): GroupFileEntry[] {
  if (!text) return [];
  try {
    return readGroupFile(JSON.parse(text));
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: groups to show (their loaders name a text that does not parse); a change to an entry reads the file through updateGroupJsonFile, and a new grouping is written whole from its own payload
    return [];
  }
}

/** An episode's groups with their ids ("EP01-3"). */
export function episodeGroups(episode: number, text: string | null | undefined): StoredGroup[] {
  return parseGroupFile(text).map((group) => ({ ...group, id: `${episodeTag(episode)}-${group.groupKey}`, partNum: episode }));
}
