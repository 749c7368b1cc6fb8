import { failureNamingPath, listFolderNamingIt, projectStore, readProjectTextIfThere } from '../../../services/projects';
import {
  affectedPartNumbers,
  DOWNSTREAM_FOLDER,
  downstreamFiles,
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

export async function saveScriptFile(
  projectId: string,
  name: string,
  content: string,
  store: ScriptFileStore = projectStore,
): Promise<ScriptPartFile> {
  await store.writeProjectTextFile(projectId, partPath(name), content);
  return scriptPartFile(name, content);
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
  const parts = await Promise.all(
    partNames.map(async (name) => {
      const path = partPath(name);
      const text = await readProjectTextIfThere(
        store,
        projectId,
        path,
        (error) => new Error(failureNamingPath(path, error), { cause: error }),
      );
      // A part gone since the listing is not renumbered.
      return text === null ? null : scriptPartFile(name, text);
    }),
  );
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
