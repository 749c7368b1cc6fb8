import { trimName } from '../../../lib/names';
import { createTaskService, type ChatOptions, type ImageAutoOptions } from '../../../services/cloud-tasks';
import {
  KEEP_FILE,
  objectShape,
  parseProjectJsonText,
  projectStore,
  readProjectJsonFile,
  updateProjectJsonFile,
  type ListedPartFile,
} from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import type { TextLanguage } from '../../assets';
import { referenceFlowText } from '../model/language';
import {
  assetImagePrompt,
  availableFiles,
  compareShotIdsPadded,
  environmentDescriptionsPath,
  initialShotPrompt,
  parseRecognitionReply,
  partLabel,
  pendingAssets,
  PICTURE_REFERENCE_FOLDERS,
  readEnvironmentDescriptions,
  RECOGNITION_TASK_CODE,
  RECOGNITION_TIMEOUT_SECONDS,
  recognitionMessage,
  resolveReferences,
  scenePropListPath,
  shotImagePrompt,
  shotPictureOf,
  shotPicturePath,
  type MissingReference,
  type PendingAsset,
  type PictureAssetMode,
  type PictureModelOption,
  type RegenerationMode,
  type ShotReference,
} from '../model/pictures';
import {
  listedPartFiles,
  listedPartPath,
  PART_FILE_PREFIXES,
  partFileWarnings,
  readScenePropsFile,
  readStoryboard,
  REFERENCE_FOLDERS,
  scenePropsFileText,
  type PartFilePrefix,
  type SceneAsset,
  type ScenePropsFile,
  type Storyboard,
  type StoryboardShot,
} from '../model/scriptRecords';

// The file and cloud side of the scene, prop and shot picture sections: reading the storyboards,
// the scene-prop lists and the reference folders, the recognition and picture runs, and the
// user's own pictures. Every change to a list file is a fresh read, change and write in that
// file's queue, so two runs (or a run and an upload) never lose each other's entries.

export type PictureStore = Pick<
  typeof projectStore,
  'listProjectFiles' | 'readProjectTextFile' | 'writeProjectTextFile' | 'copyLocalFileToProject' | 'downloadFile'
> &
  Partial<Pick<typeof projectStore, 'openLocalPath' | 'openDirectory'>>;

export interface PictureTaskClient {
  image_auto_generate(options: ImageAutoOptions): Promise<string>;
  submit_chat_text_result(options: ChatOptions): Promise<string>;
}

export interface PictureEnv {
  store: PictureStore;
  client(): Promise<PictureTaskClient>;
}

export const livePictureEnv: PictureEnv = { store: projectStore, client: () => createTaskService() };

/**
 * The reference folders' files as "folder/name". A folder that is not there lists as empty; one
 * that cannot be listed fails the load, since the shots' references (sent with every picture
 * task) and their "missing" marks are decided from these lists.
 */
export async function listAvailableFiles(store: PictureStore, projectId: string, mode: PictureAssetMode): Promise<Set<string>> {
  const folders = PICTURE_REFERENCE_FOLDERS[mode];
  const listings = await Promise.all(folders.map((folder) => store.listProjectFiles(projectId, folder)));
  return availableFiles(Object.fromEntries(folders.map((folder, index) => [folder, listings[index]])));
}

/** The script folder as it lists now: the storyboards and the scene-prop lists of every part. */
const listScriptFolder = (store: PictureStore, projectId: string) => store.listProjectFiles(projectId, REFERENCE_FOLDERS.script);

export interface StoryboardPart {
  part: number;
  path: string;
  text: string;
  storyboard: Storyboard;
}

/**
 * The storyboard parts in part order, one file per part (`listedPartFiles`), with their texts for
 * the recognition task; one that cannot be read or does not parse rejects naming it. `listing` is
 * the script folder as the caller listed it, else it is listed now.
 */
export async function loadStoryboards(store: PictureStore, projectId: string, listing?: readonly string[]): Promise<StoryboardPart[]> {
  const files = listedPartFiles(listing ?? (await listScriptFolder(store, projectId)), PART_FILE_PREFIXES.voiceScenes);
  return Promise.all(
    files.map(async ({ part, name: path }) => {
      const text = await store.readProjectTextFile(projectId, path);
      return {
        part,
        path,
        text,
        storyboard: readStoryboard(parseProjectJsonText<unknown>(path, text, { empty: () => null }), path),
      };
    }),
  );
}

export interface ScenePropList {
  part: number;
  file: ScenePropsFile;
}

/** The scene-prop lists in part order, one file per part, as `loadStoryboards` reads the storyboards. */
export async function loadScenePropLists(store: PictureStore, projectId: string, listing?: readonly string[]): Promise<ScenePropList[]> {
  const files = listedPartFiles(listing ?? (await listScriptFolder(store, projectId)), PART_FILE_PREFIXES.sceneProps);
  return Promise.all(
    files.map(async ({ part, name: path }) => ({
      part,
      file: readScenePropsFile(
        parseProjectJsonText<unknown>(path, await store.readProjectTextFile(projectId, path), { empty: () => null }),
        path,
      ),
    })),
  );
}

// ---- a picture recorded in its list file -------------------------------------------------------

export interface AssetTarget {
  part: number;
  /** The shot the asset was found in; it is added there when the list no longer names it. */
  sceneId: string;
  kind: 'scene' | 'prop';
  name: string;
  /** The picture's project path (in the section's folder). */
  relativePath: string;
  /** The part's list as the run listed it; without it the script folder is listed now. */
  listPath?: string;
}

const withImage = (asset: SceneAsset, relativePath: string): SceneAsset => ({
  ...asset,
  imageName: relativePath.split('/').pop() ?? '',
  imagePath: relativePath,
});

/** A scene-prop list as read for a change: missing → an empty list; there but not a list → an error naming the file. */
const scenePropListFile = (path: string) => ({
  empty: () => readScenePropsFile(null, path),
  shape: (parsed: unknown) => (Array.isArray(parsed) || objectShape(parsed) ? readScenePropsFile(parsed, path) : undefined),
  format: scenePropsFileText,
});

/**
 * Records a picture on every location or prop of that name in the part's list, or adds the asset
 * to its shot when none is listed; the file keeps the form it was found in.
 */
export async function recordAssetImage(store: PictureStore, projectId: string, target: AssetTarget): Promise<void> {
  const path = target.listPath ?? (await listedScenePropListPath(store, projectId, target.part));
  // The list is read fresh inside its write queue; a list that is there but does not parse is an
  // error naming it and stays as it is.
  await updateProjectJsonFile<ScenePropsFile>(store, projectId, path, scenePropListFile(path), (file) => {
    const key = target.kind === 'scene' ? 'scenes' : 'props';
    const name = trimName(target.name);
    let found = false;
    const items = file.items.map((item) => {
      const assets = item[key].map((asset) => {
        if (trimName(asset.name) !== name) return asset;
        found = true;
        return withImage(asset, target.relativePath);
      });
      return { ...item, [key]: assets };
    });
    if (!found) {
      const index = items.findIndex((item) => item.sceneId.toUpperCase() === target.sceneId.toUpperCase());
      if (index >= 0) {
        const added = withImage({ name, imageName: '', imagePath: '', raw: { name } }, target.relativePath);
        items[index] = { ...items[index], [key]: [...items[index][key], added] };
      } else return KEEP_FILE;
    }
    return { ...file, items };
  });
}

/** The part's scene-prop list as the script folder lists it now (`listedPartPath`). */
async function listedScenePropListPath(store: PictureStore, projectId: string, part: number): Promise<string> {
  const prefix = PART_FILE_PREFIXES.sceneProps;
  return listedPartPath(listedPartFiles(await listScriptFolder(store, projectId), prefix), prefix, part);
}

/** The user's own picture for a location or prop: copied onto the section's file and recorded. */
export async function uploadAssetImage(store: PictureStore, projectId: string, sourcePath: string, target: AssetTarget): Promise<void> {
  // The list the picture is recorded in is read first: one that cannot be read or does not parse
  // stops the upload naming it, before the picture is copied over the section's file.
  const path = await listedScenePropListPath(store, projectId, target.part);
  await readProjectJsonFile<ScenePropsFile>(store, projectId, path, scenePropListFile(path));
  await store.copyLocalFileToProject(projectId, sourcePath, target.relativePath);
  await recordAssetImage(store, projectId, { ...target, listPath: path });
}

// ---- runs --------------------------------------------------------------------------------------

export interface RunControl {
  /** Checked before each item; the item under way finishes. */
  isStopped(): boolean;
  onStatus(message: string): void;
}

/** Names, on the run's status, each part of `parts` whose file of a prefix the listing holds under two names, and the one the run uses. */
function tellPartFileWarnings(
  run: RunControl & { language: TextLanguage },
  listing: readonly string[],
  prefixes: readonly PartFilePrefix[],
  parts: ReadonlySet<number>,
): void {
  for (const prefix of prefixes) {
    for (const warning of partFileWarnings(listedPartFiles(listing, prefix), run.language, parts)) run.onStatus(warning);
  }
}

/** A stopped run names the item it stopped before. */
export type RunOutcome = { kind: 'done'; count: number } | { kind: 'stopped'; count: number; at: string };

const absolute = (projectPath: string, relative: string) => `${projectPath.replace(/[\\/]+$/, '')}/${relative}`;

export interface RecognitionRun extends RunControl {
  projectId: string;
  language: TextLanguage;
  parts: readonly StoryboardPart[];
  /** Parts that already have a list. */
  listedParts: ReadonlySet<number>;
  /** The list file of each part that has one, as listed (written over under its own name). */
  listPaths?: ReadonlyMap<number, string>;
  overwrite: boolean;
}

export interface RecognitionChoice extends RunControl {
  projectId: string;
  language: TextLanguage;
  /** Every part ("all") or one part's number. */
  part: string;
  overwrite: boolean;
}

/**
 * "识别" as pressed: the storyboards and the lists read as they are when it starts (one that
 * cannot be read or does not parse stops it naming the file, before any task), then `runRecognition`.
 */
export async function recognizeChosenParts(env: PictureEnv, choice: RecognitionChoice): Promise<RunOutcome> {
  const listing = await listScriptFolder(env.store, choice.projectId);
  const [storyboards, lists] = await Promise.all([
    loadStoryboards(env.store, choice.projectId, listing),
    loadScenePropLists(env.store, choice.projectId, listing),
  ]);
  const parts = choice.part === 'all' ? storyboards : storyboards.filter((board) => String(board.part) === choice.part);
  tellPartFileWarnings(
    choice,
    listing,
    [PART_FILE_PREFIXES.voiceScenes, PART_FILE_PREFIXES.sceneProps],
    new Set(parts.map((board) => board.part)),
  );
  return runRecognition(env, {
    ...choice,
    parts,
    listedParts: new Set(lists.map((list) => list.part)),
    listPaths: new Map(lists.map((list) => [list.part, list.file.sourceFile])),
  });
}

/** Step 1: one recognition task per part, its answer written as the part's list. */
export async function runRecognition(env: PictureEnv, run: RecognitionRun): Promise<RunOutcome> {
  const { language } = run;
  const client = await env.client();
  let count = 0;
  for (const [index, part] of run.parts.entries()) {
    if (run.isStopped()) return { kind: 'stopped', count, at: partLabel(part.part) };
    const label = partLabel(part.part);
    if (!run.overwrite && run.listedParts.has(part.part)) {
      run.onStatus(referenceFlowText(language, 'pictures.props.skipped', { part: label }));
      continue;
    }
    run.onStatus(referenceFlowText(language, 'pictures.props.recognizingPart', { part: label, index: index + 1, total: run.parts.length }));
    const reply = await client.submit_chat_text_result({
      project_code: projectCodeOf(run.projectId),
      content: recognitionMessage(part.part, part.text),
      task_code: RECOGNITION_TASK_CODE,
      timeout: RECOGNITION_TIMEOUT_SECONDS,
    });
    const json = parseRecognitionReply(reply, language);
    const path = run.listPaths?.get(part.part) ?? scenePropListPath(part.part);
    const file = readScenePropsFile(json, path);
    // Judged again at write time: a list damaged while the task ran is kept, and the run stops naming it.
    await updateProjectJsonFile<ScenePropsFile>(env.store, run.projectId, path, scenePropListFile(path), () => file);
    count += 1;
  }
  return { kind: 'done', count };
}

export interface AssetImageRun extends RunControl {
  projectId: string;
  projectPath: string;
  language: TextLanguage;
  model: PictureModelOption;
  mode: RegenerationMode;
  /** Each with the list it is recorded in as the run listed it (listed again per picture without one). */
  pending: readonly (PendingAsset & { sceneId: string; listPath?: string })[];
}

/** The locations and props a picture run draws, each with the shot it was found in. */
export function pendingAssetImages(
  lists: readonly ScenePropList[],
  parts: ReadonlySet<number>,
  available: ReadonlySet<string>,
  skipExisting: boolean,
): (PendingAsset & { sceneId: string; listPath: string })[] {
  const byShot = lists.map((list) => ({ part: list.part, items: list.file.items }));
  return pendingAssets(byShot, parts, available, skipExisting).map((entry) => {
    const list = lists.find((candidate) => candidate.part === entry.part);
    const key = entry.kind === 'scene' ? 'scenes' : 'props';
    const owner = list?.file.items.find((item) => item[key].some((asset) => trimName(asset.name) === trimName(entry.asset.name)));
    return { ...entry, sceneId: owner?.sceneId ?? '', listPath: list?.file.sourceFile ?? scenePropListPath(entry.part) };
  });
}

export interface AssetImageChoice extends Omit<AssetImageRun, 'pending'> {
  parts: ReadonlySet<number>;
  skipExisting: boolean;
}

/**
 * "生成图片" as pressed: the lists and the picture folders read as they are when it starts (a list
 * that cannot be read or does not parse, or a folder that does not list, stops it naming it), then
 * `runAssetImages` on what is left to draw.
 */
export async function generateChosenAssetImages(env: PictureEnv, choice: AssetImageChoice): Promise<RunOutcome> {
  const listing = await listScriptFolder(env.store, choice.projectId);
  const [lists, available] = await Promise.all([
    loadScenePropLists(env.store, choice.projectId, listing),
    listAvailableFiles(env.store, choice.projectId, 'legacy'),
  ]);
  tellPartFileWarnings(choice, listing, [PART_FILE_PREFIXES.sceneProps], choice.parts);
  return runAssetImages(env, { ...choice, pending: pendingAssetImages(lists, choice.parts, available, choice.skipExisting) });
}

/** Step 2: one 16:9 picture per pending location or prop, recorded in its list. */
export async function runAssetImages(env: PictureEnv, run: AssetImageRun): Promise<RunOutcome> {
  const { language } = run;
  const client = await env.client();
  let count = 0;
  for (const [index, item] of run.pending.entries()) {
    if (run.isStopped()) return { kind: 'stopped', count, at: item.asset.name };
    run.onStatus(
      referenceFlowText(language, 'pictures.props.generating', {
        kind: referenceFlowText(language, `pictures.kind.${item.kind}`),
        name: item.asset.name,
        index: index + 1,
        total: run.pending.length,
      }),
    );
    const url = await client.image_auto_generate({
      project_code: projectCodeOf(run.projectId),
      service_name: run.model.service,
      task_code: run.model.taskCode,
      prompt: assetImagePrompt(item.kind, item.asset, run.mode),
      width: 1280,
      height: 720,
      aspect_ratio: '16:9',
      output_filename: item.relativePath,
    });
    await env.store.downloadFile(run.projectId, item.relativePath, url.trim());
    await recordAssetImage(env.store, run.projectId, {
      part: item.part,
      sceneId: item.sceneId,
      kind: item.kind,
      name: item.asset.name,
      relativePath: item.relativePath,
      listPath: item.listPath,
    });
    count += 1;
  }
  return { kind: 'done', count };
}

// ---- shot pictures -----------------------------------------------------------------------------

export interface ShotView {
  shot: StoryboardShot;
  part: number;
  /** What the prompt box shows first. */
  prompt: string;
  imagePath: string | null;
  references: ShotReference[];
  missing: MissingReference[];
}

export interface ShotPictureLoad {
  shots: ShotView[];
  /** Parts in order with their shot counts. */
  parts: { part: number; count: number }[];
  /** The part files the shots were read from (storyboards, and the lists in the legacy mode). */
  partFiles: ListedPartFile[];
}

/**
 * The shots of the shot-image section with their prompts, pictures and references. A part without
 * environment descriptions draws from its storyboard; one whose descriptions cannot be read or do
 * not parse fails the load naming the file, so no prompt goes out without them.
 */
export async function loadShotViews(
  store: PictureStore,
  projectId: string,
  mode: PictureAssetMode,
  language?: TextLanguage,
): Promise<ShotPictureLoad> {
  const listing = await listScriptFolder(store, projectId);
  const [storyboards, lists, available, envFiles] = await Promise.all([
    loadStoryboards(store, projectId, listing),
    mode === 'legacy' ? loadScenePropLists(store, projectId, listing) : Promise.resolve([]),
    listAvailableFiles(store, projectId, mode),
    store.listProjectFiles(projectId, REFERENCE_FOLDERS.env),
  ]);
  const items = new Map(lists.flatMap((list) => list.file.items.map((item) => [item.sceneId.toUpperCase(), item] as const)));
  const environments = new Map<string, string>();
  if (mode === 'reference-image-new') {
    for (const board of storyboards) {
      const path = environmentDescriptionsPath(board.part);
      const descriptions = await readProjectJsonFile<unknown>(store, projectId, path, { empty: () => null, language });
      for (const [id, prompt] of readEnvironmentDescriptions(descriptions)) environments.set(id, prompt);
    }
  }
  const shots: ShotView[] = [];
  for (const board of storyboards) {
    for (const shot of board.storyboard.scenes) {
      const item = mode === 'legacy' ? items.get(shot.sceneId.toUpperCase()) : undefined;
      const needs =
        mode === 'legacy'
          ? { roles: item && item.roles.length > 0 ? item.roles : shot.characters, scenes: item?.scenes ?? [], props: item?.props ?? [] }
          : { roles: shot.characters, scenes: shot.scenes, props: shot.props };
      const { references, missing } = resolveReferences(needs, available, mode);
      shots.push({
        shot,
        part: board.part,
        prompt: initialShotPrompt(shot, environments.get(shot.sceneId.toUpperCase())),
        imagePath: shotPictureOf(shot.sceneId, envFiles),
        references,
        missing,
      });
    }
  }
  shots.sort((a, b) => compareShotIdsPadded(a.shot.sceneId, b.shot.sceneId));
  const prefixes = mode === 'legacy' ? [PART_FILE_PREFIXES.voiceScenes, PART_FILE_PREFIXES.sceneProps] : [PART_FILE_PREFIXES.voiceScenes];
  return {
    shots,
    parts: storyboards.map((board) => ({ part: board.part, count: board.storyboard.scenes.length })),
    partFiles: prefixes.flatMap((prefix) => listedPartFiles(listing, prefix)),
  };
}

export interface ShotPictureRun extends RunControl {
  projectId: string;
  projectPath: string;
  language: TextLanguage;
  model: PictureModelOption;
  size: { width: number; height: number; aspectRatio: string };
  styleDescription: string;
  /** Prompts the user edited, by shot id; an unedited box is not here. */
  editedPrompts: ReadonlyMap<string, string>;
  shots: readonly ShotView[];
  onDrawn(sceneId: string): void;
}

/** One picture per shot, drawn with the shot's reference pictures, written as `<id>.png` in the shot folder. */
export async function runShotPictures(env: PictureEnv, run: ShotPictureRun): Promise<RunOutcome> {
  const client = await env.client();
  let count = 0;
  for (const view of run.shots) {
    if (run.isStopped()) return { kind: 'stopped', count, at: view.shot.sceneId };
    const id = view.shot.sceneId;
    run.onStatus(referenceFlowText(run.language, 'pictures.shots.generatingShot', { id }));
    const paths = view.references.map((reference) => absolute(run.projectPath, reference.relativePath));
    const options: ImageAutoOptions = {
      project_code: projectCodeOf(run.projectId),
      service_name: run.model.service,
      task_code: run.model.taskCode,
      prompt: shotImagePrompt({
        shot: view.shot,
        styleDescription: run.styleDescription,
        editedPrompt: run.editedPrompts.get(id),
        references: view.references,
      }),
      width: run.size.width,
      height: run.size.height,
      aspect_ratio: run.size.aspectRatio,
      output_filename: shotPicturePath(id),
    };
    if (paths.length > 0) {
      options.image_paths = paths;
      options.mode = 'edit';
    }
    const url = await client.image_auto_generate(options);
    await env.store.downloadFile(run.projectId, shotPicturePath(id), url.trim());
    run.onDrawn(id);
    count += 1;
  }
  return { kind: 'done', count };
}

export interface ShotPictureChoice extends Omit<ShotPictureRun, 'shots'> {
  mode: PictureAssetMode;
  /** The shots chosen on the page. */
  sceneIds: readonly string[];
  skipExisting: boolean;
  allowMissing: boolean;
}

/**
 * The shot pictures as pressed: the shots, their references and pictures read as they are when it
 * starts (a file that cannot be read or does not parse, or a folder that does not list, stops it
 * naming it, before any task), then `runShotPictures` on the chosen shots still left to draw.
 */
export async function drawChosenShotPictures(env: PictureEnv, choice: ShotPictureChoice): Promise<RunOutcome> {
  const { shots, partFiles } = await loadShotViews(env.store, choice.projectId, choice.mode, choice.language);
  const chosen = new Set(choice.sceneIds);
  const left = shots.filter(
    (view) =>
      chosen.has(view.shot.sceneId) && !(choice.skipExisting && view.imagePath) && (choice.allowMissing || view.missing.length === 0),
  );
  for (const warning of partFileWarnings(partFiles, choice.language, new Set(left.map((view) => view.part)))) choice.onStatus(warning);
  return runShotPictures(env, { ...choice, shots: left });
}
