import { errorText } from '../../../lib/errorText';
import { memberApi } from '../../../services/native';
import {
  collectDisplayFallbacks,
  parseProjectJsonText,
  projectStore,
  readForDisplay,
  readProjectTextIfThere,
  type DisplayFallback,
  type DisplayFallbackSink,
  type Project,
} from '../../../services/projects';
import {
  FALLBACK_VOICES,
  preferredVoiceGroup,
  SCRIPT_DIR,
  STEP1_PATH,
  voiceCharacters,
  voiceLanguageCode,
  voiceLibraryText,
  VOICE_LIBRARY_PATH,
  VOICE_MAPPING_PATH,
  voicesFromReply,
  type CharacterVoiceMapping,
  type Voice,
  type VoiceCharacter,
} from '../model/voices';
import { listsMappingFile, readVoiceMappingFile, syncVoiceRequiredFlags } from './voices';

// Loading the character-voice section: the cards, the voice library (updated from the cloud) and
// the saved mapping, for what the section shows. A file or folder that cannot be read shows as
// empty and is named on screen; every change reads its file again.

/**
 * The listing of the script folder for what the section shows; none when it cannot be listed, and
 * the failure is told so the section names the folder.
 */
export const listScriptFolderForDisplay = (projectId: string, tell: DisplayFallbackSink) =>
  readForDisplay(() => projectStore.listProjectFiles(projectId, SCRIPT_DIR), [] as string[], { path: SCRIPT_DIR, tell });

/** A project text for what the section shows: '' when it is not there; any other failure is told and shows as ''. */
const readTextForDisplay = (projectId: string, path: string, tell: DisplayFallbackSink) =>
  readForDisplay(async () => (await readProjectTextIfThere(projectStore, projectId, path)) ?? '', '', { path, tell });

/** A project JSON file for what the section shows: null when it is not there or blank; one that does not read or parse is told and shows as null. */
const readJsonForDisplay = (projectId: string, path: string, tell: DisplayFallbackSink) =>
  readForDisplay(
    async () =>
      parseProjectJsonText<unknown>(path, (await readProjectTextIfThere(projectStore, projectId, path)) ?? '', { empty: () => null }),
    null,
    { path, tell },
  );

/**
 * The mapping saved in the project for what the cards show: empty when the file is not there; one
 * that does not read is told and shows as empty.
 */
export async function readVoiceMappingForDisplay(
  projectId: string,
  listing: readonly string[],
  tell: DisplayFallbackSink,
): Promise<CharacterVoiceMapping> {
  if (!listsMappingFile(listing)) return {};
  return readForDisplay(() => readVoiceMappingFile(projectId), {}, { path: VOICE_MAPPING_PATH, tell });
}

export interface VoiceSectionData {
  project: Project;
  mode: string;
  characters: VoiceCharacter[];
  library: Voice[];
  mapping: CharacterVoiceMapping;
  /** The preferred voice group of the project's mode; "" when the library has none. */
  group: string;
  /** The error of the voice list's online update when the cache (or the built-in list) was used. */
  libraryError: string | null;
  /** The files and folders of this load that could not be read and show as empty. */
  displayFallbacks: DisplayFallback[];
}

/** Everything the voice section shows: the cards, the voice library (updated from the cloud) and the saved mapping. */
export async function loadVoiceSection(projectId: string): Promise<VoiceSectionData> {
  const project = await projectStore.get(projectId);
  if (!project) throw new Error(`project not found: ${projectId}`);
  const fallbacks = collectDisplayFallbacks();
  // eslint-disable-next-line quorvel/no-display-reads-in-flows -- display only: the voice flags are synced only when no listing fell back, and the sync lists the folder again itself
  const listing = await listScriptFolderForDisplay(projectId, fallbacks.tell);
  // The sync lists the folder again itself; while it cannot be listed the folder is named below.
  if (fallbacks.list().length === 0) await syncVoiceRequiredFlags(projectId, fallbacks.tell);
  // What the cards show; every change reads its file again.
  const [step1, mapping, cached] = await Promise.all([
    // eslint-disable-next-line quorvel/no-display-reads-in-flows -- display only: the cards' characters; this load writes nothing from them (the flags' sync reads the file itself, and the voice library written is the service's answer)
    readJsonForDisplay(projectId, STEP1_PATH, fallbacks.tell),
    // eslint-disable-next-line quorvel/no-display-reads-in-flows -- display only: the mapping shown; this load writes nothing from it, and saving a voice reads the mapping file again
    readVoiceMappingForDisplay(projectId, listing, fallbacks.tell),
    // eslint-disable-next-line quorvel/no-display-reads-in-flows -- cache only: the last library the service answered, shown while it does not answer; what this load writes is the service's new answer
    readTextForDisplay(projectId, VOICE_LIBRARY_PATH, fallbacks.tell),
  ]);
  let library = voicesFromReply(cached, false);
  let libraryError: string | null = null;
  try {
    const online = voicesFromReply(await memberApi.getVoices(voiceLanguageCode(project.scriptLanguage)), true);
    if (online.length) {
      library = online;
      // The copy is refreshed only when everything this load read was read: a copy that cannot be
      // read or does not parse keeps its bytes, and nothing is written while a file is named.
      try {
        parseProjectJsonText<unknown>(VOICE_LIBRARY_PATH, cached, { empty: () => null });
      } catch (damaged) {
        fallbacks.tell({ path: VOICE_LIBRARY_PATH, reason: errorText(damaged) });
      }
      if (fallbacks.list().length === 0)
        await projectStore.writeProjectTextFile(projectId, VOICE_LIBRARY_PATH, voiceLibraryText(online, new Date()));
    }
  } catch (error) {
    libraryError = error instanceof Error ? error.message : String(error);
  }
  if (library.length === 0) library = [...FALLBACK_VOICES];
  const mode = project.projectMode ?? '';
  return {
    project,
    mode,
    characters: voiceCharacters(step1, mode),
    library,
    mapping,
    group: preferredVoiceGroup(library, mode),
    libraryError,
    displayFallbacks: fallbacks.list(),
  };
}
