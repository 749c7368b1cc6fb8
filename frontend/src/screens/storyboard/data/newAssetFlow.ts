import { errorText } from '../../../lib/errorText';
import { fileSafeName, trimName } from '../../../lib/names';
import { clampToRange, createLimiter, type Limiter } from '../../../lib/pool';
import type { ImageAutoOptions, ReferenceChatOptions, TaskRecord } from '../../../services/cloud-tasks';
import { buildAbsoluteProjectPath, type Project, type projectStore } from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import {
  CHARACTER_DIR,
  characterMainImagePrompt,
  characterTurnaroundPrompt,
  PROP_DIR,
  propImagePrompt,
  readKindList,
  referenceImageMode,
  SCENE_DIR,
  sceneImagePrompt,
  TURNAROUND_DIR,
  type AssetKind,
  type AssetRecord,
  type TextLanguage,
} from '../../assets';
import {
  chosenModelOption,
  createCountProgress,
  createPercentProgress,
  initialModelKey,
  rememberedModelKey,
  taskCodeFor,
  taskLanguageMode,
  type ImageModelOption,
  type LanguageMode,
  type StatusProgress,
} from '../../workspace';
import { storyboardText } from '../model/language';
import { parseStoryboardReply } from '../model/replies';
import { mainPicture, matchesName, type AssetFile, type AssetLists } from '../model/matching';
import {
  chunk,
  designedEntry,
  designPrompt,
  isManualUploadEntry,
  kindList,
  listEntryName,
  manualUploadEntry,
  newAssetCandidates,
  type AssetImageKind,
  type NewAssetCandidate,
} from '../model/newAssets';
import { ASSET_TASK_CONCURRENCY, BATCH_PROGRESS_MAX, BATCH_PROGRESS_MIN } from '../model/shots';
import { batchProgress } from '../model/texts';
import { listPicturesNow, readProjectNow, readShotsNow } from './flowReads';
import { addEntriesIfAbsent, checkWritableFiles, ignoreNames, readIgnoreList, unignoreNames, upsertDesignedEntry } from './ignoreList';
import type { JobStop, StoryboardFlowBase, StoryboardStore } from './pageData';

// Settling the names shots use that are not yet assets: ignoring them, adding bare entries,
// having the language model design them (at most 20 designs running on the page), and drawing
// their pictures through one page-wide limiter of 20 image tasks served in arrival order.
// Every list and ignore-list change reads its file fresh inside that file's write queue, so a
// design landing while "add only" writes the same list never drops either entry.

// ---- what the flows need of the page -------------------------------------------------------

/** The cloud operations the flows submit (the task client fits). */
export interface NewAssetTaskClient {
  add_character(options: ReferenceChatOptions): Promise<string>;
  add_set(options: ReferenceChatOptions): Promise<string>;
  add_prop(options: ReferenceChatOptions): Promise<string>;
  image_auto_generate(options: ImageAutoOptions): Promise<string>;
}

/** The section status calls the flows make (the workspace's status publisher fits). */
export interface NewAssetStatus {
  running(message: string, detail?: string, progress?: StatusProgress | null): void;
  idle(message: string, detail?: string): void;
  success(message: string, detail?: string, progress?: StatusProgress | null): void;
  error(message: string, detail?: string, progress?: StatusProgress | null): void;
}

export type NewAssetStore = StoryboardStore & Pick<typeof projectStore, 'downloadFile' | 'get'>;

export interface NewAssetEnv extends StoryboardFlowBase {
  store: NewAssetStore;
  /** The task client; made once per flow run. */
  client(): Promise<NewAssetTaskClient>;
  /**
   * The project's character image models (`characterImageModelGroup` of its type, as
   * `useImageModelChoice` lists them); the option remembered for the project is used, else the first.
   */
  imageModelOptions(): readonly ImageModelOption[];
  status: NewAssetStatus;
  /** The task language of the add-asset codes; the edition's unless given. */
  taskLanguage?: LanguageMode;
}

// ---- texts ----------------------------------------------------------------------------------

const text = (language: TextLanguage, key: string, vars: Record<string, string | number> = {}) =>
  storyboardText(language, `newAssetFlow.${key}`, vars);

/** The Chinese form of a text: section status records are kept in Chinese and shown translated. */
const zh = (key: string, vars: Record<string, string | number> = {}) => text('zh', key, vars);

const TITLE_KEY = 'title';

// ---- the statistics line --------------------------------------------------------------------

/** Candidates neither added nor ignored (added ones that only lack a picture do not count). */
export const pendingCandidates = (candidates: readonly NewAssetCandidate[]) => candidates.filter((c) => !c.isAdded && !c.isIgnored);

export interface StatsLineInput {
  loading: boolean;
  hasShots: boolean;
}

/** The line beside "处理新资产": loading, none, all ready, or which episodes hold how many pending names. */
export function newAssetStatsLine(candidates: readonly NewAssetCandidate[], input: StatsLineInput, language: TextLanguage): string {
  if (input.loading) return text(language, 'stats.loading');
  if (!input.hasShots) return text(language, 'stats.noShots');
  const pending = pendingCandidates(candidates);
  if (pending.length === 0) return text(language, 'stats.allReady');
  const episodes = [...new Set(pending.flatMap((c) => c.partNumbers.filter((n) => n > 0)))].sort((a, b) => a - b);
  const k = pending.length;
  const count = text(language, k === 1 ? 'stats.pendingOne' : 'stats.pending', { k });
  if (episodes.length === 0) return count;
  const first = `EP${String(episodes[0]).padStart(2, '0')}`;
  const more = episodes.length - 1;
  const lead =
    more === 0
      ? text(language, 'stats.episodeOne', { first })
      : text(language, more === 1 ? 'stats.episodesMoreOne' : 'stats.episodesMore', { first, n: episodes.length, more });
  return `${lead}${count}`;
}

/** The section's accessible summary of both lines. */
export const newAssetSectionSummary = (line: string, wardrobeLine: string, language: TextLanguage) =>
  text(language, 'stats.summary', { line, wardrobe: wardrobeLine });

/** Keys of added candidates whose entry waits for a hand-uploaded reference picture. */
export function manualUploadKeys(candidates: readonly NewAssetCandidate[], lists: AssetLists): Set<string> {
  const keys = new Set<string>();
  for (const candidate of candidates) {
    if (!candidate.isAdded || candidate.hasDesign) continue;
    const entry = entryByName(kindList(lists, candidate.kind), candidate.name);
    if (entry && isManualUploadEntry(entry)) keys.add(candidate.key);
  }
  return keys;
}

// ---- one-off names --------------------------------------------------------------------------

/** How many shots name a candidate: per episode at least one; its episode count when that sum is 0. */
export function candidateShotCount(candidate: Pick<NewAssetCandidate, 'partSceneCounts' | 'partNumbers'>): number {
  const sum = candidate.partSceneCounts.reduce((total, part) => total + Math.max(1, part.sceneCount), 0);
  return sum > 0 ? sum : candidate.partNumbers.length;
}

/** Candidates named by exactly one shot, neither added nor ignored, within the episode (null: all). */
export const oneOffCandidates = (candidates: readonly NewAssetCandidate[], episode: number | null) =>
  pendingCandidates(candidates).filter((c) => (episode === null || c.partNumbers.includes(episode)) && candidateShotCount(c) === 1);

// ---- pictures -------------------------------------------------------------------------------

export interface ImageKindSpec {
  assetKind: AssetKind;
  /** Where the picture is written (project-relative). */
  output(name: string): string;
  /** Whether a picture of this label already stands for the asset. */
  fitsLabel(label: string): boolean;
}

export const IMAGE_KIND_SPECS: Readonly<Record<AssetImageKind, ImageKindSpec>> = {
  character: {
    assetKind: 'character',
    output: (name) => `${CHARACTER_DIR}/${fileSafeName(name)}.jpg`,
    fitsLabel: (label) => label === '角色',
  },
  'three-view': {
    assetKind: 'character',
    output: (name) => `${TURNAROUND_DIR}/${fileSafeName(name)}_three_view.jpg`,
    fitsLabel: (label) => label.includes('角色三视图'),
  },
  scene: {
    assetKind: 'scene',
    output: (name) => `${SCENE_DIR}/scene_${fileSafeName(name)}.png`,
    fitsLabel: (label) => label.includes('场景') || label.includes('环境'),
  },
  prop: {
    assetKind: 'prop',
    output: (name) => `${PROP_DIR}/prop_${fileSafeName(name)}.png`,
    fitsLabel: (label) => label.includes('道具'),
  },
};

/** The picture a candidate of its own kind gets in "全部添加并生图" (a character's main picture only). */
export const ownImageKind = (kind: AssetKind): AssetImageKind => kind;

/** The job key of a picture of a candidate. */
export const imageJobKey = (kind: AssetImageKind, candidateKey: string) => `${kind}:${candidateKey}`;

export const hasImageOfKind = (pictures: readonly AssetFile[], kind: AssetImageKind, name: string) =>
  pictures.some((picture) => IMAGE_KIND_SPECS[kind].fitsLabel(picture.label) && matchesName(picture, name));

export const IMAGE_SIZE = { width: 2560, height: 1440, aspectRatio: '16:9' } as const;
export const IMAGE_TIMEOUT_SECONDS = 300;

const isHttpUrl = (value: unknown): value is string => typeof value === 'string' && /^https?:\/\/\S+$/i.test(value.trim());

/** The failed jobs' reasons, one "<name>：<reason>" a line; beyond five, a line saying how many more. */
export function failureLines(failures: readonly ImageFailure[], language: TextLanguage): string {
  const shown = failures.slice(0, 5).map((f) => text(language, 'image.failureLine', { name: f.name, error: f.error }));
  if (failures.length > shown.length) shown.push(text(language, 'image.moreFailures', { n: failures.length - shown.length }));
  return shown.join('\n');
}

/** A task's reported progress as the run shows it: 3..96, 3 when nothing usable was reported. */
export function taskPercent(progress: unknown): number {
  const value = typeof progress === 'number' ? progress : Number.parseFloat(trimName(progress));
  return batchProgress(Number.isFinite(value) ? value : undefined);
}

/** The run's percentage while jobs run: finished jobs plus the running ones' progress, 3..96. */
export function runningRunPercent(finished: number, running: Iterable<number>, jobs: number): number {
  let sum = 0;
  for (const p of running) sum += p / 100;
  return clampToRange(jobs > 0 ? ((finished + sum) / jobs) * 100 : 0, BATCH_PROGRESS_MIN, BATCH_PROGRESS_MAX);
}

/** The run's percentage when a job ends: 3..100. */
export const endedRunPercent = (finished: number, jobs: number) =>
  clampToRange(jobs > 0 ? (finished / jobs) * 100 : 0, BATCH_PROGRESS_MIN, 100);

// ---- page state -----------------------------------------------------------------------------

export type DesignState = 'running' | 'success' | 'error';
export type ImageState = 'queued' | 'running' | 'success' | 'error';

export interface NewAssetState {
  /** Ticked candidate keys. */
  selected: ReadonlySet<string>;
  design: ReadonlyMap<string, DesignState>;
  images: ReadonlyMap<string, Partial<Record<AssetImageKind, ImageState>>>;
  /** Picture jobs waiting or running, "<image kind>:<candidate key>". */
  jobs: ReadonlySet<string>;
  /** Keys inside a running "全部添加并生图". */
  addAllKeys: ReadonlySet<string>;
  addAllRuns: number;
  /** Ignore or add-only writes under way. */
  writes: number;
}

export const emptyNewAssetState = (): NewAssetState => ({
  selected: new Set(),
  design: new Map(),
  images: new Map(),
  jobs: new Set(),
  addAllKeys: new Set(),
  addAllRuns: 0,
  writes: 0,
});

const isActiveImage = (state: ImageState | undefined) => state === 'queued' || state === 'running';

/**
 * The state kept when the candidate list changes: the selection and the running designs of
 * non-ignored candidates, and the picture states of non-ignored candidates that still have a
 * picture waiting or running. The same object when nothing goes.
 */
export function prunedNewAssetState(state: NewAssetState, candidates: readonly NewAssetCandidate[]): NewAssetState {
  const live = new Set(candidates.filter((c) => !c.isIgnored).map((c) => c.key));
  const selected = new Set([...state.selected].filter((key) => live.has(key)));
  const design = new Map([...state.design].filter(([key, status]) => status === 'running' && live.has(key)));
  const images = new Map([...state.images].filter(([key, kinds]) => live.has(key) && Object.values(kinds).some((s) => isActiveImage(s))));
  if (selected.size === state.selected.size && design.size === state.design.size && images.size === state.images.size) return state;
  return { ...state, selected, design, images };
}

export interface NewAssetStateStore {
  get(): NewAssetState;
  subscribe(listener: () => void): () => void;
  update(change: (state: NewAssetState) => NewAssetState): void;
}

/** The flows' state as immutable snapshots, for `useSyncExternalStore`. */
export function createNewAssetStateStore(): NewAssetStateStore {
  let state = emptyNewAssetState();
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    update(change) {
      const next = change(state);
      if (next === state) return;
      state = next;
      for (const listener of listeners) listener();
    },
  };
}

function withDesign(state: NewAssetState, keys: readonly string[], status: DesignState | null): NewAssetState {
  const design = new Map(state.design);
  for (const key of keys) {
    if (status) design.set(key, status);
    else design.delete(key);
  }
  return { ...state, design };
}

function withImage(state: NewAssetState, key: string, kind: AssetImageKind, status: ImageState | null): NewAssetState {
  const images = new Map(state.images);
  const kinds = { ...images.get(key) };
  if (status) kinds[kind] = status;
  else delete kinds[kind];
  if (Object.keys(kinds).length > 0) images.set(key, kinds);
  else images.delete(key);
  return { ...state, images };
}

function withoutSelected(state: NewAssetState, keys: readonly string[]): NewAssetState {
  if (!keys.some((key) => state.selected.has(key))) return state;
  const selected = new Set(state.selected);
  for (const key of keys) selected.delete(key);
  return { ...state, selected };
}

function withJobs(state: NewAssetState, keys: readonly string[], on: boolean): NewAssetState {
  const jobs = new Set(state.jobs);
  for (const key of keys) {
    if (on) jobs.add(key);
    else jobs.delete(key);
  }
  return { ...state, jobs };
}

// ---- the controller -------------------------------------------------------------------------

export interface ImageRunOptions {
  /** The entry to draw from (a design just written). */
  entry?: AssetRecord;
  /** Lists to look entries up in instead of reading them. */
  lists?: AssetLists;
  /** Reload the page afterwards (default yes). */
  refresh?: boolean;
  /** No toasts or closing status (a larger run reports). */
  noSummary?: boolean;
}

/** A picture job that failed, with the reason the task or the download gave. */
export interface ImageFailure {
  name: string;
  error: string;
}

export interface ImageRunResult {
  success: number;
  failed: number;
  skipped: number;
  /** Each failed job's asset name and reason, in the order they ended. */
  failures: ImageFailure[];
}

export interface DesignOptions {
  noSummary?: boolean;
  /** Called once a candidate's designed entry is written. */
  onDesigned?(candidate: NewAssetCandidate, entry: AssetRecord): void;
}

export interface DesignResult {
  /** The candidates asked for (after the filter). */
  members: NewAssetCandidate[];
  designed: NewAssetCandidate[];
  failed: { candidate: NewAssetCandidate; error: string }[];
}

export interface NewAssetController {
  state: NewAssetStateStore;
  setSelected(keys: ReadonlySet<string>): void;
  /** Prunes the state to a new candidate list. */
  candidatesChanged(candidates: readonly NewAssetCandidate[]): void;
  /** Whether the dialog may open, given how many shots the page shows; says why not otherwise. */
  canOpen(shownShots: number): boolean;
  ignore(candidates: readonly NewAssetCandidate[]): Promise<void>;
  ignoreOneOff(episode: number | null): Promise<void>;
  addOnly(candidates: readonly NewAssetCandidate[]): Promise<void>;
  design(candidates: readonly NewAssetCandidate[], options?: DesignOptions): Promise<DesignResult>;
  generateImages(kind: AssetImageKind, candidates: readonly NewAssetCandidate[], options?: ImageRunOptions): Promise<ImageRunResult>;
  addAllAndGenerate(candidates: readonly NewAssetCandidate[]): Promise<void>;
}

const KINDS: readonly AssetKind[] = ['character', 'scene', 'prop'];
const ADD_TASK_FEATURE = { character: 'addCharacter', scene: 'addScene', prop: 'addProp' } as const;

const sameLower = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();
const entryByName = (list: readonly AssetRecord[], name: string) => list.find((entry) => sameLower(listEntryName(entry), trimName(name)));

function submitAdd(client: NewAssetTaskClient, kind: AssetKind, options: ReferenceChatOptions): Promise<string> {
  if (kind === 'character') return client.add_character(options);
  return kind === 'scene' ? client.add_set(options) : client.add_prop(options);
}

async function readLists(env: NewAssetEnv): Promise<AssetLists> {
  const [characters, scenes, props] = await Promise.all(
    KINDS.map((kind) => readKindList(env.store, env.projectId, kind, false, env.language)),
  );
  return { characters, scenes, props };
}

interface ImageJob {
  candidate: NewAssetCandidate;
  prompt: string;
  output: string;
  references: string[];
}

/**
 * The flows of one page instance. `shownCandidates` answers the candidate list the page shows
 * (ignored ones included), for opening the dialog; what a flow writes or sends is read when it
 * runs. `env` may be a getter so the page can hand in a fresh env each render.
 */
export function createNewAssetController(
  envSource: NewAssetEnv | (() => NewAssetEnv),
  shownCandidates: () => readonly NewAssetCandidate[],
): NewAssetController {
  const state = createNewAssetStateStore();
  const limiter: Limiter = createLimiter(ASSET_TASK_CONCURRENCY);
  const env = () => currentEnv(envSource);
  const t = (key: string, vars: Record<string, string | number> = {}) => text(env().language, key, vars);
  const update = state.update;
  const reload = () =>
    env()
      .reload()
      // eslint-disable-next-line quorvel/no-failure-as-value -- display only: the page's load reports its own failure; the files written stand
      .catch(() => undefined);

  async function withWrite<T>(work: () => Promise<T>): Promise<T> {
    update((s) => ({ ...s, writes: s.writes + 1 }));
    try {
      return await work();
    } finally {
      update((s) => ({ ...s, writes: s.writes - 1 }));
    }
  }

  async function ignore(candidates: readonly NewAssetCandidate[]): Promise<void> {
    const { notify, status } = env();
    const targets = candidates.filter((c) => !c.isAdded && !c.isIgnored);
    if (targets.length === 0) {
      notify.info(t('ignore.none'));
      return;
    }
    try {
      await withWrite(() => ignoreNames(env().store, env().projectId, targets, env().language));
      update((s) =>
        withoutSelected(
          s,
          targets.map((c) => c.key),
        ),
      );
      notify.success(t('ignore.done', { n: targets.length }));
      status.success(zh(TITLE_KEY), zh('ignore.done', { n: targets.length }));
      await reload();
    } catch (error) {
      notify.error(t('ignore.failed', { error: errorText(error) }));
      status.error(zh(TITLE_KEY), zh('ignore.failed', { error: errorText(error) }));
    }
  }

  /** The candidates as the project's files are now: its storyboards, asset lists and ignore list. */
  async function candidatesNow(): Promise<NewAssetCandidate[]> {
    const current = env();
    const [shots, lists, ignores] = await Promise.all([
      readShotsNow(current),
      readLists(current),
      readIgnoreList(current.store, current.projectId, current.language),
    ]);
    return newAssetCandidates(shots, lists, ignores, { includeIgnored: true });
  }

  async function ignoreOneOff(episode: number | null): Promise<void> {
    let targets: NewAssetCandidate[];
    try {
      // Which names are named once is decided from the storyboards as they are now.
      targets = oneOffCandidates(await candidatesNow(), episode);
    } catch (error) {
      env().notify.error(t('ignore.failed', { error: errorText(error) }));
      env().status.error(zh(TITLE_KEY), zh('ignore.failed', { error: errorText(error) }));
      return;
    }
    if (targets.length === 0) {
      env().notify.info(t('ignore.noneOneOff'));
      return;
    }
    await ignore(targets);
  }

  async function addOnly(candidates: readonly NewAssetCandidate[]): Promise<void> {
    const { notify, status, store, projectId, language } = env();
    const targets = candidates.filter((c) => !c.isAdded);
    if (targets.length === 0) {
      notify.info(t('addOnly.none'));
      return;
    }
    try {
      const added = await withWrite(async () => {
        // Every file the action changes is checked first: a damaged one stops it before any is written.
        await checkWritableFiles(
          store,
          projectId,
          targets.map((c) => c.kind),
          { ignoreList: true, language },
        );
        const count = await addEntriesIfAbsent(
          store,
          projectId,
          targets.map((c) => ({ kind: c.kind, entry: manualUploadEntry(c) })),
          language,
        );
        await unignoreNames(store, projectId, targets, language);
        return count;
      });
      update((s) =>
        withoutSelected(
          s,
          targets.map((c) => c.key),
        ),
      );
      await reload();
      notify.success(t('addOnly.done', { n: added }));
      status.success(zh(TITLE_KEY), zh('addOnly.done', { n: added }));
    } catch (error) {
      notify.error(t('addOnly.failed', { error: errorText(error) }));
      status.error(zh(TITLE_KEY), zh('addOnly.failed', { error: errorText(error) }));
    }
  }

  // Each run holds its own stop state: a stop reaches the runs going at that moment, and one
  // run's start or end never clears another's.
  const beginStop = (): JobStop => env().beginJob?.() ?? { isCancelled: () => env().isCancelled(), end: () => undefined };

  async function design(candidates: readonly NewAssetCandidate[], options: DesignOptions = {}): Promise<DesignResult> {
    const stop = beginStop();
    try {
      return await designAsJob(candidates, options, stop);
    } finally {
      stop.end();
    }
  }

  async function designAsJob(candidates: readonly NewAssetCandidate[], options: DesignOptions, stop: JobStop): Promise<DesignResult> {
    const { notify, status } = env();
    const running = new Set([...state.get().design].filter(([, s]) => s === 'running').map(([key]) => key));
    const members = candidates.filter((c) => !running.has(c.key) && (!c.isAdded || !c.hasDesign));
    const result: DesignResult = { members, designed: [], failed: [] };
    if (members.length === 0) {
      notify.info(t('design.none'));
      return result;
    }
    const free = ASSET_TASK_CONCURRENCY - running.size;
    if (free <= 0) {
      notify.info(t('design.full', { n: ASSET_TASK_CONCURRENCY }));
      result.failed = members.map((candidate) => ({ candidate, error: t('design.full', { n: ASSET_TASK_CONCURRENCY }) }));
      return result;
    }
    const concurrency = Math.max(1, Math.min(members.length, free));
    const keys = members.map((c) => c.key);
    const total = members.length;
    // Marked before anything is awaited, so a second request counts these at once.
    update((s) => withoutSelected(withDesign(s, keys, 'running'), keys));
    try {
      const { store, projectId, language } = env();
      // No design task is spent for a list its entry could not be written into.
      await checkWritableFiles(
        store,
        projectId,
        members.map((c) => c.kind),
        { ignoreList: true, language },
      );
      // The shots each design prompt quotes, as the storyboards are now.
      const shots = await readShotsNow(env());
      await unignoreNames(store, projectId, members, language);
      const client = await env().client();
      status.running(zh(TITLE_KEY), zh('design.started', { n: total, c: concurrency }), createCountProgress({ completed: 0, total }));
      const settled = () => result.designed.length + result.failed.length;
      const designOne = async (candidate: NewAssetCandidate) => {
        try {
          const current = env();
          const prompt = designPrompt(candidate.kind, candidate.name, shots);
          const reply = await submitAdd(client, candidate.kind, {
            project_code: projectCodeOf(current.projectId),
            content: prompt,
            task_code: taskCodeFor(ADD_TASK_FEATURE[candidate.kind], current.taskLanguage ?? taskLanguageMode()),
          });
          // An empty reply, or one that holds no JSON, fails with the flow's own text.
          const entry = designedEntry(parseStoryboardReply(reply, current.language), candidate.kind, candidate.name);
          // A listed entry keeps its shot ids when the design brings none; a new one takes the candidate's.
          await upsertDesignedEntry(current.store, current.projectId, candidate.kind, entry, current.language, candidate.sceneNumbers);
          result.designed.push(candidate);
          update((s) => withDesign(s, [candidate.key], 'success'));
          status.running(
            zh(TITLE_KEY),
            zh('design.finishedOne', { name: candidate.name }),
            createCountProgress({ completed: settled(), total }),
          );
          await reload();
          options.onDesigned?.(candidate, entry);
        } catch (error) {
          result.failed.push({ candidate, error: errorText(error) });
          update((s) => withDesign(s, [candidate.key], 'error'));
          status.running(
            zh(TITLE_KEY),
            zh('design.failedOne', { name: candidate.name }),
            createCountProgress({ completed: settled(), total }),
          );
        }
      };
      for (const members of chunk(result.members, concurrency)) {
        if (stop.isCancelled()) {
          // A stop starts nothing new: the rest stay undesigned and can be asked for again.
          for (const candidate of members) result.failed.push({ candidate, error: t('stopped') });
          update((s) =>
            withDesign(
              s,
              members.map((c) => c.key),
              null,
            ),
          );
          continue;
        }
        await Promise.all(members.map(designOne));
      }
      const failedKeys = new Set(result.failed.map((f) => f.candidate.key));
      const done = keys.filter((key) => !failedKeys.has(key));
      update((s) => withoutSelected(withDesign(s, done, null), done));
      if (!options.noSummary) {
        const s = result.designed.length;
        const f = result.failed.length;
        if (f > 0) {
          const first = result.failed[0];
          notify.warning(t('design.partial', { s, f }));
          status.error(zh('design.partialStatus'), `${first.candidate.name}：${first.error}`);
        } else {
          notify.success(t('design.done', { s }));
          status.success(zh('design.doneStatus'), zh('design.counts', { s, f: 0 }), createCountProgress({ completed: total, total }));
        }
        await reload();
      }
      return result;
    } catch (error) {
      const message = errorText(error);
      update((s) => withDesign(s, keys, 'error'));
      notify.error(t('design.failed', { error: message }));
      status.error(zh(TITLE_KEY), zh('design.failed', { error: message }));
      const designed = new Set(result.designed.map((c) => c.key));
      result.failed = members.filter((c) => !designed.has(c.key)).map((candidate) => ({ candidate, error: message }));
      return result;
    }
  }

  interface RunInputs {
    project: Project;
    model: ImageModelOption;
    client: NewAssetTaskClient;
    style: string;
  }

  async function runInputs(): Promise<RunInputs> {
    const current = env();
    const project = await readProjectNow(current);
    if (!project) throw new Error(t('image.noProject'));
    const options = current.imageModelOptions();
    const model = chosenModelOption(options, initialModelKey(options, rememberedModelKey(current.projectId)));
    if (!model) throw new Error(t('image.noModel'));
    const client = await current.client();
    return { project, model, client, style: trimName(project.style?.description) };
  }

  async function generateImages(
    kind: AssetImageKind,
    candidates: readonly NewAssetCandidate[],
    options: ImageRunOptions = {},
  ): Promise<ImageRunResult> {
    const stop = beginStop();
    try {
      return await generateImagesAsJob(kind, candidates, options, stop);
    } finally {
      stop.end();
    }
  }

  async function generateImagesAsJob(
    kind: AssetImageKind,
    candidates: readonly NewAssetCandidate[],
    options: ImageRunOptions,
    stop: JobStop,
  ): Promise<ImageRunResult> {
    const { notify, status } = env();
    const quiet = options.noSummary === true;
    const spec = (IMAGE_KIND_SPECS as Partial<Record<string, ImageKindSpec>>)[kind];
    if (!spec) {
      notify.warning(t('image.unknownKind'));
      return { success: 0, failed: 0, skipped: 0, failures: [] };
    }
    const label = t(`labels.${kind}`);
    const zhLabel = zh(`labels.${kind}`);
    const eligible = candidates.filter(
      (c) => c.kind === spec.assetKind && !c.isIgnored && (options.entry !== undefined || (c.isAdded && c.hasDesign)),
    );
    if (eligible.length === 0) {
      notify.info(t('image.noneEligible', { label }));
      return { success: 0, failed: 0, skipped: 0, failures: [] };
    }
    const taken = state.get().jobs;
    const fresh = eligible.filter((c) => !taken.has(imageJobKey(kind, c.key)));
    let skipped = eligible.length - fresh.length;
    if (fresh.length === 0) {
      if (!quiet) notify.info(t('image.alreadyQueued', { label }));
      return { success: 0, failed: 0, skipped, failures: [] };
    }
    const release = (candidate: NewAssetCandidate, status: ImageState | null) =>
      update((s) => withImage(withJobs(s, [imageJobKey(kind, candidate.key)], false), candidate.key, kind, status));
    update((s) => {
      let next = withJobs(
        s,
        fresh.map((c) => imageJobKey(kind, c.key)),
        true,
      );
      for (const c of fresh) next = withImage(next, c.key, kind, 'queued');
      return next;
    });

    let jobs: ImageJob[];
    let inputs: RunInputs;
    try {
      inputs = await runInputs();
      const lists = options.entry ? null : (options.lists ?? (await readLists(env())));
      // Which pictures exist (and the main picture a turnaround is drawn from) is listed now.
      const pictures = await listPicturesNow(env(), (label) => spec.fitsLabel(label) || label === '角色');
      const mainOnly = referenceImageMode(inputs.project) === 'main_only';
      jobs = [];
      for (const candidate of fresh) {
        const entry = options.entry ?? entryByName(kindList(lists as AssetLists, candidate.kind), candidate.name);
        if (!entry || hasImageOfKind(pictures, kind, candidate.name)) {
          skipped += 1;
          release(candidate, null);
          continue;
        }
        const record: AssetRecord = { ...entry, name: trimName(entry.name) || candidate.name };
        const references: string[] = [];
        let prompt: string;
        if (kind === 'character') prompt = characterMainImagePrompt(record, inputs.style, mainOnly).prompt;
        else if (kind === 'three-view') {
          const main = mainPicture(pictures, candidate.name);
          if (!main) throw new Error(t('image.missingMain', { name: candidate.name }));
          references.push(main.relativePath);
          prompt = characterTurnaroundPrompt(record, inputs.style).prompt;
        } else if (kind === 'scene') prompt = sceneImagePrompt(record, inputs.style).prompt;
        else prompt = propImagePrompt(record, inputs.style).prompt;
        jobs.push({ candidate, prompt, output: spec.output(candidate.name), references });
      }
    } catch (error) {
      const message = errorText(error);
      const held = fresh.filter((c) => state.get().jobs.has(imageJobKey(kind, c.key)));
      for (const candidate of held) release(candidate, 'error');
      notify.error(t('image.failed', { label, error: message }));
      status.error(zh('image.failed', { label: zhLabel, error: message }));
      return { success: 0, failed: held.length, skipped, failures: held.map((c) => ({ name: c.name, error: message })) };
    }
    if (jobs.length === 0) {
      if (!quiet) {
        notify.info(t('image.nothing'));
        status.idle(zh('image.nothingStatus'));
      }
      return { success: 0, failed: 0, skipped, failures: [] };
    }

    const total = jobs.length;
    let finished = 0;
    let success = 0;
    let failed = 0;
    const failures: ImageFailure[] = [];
    const running = new Map<number, number>();
    const percent = (value: number) => createPercentProgress({ percent: Math.round(value) });
    const { project, model, client } = inputs;

    const runJob = async (job: ImageJob, index: number) => {
      const { candidate } = job;
      const current = env();
      let ok = false;
      try {
        if (stop.isCancelled()) throw new Error(t('stopped'));
        update((s) => withImage(s, candidate.key, kind, 'running'));
        running.set(index, BATCH_PROGRESS_MIN);
        status.running(
          zhLabel,
          `${finished + 1}/${total} ${candidate.name}`,
          percent(runningRunPercent(finished, running.values(), total)),
        );
        const references = job.references.map((path) => buildAbsoluteProjectPath(project, path)).filter(Boolean);
        const request: ImageAutoOptions = {
          project_code: projectCodeOf(current.projectId),
          service_name: model.service,
          task_code: model.task_code,
          prompt: job.prompt,
          width: IMAGE_SIZE.width,
          height: IMAGE_SIZE.height,
          aspect_ratio: IMAGE_SIZE.aspectRatio,
          mode: references.length > 0 ? 'edit' : 'generate',
          image_paths: references,
          output_filename: job.output,
          timeout: IMAGE_TIMEOUT_SECONDS,
          poll_interval: 2,
          on_progress: (record: TaskRecord) => {
            running.set(index, taskPercent(record?.progress));
            status.running(
              zhLabel,
              `${finished}/${total} ${candidate.name}｜TaskNo: ${trimName(record?.taskNo)}`,
              percent(runningRunPercent(finished, running.values(), total)),
            );
          },
          check_cancelled_callback: () => stop.isCancelled(),
        };
        const result = await client.image_auto_generate(request);
        if (stop.isCancelled()) throw new Error(t('stopped'));
        // Only a picture written into the project is a success: a reply that is no address fails.
        if (!isHttpUrl(result)) throw new Error(t('image.noAddress'));
        await current.store.downloadFile(current.projectId, job.output, result.trim());
        ok = true;
      } catch (error) {
        ok = false;
        failures.push({ name: candidate.name, error: errorText(error) || t('image.unknownError') });
      } finally {
        running.delete(index);
        finished += 1;
        if (ok) success += 1;
        else failed += 1;
        release(candidate, ok ? 'success' : 'error');
        status.running(zhLabel, `${finished}/${total} ${candidate.name}`, percent(endedRunPercent(finished, total)));
      }
    };

    await Promise.all(jobs.map((job, index) => limiter.run(() => runJob(job, index))));

    if (!quiet) {
      if (failed > 0) {
        notify.warning(t('image.partial', { label, s: success, f: failed }), failureLines(failures, env().language));
        status.error(
          zh('image.partialStatus', { label: zhLabel }),
          `${zh('image.counts', { s: success, f: failed })}\n${failureLines(failures, 'zh')}`,
        );
      } else {
        notify.success(t('image.done', { label }));
        status.success(zh('image.done', { label: zhLabel }), zh('image.generated', { s: success }), percent(100));
      }
    }
    if (options.refresh !== false) await reload();
    return { success, failed, skipped, failures };
  }

  async function addAllAndGenerate(candidates: readonly NewAssetCandidate[]): Promise<void> {
    const { notify, status } = env();
    const now = state.get();
    const targets = candidates.filter(
      (c) =>
        !c.isIgnored &&
        now.design.get(c.key) !== 'running' &&
        !now.addAllKeys.has(c.key) &&
        !now.jobs.has(imageJobKey(ownImageKind(c.kind), c.key)),
    );
    if (targets.length === 0) {
      notify.info(t('addAll.none'));
      return;
    }
    const keys = targets.map((c) => c.key);
    const total = targets.length;
    update((s) => {
      const addAllKeys = new Set(s.addAllKeys);
      for (const key of keys) addAllKeys.add(key);
      return withoutSelected({ ...s, addAllKeys, addAllRuns: s.addAllRuns + 1 }, keys);
    });
    status.running(zh('addAll.title'), zh('addAll.processing', { n: total }), createCountProgress({ completed: 0, total }));
    try {
      await checkWritableFiles(
        env().store,
        env().projectId,
        targets.map((c) => c.kind),
        { ignoreList: true, language: env().language },
      );
      const lists = await readLists(env());
      const runs: Promise<ImageRunResult>[] = [];
      const draw = (candidate: NewAssetCandidate, entry: AssetRecord) =>
        runs.push(generateImages(ownImageKind(candidate.kind), [candidate], { entry, noSummary: true, refresh: false }));
      const toDesign: NewAssetCandidate[] = [];
      for (const candidate of targets) {
        const entry = candidate.isAdded && candidate.hasDesign ? entryByName(kindList(lists, candidate.kind), candidate.name) : undefined;
        if (entry) draw(candidate, entry);
        else toDesign.push(candidate);
      }
      let undesigned: ImageFailure[] = [];
      if (toDesign.length > 0) {
        const designed = await design(toDesign, { noSummary: true, onDesigned: draw });
        undesigned = designed.failed.map((f) => ({ name: f.candidate.name, error: f.error }));
      }
      const results = await Promise.all(runs);
      const failures = undesigned.length + results.reduce((sum, r) => sum + r.failed, 0);
      const successes = results.reduce((sum, r) => sum + r.success + r.skipped, 0);
      if (failures > 0) {
        const reasons = [...undesigned, ...results.flatMap((r) => r.failures)];
        notify.warning(t('addAll.partial', { s: successes, f: failures }), failureLines(reasons, env().language));
        status.error(zh('addAll.partialStatus'), `${zh('image.counts', { s: successes, f: failures })}\n${failureLines(reasons, 'zh')}`);
      } else {
        notify.success(t('addAll.done', { s: successes }));
        status.success(
          zh('addAll.doneStatus'),
          zh('addAll.doneDetail', { s: successes }),
          createCountProgress({ completed: total, total }),
        );
      }
      await reload();
    } catch (error) {
      notify.error(t('addAll.failed', { error: errorText(error) }));
      status.error(zh('addAll.title'), zh('addAll.failed', { error: errorText(error) }));
    } finally {
      update((s) => {
        const addAllKeys = new Set(s.addAllKeys);
        for (const key of keys) addAllKeys.delete(key);
        return { ...s, addAllKeys, addAllRuns: s.addAllRuns - 1 };
      });
    }
  }

  return {
    state,
    setSelected: (keys) => update((s) => ({ ...s, selected: new Set(keys) })),
    candidatesChanged: (candidates) => update((s) => prunedNewAssetState(s, candidates)),
    canOpen(shownShots) {
      const { notify } = env();
      if (shownShots === 0) {
        notify.info(t('open.noShots'));
        return false;
      }
      if (shownCandidates().length === 0) {
        notify.info(t('open.empty'));
        return false;
      }
      return true;
    },
    ignore,
    ignoreOneOff,
    addOnly,
    design,
    generateImages,
    addAllAndGenerate,
  };
}

function currentEnv(source: NewAssetEnv | (() => NewAssetEnv)): NewAssetEnv {
  return typeof source === 'function' ? source() : source;
}
