import type { ProjectFileStore } from '../cloud-tasks';
import { projectFileQueueKey } from '../../lib/writeQueue';
import { objectShape, updateProjectJsonFile } from '../projects/projectJsonFile';

// The registration caches are small JSON objects at the root of the project, read and written
// whole through the project store. Every change goes through the page-wide write queue of its
// file, re-reading the file inside the queued step, so two registrations finishing together
// both keep their entries.

export type JsonObject = Record<string, unknown>;

export interface ProjectFiles {
  store: ProjectFileStore;
  projectId: string;
}

const isObject = (value: unknown): value is JsonObject => value !== null && typeof value === 'object' && !Array.isArray(value);

// For lookups: a file that is missing, unreadable or not a JSON object reads as an empty object
// (a cache miss). Changes never take that reading: see updateProjectJson.
export async function readProjectJson(files: ProjectFiles, relativePath: string): Promise<JsonObject> {
  try {
    const parsed: unknown = JSON.parse(await files.store.readProjectTextFile(files.projectId, relativePath));
    return isObject(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

export async function writeProjectJson(files: ProjectFiles, relativePath: string, value: JsonObject): Promise<void> {
  await files.store.writeProjectTextFile(files.projectId, relativePath, JSON.stringify(value, null, 2));
}

// The queue key of a project file: the same for every screen that changes it.
export { projectFileQueueKey };

// Reads the file, lets `change` make the new content and writes it, queued behind every other
// change of the same file. A file that exists but does not parse is left as it is and rejects
// this caller, as does a failing write.
export async function updateProjectJson(
  files: ProjectFiles,
  relativePath: string,
  change: (current: JsonObject) => JsonObject,
): Promise<void> {
  await updateProjectJsonFile(files.store, files.projectId, relativePath, { empty: () => ({}), shape: objectShape }, change);
}

export { isObject as isJsonObject };
