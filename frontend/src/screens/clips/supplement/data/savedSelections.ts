import type { SavedSelection } from '../model/dialogState';
import { isJsonObject, type JsonObject } from '../../../../lib/aiJson';
import { queueFileWrite } from '../../../../lib/writeQueue';
import { projectFileQueueKey } from '../../../assets';
import type { GroupDataStore } from '../../../groups';
import { sortSceneIds, supplementGroupKey, supplementPromptsPath, supplementReferencesPath } from '../model/files';
import { readReference, serialiseReference, type SupplementReference } from '../model/references';
import { localTimestamp } from '../model/taskRecords';

// The references and prompt saved for a selection of shots, kept by the selection's group key in
// two files of its supplement folder. Reading never fails: a missing or unreadable file, or a
// selection it does not hold, means nothing is saved. Each write waits in the file's queue, reads
// the file afresh there and keeps every other selection's entry.

export type { SavedSelection };

export type SavedSelectionStore = Pick<GroupDataStore, 'readProjectTextFile' | 'writeProjectTextFile'>;

async function readObject(store: SavedSelectionStore, projectId: string, path: string): Promise<JsonObject> {
  try {
    const value: unknown = JSON.parse(await store.readProjectTextFile(projectId, path));
    return isJsonObject(value) ? value : {};
  } catch {
    return {};
  }
}

/** The saved references and prompt of the selection. */
export async function loadSavedSelection(
  store: SavedSelectionStore,
  projectId: string,
  projectPath: string,
  sceneIds: readonly string[],
): Promise<SavedSelection> {
  const key = supplementGroupKey(sceneIds);
  if (!key) return { references: null, prompt: null };
  const [referencesFile, promptsFile] = await Promise.all([
    readObject(store, projectId, supplementReferencesPath(sceneIds)),
    readObject(store, projectId, supplementPromptsPath(sceneIds)),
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
function writeEntry(store: SavedSelectionStore, projectId: string, path: string, key: string, entry: JsonObject): Promise<void> {
  return queueFileWrite(projectFileQueueKey(projectId, path), async () => {
    const file = await readObject(store, projectId, path);
    await store.writeProjectTextFile(projectId, path, JSON.stringify({ ...file, [key]: entry }, null, 2));
  });
}

export interface SaveSelectionInput {
  projectId: string;
  projectPath: string;
  sceneIds: readonly string[];
  /** The time written; now by default. */
  now?: string;
}

/** Saves the selection's references (paths made project-relative). A selection without shots saves nothing. */
export async function saveSupplementReferences(
  store: SavedSelectionStore,
  input: SaveSelectionInput,
  references: readonly SupplementReference[],
): Promise<void> {
  const key = supplementGroupKey(input.sceneIds);
  if (!key) return;
  await writeEntry(store, input.projectId, supplementReferencesPath(input.sceneIds), key, {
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
  await writeEntry(store, input.projectId, supplementPromptsPath(input.sceneIds), key, {
    group_key: key,
    scene_ids: sortSceneIds(input.sceneIds),
    updated_at: input.now ?? localTimestamp(),
    prompt,
  });
}
