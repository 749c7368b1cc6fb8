import { episodeTag } from '../../../../lib/shotIds';
import type { TextLanguage } from '../../../assets';
import { groupPayloadOfReply, planGroupingTargets, type GroupingTargetPlan, type GroupPayload } from '../../../groups';
import { clipsText } from '../../model/language';

// What an AI grouping run works on, what the user is told when some chosen episodes are busy
// generating video, how a model's grouping reply is cleaned before it is written, and the texts
// that end a run.

const text = (language: TextLanguage, key: string, vars?: Record<string, string | number>) => clipsText(language, `grouping.${key}`, vars);

/** Episode labels ("EP01 EP03") in the interface's separator. */
export const episodeLabels = (episodes: readonly number[], language: TextLanguage) =>
  episodes.map(episodeTag).join(text(language, 'episodeSeparator'));

export interface GroupingGateInput {
  /** The video model options are loaded. */
  optionsLoaded: boolean;
  /** Episodes chosen in the grouping picker; none chosen means every episode with shots. */
  chosen: readonly number[];
  /** Episodes that have shots. */
  withShots: readonly number[];
  /** Episodes whose clips are being generated now. */
  generating: Iterable<number>;
}

export type GroupingGate =
  | { kind: 'refused'; message: string }
  /** Some targets are busy: the user decides in the blocked dialog. */
  | { kind: 'blocked'; plan: GroupingTargetPlan }
  | { kind: 'run'; plan: GroupingTargetPlan };

/**
 * Whether an AI grouping may start and on which episodes. Which of them are grouped already (and
 * skipped when asked) the run decides from the group files it reads.
 */
export function gateAiGrouping(input: GroupingGateInput, language: TextLanguage): GroupingGate {
  if (!input.optionsLoaded) return { kind: 'refused', message: text(language, 'modelsNotLoaded') };
  const targets = input.chosen.length > 0 ? input.chosen : input.withShots;
  const plan = planGroupingTargets(targets, [], input.generating, false);
  return plan.blockedPartNumbers.length > 0 ? { kind: 'blocked', plan } : { kind: 'run', plan };
}

/**
 * The blocked dialog's message for the episodes busy now (it follows them while the dialog is
 * open): none busy any more, some episodes still runnable, or none runnable.
 */
export function blockedGroupingMessage(blocked: readonly number[], runnable: readonly number[], language: TextLanguage): string {
  if (blocked.length === 0) return text(language, 'blocked.allFree');
  const episodes = episodeLabels(blocked, language);
  return text(language, runnable.length > 0 ? 'blocked.someRunnable' : 'blocked.noneRunnable', { episodes });
}

/** The info that refuses a run with no episodes: everything grouped (when skipping them) or nothing to group. */
export const noEpisodesMessage = (skipGrouped: boolean, language: TextLanguage) =>
  text(language, skipGrouped ? 'run.allGrouped' : 'run.noneAvailable');

/**
 * The groups of a model's grouping reply that may be written for an episode: ids that are no
 * shot of the episode are dropped, a shot already placed in an earlier group leaves the later
 * ones (and a repeat within a group), and groups left without shots go. Whether the groups cover
 * every shot, or hold consecutive shots, is left to the editor. Throws "AI 分组结果为空" when no
 * group is left, and the reply's own errors when it holds no JSON.
 */
export function cleanGroupingReply(reply: unknown, episodeShotIds: Iterable<string>, language: TextLanguage = 'zh'): GroupPayload {
  const own = new Set(episodeShotIds);
  const placed = new Set<string>();
  const cleaned: GroupPayload = {};
  const payload = groupPayloadOfReply(reply, language);
  const keys = Object.keys(payload).sort((a, b) => Number(a) - Number(b));
  for (const key of keys) {
    const entry = payload[key];
    const ids = entry.group.filter((id) => {
      if (!own.has(id) || placed.has(id)) return false;
      placed.add(id);
      return true;
    });
    if (ids.length > 0) cleaned[key] = { ...entry, group: ids };
  }
  if (Object.keys(cleaned).length === 0) throw new Error(text(language, 'run.emptyResult'));
  return cleaned;
}

export interface GroupingReport {
  toast: { kind: 'success' | 'warning'; text: string };
  status: { state: 'success' | 'warning'; message: string; detail: string };
}

/** How a run that saved some episodes ends: a partial result names the saved episodes and the first three failures. */
export function groupingReport(saved: readonly number[], failures: readonly string[], language: TextLanguage): GroupingReport {
  const episodes = episodeLabels(saved, language);
  if (failures.length > 0) {
    return {
      toast: { kind: 'warning', text: text(language, 'run.partialToast', { episodes }) },
      status: {
        state: 'warning',
        message: text(language, 'run.partialStatus'),
        detail: failures.slice(0, 3).join(text(language, 'run.failureSeparator')),
      },
    };
  }
  return {
    toast: { kind: 'success', text: text(language, 'run.successToast') },
    status: { state: 'success', message: text(language, 'run.successStatus'), detail: episodes },
  };
}

/** The error of a run that saved nothing: the first six failure lines, else `fallback`. */
export const runFailureText = (lines: readonly string[], fallback: string) => (lines.length > 0 ? lines.slice(0, 6).join('\n') : fallback);

/** The percent after `done` of `n` episodes: between 5 and 95. */
export const episodePercent = (done: number, n: number) => Math.max(5, Math.min(95, Math.round((done / Math.max(1, n)) * 95)));
