// The shapes the update client hands to screens. They live apart from the client itself so a
// screen can name them without pulling the client's code into the page's first script.

/** Download progress: the announced size first, then the length of each chunk as it arrives. */
export type DownloadEvent =
  { event: 'Started'; total: number; downloaded: 0 } | { event: 'Progress'; downloaded: number } | { event: 'Finished' };

export type DownloadProgressHandler = (event: DownloadEvent) => void;

/** Request headers as an object or as name and value pairs. */
export type UpdateHeaders = Record<string, string> | ReadonlyArray<readonly [string, string]>;

export interface UpdateRequestOptions {
  /** Milliseconds. */
  timeout?: number;
  headers?: UpdateHeaders;
}

/** A newer version the updater offers, with the operations that fetch and install it. */
export interface UpdateHandle {
  /** The offered version, "" when the manifest gives none. */
  readonly version: string;
  /** The release notes, "" when there are none. */
  readonly notes: string;
  readonly date: string | null;
  downloadAndInstall(onProgress?: DownloadProgressHandler, options?: UpdateRequestOptions): Promise<void>;
  download(onProgress?: DownloadProgressHandler, options?: UpdateRequestOptions): Promise<void>;
  install(): Promise<void>;
}

export interface AvailableUpdateInfo {
  /** The running version, "" when it cannot be read. */
  currentVersion: string;
  availableVersion: string;
  notes: string;
  pubDate: string | null;
}

export type UpdateCheckResult = { status: 'up-to-date' } | { status: 'available'; info: AvailableUpdateInfo; update: UpdateHandle };
