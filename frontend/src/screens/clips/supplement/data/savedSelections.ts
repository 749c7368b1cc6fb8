import type { SavedSelection } from '../model/dialogState';
import { isJsonObject, type JsonObject } from '../../../../lib/aiJson';
import { objectShape, readProjectJsonFile, updateProjectJsonFile } from '../../../../services/projects';
import type { TextLanguage } from '../../../assets';
import type { GroupDataStore } from '../../../groups';
import { withAliases } from '../model/checks';
import { sortSceneIds, supplementGroupKey, supplementPromptsPath, supplementReferencesPath } from '../model/files';
import { readReference, serialiseReference, type SupplementReference } from '../model/references';
import { localTimestamp } from '../model/taskRecords';

// The references and prompt saved for a selection of shots, kept by the selection's group key in
// two files of its supplement folder. A missing file, or a selection it does not hold, means
// nothing is saved; a file that is there but is not a JSON object rejects with a message naming
// it, the read as well as the write, and is never written over. Each write waits in the file's
// queue, reads the file afresh there and keeps every other selection's entry.

export type { SavedSelection };

export type SavedSelectionStore = Pick<GroupDataStore, 'readProjectTextFile' | 'writeProjectTextFile'>;

const fileOptions = (language?: TextLanguage) => ({ empty: (): JsonObject => ({}), shape: objectShape, language });

/** The saved references and prompt of the selection. */
export async function loadSavedSelection(
  store: SavedSelectionStore,
  projectId: string,
  projectPath: string,
  sceneIds: readonly string[],
  language?: TextLanguage,
): Promise<SavedSelection> {
  const key = supplementGroupKey(sceneIds);
  if (!key) return { references: null, prompt: null };
  const [referencesFile, promptsFile] = await Promise.all([
    readProjectJsonFile(store, projectId, supplementReferencesPath(sceneIds), fileOptions(language)),
    readProjectJsonFile(store, projectId, supplementPromptsPath(sceneIds), fileOptions(language)),
  ]);
  const savedReferences = referencesFile[key];
  const list = isJsonObject(savedReferences) && Array.isArray(savedReferences.references) ? savedReferences.references : null;
  const savedPrompt = promptsFile[key];
  const prompt = isJsonObject(savedPrompt) && typeof savedPrompt.prompt === 'string' ? savedPrompt.prompt : null;
  return {
    references: list ? list.flatMap((value) => readReference(value, projectPath) ?? []) : null,
    prompt,
  };
}

/** Sets the selection's entry of a saved-selection file, built from the fresh file's content. */
async function writeEntry(
  store: SavedSelectionStore,
  input: SaveSelectionInput,
  path: string,
  key: string,
  entry: JsonObject,
): Promise<void> {
  await updateProjectJsonFile(store, input.projectId, path, fileOptions(input.language), (file) => ({ ...file, [key]: entry }));
}

export interface SaveSelectionInput {
  projectId: string;
  projectPath: string;
  sceneIds: readonly string[];
  /** The time written; now by default. */
  now?: string;
  /** The language of the message naming a damaged file. */
  language?: TextLanguage;
}

/** Saves the selection's references (paths made project-relative). A selection without shots saves nothing. */
export async function saveSupplementReferences(
  store: SavedSelectionStore,
  input: SaveSelectionInput,
  references: readonly SupplementReference[],
): Promise<void> {
  const key = supplementGroupKey(input.sceneIds);
  if (!key) return;
  await writeEntry(store, input, supplementReferencesPath(input.sceneIds), key, {
    group_key: key,
    scene_ids: sortSceneIds(input.sceneIds),
    saved_at: input.now ?? localTimestamp(),
    references: references.map((item) => serialiseReference(item, input.projectPath)),
  });
}

/** Saves the selection's prompt. A selection without shots saves nothing. */
export async function saveSupplementPrompt(store: SavedSelectionStore, input: SaveSelectionInput, prompt: string): Promise<void> {
  const key = supplementGroupKey(input.sceneIds);
  if (!key) return;
  await writeEntry(store, input, supplementPromptsPath(input.sceneIds), key, {
    group_key: key,
    scene_ids: sortSceneIds(input.sceneIds),
    updated_at: input.now ?? localTimestamp(),
    prompt,
  });
}

/**
 * The saves the group dialog is given for its selection: the prompt as typed, the references with
 * the aliases the generation sends, so the file reads as the request did.
 */
export const selectionSaves = (store: SavedSelectionStore, selection: Omit<SaveSelectionInput, 'sceneIds'>) => ({
  savePrompt: (sceneIds: readonly string[], prompt: string) => saveSupplementPrompt(store, { ...selection, sceneIds }, prompt),
  saveReferences: (sceneIds: readonly string[], references: readonly SupplementReference[]) =>
    saveSupplementReferences(store, { ...selection, sceneIds }, withAliases(references)),
});
