import { isJsonObject, parseAiJson, type JsonObject } from '../../../lib/aiJson';
import { errorText } from '../../../lib/errorText';
import { fileSafeName, isSameName, nameIdentityKey, nameToken, trimName, underscoreName } from '../../../lib/names';
import { queueFileWrite } from '../../../lib/writeQueue';
import {
  isProjectFileNotThere,
  parseProjectJsonText,
  partFilesOfListing,
  readForDisplay,
  readProjectJsonFile,
  readProjectTextIfThere,
  type DisplayFallbackSink,
} from '../../../services/projects';
import {
  createProjectFileFinder,
  createProjectFileFinderForDisplay,
  extensionOf,
  isImagePath,
  projectFileQueueKey,
  type AssetFileStore,
  type ProjectFileFinder,
} from './files';
import { compareShotIds, episodeLabel, formatProjectJson, normaliseShotRef } from './records';
import { assetText, type TextLanguage } from './texts';

// Wardrobes: a character's change of outfit over a range of shots of one episode part, kept per
// part in "assets/script/wardrobe_partNN.json". This module reads and writes those files, names
// wardrobe images and builds the prompts of wardrobe design and wardrobe images.

export type WardrobeEntry = JsonObject;

export const SCRIPT_PARTS_DIR = 'assets/pre_clipped';
export const SCRIPT_DIR = 'assets/script';
export const WARDROBE_IMAGE_ROOT = 'assets/wardrobe';
const pad2 = (n: number) => String(n).padStart(2, '0');

/** The part's wardrobe file, then the name without the leading zero that older files carry. */
export function wardrobeFileCandidates(part: number): string[] {
  const padded = `${SCRIPT_DIR}/wardrobe_part${pad2(part)}.json`;
  const plain = `${SCRIPT_DIR}/wardrobe_part${part}.json`;
  return padded === plain ? [padded] : [padded, plain];
}

export const wardrobeFilePath = (part: number) => wardrobeFileCandidates(part)[0];
export const wardrobeImageDir = (part: number) => `${WARDROBE_IMAGE_ROOT}/${episodeLabel(part)}`;
export const wardrobeVideoDir = (part: number) => `${wardrobeImageDir(part)}/videos`;
export const wardrobeThumbnailDir = (part: number) => `${wardrobeVideoDir(part)}/thumbnails`;
export const newWardrobeImagePath = (part: number, stem: string) => `${wardrobeImageDir(part)}/${stem}.jpg`;

export const WARDROBE_FILE_PATTERN = /^wardrobe_part(\d+)\.json$/i;

/** The part number of a wardrobe file name, or undefined. */
export function wardrobeFilePart(fileName: string): number | undefined {
  const match = WARDROBE_FILE_PATTERN.exec(fileName.replace(/^.*\//, ''));
  return match ? Number(match[1]) : undefined;
}

// ---- entries --------------------------------------------------------------------------------

const first = (entry: JsonObject, keys: readonly string[]) => keys.map((key) => trimName(entry[key])).find(Boolean) ?? '';

export const wardrobeFrom = (entry: WardrobeEntry) => first(entry, ['from_sc', 'fromScene', 'from_scene']);
export const wardrobeTo = (entry: WardrobeEntry) => first(entry, ['to_sc', 'toScene', 'to_scene']) || wardrobeFrom(entry);
export const wardrobeReason = (entry: WardrobeEntry) => first(entry, ['redesign_reason', 'redesignReason', 'reason']);
export const wardrobeClothing = (entry: WardrobeEntry) => first(entry, ['clothing', 'costume', '服装描述']);

export function wardrobePartOf(entry: WardrobeEntry): number {
  const value = Number(first(entry, ['part_num', 'partNum', 'part']));
  return Number.isFinite(value) ? value : 0;
}

export const BOOKKEEPING_KEYS = ['part_num', 'partNum', 'part', 'wardrobe_title', 'wardrobe_file_name', 'wardrobe_entry_index'] as const;

export function withoutBookkeeping(entry: WardrobeEntry): WardrobeEntry {
  const out = { ...entry };
  for (const key of BOOKKEEPING_KEYS) delete out[key];
  return out;
}

/** A wardrobe file's content: the entries and, for the written form, its wrapping object. */
export interface WardrobeFile {
  entries: WardrobeEntry[];
  wrapper: JsonObject | null;
}

/** Reads a wardrobe file's text; throws on text that is no JSON. */
export function parseWardrobeFile(text: string): WardrobeFile {
  const value: unknown = JSON.parse(text);
  if (Array.isArray(value)) return { entries: value.filter(isJsonObject), wrapper: null };
  if (isJsonObject(value)) {
    const list = value.character_wardrobe;
    return { entries: Array.isArray(list) ? list.filter(isJsonObject) : [], wrapper: value };
  }
  return { entries: [], wrapper: {} };
}

/**
 * A wardrobe file's text read to be changed: a blank file holds no outfits, one that is not JSON
 * (or neither a list nor an object) fails with an error naming the file.
 */
const wardrobeFileOptions = (language?: string) => ({
  empty: (): WardrobeFile => ({ entries: [], wrapper: {} }),
  shape: (parsed: unknown) => (Array.isArray(parsed) || isJsonObject(parsed) ? parseWardrobeFile(JSON.stringify(parsed)) : undefined),
  language,
});

export function parseWardrobeFileAt(path: string, text: string, language?: string): WardrobeFile {
  return parseProjectJsonText(path, text, wardrobeFileOptions(language));
}

/** The file's text: the wrapper kept with its other keys, or the bare array it was. */
export function formatWardrobeFile(file: WardrobeFile): string {
  const entries = file.entries.map(withoutBookkeeping);
  return formatProjectJson(file.wrapper ? { ...file.wrapper, character_wardrobe: entries } : entries);
}

// ---- names ----------------------------------------------------------------------------------

/** The stem of a wardrobe's files: role, from and to in their file-safe forms. */
export function wardrobeStem(name: unknown, from: unknown, to: unknown): string {
  const fromText = trimName(from) || 'SC';
  const toText = trimName(to) || fromText;
  return [fileSafeName(name), fileSafeName(fromText), fileSafeName(toText)].join('_');
}

export const wardrobeEntryStem = (entry: WardrobeEntry) => wardrobeStem(entry.name, wardrobeFrom(entry), wardrobeTo(entry));

/** The stems older projects may hold for a role and range. */
export function wardrobeCandidateStems(role: unknown, from: unknown, to: unknown): string[] {
  const stems = [
    wardrobeStem(role, from, to),
    [underscoreName(role), nameToken(from), nameToken(trimName(to) || trimName(from))].join('_'),
  ];
  return [...new Set(stems)];
}

export function wardrobeTitle(name: unknown, n: number, language: TextLanguage): string {
  return assetText(language, 'wardrobe.outfitTitle', { name: trimName(name), n });
}

export function wardrobeRangeLabel(part: number, from: unknown, to: unknown): string {
  return `${episodeLabel(part)} · ${trimName(from) || '—'}–${trimName(to) || '—'}`;
}

/** The move that gives a found wardrobe image its expected name (keeping its extension). */
export function wardrobeImageRename(foundPath: string, stem: string): { source: string; target: string } | null {
  const dir = foundPath.slice(0, foundPath.lastIndexOf('/'));
  const ext = extensionOf(foundPath);
  const target = `${dir}/${stem}${ext ? `.${ext}` : ''}`;
  return target.toLowerCase() === foundPath.toLowerCase() ? null : { source: foundPath, target };
}

const BOUND = 'EP\\d+_SC\\d+|SC\\d+|\\d+';
const ROLE_RANGE_STEM = new RegExp(`^(.+?)_(${BOUND})_(${BOUND})$`, 'i');

/** A renamed character's wardrobe stem ("old_from_to" → "new_from_to"), or null when not its. */
export function renamedWardrobeStem(stem: string, oldName: string, newName: string, part: number): string | null {
  const match = ROLE_RANGE_STEM.exec(stem);
  if (!match) return null;
  const role = match[1];
  if (role !== fileSafeName(oldName) && !isSameName(role, oldName)) return null;
  return [fileSafeName(newName), normaliseShotRef(match[2], part), normaliseShotRef(match[3], part)].join('_');
}

// ---- episode context ------------------------------------------------------------------------

export interface EpisodeShotContext {
  partNum: number;
  label: string;
  scriptRelativePath: string;
  storyboardContent: string;
  /** Shot ids of the storyboard, in shot order. */
  scenes: { id: string; scene: JsonObject }[];
}

const naturalCompare = (a: string, b: string) => a.localeCompare(b, undefined, { numeric: true, sensitivity: 'base' });
const SCRIPT_PART = /_part(\d+)\.txt$/i;
export const STORYBOARD_PART = /^voice_scenes_out_part(\d+)\.json$/i;

/** The part numbers of names matching `pattern`, each to its first name in natural order. */
export function partsOf(names: readonly string[], pattern: RegExp): Map<number, string> {
  const parts = new Map<number, string>();
  for (const name of [...names].sort(naturalCompare)) {
    const match = pattern.exec(name);
    if (match && !parts.has(Number(match[1]))) parts.set(Number(match[1]), name);
  }
  return parts;
}

export const scriptParts = (names: readonly string[]) => partsOf(names, SCRIPT_PART);

/** The storyboard of each part, by the project store's part-file rule: of "…_part2.json" and "…_part02.json", the two-digit one. */
export const storyboardParts = (names: readonly string[]): Map<number, string> =>
  new Map(
    partFilesOfListing(
      names,
      (name) => {
        const match = STORYBOARD_PART.exec(name);
        return match ? Number(match[1]) : null;
      },
      (part) => `voice_scenes_out_part${pad2(part)}.json`,
    ).map((file) => [file.part, file.name]),
  );

/** The scene objects of a storyboard: those of every chapter, then the top-level ones. */
export function storyboardSceneObjects(storyboard: unknown): JsonObject[] {
  if (!isJsonObject(storyboard)) return [];
  const out: JsonObject[] = [];
  if (Array.isArray(storyboard.chapters)) {
    for (const chapter of storyboard.chapters) {
      if (isJsonObject(chapter) && Array.isArray(chapter.scenes)) out.push(...chapter.scenes.filter(isJsonObject));
    }
  }
  if (Array.isArray(storyboard.scenes)) out.push(...storyboard.scenes.filter(isJsonObject));
  return out;
}

/** The shots of a storyboard text with normalised ids, without repeats, in shot order. */
export function storyboardShots(content: string, part: number): { id: string; scene: JsonObject }[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(content);
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a storyboard that does not parse offers no shots in the add-wardrobe dialog
    return [];
  }
  const seen = new Set<string>();
  const shots: { id: string; scene: JsonObject }[] = [];
  for (const scene of storyboardSceneObjects(parsed)) {
    let raw = ['scene_number', 'scene_id', 'sceneId', 'id'].map((key) => scene[key]).find((v) => trimName(Array.isArray(v) ? v[0] : v));
    if (Array.isArray(raw)) raw = raw[0];
    const id = normaliseShotRef(raw, part);
    if (!id || seen.has(id)) continue;
    seen.add(id);
    shots.push({ id, scene });
  }
  return shots.sort((a, b) => compareShotIds(a.id, b.id));
}

/** The script part and the storyboard of each part that has both, in part order, as the two folders list now. */
async function listEpisodeFiles(
  store: AssetFileStore,
  projectId: string,
): Promise<{ part: number; scriptRelativePath: string; storyboardPath: string }[]> {
  const [scripts, storyboards] = await Promise.all([
    store.listProjectTextFiles(projectId, SCRIPT_PARTS_DIR),
    store.listProjectFiles(projectId, SCRIPT_DIR, 'json'),
  ]);
  const scriptByPart = scriptParts(scripts);
  const storyboardByPart = storyboardParts(storyboards);
  return [...scriptByPart.keys()]
    .filter((part) => storyboardByPart.has(part))
    .sort((a, b) => a - b)
    .map((part) => ({
      part,
      scriptRelativePath: `${SCRIPT_PARTS_DIR}/${scriptByPart.get(part)}`,
      storyboardPath: `${SCRIPT_DIR}/${storyboardByPart.get(part)}`,
    }));
}

const episodeContextOf = (part: number, scriptRelativePath: string, storyboardContent: string): EpisodeShotContext => ({
  partNum: part,
  label: episodeLabel(part),
  scriptRelativePath,
  storyboardContent,
  scenes: storyboardShots(storyboardContent, part),
});

/** The episodes the add-wardrobe dialog offers (a script and a storyboard that is not empty); a storyboard that does not read is left out and told to `tell`. */
export async function loadEpisodeContext(
  store: AssetFileStore,
  projectId: string,
  tell?: DisplayFallbackSink,
): Promise<EpisodeShotContext[]> {
  const loaded = await Promise.all(
    (await listEpisodeFiles(store, projectId)).map(async ({ part, scriptRelativePath, storyboardPath: path }) => {
      // Display only, and said: the dialog offers the episodes whose storyboard reads.
      const storyboardContent = await store.readProjectTextFile(projectId, path).catch((error: unknown) => {
        if (!isProjectFileNotThere(error)) tell?.({ path, reason: errorText(error) || String(error) });
        return '';
      });
      return storyboardContent.trim() ? episodeContextOf(part, scriptRelativePath, storyboardContent) : null;
    }),
  );
  return loaded.filter((episode): episode is EpisodeShotContext => episode !== null);
}

// ---- existing wardrobes ---------------------------------------------------------------------

export interface ExistingWardrobeOption {
  id: string;
  partNum: number;
  roleName: string;
  fromSc: string;
  toSc: string;
  redesignReason: string;
  clothing: string;
  /** The wardrobe's image, project-relative; "" when it has none. */
  thumbnailPath: string;
  raw: WardrobeEntry;
}

/** The project's wardrobe files (names under "assets/script"), in natural order, from a finder's listing. */
async function listWardrobeFiles(finder: ProjectFileFinder): Promise<string[]> {
  const names = await finder.list(SCRIPT_DIR, 'json');
  return names.filter((name) => WARDROBE_FILE_PATTERN.test(name)).sort(naturalCompare);
}

/** One wardrobe file's outfits. */
type WardrobeFileEntries = { fileName: string; part: number; entries: WardrobeEntry[] };

/**
 * Every wardrobe file's entries, in natural file order, for a change that follows them (a rename):
 * a folder that cannot be listed, or a wardrobe file that cannot be read or parsed, rejects with
 * an error naming it, so no outfit is left behind unseen.
 */
export async function loadWardrobeFileEntries(
  store: AssetFileStore,
  projectId: string,
  finder: ProjectFileFinder = createProjectFileFinder(store, projectId),
  language?: string,
): Promise<WardrobeFileEntries[]> {
  const files = await listWardrobeFiles(finder);
  return Promise.all(
    files.map(async (fileName) => {
      const path = `${SCRIPT_DIR}/${fileName}`;
      const { entries } = await readProjectJsonFile(store, projectId, path, wardrobeFileOptions(language));
      return { fileName, part: wardrobeFilePart(fileName) ?? 0, entries };
    }),
  );
}

/** Every wardrobe file's entries for what a page shows: a file that does not read shows no entries and is told. */
export async function loadWardrobeFileEntriesForDisplay(
  store: AssetFileStore,
  projectId: string,
  tell: DisplayFallbackSink,
  finder: ProjectFileFinder = createProjectFileFinderForDisplay(store, projectId, tell),
): Promise<WardrobeFileEntries[]> {
  const files = await listWardrobeFiles(finder);
  const loaded = await Promise.all(
    files.map((fileName) => {
      const path = `${SCRIPT_DIR}/${fileName}`;
      return readForDisplay(
        async (): Promise<WardrobeFileEntries | null> => {
          const { entries } = parseWardrobeFile(await store.readProjectTextFile(projectId, path));
          return { fileName, part: wardrobeFilePart(fileName) ?? 0, entries };
        },
        null,
        { path, tell },
      );
    }),
  );
  return loaded.filter((file): file is WardrobeFileEntries => file !== null);
}

/** The outfits the add-wardrobe dialog offers to reuse, for showing; what does not read is told. */
export async function loadExistingWardrobes(
  store: AssetFileStore,
  projectId: string,
  tell: DisplayFallbackSink,
): Promise<ExistingWardrobeOption[]> {
  const finder = createProjectFileFinderForDisplay(store, projectId, tell);
  const files = await loadWardrobeFileEntriesForDisplay(store, projectId, tell, finder);
  const perFile = await Promise.all(
    files.map(({ fileName, part, entries }) =>
      Promise.all(
        entries.map(async (entry, index): Promise<ExistingWardrobeOption | null> => {
          const roleName = trimName(entry.name);
          if (!roleName || !(wardrobeReason(entry) || wardrobeClothing(entry))) return null;
          const thumbnailPath = await finder.find({ dir: wardrobeImageDir(part), names: [wardrobeEntryStem(entry)], kind: 'image' });
          return {
            id: `${fileName}#${index}`,
            partNum: part,
            roleName,
            fromSc: wardrobeFrom(entry),
            toSc: wardrobeTo(entry),
            redesignReason: wardrobeReason(entry),
            clothing: wardrobeClothing(entry),
            thumbnailPath,
            raw: entry,
          };
        }),
      ),
    ),
  );
  return perFile.flat().filter((option): option is ExistingWardrobeOption => option !== null);
}

/** The reusable wardrobes of a character: same identity, with an image. */
export const reusableWardrobes = (options: readonly ExistingWardrobeOption[], name: string) =>
  options.filter((option) => option.thumbnailPath && nameIdentityKey(option.roleName) === nameIdentityKey(name) && nameIdentityKey(name));

// ---- the dialog's checks, design and save -----------------------------------------------------

export interface WardrobeDraft {
  name: string;
  fromSc: string;
  toSc: string;
  requirement: string;
  redesignReason: string;
  clothing: string;
}

export const emptyWardrobeDraft = (): WardrobeDraft => ({
  name: '',
  fromSc: '',
  toSc: '',
  requirement: '',
  redesignReason: '',
  clothing: '',
});

const fail = (language: TextLanguage, key: string, vars?: Record<string, string>): never => {
  throw new Error(assetText(language, `wardrobe.error.${key}`, vars));
};

/** Checks a range against the EP's shots; no bounds at all is an empty range. */
export function checkWardrobeRange(episode: Pick<EpisodeShotContext, 'scenes'>, from: string, to: string, language: TextLanguage): void {
  const a = trimName(from);
  const b = trimName(to);
  if (!a && !b) return;
  if (!a || !b) fail(language, 'rangeHalf');
  const ids = episode.scenes.map((shot) => shot.id);
  const ia = ids.indexOf(a);
  const ib = ids.indexOf(b);
  if (ia < 0 || ib < 0) fail(language, 'rangeOutside');
  if (ia > ib) fail(language, 'rangeReversed');
}

export interface WardrobeDesignInput {
  draft: WardrobeDraft;
  episode: EpisodeShotContext | null | undefined;
  scriptText: string;
  language: TextLanguage;
}

/** The prompt of an AI wardrobe design, after the dialog's checks (which throw). */
export function wardrobeDesignPrompt({ draft, episode, scriptText, language }: WardrobeDesignInput): string {
  const name = trimName(draft.name);
  if (!name) fail(language, 'nameFirst');
  if (!episode) return fail(language, 'episode');
  if (!trimName(draft.fromSc) || !trimName(draft.toSc)) fail(language, 'range');
  checkWardrobeRange(episode, draft.fromSc, draft.toSc, language);
  if (!scriptText.trim()) fail(language, 'scriptEmpty');
  if (!episode.storyboardContent.trim()) fail(language, 'storyboardEmpty');
  const requirement = trimName(draft.requirement);
  return [
    `请你为 ${name} 角色，完成在下面剧本情节的换装设计。`,
    requirement ? `用户前置要求：${requirement}。你必须严格按照用户要求来生成。` : '',
    `以下是 ${episode.label} 的剧本:\n${scriptText}`,
    `以下是分镜文件:\n${episode.storyboardContent}`,
    '请只输出严格 JSON，不要输出 Markdown 或解释文字。顶层必须包含 character_wardrobe 数组，并且只返回该角色的一条设计；字段为 name、from_sc、to_sc、redesign_reason、clothing。',
  ]
    .filter((line) => line.trim())
    .join('\n');
}

/** The reason and clothing of a wardrobe design reply. */
export function parseWardrobeDesign(reply: string, name: string, language: TextLanguage): { redesignReason: string; clothing: string } {
  const value = parseAiJson(reply);
  let entries: JsonObject[] = [];
  if (Array.isArray(value)) entries = value.filter(isJsonObject);
  else if (isJsonObject(value) && Array.isArray(value.character_wardrobe)) entries = value.character_wardrobe.filter(isJsonObject);
  if (entries.length === 0 && isJsonObject(value) && ('clothing' in value || 'redesign_reason' in value)) entries = [value];
  const wanted = trimName(name).toLowerCase();
  const entry = entries.find((e) => trimName(e.name).toLowerCase() === wanted) ?? entries[0];
  if (!entry) return fail(language, 'noDesign');
  const redesignReason = first(entry, ['redesign_reason', 'redesignReason', 'design_reason', 'reason', '换装原因', '设计目的']);
  const clothing = first(entry, ['clothing', 'costume', '服装描述', '服装']);
  if (!redesignReason && !clothing) fail(language, 'designIncomplete');
  return { redesignReason, clothing };
}

export interface SaveWardrobeInput {
  store: AssetFileStore;
  projectId: string;
  projectPath: string;
  draft: WardrobeDraft;
  episode: EpisodeShotContext | null | undefined;
  method: 'ai' | 'existing';
  chosen?: ExistingWardrobeOption | null;
  language: TextLanguage;
}

async function readWardrobeFile(store: AssetFileStore, projectId: string, part: number, language: TextLanguage) {
  for (const path of wardrobeFileCandidates(part)) {
    let text: string;
    try {
      text = await store.readProjectTextFile(projectId, path);
    } catch (error) {
      if (isProjectFileNotThere(error)) continue;
      // A file that is there but cannot be read is neither passed over for the next name nor
      // written over.
      return fail(language, 'fileReadFailed', { path, error: errorText(error) });
    }
    try {
      return { path, file: parseWardrobeFile(text) };
    } catch {
      // Writing over a file that cannot be read would throw its wardrobes away.
      return fail(language, 'unreadableFile', { path });
    }
  }
  return { path: wardrobeFilePath(part), file: { entries: [], wrapper: {} } as WardrobeFile };
}

// Runs `step` holding the write queues of all the paths, taken in the order given. Which of a
// part's names a save writes is known only once it has read them, so it holds both; saves take
// them in the same order and every other writer of a wardrobe file holds one name only, so no
// two holders ever wait on each other.
function queueOnPaths<T>(projectId: string, paths: readonly string[], step: () => Promise<T>): Promise<T> {
  const [path, ...rest] = paths;
  if (path === undefined) return step();
  return queueFileWrite(projectFileQueueKey(projectId, path), () => queueOnPaths(projectId, rest, step));
}

/**
 * Adds the draft as a wardrobe of the EP. Runs in the write queues of both names the part's file
 * may have, so it is serialised with every edit and deletion of the one it writes: the file is
 * read fresh, checked for a wardrobe of the same character and range, the reused image is copied
 * under the new stem, and the file is written with the new entry appended. Returns the entry.
 */
export async function saveWardrobe(input: SaveWardrobeInput): Promise<WardrobeEntry> {
  const { store, projectId, draft, episode, method, chosen, language } = input;
  const name = trimName(draft.name);
  if (!name) fail(language, 'name');
  if (!episode) return fail(language, 'episode');
  if (!trimName(draft.fromSc) || !trimName(draft.toSc)) fail(language, 'range');
  if (method === 'existing' && !chosen?.thumbnailPath) fail(language, 'chooseExisting');
  // The range is checked against the episode's shots as they are now, not as the dialog loaded them.
  checkWardrobeRange(await readEpisodeNow(store, projectId, episode.partNum, language), draft.fromSc, draft.toSc, language);
  const fromSc = trimName(draft.fromSc);
  const toSc = trimName(draft.toSc) || fromSc;
  const part = episode.partNum;
  return queueOnPaths(projectId, wardrobeFileCandidates(part), async () => {
    const { path, file } = await readWardrobeFile(store, projectId, part, language);
    const duplicate = file.entries.some(
      (entry) => trimName(entry.name).toLowerCase() === name.toLowerCase() && wardrobeFrom(entry) === fromSc && wardrobeTo(entry) === toSc,
    );
    if (duplicate) fail(language, 'duplicate');
    if (method === 'existing' && chosen) {
      const dir = trimName(input.projectPath).replace(/[\\/]+$/, '');
      if (!dir) fail(language, 'noProjectPath');
      if (!isImagePath(chosen.thumbnailPath)) fail(language, 'badImage');
      const target = `${wardrobeImageDir(part)}/${wardrobeStem(name, fromSc, toSc)}.${extensionOf(chosen.thumbnailPath)}`;
      await store.copyLocalFileToProject(projectId, `${dir}/${chosen.thumbnailPath}`, target);
    }
    const entry: WardrobeEntry = {
      ...(method === 'existing' && chosen ? withoutBookkeeping(chosen.raw) : {}),
      name,
      from_sc: fromSc,
      to_sc: toSc,
      redesign_reason: trimName(draft.redesignReason),
      clothing: trimName(draft.clothing),
    };
    const wrapper = file.wrapper;
    await store.writeProjectTextFile(projectId, path, formatWardrobeFile({ entries: [...file.entries, entry], wrapper }));
    return entry;
  });
}

// ---- the AI design ------------------------------------------------------------------------------

export interface WardrobeDesignRun {
  store: AssetFileStore;
  projectId: string;
  projectCode: string;
  /** The episode the dialog has chosen. */
  part: number;
  draft: WardrobeDraft;
  language: TextLanguage;
  taskCode: string;
  timeoutSeconds: number;
  client(): Promise<{
    design_wardrobe(options: { project_code: string; content: string; task_code: string; timeout?: number }): Promise<string>;
  }>;
}

/**
 * The AI design of an outfit: the episode's storyboard and script are read when it runs, with
 * reads that fail, so the prompt holds what is on disk and a file that cannot be read or does not
 * parse stops the design, naming it, before it is paid for.
 */
export async function designWardrobe(run: WardrobeDesignRun): Promise<{ redesignReason: string; clothing: string }> {
  const { store, projectId, part, language } = run;
  const episode = await readEpisodeNow(store, projectId, part, language);
  const scriptText = (await readProjectTextIfThere(store, projectId, episode.scriptRelativePath)) ?? '';
  const client = await run.client();
  const reply = await client.design_wardrobe({
    project_code: run.projectCode,
    content: wardrobeDesignPrompt({ draft: run.draft, episode, scriptText, language }),
    task_code: run.taskCode,
    timeout: run.timeoutSeconds,
  });
  return parseWardrobeDesign(reply, run.draft.name, language);
}

/**
 * One episode's shots as the files are now, with reads that fail: a folder that does not list, or
 * a storyboard that cannot be read or does not parse, rejects naming it.
 */
async function readEpisodeNow(store: AssetFileStore, projectId: string, part: number, language: TextLanguage): Promise<EpisodeShotContext> {
  const files = (await listEpisodeFiles(store, projectId)).find((episode) => episode.part === part);
  if (!files) return fail(language, 'episode');
  const storyboardContent = (await readProjectTextIfThere(store, projectId, files.storyboardPath)) ?? '';
  parseProjectJsonText(files.storyboardPath, storyboardContent, { empty: () => null, language });
  if (!storyboardContent.trim()) return fail(language, 'episode');
  return episodeContextOf(part, files.scriptRelativePath, storyboardContent);
}

// ---- wardrobe image prompt ------------------------------------------------------------------

export function wardrobeImagePrompt(entry: WardrobeEntry, baseAppearance: string, style: string, mainOnly: boolean): string {
  const name = trimName(entry.name);
  const line = (label: string, value: string) => (value ? `${label}${value}` : '');
  return [
    mainOnly ? `请基于参考的角色主图为“${name}”生成换装后的角色参考图。` : `请基于角色三视图为“${name}”生成换装后的三视图参考图。`,
    line('画面风格：', trimName(style)),
    line('角色基础外貌：', trimName(baseAppearance)),
    line('换装原因：', first(entry, ['redesign_reason', 'redesignReason', 'reason'])),
    line('服装概述：', trimName(entry.clothing)),
    line('服装正面：', trimName(entry.full_body_front)),
    line('服装背面：', trimName(entry.full_body_back)),
    line('服装侧面：', trimName(entry.full_body_side)),
    mainOnly
      ? '要求：与参考主图保持完全相同的构图、机位、版式、姿势、取景和身体比例；保持同一角色的身份、五官、发型和体型不变，只替换服装和配饰；不要生成其他视图或拼图，不要出现文字、水印或多人同框。'
      : '要求：保持角色身份、发型和五官一致，只改变服装；输出正面、背面、侧面和正面特写，白色背景，避免文字、水印、多人同框。',
  ]
    .filter(Boolean)
    .join('\n');
}
