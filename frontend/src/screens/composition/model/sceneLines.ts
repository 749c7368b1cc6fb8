import { nameIdentityKey } from '../../../lib/names';
import { toProjectRelativePath, type ProjectLocation } from '../../../services/projects';
import { clipBaseName } from './episodes';

// The spoken lines a clip carries, found through the storyboard voice files (shot id → line)
// and the clip index the group videos write (shot id → clip path). Both maps are built once per
// merge run.

export interface SceneLine {
  sceneId: string;
  voiceContent: string;
  /** The shot as read. */
  raw: Record<string, unknown>;
}

export type SceneLineMap = Map<string, SceneLine>;

const VOICE_FILE = /^voice_scenes_out_part\d+\.json$/i;
const FULL_SCENE_ID = /^EP\d+_SC\d+(?:_\d+)?$/;

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const textOf = (value: unknown) => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');
const pad2 = (digits: string) => digits.padStart(2, '0');

/** The storyboard voice files among a folder's JSON files, by name. */
export const voiceSceneFiles = (names: readonly string[]) =>
  names.filter((name) => VOICE_FILE.test(name)).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));

/** The part number a voice file carries ("…part03.json" → 3), 0 without one. */
export function voicePartNumber(fileName: string): number {
  const match = /part(\d+)\.json$/i.exec(fileName);
  return match ? Number(match[1]) : 0;
}

const EMPTY_WORDS = new Set(['none', 'null', 'undefined', 'n/a', 'na', '无', '暂无', '无对白']);

/** A placeholder rather than a line: blank, or a word that says "no line". */
export function isEmptyLike(text: string): boolean {
  // Zero-width characters gone, the ideographic space a blank, white space collapsed, lower case.
  const clean = nameIdentityKey(text);
  return clean === '' || EMPTY_WORDS.has(clean);
}

/** A shot's spoken line without closing punctuation; "" when it is no line ("无对白。" included). */
export function spokenLineOf(value: unknown): string {
  const text = textOf(value).trim();
  if (isEmptyLike(text)) return '';
  const stripped = text.replace(/[，。！？；：,.!?;:]+$/u, '');
  return isEmptyLike(stripped) ? '' : stripped;
}

/** A shot's id: a whole "EPxx_SCyy[_n]" is kept; else shot <first digits> (or 1) of the file's part. */
export function voiceSceneId(shot: Record<string, unknown>, part: number): string {
  const number = textOf(shot.scene_number).trim();
  const given = (number || textOf(shot.scene_id).trim()).toUpperCase();
  if (FULL_SCENE_ID.test(given)) return given;
  const digits = /\d+/.exec(given);
  return `EP${pad2(String(part))}_SC${digits ? pad2(digits[0]) : '01'}`;
}

function parseObject(text: string): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(text);
    return isObject(value) ? value : {};
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: a text that is not JSON holds no lines; the merge checks every storyboard as JSON before it reads the lines
    return {};
  }
}

const objectsOf = (value: unknown) => (Array.isArray(value) ? value.filter(isObject) : []);

export interface VoiceFileText {
  name: string;
  /** The file's text; "" when it could not be read. */
  text: string;
}

/** Shot id → line over the voice files in name order; a later file or shot with the same id wins. */
export function buildSceneLineMap(files: readonly VoiceFileText[]): SceneLineMap {
  const lines: SceneLineMap = new Map();
  const byName = new Map(files.map((file) => [file.name, file.text]));
  for (const name of voiceSceneFiles([...byName.keys()])) {
    const part = voicePartNumber(name);
    for (const chapter of objectsOf(parseObject(byName.get(name) ?? '').chapters)) {
      for (const shot of objectsOf(chapter.scenes)) {
        const voiceContent = spokenLineOf(shot.voice_content);
        if (!voiceContent) continue;
        const sceneId = voiceSceneId(shot, part);
        lines.set(sceneId, { sceneId, voiceContent, raw: shot });
      }
    }
  }
  return lines;
}

// ---------------------------------------------------------------------------------------------
// The clip index

/** The form a clip path is looked up by: "/" separators, no leading "/", lower case. */
export const clipPathKey = (path: string) => path.replace(/\\/g, '/').replace(/^\/+/, '').toLowerCase();

const lastSegment = (key: string) => key.slice(key.lastIndexOf('/') + 1);

export interface ClipIndexMap {
  /** Relative clip path key → shot ids. */
  byPath: Map<string, string[]>;
  /** File-name key → the relative path keys holding that name. */
  pathsByName: Map<string, Set<string>>;
}

/** The clip index (shot id → clip path) turned around: clip path key → shot ids, upper case. */
export function buildClipIndexMap(project: ProjectLocation | null | undefined, index: unknown): ClipIndexMap {
  const map: ClipIndexMap = { byPath: new Map(), pathsByName: new Map() };
  if (!isObject(index)) return map;
  for (const [sceneId, path] of Object.entries(index)) {
    const id = sceneId.trim().toUpperCase();
    const relative = toProjectRelativePath(project, textOf(path));
    const key = clipPathKey(relative);
    if (!id || !key) continue;
    const ids = map.byPath.get(key) ?? [];
    if (!ids.includes(id)) ids.push(id);
    map.byPath.set(key, ids);
    const name = lastSegment(key);
    map.pathsByName.set(name, (map.pathsByName.get(name) ?? new Set()).add(key));
  }
  return map;
}

// Episodes reuse group clip names ("EP01/GROUP03_15s.mp4", "EP02/GROUP03_15s.mp4"), so the name
// alone may only stand in for the path when no other indexed path carries it.
/** The shot ids indexed for a clip: by its relative path, else by its file name when that name is unambiguous. */
export function indexedSceneIds(index: ClipIndexMap, relativePath: string, fileName: string): string[] {
  const own = index.byPath.get(clipPathKey(relativePath));
  if (own && own.length > 0) return [...own];
  const paths = index.pathsByName.get(clipPathKey(fileName));
  if (!paths || paths.size !== 1) return [];
  return [...(index.byPath.get([...paths][0]) ?? [])];
}

const SORTABLE_ID = /^EP(\d+)_SC(\d+)(?:_(\d+))?$/i;

/** Shot ids without repeats, by episode, shot and take; other ids last, by text. */
export function sortSceneIds(ids: readonly string[]): string[] {
  const parsed = (id: string) => {
    const match = SORTABLE_ID.exec(id);
    return match ? [Number(match[1]), Number(match[2]), match[3] === undefined ? -1 : Number(match[3])] : null;
  };
  const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  return [...new Set(ids)].sort((a, b) => {
    const pa = parsed(a);
    const pb = parsed(b);
    if (pa && pb) return pa[0] - pb[0] || pa[1] - pb[1] || pa[2] - pb[2] || byText(a, b);
    if (pa) return -1;
    if (pb) return 1;
    return byText(a, b);
  });
}

/** The lines a clip carries: those of its indexed shots, else the shot its own name is ("EP02_SC05_merged.mp4"). */
export function clipSceneLines(lines: SceneLineMap, index: ClipIndexMap, relativePath: string, fileName: string): SceneLine[] {
  const found = sortSceneIds(indexedSceneIds(index, relativePath, fileName))
    .map((id) => lines.get(id))
    .filter((line): line is SceneLine => line !== undefined);
  if (found.length > 0) return found;
  const own = lines.get(clipBaseName(fileName).toUpperCase());
  return own ? [own] : [];
}
