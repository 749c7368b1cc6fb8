import { episodeTag } from '../../../lib/shotIds';
import type { TextLanguage } from '../../assets';
import { groupFileName, type GroupPayload, type GroupPayloadEntry, type StoredGroup } from './groupFiles';
import { groupDuration } from './groupPayload';
import { groupsText } from './language';

// Groups as text: Chinese numerals for group labels, the titles of groups, the two text forms of
// an episode's groups (the editable one users change and save, and the read-only one of saved
// groups), and the reading of the editable form back into group files with every problem found.

// ---- Chinese numerals -------------------------------------------------------------------------

const DIGITS = ['零', '一', '二', '三', '四', '五', '六', '七', '八', '九'] as const;

/**
 * A whole number as a Chinese numeral: 1–99 the usual way (十, 十三, 二十, 四十七), 100 and above
 * digit by digit (一零五). Anything below 1, or no whole number, is returned as its text.
 */
export function toChineseNumeral(n: number): string {
  if (!Number.isInteger(n) || n < 1) return String(n);
  if (n < 10) return DIGITS[n];
  if (n < 100) {
    const tens = Math.floor(n / 10);
    const units = n % 10;
    return `${tens === 1 ? '' : DIGITS[tens]}十${units === 0 ? '' : DIGITS[units]}`;
  }
  return [...String(n)].map((digit) => DIGITS[Number(digit)]).join('');
}

const digitValue = (char: string) => DIGITS.indexOf(char as (typeof DIGITS)[number]);

/**
 * The value of a group number: a positive integer in digits, 十, 十 and a digit, a digit, 十 and an
 * optional digit, or a single digit numeral. Anything else reads as 0.
 */
export function parseChineseNumeral(text: string): number {
  const value = text.trim();
  if (/^\d+$/.test(value)) return Number(value) > 0 ? Number(value) : 0;
  if (value === '十') return 10;
  const teen = /^十([一二三四五六七八九])$/.exec(value);
  if (teen) return 10 + digitValue(teen[1]);
  const tens = /^([一二三四五六七八九])十([一二三四五六七八九])?$/.exec(value);
  if (tens) return digitValue(tens[1]) * 10 + (tens[2] ? digitValue(tens[2]) : 0);
  if (/^[一二三四五六七八九]$/.test(value)) return digitValue(value);
  return 0;
}

// ---- durations and labels ---------------------------------------------------------------------

/** A shot as the text forms need it: its episode, id and duration (seconds, as its file gives it). */
export interface GroupTextShot {
  partNum: number;
  sceneId: string;
  duration: unknown;
}

/** A duration with at most two decimals, rounded on its decimal digits ("12.5", "8", "1.01" for 1.005). */
export function shortDuration(seconds: number): string {
  const text = String(seconds);
  if (/e/i.test(text)) return String(Number(seconds.toFixed(2)));
  return String(Number(`${Math.round(Number(`${text}e2`))}e-2`));
}

/** "第三组" / "Group 3". */
export const groupLabel = (order: number, language: TextLanguage = 'zh') =>
  groupsText(language, 'text.groupLabel', { numeral: toChineseNumeral(order), n: order });

/** "SC07" for "EP01_SC07": "SC" and the digits after the last "SC"; an id without them as it is. */
export function shortShotId(sceneId: string): string {
  const at = sceneId.lastIndexOf('SC');
  const digits = at < 0 ? null : /^\d+/.exec(sceneId.slice(at + 2));
  return digits ? `SC${digits[0]}` : sceneId;
}

/** A group as its title needs it: episode, order, shots and the shots' durations. */
export type TitledGroup = Pick<StoredGroup, 'partNum' | 'order' | 'sceneIds'> & { scenes: readonly { duration: unknown }[] };

/** "EP01 · 第三组 · SC05 SC06 · 7.5秒": the duration only when positive, empty parts left out. */
export function groupTitle(group: TitledGroup, language: TextLanguage = 'zh'): string {
  const seconds = groupDuration(group.scenes);
  return [
    episodeTag(group.partNum),
    groupLabel(group.order, language),
    group.sceneIds.map(shortShotId).join(' '),
    seconds > 0 ? groupsText(language, 'text.seconds', { d: shortDuration(seconds) }) : '',
  ]
    .filter(Boolean)
    .join(' · ');
}

/** A group's label with its state: generating while its video task runs, ticked when a shot has a clip. */
export function groupStatusLabel(order: number, state: { generating: boolean; hasClip: boolean }, language: TextLanguage = 'zh'): string {
  const label = groupLabel(order, language);
  if (state.generating) return groupsText(language, 'text.generating', { label });
  return state.hasClip ? `${label} ✓` : label;
}

/** "EP01、EP02 分组待确认"; past three episodes the first three and the count ("… 等 5 个分组待确认"). */
export function awaitingConfirmationLabel(episodes: readonly number[], language: TextLanguage = 'zh'): string {
  if (episodes.length === 0) return '';
  const list = episodes.slice(0, 3).map(episodeTag).join(groupsText(language, 'text.episodeSeparator'));
  return episodes.length <= 3
    ? groupsText(language, 'text.awaiting', { list })
    : groupsText(language, 'text.awaitingMore', { list, n: episodes.length });
}

/** The episode picker's label: all episodes when none is chosen, the episode when one is, else the count. */
export function episodePickerLabel(selected: readonly number[], language: TextLanguage = 'zh'): string {
  if (selected.length === 0) return groupsText(language, 'text.allEpisodes');
  if (selected.length === 1) return episodeTag(selected[0]);
  return groupsText(language, 'text.episodesSelected', { n: selected.length });
}

// ---- the two text forms -----------------------------------------------------------------------

const header = (language: TextLanguage, episode: number) =>
  groupsText(language, 'text.header', { episode: episodeTag(episode), file: groupFileName(episode) });

function groupLine(language: TextLanguage, n: number, seconds: string, sceneIds: readonly string[], reason: string): string {
  const ids = sceneIds.join(groupsText(language, 'text.idSeparator'));
  const line = groupsText(language, 'text.line', { n, d: seconds, ids });
  return reason ? line + groupsText(language, 'text.reason', { reason }) : line;
}

const distinct = (episodes: readonly number[]) => [...new Set(episodes)];

/**
 * The editable text of the given episodes (always Chinese): per episode with groups a header, then
 * one line per group with shots, numbered by position, with its duration cut to two decimals and
 * its reason; episodes are separated by a blank line.
 */
export function formatGroupText(
  episodes: readonly number[],
  groups: readonly Pick<StoredGroup, 'partNum' | 'sceneIds' | 'reason'>[],
  shots: readonly GroupTextShot[],
): string {
  const blocks: string[] = [];
  for (const episode of distinct(episodes)) {
    const own = groups.filter((group) => group.partNum === episode && group.sceneIds.length > 0);
    if (own.length === 0) continue;
    const durations = new Map(shots.filter((shot) => shot.partNum === episode).map((shot) => [shot.sceneId, shot] as const));
    const lines = own.map((group, index) => {
      const seconds = groupDuration(group.sceneIds.map((id) => durations.get(id) ?? { duration: 0 }));
      return groupLine('zh', index + 1, shortDuration(seconds), group.sceneIds, group.reason);
    });
    blocks.push([header('zh', episode), ...lines].join('\n'));
  }
  return blocks.join('\n\n');
}

/**
 * The read-only text of saved groups in the interface language: the editable layout, groups in
 * their order and numbered by it, with the duration as computed.
 */
export function formatSavedGroupText(
  episodes: readonly number[],
  groups: readonly (Pick<StoredGroup, 'partNum' | 'order' | 'sceneIds' | 'reason'> & { scenes: readonly { duration: unknown }[] })[],
  language: TextLanguage,
): string {
  const blocks: string[] = [];
  for (const episode of distinct(episodes)) {
    const own = groups.filter((group) => group.partNum === episode && group.sceneIds.length > 0).sort((a, b) => a.order - b.order);
    if (own.length === 0) continue;
    const lines = own.map((group) => groupLine(language, group.order, String(groupDuration(group.scenes)), group.sceneIds, group.reason));
    blocks.push([header(language, episode), ...lines].join('\n'));
  }
  return blocks.join('\n\n');
}

// ---- reading the editable form ----------------------------------------------------------------

export interface GroupTextResult {
  /** Every editable episode's groups as its file would hold them (failed groups left out). */
  payloadsByPart: Record<number, GroupPayload>;
  /** Every problem, each once, in the order found; nothing may be saved while there is one. */
  errors: string[];
}

const HEADER = /^EP(\d+)\s*(?:[(（][^)）]*[)）])?$/i;
const GROUP_LINE =
  /^(?:第([\s0-9一二三四五六七八九十]+)组|Group\s*(\d+))\s*(?:[(（]\s*\d+(?:\.\d+)?\s*(?:秒|seconds|secs|sec|s)?\s*[)）])?\s*[:：](.*)$/i;
const REASON_SEPARATOR = /\s*[|｜]\s*(?:理由|Reason)\s*[:：]/i;
const ID_SEPARATOR = /[、,，\s]+/;

interface GroupLineRecord {
  n: number;
  ids: string[];
  reason: string;
  /** False when the line already failed (no shots, or a shot of another episode). */
  usable: boolean;
}

/** A group of one shot, or shots whose trailing SC numbers go up by one in the written order. */
function consecutive(ids: readonly string[]): boolean {
  if (ids.length <= 1) return true;
  let previous = 0;
  for (const [index, id] of ids.entries()) {
    const match = /SC(\d+)$/.exec(id);
    const shot = match ? Number(match[1]) : 0;
    if (shot <= 0 || (index > 0 && shot !== previous + 1)) return false;
    previous = shot;
  }
  return true;
}

/**
 * Reads the editable form back: headers choose the episode, group lines give groups. Every problem
 * is collected (each message once, first-seen order); groups that fail are left out of the payloads.
 */
export function parseGroupText(
  text: string,
  editableEpisodes: readonly number[],
  shots: readonly GroupTextShot[],
  language: TextLanguage = 'zh',
): GroupTextResult {
  const errors = new Set<string>();
  const report = (key: string, vars: Record<string, string | number>) => errors.add(groupsText(language, `text.parse.${key}`, vars));
  const episodes = distinct(editableEpisodes);
  const shotIds = new Map(
    episodes.map((episode) => [episode, shots.filter((shot) => shot.partNum === episode).map((shot) => shot.sceneId)]),
  );
  const lines = new Map<number, GroupLineRecord[]>(episodes.map((episode) => [episode, []]));
  let current: number | null = null;

  text.split(/\r\n|\r|\n/).forEach((raw, index) => {
    const line = raw.trim();
    const lineNo = index + 1;
    if (!line) return;
    const head = HEADER.exec(line);
    if (head) {
      const episode = Number(head[1]);
      current = lines.has(episode) ? episode : null;
      if (current === null) report('episodeNotEditable', { line: lineNo, episode: episodeTag(episode) });
      return;
    }
    if (current === null) {
      report('missingHeader', { line: lineNo });
      return;
    }
    const episode = episodeTag(current);
    const match = GROUP_LINE.exec(line);
    if (!match) {
      report('badLine', { episode, line: lineNo });
      return;
    }
    const n = match[1] !== undefined ? parseChineseNumeral(match[1].replace(/\s+/g, '')) : parseChineseNumeral(match[2]);
    if (n === 0) {
      report('badNumber', { episode, line: lineNo });
      return;
    }
    const [idText, ...reasons] = match[3].split(REASON_SEPARATOR);
    const ids = idText.split(ID_SEPARATOR).filter(Boolean);
    const reason = reasons
      .map((piece) => piece.trim())
      .filter(Boolean)
      .join(' | Reason: ');
    let usable = ids.length > 0;
    if (!usable) report('noShots', { episode, n });
    const own = new Set(shotIds.get(current));
    for (const id of ids) {
      if (own.has(id)) continue;
      usable = false;
      report('foreignShot', { episode, n, id });
    }
    lines.get(current)?.push({ n, ids, reason, usable });
  });

  const payloadsByPart: Record<number, GroupPayload> = {};
  for (const part of episodes) {
    const episode = episodeTag(part);
    const records = lines.get(part) ?? [];
    const payload: GroupPayload = {};
    payloadsByPart[part] = payload;
    if (records.length === 0) {
      report('emptyEpisode', { episode });
      continue;
    }
    const numbers = new Set<number>();
    // Shot id → the number of the accepted group that holds it.
    const owners = new Map<string, number>();
    for (const record of records) {
      const { n, ids } = record;
      let accepted = record.usable;
      if (numbers.has(n)) {
        accepted = false;
        report('repeatedNumber', { episode, n });
      }
      numbers.add(n);
      if (!record.usable) continue;
      const seen = new Set<string>();
      for (const id of ids) {
        if (seen.has(id)) {
          accepted = false;
          report('shotTwice', { episode, n, id });
        }
        seen.add(id);
        const owner = owners.get(id);
        if (owner !== undefined) {
          accepted = false;
          report('shotTaken', { episode, n, m: owner, id });
        }
      }
      if (!consecutive(ids)) {
        accepted = false;
        report('notConsecutive', { episode, n });
      }
      if (!accepted) continue;
      const entry: GroupPayloadEntry = { group: ids };
      if (record.reason) entry.reason = record.reason;
      payload[String(n)] = entry;
      for (const id of ids) owners.set(id, n);
    }
    const ungrouped = (shotIds.get(part) ?? []).filter((id) => !owners.has(id));
    if (ungrouped.length > 0) report('ungrouped', { episode, ids: ungrouped.join(groupsText(language, 'text.idSeparator')) });
  }
  return { payloadsByPart, errors: [...errors] };
}
