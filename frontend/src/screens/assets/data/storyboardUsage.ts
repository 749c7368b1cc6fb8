import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { nameIdentityKey } from '../../../lib/names';
import { VOICE_OUTPUTS_MARKER, type ShotCounts, type VoiceMap } from '../model/cardTexts';
import { episodeLabel, looseName } from '../model/records';
import { storyboardSceneObjects } from '../model/wardrobe';

// What the storyboards say about the assets: which characters speak in which episode, and how
// many shots of each episode use each scene and prop. The page shows it on the cards and writes
// it back into the asset lists.

export interface StoryboardFile {
  part: number;
  content: string;
}

export interface StoryboardUsage {
  /** Speaking episodes per character identity key; carries the marker when storyboards exist. */
  voices: VoiceMap;
  sceneCounts: ReadonlyMap<string, ShotCounts>;
  propCounts: ReadonlyMap<string, ShotCounts>;
}

const SCENE_KEYS = ['set', 'scene', '场景', 'sets', 'scenes'];
const PROP_KEYS = ['prop', '道具', 'props'];
const INSTRUCTION_SEPARATORS = /[、,，;；/\n\r]+/;
const NO_SPEAKER = new Set(['无', 'none']);

/** The names a shot field holds: a name, an object with a name, or a list of either. */
function namesIn(value: unknown): string[] {
  if (Array.isArray(value)) return value.flatMap(namesIn);
  if (!isJsonObject(value) && typeof value !== 'string') return [];
  const name = looseName(value);
  return name ? [name] : [];
}

/** The identity keys of the names under any of the keys, each once. */
function keysOf(shot: JsonObject, fields: readonly string[]): Set<string> {
  const keys = new Set<string>();
  for (const field of fields) for (const name of namesIn(shot[field])) if (nameIdentityKey(name)) keys.add(nameIdentityKey(name));
  return keys;
}

/** The characters a shot's narrator instructions name ("林月", "林月、周舟", a list). */
export function speakerKeys(shot: JsonObject): Set<string> {
  const value = shot.narrator_instructions ?? shot.narrator_instruction;
  const texts = (Array.isArray(value) ? value : [value]).filter((v): v is string => typeof v === 'string');
  const keys = new Set<string>();
  for (const text of texts) {
    for (const piece of text.split(INSTRUCTION_SEPARATORS)) {
      const key = nameIdentityKey(piece);
      if (key && !NO_SPEAKER.has(key)) keys.add(key);
    }
  }
  return keys;
}

function bump(counts: Map<string, Map<string, number>>, key: string, episode: string) {
  const perEpisode = counts.get(key) ?? new Map<string, number>();
  perEpisode.set(episode, (perEpisode.get(episode) ?? 0) + 1);
  counts.set(key, perEpisode);
}

/**
 * The usage of every asset in the storyboard files. Files that are not JSON are skipped; the
 * marker is set when a storyboard file exists (`exists`), readable or not.
 */
export function storyboardUsage(files: readonly StoryboardFile[], exists = files.length > 0): StoryboardUsage {
  const voices = new Map<string, Set<string>>();
  const sceneCounts = new Map<string, Map<string, number>>();
  const propCounts = new Map<string, Map<string, number>>();
  if (exists) voices.set(VOICE_OUTPUTS_MARKER, new Set());
  for (const file of files) {
    let storyboard: unknown;
    try {
      storyboard = JSON.parse(file.content);
    } catch {
      // eslint-disable-next-line quorvel/no-failure-as-value -- counts only: callers that write from them check every storyboard parses first, and the page names the one that does not
      continue;
    }
    const episode = episodeLabel(file.part);
    for (const shot of storyboardSceneObjects(storyboard)) {
      for (const key of speakerKeys(shot)) {
        const parts = voices.get(key) ?? new Set<string>();
        parts.add(episode);
        voices.set(key, parts);
      }
      for (const key of keysOf(shot, SCENE_KEYS)) bump(sceneCounts, key, episode);
      for (const key of keysOf(shot, PROP_KEYS)) bump(propCounts, key, episode);
    }
  }
  return { voices, sceneCounts, propCounts };
}
