import { trimName } from '../../../lib/names';
import type { TextLanguage } from '../../assets';
import { storyboardText } from './language';
import { episodeLabel, sumDurations, type ShotRecord } from './shots';
import { formatSeconds, minutesSecondsText } from './texts';

// The storyboard page's counts and display rules: shown durations (a shot without one counts a
// second), the header's count line, the episode menu's line, the skeleton sizes, when the list is
// virtualised, and when a shot's dialogue translation is shown.

/** Above this many shots the list draws only the cards near the view. */
export const VIRTUAL_LIST_THRESHOLD = 50;
export const SHOT_CARD_ESTIMATE_PX = 250;
export const SHOT_LIST_OVERSCAN = 8;
export const SHOT_LIST_INITIAL_RECT = { width: 1280, height: 1024 } as const;

/** A shot's duration as the totals count it: 1 second when it has none. */
export const countedDuration = (shot: Pick<ShotRecord, 'duration'>) => (shot.duration > 0 ? shot.duration : 1);

/** The shots' total in seconds, summed in microseconds. */
export const shownDuration = (shots: readonly Pick<ShotRecord, 'duration'>[]) => sumDurations(shots.map(countedDuration));

/** "全部分镜 12 个 · 当前 40 秒（0分40秒）" or "EP02 3 个 · …". */
export function countLine(language: TextLanguage, episode: number | null, shots: readonly Pick<ShotRecord, 'duration'>[]): string {
  const seconds = shownDuration(shots);
  const head =
    episode === null
      ? storyboardText(language, 'page.countAll', { n: shots.length })
      : storyboardText(language, 'page.countEpisode', { episode: episodeLabel(episode), n: shots.length });
  return (
    head + storyboardText(language, 'page.countDuration', { d: formatSeconds(seconds), minutes: minutesSecondsText(seconds, language) })
  );
}

/** The menu line of an episode: "3 镜 · 12 秒", or "加载中…" while its shots are not read yet. */
export function episodeMenuLine(language: TextLanguage, shots: readonly Pick<ShotRecord, 'duration'>[], loading: boolean): string {
  if (shots.length === 0 && loading) return storyboardText(language, 'page.episodeLoading');
  return storyboardText(language, 'page.episodeStats', { n: shots.length, d: formatSeconds(shownDuration(shots)) });
}

/** Skeleton cards while loading: min(max(shots, 6), 12). */
export const shotSkeletonCount = (shots: number) => Math.min(Math.max(shots, 6), 12);
/** Skeleton menu rows while loading: min(max(episodes + 1, 5), 9). */
export const menuSkeletonCount = (episodes: number) => Math.min(Math.max(episodes + 1, 5), 9);

export const ENGLISH_SCRIPT_LANGUAGE = '英文剧本';
export const DEFAULT_SCRIPT_LANGUAGE = '中文剧本';
export const PIPELINE_PROJECT_TYPES: readonly string[] = ['精品流程-流水线模式', '精品流程-流水线模式V2', '精品流程--流水线模式'];

interface ProjectKind {
  projectType?: string | null;
  scriptLanguage?: string | null;
}

/** The project's script language; "中文剧本" when it names none. */
export const scriptLanguageOf = (project: ProjectKind | null | undefined) => trimName(project?.scriptLanguage) || DEFAULT_SCRIPT_LANGUAGE;

/** Shot cards show the dialogue translation for English scripts of pipeline projects. */
export const cardsShowTranslation = (project: ProjectKind | null | undefined) =>
  scriptLanguageOf(project) === ENGLISH_SCRIPT_LANGUAGE && PIPELINE_PROJECT_TYPES.includes(trimName(project?.projectType));

/** The shot editor shows the translation field for English scripts when the interface is not English. */
export const editorShowsTranslation = (project: ProjectKind | null | undefined, language: TextLanguage) =>
  scriptLanguageOf(project) === ENGLISH_SCRIPT_LANGUAGE && language !== 'en';
