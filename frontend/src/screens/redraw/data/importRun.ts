import type { RedrawRunContext } from './context';

// Importing source videos as episodes: the duration check and the long-video notice, then each
// source transcoded and cut into five-minute pieces named EP01, EP02, …, one source after another.

export interface ImportRequest extends RedrawRunContext {
  /** The chosen video files, or the videos found in the chosen folder. */
  paths: readonly string[];
  /** Shows the long-video notice for this many videos; true on "确定", false when it was closed. */
  confirmLongVideos(count: number): Promise<boolean>;
  /** Called after each source's episodes are in place, so the list can be reloaded. */
  onEpisodesAdded(): void;
}

export type ImportOutcome =
  { kind: 'imported'; count: number } | { kind: 'declined' } | { kind: 'busy' } | { kind: 'failed'; message: string };

/** Runs an import under the project's lock, reporting status and toasts itself. */
export async function runVideoImport(request: ImportRequest): Promise<ImportOutcome> {
  void request;
  throw new Error('not built yet');
}

/** The videos under a folder (recursively); null after a failed scan or an empty folder (both told to the user). */
export async function scanFolderForImport(context: RedrawRunContext, folder: string): Promise<string[] | null> {
  void context;
  void folder;
  throw new Error('not built yet');
}
