import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { naturalChineseCompare } from '../../../lib/names';
import type { TextLanguage } from '../../assets';
import { referenceFlowText } from './language';
import { REFERENCE_FOLDERS, shotListOf } from './scriptRecords';

// Character voices of the reference-image flow without the files: the voice library and its
// cache, the character-voice mapping document, the characters that get a voice card, the voice
// offered to each card, the AI voice match and the custom-voice form. Reading and writing the
// files belongs to ../data.

export const SCRIPT_DIR = REFERENCE_FOLDERS.script;
export const AUDIO_DIR = REFERENCE_FOLDERS.audios;
export const STEP1_PATH = `${SCRIPT_DIR}/step1_out.json`;
export const VOICE_LIBRARY_PATH = `${SCRIPT_DIR}/voice_library.json`;
export const VOICE_MAPPING_FILE = 'character_voice_mapping.json';
export const VOICE_MAPPING_PATH = `${SCRIPT_DIR}/${VOICE_MAPPING_FILE}`;

export const NARRATOR = '旁白';
export const NARRATION_MODE = '解说模式';
export const STORY_MODE = '剧情模式';
export const VOICE_REQUIRED_KEY = '是否需要配音';
export const SPEED_MIN = 0.5;
export const SPEED_MAX = 2;
export const SPEED_STEP = 0.1;
/** The narrator's voice a match must start with; other narrator matches are replaced. */
export const NARRATOR_VOICE_PREFIX = '旁白-女-星辰-保留情感';

const text = (value: unknown): string =>
  typeof value === 'string' ? value : value === null || value === undefined ? '' : typeof value === 'object' ? '' : String(value);
const firstText = (record: JsonObject, keys: readonly string[]) => {
  for (const key of keys) {
    const value = text(record[key]).trim();
    if (value) return value;
  }
  return '';
};

// ---- the voice library ------------------------------------------------------------------------

export interface Voice {
  voice_name: string;
  voice_file: string;
  voice_group: string;
  gender: string;
  style: string;
  description: string;
  voice_id: string;
  preview_url: string;
  platform: string;
  voice_text: string;
}

/**
 * A library entry from a cloud list (`fromCloud`: missing gender and style become "neutral" and
 * "other") or from the cache; camelCase keys are read too. Null without a name.
 */
export function normaliseVoice(raw: unknown, fromCloud: boolean, nameFallback = ''): Voice | null {
  if (!isJsonObject(raw)) return null;
  const voice_name = firstText(raw, ['voice_name', 'voiceName', 'name']) || nameFallback.trim();
  if (!voice_name) return null;
  return {
    voice_name,
    voice_file: firstText(raw, ['voice_file', 'voiceFile', 'voiceUrl', 'voice_url']),
    voice_group: firstText(raw, ['voice_group', 'voiceGroup']),
    gender: firstText(raw, ['gender']) || (fromCloud ? 'neutral' : ''),
    style: firstText(raw, ['style']) || (fromCloud ? 'other' : ''),
    description: firstText(raw, ['description', 'desc']),
    voice_id: firstText(raw, ['voice_id', 'voiceId']),
    preview_url: firstText(raw, ['preview_url', 'previewUrl']),
    platform: firstText(raw, ['platform']),
    voice_text: firstText(raw, ['voice_text', 'voiceText']),
  };
}

/** The voices of a cloud answer or of the cache: a list or a map, optionally under `voices`. */
export function voicesFromReply(reply: unknown, fromCloud: boolean): Voice[] {
  let body: unknown = reply;
  if (typeof body === 'string') {
    try {
      body = JSON.parse(body);
    } catch {
      // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a voice list that does not parse offers no voices (the built-in list stands in)
      return [];
    }
  }
  if (isJsonObject(body) && (Array.isArray(body.voices) || isJsonObject(body.voices))) body = body.voices;
  const out: Voice[] = [];
  if (Array.isArray(body)) {
    for (const entry of body) {
      const voice = normaliseVoice(entry, fromCloud);
      if (voice) out.push(voice);
    }
  } else if (isJsonObject(body)) {
    for (const [name, entry] of Object.entries(body)) {
      const voice = normaliseVoice(entry, fromCloud, name);
      if (voice) out.push(voice);
    }
  }
  return out;
}

const builtIn = (voice_name: string, description: string, gender: string, voice_group: string): Voice => ({
  voice_name,
  voice_file: '',
  voice_group,
  gender,
  style: '',
  description,
  voice_id: '',
  preview_url: '',
  platform: '',
  voice_text: '',
});

/** The library used when neither the cloud nor the cache has a voice. */
export const FALLBACK_VOICES: readonly Voice[] = [
  builtIn('女声-温柔', '温柔的女性声音', 'female', '解说类_推荐'),
  builtIn('男声-浑厚', '浑厚的男性声音', 'male', '解说类_推荐'),
  builtIn('少女-甜美', '甜美的少女声音', 'female', '剧情类_推荐'),
  builtIn('青年-阳光', '阳光的青年声音', 'male', '剧情类_推荐'),
  builtIn('中年-稳重', '稳重的中年声音', 'neutral', '剧情类_推荐'),
];

/** The text of the cached library file. */
export function voiceLibraryText(voices: readonly Voice[], now: Date): string {
  const map: Record<string, Voice> = {};
  for (const voice of voices) map[voice.voice_name] = voice;
  return JSON.stringify({ voices: map, updated_at: now.toISOString(), total_count: voices.length, source: 'TTS_API_Server' }, null, 2);
}

/** The language the cloud's voice list is asked in. */
export const voiceLanguageCode = (scriptLanguage: unknown) => (text(scriptLanguage).includes('中文') ? 'zh-CN' : 'en-US');

// ---- the mapping document -----------------------------------------------------------------------

export interface VoiceChoice {
  voice_name: string;
  speed: number;
}

export type CharacterVoiceMapping = Record<string, VoiceChoice>;

export const defaultSpeed = (name: string) => (name === NARRATOR ? 1.4 : 1.1);

/** A speed to one decimal (1.25 → 1.3). */
export const roundSpeed = (speed: number) => Math.round(speed * 10 + 1e-9) / 10;

/** A speed the speed control can show: one decimal, within 0.5 to 2. */
export const clampSpeed = (speed: number) =>
  Number.isFinite(speed) ? Math.min(SPEED_MAX, Math.max(SPEED_MIN, roundSpeed(speed))) : SPEED_MIN;

const speedOf = (value: unknown): number | null => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : NaN;
  return Number.isFinite(n) ? n : null;
};

/** The mapping of a parsed document: the wrapped or a flat map; a text value is a voice name at the default speed. */
export function voiceMappingOfDocument(document: unknown): CharacterVoiceMapping {
  const body = isJsonObject(document) && isJsonObject(document.character_voice_mapping) ? document.character_voice_mapping : document;
  const out: CharacterVoiceMapping = {};
  if (!isJsonObject(body)) return out;
  for (const [name, entry] of Object.entries(body)) {
    if (name === 'config_info') continue;
    if (typeof entry === 'string') {
      if (entry.trim()) out[name] = { voice_name: entry.trim(), speed: defaultSpeed(name) };
    } else if (isJsonObject(entry)) {
      const voice_name = text(entry.voice_name).trim();
      if (!voice_name) continue;
      out[name] = { voice_name, speed: speedOf(entry.speed) ?? defaultSpeed(name) };
    }
  }
  return out;
}

/** The mapping of a file's text; an empty or unreadable text is an empty mapping. */
export function parseVoiceMappingText(content: string | null | undefined): CharacterVoiceMapping {
  if (!content || !content.trim()) return {};
  try {
    return voiceMappingOfDocument(JSON.parse(content));
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: no change or run reads the mapping through it; they read the file through readProjectJsonFile and stop on a damaged one
    return {};
  }
}

/** "旁白" first, then the other names in Chinese order. */
export const compareCharacterNames = (a: string, b: string) =>
  a === b ? 0 : a === NARRATOR ? -1 : b === NARRATOR ? 1 : naturalChineseCompare(a, b);

/** The file text of a mapping: 2-space JSON, "旁白" first, speeds to one decimal. */
export function voiceMappingText(mapping: CharacterVoiceMapping): string {
  const ordered: CharacterVoiceMapping = {};
  for (const name of Object.keys(mapping).sort(compareCharacterNames)) {
    ordered[name] = { voice_name: mapping[name].voice_name, speed: roundSpeed(mapping[name].speed) };
  }
  return JSON.stringify(
    {
      character_voice_mapping: ordered,
      config_info: {
        version: '1.0',
        description: '角色音色映射配置文件，定义角色与音色的对应关系',
        created_date: '2024-01-28',
        usage: '用于配置角色与音色的映射关系，便于用户修改角色配置',
      },
    },
    null,
    2,
  );
}

// ---- characters -----------------------------------------------------------------------------------

export interface VoiceCharacter {
  name: string;
  description: string;
  background: string;
}

const characterList = (step1: unknown): JsonObject[] =>
  isJsonObject(step1) && Array.isArray(step1.characters) ? step1.characters.filter(isJsonObject) : [];

/**
 * The cards of the voice screen: the narrator first in narration mode (also the mode of a project
 * that has none set), then every character of
 * the story that needs a voice ("是" or no flag). Descriptions are left empty here; the screen
 * shows its own "no description" text.
 */
export function voiceCharacters(step1: unknown, mode: string): VoiceCharacter[] {
  const out: VoiceCharacter[] = [];
  if ((mode.trim() || NARRATION_MODE) === NARRATION_MODE)
    out.push({ name: NARRATOR, description: '负责叙述和场景描述的旁白角色', background: '系统默认角色，用于旁白和叙述' });
  for (const character of characterList(step1)) {
    const name = text(character.name).trim();
    if (!name || name === NARRATOR) continue;
    const flag = text(character[VOICE_REQUIRED_KEY]).trim();
    if (flag && flag !== '是') continue;
    out.push({ name, description: text(character.description).trim(), background: text(character.background).trim() });
  }
  return out;
}

const speakingKey = (name: unknown) => text(name).replace(/\s+/g, '').toLowerCase();

/** The names (spaces removed, lower case) that speak in the storyboards. */
export function speakingNames(storyboards: readonly unknown[]): Set<string> {
  const out = new Set<string>();
  for (const scene of storyboards.flatMap(shotListOf)) {
    if (Array.isArray(scene.dialogues))
      for (const line of scene.dialogues) if (isJsonObject(line) && speakingKey(line.speaker)) out.add(speakingKey(line.speaker));
    const narrator = text(scene.narrator_instructions).trim();
    if (narrator && narrator !== NARRATOR && text(scene.voice_content).trim()) out.add(speakingKey(narrator));
  }
  return out;
}

/**
 * The story document with each character's voice flag set from the storyboards ("是" when it
 * speaks, else "否"); null when nothing changes or there are no characters or storyboards.
 */
export function syncVoiceFlags(step1: unknown, storyboards: readonly unknown[]): JsonObject | null {
  if (!isJsonObject(step1) || !Array.isArray(step1.characters) || storyboards.length === 0) return null;
  const speaking = speakingNames(storyboards);
  let changed = false;
  const characters = step1.characters.map((character: unknown) => {
    if (!isJsonObject(character)) return character;
    const flag = speaking.has(speakingKey(character.name)) ? '是' : '否';
    if (character[VOICE_REQUIRED_KEY] === flag) return character;
    changed = true;
    return { ...character, [VOICE_REQUIRED_KEY]: flag };
  });
  return changed ? { ...step1, characters } : null;
}

// ---- voices offered -------------------------------------------------------------------------------

const MODE_GROUPS: Record<string, { group: string; words: readonly string[] }> = {
  [NARRATION_MODE]: { group: '解说类_推荐', words: ['解说', '旁白'] },
  [STORY_MODE]: { group: '剧情类_推荐', words: ['剧情', '角色'] },
};

const groupsOf = (voices: readonly Voice[]) => [...new Set(voices.map((v) => v.voice_group).filter(Boolean))].sort(naturalChineseCompare);

/** The mode's voice group, else the first group that reads like it; "" when none. */
export function preferredVoiceGroup(voices: readonly Voice[], mode: string): string {
  const rule = MODE_GROUPS[mode];
  if (!rule) return '';
  const groups = groupsOf(voices);
  if (groups.includes(rule.group)) return rule.group;
  return groups.find((group) => rule.words.some((word) => group.includes(word))) ?? '';
}

/** A card's choices: the preferred group's voices (all without one) and the chosen voice, in Chinese order. */
export function cardVoices(voices: readonly Voice[], group: string, chosen: string): Voice[] {
  const picked = voices.filter((v) => !group || v.voice_group === group || v.voice_name === chosen);
  const seen = new Set<string>();
  return picked
    .filter((v) => (seen.has(v.voice_name) ? false : (seen.add(v.voice_name), true)))
    .sort((a, b) => naturalChineseCompare(a.voice_name, b.voice_name));
}

/**
 * The voices offered to the AI match: those of the group the cards offer (the mode's group, else
 * the group that reads like it), all voices when there is none.
 */
export function matchCandidates(voices: readonly Voice[], mode: string): Voice[] {
  const group = preferredVoiceGroup(voices, mode);
  return group ? voices.filter((v) => v.voice_group === group) : [...voices];
}

// ---- AI voice match -------------------------------------------------------------------------------

/** The text the voice-match task is given. */
export function voiceMatchContent(characters: readonly VoiceCharacter[], candidates: readonly Voice[], mode: string): string {
  const people = characters.map((c) => ({ name: c.name, description: c.description }));
  const library = candidates.map((v) => ({
    voice_name: v.voice_name,
    gender: v.gender || '未知',
    style: v.style || '未知',
    description: v.description || '无描述',
    voice_group: v.voice_group,
  }));
  return [
    `角色列表：\n${JSON.stringify(people, null, 2)}`,
    `音色库：\n${JSON.stringify(library, null, 2)}`,
    `项目模式：${mode.trim() || '未指定'}`,
  ].join('\n\n');
}

/**
 * The map character → voice of the task's answer; an empty answer or one that is not a JSON object
 * throws, in the interface language.
 */
export function parseVoiceMatchReply(reply: unknown, language: TextLanguage): Record<string, string> {
  const raw = isJsonObject(reply) ? (typeof reply.content === 'string' ? reply.content : text(reply.result)) : text(reply);
  const body = raw
    .trim()
    .replace(/^```[a-zA-Z]*\s*/, '')
    .replace(/\s*```$/, '')
    .trim();
  if (!body) throw new Error(referenceFlowText(language, 'voices.match.emptyReply'));
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    throw new Error(referenceFlowText(language, 'voices.match.invalidReply'));
  }
  if (!isJsonObject(value)) throw new Error(referenceFlowText(language, 'voices.match.invalidReply'));
  const out: Record<string, string> = {};
  for (const [name, voice] of Object.entries(value)) if (typeof voice === 'string' && voice.trim()) out[name] = voice.trim();
  return out;
}

/**
 * The mapping a match makes: each card whose matched voice is in the library, at its default
 * speed; the narrator's voice is held to the reserved narrator voice. Null when nothing matched.
 */
export function mappingFromMatch(
  matches: Record<string, string>,
  characters: readonly VoiceCharacter[],
  library: readonly Voice[],
): CharacterVoiceMapping | null {
  const names = new Set(library.map((v) => v.voice_name));
  const narratorVoice =
    library
      .map((v) => v.voice_name)
      .filter((name) => name.startsWith(NARRATOR_VOICE_PREFIX))
      .sort(naturalChineseCompare)[0] ?? library[0]?.voice_name;
  const out: CharacterVoiceMapping = {};
  for (const character of characters) {
    let voice = matches[character.name];
    if (!voice || !names.has(voice)) continue;
    if (character.name === NARRATOR && !voice.startsWith(NARRATOR_VOICE_PREFIX) && narratorVoice) voice = narratorVoice;
    out[character.name] = { voice_name: voice, speed: defaultSpeed(character.name) };
  }
  return Object.keys(out).length ? out : null;
}

// ---- custom voice ----------------------------------------------------------------------------------

export const VOICE_GENDERS = ['female', 'male', 'neutral'] as const;

export interface CustomVoiceForm {
  voiceName: string;
  gender: string;
  style: string;
  voiceUrl: string;
  description: string;
}

export interface CustomVoicePayload extends CustomVoiceForm {
  voiceGroup: string;
}

/** The trimmed payload of the form, or the key of its first refusal. */
export function customVoicePayload(
  form: CustomVoiceForm,
  preferredGroup: string,
): { payload: CustomVoicePayload } | { refusal: 'nameRequired' | 'descriptionRequired' | 'urlRequired' } {
  const voiceName = form.voiceName.trim();
  const description = form.description.trim();
  const voiceUrl = form.voiceUrl.trim();
  if (!voiceName) return { refusal: 'nameRequired' };
  if (!description) return { refusal: 'descriptionRequired' };
  if (!voiceUrl) return { refusal: 'urlRequired' };
  return {
    payload: {
      voiceName,
      gender: form.gender.trim() || 'female',
      voiceGroup: preferredGroup || '解说类_推荐',
      style: form.style.trim() || 'other',
      description,
      voiceUrl,
    },
  };
}
