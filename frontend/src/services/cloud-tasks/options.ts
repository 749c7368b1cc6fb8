import { mediaApi } from '../native';

// The settings a task client is made with. Every instance holds only these: the session and the
// address are read from the native side when the client is made (see factories).

/** The client-version header value this front end announces to the task API. */
export const CLIENT_VERSION = '2.1.0.3';
/** The production API, used only when no address is given (the native side normally gives it). */
export const DEFAULT_BASE_URL = 'https://api.quorvel.cn';

export interface ProjectFileStore {
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<unknown>;
}

export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

export interface TaskServiceOptions {
  baseUrl?: string;
  authToken?: string | null;
  /** Seconds allowed for each single HTTP request and each local file read. */
  timeout?: number;
  /** Seconds between status reads unless an operation says otherwise. */
  pollInterval?: number;
  clientVersion?: string;
  projectFileStore?: ProjectFileStore | null;
  /** Seconds of a local media file. */
  mediaDurationResolver?: (path: string) => Promise<number>;
  /** The transport; called with the global object as receiver, like the page's own fetch. */
  fetchImpl?: FetchLike;
  /** Makes the predicate that turns true once a project's work was cancelled in this window. */
  projectCancellationWatcher?: (projectCode: string) => CancellationWatcher;
}

export interface CancellationWatcher {
  (): boolean;
  /** Stops watching; the predicate keeps its last answer. */
  dispose(): void;
}

export interface ResolvedTaskServiceOptions {
  baseUrl: string;
  authToken: string | null;
  timeout: number;
  pollInterval: number;
  clientVersion: string;
  projectFileStore: ProjectFileStore | null;
  mediaDurationResolver: (path: string) => Promise<number>;
  fetchImpl: FetchLike | undefined;
}

const withoutTrailingSlashes = (url: string) => url.trim().replace(/\/+$/, '');

export async function nativeMediaDuration(path: string): Promise<number> {
  return (await mediaApi.getDuration(path)).duration;
}

export function taskServiceDefaults(options: TaskServiceOptions): ResolvedTaskServiceOptions {
  return {
    baseUrl: withoutTrailingSlashes(options.baseUrl ?? DEFAULT_BASE_URL),
    authToken: options.authToken ?? null,
    timeout: options.timeout ?? 120,
    pollInterval: options.pollInterval ?? 2,
    clientVersion: options.clientVersion ?? CLIENT_VERSION,
    projectFileStore: options.projectFileStore ?? null,
    mediaDurationResolver: options.mediaDurationResolver ?? nativeMediaDuration,
    fetchImpl: options.fetchImpl,
  };
}
