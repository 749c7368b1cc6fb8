import { errorText } from '../../../lib/errorText';
import { isWebUrl } from '../../../lib/recordPaths';
import type { ChatOptions, ImageAutoOptions, TaskRecord } from '../../../services/cloud-tasks';
import { parseProjectJsonText, readProjectJsonFile, updateProjectJsonFile, type ListedPartFile } from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import type { TextLanguage } from '../../assets';
import { createCountProgress, createPercentProgress, type SectionStatusPublisher } from '../../workspace';
import { referenceFlowText } from '../model/language';
import { listedPartFiles, listedPartPath, PART_FILE_PREFIXES, partFileWarnings } from '../model/scriptRecords';
import {
  appendCharacter,
  CHARACTER_IMAGE_DIR,
  CHARACTER_LIST_PATH,
  characterSourceText,
  costumeImagePrompt,
  costumeImageSize,
  defaultClothingOf,
  episodeLabel,
  parseAnswerJson,
  readCharacters,
  readWardrobeEntries,
  SCRIPT_DIR,
  WARDROBE_IMAGE_DIR,
  wardrobeDesignPrompt,
  wardrobeView,
  partsToDesign,
  costumesToDraw,
  type RegenStrategy,
  type CostumeView,
  type NewCharacterForm,
  type WardrobeModelOption,
  type WardrobeSources,
} from '../model/wardrobe';

// The character and costume files of a project and the section's three runs over the cloud task
// service: the character list from the storyboards, the costume designs per part and the costume
// pictures. The character list has other writers too, so every change of it is read fresh and
// written inside the file's write queue.

export interface WardrobeStore {
  listProjectFiles(projectId: string, relativeDir: string, extension?: string): Promise<string[]>;
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<boolean>;
  downloadFile(projectId: string, relativePath: string, url: string): Promise<string>;
}

/** The task operations the runs submit. */
export interface WardrobeTaskClient {
  submit_character_appearance_desc(options: ChatOptions): Promise<string>;
  design_wardrobe(options: ChatOptions): Promise<string>;
  image_auto_generate(options: ImageAutoOptions): Promise<string>;
}

export type WardrobeStatus = Pick<SectionStatusPublisher, 'idle' | 'running' | 'success' | 'warning' | 'error'>;

export interface WardrobeRunEnv {
  store: WardrobeStore;
  projectId: string;
  language: TextLanguage;
  client(): Promise<WardrobeTaskClient>;
  status: WardrobeStatus;
  /** The run's stop flag: the section's stop, leaving the section or closing the workspace. */
  stopped(): boolean;
}

/** How a run ended; failures and warnings were already told on the status line. */
export type RunOutcome = 'done' | 'stopped' | 'nothing' | 'failed';

const TIMEOUT_SECONDS = 300;
const DESIGN_TASK_CODE = 'character_wardrobe_ref_mode';
const CHARACTER_TASK_CODE = 'character_design';

const say = (env: Pick<WardrobeRunEnv, 'language'>, key: string, vars?: Record<string, string | number>) =>
  referenceFlowText(env.language, `wardrobe.${key}`, vars);

// A listed file that went missing meanwhile, or holds nothing, reads as null; one that cannot be
// read or does not parse fails the load naming it. What the section shows decides what the runs
// skip ("designed", "drawn") and what they send, and a design run writes its part's file whole.
const readJson = (store: WardrobeStore, projectId: string, path: string, language?: TextLanguage): Promise<unknown> =>
  readProjectJsonFile<unknown>(store, projectId, path, { empty: () => null, language });

/** A run's result written whole over `path`, read again in its write queue first as `readJson` reads it. */
const replaceJson = (store: WardrobeStore, projectId: string, path: string, document: unknown, language?: TextLanguage) =>
  updateProjectJsonFile<unknown>(store, projectId, path, { empty: () => null, language }, () => document);

/** The script folder's JSON files as listed now. */
const listScriptFolder = (store: WardrobeStore, projectId: string) => store.listProjectFiles(projectId, SCRIPT_DIR, 'json');

/**
 * The storyboard and the wardrobe file of each part (from 1) in a listing of the script folder, in
 * part order, one file per part (`listedPartFiles`: of two names of a part, the two-digit one).
 */
function scriptFolderParts(names: readonly string[]): { storyboards: ListedPartFile[]; wardrobes: ListedPartFile[] } {
  const fromOne = (files: ListedPartFile[]) => files.filter((file) => file.part > 0);
  return {
    storyboards: fromOne(listedPartFiles(names, PART_FILE_PREFIXES.voiceScenes)),
    wardrobes: fromOne(listedPartFiles(names, PART_FILE_PREFIXES.wardrobe)),
  };
}

/** The warnings of a run over `parts` (every part when not given) for part files listed under two names. */
function scriptFolderWarnings(names: readonly string[], language: TextLanguage, parts?: ReadonlySet<number>): string[] {
  const { storyboards, wardrobes } = scriptFolderParts(names);
  return partFileWarnings([...storyboards, ...wardrobes], language, parts);
}

/**
 * Everything the section shows, read fresh. A picture folder that is not there lists as empty; one
 * that cannot be listed fails the load, since "skip existing" decides from it what is drawn again.
 */
export async function loadWardrobeSources(store: WardrobeStore, projectId: string, language?: TextLanguage): Promise<WardrobeSources> {
  return wardrobeSourcesOf(store, projectId, await listScriptFolder(store, projectId), language);
}

/** `loadWardrobeSources` from the script folder as the caller listed it. */
async function wardrobeSourcesOf(
  store: WardrobeStore,
  projectId: string,
  names: readonly string[],
  language?: TextLanguage,
): Promise<WardrobeSources> {
  const characterList = names.includes('step1_out.json') ? await readJson(store, projectId, CHARACTER_LIST_PATH, language) : null;
  const files = scriptFolderParts(names);
  const storyboards = await Promise.all(
    files.storyboards.map(async ({ part, name: path }) => ({
      part,
      defaultClothing: defaultClothingOf(await readJson(store, projectId, path, language)),
    })),
  );
  const wardrobes = await Promise.all(
    files.wardrobes.map(async ({ part, name: path }) => ({
      part,
      fileName: path.slice(SCRIPT_DIR.length + 1),
      entries: readWardrobeEntries(await readJson(store, projectId, path, language), part),
    })),
  );
  const parts = [...new Set([...storyboards, ...wardrobes].map((entry) => entry.part))];
  const folders = await Promise.all(
    parts.map(async (part) => [part, await store.listProjectFiles(projectId, `${WARDROBE_IMAGE_DIR}/${episodeLabel(part)}`)] as const),
  );
  return {
    characters: readCharacters(characterList),
    storyboards: storyboards.sort((a, b) => a.part - b.part),
    wardrobes: wardrobes.sort((a, b) => a.part - b.part),
    characterImages: await store.listProjectFiles(projectId, CHARACTER_IMAGE_DIR),
    wardrobeImages: new Map(folders),
  };
}

/** The character list's text, or null when the file is absent. */
export async function readCharacterList(store: WardrobeStore, projectId: string): Promise<string | null> {
  const names = await store.listProjectFiles(projectId, SCRIPT_DIR, 'json');
  return names.includes('step1_out.json') ? store.readProjectTextFile(projectId, CHARACTER_LIST_PATH) : null;
}

/**
 * Appends a hand-made character to the list, read fresh inside the file's queue; answers the name.
 * A missing or blank list starts empty; a list that does not parse is an error naming the file,
 * and the file stays as it is.
 */
export async function addCharacter(
  store: WardrobeStore,
  projectId: string,
  form: NewCharacterForm,
  language: TextLanguage,
): Promise<string> {
  await updateProjectJsonFile<unknown>(
    store,
    projectId,
    CHARACTER_LIST_PATH,
    { empty: () => null, language, format: (text) => String(text) },
    (current) => appendCharacter(current === null ? null : JSON.stringify(current), form, language),
  );
  return form.name.trim();
}

const percentOf = (record: TaskRecord) => {
  const value = typeof record.progress === 'number' ? record.progress : Number(record.progress);
  return Number.isFinite(value) ? createPercentProgress({ percent: value }) : undefined;
};

/** "开始生成": the character list from every storyboard part, replacing the file after a good answer. */
export async function generateCharacterList(env: WardrobeRunEnv): Promise<RunOutcome> {
  const { store, projectId, status } = env;
  try {
    const names = await listScriptFolder(store, projectId);
    const parts = scriptFolderParts(names).storyboards;
    if (parts.length === 0) throw new Error(say(env, 'errors.noStoryboards'));
    const texts = await Promise.all(parts.map(({ name: path }) => store.readProjectTextFile(projectId, path)));
    // A storyboard that does not parse is not sent; the list this run replaces must be one that
    // reads (or is not there), so a damaged list is never written over.
    parts.forEach(({ name: path }, index) =>
      parseProjectJsonText<unknown>(path, texts[index], { empty: () => null, language: env.language }),
    );
    const warnings = partFileWarnings(parts, env.language);
    await readJson(store, projectId, CHARACTER_LIST_PATH, env.language);
    status.running(say(env, 'status.identifying'), CHARACTER_TASK_CODE);
    const client = await env.client();
    const answer = await client.submit_character_appearance_desc({
      project_code: projectCodeOf(projectId),
      content: characterSourceText(texts),
      task_code: CHARACTER_TASK_CODE,
      timeout: TIMEOUT_SECONDS,
      on_progress: (record) =>
        status.running(
          say(env, 'status.identifyingRemote'),
          record.taskNo ? `TaskNo: ${record.taskNo}` : CHARACTER_TASK_CODE,
          percentOf(record),
        ),
      check_cancelled_callback: () => env.stopped(),
    });
    if (env.stopped()) {
      status.warning(say(env, 'status.charactersStopped'));
      return 'stopped';
    }
    const document = parseAnswerJson(answer, env.language);
    // Judged again at write time: a list damaged while the task ran is kept, and the run fails naming it.
    await replaceJson(store, projectId, CHARACTER_LIST_PATH, document, env.language);
    if (warnings.length > 0) status.warning(say(env, 'status.charactersWritten'), [CHARACTER_LIST_PATH, ...warnings].join('\n'));
    else status.success(say(env, 'status.charactersWritten'), CHARACTER_LIST_PATH);
    return 'done';
  } catch (error) {
    if (env.stopped()) {
      status.warning(say(env, 'status.charactersStopped'));
      return 'stopped';
    }
    status.error(say(env, 'status.charactersFailed'), errorText(error));
    return 'failed';
  }
}

/**
 * "设计所选分片服装": one design per part, in turn, each written as that part's wardrobe file;
 * `listing` is the script folder as the caller listed it for this run, else it is listed now.
 */
export async function designCostumes(env: WardrobeRunEnv, parts: readonly number[], listing?: readonly string[]): Promise<RunOutcome> {
  const { store, projectId, status } = env;
  if (parts.length === 0) {
    status.warning(say(env, 'status.nothingToDesign'), say(env, 'status.nothingToDesignHint'));
    return 'nothing';
  }
  let written = 0;
  let warnings: string[] = [];
  try {
    const client = await env.client();
    // Each part's storyboard and wardrobe are the files listed for them ("…_part2.json" as well as "…_part02.json").
    const names = listing ?? (await listScriptFolder(store, projectId));
    const { storyboards, wardrobes } = scriptFolderParts(names);
    warnings = scriptFolderWarnings(names, env.language, new Set(parts));
    for (const [index, part] of parts.entries()) {
      if (env.stopped()) break;
      const label = episodeLabel(part);
      const path = listedPartPath(storyboards, PART_FILE_PREFIXES.voiceScenes, part);
      const storyboard = await store.readProjectTextFile(projectId, path);
      const target = listedPartPath(wardrobes, PART_FILE_PREFIXES.wardrobe, part);
      // The design replaces the part's file: one that cannot be read or does not parse is kept, and the run stops naming it.
      await readJson(store, projectId, target, env.language);
      status.running(
        say(env, 'status.designing', { episode: label }),
        `${index + 1}/${parts.length}`,
        createCountProgress({ completed: index, total: parts.length }),
      );
      const answer = await client.design_wardrobe({
        project_code: projectCodeOf(projectId),
        content: wardrobeDesignPrompt(path, part, storyboard),
        task_code: DESIGN_TASK_CODE,
        timeout: TIMEOUT_SECONDS,
        on_progress: (record) =>
          status.running(
            say(env, 'status.designingRemote', { episode: label }),
            record.taskNo ? `TaskNo: ${record.taskNo}` : DESIGN_TASK_CODE,
            percentOf(record),
          ),
        check_cancelled_callback: () => env.stopped(),
      });
      if (env.stopped()) break;
      const document = parseAnswerJson(answer, env.language);
      // Judged again at write time: a file damaged while the task ran is kept, and the run stops naming it.
      await replaceJson(store, projectId, target, document, env.language);
      written += 1;
    }
  } catch (error) {
    if (!env.stopped()) {
      status.error(say(env, 'status.designFailed'), errorText(error));
      return 'failed';
    }
  }
  if (env.stopped()) {
    status.warning(say(env, 'status.designStopped'));
    return 'stopped';
  }
  // A finished run fills the bar, which otherwise keeps the last part's share.
  status[warnings.length > 0 ? 'warning' : 'success'](
    say(env, 'status.designDone'),
    [say(env, 'status.designDoneDetail', { n: written }), ...warnings].join('\n'),
    createCountProgress({ completed: parts.length, total: parts.length }),
  );
  return 'done';
}

export interface CostumeImageRun {
  costumes: readonly CostumeView[];
  /** Base appearances by character name. */
  descriptions: ReadonlyMap<string, string>;
  model: WardrobeModelOption;
  resolution: { width?: unknown; height?: unknown; aspectRatio?: unknown } | null | undefined;
  /** Parts whose files the script folder held under two names when the run started, with the one used. */
  partFileWarnings?: readonly string[];
}

/** "生成服装图": one picture per costume, in turn, downloaded to the costume's picture path. */
export async function drawCostumes(env: WardrobeRunEnv, run: CostumeImageRun): Promise<RunOutcome> {
  const { store, projectId, status } = env;
  const { costumes, model } = run;
  if (costumes.length === 0) {
    status.warning(say(env, 'status.nothingToDraw'), say(env, 'status.nothingToDrawHint'));
    return 'nothing';
  }
  const size = costumeImageSize(run.resolution);
  let drawn = 0;
  try {
    const client = await env.client();
    for (const [index, costume] of costumes.entries()) {
      if (env.stopped()) break;
      const step = `${index + 1}/${costumes.length}｜${episodeLabel(costume.part)}`;
      status.running(
        say(env, 'status.drawing', { name: costume.name }),
        step,
        createCountProgress({ completed: index, total: costumes.length }),
      );
      const url = await client.image_auto_generate({
        project_code: projectCodeOf(projectId),
        service_name: model.service,
        task_code: model.task_code,
        prompt: costumeImagePrompt(costume, run.descriptions.get(costume.name) ?? ''),
        width: size.width,
        height: size.height,
        aspect_ratio: size.aspectRatio,
        output_filename: costume.imagePath,
        timeout: TIMEOUT_SECONDS,
        // The picture's own progress, as a share of this costume's step of the run.
        on_progress: (record) => {
          const share = percentOf(record);
          status.running(
            say(env, 'status.drawing', { name: costume.name }),
            record.taskNo ? `${step}｜TaskNo: ${record.taskNo}` : step,
            share ? createCountProgress({ completed: index * 100 + share.completed, total: costumes.length * 100 }) : undefined,
          );
        },
        check_cancelled_callback: () => env.stopped(),
      });
      if (env.stopped()) break;
      // Only a web address is fetched into the project.
      if (!isWebUrl(url)) throw new Error(say(env, 'errors.noImageUrl'));
      await store.downloadFile(projectId, costume.imagePath, url.trim());
      drawn += 1;
    }
  } catch (error) {
    if (!env.stopped()) {
      status.error(say(env, 'status.drawFailed'), errorText(error));
      return 'failed';
    }
  }
  if (env.stopped()) {
    status.warning(say(env, 'status.drawStopped'));
    return 'stopped';
  }
  const warnings = run.partFileWarnings ?? [];
  status[warnings.length > 0 ? 'warning' : 'success'](
    say(env, 'status.drawDone'),
    [say(env, 'status.drawDoneDetail', { n: drawn }), ...warnings].join('\n'),
    createCountProgress({ completed: costumes.length, total: costumes.length }),
  );
  return 'done';
}

/** What the page chose for a design run; the parts are decided from the files as they are when it starts. */
export interface DesignChoice {
  selected: readonly number[];
  options: { skipDesigned: boolean; strategy: RegenStrategy };
}

/** "设计所选分片服装" as pressed: the section's files read again, then `designCostumes` on the parts that need it. */
export async function designSelectedCostumes(env: WardrobeRunEnv, choice: DesignChoice): Promise<RunOutcome> {
  let view: ReturnType<typeof wardrobeView>;
  let names: string[];
  try {
    names = await listScriptFolder(env.store, env.projectId);
    view = wardrobeView(await wardrobeSourcesOf(env.store, env.projectId, names, env.language));
  } catch (error) {
    env.status.error(say(env, 'status.designFailed'), errorText(error));
    return 'failed';
  }
  return designCostumes(env, partsToDesign(view.parts, choice.selected, choice.options), names);
}

/** What the page chose for a picture run; the costumes are decided from the files as they are when it starts. */
export interface DrawChoice {
  selected: readonly number[];
  skipExisting: boolean;
  model: WardrobeModelOption;
  resolution: CostumeImageRun['resolution'];
}

/** "生成服装图" as pressed: the section's files read again, then `drawCostumes` on the costumes to draw. */
export async function drawSelectedCostumes(env: WardrobeRunEnv, choice: DrawChoice): Promise<RunOutcome> {
  let view: ReturnType<typeof wardrobeView>;
  let names: string[];
  try {
    names = await listScriptFolder(env.store, env.projectId);
    view = wardrobeView(await wardrobeSourcesOf(env.store, env.projectId, names, env.language));
  } catch (error) {
    env.status.error(say(env, 'status.drawFailed'), errorText(error));
    return 'failed';
  }
  const costumes = costumesToDraw(view, choice.selected, choice.skipExisting);
  return drawCostumes(env, {
    costumes,
    partFileWarnings: scriptFolderWarnings(names, env.language, new Set(costumes.map((costume) => costume.part))),
    descriptions: new Map(view.characters.map((c) => [c.name, c.description])),
    model: choice.model,
    resolution: choice.resolution,
  });
}
