import type { TaskServiceBase } from '../base';
import { isRemoteReference } from '../status';

// Inputs that a task reads from a file: addresses the cloud reaches by itself are passed as
// they are; local files are uploaded first and their upload address is passed instead.

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

// Uploads each file, one after another, in order.
export async function uploadLocalFiles(service: TaskServiceBase, paths: readonly unknown[] | null | undefined): Promise<string[]> {
  const urls: string[] = [];
  for (const path of paths ?? []) {
    const text = trimmed(path);
    if (text) urls.push(await service.upload_file(text));
  }
  return urls;
}

// The references in order, empty entries skipped.
export async function resolveReferenceUrls(service: TaskServiceBase, references: readonly unknown[] | null | undefined): Promise<string[]> {
  const urls: string[] = [];
  for (const reference of references ?? []) {
    const text = trimmed(reference);
    if (!text) continue;
    urls.push(isRemoteReference(text) ? text : await service.upload_file(text));
  }
  return urls;
}

// One reference: null when none was given.
export async function resolveOptionalReference(service: TaskServiceBase, reference: unknown): Promise<string | null> {
  const text = trimmed(reference);
  if (!text) return null;
  return isRemoteReference(text) ? text : service.upload_file(text);
}

// One reference the task cannot do without: a missing one fails as an upload of nothing.
export async function resolveRequiredReference(service: TaskServiceBase, reference: unknown): Promise<string> {
  const text = trimmed(reference);
  return isRemoteReference(text) ? text : service.upload_file(text);
}
