import type { JsonObject } from '../../../lib/aiJson';
import { trimName } from '../../../lib/names';
import type { Project } from '../../../services/projects';
import type { TextLanguage } from '../../assets';
import { fileNameOf } from './assetIndex';
import { REDRAW_PROJECT_TYPE } from './groupOverrides';
import { parseWardrobeName, roleOfName, type GroupShot } from './groupShots';
import { groupsText } from './language';
import {
  NO_SUBTITLES,
  OLDER_REQUIREMENTS_BODIES,
  OLDER_REQUIREMENTS_LEAD,
  OLDER_VOICE_RULE,
  REFERENCE_ITEM_SEPARATOR,
  REFERENCE_LINE_MARKERS,
  REFERENCE_LINE_PREFIX,
  REQUIREMENTS,
  STYLE_PREFIX,
  TAIL_FRAME_NAME,
  TWIN_SENTENCE,
  VOICE_RULE,
  VOICE_SEPARATOR,
  phraseIn,
  type PromptPhrase,
} from './promptPhrases';
import { isWardrobeReference, type ReferenceAssetInfo } from './referenceInfo';

// The prompt text a group is sent with: the reference information line that tells the model what
// each attached file is, the normal form of a prompt (fixed phrases in the interface language), the
// system prompt of a group, and how an edited prompt takes the current references. Every function
// takes the interface language in place of the bilingual text chooser: Chinese unless it is English.

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// ---- reference tokens and the reference line ---------------------------------------------------

const TOKEN = /^(image|video|audio)_(\d+)$/i;

/** The label of a reference's token: "图片<n>", "视频<n>", "音频<n>" (English "Image <n>", …). */
export function referenceTokenLabel(reference: Pick<ReferenceAssetInfo, 'image_token' | 'media_type'>, language: TextLanguage): string {
  const match = TOKEN.exec(trimName(reference.image_token));
  const media = match ? match[1].toLowerCase() : reference.media_type;
  const n = match ? Number(match[2]) : 1;
  return groupsText(language, `prompt.token.${media}`, { n });
}

/** How a prompt mentions a reference: "@" + its token label. */
export const referenceMention = (reference: Pick<ReferenceAssetInfo, 'image_token' | 'media_type'>, language: TextLanguage) =>
  `@${referenceTokenLabel(reference, language)}`;

const isTailFrame = (reference: ReferenceAssetInfo) => reference.media_type === 'image' && reference.reference_subtype === TAIL_FRAME_NAME;

/** The wardrobe range of a reference: its own ends (a missing end takes the other), else its name's. */
function wardrobeRange(reference: ReferenceAssetInfo): { from: string; to: string } | null {
  let from = trimName(reference.wardrobe_from_sc);
  let to = trimName(reference.wardrobe_to_sc);
  if (!from && !to) {
    const span = parseWardrobeName(reference.name);
    if (span) ({ fromSc: from, toSc: to } = span);
  }
  if (!from && !to) return null;
  return { from: from || to, to: to || from };
}

function propBoardNames(reference: ReferenceAssetInfo): string[] {
  const listed = (reference.composite_prop_names ?? []).map(trimName).filter(Boolean);
  if (listed.length > 0) return listed;
  return [trimName(reference.composite_left_name), trimName(reference.composite_right_name)].filter(Boolean);
}

/** The item of one reference in the reference line. */
function referenceItem(reference: ReferenceAssetInfo, language: TextLanguage): string {
  const text = (key: string, vars: Record<string, string>) => groupsText(language, `prompt.item.${key}`, vars);
  const token = referenceTokenLabel(reference, language);
  const name = trimName(reference.name) || fileNameOf(reference.path);
  // A wardrobe name ("<role>_<from>_<to>") stands for its role.
  const wardrobeRole = trimName(reference.wardrobe_base_role_name) || trimName(reference.voice_role_name) || roleOfName(name);
  if (isTailFrame(reference)) return text('tailFrame', { token });
  if (reference.media_type === 'video') {
    if (!isWardrobeReference(reference)) return text('video', { token, name });
    const range = wardrobeRange(reference);
    const change = range ? groupsText(language, 'prompt.item.changeRange', range) : groupsText(language, 'prompt.item.change');
    return text('wardrobeVideo', { token, role: wardrobeRole, change });
  }
  if (reference.media_type === 'audio') {
    return text('audio', { token, role: trimName(reference.voice_role_name) || name });
  }
  const props = propBoardNames(reference);
  if (props.length >= 3) {
    return text('propBoard', { token, names: props.join(groupsText(language, 'prompt.item.propNameSeparator')) });
  }
  if (props.length === 2) return text('propPair', { token, left: props[0], right: props[1] });
  if (reference.kind === 'character' && reference.reference_subtype.startsWith('换装')) {
    const role = trimName(reference.wardrobe_base_role_name) || roleOfName(name);
    const range = wardrobeRange(reference);
    return range ? text('wardrobeImageRange', { token, role, ...range }) : text('wardrobeImage', { token, role });
  }
  return text(reference.kind, { token, name });
}

/** The reference information line of `references`, or "" when there are none. */
export function referenceInfoLine(references: readonly ReferenceAssetInfo[], language: TextLanguage): string {
  if (references.length === 0) return '';
  const items = references.map((reference) => referenceItem(reference, language));
  return phraseIn(REFERENCE_LINE_PREFIX, language) + items.join(phraseIn(REFERENCE_ITEM_SEPARATOR, language));
}

// ---- normal form ---------------------------------------------------------------------------------

const bothForms = (phrase: PromptPhrase) => new RegExp(`${escapeRegExp(phrase.zh)}|${escapeRegExp(phrase.en)}`, 'g');

const STYLE_FORMS = new RegExp(`${escapeRegExp(STYLE_PREFIX.zh)}|Visual style: ?`, 'g');
const TWIN_RUN = new RegExp(
  [TWIN_SENTENCE.zh, TWIN_SENTENCE.en].map((sentence) => `(?:${escapeRegExp(sentence)})(?:\\s*${escapeRegExp(sentence)})+`).join('|'),
  'g',
);

const olderRequirements = (lead: boolean) =>
  (['zh', 'en'] as const).flatMap((language) =>
    OLDER_REQUIREMENTS_BODIES.map((body) => escapeRegExp((lead ? OLDER_REQUIREMENTS_LEAD[language] : '') + body[language])),
  );

// The current paragraph (with or without an older lead-in) before the older forms, longest first.
const REQUIREMENTS_FORMS = new RegExp(
  [
    ...(['zh', 'en'] as const).map(
      (language) => `(?:${escapeRegExp(OLDER_REQUIREMENTS_LEAD[language])})?${escapeRegExp(REQUIREMENTS[language])}`,
    ),
    ...olderRequirements(true),
  ].join('|'),
  'g',
);
const BARE_OLDER_REQUIREMENTS = new RegExp(olderRequirements(false).join('|'), 'g');

/**
 * The text trimmed, with its fixed phrases in `language`: the no-subtitles phrase and the style
 * prefix, the first voice rule of each form (older, Chinese, English), doubled twin-character
 * sentences collapsed, and every form of the requirements paragraph (current and older) as the
 * current one; bare older forms give way too while the current paragraph is still absent.
 */
export function normalisePromptText(text: string, language: TextLanguage): string {
  let result = text.trim();
  if (!result) return '';
  const noSubtitles = phraseIn(NO_SUBTITLES, language);
  result = result.replace(bothForms(NO_SUBTITLES), () => noSubtitles);
  const style = phraseIn(STYLE_PREFIX, language);
  result = result.replace(STYLE_FORMS, () => style);
  const voice = phraseIn(VOICE_RULE, language);
  for (const form of [OLDER_VOICE_RULE, VOICE_RULE.zh, VOICE_RULE.en]) result = result.replace(form, () => voice);
  result = result.replace(TWIN_RUN, (run) => (run.startsWith(TWIN_SENTENCE.zh) ? TWIN_SENTENCE.zh : TWIN_SENTENCE.en));
  const requirements = phraseIn(REQUIREMENTS, language);
  result = result.replace(REQUIREMENTS_FORMS, () => requirements);
  if (!result.includes(requirements)) result = result.replace(BARE_OLDER_REQUIREMENTS, () => requirements);
  return withCurrentVoiceSeparator(result, language);
}

/**
 * The separator between the no-subtitles phrase and the voice rule in the current language, and
 * after the rule one space before further text in English, none in Chinese (as the system prompt
 * writes them): a prompt written in Chinese and shown in English must not keep "，" between two
 * English phrases, nor run the rule's full stop into the next sentence.
 */
function withCurrentVoiceSeparator(text: string, language: TextLanguage): string {
  const noSubtitles = phraseIn(NO_SUBTITLES, language);
  const voice = phraseIn(VOICE_RULE, language);
  const joined = new RegExp(`${escapeRegExp(noSubtitles)}(?:, |，|,)${escapeRegExp(voice)}(?: (?=\\S))?(\\S?)`);
  return text.replace(joined, (_, next: string) => {
    const gap = language === 'en' && next !== '' ? ' ' : '';
    return noSubtitles + phraseIn(VOICE_SEPARATOR, language) + voice + gap + next;
  });
}

// ---- the system prompt ------------------------------------------------------------------------

const DROPPED_SHOT_KEYS = ['use_new_set', 'is_changing_space', 'end_state_action', 'voice_content_translate'];

/** A shot as the shots block writes it: its own object without the internal keys, else one made of its fields. */
function shotObject(shot: GroupShot): JsonObject {
  const raw = shot.rawPayload as JsonObject | undefined;
  if (raw && Object.keys(raw).length > 0) {
    const copy: JsonObject = { ...raw };
    for (const key of DROPPED_SHOT_KEYS) delete copy[key];
    return copy;
  }
  const names = (kind: string) => shot.assetRefs.filter((ref) => ref.kind === kind).map((ref) => ref.name);
  return {
    scene_number: shot.sceneId,
    scene_title: shot.title,
    duration: shot.duration > 0 ? shot.duration : 1,
    sound_effects: shot.soundEffects,
    narrator_instructions: shot.narratorInstructions,
    voice_type: shot.voiceType,
    emotion: shot.emotion,
    voice_content: shot.voiceContent,
    scene_description: shot.sceneDescription,
    video_description: shot.videoDescription,
    scene_list: names('scene'),
    character_list: names('character'),
    prop_list: names('prop'),
    env_desc: shot.envDesc,
  };
}

/** The shots block: one shot's object, several shots' array, "{}" for none; indented by 2 spaces. */
export function shotsBlock(shots: readonly GroupShot[]): string {
  if (shots.length === 0) return '{}';
  const objects = shots.map(shotObject);
  return JSON.stringify(objects.length === 1 ? objects[0] : objects, null, 2);
}

/** The project a system prompt reads: its type (redraw projects take no style line) and its style. */
export type PromptProject = Pick<Project, 'projectType'> & { style?: Partial<Pick<Project['style'], 'name' | 'description'>> | null };

/** The group a system prompt is written for. */
export interface PromptGroup {
  shots: readonly GroupShot[];
}

/**
 * The voice rule after the first no-subtitles phrase, unless it is present already; a separator
 * already between the two becomes the current one. In English a space parts the rule from text
 * that follows it directly.
 */
function withVoiceRule(text: string, language: TextLanguage): string {
  const noSubtitles = phraseIn(NO_SUBTITLES, language);
  const voice = phraseIn(VOICE_RULE, language);
  const separator = phraseIn(VOICE_SEPARATOR, language);
  const joined = new RegExp(`${escapeRegExp(noSubtitles)}(?:, |，|,)${escapeRegExp(voice)}`);
  if (joined.test(text)) return text.replace(joined, () => noSubtitles + separator + voice);
  if (text.includes(voice)) return text;
  const at = text.indexOf(noSubtitles);
  if (at < 0) return text;
  const end = at + noSubtitles.length;
  const rest = text.slice(end);
  const gap = language === 'en' && rest !== '' && !/^\s/.test(rest) ? ' ' : '';
  return text.slice(0, end) + separator + voice + gap + rest;
}

/**
 * The prompt the system writes for a group: the reference line of its system references, the
 * no-subtitles phrase with the requirements paragraph, the style line (not in redraw projects) and
 * the shots block, normalised, with the voice rule after the no-subtitles phrase.
 */
export function buildSystemPrompt(
  project: PromptProject,
  group: PromptGroup,
  systemReferences: readonly ReferenceAssetInfo[],
  language: TextLanguage,
): string {
  const lines: string[] = [];
  const referenceLine = referenceInfoLine(systemReferences, language);
  if (referenceLine) lines.push(referenceLine);
  lines.push(phraseIn(NO_SUBTITLES, language) + phraseIn(REQUIREMENTS, language));
  if (trimName(project.projectType) !== REDRAW_PROJECT_TYPE) {
    const style = trimName(project.style?.description) || trimName(project.style?.name);
    if (style) lines.push(phraseIn(STYLE_PREFIX, language) + style);
  }
  lines.push(shotsBlock(group.shots));
  return withVoiceRule(normalisePromptText(lines.join('\n'), language), language);
}

// ---- reference lines in an edited prompt ------------------------------------------------------

/** The first reference marker of a line and where it starts; null when the line is no reference line. */
function markerAt(line: string): { at: number; marker: string } | null {
  let found: { at: number; marker: string } | null = null;
  for (const marker of REFERENCE_LINE_MARKERS) {
    const at = line.indexOf(marker);
    if (at >= 0 && (found === null || at < found.at)) found = { at, marker };
  }
  return found;
}

/** Whether a line is a reference information line (it holds one of the markers). */
export const isReferenceLine = (line: string) => markerAt(line) !== null;
const prefixOf = (line: string) => line.slice(0, markerAt(line)?.at ?? line.length);

const GENERATED_ITEM = [
  /^@?(?:图片|图)\d+(?:是包含（道具：|左侧是)/,
  /^@?(?:图片|图|视频|音频)\d+是（/,
  /^@?image\s*\d+\s+is a prop reference board containing:/i,
  /^@?(?:image|video|audio)\s*\d+\s+is \(/i,
  /^@?image\s*\d+\s+has \(/i,
];

/** Whether an item of a reference line is one the system writes (rather than a note of the user). */
const isGeneratedItem = (item: string) => GENERATED_ITEM.some((pattern) => pattern.test(item));

/** The items after a reference line's marker, split at "；" or ";" outside brackets. */
function itemsOf(line: string): string[] {
  const found = markerAt(line);
  if (!found) return [];
  const body = line.slice(found.at + found.marker.length);
  const items: string[] = [];
  let depth = 0;
  let current = '';
  for (const char of body) {
    if (char === '（' || char === '(') depth += 1;
    else if ((char === '）' || char === ')') && depth > 0) depth -= 1;
    if ((char === '；' || char === ';') && depth === 0) {
      items.push(current);
      current = '';
    } else current += char;
  }
  items.push(current);
  return items.map((item) => item.trim()).filter(Boolean);
}

/**
 * `text` with its first reference line replaced by the line of `references`; the user's notes of
 * the old line (items the system does not write) follow the new items, later reference lines keep
 * only their prefix. A text without a reference line gets the new line first; an empty text gives
 * the new line; no references leave the text as it is.
 */
export function mergeReferencesIntoPrompt(text: string, references: readonly ReferenceAssetInfo[], language: TextLanguage): string {
  const line = referenceInfoLine(references, language);
  if (!line) return text;
  if (!text.trim()) return line;
  const lines = text.split('\n');
  const first = lines.findIndex(isReferenceLine);
  if (first < 0) return `${line}\n${text}`;
  const separator = line.startsWith(REFERENCE_LINE_PREFIX.en) ? REFERENCE_ITEM_SEPARATOR.en : REFERENCE_ITEM_SEPARATOR.zh;
  const notes = itemsOf(lines[first]).filter((item) => !isGeneratedItem(item));
  return lines
    .map((current, index) => {
      if (index === first) return prefixOf(current) + [line, ...notes].join(separator);
      return index > first && isReferenceLine(current) ? prefixOf(current) : current;
    })
    .join('\n');
}

/** The first reference line kept; later ones reduced to their prefix, dropped when it is empty. */
export function keepFirstReferenceLine(text: string): string {
  let seen = false;
  const kept: string[] = [];
  for (const line of text.split('\n')) {
    if (!isReferenceLine(line)) kept.push(line);
    else if (!seen) {
      seen = true;
      kept.push(line);
    } else if (prefixOf(line).trim()) kept.push(prefixOf(line));
  }
  return kept.join('\n');
}

/**
 * A prompt as the editor shows it: the reference text (the first reference line from its marker
 * on, "" when there is none) and the body (every other line, the reference line's prefix kept).
 */
export function splitPrompt(text: string): { referenceText: string; body: string } {
  const lines = keepFirstReferenceLine(text).split('\n');
  const first = lines.findIndex(isReferenceLine);
  if (first < 0) return { referenceText: '', body: lines.join('\n') };
  const line = lines[first];
  const prefix = prefixOf(line);
  const body = [...lines.slice(0, first), ...(prefix.trim() ? [prefix] : []), ...lines.slice(first + 1)];
  return { referenceText: line.slice(prefix.length), body: body.join('\n') };
}

/** The text with a reference line: its own first one, else the line of `references` first. */
export function ensureReferenceLine(text: string, references: readonly ReferenceAssetInfo[], language: TextLanguage): string {
  if (references.length === 0) return text;
  const kept = keepFirstReferenceLine(text);
  if (kept.split('\n').some(isReferenceLine)) return kept;
  const line = referenceInfoLine(references, language);
  return kept.trim() ? `${line}\n${kept}` : line;
}

/** As `mergeReferencesIntoPrompt`, but an empty text stays empty. */
export function replaceReferenceLine(text: string, references: readonly ReferenceAssetInfo[], language: TextLanguage): string {
  return text.trim() ? mergeReferencesIntoPrompt(text, references, language) : text;
}

/** The reference text and the body joined by a line break, leaving out an empty one. */
export const joinPrompt = (referenceText: string, body: string) => [referenceText, body].filter((part) => part.trim() !== '').join('\n');

// ---- submission texts --------------------------------------------------------------------------

/**
 * The line a prompt ends with when the previous clip's last frame goes along: what the frame is for
 * and when to carry its state over. `token` is the frame's token label ("图片9") or its token ("image_9").
 */
export function tailFrameInstruction(token: string, language: TextLanguage): string {
  const label = TOKEN.test(token.trim()) ? referenceTokenLabel({ image_token: token.trim(), media_type: 'image' }, language) : token.trim();
  return groupsText(language, 'prompt.tailFrame', { token: label });
}

const REQUEST_ID = /request id:\s*([a-z0-9]+)/i;

/** The message shown for a platform's failure text: known blocks in plain words, with the request id when there is one. */
export function videoFailureText(raw: unknown, language: TextLanguage): string {
  const text = typeof raw === 'string' ? raw.trim() : '';
  const base = text || groupsText(language, 'prompt.failure.default');
  const match = REQUEST_ID.exec(text);
  const id = match ? groupsText(language, 'prompt.failure.requestId', { id: match[1] }) : '';
  const message = (key: string) => groupsText(language, `prompt.failure.${key}`, { id });
  if (text.includes('OutputVideoSensitiveContentDetected.PolicyViolation') || text.includes('copyright restrictions'))
    return message('copyright');
  if (text.includes('OutputVideoSensitiveContentDetected') || text.includes('sensitive information')) return message('sensitive');
  if (text.includes('PolicyViolation')) return message('policy');
  return base;
}
