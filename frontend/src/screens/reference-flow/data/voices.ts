import { extractChatResponse } from '../../../lib/taskResult';
import { createTaskService, type TaskService } from '../../../services/cloud-tasks';
import { memberApi } from '../../../services/native';
import {
  isDamagedProjectFileError,
  KEEP_FILE,
  projectStore,
  listFolderNamingIt,
  readProjectJsonFile,
  readProjectJsonFileSettled,
  updateProjectJsonFile,
  type DisplayFallbackSink,
  type ProjectJsonFileOptions,
} from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import type { TextLanguage } from '../../assets';
import { listedPartFiles, PART_FILE_PREFIXES } from '../model/scriptRecords';
import {
  customVoicePayload,
  mappingFromMatch,
  matchCandidates,
  parseVoiceMatchReply,
  SCRIPT_DIR,
  STEP1_PATH,
  syncVoiceFlags,
  voiceCharacters,
  VOICE_MAPPING_FILE,
  VOICE_MAPPING_PATH,
  voiceMappingText,
  voiceMappingOfDocument,
  voiceMatchContent,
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

/** The script folder's listing for a change: a folder that cannot be listed rejects naming it. */
const listScriptFolder = (projectId: string): Promise<string[]> =>
  listFolderNamingIt(SCRIPT_DIR, () => projectStore.listProjectFiles(projectId, SCRIPT_DIR));

const fileName = (path: string) => path.slice(path.replace(/\\/g, '/').lastIndexOf('/') + 1);

/** Whether the script folder listing holds the mapping file; a file that is not listed is read as empty. */
export const listsMappingFile = (listing: readonly string[]) =>
  listing.some((name) => fileName(name).toLowerCase() === VOICE_MAPPING_FILE.toLowerCase());

/** The storyboard part files of the listing, one per part (`listedPartFiles`), in part order, as project paths. */
export const storyboardFiles = (listing: readonly string[]): string[] =>
  listedPartFiles(listing, PART_FILE_PREFIXES.voiceScenes).map((file) => file.name);

/**
 * Sets every story character's voice flag from the storyboards; writes the story file only when a
 * flag changed. The storyboards are the script folder's as listed now: a folder that cannot be
 * listed rejects naming it. The flags are set from the complete set only: while one listed
 * storyboard cannot be read or does not parse, they stay as they are and nothing is written.
 */
export async function syncVoiceRequiredFlags(projectId: string, tell?: DisplayFallbackSink, language?: string): Promise<boolean> {
  const boards = storyboardFiles(await listScriptFolder(projectId));
  if (boards.length === 0) return false;
  // A listed storyboard that is gone by now (or blank) says nothing of who speaks; one that cannot
  // be read or does not parse keeps the flags as they are, and is named where the section shows it.
  const read = await Promise.all(
    boards.map((path) => readProjectJsonFileSettled<unknown>(projectStore, projectId, path, { empty: () => null, language })),
  );
  let unusable = false;
  for (const outcome of read) {
    if (outcome.ok) continue;
    unusable = true;
    tell?.({ path: outcome.error.relativePath, reason: outcome.error.reason });
  }
  if (unusable) return false;
  const storyboards = read.flatMap((outcome) => (outcome.ok && outcome.value !== null ? [outcome.value] : []));
  if (storyboards.length === 0) return false;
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

/**
 * The characters to voice as the story file holds them now: none when it is not there; a file that
 * cannot be read or does not parse rejects naming it.
 */
export async function readVoiceCharacters(projectId: string, mode: string, language?: string): Promise<VoiceCharacter[]> {
  const step1 = await readProjectJsonFile<unknown>(projectStore, projectId, STEP1_PATH, { empty: () => null, language });
  return voiceCharacters(step1, mode);
}

export interface VoiceMatchRun {
  projectId: string;
  library: readonly Voice[];
  mode: string;
  language: TextLanguage;
  /** The task's status as it runs. */
  onStatus?: (status: string) => void;
  client?: () => Promise<Pick<TaskService, 'submit_voice_match'>>;
}

/**
 * The voice-match task's mapping for the characters the story file names now (a story file that
 * cannot be read or does not parse rejects naming it, before the task is sent); null when there is
 * nobody to voice or none of its voices is in the library. Writes nothing.
 */
export async function matchVoices(run: VoiceMatchRun): Promise<CharacterVoiceMapping | null> {
  const characters = await readVoiceCharacters(run.projectId, run.mode, run.language);
  if (characters.length === 0) return null;
  const service = await (run.client ?? createTaskService)();
  const record = await service.submit_voice_match({
    project_code: projectCodeOf(run.projectId),
    content: voiceMatchContent(characters, matchCandidates(run.library, run.mode), run.mode),
    timeout: 300,
    on_progress: (progress) => run.onStatus?.(String(progress.status ?? '')),
  });
  return mappingFromMatch(parseVoiceMatchReply(extractChatResponse(record), run.language), characters, run.library);
}

/**
 * "AI 匹配" as pressed after its question: the saved mapping checked again (one that does not parse
 * stops it naming the file, before the task), the match, and the whole mapping replaced with the
 * answer. Answers the mapping written, or null when nothing was matched (and nothing written).
 */
export async function matchAndSaveVoices(run: VoiceMatchRun): Promise<CharacterVoiceMapping | null> {
  await readVoiceMappingFile(run.projectId, run.language);
  const matched = await matchVoices(run);
  if (!matched) return null;
  await replaceVoiceMapping(run.projectId, matched, run.language);
  return matched;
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
