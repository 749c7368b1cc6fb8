import type { QueryClient } from '@tanstack/react-query';
import { settingsApi, type AppSettings } from '../../../services/native';

export const settingsKeys = {
  all: ['settings'] as const,
  // Under the settings' key: every save refreshes it with them.
  projectsRoot: ['settings', 'projectsRoot'] as const,
};

// The native side stores the settings as one whole record, so every change is a
// read-modify-write of that record. Two quick changes (a toggle, then a directory picked before
// the first save's refetch came back) must not undo each other: reads and saves of one query
// cache run one after another, each save builds on the record the previous one stored, and a
// read lays the changes still waiting for their turn over what it got.
interface SettingsQueue {
  tail: Promise<unknown>;
  /** The record last read from or stored by the native side. */
  confirmed: AppSettings | undefined;
  /** Changes queued and not yet stored, oldest first. */
  waiting: Partial<AppSettings>[];
  saving: number;
  listeners: Set<() => void>;
}

const queues = new WeakMap<QueryClient, SettingsQueue>();

function queueOf(client: QueryClient): SettingsQueue {
  let queue = queues.get(client);
  if (!queue) {
    queue = { tail: Promise.resolve(), confirmed: undefined, waiting: [], saving: 0, listeners: new Set() };
    queues.set(client, queue);
  }
  return queue;
}

function enqueue<T>(queue: SettingsQueue, job: () => Promise<T>): Promise<T> {
  const result = queue.tail.then(job);
  // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: the chain only orders the saves; each save's caller gets its own failure
  queue.tail = result.catch(() => undefined);
  return result;
}

function notify(queue: SettingsQueue) {
  for (const listener of queue.listeners) listener();
}

// The query function of ["settings"].
export function readSettings(client: QueryClient): Promise<AppSettings> {
  const queue = queueOf(client);
  return enqueue(queue, async () => {
    const stored = await settingsApi.get();
    queue.confirmed = stored;
    return Object.assign({ ...stored }, ...queue.waiting) as AppSettings;
  });
}

export interface SaveHooks {
  /** Registering the start at login failed; the saved record stays. */
  onAutoLaunchFailed(error: unknown): void;
}

// Merges a change into the latest known record at once (the screen shows it before the native
// side answers), then stores the whole record in turn and refreshes the query. Resolves to false
// when no record is loaded yet (nothing to merge into); rejects with the save's failure.
export async function saveSettings(client: QueryClient, change: Partial<AppSettings>, hooks: SaveHooks): Promise<boolean> {
  const shown = client.getQueryData<AppSettings>(settingsKeys.all);
  if (!shown) return false;
  const queue = queueOf(client);
  client.setQueryData<AppSettings>(settingsKeys.all, { ...shown, ...change });
  // An entry of its own, so a caller passing the same object twice still finds each one.
  const entry = { ...change };
  queue.waiting.push(entry);
  queue.saving += 1;
  notify(queue);
  try {
    await enqueue(queue, async () => {
      const base = queue.confirmed ?? shown;
      const record: AppSettings = { ...base, ...entry };
      await settingsApi.save(record);
      queue.confirmed = record;
      if (record.launchOnStartup !== base.launchOnStartup) {
        try {
          await settingsApi.setAutoLaunch(record.launchOnStartup);
        } catch (error) {
          hooks.onAutoLaunchFailed(error);
        }
      }
    });
    return true;
  } finally {
    queue.waiting.splice(queue.waiting.indexOf(entry), 1);
    queue.saving -= 1;
    notify(queue);
    void client.invalidateQueries({ queryKey: settingsKeys.all });
  }
}

export function subscribeSaving(client: QueryClient, listener: () => void): () => void {
  const queue = queueOf(client);
  queue.listeners.add(listener);
  return () => void queue.listeners.delete(listener);
}

export function isSavingSettings(client: QueryClient): boolean {
  return queueOf(client).saving > 0;
}
