import { errorText } from '../../../lib/errorText';
import {
  failureNamingPath,
  parseProjectJsonText,
  readProjectFileSettled,
  readProjectTextIfThere,
  type Project,
} from '../../../services/projects';
import {
  ASSET_LIST_DIR,
  WARDROBE_FILE_PATTERN,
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

/** A wardrobe file's text as it stands: '' when it is not there; a failure or a text that is not JSON rejects naming the file. */
async function readWardrobeText(store: GroupContextStore, projectId: string, path: string, language?: string): Promise<string> {
  const text = await readProjectTextIfThere(store, projectId, path, (error) => new Error(failureNamingPath(path, error)));
  if (text === null) return '';
  parseProjectJsonText(path, text, { empty: () => null, language });
  return text;
}

/** How a part of the context is read: failing (a run) or shown as empty with its failure kept (the cards). */
type PartReader = <T>(read: () => Promise<T>, shown: T) => Promise<T>;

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
    const names = await part(async () => {
      try {
        return await store.listProjectFiles(projectId, ASSET_LIST_DIR, 'json');
      } catch (error) {
        throw new Error(failureNamingPath(ASSET_LIST_DIR, error));
      }
    }, [] as string[]);
    const files = names.filter((name) => WARDROBE_FILE_PATTERN.test(name));
    const spans = await Promise.all(
      files.map(async (name) => {
        const path = `${ASSET_LIST_DIR}/${name}`;
        return readWardrobeSpans(name, await part(() => readWardrobeText(store, projectId, path, language), ''));
      }),
    );
    return spans.flat();
  };
  const [index, mapping, characters, ignores, spans] = await Promise.all([
    reads.index(),
    part(() => readVoiceMappingDocument(store, projectId, language), {}),
    part(() => readKindList(store, projectId, 'character', false, language), []),
    part(() => readIgnoreList(store, projectId, language), {
      character: new Set<string>(),
      scene: new Set<string>(),
      prop: new Set<string>(),
    }),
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
    part: (read) => read(),
    index: () => loadAssetFileIndex(store, projectId),
  });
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
  const part: PartReader = async (read, shown) => {
    const result = await readProjectFileSettled(read);
    if (result.ok) return result.value;
    unreadable.push(errorText(result.error));
    return shown;
  };
  const context = await loadContext(store, projectId, project, readIgnoreList, language, {
    part,
    index: () => loadAssetFileIndexForDisplay(store, projectId, unreadable),
  });
  return { ...context, unreadable: [...new Set(unreadable)] };
}

/** Rejects, naming them, when the context was read with files it could not read; a run acts on none of it then. */
export function requireReadableContext(context: Pick<GroupReferenceContext, 'unreadable'>, language: TextLanguage): void {
  const unreadable = context.unreadable ?? [];
  if (unreadable.length === 0) return;
  const files = unreadable.join(groupsText(language, 'references.contextUnreadableSeparator'));
  throw new Error(groupsText(language, 'references.contextUnreadable', { files }));
}
