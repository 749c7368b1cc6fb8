import { queueFileWrite } from '../../lib/writeQueue';
import type { ProjectFileStore } from '../cloud-tasks';
import { projectFileQueueKey } from '../../lib/writeQueue';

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

// A file that is missing, unreadable or not a JSON object reads as an empty object.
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
// change of the same file. A failing write rejects this caller only.
export function updateProjectJson(files: ProjectFiles, relativePath: string, change: (current: JsonObject) => JsonObject): Promise<void> {
  return queueFileWrite(projectFileQueueKey(files.projectId, relativePath), async () => {
    const next = change(await readProjectJson(files, relativePath));
    await writeProjectJson(files, relativePath, next);
  });
}

export { isObject as isJsonObject };
