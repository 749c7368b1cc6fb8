import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { candidateStems, fileSafeName, nameIdentityKey, naturalChineseCompare, trimName } from '../../../lib/names';
import { voiceCandidates, voicePrompt, type VoiceCandidate } from './cardTexts';
import {
  AUDIO_EXTENSIONS,
  CHARACTER_THUMBNAIL_DIR,
  CHARACTER_VIDEO_DIR,
  extensionOf,
  IMAGE_EXTENSIONS,
  LOCAL_VOICE_REFERENCE_SUFFIX,
  REF_VIDEO_VOICE_EXTENSIONS,
  stemOfPath,
  VIDEO_EXTENSIONS,
  VOICE_DIR,
} from './files';
import type { AssetRecord } from './records';
import { assetText, type TextLanguage } from './texts';

// Character voices without the files: the voice mapping document, the limits an uploaded voice
// or reference video must meet, the names the voice files are written under, the narrator's
// choices, and the decisions and texts of a batch of voice generations. Probing, copying and the
// cloud belong to the caller; everything here takes the facts it needs as arguments.

// ---- texts ----------------------------------------------------------------------------------

export const voiceText = (language: TextLanguage, key: string, vars: Record<string, string | number> = {}): string =>
  assetText(language, `voices.${key}`, vars);

const listSeparator = (language: TextLanguage) => (language === 'en' ? '; ' : '；');

// ---- ordering -------------------------------------------------------------------------------

// ---- the mapping document ---------------------------------------------------------------------

export const VOICE_MAPPING_PATH = `${VOICE_DIR}/character_voice_mapping.json`;
export const NARRATOR_MAPPING_KEY = '旁白';
export const VOICE_SOURCE_FILE = '音色文件';
export const VOICE_SOURCE_REFERENCE_VIDEO = '参考视频音色';
export type VoiceSource = typeof VOICE_SOURCE_FILE | typeof VOICE_SOURCE_REFERENCE_VIDEO;

/** Per character name, its entry (`voice_source`, optional `voice_prompt`, other keys kept). */
export type VoiceMapping = Record<string, JsonObject>;

export interface VoiceMappingConfigInfo {
  version: string;
  description: string;
  created_date: string;
  usage: string;
}

/** "2026-12-17": the UTC date of `now`. */
export function utcDateText(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${String(now.getUTCFullYear()).padStart(4, '0')}-${pad(now.getUTCMonth() + 1)}-${pad(now.getUTCDate())}`;
}

export function voiceMappingConfigInfo(now: Date): VoiceMappingConfigInfo {
  return {
    version: '1.2',
    description: '角色音色配置文件，记录最终音色来源',
    created_date: utcDateText(now),
    usage: '用于配置精品流程--流水线模式角色的最终音色来源（音色文件 / 参考视频音色），不再记录倍速设置',
  };
}

function parseDocument(text: string | null | undefined): JsonObject {
  if (!text || !text.trim()) return {};
  try {
    const value: unknown = JSON.parse(text);
    return isJsonObject(value) ? value : {};
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: the mapping as shown; writes read the file through readProjectJsonFile and stop on a damaged one
    return {};
  }
}

/** The mapping of a file's text; a missing, unparseable or non-object mapping reads as empty. */
export function parseVoiceMapping(text: string | null | undefined): VoiceMapping {
  const mapping = parseDocument(text).character_voice_mapping;
  if (!isJsonObject(mapping)) return {};
  const out: VoiceMapping = {};
  for (const [name, entry] of Object.entries(mapping)) if (isJsonObject(entry)) out[name] = { ...entry };
  return out;
}

/** The mapping with "旁白" first and the other names in natural Chinese order. */
export function orderVoiceMapping(mapping: VoiceMapping): VoiceMapping {
  const names = Object.keys(mapping).sort((a, b) => {
    if (a === NARRATOR_MAPPING_KEY || b === NARRATOR_MAPPING_KEY)
      return a === NARRATOR_MAPPING_KEY ? (b === NARRATOR_MAPPING_KEY ? 0 : -1) : 1;
    return naturalChineseCompare(a, b);
  });
  const out: VoiceMapping = {};
  for (const name of names) out[name] = mapping[name];
  return out;
}

/**
 * The file text of a mapping (pretty JSON and a newline). Every entry loses `voice_name`, the
 * configuration block is written anew with today's UTC date, and the other top-level keys of
 * the previous text (when given) are kept.
 */
export function serializeVoiceMapping(mapping: VoiceMapping, now: Date, previousText?: string | null): string {
  const clean: VoiceMapping = {};
  for (const [name, entry] of Object.entries(orderVoiceMapping(mapping))) {
    const { voice_name: _dropped, ...rest } = entry;
    clean[name] = rest;
  }
  const document = { ...parseDocument(previousText), character_voice_mapping: clean, config_info: voiceMappingConfigInfo(now) };
  return `${JSON.stringify(document, null, 2)}\n`;
}

/** The mapping key that names the character: the same text, else the same identity; "" when none. */
export function voiceMappingKey(mapping: VoiceMapping, name: unknown): string {
  const trimmed = trimName(name);
  if (trimmed && Object.prototype.hasOwnProperty.call(mapping, trimmed)) return trimmed;
  const key = nameIdentityKey(name);
  if (!key) return '';
  return Object.keys(mapping).find((candidate) => nameIdentityKey(candidate) === key) ?? '';
}

export function voiceMappingEntry(mapping: VoiceMapping, name: unknown): JsonObject | undefined {
  const key = voiceMappingKey(mapping, name);
  return key ? mapping[key] : undefined;
}

export interface VoiceEntryChange {
  source: VoiceSource;
  /** A text sets the prompt, null removes it, absent keeps what is there. */
  prompt?: string | null;
}

/** The mapping with the character's entry set; other keys of the entry stay. */
export function setVoiceEntry(mapping: VoiceMapping, name: unknown, change: VoiceEntryChange): VoiceMapping {
  const trimmed = trimName(name);
  if (!trimmed) return mapping;
  const key = voiceMappingKey(mapping, trimmed) || trimmed;
  const { voice_name: _dropped, ...entry } = mapping[key] ?? {};
  const next: JsonObject = { ...entry, voice_source: change.source };
  if (change.prompt === null) delete next.voice_prompt;
  else if (typeof change.prompt === 'string') next.voice_prompt = change.prompt;
  const out = removeVoiceEntry(mapping, key);
  out[trimmed] = next;
  return out;
}

/** The mapping without the character's entry. */
export function removeVoiceEntry(mapping: VoiceMapping, name: unknown): VoiceMapping {
  const key = voiceMappingKey(mapping, name);
  const out: VoiceMapping = { ...mapping };
  if (key) delete out[key];
  return out;
}

/**
 * The mapping with `from`'s entry moved to `to` (the old entry of `to` replaced); `moved` is
 * false, and the mapping unchanged, when `from` has no entry.
 */
export function renameVoiceEntry(mapping: VoiceMapping, from: unknown, to: unknown): { mapping: VoiceMapping; moved: boolean } {
  const fromKey = voiceMappingKey(mapping, from);
  const target = trimName(to);
  if (!fromKey || !target) return { mapping, moved: false };
  const entry = mapping[fromKey];
  const out = removeVoiceEntry(removeVoiceEntry(mapping, fromKey), target);
  out[target] = { ...entry };
  return { mapping: out, moved: true };
}

// ---- file names -------------------------------------------------------------------------------

// Every path is built from the file-safe stem of the name; the raw name only ever meets listed
// file names (see the candidate lookups of ./files).

export type VoiceExtension = (typeof AUDIO_EXTENSIONS)[number];
const isVoiceExtension = (ext: string): ext is VoiceExtension => (AUDIO_EXTENSIONS as readonly string[]).includes(ext);

export const ORIGINAL_GENERATED_SUFFIX = '_original_generated';
export const FROM_REFERENCE_VIDEO_SUFFIX = '_from_ref_video';

const stem = (name: unknown) => fileSafeName(name);

export const voiceFilePath = (name: unknown, ext: VoiceExtension) => `${VOICE_DIR}/${stem(name)}.${ext}`;
export const originalGeneratedVoicePath = (name: unknown, ext: VoiceExtension) =>
  `${VOICE_DIR}/${stem(name)}${ORIGINAL_GENERATED_SUFFIX}.${ext}`;
export const referenceVideoPath = (name: unknown) => `${CHARACTER_VIDEO_DIR}/${stem(name)}.mp4`;
export const referenceVideoThumbnailPath = (name: unknown) => `${CHARACTER_THUMBNAIL_DIR}/${stem(name)}.jpg`;
export const referenceVideoVoicePath = (name: unknown) => `${VOICE_DIR}/${stem(name)}${FROM_REFERENCE_VIDEO_SUFFIX}.wav`;
export const localReferenceVideoPath = (name: unknown) => `${CHARACTER_VIDEO_DIR}/${stem(name)}${LOCAL_VOICE_REFERENCE_SUFFIX}.mp4`;
export const localReferenceThumbnailPath = (name: unknown) => `${CHARACTER_THUMBNAIL_DIR}/${stem(name)}${LOCAL_VOICE_REFERENCE_SUFFIX}.jpg`;

const stemKeys = (name: unknown, suffix = '') => new Set(candidateStems(name).map((s) => `${s}${suffix}`.trim().toLowerCase()));

function listedMatches(listed: readonly string[], stems: Set<string>, extensions: readonly string[], keep: readonly string[]): string[] {
  const kept = new Set(keep.map((name) => name.slice(name.lastIndexOf('/') + 1).toLowerCase()));
  return listed.filter((name) => {
    const file = name.slice(name.lastIndexOf('/') + 1);
    return extensions.includes(extensionOf(file)) && stems.has(stemOfPath(file).trim().toLowerCase()) && !kept.has(file.toLowerCase());
  });
}

/**
 * Of the listed names of the voices folder, the character's voices (`<names>.<wav|mp3>`) other
 * than `keep`, as project paths.
 */
export const staleVoiceFiles = (listed: readonly string[], name: unknown, keep: readonly string[] = []) =>
  listedMatches(listed, stemKeys(name), AUDIO_EXTENSIONS, keep).map((file) => `${VOICE_DIR}/${file}`);

/** Of the listed names of the voices folder, the sounds taken from the character's reference videos. */
export const referenceVideoVoiceFiles = (listed: readonly string[], name: unknown) =>
  listedMatches(listed, stemKeys(name, FROM_REFERENCE_VIDEO_SUFFIX), REF_VIDEO_VOICE_EXTENSIONS, []).map((file) => `${VOICE_DIR}/${file}`);

/** Of the listed names of the voices folder, the narrator's original voices other than `keep`. */
export const staleOriginalVoiceFiles = (listed: readonly string[], name: unknown, keep: readonly string[] = []) =>
  listedMatches(listed, stemKeys(name, ORIGINAL_GENERATED_SUFFIX), AUDIO_EXTENSIONS, keep).map((file) => `${VOICE_DIR}/${file}`);

/** The listed file names of the three folders a character's voice files live in. */
export interface VoiceFolderListing {
  voices: readonly string[];
  videos: readonly string[];
  thumbnails: readonly string[];
}

const inDir = (dir: string, files: readonly string[]) => files.map((file) => `${dir}/${file}`);

/** The character's locally made reference videos and their thumbnails, other than `keep`. */
export function localReferenceFiles(listing: VoiceFolderListing, name: unknown, keep: readonly string[] = []): string[] {
  const stems = stemKeys(name, LOCAL_VOICE_REFERENCE_SUFFIX);
  return [
    ...inDir(CHARACTER_VIDEO_DIR, listedMatches(listing.videos, stems, VIDEO_EXTENSIONS, keep)),
    ...inDir(CHARACTER_THUMBNAIL_DIR, listedMatches(listing.thumbnails, stems, IMAGE_EXTENSIONS, keep)),
  ];
}

/** The character's uploaded reference videos and their thumbnails, other than `keep`. */
export function referenceVideoFiles(listing: VoiceFolderListing, name: unknown, keep: readonly string[] = []): string[] {
  const stems = stemKeys(name);
  return [
    ...inDir(CHARACTER_VIDEO_DIR, listedMatches(listing.videos, stems, VIDEO_EXTENSIONS, keep)),
    ...inDir(CHARACTER_THUMBNAIL_DIR, listedMatches(listing.thumbnails, stems, IMAGE_EXTENSIONS, keep)),
  ];
}

export interface VoiceReplacementPlan {
  /** The narrator's generated voice is also kept as its original generated voice. */
  originalCopy: { from: string; to: string } | null;
  /** Files removed once the new voice is in place. */
  deletions: string[];
  /** Whether a local reference video is made from the new voice (never for the narrator). */
  synthesiseReference: boolean;
}

/**
 * What follows writing a character's new voice `voicePath` (upload, generation or the
 * narrator's pick): the other voice variants and reference-video sounds go; the narrator loses
 * its local reference video, and a generated narrator voice is copied to its original generated
 * voice (other originals removed); anyone else gets a local reference video made.
 */
export function voiceReplacementPlan(input: {
  name: unknown;
  isNarrator: boolean;
  voicePath: string;
  generated: boolean;
  listing: VoiceFolderListing;
}): VoiceReplacementPlan {
  const { name, isNarrator, voicePath, generated, listing } = input;
  const ext = extensionOf(voicePath);
  const originalCopy =
    isNarrator && generated && isVoiceExtension(ext) ? { from: voicePath, to: originalGeneratedVoicePath(name, ext) } : null;
  const deletions = [
    ...staleVoiceFiles(listing.voices, name, [voicePath]),
    ...referenceVideoVoiceFiles(listing.voices, name),
    ...(originalCopy ? staleOriginalVoiceFiles(listing.voices, name, [originalCopy.to]) : []),
    ...(isNarrator ? localReferenceFiles(listing, name) : []),
  ];
  return { originalCopy, deletions, synthesiseReference: !isNarrator };
}

/** The files a new reference video makes stale, its own new files excepted. */
export function referenceVideoUploadDeletions(listing: VoiceFolderListing, name: unknown): string[] {
  const kept = [referenceVideoPath(name), referenceVideoThumbnailPath(name), referenceVideoVoicePath(name)];
  return [
    ...staleVoiceFiles(listing.voices, name),
    ...listedMatches(listing.voices, stemKeys(name, FROM_REFERENCE_VIDEO_SUFFIX), REF_VIDEO_VOICE_EXTENSIONS, kept).map(
      (file) => `${VOICE_DIR}/${file}`,
    ),
    ...referenceVideoFiles(listing, name, kept),
    ...localReferenceFiles(listing, name),
  ];
}

// ---- limits -----------------------------------------------------------------------------------

export const VOICE_SAMPLE_SECONDS = 4;
/** A cut voice is accepted up to this length (the trimmer may land a little past 4 s). */
export const CUT_TOLERANCE_SECONDS = 4.1;
export const UPLOAD_VOICE_MIN_SECONDS = 2;
export const UPLOAD_VOICE_MAX_SECONDS = 15;
export const REFERENCE_VIDEO_MAX_SECONDS = 4.5;
export const VOICE_GENERATION_LIMIT = 5;
export const VOICE_GENERATION_TIMEOUT_SECONDS = 1000;
export const VOICE_PROGRESS_TICK_MS = 1500;

const seconds = (value: number) => (Number.isFinite(value) ? value.toFixed(2) : String(value));

/** The refusal of a picked voice file's extension, else null. */
export function voiceFileExtensionRefusal(path: string, language: TextLanguage): string | null {
  return isVoiceExtension(extensionOf(path)) ? null : voiceText(language, 'upload.voiceExtension');
}

/** The refusal of an uploaded voice's duration (2 to 15 s), else null. */
export function voiceFileDurationRefusal(durationSeconds: number, language: TextLanguage): string | null {
  const ok = Number.isFinite(durationSeconds) && durationSeconds >= UPLOAD_VOICE_MIN_SECONDS && durationSeconds <= UPLOAD_VOICE_MAX_SECONDS;
  return ok ? null : voiceText(language, 'upload.voiceDuration', { seconds: seconds(durationSeconds) });
}

/** The first refusal of an uploaded voice file (extension, then duration), else null. */
export function voiceUploadRefusal(facts: { path: string; durationSeconds: number }, language: TextLanguage): string | null {
  return voiceFileExtensionRefusal(facts.path, language) ?? voiceFileDurationRefusal(facts.durationSeconds, language);
}

export interface ReferenceVideoFacts {
  path: string;
  /** Probed only once the extension passed; absent means not probed yet. */
  durationSeconds?: number;
  /** Probed only once the duration passed. */
  hasAudio?: boolean;
}

/**
 * The first refusal of a reference video in the order the facts are probed: not mp4, unreadable
 * duration, longer than 4.5 s, no audio stream; null when every given fact passes. A fact not
 * given yet is not judged, so the caller may probe one step at a time.
 */
export function referenceVideoRefusal(facts: ReferenceVideoFacts, language: TextLanguage): string | null {
  if (extensionOf(facts.path) !== 'mp4') return voiceText(language, 'upload.videoExtension');
  if (facts.durationSeconds === undefined) return null;
  const d = facts.durationSeconds;
  if (!Number.isFinite(d) || d <= 0) return voiceText(language, 'upload.videoUnreadable');
  if (d > REFERENCE_VIDEO_MAX_SECONDS) return voiceText(language, 'upload.videoTooLong', { seconds: seconds(d) });
  if (facts.hasAudio === false) return voiceText(language, 'upload.videoNoAudio');
  return null;
}

/** Whether adding a reference video would replace the character's current voice file (ask first). */
export const referenceVideoReplacesVoice = (entry: JsonObject | undefined, hasVoiceFile: boolean) =>
  hasVoiceFile || trimName(entry?.voice_source) === VOICE_SOURCE_FILE;

/** Whether a voice of this length is cut to the sample length. */
export const needsVoiceCut = (durationSeconds: number) => Number.isFinite(durationSeconds) && durationSeconds > VOICE_SAMPLE_SECONDS;

/** The failure of a cut judged by the length read back, else null. */
export function voiceCutRefusal(durationAfterSeconds: number, language: TextLanguage): string | null {
  const ok = Number.isFinite(durationAfterSeconds) && durationAfterSeconds > 0 && durationAfterSeconds <= CUT_TOLERANCE_SECONDS;
  return ok ? null : voiceText(language, 'cut.failed');
}

/** The failure of a generated voice whose length reads as zero or less, else null. */
export const generatedVoiceDurationRefusal = (durationSeconds: number, language: TextLanguage): string | null =>
  Number.isFinite(durationSeconds) && durationSeconds > 0 ? null : voiceText(language, 'batch.invalidDuration');

// ---- local reference video ------------------------------------------------------------------

/**
 * Whether the local reference video is left as it is: only when both modification times are
 * known and the reference video is newer than the voice.
 */
export function keepsReferenceVideo(voiceModifiedMs: number | null | undefined, referenceModifiedMs: number | null | undefined): boolean {
  const known = (v: number | null | undefined): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0;
  return known(voiceModifiedMs) && known(referenceModifiedMs) && referenceModifiedMs > voiceModifiedMs;
}

export interface CharacterImages {
  turnaround?: string;
  mainImage?: string;
}

/** The picture a voice or a reference video is made from: the turnaround, else the main image; "" when none. */
export const voiceSourceImage = ({ turnaround, mainImage }: CharacterImages) => trimName(turnaround) || trimName(mainImage);

/** The note left when a character has no picture to make its reference video from. */
export const missingReferenceImageNote = (name: string, language: TextLanguage) => voiceText(language, 'reference.missingImage', { name });
export const referenceUpdateFailedNote = (name: string, text: string, language: TextLanguage) =>
  voiceText(language, 'reference.updateFailed', { name, text });

/** The upload's success text: a note from the reference video turns it into a warning. */
export function voiceUploadedToast(name: string, note: string, language: TextLanguage): { level: 'success' | 'warning'; text: string } {
  return note
    ? { level: 'warning', text: voiceText(language, 'upload.voiceAddedWithNote', { name, note }) }
    : { level: 'success', text: voiceText(language, 'upload.voiceAdded', { name }) };
}

// ---- project paths --------------------------------------------------------------------------

const segmentsOf = (path: string) => path.replace(/\\/g, '/').split('/');

function resolveSegments(segments: readonly string[]): string[] | null {
  const out: string[] = [];
  for (const segment of segments) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') {
      if (out.length === 0) return null;
      out.pop();
    } else out.push(segment);
  }
  return out;
}

const isAbsolute = (path: string) => /^(?:[A-Za-z]:[\\/]|[\\/])/.test(path);

/**
 * The project-relative path of a local absolute path inside the project folder; null when it
 * lies elsewhere, is relative, or leaves the folder through "..". Windows drive letters and
 * separators compare without regard to case and slash direction.
 */
export function projectRelativePath(localPath: string, projectPath: string): string | null {
  const path = trimName(localPath);
  const root = trimName(projectPath);
  if (!path || !root || !isAbsolute(path) || !isAbsolute(root)) return null;
  const windows = /^[A-Za-z]:/.test(root);
  const full = resolveSegments(segmentsOf(path));
  const base = resolveSegments(segmentsOf(root));
  if (!full || !base || full.length <= base.length) return null;
  const same = (a: string, b: string) => (windows ? a.toLowerCase() === b.toLowerCase() : a === b);
  if (!base.every((segment, i) => same(segment, full[i]))) return null;
  return full.slice(base.length).join('/');
}

/** A narrator choice's file: a wav/mp3 inside the project, as a project path; else the refusal. */
export function narratorChoiceCheck(
  path: string,
  projectPath: string,
  language: TextLanguage,
): { relativePath: string } | { error: string } {
  const trimmed = trimName(path);
  const relative = isAbsolute(trimmed)
    ? projectRelativePath(trimmed, projectPath)
    : (resolveSegments(segmentsOf(trimmed))?.join('/') ?? null);
  if (!relative || !isVoiceExtension(extensionOf(relative))) return { error: voiceText(language, 'narrator.invalidChoice') };
  return { relativePath: relative };
}

// ---- generation results ---------------------------------------------------------------------

const isUrl = (value: string) => /^https?:\/\//i.test(value);

/** The extension of a result's audio: the URL path's when wav or mp3, else mp3. */
export function resultAudioExtension(result: string): VoiceExtension {
  let path = trimName(result);
  if (isUrl(path)) {
    try {
      path = new URL(path).pathname;
    } catch {
      path = path.replace(/[?#].*$/, '');
    }
  }
  const ext = extensionOf(path);
  return isVoiceExtension(ext) ? ext : 'mp3';
}

export type VoiceResultSource =
  | { kind: 'url'; url: string; extension: VoiceExtension }
  | { kind: 'local'; path: string; relativePath: string; extension: VoiceExtension }
  | { kind: 'invalid'; error: string };

function localPathOf(result: string): string {
  if (!/^file:\/\//i.test(result)) return result;
  try {
    const path = decodeURIComponent(new URL(result).pathname);
    return /^\/[A-Za-z]:\//.test(path) ? path.slice(1) : path;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: an address that does not decode is no local path, and the answer is refused as invalid
    return '';
  }
}

/**
 * Where a voice generation's answer is taken from: an http(s) URL is downloaded; a local path
 * is copied only when it lies inside the project folder, so a reply cannot make the studio read
 * files elsewhere on the machine; anything else is an invalid result path.
 */
export function voiceResultSource(result: unknown, projectPath: string, language: TextLanguage): VoiceResultSource {
  const text = trimName(result);
  if (isUrl(text)) return { kind: 'url', url: text, extension: resultAudioExtension(text) };
  const local = localPathOf(text);
  const relativePath = local ? projectRelativePath(local, projectPath) : null;
  if (!relativePath) return { kind: 'invalid', error: voiceText(language, 'batch.invalidResultPath', { path: text }) };
  return { kind: 'local', path: local, relativePath, extension: resultAudioExtension(local) };
}

// ---- narrator choice ------------------------------------------------------------------------

export const ORIGINAL_VOICE_OPTION = '__original_generated__';

export interface NarratorVoiceOption {
  value: string;
  label: string;
  /** Project path of the voice, to play and to copy. */
  path: string;
}

/**
 * The copy that prepares the narrator's original voice: when none exists yet and the narrator
 * has a wav/mp3 voice, that voice becomes `<S>_original_generated.<ext>`; else null.
 */
export function originalVoicePreparation(
  narratorName: unknown,
  originalPath: string,
  narratorVoicePath: string,
): { from: string; to: string } | null {
  if (trimName(originalPath)) return null;
  const ext = extensionOf(narratorVoicePath);
  if (!trimName(narratorVoicePath) || !isVoiceExtension(ext)) return null;
  return { from: narratorVoicePath, to: originalGeneratedVoicePath(narratorName, ext) };
}

export interface VoicedCharacter {
  name: string;
  isNarrator: boolean;
  /** Project path of the character's voice; "" when it has none. */
  voicePath: string;
}

/** "旁白原生成音色" (when it exists) first, then every other character with a voice by name. */
export function narratorVoiceOptions(
  originalPath: string,
  characters: readonly VoicedCharacter[],
  language: TextLanguage,
): NarratorVoiceOption[] {
  const options: NarratorVoiceOption[] = [];
  if (trimName(originalPath))
    options.push({ value: ORIGINAL_VOICE_OPTION, label: voiceText(language, 'narrator.originalOption'), path: originalPath });
  const others = characters
    .filter((c) => !c.isNarrator && trimName(c.voicePath) && trimName(c.name))
    .sort((a, b) => naturalChineseCompare(trimName(a.name), trimName(b.name)));
  for (const c of others) options.push({ value: `character:${trimName(c.name)}`, label: trimName(c.name), path: c.voicePath });
  return options;
}

// ---- regenerating one voice -------------------------------------------------------------------

/** The regenerate dialog's starting prompt: the mapping's `voice_prompt`, else the default voice prompt. */
export function regenerateVoicePrompt(mapping: VoiceMapping, character: AssetRecord): string {
  return trimName(voiceMappingEntry(mapping, character.name)?.voice_prompt) || voicePrompt(character);
}

/** Why one voice cannot be regenerated (no picture for a non-narrator, then an empty prompt), else null. */
export function regenerateVoiceRefusal(
  character: { isNarrator: boolean; hasImage: boolean },
  prompt: string | undefined,
  language: TextLanguage,
): string | null {
  if (!character.isNarrator && !character.hasImage) return voiceText(language, 'regenerate.missingImage');
  if (prompt !== undefined && !trimName(prompt)) return voiceText(language, 'regenerate.emptyPrompt');
  return null;
}

// ---- voice states and the voice dialog -----------------------------------------------------

export type VoiceState =
  | { status: 'idle' }
  | { status: 'queued' }
  | { status: 'running'; startedAt: number }
  | { status: 'success' }
  | { status: 'error'; error: string };

export const isVoiceBusy = (state: VoiceState | undefined) => state?.status === 'queued' || state?.status === 'running';

/** The states when the dialog opens: queued, running and error kept, else success or idle by the voice. */
export function openingVoiceStates(
  characters: readonly { name: string; hasVoice: boolean }[],
  previous: ReadonlyMap<string, VoiceState>,
): Map<string, VoiceState> {
  const out = new Map<string, VoiceState>();
  for (const c of characters) {
    const state = previous.get(c.name);
    if (state && (state.status === 'queued' || state.status === 'running' || state.status === 'error')) out.set(c.name, state);
    else out.set(c.name, c.hasVoice ? { status: 'success' } : { status: 'idle' });
  }
  return out;
}

export interface VoiceDialogRow {
  name: string;
  sceneCount: number;
  sceneCountText: string;
  voicePath: string;
}

/** The voice dialog's rows: most scenes first, then by name; "待分镜" without storyboards. */
export function voiceDialogRows(
  characters: readonly { name: string; voicePath: string }[],
  sceneCounts: ReadonlyMap<string, number>,
  hasStoryboards: boolean,
  language: TextLanguage,
): VoiceDialogRow[] {
  return characters
    .map((c) => {
      const sceneCount = sceneCounts.get(c.name) ?? 0;
      return {
        name: c.name,
        sceneCount,
        sceneCountText: hasStoryboards ? String(sceneCount) : voiceText(language, 'dialog.pendingStoryboard'),
        voicePath: c.voicePath,
      };
    })
    .sort((a, b) => b.sceneCount - a.sceneCount || naturalChineseCompare(a.name, b.name));
}

// ---- batch generation -----------------------------------------------------------------------

export interface VoiceBatchCharacter extends VoiceCandidate {
  isNarrator: boolean;
  /** A main image or a turnaround exists. */
  hasImage: boolean;
}

export interface VoiceBatchRequest<T extends VoiceBatchCharacter> {
  /** An explicit list (one regenerated voice, the one-click run); the skip options do not apply. */
  characters?: readonly T[];
  /** The characters checked in the dialog, used without an explicit list. */
  checked: readonly T[];
  skipExisting: boolean;
  skipWithoutDialogue: boolean;
  /**
   * Storyboards that could not be listed or read ("<file>：<error>"). While there are any, no one is
   * left out for having no dialogue: the storyboard not read may hold theirs.
   */
  unreadStoryboards?: readonly string[];
  states: ReadonlyMap<string, VoiceState>;
  /** Voice jobs the queue runs now. */
  running: number;
  limit?: number;
}

export type VoiceBatchPlan<T> =
  | { kind: 'refused'; level: 'info' | 'warning'; text: string }
  | {
      kind: 'start';
      /** Characters to mark with the missing-image error. */
      missingImage: T[];
      /** The warning naming them, "" when none. */
      warning: string;
      /** Characters to queue; empty means the status becomes idle with `idleStatus`. */
      queued: T[];
      idleStatus: string;
      /** Why characters without dialogue were not left out (storyboards not read), "" when they were. */
      unreadNote: string;
    };

/** What a batch of voice generations does before anything is queued, refusals in their order. */
export function planVoiceBatch<T extends VoiceBatchCharacter>(request: VoiceBatchRequest<T>, language: TextLanguage): VoiceBatchPlan<T> {
  let chosen: readonly T[];
  let unreadNote = '';
  if (request.characters) {
    chosen = request.characters;
  } else {
    if (request.checked.length === 0) return { kind: 'refused', level: 'warning', text: voiceText(language, 'batch.noneChecked') };
    // "Without dialogue" is known only once every storyboard was read.
    const unread = request.unreadStoryboards ?? [];
    const skipWithoutDialogue = request.skipWithoutDialogue && unread.length === 0;
    if (request.skipWithoutDialogue && unread.length > 0) {
      unreadNote = voiceText(language, 'batch.storyboardsUnread', { files: unread.join(language === 'en' ? '; ' : '；') });
    }
    chosen = voiceCandidates(request.checked, request.skipExisting, skipWithoutDialogue);
    if (chosen.length === 0) {
      const key =
        request.skipExisting && request.checked.every((c) => c.hasVoice)
          ? 'batch.allHaveVoices'
          : skipWithoutDialogue && request.checked.every((c) => c.dialogueCount === 0)
            ? 'batch.allWithoutDialogue'
            : 'batch.allSkipped';
      return { kind: 'refused', level: 'info', text: voiceText(language, key) };
    }
  }
  const free = chosen.filter((c) => !isVoiceBusy(request.states.get(c.name)));
  if (free.length === 0) return { kind: 'refused', level: 'info', text: voiceText(language, 'batch.alreadyRunning') };
  const limit = request.limit ?? VOICE_GENERATION_LIMIT;
  if (request.running >= limit)
    return { kind: 'refused', level: 'warning', text: voiceText(language, 'batch.queueFull', { count: limit }) };
  const missingImage = free.filter((c) => !c.isNarrator && !c.hasImage);
  const queued = free.filter((c) => c.isNarrator || c.hasImage);
  const names = missingImage.map((c) => c.name).join(language === 'en' ? ', ' : '、');
  return {
    kind: 'start',
    missingImage,
    warning: missingImage.length > 0 ? voiceText(language, 'batch.missingImages', { names }) : '',
    queued,
    idleStatus: queued.length === 0 ? voiceText(language, 'batch.nothingToGenerate') : '',
    unreadNote,
  };
}

/** The batch's progress percent: max(3, done share, elapsed time towards 95 % over two minutes). */
export function voiceBatchPercent(done: number, total: number, elapsedMs: number): number {
  const share = total > 0 ? (done / total) * 100 : 0;
  const byTime = Math.min(95, (Math.max(0, elapsedMs) / 1000 / 120) * 95);
  return Math.max(3, share, byTime);
}

export const voiceBatchSubmittedText = (total: number, language: TextLanguage) => voiceText(language, 'batch.submitted', { count: total });
export const voiceBatchProgressText = (done: number, total: number, language: TextLanguage) =>
  voiceText(language, 'batch.progress', { done, total });

/** The failure recorded for one character: "<name>：<text>". */
export const characterFailureText = (name: string, text: string, language: TextLanguage) =>
  voiceText(language, 'batch.characterFailed', { name, text });

/** The prompt and reference image of one character's generation. */
export function voiceJobInput(
  character: { isNarrator: boolean },
  images: CharacterImages,
  prompt: string | undefined,
  defaultPrompt: string,
): { prompt: string; referenceImage: string } {
  return { prompt: trimName(prompt) || defaultPrompt, referenceImage: character.isNarrator ? '' : voiceSourceImage(images) };
}

export interface VoiceBatchSummary {
  level: 'success' | 'warning' | 'error';
  message: string;
  status: string;
  detail: string;
}

/**
 * The close of a batch: some successes with warnings → the partial text; no success → the first
 * warning (else the failure text); no warning → done. The status line is always "done" with the
 * counts.
 */
export function voiceBatchSummary(successes: number, warnings: readonly string[], language: TextLanguage): VoiceBatchSummary {
  let level: VoiceBatchSummary['level'];
  let message: string;
  if (warnings.length === 0 && successes > 0) {
    level = 'success';
    message = voiceText(language, 'batch.done');
  } else if (successes > 0) {
    level = 'warning';
    message = voiceText(language, 'batch.partial', { warnings: warnings.join(listSeparator(language)) });
  } else {
    level = warnings.length > 0 ? 'warning' : 'error';
    message = warnings[0] ?? voiceText(language, 'batch.failed');
  }
  return {
    level,
    message,
    status: voiceText(language, 'batch.done'),
    detail: voiceText(language, 'batch.counts', { success: successes, warnings: warnings.length }),
  };
}
