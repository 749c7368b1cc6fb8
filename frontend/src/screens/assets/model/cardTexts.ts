import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { cleanName, nameIdentityKey, trimName } from '../../../lib/names';
import type { AssetRecord } from './records';
import { assetText, type TextLanguage } from './texts';

// The texts asset cards show about where an asset is used (dialogue of characters, appearances
// of scenes and props), the derived fields written back into the asset lists, the prompts of
// character voices and the small queue that runs voice jobs.

/** Marker key of the voice map: storyboard outputs exist. */
export const VOICE_OUTPUTS_MARKER = '__quorvel_voice_scene_outputs__';

/** Per character identity key, the episode parts ("EP01") in which it speaks. */
export type VoiceMap = ReadonlyMap<string, ReadonlySet<string>>;

export const hasStoryboards = (voices: VoiceMap) => voices.has(VOICE_OUTPUTS_MARKER);
const partsOf = (voices: VoiceMap, name: unknown) =>
  [...(voices.get(nameIdentityKey(name)) ?? [])].sort((a, b) => a.localeCompare(b, undefined, { numeric: true }));

/** The stored `是否需要配音` of a character. */
export function voiceRequiredText(name: unknown, voices: VoiceMap): string {
  if (!hasStoryboards(voices)) return '待分镜';
  const parts = partsOf(voices, name);
  return parts.length > 0 ? `是：${parts.join('、')}` : '否';
}

/** The characters with `是否需要配音` rewritten where it differs; `changed` says whether any did. */
export function withVoiceRequired(characters: AssetRecord[], voices: VoiceMap): { list: AssetRecord[]; changed: boolean } {
  let changed = false;
  const list = characters.map((character) => {
    const text = voiceRequiredText(character.name, voices);
    if (character['是否需要配音'] === text) return character;
    changed = true;
    return { ...character, 是否需要配音: text };
  });
  return { list, changed };
}

const partCount = (count: number, language: TextLanguage) =>
  assetText(language, count === 1 ? 'card.partCountOne' : 'card.partCount', { count });

const labelled = (labelKey: string, value: string, language: TextLanguage) =>
  `${assetText(language, labelKey)}${assetText(language, 'card.separator')}${value}`;

/** "台词位置：…" of a character card from the voice map. */
export function cardDialogueLine(name: unknown, voices: VoiceMap, language: TextLanguage): string {
  if (!hasStoryboards(voices)) return labelled('card.dialogueLabel', assetText(language, 'card.pending'), language);
  const count = partsOf(voices, name).length;
  return labelled('card.dialogueLabel', count === 0 ? assetText(language, 'card.none') : partCount(count, language), language);
}

/** The dialogue line from a character's stored `voiceText` ("是：EP01、EP02" and the like). */
export function dialogueLineFromVoiceText(voiceText: unknown, language: TextLanguage): string {
  const text = trimName(voiceText)
    .replace(/^(?:需要配音|台词位置|Dialogue location)\s*[:：]\s*/i, '')
    .replace(/^是\s*[，,：:]\s*/, '')
    .trim();
  if (!text || text === '待分镜') return labelled('card.dialogueLabel', assetText(language, 'card.pending'), language);
  if (text === '否' || text.toLowerCase() === 'none') return labelled('card.dialogueLabel', assetText(language, 'card.none'), language);
  return labelled('card.dialogueLabel', text.replace(/、/g, ', '), language);
}

export interface AppearanceInput {
  hasStoryboards: boolean;
  /** Parts that use the asset, from the storyboards. */
  partCount?: number;
  /** The stored `part_display`. */
  storedText?: unknown;
}

/** "出现位置：…" of a scene or prop card; "" when nothing is known. */
export function appearanceLine(input: AppearanceInput, language: TextLanguage): string {
  if (!input.hasStoryboards) return labelled('card.appearanceLabel', assetText(language, 'card.pending'), language);
  const stored = trimName(input.storedText);
  const count =
    input.partCount && input.partCount > 0 ? input.partCount : new Set((stored.match(/EP\d+/gi) ?? []).map((m) => m.toUpperCase())).size;
  if (count > 0) return labelled('card.appearanceLabel', partCount(count, language), language);
  if (stored === '待分镜') return labelled('card.appearanceLabel', assetText(language, 'card.pending'), language);
  if (stored === '无') return labelled('card.appearanceLabel', assetText(language, 'card.none'), language);
  return '';
}

/** Per episode id ("EP01"), the number of shots that use an asset. */
export type ShotCounts = ReadonlyMap<string, number>;

const episodeOrder = (a: string, b: string) => a.localeCompare(b, undefined, { numeric: true });

/** The stored `part_display`: "EP01，共 3 个分镜；EP02，共 1 个分镜". */
export function partDisplayText(counts: ShotCounts | undefined): string {
  if (!counts) return '';
  return [...counts.keys()]
    .sort(episodeOrder)
    .map((ep) => `${ep}，共 ${counts.get(ep)} 个分镜`)
    .join('；');
}

/** The English form of the same summary. */
export function partDisplayTextEnglish(counts: ShotCounts | undefined): string {
  if (!counts) return '';
  return [...counts.keys()]
    .sort(episodeOrder)
    .map((ep) => {
      const n = counts.get(ep) ?? 0;
      return `${ep}, ${n} shot${n === 1 ? '' : 's'}`;
    })
    .join('; ');
}

/** Scenes or props with `part_display` rewritten where it differs. */
export function withPartDisplay(
  records: AssetRecord[],
  countsOf: (record: AssetRecord) => ShotCounts | undefined,
): { list: AssetRecord[]; changed: boolean } {
  let changed = false;
  const list = records.map((record) => {
    const text = partDisplayText(countsOf(record));
    if ((record.part_display ?? '') === text) return record;
    changed = true;
    return { ...record, part_display: text };
  });
  return { list, changed };
}

/** A stored Chinese usage summary as the English interface shows it. */
export function englishSummary(text: string): string {
  return text
    .replace(/待分镜/g, 'Pending storyboard')
    .replace(/(\d+)\s*个分镜/g, (_m, n: string) => `${n} ${Number(n) === 1 ? 'shot' : 'shots'}`)
    .replace(/共\s*/g, '')
    .replace(/本套服装适用分镜/g, 'Wardrobe applies to shots')
    .replace(/适用分镜/g, 'applies to shots')
    .replace(/分镜/g, 'shots')
    .replace(/分片/g, 'part')
    .replace(/｜/g, ' | ')
    .replace(/[，、]/g, ', ')
    .replace(/ {2,}/g, ' ');
}

/** Whether a text chooser (Chinese first, English second) is in English. */
export const isEnglishChooser = (choose: (zh: string, en: string) => string) =>
  choose('__quorvel_lang_probe_zh__', '__quorvel_lang_probe_en__') === '__quorvel_lang_probe_en__';

// ---- voices ---------------------------------------------------------------------------------

export const NARRATOR_VOICE_PROMPT = '自然清晰的普通话中性旁白，沉稳专业、亲切有感染力，语速适中，吐字清楚，适合剧情解说与情绪递进。';
const CJK = /[\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF]/;

export function voicePrompt(character: AssetRecord): string {
  if (character.is_system_narrator === true) return NARRATOR_VOICE_PROMPT;
  const name = trimName(character.name) || '这个角色';
  if (/[A-Za-z]/.test(name) && !CJK.test(name)) {
    return `请为角色生成一个 3 秒的音色。角色名：${name}，用很快的语速说出:I am ${name}，I am ${name}`;
  }
  return `请为角色生成一个 3 秒的音色。角色名：${name}，用很快的语速说出:我是${name}，我是${name}。`;
}

export const missingImageError = (language: TextLanguage) => assetText(language, 'voice.missingImage');

export function missingImagesError(names: readonly string[], language: TextLanguage): string {
  return assetText(language, 'voice.missingImages', { names: names.join(language === 'en' ? ', ' : '、') });
}

export interface VoiceCandidate {
  name: string;
  hasVoice: boolean;
  dialogueCount: number;
}

export function voiceCandidates<T extends VoiceCandidate>(
  characters: readonly T[],
  skipExisting: boolean,
  skipWithoutDialogue: boolean,
): T[] {
  return characters.filter((c) => !(skipExisting && c.hasVoice) && !(skipWithoutDialogue && c.dialogueCount === 0));
}

interface QueuedJob {
  run: () => Promise<unknown>;
  onStart?: () => unknown;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

/** Voice jobs, at most `limit` at once, started in arrival order. */
export class VoiceJobQueue {
  readonly limit: number;
  private active = 0;
  private readonly waitingJobs: QueuedJob[] = [];
  private readonly listeners = new Set<() => void>();

  constructor(limit = 5) {
    this.limit = Math.max(1, Math.floor(limit) || 1);
  }

  get running(): number {
    return this.active;
  }

  get waiting(): number {
    return this.waitingJobs.length;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Queues a job; `onStart` runs just before it, and its failure rejects the job unstarted. */
  add<T>(run: () => Promise<T>, onStart?: () => unknown): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      this.waitingJobs.push({ run, onStart, resolve: resolve as (value: unknown) => void, reject });
      this.pump();
      this.notify();
    });
  }

  private notify() {
    for (const listener of this.listeners) listener();
  }

  private pump() {
    while (this.active < this.limit && this.waitingJobs.length > 0) {
      const job = this.waitingJobs.shift() as QueuedJob;
      try {
        job.onStart?.();
      } catch (error) {
        job.reject(error);
        continue;
      }
      this.active += 1;
      // A job that throws before its promise rejects the same way.
      const started = (async () => job.run())();
      started.then(job.resolve, job.reject).finally(() => {
        this.active -= 1;
        this.pump();
        this.notify();
      });
    }
  }
}

// ---- narrator instructions ------------------------------------------------------------------

export const instructionKey = (text: unknown) => cleanName(text).toLowerCase();

const instructionsOf = (shot: JsonObject): string[] => {
  const value = shot.narrator_instructions ?? shot.narrator_instruction;
  const list = Array.isArray(value) ? value : [value];
  return list.map(instructionKey).filter(Boolean);
};

export function shotHasDialogue(shot: JsonObject): boolean {
  const text = trimName(shot.voice_content ?? shot.voiceContent);
  return text !== '' && text !== '无' && text.toLowerCase() !== 'none';
}

/** The instruction keys the voiced shots of a storyboard use. */
export function storyboardInstructionKeys(shots: readonly unknown[]): Set<string> {
  const keys = new Set<string>();
  for (const shot of shots) if (isJsonObject(shot) && shotHasDialogue(shot)) for (const key of instructionsOf(shot)) keys.add(key);
  return keys;
}

/** How many voiced shots use each offered instruction. */
export function instructionCounts(options: readonly string[], shots: readonly unknown[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const option of options) {
    const key = instructionKey(option);
    counts.set(option, shots.filter((shot) => isJsonObject(shot) && shotHasDialogue(shot) && instructionsOf(shot).includes(key)).length);
  }
  return counts;
}

// ---- errors ---------------------------------------------------------------------------------

export const USER_CANCELLED = '任务已被用户取消';

export function generationErrorText(message: unknown, language: TextLanguage): string {
  const text = trimName(message);
  if (/任务超时|\btimeout\b|\btimed\s*out\b/i.test(text)) return assetText(language, 'voice.timedOut');
  if (!text) return assetText(language, 'voice.failed');
  return text;
}

export const isCancellation = (text: unknown) => /取消|停止|cancel/i.test(trimName(text));
