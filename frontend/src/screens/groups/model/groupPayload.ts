import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { canonicalJson } from '../../../lib/canonicalJson';
import { sha1Hex } from '../../../lib/sha1';
import { trimName } from '../../../lib/names';
import type { TextLanguage } from '../../assets';
import { shotListOf, type GroupPayload, type GroupPayloadEntry } from './groupFiles';
import { groupsText } from './language';

// A group payload is the value of an episode's group file (or of a model's grouping reply) put in
// one shape: keys "1", "2", … holding `{group: [shot ids], reason?}`. Its signature tells whether
// the groups the user confirmed are still the ones on disk.

const PAYLOAD_SHOT_KEYS = ['group', 'groups', 'scene_ids', 'scenes'] as const;

/** The key as a whole number written as text ("01" → "1"), else null. */
function integerKey(key: string): string | null {
  const match = /^\s*([+-]?\d+)\s*$/.exec(key);
  return match ? String(Number(match[1])) : null;
}

/**
 * The normalised payload of a file or reply value: anything but an object is empty; a value that
 * is no object is a shot list; ids come from `group`, else `groups`, `scene_ids`, `scenes` and go
 * to `group`; entries without ids are dropped; `reason` (else `group_reason`) is kept trimmed when
 * not empty; a key becomes its whole-number value, else its position + 1.
 */
export function normaliseGroupPayload(value: unknown): GroupPayload {
  const payload: GroupPayload = {};
  if (!isJsonObject(value)) return payload;
  Object.entries(value).forEach(([key, raw], position) => {
    const fields: JsonObject = isJsonObject(raw) ? raw : { group: raw };
    const ids = shotListOf(fields, PAYLOAD_SHOT_KEYS);
    if (ids.length === 0) return;
    const { groups: _groups, scene_ids: _sceneIds, scenes: _scenes, group_reason: _groupReason, reason: _reason, ...rest } = fields;
    const entry: GroupPayloadEntry = { ...rest, group: ids };
    const reason = trimName(fields.reason) || trimName(fields.group_reason);
    if (reason) entry.reason = reason;
    payload[integerKey(key) ?? String(position + 1)] = entry;
  });
  return payload;
}

const FENCE = /```(?:json)?([\s\S]*?)```/i;

function parsed(text: string): { value: unknown } | null {
  try {
    return { value: JSON.parse(text) };
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: null tells a reply text that is not JSON from one that is JSON null
    return null;
  }
}

/**
 * The payload of a model's grouping reply: the first fenced block, else the whole text, read as
 * JSON; failing that, the text from its first "{" to its last "}". Throws "AI 未返回有效内容" for an
 * empty reply and "AI 返回内容不是有效 JSON" for one that holds no JSON, a span that does not parse
 * included (never the parser's own message), in the given language.
 */
export function groupPayloadOfReply(reply: unknown, language: TextLanguage = 'zh'): GroupPayload {
  const text = typeof reply === 'string' ? reply.trim() : '';
  if (!text) throw new Error(groupsText(language, 'reply.empty'));
  const fenced = FENCE.exec(text);
  const body = fenced ? fenced[1].trim() : text;
  const start = body.indexOf('{');
  const end = body.lastIndexOf('}');
  const json = parsed(body) ?? (start >= 0 && end > start ? parsed(body.slice(start, end + 1)) : null);
  if (!json) throw new Error(groupsText(language, 'reply.invalidJson'));
  return normaliseGroupPayload(json.value);
}

/** The signature of a payload: SHA-1 hex of its normalised canonical JSON; "" when it holds no group. */
export async function groupSignature(payload: unknown): Promise<string> {
  const normalised = normaliseGroupPayload(payload);
  if (Object.keys(normalised).length === 0) return '';
  return sha1Hex(canonicalJson(normalised));
}

// ---------------------------------------------------------------------------------------------

const ROUND = 12;

/** A shot's duration as a group counts it: a positive number (numeric text too), else 1 second. */
function counted(duration: unknown): number {
  const n = typeof duration === 'number' ? duration : typeof duration === 'string' && duration.trim() !== '' ? Number(duration) : NaN;
  return Number.isFinite(n) && n > 0 ? n : 1;
}

/** A group's length in seconds: its shots' durations summed, each sum rounded to 12 decimals. */
export function groupDuration(shots: readonly { duration?: unknown }[]): number {
  return shots.reduce((sum, shot) => Number((sum + counted(shot.duration)).toFixed(ROUND)), 0);
}

// ---------------------------------------------------------------------------------------------

export interface GroupingTargetPlan {
  /** The distinct positive target episodes, sorted. */
  targetPartNumbers: number[];
  /** Targets, less the grouped ones when those are skipped. */
  candidatePartNumbers: number[];
  /** Targets busy with another task. */
  blockedPartNumbers: number[];
  /** Candidates that are not busy: what a grouping run works on. */
  runnablePartNumbers: number[];
}

/** Which of the target episodes a grouping run takes, given the grouped and the busy ones. */
export function planGroupingTargets(
  targets: Iterable<number>,
  grouped: Iterable<number>,
  busy: Iterable<number>,
  skipGrouped: boolean,
): GroupingTargetPlan {
  const groupedSet = new Set(grouped);
  const busySet = new Set(busy);
  const targetPartNumbers = [...new Set(targets)].filter((n) => Number.isInteger(n) && n > 0).sort((a, b) => a - b);
  const candidatePartNumbers = skipGrouped ? targetPartNumbers.filter((n) => !groupedSet.has(n)) : targetPartNumbers;
  return {
    targetPartNumbers,
    candidatePartNumbers,
    blockedPartNumbers: targetPartNumbers.filter((n) => busySet.has(n)),
    runnablePartNumbers: candidatePartNumbers.filter((n) => !busySet.has(n)),
  };
}
