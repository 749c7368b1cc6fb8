import { isJsonObject } from '../../../lib/aiJson';
import { errorText } from '../../../lib/errorText';
import { nameIdentityKey, naturalChineseCompare, trimName } from '../../../lib/names';
import { clampToRange, runPool } from '../../../lib/pool';
import { queueFileWrite } from '../../../lib/writeQueue';
import { createTaskService, type TaskRecord } from '../../../services/cloud-tasks';
import {
  parseProjectJsonText,
  readProjectJsonFile,
  readProjectTextIfReadable,
  readProjectTextIfThere,
  REDRAW_PROJECT_TYPE,
  type Project,
} from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import {
  formatProjectJson,
  onArtifactUpdated,
  projectFileQueueKey,
  readKindList,
  storyboardUsage,
  updateKindList,
  withVoiceRequired,
  type TextLanguage,
} from '../../assets';
import { createPercentProgress, taskCodeFor, type SectionStatusPublisher } from '../../workspace';
import { normaliseEpisodePayload, splitMultiEpisodeReply } from '../model/edits';
import { storyboardText } from '../model/language';
import { parseStoryboardReply } from '../model/replies';
import {
  DEFAULT_PROJECT_LABEL,
  redrawTargetPrompt,
  REFERENCE_IMAGE_FLOW,
  REFERENCE_IMAGE_PROJECT_LABEL,
  roleProfile,
  sceneAnchor,
  storyboardGenerationTaskCode,
  storyboardReoutputPrompt,
} from '../model/prompts';
import {
  CHARACTER_LIST_PATH,
  episodeLabel,
  EPISODE_CONCURRENCY,
  PROP_LIST_PATH,
  REDRAW_NAME_MAP_PATH,
  REDRAW_SOURCE_LIST_PATHS,
  REDRAW_SOURCE_SHOT_DIR,
  SCENE_LIST_PATH,
  SCRIPT_PART_DIR,
  scriptPartFilePart,
  STORYBOARD_DIR,
  storyboardFilePart,
  episodeStoryboardPath,
} from '../model/shots';
import { groupRedrawSources, sourceOptionEpisode } from '../model/texts';
import type { StoryboardFlowBase } from './pageData';
import { listScriptPartsNow, listSourceShotsNow, listStoryboardsNow, readProjectNow } from './flowReads';
import { startJob } from './pageSession';
import type { StoryboardRunState } from './runState';

// "开始拆分": each checked episode's script part becomes that episode's storyboard through a
// language-model task, up to 50 episodes at once; the stop, and the synchronisation of the
// characters' dialogue locations that follows every change to storyboards; and in redraw
// projects the target storyboards made from the source video's shots. The optimisation lives in
// `optimise.ts`.

export const PREMIUM_STYLE = 'premium';
export const FAST_STYLE = 'fast_short_drama';
export type StoryboardStyle = typeof PREMIUM_STYLE | typeof FAST_STYLE;

export const isRedrawStoryboardProject = (project: Pick<Project, 'projectType'> | null | undefined) =>
  trimName(project?.projectType) === REDRAW_PROJECT_TYPE;

export const generationText = (language: TextLanguage, key: string, vars: Record<string, string | number> = {}) =>
  storyboardText(language, `generation.${key}`, vars);

// ---- what the flows are given -----------------------------------------------------------------

export interface StoryboardChatOptions {
  project_code: string;
  content: string;
  task_code: string;
  check_cancelled_callback: () => boolean;
  on_progress: (record: TaskRecord) => void;
}

/** The language-model task the storyboard flows run; the cloud task client fits. */
export interface StoryboardTaskClient {
  generate_assets_characters(options: StoryboardChatOptions): Promise<string>;
}

export const liveStoryboardTaskClient = (): Promise<StoryboardTaskClient> => createTaskService();

/** The status-bar calls the flows make (the workspace's section status publisher fits). */
export type StoryboardStatus = Pick<SectionStatusPublisher, 'running' | 'idle' | 'success' | 'warning' | 'error'>;

export interface StoryboardTaskEnv extends StoryboardFlowBase {
  client: () => Promise<StoryboardTaskClient>;
  status: StoryboardStatus;
  /** The page's run state (generating, page operation, stop flag). */
  run: StoryboardRunState;
  /** Shows a storyboard's new content on the page at once (its shots replace the episode's). */
  replaceEpisode(fileName: string, content: string): void;
  /** True while some other page task (new assets, wardrobe, import…) runs. */
  pageBusy?(): boolean;
}

export type FlowOutcome = 'success' | 'partial' | 'error' | 'cancelled' | 'refused';

const percent = (value: number) => createPercentProgress({ percent: value });

/** A task record's progress as a number; undefined when it carries none. */
export function taskRecordPercent(record: TaskRecord | null | undefined): number | undefined {
  const raw = record?.progress;
  const value = typeof raw === 'number' ? raw : typeof raw === 'string' && raw.trim() ? Number.parseFloat(raw) : Number.NaN;
  return Number.isFinite(value) ? value : undefined;
}

export const taskRecordNumber = (record: TaskRecord | null | undefined) => trimName(record?.taskNo);

/** Writes a storyboard (or any project JSON) whole, in its file's write queue. */
export function writeProjectJson(env: Pick<StoryboardFlowBase, 'store' | 'projectId'>, path: string, value: unknown): Promise<string> {
  const text = formatProjectJson(value);
  return queueFileWrite(projectFileQueueKey(env.projectId, path), async () => {
    await env.store.writeProjectTextFile(env.projectId, path, text);
    return text;
  });
}

/** Whether a file's text parses as JSON. */
function parsesAsJson(text: string): boolean {
  try {
    JSON.parse(text);
    return true;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: the text was read; this only says whether it parses
    return false;
  }
}

/**
 * Writes a storyboard whole where the user asked to replace it. The store judges the file as it
 * is at write time, after a task that took minutes: one that does not parse is replaced with its
 * bytes kept beside it (`kept` hears where); one that cannot be read is left as it is and the
 * write fails with the store's error, which names it.
 */
async function replaceStoryboard(
  env: Pick<StoryboardFlowBase, 'store' | 'projectId'>,
  path: string,
  value: unknown,
  kept: (path: string) => void,
): Promise<string> {
  const text = formatProjectJson(value);
  return queueFileWrite(projectFileQueueKey(env.projectId, path), async () => {
    const answer = await env.store.writeProjectTextFile(env.projectId, path, text, { replaceDamaged: true });
    if (typeof answer === 'string' && answer) kept(answer);
    return text;
  });
}

// ---- dialogue locations -----------------------------------------------------------------------

const STORYBOARD_LISTED = /^voice_scenes_out.*\.json$/i;

/** The storyboard files of `assets/script` (none ending "_split.json"), in natural order. */
export async function listStoryboardFiles(env: Pick<StoryboardFlowBase, 'store' | 'projectId'>): Promise<string[]> {
  const names = await env.store.listProjectFiles(env.projectId, STORYBOARD_DIR, 'json');
  return names.filter((name) => STORYBOARD_LISTED.test(name) && !/_split\.json$/i.test(name)).sort(naturalChineseCompare);
}

/**
 * Writes each named character's "是否需要配音" from the storyboards' narrator instructions:
 * "是：EP01、EP03", "否", or "待分镜" before any storyboard exists. The character list is read
 * and written in its write queue, and written only when a value changed; an empty list is left
 * alone. Never throws: a failure is a warning on the status bar. Answers whether it wrote.
 */
export async function syncDialogueLocations(
  env: Pick<StoryboardFlowBase, 'store' | 'projectId' | 'language'> & { status?: Pick<StoryboardStatus, 'warning'> },
): Promise<boolean> {
  try {
    return await updateCharacters(env);
  } catch (error) {
    env.status?.warning(generationText(env.language, 'run.syncFailed'), errorText(error));
    return false;
  }
}

async function updateCharacters(env: Pick<StoryboardFlowBase, 'store' | 'projectId' | 'language'>): Promise<boolean> {
  let wrote = false;
  const files = await listStoryboardFiles(env);
  const contents = await Promise.all(
    files.map(async (name) => {
      const path = `${STORYBOARD_DIR}/${name}`;
      const content = await env.store.readProjectTextFile(env.projectId, path);
      // Who speaks where is known only when every storyboard parses: one that does not stops the
      // synchronisation, naming it, before any character is marked "否".
      parseProjectJsonText(path, content, { empty: () => null, language: env.language });
      return { part: storyboardFilePart(name), content };
    }),
  );
  const { voices } = storyboardUsage(
    contents.filter((file) => file.part > 0),
    files.length > 0,
  );
  await updateKindList(env.store, env.projectId, 'character', (current) => {
    if (current.length === 0) return null;
    const named = current.filter((character) => trimName(character.name));
    const { list, changed } = withVoiceRequired(named, voices);
    if (!changed) return null;
    wrote = true;
    let next = 0;
    return current.map((character) => (trimName(character.name) ? list[next++] : character));
  });
  return wrote;
}

// ---- generating storyboards from script parts -------------------------------------------------

/** The episode of a script part's file name ("…_part3.txt"), else null. */
const scriptPartEpisode = (fileName: string): number | null => scriptPartFilePart(fileName) || null;

/** The project label the storyboard prompt names: the reference-image page has its own. */
export const storyboardProjectLabel = (flowVariant: string) =>
  flowVariant === REFERENCE_IMAGE_FLOW ? REFERENCE_IMAGE_PROJECT_LABEL : DEFAULT_PROJECT_LABEL;

/** The episodes the generation picker starts with: every one that has a script part or a storyboard. */
export function initialGenerationEpisodes(scriptPartFiles: readonly string[], storyboardFiles: readonly string[]): number[] {
  const episodes = new Set<number>();
  for (const file of scriptPartFiles) {
    const n = scriptPartEpisode(file);
    if (n !== null) episodes.add(n);
  }
  for (const file of storyboardFiles) if (storyboardFilePart(file) > 0) episodes.add(storyboardFilePart(file));
  return [...episodes].sort((a, b) => a - b);
}

/** The episodes that have a script part and no storyboard (the red note of the action bar). */
export function episodesWithoutStoryboard(scriptPartFiles: readonly string[], storyboardFiles: readonly string[]): number[] {
  const done = new Set(storyboardFiles.map(storyboardFilePart));
  const waiting = new Set<number>();
  for (const file of scriptPartFiles) {
    const n = scriptPartEpisode(file);
    if (n !== null && !done.has(n)) waiting.add(n);
  }
  return [...waiting].sort((a, b) => a - b);
}

export interface GenerationChoice {
  episodes: readonly number[];
  style: StoryboardStyle;
  /** "覆盖已存在文件". */
  overwrite: boolean;
}

/** What one run did; `failures` are "<file>: <error>" lines. */
export interface GenerationResult {
  outcome: FlowOutcome;
  generated: string[];
  kept: string[];
  /** Storyboards left as they are, without overwriting, because they exist but cannot be read. */
  unreadable: string[];
  failures: string[];
}

const refused = (): GenerationResult => ({ outcome: 'refused', generated: [], kept: [], unreadable: [], failures: [] });

/** Whether the page's stop or the project's cancellation asks the flows to end. */
export const isFlowCancelled = (env: Pick<StoryboardTaskEnv, 'run' | 'isCancelled'>) => env.run.isCancelRequested() || env.isCancelled();

/** The script parts of the chosen episodes, listed now, in natural order. */
async function partScriptFiles(env: StoryboardTaskEnv, episodes: ReadonlySet<number>): Promise<string[]> {
  return (await listScriptPartsNow(env)).filter((name) => episodes.has(scriptPartFilePart(name)));
}

/**
 * "开始拆分". Never throws: refusals are toasts, the outcome and the files are returned. The
 * storyboard artifact is announced once files were generated or kept.
 */
export async function generateStoryboards(env: StoryboardTaskEnv, choice: GenerationChoice): Promise<GenerationResult> {
  const job = startJob(env);
  try {
    return await generateStoryboardsAsJob(job.env, choice);
  } finally {
    job.end();
  }
}

async function generateStoryboardsAsJob(env: StoryboardTaskEnv, choice: GenerationChoice): Promise<GenerationResult> {
  const text = (key: string, vars?: Record<string, string | number>) => generationText(env.language, key, vars);
  if (env.run.getSnapshot().generating) {
    env.notify.info(text('run.alreadyRunning'));
    return refused();
  }
  if (choice.episodes.length === 0) {
    env.notify.info(text('run.selectFirst'));
    return refused();
  }

  env.run.beginGeneration();
  const generated: string[] = [];
  const kept: string[] = [];
  const unreadable: string[] = [];
  const failures: string[] = [];
  /** Storyboards there that do not parse, left as they are without overwrite. */
  const damaged: string[] = [];
  /** Where the old bytes of damaged storyboards replaced on request were kept. */
  const replaced: string[] = [];
  const contents = new Map<string, string>();
  const reloads: Promise<unknown>[] = [];
  let cancelledParts = 0;
  try {
    // Everything the run decides from is read now, before any task is sent: the project, the
    // script parts, and the storyboards, whose names say where each episode's result goes.
    const project = await readProjectNow(env);
    if (isRedrawStoryboardProject(project)) {
      env.notify.info(text('run.redrawHint'));
      return refused();
    }
    const parts = await partScriptFiles(env, new Set(choice.episodes));
    if (parts.length === 0) throw new Error(text('run.noParts'));
    if (!project) throw new Error(text('run.noProject'));
    const storyboards = await listStoryboardsNow(env);

    const [characters, scenes, props] = await Promise.all([
      readKindList(env.store, env.projectId, 'character', false, env.language),
      readKindList(env.store, env.projectId, 'scene', false, env.language),
      readKindList(env.store, env.projectId, 'prop', false, env.language),
    ]);
    const roles = characters.map(roleProfile).filter((role) => role.name);
    const sceneAnchors = scenes.map(sceneAnchor).filter((scene) => scene.name);
    const propNames = props.map((prop) => trimName(prop.name)).filter(Boolean);
    const total = parts.length;
    env.status.running(
      text('run.starting', { n: total }),
      text('run.counts', { a: roles.length, b: sceneAnchors.length, c: propNames.length }),
      percent(1),
    );

    const taskCode = storyboardGenerationTaskCode(env.flowVariant, {
      style: choice.style,
      projectMode: project.projectMode,
      scriptLanguage: project.scriptLanguage,
    });
    let done = 0;
    const finishPart = () => {
      done += 1;
      env.status.running(text('run.generating'), `${done}/${total}`, percent(Math.max(1, Math.round((done / total) * 100))));
    };
    const show = (fileName: string, content: string) => {
      contents.set(fileName, content);
      env.replaceEpisode(fileName, content);
    };

    await runPool(parts, Math.min(EPISODE_CONCURRENCY, total), async (file, index) => {
      if (isFlowCancelled(env)) {
        cancelledParts += 1;
        return;
      }
      env.status.running(text('run.generating'), `${index + 1}/${total} ${file}`, percent(Math.max(1, Math.round((index / total) * 100))));
      try {
        const episode = scriptPartEpisode(file);
        if (episode === null) throw new Error(text('run.noEpisodeInName', { file }));
        // An episode's storyboard keeps the name the project gave it ("…_part1.json" too).
        const outputPath = episodeStoryboardPath(storyboards, episode);
        const outputName = outputPath.replace(/^.*\//, '');
        const existing = await readProjectTextIfReadable(env.store, env.projectId, outputPath);
        // One that is there but cannot be read is not generated over, overwrite or not: its bytes could not be kept.
        if (existing === null) {
          unreadable.push(outputName);
          return;
        }
        // Without overwrite, one that does not parse is left as it is and named, not shown as kept.
        if (!choice.overwrite && existing.trim() && !parsesAsJson(existing)) {
          damaged.push(outputName);
          return;
        }
        if (!choice.overwrite && existing.trim()) {
          kept.push(outputName);
          show(outputName, existing);
          return;
        }
        // With overwrite on, a storyboard there that does not parse is replaced as the user asked,
        // its old bytes kept beside it by the store (judged again at write time).
        // A part that cannot be read fails with its own error, on the part's line.
        const partText = await env.store.readProjectTextFile(env.projectId, `${SCRIPT_PART_DIR}/${file}`);
        if (!partText.trim()) throw new Error(text('run.emptyPart', { file }));
        const prompt = storyboardReoutputPrompt({
          partFileName: file,
          partText,
          roles,
          scenes: sceneAnchors,
          props: propNames,
          projectLabel: storyboardProjectLabel(env.flowVariant),
        });
        const client = await env.client();
        const reply = await client.generate_assets_characters({
          project_code: projectCodeOf(env.projectId),
          content: prompt,
          task_code: taskCode,
          check_cancelled_callback: () => isFlowCancelled(env),
          on_progress: (record) => {
            const taskNo = taskRecordNumber(record);
            const reported = taskRecordPercent(record) ?? 1;
            env.status.running(text('run.remote'), taskNo ? `TaskNo: ${taskNo}` : file, percent(clampToRange(reported, 1, 99)));
          },
        });
        if (isFlowCancelled(env)) {
          cancelledParts += 1;
          return;
        }
        const payload = normaliseEpisodePayload(parseStoryboardReply(reply, env.language), episode);
        const written = choice.overwrite
          ? await replaceStoryboard(env, outputPath, payload, (keptAt) => replaced.push(keptAt))
          : await writeProjectJson(env, outputPath, payload);
        generated.push(outputName);
        show(outputName, written);
        // eslint-disable-next-line quorvel/no-failure-as-value -- display only: the page's load reports its own failure; the file written stands
        reloads.push(env.reload().catch(() => undefined));
      } catch (error) {
        if (isFlowCancelled(env)) cancelledParts += 1;
        else failures.push(`${file}: ${errorText(error)}`);
      } finally {
        finishPart();
      }
    });

    if (generated.length > 0) await syncDialogueLocations(env);
    await Promise.all(reloads);
    if (generated.length > 0 || kept.length > 0) {
      // Display only: the page's load reports its own failure; the files written stand.
      await env.reload().catch(() => undefined);
      for (const [fileName, content] of contents) env.replaceEpisode(fileName, content);
      // Other screens learn of the files even when some parts failed or the run was stopped.
      env.announce('storyboard');
    }

    if (cancelledParts > 0 || isFlowCancelled(env)) {
      env.notify.info(text('run.stopped'));
      env.status.idle(text('run.stopped'));
      return { outcome: 'cancelled', generated, kept, unreadable, failures };
    }
    // Storyboards left alone because they cannot be read are named in the report.
    unreadable.sort(naturalChineseCompare);
    const unreadableNote = unreadable.length > 0 ? text('run.unreadable', { files: unreadable.join(text('run.fileSeparator')) }) : '';
    damaged.sort(naturalChineseCompare);
    const damagedNote = damaged.length > 0 ? text('run.damagedKept', { files: damaged.join(text('run.fileSeparator')) }) : '';
    unreadable.push(...damaged);
    replaced.sort(naturalChineseCompare);
    const replacedNote = replaced.map((path) => text('run.replacedDamaged', { path })).join(text('run.separator'));
    if (failures.length > 0) {
      env.notify.error([text('run.failedCount', { count: failures.length }), replacedNote].filter(Boolean).join(text('run.separator')));
      env.status.error(text('run.failed'), [...failures, unreadableNote, damagedNote, replacedNote].filter(Boolean).join('\n'));
      return { outcome: generated.length + kept.length > 0 ? 'partial' : 'error', generated, kept, unreadable, failures };
    }
    const skipped = kept.length + unreadable.length;
    const notes = [unreadableNote, damagedNote].filter(Boolean).join(text('run.separator'));
    const summary = [
      generated.length > 0 ? text('run.generated', { count: generated.length }) : '',
      skipped > 0 ? text('run.skipped', { count: skipped }) : '',
      replacedNote,
      notes,
    ]
      .filter(Boolean)
      .join(text('run.separator'));
    if (notes) {
      env.notify.warning(summary);
      env.status.warning(text('run.done'), summary);
    } else {
      env.notify.success(summary || text('run.done'));
      env.status.success(text('run.done'), summary, percent(100));
    }
    return { outcome: 'success', generated, kept, unreadable, failures };
  } catch (error) {
    const message = text('run.failedWith', { error: errorText(error) });
    env.notify.error(message);
    env.status.error(text('run.failed'), message);
    return { outcome: 'error', generated, kept, unreadable, failures };
  } finally {
    env.run.endGeneration();
  }
}

/** "停止生成": while a generation runs, raises the page's stop flag; nothing new starts after it. */
export function stopGeneration(env: Pick<StoryboardTaskEnv, 'run' | 'status' | 'notify' | 'language'>): boolean {
  if (!env.run.getSnapshot().generating) return false;
  env.run.requestStop();
  env.status.running(generationText(env.language, 'run.stopping'), generationText(env.language, 'run.waitingRemote'));
  env.notify.info(generationText(env.language, 'run.stopRequested'));
  return true;
}

// ---- redraw target storyboards ----------------------------------------------------------------

/** One source of a redraw project: its source-shot files (project-relative, natural order) and its episode. */
export interface RedrawSourceGroup {
  name: string;
  files: string[];
  episode: number;
}

/** The source-shot groups of `redraw/source_shot`, sorted by name; none without the folder, and a failed listing rejects. */
export async function listRedrawSourceGroups(
  env: Pick<StoryboardFlowBase, 'store' | 'projectId' | 'language'>,
): Promise<RedrawSourceGroup[]> {
  const names = await listSourceShotsNow(env);
  return groupRedrawSources(names.map((name) => `${REDRAW_SOURCE_SHOT_DIR}/${name}`)).map((group, index) => ({
    name: group.name,
    files: group.files,
    episode: sourceOptionEpisode({ value: group.name, label: group.name, files: group.files }, index),
  }));
}

/** Calls `onChange` whenever the project's source shots are announced as changed; answers the unsubscribe. */
export const onSourceShotsChanged = (projectId: string, onChange: () => void): (() => void) =>
  onArtifactUpdated(projectId, 'source-shot', () => onChange());

export interface ConfirmDialog {
  title: string;
  message: string;
  confirmLabel: string;
}

/** "已有分镜内容": asks before the episodes' existing storyboards are generated again. */
export function existingStoryboardDialog(episodes: readonly number[], language: TextLanguage): ConfirmDialog {
  const labels = [...new Set(episodes)].sort((a, b) => a - b).map(episodeLabel);
  return {
    title: generationText(language, 'redraw.existingTitle'),
    message: generationText(language, 'redraw.existingMessage', {
      episodes: labels.join(generationText(language, 'redraw.episodeSeparator')),
    }),
    confirmLabel: generationText(language, 'redraw.regenerate'),
  };
}

export interface NamePair {
  sourceName: string;
  targetName: string;
}

export interface RedrawNamePairs {
  characters: NamePair[];
  scenes: NamePair[];
  props: NamePair[];
}

/**
 * Each target name with its source name: the first source name not yet taken that equals it
 * once both are normalised, else the source name at its position. A target past the end of the
 * source list without an equal name has no pair.
 */
export function pairAssetNames(sourceNames: readonly string[], targetNames: readonly string[]): NamePair[] {
  const used = new Set<number>();
  const pairs: NamePair[] = [];
  targetNames.forEach((targetName, position) => {
    const key = nameIdentityKey(targetName);
    const equal = sourceNames.findIndex((name, index) => !used.has(index) && nameIdentityKey(name) === key);
    if (equal >= 0) {
      used.add(equal);
      pairs.push({ sourceName: sourceNames[equal], targetName });
    } else if (position < sourceNames.length) {
      pairs.push({ sourceName: sourceNames[position], targetName });
    }
  });
  return pairs;
}

/** The non-empty `name`s of the object entries under `key` of a list file's JSON. */
function listNames(value: unknown, key: string): string[] {
  const list = isJsonObject(value) ? value[key] : undefined;
  return Array.isArray(list)
    ? list
        .filter(isJsonObject)
        .map((entry) => trimName(entry.name))
        .filter(Boolean)
    : [];
}

const NAME_LISTS = [
  { pairKey: 'characters', listKey: 'characters', source: REDRAW_SOURCE_LIST_PATHS.character, target: CHARACTER_LIST_PATH },
  { pairKey: 'scenes', listKey: 'sets', source: REDRAW_SOURCE_LIST_PATHS.scene, target: SCENE_LIST_PATH },
  { pairKey: 'props', listKey: 'props', source: REDRAW_SOURCE_LIST_PATHS.prop, target: PROP_LIST_PATH },
] as const;

/**
 * The source → target name pairs of the project's characters, scenes and props. A list that is
 * not there gives no names; one that is there but cannot be read or is not JSON rejects naming
 * the file, so no paid run is made with pairs missing.
 */
export async function readRedrawNamePairs(env: Pick<StoryboardFlowBase, 'store' | 'projectId' | 'language'>): Promise<RedrawNamePairs> {
  const names = async (path: string, listKey: string) =>
    listNames(await readProjectJsonFile<unknown>(env.store, env.projectId, path, { empty: () => null, language: env.language }), listKey);
  const lists = await Promise.all(
    NAME_LISTS.map(async ({ listKey, source, target }) => pairAssetNames(await names(source, listKey), await names(target, listKey))),
  );
  return { characters: lists[0], scenes: lists[1], props: lists[2] };
}

export interface RedrawEnv extends StoryboardTaskEnv {
  /** Shows a confirmation; resolves true when the user confirms. */
  confirm(dialog: ConfirmDialog): Promise<boolean>;
}

export interface RedrawResult {
  outcome: FlowOutcome;
  written: string[];
  /** Storyboards a reply covered that the user chose to keep when asked. */
  skipped: string[];
  failures: string[];
}

/**
 * "生成目标分镜" for the chosen source groups (by name). Each group's reply may hold several
 * episodes: the k-th becomes the group's episode + k. Every episode a reply would write is checked
 * as the groups' own episodes are before the run: one that has a storyboard the user did not yet
 * agree to regenerate is asked about, one that is there but cannot be read is named and left as it
 * is. A storyboard written by one group of the run is never overwritten by another: the later one
 * reports the clash. Never throws.
 */
export async function generateRedrawTargets(env: RedrawEnv, chosen: readonly string[]): Promise<RedrawResult> {
  const job = startJob(env);
  try {
    return await generateRedrawTargetsAsJob(job.env, chosen);
  } finally {
    job.end();
  }
}

async function generateRedrawTargetsAsJob(env: RedrawEnv, chosen: readonly string[]): Promise<RedrawResult> {
  const text = (key: string, vars?: Record<string, string | number>) => generationText(env.language, key, vars);
  const written: string[] = [];
  const skipped: string[] = [];
  const failures: string[] = [];
  /** Where the old bytes of damaged storyboards replaced as agreed were kept. */
  const replaced: string[] = [];
  const result = (outcome: FlowOutcome): RedrawResult => ({ outcome, written, skipped, failures });
  const stop = () => result('refused');
  if (env.run.getSnapshot().generating) {
    env.notify.info(text('run.alreadyRunning'));
    return stop();
  }
  if (env.run.getSnapshot().operation !== null || env.pageBusy?.()) {
    env.notify.info(text('run.pageBusy'));
    return stop();
  }
  if (chosen.length === 0) {
    env.notify.info(text('run.selectFirst'));
    return stop();
  }
  const wanted = new Set(chosen);
  let existing: RedrawSourceGroup[];
  try {
    existing = (await listRedrawSourceGroups(env)).filter((group) => wanted.has(group.name));
  } catch (error) {
    env.notify.error(text('redraw.failedWith', { error: errorText(error) }));
    return stop();
  }
  if (existing.length === 0) {
    env.notify.error(text('redraw.sourcesGone'));
    return stop();
  }
  // The storyboards there now say which episodes a run would write over.
  let stored: Set<number>;
  try {
    stored = new Set((await listStoryboardsNow(env)).map(storyboardFilePart));
  } catch (error) {
    env.notify.error(text('redraw.failedWith', { error: errorText(error) }));
    return stop();
  }
  const overwritten = existing.map((group) => group.episode).filter((episode) => stored.has(episode));
  if (overwritten.length > 0 && !(await env.confirm(existingStoryboardDialog(overwritten, env.language)))) return stop();
  // Episodes whose storyboards the user agreed to regenerate; the others a reply covers are checked when it comes.
  const agreed = new Set(overwritten);
  // One question at a time, however many groups answer together.
  let asking: Promise<unknown> = Promise.resolve();
  const ask = (episodes: readonly number[]): Promise<boolean> => {
    const answer = asking.then(() => env.confirm(existingStoryboardDialog(episodes, env.language)));
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: the next question waits for this one however it ended
    asking = answer.catch(() => undefined);
    return answer;
  };

  const taskCode = taskCodeFor('redrawStoryboard');
  env.run.beginGeneration();
  env.status.running(text('redraw.running'), taskCode, percent(1));
  const contents = new Map<string, string>();
  // Episode → the group of this run that wrote it.
  const claimed = new Map<number, string>();
  let cancelledGroups = 0;
  try {
    const groups = (await listRedrawSourceGroups(env)).filter((group) => wanted.has(group.name));
    if (groups.length === 0) throw new Error(text('redraw.noSources'));
    const project = await readProjectNow(env);
    if (!project) throw new Error(text('run.noProject'));
    const storyboards = await listStoryboardsNow(env);

    // Every group's source shots are read before anything is written: one that cannot be read or
    // does not parse fails its group, named, and a run where no group can go on writes nothing.
    const readSources = async (group: RedrawSourceGroup) =>
      (
        await Promise.all(
          group.files.map(async (relativePath) => {
            // One gone since the listing is passed over.
            const content = await readProjectTextIfThere(
              env.store,
              env.projectId,
              relativePath,
              (error) => new Error(text('redraw.sourceUnreadable', { file: relativePath, error: errorText(error) }), { cause: error }),
            );
            if (content !== null && content.trim())
              parseProjectJsonText(relativePath, content, { empty: () => null, language: env.language });
            return content === null ? null : { relativePath, content };
          }),
        )
      ).filter((file) => file !== null);
    const sources = new Map(groups.map((group) => [group.name, readSources(group)] as const));
    const readable = await Promise.all(
      groups.map((group) =>
        (sources.get(group.name) as Promise<unknown>).then(
          () => true,
          (error: unknown) => {
            failures.push(`${group.name}: ${errorText(error)}`);
            return false;
          },
        ),
      ),
    );
    // A group's own episode whose storyboard is there but cannot be read is not generated over:
    // its bytes could not be kept. One that does not parse is replaced, as agreed, its bytes kept.
    const targetsReadable = await Promise.all(
      groups.map(async (group, index) => {
        if (!readable[index]) return false;
        const path = episodeStoryboardPath(storyboards, group.episode);
        const current = await readProjectTextIfReadable(env.store, env.projectId, path);
        if (current === null) {
          failures.push(`${group.name}: ${text('run.unreadable', { files: path.replace(/^.*\//, '') })}`);
          return false;
        }
        return true;
      }),
    );
    const runnable = groups.filter((_, index) => targetsReadable[index]);
    if (runnable.length === 0) throw new Error(failures.join('\n'));
    const pairs = await readRedrawNamePairs(env);
    const nameMapText = formatProjectJson(pairs);
    try {
      await env.store.writeProjectTextFile(env.projectId, REDRAW_NAME_MAP_PATH, nameMapText);
    } catch {
      // The pairs still go into the prompts.
    }

    const total = runnable.length;
    let done = 0;
    let shown = 1;
    const advance = (value: number) => {
      shown = Math.min(99, Math.max(shown, Math.round(value)));
      return shown;
    };

    await runPool(runnable, Math.min(EPISODE_CONCURRENCY, total), async (group, index) => {
      if (isFlowCancelled(env)) {
        cancelledGroups += 1;
        return;
      }
      const label = `${index + 1}/${total} ${group.name}`;
      env.status.running(text('redraw.running'), label, percent(shown));
      try {
        const sourceFiles = await sources.get(group.name);
        if (!sourceFiles || sourceFiles.length === 0) throw new Error(text('redraw.noGroupSources'));
        if (sourceFiles.every((file) => !file.content.trim())) throw new Error(text('redraw.emptySources'));
        const prompt = redrawTargetPrompt({ sourceShotFiles: sourceFiles, stylePrompt: project.redrawStylePrompt, nameMapText });
        const client = await env.client();
        const reply = await client.generate_assets_characters({
          project_code: projectCodeOf(env.projectId),
          content: prompt,
          task_code: taskCode,
          check_cancelled_callback: () => isFlowCancelled(env),
          on_progress: (record) => {
            const taskNo = taskRecordNumber(record);
            const share = clampToRange(taskRecordPercent(record) ?? 0, 0, 100) / 100;
            const value = advance(((done + share) / total) * 100);
            env.status.running(text('redraw.running'), taskNo ? `${label}｜TaskNo: ${taskNo}` : label, percent(value));
          },
        });
        if (isFlowCancelled(env)) {
          cancelledGroups += 1;
          return;
        }
        const episodes = splitMultiEpisodeReply(reply, env.language);
        if (episodes.length === 0) throw new Error(text('redraw.noEpisode'));
        const planned: { episode: number; path: string; payload: unknown }[] = [];
        const existingOnes: number[] = [];
        for (const [k, { payload }] of episodes.entries()) {
          const episode = group.episode + k;
          const owner = claimed.get(episode);
          if (owner !== undefined && owner !== group.name) {
            failures.push(`${group.name}: ${text('redraw.clash', { label: episodeLabel(episode) })}`);
            continue;
          }
          claimed.set(episode, group.name);
          const path = episodeStoryboardPath(storyboards, episode);
          if (!agreed.has(episode)) {
            const current = await readProjectTextIfReadable(env.store, env.projectId, path);
            if (current === null) {
              claimed.delete(episode);
              failures.push(`${group.name}: ${text('run.unreadable', { files: path.replace(/^.*\//, '') })}`);
              continue;
            }
            if (current.trim()) existingOnes.push(episode);
          }
          planned.push({ episode, path, payload });
        }
        const declined = new Set<number>();
        if (existingOnes.length > 0) {
          const confirmed = await ask(existingOnes);
          for (const episode of existingOnes) {
            if (confirmed) agreed.add(episode);
            else declined.add(episode);
          }
        }
        if (isFlowCancelled(env)) {
          cancelledGroups += 1;
          return;
        }
        for (const { episode, path, payload } of planned) {
          const fileName = path.replace(/^.*\//, '');
          if (declined.has(episode)) {
            claimed.delete(episode);
            skipped.push(fileName);
            continue;
          }
          const value = normaliseEpisodePayload(payload, episode);
          const content = await replaceStoryboard(env, path, value, (keptAt) => replaced.push(keptAt));
          written.push(fileName);
          contents.set(fileName, content);
          env.replaceEpisode(fileName, content);
        }
      } catch (error) {
        if (isFlowCancelled(env)) cancelledGroups += 1;
        else failures.push(`${group.name}: ${errorText(error)}`);
      } finally {
        done += 1;
        env.status.running(text('redraw.running'), label, percent(advance((done / total) * 100)));
      }
    });

    if (written.length > 0) {
      await syncDialogueLocations(env);
      // Display only: the page's load reports its own failure; the files written stand.
      await env.reload().catch(() => undefined);
      for (const [fileName, content] of contents) env.replaceEpisode(fileName, content);
      env.announce('storyboard');
    }
    if (cancelledGroups > 0 || isFlowCancelled(env)) {
      env.notify.info(text('redraw.stopped'));
      env.status.idle(text('redraw.stopped'));
      return result('cancelled');
    }
    const replacedNote = replaced.map((path) => text('run.replacedDamaged', { path })).join(text('run.separator'));
    if (failures.length > 0) {
      env.notify.error([text('redraw.failedCount', { count: failures.length }), replacedNote].filter(Boolean).join(text('run.separator')));
      env.status.error(text('redraw.failed'), [...failures, replacedNote].filter(Boolean).join('\n'));
      return result(written.length > 0 ? 'partial' : 'error');
    }
    if (written.length === 0) throw new Error(text('redraw.nothingWritten'));
    const detail = [text('redraw.doneDetail', { count: written.length }), replacedNote].filter(Boolean).join(text('run.separator'));
    env.status.success(text('redraw.done'), detail, percent(100));
    env.notify.success(`${text('redraw.done')}${text('run.separator')}${detail}`);
    return result('success');
  } catch (error) {
    const message =
      errorText(error) === text('redraw.nothingWritten') ? errorText(error) : text('redraw.failedWith', { error: errorText(error) });
    env.notify.error(message);
    env.status.error(text('redraw.failed'), message);
    return result('error');
  } finally {
    env.run.endGeneration();
  }
}
