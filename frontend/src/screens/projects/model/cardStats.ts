import { runPool } from '../../../lib/pool';
import { durationFromFileName } from './durations';
import { insideProjectPath, isImageFile, isKnownVideo, isListedVideo, isRedrawProject, type CardFileSource } from './projectFiles';

// The production figures on a project card, read from the project's folder. A count whose
// listing or read fails has no figures: the first count of a card shows zeros, a later one keeps
// the figures the card had (the workspace may be writing the folder just then).

export interface ProjectCardStats {
  partCount: number;
  characterCount: number;
  videoClipCount: number;
  totalVideoDurationSeconds: number;
}

export const ZERO_CARD_STATS: ProjectCardStats = Object.freeze({
  partCount: 0,
  characterCount: 0,
  videoClipCount: 0,
  totalVideoDurationSeconds: 0,
});

export const sameCardStats = (a: ProjectCardStats | undefined, b: ProjectCardStats | undefined) =>
  !!a &&
  !!b &&
  a.partCount === b.partCount &&
  a.characterCount === b.characterCount &&
  a.videoClipCount === b.videoClipCount &&
  a.totalVideoDurationSeconds === b.totalVideoDurationSeconds;

export const DURATION_PROBES_AT_ONCE = 3;
const SKIPPED_VIDEO_FOLDERS = new Set(['.thumb_cache', '.thumbnails', 'first_frames', 'history', 'temp_preprocessed', 'thumbnails']);
const PART_FILE = /_part\d+\.txt$/i;
export const REDRAW_RECORDS_PATH = 'redraw/video_split_records.json';

// Seconds of one video: the probe when it answers a positive length, else the length written
// in the file name, else nothing.
async function videoSeconds(source: CardFileSource, path: string): Promise<number> {
  try {
    const seconds = await source.probeDuration(path);
    if (Number.isFinite(seconds) && seconds > 0) return seconds;
  } catch {
    // the name may still tell
  }
  // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a clip the media tools cannot measure counts by the length in its name, else 0 s, in the card's figures; nothing is written from them
  return durationFromFileName(path) ?? 0;
}

async function totalSeconds(source: CardFileSource, paths: readonly string[]): Promise<number> {
  const seconds = await runPool(paths, DURATION_PROBES_AT_ONCE, (path) => videoSeconds(source, path));
  return seconds.reduce((sum, value) => sum + value, 0);
}

async function videosUnder(source: CardFileSource, dir: string): Promise<string[]> {
  const [files, folders] = await Promise.all([source.listFiles(dir), source.listDirectories(dir)]);
  const found = files.filter(isListedVideo).map((name) => `${dir}/${name}`);
  const kept = folders.filter((name) => !name.startsWith('.') && !SKIPPED_VIDEO_FOLDERS.has(name.toLowerCase()));
  const nested = await Promise.all(kept.map((name) => videosUnder(source, `${dir}/${name}`)));
  return found.concat(...nested);
}

async function generatedProjectStats(source: CardFileSource): Promise<ProjectCardStats> {
  const [parts, characters, videos] = await Promise.all([
    source.listFiles('assets/pre_clipped'),
    source.listFiles('assets/characters'),
    videosUnder(source, 'output/videos'),
  ]);
  return {
    partCount: parts.filter((name) => PART_FILE.test(name)).length,
    characterCount: characters.filter(isImageFile).length,
    videoClipCount: videos.length,
    totalVideoDurationSeconds: await totalSeconds(source, videos),
  };
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

function positiveNumber(value: unknown): number | null {
  const number = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof number === 'number' && Number.isFinite(number) && number > 0 ? number : null;
}

const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []);

// Paths a redraw record names. Only paths inside the project are measured: a record file is
// data, and a path that leaves the project must not make the card probe outside files.
function recordVideoPaths(record: Record<string, unknown>): string[] {
  const relative = texts(record.relativePaths).filter(isKnownVideo);
  const candidates = relative.length > 0 ? relative : texts(record.videoFileNames).map((name) => `redraw/videos/${name.trim()}`);
  return candidates.map(insideProjectPath).filter((path): path is string => path !== null);
}

/** A count that could not read what it needs. */
class CountFailed extends Error {}

async function redrawProjectStats(source: CardFileSource): Promise<ProjectCardStats> {
  const text = await source.readText(REDRAW_RECORDS_PATH);
  if (text === null) return ZERO_CARD_STATS;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    // A torn copy while the workspace rewrites the records is no answer.
    throw new CountFailed(REDRAW_RECORDS_PATH);
  }
  if (!isRecord(parsed) || !Array.isArray(parsed.records)) return ZERO_CARD_STATS;
  const records = parsed.records.filter(isRecord);
  let seconds = 0;
  const toMeasure = new Set<string>();
  for (const record of records) {
    const known = positiveNumber(record.sourceDuration);
    if (known !== null) seconds += known;
    else for (const path of recordVideoPaths(record)) toMeasure.add(path);
  }
  seconds += await totalSeconds(source, [...toMeasure]);
  return { ...ZERO_CARD_STATS, videoClipCount: records.length, totalVideoDurationSeconds: seconds };
}

/** The figures of one project; null when a listing or read failed (a probe that fails is not one: the name may tell). */
export async function countCardStats(project: { projectType?: string | null }, source: CardFileSource): Promise<ProjectCardStats | null> {
  try {
    return isRedrawProject(project) ? await redrawProjectStats(source) : await generatedProjectStats(source);
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: null is "no answer", and the card keeps what it showed (cardStatsAfter)
    return null;
  }
}

/** What a card shows after a count: the new figures, else the ones it had, else zeros. */
export const cardStatsAfter = (counted: ProjectCardStats | null, shown: ProjectCardStats | undefined): ProjectCardStats =>
  counted ?? shown ?? ZERO_CARD_STATS;
