import { projectFileQueueKey, queueFileWrite } from '../../../lib/writeQueue';
import { errorNamingPath, listFolderNamingIt, projectStore, readProjectTextIfThere } from '../../../services/projects';
import {
  affectedPartNumbers,
  DOWNSTREAM_FOLDER,
  downstreamFiles,
  onDiskCopyName,
  planRenumbering,
  renumberSteps,
  SCRIPT_PART_FOLDER,
  scriptPartFile,
  sortScriptFiles,
  type ScriptPartFile,
} from '../model';

// Reading and writing the script part folder through the project store.

/** The store commands this module uses (the project store; tests give a fake). */
export interface ScriptFileStore {
  listProjectTextFiles(projectId: string, relativeDir: string): Promise<string[]>;
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<unknown>;
  listProjectFiles(projectId: string, relativeDir: string): Promise<string[]>;
  deleteProjectFiles(projectId: string, relativePaths: string[]): Promise<unknown>;
}

export const partPath = (name: string) => `${SCRIPT_PART_FOLDER}/${name}`;

// Every file of the folder, sorted, read in parallel and measured.
export async function loadScriptFiles(projectId: string, store: ScriptFileStore = projectStore): Promise<ScriptPartFile[]> {
  const names = sortScriptFiles(await store.listProjectTextFiles(projectId, SCRIPT_PART_FOLDER));
  const contents = await Promise.all(names.map((name) => store.readProjectTextFile(projectId, partPath(name))));
  return names.map((name, i) => scriptPartFile(name, contents[i]));
}

/** A file's text as it is now; null when it is not there. Any other failure rejects naming it. */
async function readNow(store: ScriptFileStore, projectId: string, path: string): Promise<string | null> {
  return readProjectTextIfThere(store, projectId, path, errorNamingPath(path));
}

/** One file of the folder as it is on disk now; null when it is not there. */
export async function readScriptFile(
  projectId: string,
  name: string,
  store: ScriptFileStore = projectStore,
): Promise<ScriptPartFile | null> {
  const text = await readNow(store, projectId, partPath(name));
  return text === null ? null : scriptPartFile(name, text);
}

/** What a save did: wrote the text, or wrote nothing because the file is no longer what was opened. */
export type ScriptSaveResult = { outcome: 'saved'; file: ScriptPartFile } | { outcome: 'changed'; onDisk: string } | { outcome: 'gone' };

// Writes the editor's text only over the file the editor opened: the file is read at write time,
// inside its write queue, and one changed since it was opened (another editor, a sync tool) or gone
// is left as it is, for the user to decide. A file that reads as the text being saved lost nothing.
export function saveScriptFile(
  projectId: string,
  name: string,
  content: string,
  opened: string,
  store: ScriptFileStore = projectStore,
): Promise<ScriptSaveResult> {
  const path = partPath(name);
  return queueFileWrite(projectFileQueueKey(projectId, path), async (): Promise<ScriptSaveResult> => {
    const onDisk = await readNow(store, projectId, path);
    if (onDisk === null) return { outcome: 'gone' };
    if (onDisk !== opened && onDisk !== content) return { outcome: 'changed', onDisk };
    await store.writeProjectTextFile(projectId, path, content);
    return { outcome: 'saved', file: scriptPartFile(name, content) };
  });
}

export interface ScriptOverwriteResult {
  file: ScriptPartFile;
  /** The copy that keeps what the file held, or null when there was nothing else to keep. */
  copy: ScriptPartFile | null;
}

// Writes the editor's text over the file as the user chose after a save found it changed, keeping
// what the file holds at write time (which may have changed again since the question) as a copy
// beside it under a name no file has. The copy is written first: a copy that fails leaves the file
// as it was. A file gone by now is written anew.
export function overwriteScriptFile(
  projectId: string,
  name: string,
  content: string,
  store: ScriptFileStore = projectStore,
  now: () => Date = () => new Date(),
): Promise<ScriptOverwriteResult> {
  const path = partPath(name);
  return queueFileWrite(projectFileQueueKey(projectId, path), async (): Promise<ScriptOverwriteResult> => {
    const onDisk = await readNow(store, projectId, path);
    let copy: ScriptPartFile | null = null;
    if (onDisk !== null && onDisk !== content) {
      const at = now();
      let n = 1;
      while ((await readNow(store, projectId, partPath(onDiskCopyName(name, at, n)))) !== null) n += 1;
      copy = scriptPartFile(onDiskCopyName(name, at, n), onDisk);
      await store.writeProjectTextFile(projectId, partPath(copy.name), onDisk);
    }
    await store.writeProjectTextFile(projectId, path, content);
    return { file: scriptPartFile(name, content), copy };
  });
}

export interface RenumberResult {
  deleted: number;
  kept: number;
  downstream: string[];
}

// Deletes the chosen parts and renumbers the rest, planned from the part folder as it is when
// this runs: the folder is listed and every part read now, so a part changed or added since the
// page loaded is renumbered as it is on disk. Kept files are written under their new names first;
// only then one call deletes the downstream files and the old names no new name reuses. A listing
// or read that fails rejects naming its folder or file before anything is written, and a failing
// write rejects before anything is deleted, so every kept text is still on disk.
export async function applyRenumbering(
  projectId: string,
  deletedNames: ReadonlySet<string>,
  store: ScriptFileStore = projectStore,
): Promise<RenumberResult> {
  const partNames = sortScriptFiles(
    await listFolderNamingIt(SCRIPT_PART_FOLDER, () => store.listProjectTextFiles(projectId, SCRIPT_PART_FOLDER)),
  );
  // A part gone since the listing is not renumbered.
  const parts = await Promise.all(partNames.map((name) => readScriptFile(projectId, name, store)));
  const plan = planRenumbering(
    parts.filter((part): part is ScriptPartFile => part !== null),
    deletedNames,
  );
  // A folder that is not there lists as empty; one that cannot be listed stops the renumbering
  // before anything is written (a storyboard left behind would pair with another part).
  const names = await listFolderNamingIt(DOWNSTREAM_FOLDER, () => store.listProjectFiles(projectId, DOWNSTREAM_FOLDER));
  const downstream = downstreamFiles(names, affectedPartNumbers(plan));
  const steps = renumberSteps(plan, downstream);
  for (const write of steps.writes) await store.writeProjectTextFile(projectId, write.relativePath, write.content);
  if (steps.deletions.length > 0) await store.deleteProjectFiles(projectId, steps.deletions);
  return {
    deleted: plan.filter((e) => e.deleted).length,
    kept: plan.filter((e) => !e.deleted).length,
    downstream,
  };
}
