import { ENGLISH_SCRIPT, NARRATION_MODE, STORY_MODE } from '../../workspace';
import { PART_FILE_PREFIXES, partFilePath, REFERENCE_FOLDERS } from './scriptRecords';

// The storyboard scripts of reference-image and text-image projects: which script parts there
// are, which storyboard file each one becomes, the breakdown task that writes it, and what a
// model's answer must look like before it is written.

/** The script parts the script section left behind, one text file per part. */
export const SCRIPT_PARTS_DIR = 'assets/pre_clipped';
/** Where the storyboards live. */
export const STORYBOARD_DIR = REFERENCE_FOLDERS.script;
export const STORYBOARD_PREFIX = PART_FILE_PREFIXES.voiceScenes;
/** What the load reports it reads. */
export const STORYBOARD_GLOB = `${STORYBOARD_DIR}/${STORYBOARD_PREFIX}*.json`;

/** The run's part choice meaning every part. */
export const ALL_PARTS = 'all';

const pad2 = (n: number) => String(n).padStart(2, '0');
const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

/** The breakdown task code of a project, by its script language and mode ("中文剧本"/"解说模式" when unset). */
export function breakdownTaskCode(scriptLanguage: string | null | undefined, projectMode: string | null | undefined): string {
  const english = (text(scriptLanguage) || '中文剧本') === ENGLISH_SCRIPT;
  const plot = (text(projectMode) || NARRATION_MODE) === STORY_MODE;
  if (english) return plot ? 'scene_breakdown_plot_en_ref_mode' : 'scene_breakdown_commentary_en_ref_mode';
  return plot ? 'scene_breakdown_plot_ref_mode' : 'scene_breakdown_commentary_ref_mode';
}

const SCRIPT_PART = /_part(\d+)\.txt$/i;

/** The part number of a script part's file name; null when the name is not a part's or numbers 0. */
export function scriptPartNumber(fileName: string): number | null {
  const match = SCRIPT_PART.exec(fileName.replace(/\\/g, '/').split('/').pop() ?? '');
  if (!match) return null;
  const part = Number(match[1]);
  return part > 0 ? part : null;
}

const collator = new Intl.Collator('zh-CN', { numeric: true });

/** The script parts among a folder's text files, in Chinese collation with numbers by value. */
export function scriptPartFiles(names: readonly string[]): string[] {
  return names.filter((name) => SCRIPT_PART.test(name)).sort(collator.compare);
}

/** The label of a part in the part choice and the shot list: "part03". */
export const partLabel = (part: number) => `part${pad2(part)}`;

/** The storyboard written from part `part`. */
export const storyboardPath = (part: number) => partFilePath(STORYBOARD_PREFIX, part);

const STORYBOARD_NAME = new RegExp(`^${STORYBOARD_PREFIX}(\\d*).*\\.json$`, 'i');

/** Whether a file of the storyboard folder is a storyboard (split helper files are not). */
export const isStoryboardFile = (name: string) => STORYBOARD_NAME.test(name) && !/_split\.json$/i.test(name);

/** The parts a run works on: every part, or the one whose label was chosen. */
export function chosenScriptParts(files: readonly string[], choice: string): string[] {
  if (choice === ALL_PARTS) return [...files];
  return files.filter((file) => {
    const part = scriptPartNumber(file);
    return part !== null && partLabel(part) === choice;
  });
}

/** The labels of the part choice, one per numbered part, in file order, without repeats. */
export function partChoices(files: readonly string[]): string[] {
  const labels: string[] = [];
  for (const file of files) {
    const part = scriptPartNumber(file);
    if (part !== null && !labels.includes(partLabel(part))) labels.push(partLabel(part));
  }
  return labels;
}

/** Why a model's answer cannot be a storyboard. */
export type ReplyFault = 'empty' | 'invalid';

export class BreakdownReplyError extends Error {
  constructor(readonly fault: ReplyFault) {
    super(fault);
  }
}

const FENCE = /```[a-z]*\s*([\s\S]*?)```/i;

function parseObject(body: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(body);
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a reply part that is not JSON is tried in another form, and a reply with none is refused
    return null;
  }
}

/**
 * The storyboard in a model's answer: the content of its code fence when there is one, read as
 * JSON, else the text from the first "{" to the last "}". Throws `BreakdownReplyError`.
 */
export function parseBreakdownReply(reply: string): Record<string, unknown> {
  const trimmed = reply.trim();
  if (!trimmed) throw new BreakdownReplyError('empty');
  const fenced = FENCE.exec(trimmed);
  const body = fenced ? fenced[1].trim() : trimmed;
  const whole = parseObject(body);
  if (whole) return whole;
  const start = body.indexOf('{');
  const end = body.lastIndexOf('}');
  const span = start >= 0 && end > start ? parseObject(body.slice(start, end + 1)) : null;
  if (span) return span;
  throw new BreakdownReplyError('invalid');
}

/** The share a remote task reports, kept between 1 and 99 while it runs. */
export function taskPercent(progress: unknown): number {
  const value = typeof progress === 'number' ? progress : typeof progress === 'string' ? Number.parseFloat(progress) : Number.NaN;
  const share = Number.isFinite(value) ? Math.round(value) : 0;
  return Math.min(99, Math.max(1, share));
}

/** The run's share before part `index` (from 1) of `count`. */
export const runPercent = (index: number, count: number) => Math.max(1, Math.round((index / Math.max(1, count)) * 100));
