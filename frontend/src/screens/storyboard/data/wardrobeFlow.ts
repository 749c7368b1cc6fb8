import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { errorText } from '../../../lib/errorText';
import { nameIdentityKey, trimName } from '../../../lib/names';
import { runPool } from '../../../lib/pool';
import { queueFileWrite } from '../../../lib/writeQueue';
import type { ChatOptions, ImageAutoOptions } from '../../../services/cloud-tasks';
import { parseProjectJsonText, readProjectTextIfThere, readProjectTextNamingIt, updateProjectJsonFile } from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import {
  formatProjectJson,
  formatWardrobeFile,
  parseWardrobeFile,
  projectFileQueueKey,
  readKindList,
  referenceImageMode,
  wardrobeImageDir,
  wardrobeImagePrompt,
  type AssetRecord,
  type TextLanguage,
  type WardrobeFile,
} from '../../assets';
import { createCountProgress, taskCodeFor, type ImageModelOption, type StatusProgress } from '../../workspace';
import { storyboardText } from '../model/language';
import {
  isIgnored,
  mainPicture,
  matchesName,
  projectAbsolutePath,
  wardrobeRanges,
  type AssetFile,
  type IgnoreSets,
  type WardrobeRange,
} from '../model/matching';
import { EPISODE_CONCURRENCY, episodeLabel, STORYBOARD_DIR } from '../model/shots';
import {
  baseAppearance,
  outfitPicturePath,
  parseWardrobeDesignReply,
  readWardrobeAdvice,
  storyboardCharacters,
  WARDROBE_DESIGN_TIMEOUT_SECONDS,
  WARDROBE_IMAGE_MODE,
  WARDROBE_IMAGE_SIZE,
  wardrobeDesignPrompt,
  wardrobeRolesText,
  wardrobeSuggestion,
  type WardrobeDialogRow,
} from '../model/wardrobe';
import { episodeWardrobePath, listPicturesNow, listWardrobesNow, readProjectNow, storyboardPathNow } from './flowReads';
import { readIgnoreList } from './ignoreList';
import type { StoryboardFlowBase, StoryboardStore } from './pageData';
import { startJob } from './pageSession';

// "处理换装": the process bar's line, the reason a user writes for an episode, the
// outfits a language model designs per episode (one wardrobe file each), and the outfit pictures
// drawn from each character's turnaround (its main picture in projects that keep main pictures
// only). Every file this changes is read fresh and written inside its write queue.

// ---- what the flows are given ---------------------------------------------------------------

/** The task operations the wardrobe flows submit. */
export interface WardrobeTaskClient {
  design_wardrobe(options: ChatOptions): Promise<string>;
  image_auto_generate(options: ImageAutoOptions): Promise<string>;
}

/** The section status calls the flows make (the workspace's status publisher fits). */
export interface WardrobeStatus {
  running(message: string, detail?: string, progress?: StatusProgress | null): void;
  idle(message: string, detail?: string): void;
  success(message: string, detail?: string): void;
  warning(message: string, detail?: string): void;
  error(message: string, detail?: string): void;
}

export type WardrobeStore = StoryboardStore & {
  downloadFile(projectId: string, relativePath: string, url: string): Promise<string>;
};

export interface WardrobeFlowEnv extends StoryboardFlowBase {
  store: WardrobeStore;
  client(): Promise<WardrobeTaskClient>;
  status: WardrobeStatus;
  /** The image model outfits are drawn with: the project's remembered choice, else the first offered. */
  imageModel(): ImageModelOption | undefined;
  /** The page operation: "wardrobe" while a run goes on, null once it ended. */
  onOperation?(operation: 'wardrobe' | null): void;
  /** The episodes whose outfit pictures are being drawn (their shot actions show running). */
  onProcessingEpisodes?(episodes: ReadonlySet<number>): void;
}

const own = (language: TextLanguage, key: string, vars?: Record<string, string | number>) =>
  storyboardText(language, `wardrobeFlow.${key}`, vars);

// ---- the process bar ---------------------------------------------------------------

export interface WardrobeSummaryLine {
  text: string;
  /** The line naming episodes still waiting for their outfits. */
  highlighted: boolean;
}

export interface WardrobeSummary {
  lines: WardrobeSummaryLine[];
  /** The plain form: the tooltip and the bar's accessible summary. */
  text: string;
  /** Suggested episodes with neither a design nor pictures. */
  pendingEpisodes: number[];
  /** The button is shown filled while some episode is pending. */
  filled: boolean;
}

/** The process bar's wardrobe line. */
export function wardrobeSummary(rows: readonly WardrobeDialogRow[], language: TextLanguage, loading = false): WardrobeSummary {
  const one = (text: string): WardrobeSummary => ({ lines: [{ text, highlighted: false }], text, pendingEpisodes: [], filled: false });
  if (loading || rows.length === 0) return one(own(language, 'summary.awaiting'));
  const suggestedRows = rows.filter((row) => row.useDefaultClothing === false);
  if (suggestedRows.length === 0) return one(own(language, 'summary.noSuggestion'));
  const suggestion = wardrobeSuggestion(
    suggestedRows.map((row) => row.partNum),
    language,
  );
  const line = own(language, 'summary.line', { text: suggestion.episodeText, suffix: suggestion.suffixText });
  const pendingEpisodes = [...new Set(suggestedRows.filter((row) => !row.hasDesign && !row.hasImage).map((row) => row.partNum))].sort(
    (a, b) => a - b,
  );
  if (pendingEpisodes.length === 0)
    return { lines: [{ text: line, highlighted: false }], text: suggestion.fullText, pendingEpisodes, filled: false };
  const labels = pendingEpisodes.map(episodeLabel).join(' ');
  return {
    lines: [
      { text: line, highlighted: false },
      { text: own(language, 'summary.pendingLine', { labels }), highlighted: true },
    ],
    text: suggestion.fullText + own(language, 'summary.pendingText', { labels }),
    pendingEpisodes,
    filled: true,
  };
}

/** The episodes the dialog starts with: the suggested ones. */
export const suggestedEpisodes = (rows: readonly WardrobeDialogRow[]) =>
  rows.filter((row) => row.useDefaultClothing === false).map((row) => row.partNum);

/** Opening the dialog: false (with the notice) when there is no row to work on. */
export function canOpenWardrobeDialog(
  env: Pick<WardrobeFlowEnv, 'language' | 'notify' | 'status'>,
  rows: readonly WardrobeDialogRow[],
): boolean {
  if (rows.length > 0) return true;
  env.notify.info(own(env.language, 'open.noRows'));
  env.status.warning(own(env.language, 'title'), own(env.language, 'open.noRows'));
  return false;
}

// ---- files ----------------------------------------------------------------------------------

/**
 * An episode's wardrobe file (`episodeWardrobePath`): its path and text; none when it is not
 * there. One that is there but cannot be read rejects naming it: it is not taken for no file.
 */
async function readWardrobeText(
  store: WardrobeStore,
  projectId: string,
  path: string,
  language: TextLanguage,
): Promise<{ path: string; text: string } | null> {
  const text = await readProjectTextIfThere(
    store,
    projectId,
    path,
    (error) => new Error(own(language, 'fileUnreadable', { path, error: errorText(error) }), { cause: error }),
  );
  return text === null ? null : { path, text };
}

/**
 * Writes the episode's designed outfits into its wardrobe file, in the file's write queue: the
 * keys the file holds beside the outfits stay. A file that exists but does not parse is never
 * replaced: the write fails with an error naming it.
 */
async function writeWardrobeDesign(store: WardrobeStore, projectId: string, path: string, entries: readonly JsonObject[]): Promise<void> {
  await updateProjectJsonFile(
    store,
    projectId,
    path,
    {
      empty: (): WardrobeFile => ({ entries: [], wrapper: {} }),
      shape: (parsed) => (Array.isArray(parsed) || isJsonObject(parsed) ? parseWardrobeFile(JSON.stringify(parsed)) : undefined),
      format: formatWardrobeFile,
    },
    (current) => ({ entries: entries.map((entry) => ({ ...entry })), wrapper: current.wrapper ?? {} }),
  );
}

// ---- the user's reason ----------------------------------------------------------------------

/**
 * Stores the user's reason for an episode (trimmed, an empty one too) in its storyboard, the
 * storyboard read fresh in its write queue. Resolves true once stored; failures are reported.
 */
export async function saveWardrobeReason(env: WardrobeFlowEnv, part: number, text: string): Promise<boolean> {
  const { language, notify, status, store, projectId } = env;
  if (!Number.isInteger(part) || part <= 0) {
    notify.error(own(language, 'reason.invalidPart'));
    return false;
  }
  try {
    const path = await storyboardPathNow(env, part);
    await queueFileWrite(projectFileQueueKey(projectId, path), async () => {
      const fileText = await readProjectTextNamingIt(store, projectId, path);
      // A storyboard that does not parse is named and left as it is.
      const storyboard = parseProjectJsonText<unknown>(path, fileText, { empty: () => null, language });
      if (!isJsonObject(storyboard)) throw new Error(own(language, 'reason.badFileAt', { path }));
      await store.writeProjectTextFile(projectId, path, formatProjectJson({ ...storyboard, user_change_clothing_reason: text.trim() }));
    });
  } catch (error) {
    notify.error(own(language, 'reason.failed', { error: errorText(error) }));
    return false;
  }
  notify.success(own(language, 'reason.saved'));
  status.success(own(language, 'reason.saved'), episodeLabel(part));
  return true;
}

// ---- design ---------------------------------------------------------------------------------

const isKnownCharacter = (characters: readonly AssetRecord[], name: string) => {
  const key = nameIdentityKey(name);
  return key !== '' && characters.some((character) => nameIdentityKey(character.name) === key);
};

interface EpisodeStoryboard {
  part: number;
  fileName: string;
  content: string;
  storyboard: unknown;
  characters: string[];
}

/** An episode's storyboard as a design reads it: a missing one is empty; one that cannot be read or is not JSON rejects naming it. */
async function readEpisodeStoryboard(env: WardrobeFlowEnv, part: number): Promise<EpisodeStoryboard> {
  const path = await storyboardPathNow(env, part);
  const content =
    (await readProjectTextIfThere(
      env.store,
      env.projectId,
      path,
      (error) => new Error(own(env.language, 'storyboardUnreadable', { path, error: errorText(error) }), { cause: error }),
    )) ?? '';
  const storyboard = parseProjectJsonText<unknown>(path, content, { empty: () => undefined, language: env.language });
  return { part, fileName: path.slice(STORYBOARD_DIR.length + 1), content, storyboard, characters: storyboardCharacters(storyboard) };
}

/** Per episode, the characters its shots use that are neither ignored nor listed, as "EP01：甲、乙" lines. */
export function unknownCharacterLines(
  episodes: readonly Pick<EpisodeStoryboard, 'part' | 'characters'>[],
  characters: readonly AssetRecord[],
  ignores: IgnoreSets,
): string[] {
  return episodes.flatMap(({ part, characters: names }) => {
    const unknown = names.filter((name) => !isIgnored(ignores, 'character', name) && !isKnownCharacter(characters, name));
    return unknown.length > 0 ? [`${episodeLabel(part)}：${unknown.join('、')}`] : [];
  });
}

interface DesignJob {
  episode: EpisodeStoryboard;
  roles: string[];
  reason: string;
}

export interface RunCounts {
  success: number;
  failed: number;
}

/** What failed in a run: the episode (and outfit) and why. */
export interface RunFailure {
  name: string;
  error: string;
}

// How a design or picture run ends, toast and section status in the interface language; with
// failures both name the first one and its reason (a stop counts as a failure without one).
function reportRunEnd(
  { language, notify, status }: WardrobeFlowEnv,
  stage: 'design' | 'images',
  counts: RunCounts,
  failures: readonly RunFailure[] = [],
): void {
  if (counts.failed > 0) {
    const partial = own(language, `${stage}.partial`, { ...counts });
    const tally = own(language, 'counts', { ...counts });
    const first = failures[0];
    notify.warning(first ? own(language, 'failureToast', { text: partial, name: first.name, error: first.error }) : partial);
    status.error(
      own(language, `${stage}.partialStatus`),
      first ? own(language, 'failureDetail', { counts: tally, name: first.name, error: first.error }) : tally,
    );
  } else {
    notify.success(own(language, `${stage}.done`));
    status.success(own(language, `${stage}.done`), own(language, `${stage}.doneDetail`, { count: counts.success }));
  }
}

function reportRunFailure({ language, notify, status }: WardrobeFlowEnv, stage: 'design' | 'images', error: unknown): void {
  notify.error(own(language, `${stage}.failed`, { error: errorText(error) }));
  status.error(own(language, `${stage}.failedStatus`), errorText(error));
}

const sortedParts = (parts: readonly number[]) => [...new Set(parts)].filter((n) => Number.isInteger(n) && n > 0).sort((a, b) => a - b);

/**
 * Designs the outfits of the episodes: refused while a character of theirs is neither listed nor
 * ignored; with `skipExisting` an episode whose wardrobe file has content is left alone; an
 * episode whose characters are all ignored gets an empty wardrobe at once; the others are sent
 * to the language model, at most 50 at a time. Answers the counts, or null when nothing ran.
 */
export async function designWardrobes(env: WardrobeFlowEnv, parts: readonly number[], skipExisting: boolean): Promise<RunCounts | null> {
  const job = startJob(env);
  try {
    return await designWardrobesAsJob(job.env, parts, skipExisting);
  } finally {
    job.end();
  }
}

async function designWardrobesAsJob(env: WardrobeFlowEnv, parts: readonly number[], skipExisting: boolean): Promise<RunCounts | null> {
  const { language, notify, status, store, projectId } = env;
  const chosen = sortedParts(parts);
  if (chosen.length === 0) {
    notify.warning(own(language, 'selectFirst'));
    return null;
  }
  env.onOperation?.('wardrobe');
  try {
    const [characters, ignores, episodes] = await Promise.all([
      readKindList(store, projectId, 'character', false, language),
      readIgnoreList(store, projectId, language),
      Promise.all(chosen.map((part) => readEpisodeStoryboard(env, part))),
    ]);
    const blocked = unknownCharacterLines(episodes, characters, ignores);
    if (blocked.length > 0) {
      const list = blocked.join('\n');
      notify.warning(own(language, 'design.unknownCharacters', { list }));
      status.warning(own(language, 'title'), list);
      return null;
    }

    // Every episode's wardrobe file is read before anything is written or sent: one that is there
    // and does not parse stops the run, named, since its design could never be written. Which
    // file that is, is decided once, from the folder as it lists now.
    const wardrobes = await listWardrobesNow(env);
    const wardrobePath = (part: number) => episodeWardrobePath(wardrobes, part);
    const designed = await Promise.all(
      episodes.map(async (episode) => {
        const existing = await readWardrobeText(store, projectId, wardrobePath(episode.part), language);
        if (!existing?.text.trim()) return false;
        parseProjectJsonText(existing.path, existing.text, { empty: () => null, language });
        return true;
      }),
    );
    const jobs: DesignJob[] = [];
    for (const [index, episode] of episodes.entries()) {
      if (skipExisting && designed[index]) continue;
      const roles = episode.characters.filter((name) => !isIgnored(ignores, 'character', name));
      if (episode.characters.length > 0 && roles.length === 0) {
        await writeWardrobeDesign(store, projectId, wardrobePath(episode.part), []);
        continue;
      }
      const advice = readWardrobeAdvice(episode.part, episode.fileName, episode.storyboard);
      jobs.push({ episode, roles, reason: advice.hasUserReason ? advice.userReason : '' });
    }
    if (jobs.length === 0) {
      notify.info(own(language, 'design.nothing'));
      status.idle(own(language, 'design.nothingStatus'));
      await env.reload();
      return null;
    }

    const client = await env.client();
    const counts: RunCounts = { success: 0, failed: 0 };
    const failures: RunFailure[] = [];
    const progress = () => createCountProgress({ completed: counts.success + counts.failed, total: jobs.length });
    await runPool(jobs, EPISODE_CONCURRENCY, async ({ episode, roles, reason }) => {
      // A stop lets running designs end and starts no new one.
      if (env.isCancelled()) {
        counts.failed += 1;
        return;
      }
      const label = episodeLabel(episode.part);
      status.running(own(language, 'title'), own(language, 'design.step', { episode: label }), progress());
      try {
        const prompt = wardrobeDesignPrompt(wardrobeRolesText(roles, characters), episode.fileName, episode.content, reason);
        const reply = await client.design_wardrobe({
          project_code: projectCodeOf(projectId),
          content: prompt,
          task_code: taskCodeFor('wardrobeDesign'),
          timeout: WARDROBE_DESIGN_TIMEOUT_SECONDS,
          check_cancelled_callback: () => env.isCancelled(),
        });
        const { character_wardrobe: outfits } = parseWardrobeDesignReply(reply, language);
        await writeWardrobeDesign(store, projectId, wardrobePath(episode.part), outfits as unknown as JsonObject[]);
        counts.success += 1;
        status.running(own(language, 'title'), own(language, 'design.stepDone', { episode: label, count: outfits.length }), progress());
      } catch (error) {
        counts.failed += 1;
        failures.push({ name: label, error: errorText(error) });
      }
    });

    reportRunEnd(env, 'design', counts, failures);
    await env.reload();
    return counts;
  } catch (error) {
    reportRunFailure(env, 'design', error);
    return null;
  } finally {
    env.onOperation?.(null);
  }
}

// ---- outfit pictures ------------------------------------------------------------------------

export interface OutfitJob {
  part: number;
  outfit: WardrobeRange;
  entry: JsonObject;
  /** The project-relative picture drawn from. */
  reference: string;
  target: string;
}

export interface OutfitPlan {
  jobs: OutfitJob[];
  /** "EP01-林晚": outfits whose character has no picture to draw from. */
  missing: string[];
}

/** The picture an outfit is drawn from: the character's turnaround, or its main picture when the project keeps main pictures only. */
export function outfitReference(pictures: readonly AssetFile[], name: string, mainOnly: boolean): AssetFile | undefined {
  if (mainOnly) return mainPicture(pictures, name);
  return pictures.find((picture) => picture.label.includes('角色三视图') && matchesName(picture, name));
}

/** Seconds an outfit picture's task may run. */
export const OUTFIT_PICTURE_TIMEOUT_SECONDS = 300;

const isHttpAddress = (value: unknown): value is string => typeof value === 'string' && /^https?:\/\/\S+$/i.test(value.trim());

/** The outfits of the episodes to draw, read fresh; with `skipExisting` those whose picture is listed already are left out. */
export async function planOutfitPictures(
  env: Pick<WardrobeFlowEnv, 'store' | 'projectId'> & { language?: TextLanguage },
  parts: readonly number[],
  pictures: readonly AssetFile[],
  mainOnly: boolean,
  skipExisting: boolean,
): Promise<OutfitPlan> {
  const { store, projectId } = env;
  const language = env.language ?? 'zh';
  const plan: OutfitPlan = { jobs: [], missing: [] };
  const wardrobes = await listWardrobesNow({ ...env, language });
  for (const part of parts) {
    const file = await readWardrobeText(store, projectId, episodeWardrobePath(wardrobes, part), language);
    if (!file) continue;
    let entries: JsonObject[];
    try {
      entries = parseWardrobeFile(file.text).entries;
    } catch (error) {
      throw new Error(own(language, 'fileInvalid', { path: file.path }), { cause: error });
    }
    const named = entries.filter((entry) => trimName(entry.name));
    const outfits = wardrobeRanges(part, named);
    let listed = new Set<string>();
    if (skipExisting) {
      // Which pictures exist is known only from a listing that worked: a failed one stops the run.
      const names = await store.listProjectFiles(projectId, wardrobeImageDir(part));
      listed = new Set(names.map((name) => name.toLowerCase()));
    }
    outfits.forEach((outfit, index) => {
      const target = outfitPicturePath(part, outfit);
      if (skipExisting && listed.has(`${outfit.assetName}.jpg`.toLowerCase())) return;
      const reference = outfitReference(pictures, outfit.name, mainOnly);
      if (!reference) {
        plan.missing.push(`${episodeLabel(part)}-${outfit.name}`);
        return;
      }
      plan.jobs.push({ part, outfit, entry: named[index], reference: reference.relativePath, target });
    });
  }
  return plan;
}

/**
 * Draws the outfit pictures of the episodes (those given, else none: the caller passes the
 * dialog's selection), all at once. Answers the counts, or null when nothing ran.
 */
export async function generateWardrobePictures(
  env: WardrobeFlowEnv,
  parts: readonly number[],
  skipExisting: boolean,
): Promise<RunCounts | null> {
  const job = startJob(env);
  try {
    return await generateWardrobePicturesAsJob(job.env, parts, skipExisting);
  } finally {
    job.end();
  }
}

async function generateWardrobePicturesAsJob(
  env: WardrobeFlowEnv,
  parts: readonly number[],
  skipExisting: boolean,
): Promise<RunCounts | null> {
  const { language, notify, status, store, projectId } = env;
  const chosen = sortedParts(parts);
  if (chosen.length === 0) {
    notify.warning(own(language, 'selectFirst'));
    return null;
  }
  env.onOperation?.('wardrobe');
  env.onProcessingEpisodes?.(new Set(chosen));
  try {
    // The project and the pictures drawn from are read now: a listing that fails stops the run, naming the folder.
    const [project, pictures] = await Promise.all([
      readProjectNow(env),
      listPicturesNow(env, (label) => label === '角色' || label.includes('角色三视图')),
    ]);
    const mainOnly = referenceImageMode(project) === 'main_only';
    const [characters, client] = await Promise.all([readKindList(store, projectId, 'character', false, language), env.client()]);
    const model = env.imageModel();
    const plan = await planOutfitPictures(env, chosen, pictures, mainOnly, skipExisting);
    if (plan.jobs.length === 0) {
      if (plan.missing.length > 0) {
        const list = plan.missing.join('、');
        const kind = mainOnly ? 'images.missingMain' : 'images.missingTurnaround';
        notify.warning(own(language, kind, { list }));
        status.warning(own(language, 'images.title'), own(language, `${kind}Status`, { list }));
      } else {
        notify.info(own(language, 'images.nothing'));
        status.idle(own(language, 'images.nothing'));
      }
      return null;
    }
    if (!model) throw new Error(own(language, 'images.noModel'));

    const projectPath = project?.projectPath ?? '';
    const total = plan.jobs.length;
    const counts: RunCounts = { success: 0, failed: 0 };
    const failures: RunFailure[] = [];
    const done = () => counts.success + counts.failed;
    await Promise.all(
      plan.jobs.map(async (job) => {
        if (env.isCancelled()) {
          counts.failed += 1;
          return;
        }
        const label = episodeLabel(job.part);
        status.running(
          own(language, 'images.title'),
          `${done() + 1}/${total} ${label} ${job.outfit.name}`,
          createCountProgress({ completed: done(), total }),
        );
        try {
          const character = characters.find((c) => nameIdentityKey(c.name) === nameIdentityKey(job.outfit.name));
          const url = await client.image_auto_generate({
            project_code: projectCodeOf(projectId),
            service_name: model.service,
            task_code: model.task_code,
            prompt: wardrobeImagePrompt(job.entry, baseAppearance(character), '', mainOnly),
            width: WARDROBE_IMAGE_SIZE.width,
            height: WARDROBE_IMAGE_SIZE.height,
            aspect_ratio: WARDROBE_IMAGE_SIZE.aspectRatio,
            mode: WARDROBE_IMAGE_MODE,
            image_paths: [projectAbsolutePath(projectPath, job.reference)],
            output_filename: job.target,
            timeout: OUTFIT_PICTURE_TIMEOUT_SECONDS,
            poll_interval: 2,
            check_cancelled_callback: () => env.isCancelled(),
          });
          if (!isHttpAddress(url)) throw new Error(own(language, 'images.noAddress'));
          await store.downloadFile(projectId, job.target, url.trim());
          counts.success += 1;
        } catch (error) {
          counts.failed += 1;
          failures.push({ name: `${label} ${job.outfit.name}`, error: errorText(error) });
        }
      }),
    );

    reportRunEnd(env, 'images', counts, failures);
    await env.reload();
    return counts;
  } catch (error) {
    reportRunFailure(env, 'images', error);
    return null;
  } finally {
    env.onProcessingEpisodes?.(new Set());
    env.onOperation?.(null);
  }
}
