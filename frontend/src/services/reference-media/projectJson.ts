import type { ProjectFileStore } from '../cloud-tasks';
import { projectFileQueueKey } from '../../lib/writeQueue';
import { objectShape, readProjectJsonFile, updateProjectJsonFile } from '../projects/projectJsonFile';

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

// For lookups: a file that is missing reads as an empty object (a cache miss); one that cannot be
// read or is not a JSON object rejects naming the file, so nothing is registered again (a cloud
// task) on the word of a cache that could not be read.
export const readProjectJson = (files: ProjectFiles, relativePath: string): Promise<JsonObject> =>
  readProjectJsonFile(files.store, files.projectId, relativePath, { empty: () => ({}), shape: objectShape });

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
