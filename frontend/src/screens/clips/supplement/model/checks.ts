import type { JsonObject } from '../../../../lib/aiJson';
import type { TextLanguage } from '../../../assets';
import { DEFAULT_VIDEO_PROFILE, videoProfileLimits } from '../../../workspace';
import { clipsText } from '../../model/language';
import { SUPPLEMENT_TASK_LIMIT } from './files';
import type { SupplementModelOption } from './modelOptions';
import { mediaWord, serialiseReference, type SupplementMedia, type SupplementReference } from './references';

// What a clip revision request must hold before it is sent, the duration it asks for, and the
// aliases its references are sent and logged under.

export interface SupplementCheckInput {
  /** The section's running clip revisions. */
  runningCount: number;
  selectedSceneIds: readonly string[];
  model: SupplementModelOption | null | undefined;
  references: readonly SupplementReference[];
  prompt: string;
}

const MEDIA_ORDER: readonly SupplementMedia[] = ['image', 'video', 'audio'];

/** The warning when the project already runs as many clip revisions as it may. */
export const tooManyRunningText = (language: TextLanguage) =>
  clipsText(language, 'supplement.generate.checks.tooMany', { limit: SUPPLEMENT_TASK_LIMIT });

/** How many references of each media type the list holds. */
export function mediaCounts(references: readonly SupplementReference[]): Record<SupplementMedia, number> {
  const counts: Record<SupplementMedia, number> = { image: 0, video: 0, audio: 0 };
  for (const item of references) counts[item.mediaType] += 1;
  return counts;
}

/** The first check the request fails, as its warning in the interface language; null when it may be sent. */
export function supplementCheck(input: SupplementCheckInput, language: TextLanguage = 'zh'): string | null {
  const say = (key: string, vars?: Record<string, string | number>) => clipsText(language, `supplement.generate.checks.${key}`, vars);
  if (input.runningCount >= SUPPLEMENT_TASK_LIMIT) return tooManyRunningText(language);
  if (input.selectedSceneIds.length === 0) return say('noShot');
  if (!input.model) return say('noModel');
  if (input.references.length === 0) return say('noReference');
  if (!input.prompt.trim()) return say('blankPrompt');
  const limits = videoProfileLimits(input.model.profileId || DEFAULT_VIDEO_PROFILE);
  const max: Record<SupplementMedia, number> = { image: limits.maxImages, video: limits.maxVideos, audio: limits.maxAudios };
  const counts = mediaCounts(input.references);
  for (const media of MEDIA_ORDER) {
    if (counts[media] > max[media]) return say('overLimit', { media: mediaWord(media, language), count: max[media] });
  }
  return null;
}

/** The seconds a selection asks for: every shot counts at least one second. */
export const requestDuration = (scenes: readonly { duration: number }[]) =>
  scenes.reduce((sum, scene) => sum + Math.max(1, Number.isFinite(scene.duration) ? scene.duration : 0), 0);

/** The seconds sent to the cloud: at least four. */
export const submittedDuration = (seconds: number) => Math.max(4, seconds);

const ALIAS_WORD: Record<SupplementMedia, string> = { image: '图片', video: '视频', audio: '音频' };

/** The references with their aliases: per media type a counter n gives "@图片n" and "image_n" (视频/video, 音频/audio). */
export function withAliases(references: readonly SupplementReference[]): SupplementReference[] {
  const counters: Record<SupplementMedia, number> = { image: 0, video: 0, audio: 0 };
  return references.map((item) => {
    counters[item.mediaType] += 1;
    const n = counters[item.mediaType];
    return { ...item, promptAlias: `@${ALIAS_WORD[item.mediaType]}${n}`, imageToken: `${item.mediaType}_${n}` };
  });
}

/** The stored form of the references with their aliases, paths project-relative. */
export const serialiseWithAliases = (references: readonly SupplementReference[], projectPath: string): JsonObject[] =>
  withAliases(references).map((item) => serialiseReference(item, projectPath));
