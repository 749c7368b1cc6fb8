import { isJsonObject } from '../../../lib/aiJson';
import { AUDIO_DIR } from './voices';

// Speech generation without the files: the lenient reading of the voice mapping, finding a
// speaker's voice, which scenes already have audio, the name a new line is saved under and the
// older takes it replaces, and the reading of the synthesis answer.

export interface SpeechVoice {
  voice: string;
  speed: number;
}

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '');

/**
 * The mapping as speech reads it: the voice from `voice_name`, `voice` or `name`, the speed when
 * positive, else 1. Text values are voice names.
 */
export function speechVoiceMapping(document: unknown): Record<string, SpeechVoice> {
  const body = isJsonObject(document) && isJsonObject(document.character_voice_mapping) ? document.character_voice_mapping : document;
  const out: Record<string, SpeechVoice> = {};
  if (!isJsonObject(body)) return out;
  for (const [name, entry] of Object.entries(body)) {
    if (name === 'config_info') continue;
    if (typeof entry === 'string') {
      if (entry.trim()) out[name] = { voice: entry.trim(), speed: 1 };
      continue;
    }
    if (!isJsonObject(entry)) continue;
    const voice = text(entry.voice_name) || text(entry.voice) || text(entry.name);
    if (!voice) continue;
    const speed = Number(entry.speed);
    out[name] = { voice, speed: Number.isFinite(speed) && speed > 0 ? speed : 1 };
  }
  return out;
}

/** A speaker name for comparison: zero-width characters gone, ideographic spaces and runs of spaces as one space, lower case. */
export const normaliseSpeaker = (name: string) =>
  name
    .replace(/[\u200B-\u200D\u2060\uFEFF]/g, '')
    .replace(/\u3000/g, ' ')
    .replace(/\s+/g, ' ')
    .trim()
    .toLowerCase();

/** The speaker's mapping entry: by its exact name, else by the normalised one. */
export function findSpeechVoice(mapping: Record<string, SpeechVoice>, role: string): SpeechVoice | null {
  if (Object.prototype.hasOwnProperty.call(mapping, role)) return mapping[role];
  const key = normaliseSpeaker(role);
  if (!key) return null;
  const found = Object.keys(mapping).find((name) => normaliseSpeaker(name) === key);
  return found === undefined ? null : mapping[found];
}

const AUDIO_NAME = /^(.*?)(?:_\d+(?:\.\d+)?s)?\.(?:wav|mp3|m4a|aac)$/i;

/** The scene id an audio file was saved for; null for other files. */
export function audioSceneId(fileName: string): string | null {
  const base = fileName.slice(Math.max(fileName.lastIndexOf('/'), fileName.lastIndexOf('\\')) + 1);
  const match = AUDIO_NAME.exec(base);
  return match && match[1] ? match[1] : null;
}

/** The scene ids that have audio in the listing of the audio folder. */
export const generatedSceneIds = (audioFiles: readonly string[]) => [
  ...new Set(audioFiles.map(audioSceneId).filter((id): id is string => Boolean(id))),
];

/** "assets/audios/EP01_SC01_3.20s.wav": the scene's line, named with its duration (0.00 when unknown). */
export const speechAudioPath = (sceneId: string, durationSeconds: number | null) =>
  `${AUDIO_DIR}/${sceneId}_${(durationSeconds && durationSeconds > 0 ? durationSeconds : 0).toFixed(2)}s.wav`;

const escapeRegExp = (value: string) => value.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The scene's other takes (`<id>_<seconds>s.wav`) in the listing, as project paths, `keep` excepted. */
export function staleSpeechFiles(audioFiles: readonly string[], sceneId: string, keep: string): string[] {
  const take = new RegExp(`^${escapeRegExp(sceneId)}_\\d+(?:\\.\\d+)?s\\.wav$`, 'i');
  const kept = keep.slice(keep.lastIndexOf('/') + 1).toLowerCase();
  return audioFiles
    .map((file) => file.slice(Math.max(file.lastIndexOf('/'), file.lastIndexOf('\\')) + 1))
    .filter((file) => take.test(file) && file.toLowerCase() !== kept)
    .map((file) => `${AUDIO_DIR}/${file}`);
}

const positive = (value: unknown): number | null => {
  const n = typeof value === 'number' ? value : typeof value === 'string' ? Number(value) : NaN;
  return Number.isFinite(n) && n > 0 ? n : null;
};

/** The audio address and duration of a synthesis answer; the address is "" when missing. */
export function speechReplyAudio(reply: unknown): { url: string; duration: number | null } {
  let body: unknown = reply;
  if (typeof reply === 'string') {
    const raw = reply.trim();
    try {
      body = JSON.parse(raw);
    } catch {
      // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: a reply that is not JSON is taken as a bare address; without one the run stops (noAudioUrl)
      return { url: /^https?:\/\//i.test(raw) ? raw : '', duration: null };
    }
  }
  if (!isJsonObject(body)) return { url: '', duration: null };
  const url = text(body.url) || text(body.fileUrl) || text(body.result);
  const info = isJsonObject(body.audioInfo) ? body.audioInfo : isJsonObject(body.audio_info) ? body.audio_info : null;
  return { url, duration: (info && positive(info.duration)) ?? positive(body.duration) };
}
