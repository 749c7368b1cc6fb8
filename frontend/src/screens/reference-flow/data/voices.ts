import { extractChatResponse } from '../../../lib/taskResult';
import { createTaskService } from '../../../services/cloud-tasks';
import { memberApi } from '../../../services/native';
import {
  isDamagedProjectFileError,
  KEEP_FILE,
  projectStore,
  readForDisplay,
  readProjectJsonFile,
  readProjectTextForDisplay,
  readProjectTextIfReadable,
  updateProjectJsonFile,
  type Project,
  type ProjectJsonFileOptions,
} from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import type { TextLanguage } from '../../assets';
import { comparePartFiles, PART_FILE_PREFIXES, partNumberOf } from '../model/scriptRecords';
import {
  customVoicePayload,
  FALLBACK_VOICES,
  mappingFromMatch,
  matchCandidates,
  parseVoiceMatchReply,
  preferredVoiceGroup,
  SCRIPT_DIR,
  STEP1_PATH,
  syncVoiceFlags,
  voiceCharacters,
  voiceLanguageCode,
  voiceLibraryText,
  VOICE_LIBRARY_PATH,
  VOICE_MAPPING_FILE,
  VOICE_MAPPING_PATH,
  voiceMappingText,
  voiceMappingOfDocument,
  voiceMatchContent,
  voicesFromReply,
  type CharacterVoiceMapping,
  type CustomVoiceForm,
  type Voice,
  type VoiceCharacter,
  type VoiceChoice,
} from '../model/voices';

// The files and cloud calls of the character-voice section: loading the cards with the voice
// library, saving one character's voice, the AI voice match and a custom voice. Every change to
// a project file reads it afresh inside that file's write queue, since other sections rewrite the
// story file too; a mapping file that is there but does not parse is never written over.

const parseJson = (text: string): unknown => {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a story file that does not parse shows no cards; the flag sync checks each storyboard itself
    return null;
  }
};

/**
 * The listing of the script folder for what the section shows; none when it cannot be listed.
 * Without a listing no storyboard is read, so the flag sync writes nothing.
 */
export const listScriptFolderForDisplay = (projectId: string) =>
  readForDisplay(() => projectStore.listProjectFiles(projectId, SCRIPT_DIR), [] as string[]);

const fileName = (path: string) => path.slice(path.replace(/\\/g, '/').lastIndexOf('/') + 1);

/** Whether the script folder listing holds the mapping file; a file that is not listed is read as empty. */
export const listsMappingFile = (listing: readonly string[]) =>
  listing.some((name) => fileName(name).toLowerCase() === VOICE_MAPPING_FILE.toLowerCase());

/** The storyboard part files of the listing, in part order, as project paths. */
export function storyboardFiles(listing: readonly string[]): string[] {
  const prefix = PART_FILE_PREFIXES.voiceScenes;
  return listing
    .map((name) => `${SCRIPT_DIR}/${fileName(name)}`)
    .filter((path) => partNumberOf(path, prefix) !== null)
    .sort(comparePartFiles(prefix));
}

/** The mapping saved in the project for what the cards show: empty when the file is not there or does not read. */
export async function readVoiceMappingForDisplay(projectId: string, listing?: readonly string[]): Promise<CharacterVoiceMapping> {
  const names = listing ?? (await listScriptFolderForDisplay(projectId));
  if (!listsMappingFile(names)) return {};
  return readForDisplay(() => readVoiceMappingFile(projectId), {});
}

/**
 * Sets every story character's voice flag from the storyboards; writes the story file only when a
 * flag changed. The flags are set from the complete set only: while one listed storyboard cannot
 * be read or does not parse, they stay as they are and nothing is written.
 */
export async function syncVoiceRequiredFlags(projectId: string, listing: readonly string[]): Promise<boolean> {
  const boards = storyboardFiles(listing);
  if (boards.length === 0) return false;
  const texts = await Promise.all(boards.map((path) => readProjectTextIfReadable(projectStore, projectId, path)));
  if (texts.some((text) => text === null)) return false;
  // A listed storyboard that is gone by now (or blank) says nothing of who speaks.
  const storyboards = texts.filter((text): text is string => !!text?.trim()).map(parseJson);
  if (storyboards.length === 0 || storyboards.some((storyboard) => storyboard === null)) return false;
  let changed = false;
  try {
    await updateProjectJsonFile<unknown>(projectStore, projectId, STEP1_PATH, { empty: () => null }, (current) => {
      const synced = syncVoiceFlags(current, storyboards);
      if (!synced) return KEEP_FILE;
      changed = true;
      return synced;
    });
  } catch (error) {
    // A story file that does not parse keeps its flags (and its bytes); the cards read it as empty.
    if (isDamagedProjectFileError(error)) return false;
    throw error;
  }
  return changed;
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
}

/** Everything the voice section shows: the cards, the voice library (updated from the cloud) and the saved mapping. */
export async function loadVoiceSection(projectId: string): Promise<VoiceSectionData> {
  const project = await projectStore.get(projectId);
  if (!project) throw new Error(`project not found: ${projectId}`);
  const listing = await listScriptFolderForDisplay(projectId);
  await syncVoiceRequiredFlags(projectId, listing);
  // What the cards show; every change reads its file again.
  const [step1, mapping, cached] = await Promise.all([
    readProjectTextForDisplay(projectStore, projectId, STEP1_PATH),
    readVoiceMappingForDisplay(projectId, listing),
    readProjectTextForDisplay(projectStore, projectId, VOICE_LIBRARY_PATH),
  ]);
  let library = voicesFromReply(cached, false);
  let libraryError: string | null = null;
  try {
    const online = voicesFromReply(await memberApi.getVoices(voiceLanguageCode(project.scriptLanguage)), true);
    if (online.length) {
      library = online;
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
    characters: voiceCharacters(parseJson(step1), mode),
    library,
    mapping,
    group: preferredVoiceGroup(library, mode),
    libraryError,
  };
}

/** The mapping file as read for a change: missing → empty; there but not a mapping → an error naming the file. */
const mappingFileOptions = (language?: string): ProjectJsonFileOptions<CharacterVoiceMapping> & { format: typeof voiceMappingText } => ({
  empty: () => ({}),
  shape: (parsed) => (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? voiceMappingOfDocument(parsed) : undefined),
  language,
  format: voiceMappingText,
});

/** Saves one character's voice; the rest of the saved mapping stays. Answers the mapping written. */
export function saveCharacterVoice(
  projectId: string,
  name: string,
  choice: VoiceChoice,
  language?: string,
): Promise<CharacterVoiceMapping> {
  return updateProjectJsonFile(projectStore, projectId, VOICE_MAPPING_PATH, mappingFileOptions(language), (current) => ({
    ...current,
    [name]: choice,
  }));
}

/**
 * The saved mapping as the file holds it now: empty when the file is not there, an error naming
 * the file when it is there and does not parse. The AI match checks it before it spends a task.
 */
export function readVoiceMappingFile(projectId: string, language?: string): Promise<CharacterVoiceMapping> {
  return readProjectJsonFile(projectStore, projectId, VOICE_MAPPING_PATH, mappingFileOptions(language));
}

/** Replaces the whole saved mapping; a mapping file that does not parse is left as it is and the call fails. */
export async function replaceVoiceMapping(projectId: string, mapping: CharacterVoiceMapping, language?: string): Promise<void> {
  await updateProjectJsonFile(projectStore, projectId, VOICE_MAPPING_PATH, mappingFileOptions(language), () => mapping);
}

export interface VoiceMatchRun {
  projectId: string;
  characters: readonly VoiceCharacter[];
  library: readonly Voice[];
  mode: string;
  language: TextLanguage;
  /** The task's status as it runs. */
  onStatus?: (status: string) => void;
}

/** The voice-match task's mapping; null when none of its voices is in the library. Writes nothing. */
export async function matchVoices(run: VoiceMatchRun): Promise<CharacterVoiceMapping | null> {
  const service = await createTaskService();
  const record = await service.submit_voice_match({
    project_code: projectCodeOf(run.projectId),
    content: voiceMatchContent(run.characters, matchCandidates(run.library, run.mode), run.mode),
    timeout: 300,
    on_progress: (progress) => run.onStatus?.(String(progress.status ?? '')),
  });
  return mappingFromMatch(parseVoiceMatchReply(extractChatResponse(record), run.language), run.characters, run.library);
}

/** Creates a custom voice in the account's library; a refusal of the form is thrown as its key. */
export async function createCustomVoice(form: CustomVoiceForm, group: string): Promise<void> {
  const checked = customVoicePayload(form, group);
  if ('refusal' in checked) throw new VoiceFormRefusal(checked.refusal);
  await memberApi.createVoice(checked.payload);
}

export class VoiceFormRefusal extends Error {
  constructor(readonly key: 'nameRequired' | 'descriptionRequired' | 'urlRequired') {
    super(key);
  }
}
