import type { RedrawRunContext } from './context';

// Deleting an episode: its four analysis files, then the video, its split record and its place in
// the order file.

export interface DeleteRequest extends RedrawRunContext {
  fileName: string;
}

export type DeleteOutcome = { kind: 'deleted' } | { kind: 'busy' } | { kind: 'failed'; message: string };

/** Deletes the episode under the project's lock (after the user confirmed), reporting status and toasts itself. */
export async function deleteEpisode(request: DeleteRequest): Promise<DeleteOutcome> {
  void request;
  throw new Error('not built yet');
}
