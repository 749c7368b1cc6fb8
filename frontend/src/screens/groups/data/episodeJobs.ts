import { episodeTag } from '../../../lib/shotIds';
import type { TextLanguage } from '../../assets';
import { groupsText } from '../model/language';

// The jobs that write an episode's group files and the clip index naming its groups' shots: saving
// the groups editor, the AI grouping and clip generation. On one episode of a project they exclude
// each other, so a regroup never lands while clips of the old groups are being made. Clip
// generation runs may share an episode (a run adds groups beside a running one); the others hold
// it alone. The holds live at module level, for the whole window, whichever screen took them.

export type EpisodeJob = 'editing' | 'grouping' | 'generation';

const SHARED: ReadonlySet<EpisodeJob> = new Set<EpisodeJob>(['generation']);

interface Hold {
  job: EpisodeJob;
  count: number;
}

const holds = new Map<string, Map<number, Hold>>();

export type EpisodeClaim = { ok: true; release(): void } | { ok: false; job: EpisodeJob; episodes: number[]; message: string };

const JOB_KEY: Record<EpisodeJob, string> = { editing: 'editing', grouping: 'grouping', generation: 'generation' };
const WANTED_KEY: Record<EpisodeJob, string> = { editing: 'wantEditing', grouping: 'wantGrouping', generation: 'wantGeneration' };

/** The refusal: "EP01 正在生成视频片段，请等待完成后再编辑分组". */
export function episodeJobRefusal(language: TextLanguage, episodes: readonly number[], holder: EpisodeJob, wanted: EpisodeJob): string {
  return groupsText(language, 'jobs.busy', {
    episodes: episodes.map(episodeTag).join(groupsText(language, 'text.episodeSeparator')),
    holder: groupsText(language, `jobs.${JOB_KEY[holder]}`),
    wanted: groupsText(language, `jobs.${WANTED_KEY[wanted]}`),
  });
}

/**
 * Takes the episodes for `job`, all or none. Refused when another job (or, for a job that holds
 * alone, the same one) holds any of them; the refusal names those episodes and the job holding
 * the first. `release` gives them back once; calling it again does nothing.
 */
export function claimEpisodes(projectId: string, episodes: Iterable<number>, job: EpisodeJob, language: TextLanguage = 'zh'): EpisodeClaim {
  const wanted = [...new Set(episodes)].filter((n) => Number.isInteger(n) && n > 0).sort((a, b) => a - b);
  const held = holds.get(projectId) ?? new Map<number, Hold>();
  const busy = wanted.filter((episode) => {
    const hold = held.get(episode);
    return hold !== undefined && !(hold.job === job && SHARED.has(job));
  });
  if (busy.length > 0) {
    const holder = held.get(busy[0])!.job;
    return { ok: false, job: holder, episodes: busy, message: episodeJobRefusal(language, busy, holder, job) };
  }
  for (const episode of wanted) {
    const hold = held.get(episode);
    if (hold) hold.count += 1;
    else held.set(episode, { job, count: 1 });
  }
  holds.set(projectId, held);
  let released = false;
  return {
    ok: true,
    release() {
      if (released) return;
      released = true;
      for (const episode of wanted) {
        const hold = held.get(episode);
        if (!hold) continue;
        hold.count -= 1;
        if (hold.count <= 0) held.delete(episode);
      }
      if (held.size === 0 && holds.get(projectId) === held) holds.delete(projectId);
    },
  };
}

/** The episodes of a project a job holds now (any job without one), ascending. */
export function heldEpisodes(projectId: string, job?: EpisodeJob): number[] {
  const held = holds.get(projectId);
  if (!held) return [];
  return [...held.entries()]
    .filter(([, hold]) => !job || hold.job === job)
    .map(([episode]) => episode)
    .sort((a, b) => a - b);
}
