import { errorText } from '../../../lib/errorText';
import {
  collectDisplayFallbacks,
  failureNamingPath,
  isDamagedProjectFileError,
  parseProjectJsonText,
  readProjectFileSettled,
  readProjectTextIfThere,
  type Project,
} from '../../../services/projects';
import {
  ASSET_LIST_DIR,
  WARDROBE_FILE_PATTERN,
  assetListPath,
  readKindList,
  readVoiceMappingDocument,
  referenceImageMode,
  type ListStore,
  type TextLanguage,
} from '../../assets';
import { readWardrobeSpans } from '../model/groupShots';
import { groupsText } from '../model/language';
import { narratorRolesOf, voiceSourcesOf, type GroupReferenceContext } from '../model/shotReferences';
import { loadAssetFileIndex, loadAssetFileIndexForDisplay, type AssetIndexStore } from './assetFileIndex';

// What the video clips section loads before it judges a group's references: the asset file
// index, the voice mapping, the system narrators, the ignore list, the wardrobe ranges of every
// episode and the project's reference-image mode. Every file is read at once; a missing one reads
// as empty. The ignore list belongs to the storyboard family, whose shot edits use this family:
// its reader (`readIgnoreList`) comes in from the caller.
//
// Two loads. The one a run acts on (the prompt overrides seeded from it, the references sent)
// fails on the first file or folder that is there and cannot be read or parsed, naming it. The one
// the cards show reads such a file as empty and names it in `unreadable`; a run handed that
// context refuses with `requireReadableContext`.

export type GroupContextStore = AssetIndexStore & ListStore;

/** Reads the project's ignore list (the storyboard family's `readIgnoreList`): missing → empty sets; unreadable → rejects naming it. */
export type IgnoreListReader = (store: ListStore, projectId: string, language?: string) => Promise<GroupReferenceContext['ignores']>;

type ContextProject = Pick<Project, 'projectPath' | 'characterReferenceImageMode'>;

// The files a failure names when it does not name itself (their readers' failures as a rule do).
const VOICE_MAPPING_FILE = 'assets/characters/voices/character_voice_mapping.json';
const IGNORE_LIST_FILE = 'assets/script/storyboard_missing_reference_ignores.json';

/** A wardrobe file's text as it stands: '' when it is not there; a failure or a text that is not JSON rejects naming the file. */
async function readWardrobeText(store: GroupContextStore, projectId: string, path: string, language?: string): Promise<string> {
  const text = await readProjectTextIfThere(store, projectId, path, (error) => new Error(failureNamingPath(path, error)));
  if (text === null) return '';
  parseProjectJsonText(path, text, { empty: () => null, language });
  return text;
}

/**
 * How a part of the context is read: failing (a run) or shown as empty with its failure kept (the
 * cards). `path` names the file or folder read when its failure does not name it itself.
 */
type PartReader = <T>(read: () => Promise<T>, shown: T, path: string) => Promise<T>;

interface ContextReads {
  part: PartReader;
  index(): Promise<GroupReferenceContext['index']>;
}

async function loadContext(
  store: GroupContextStore,
  projectId: string,
  project: ContextProject,
  readIgnoreList: IgnoreListReader,
  language: TextLanguage | undefined,
  reads: ContextReads,
): Promise<Omit<GroupReferenceContext, 'unreadable'>> {
  const { part } = reads;
  const wardrobeSpans = async () => {
    const names = await part(
      async () => {
        try {
          return await store.listProjectFiles(projectId, ASSET_LIST_DIR, 'json');
        } catch (error) {
          throw new Error(failureNamingPath(ASSET_LIST_DIR, error));
        }
      },
      [] as string[],
      ASSET_LIST_DIR,
    );
    const files = names.filter((name) => WARDROBE_FILE_PATTERN.test(name));
    const spans = await Promise.all(
      files.map(async (name) => {
        const path = `${ASSET_LIST_DIR}/${name}`;
        return readWardrobeSpans(name, await part(() => readWardrobeText(store, projectId, path, language), '', path));
      }),
    );
    return spans.flat();
  };
  const [index, mapping, characters, ignores, spans] = await Promise.all([
    reads.index(),
    part(() => readVoiceMappingDocument(store, projectId, language), {}, VOICE_MAPPING_FILE),
    part(() => readKindList(store, projectId, 'character', false, language), [], assetListPath('character')),
    part(
      () => readIgnoreList(store, projectId, language),
      {
        character: new Set<string>(),
        scene: new Set<string>(),
        prop: new Set<string>(),
      },
      IGNORE_LIST_FILE,
    ),
    wardrobeSpans(),
  ]);
  return {
    projectPath: project.projectPath,
    index,
    voiceSources: voiceSourcesOf(mapping),
    narratorRoles: narratorRolesOf(characters),
    ignores,
    wardrobeSpans: spans,
    referenceImageMode: referenceImageMode(project),
  };
}

/**
 * The loading context a run acts on, read now: a file or folder that is there and cannot be read
 * or parsed rejects with an error naming it, so nothing is seeded or sent from what it lost.
 */
export function loadGroupReferenceContext(
  store: GroupContextStore,
  projectId: string,
  project: ContextProject,
  readIgnoreList: IgnoreListReader,
  language?: TextLanguage,
): Promise<GroupReferenceContext> {
  return loadContext(store, projectId, project, readIgnoreList, language, {
    part: async (read, _shown, path) => {
      const result = await readProjectFileSettled(read);
      if (result.ok) return result.value;
      // The readers' failures as a rule name their file; one that does not is named here.
      if ((errorText(result.error) || String(result.error)).includes(path)) throw result.error;
      throw new Error(failureNamingPath(path, result.error));
    },
    index: () => loadAssetFileIndex(store, projectId),
  });
}

/**
 * The loading context a run plans from, read when the run starts (never the one the page loaded):
 * the failing load above, its failure told as the references' file that cannot be read, named,
 * so the run stops before anything is prepared, written or sent.
 */
export async function loadRunReferenceContext(
  store: GroupContextStore,
  projectId: string,
  project: ContextProject,
  readIgnoreList: IgnoreListReader,
  language: TextLanguage,
): Promise<GroupReferenceContext> {
  const read = await readProjectFileSettled(() => loadGroupReferenceContext(store, projectId, project, readIgnoreList, language));
  if (read.ok) return read.value;
  throw new Error(groupsText(language, 'references.contextUnreadable', { files: errorText(read.error) || String(read.error) }));
}

/**
 * The loading context the cards show: a file or folder that cannot be read shows as empty and is
 * named in `unreadable` ("<path>: <error>").
 */
export async function loadGroupReferenceContextForDisplay(
  store: GroupContextStore,
  projectId: string,
  project: ContextProject,
  readIgnoreList: IgnoreListReader,
  language?: TextLanguage,
): Promise<GroupReferenceContext> {
  const unreadable: string[] = [];
  const fallbacks = collectDisplayFallbacks();
  const part: PartReader = async (read, shown, path) => {
    const result = await readProjectFileSettled(read);
    if (result.ok) return result.value;
    const { error } = result;
    unreadable.push(errorText(error));
    fallbacks.tell(
      isDamagedProjectFileError(error)
        ? { path: error.relativePath, reason: error.reason }
        : { path, reason: errorText(error) || String(error) },
    );
    return shown;
  };
  const context = await loadContext(store, projectId, project, readIgnoreList, language, {
    part,
    index: () => loadAssetFileIndexForDisplay(store, projectId, unreadable, fallbacks.tell),
  });
  return { ...context, unreadable: [...new Set(unreadable)], displayFallbacks: fallbacks.list() };
}

/** Rejects, naming them, when the context was read with files it could not read; a run acts on none of it then. */
export function requireReadableContext(context: Pick<GroupReferenceContext, 'unreadable'>, language: TextLanguage): void {
  const unreadable = context.unreadable ?? [];
  if (unreadable.length === 0) return;
  const files = unreadable.join(groupsText(language, 'references.contextUnreadableSeparator'));
  throw new Error(groupsText(language, 'references.contextUnreadable', { files }));
}
