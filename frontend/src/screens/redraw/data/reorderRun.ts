import type { RedrawRunContext } from './context';

// Saving a new episode order: every episode and its analysis files renamed to EP01, EP02, … in
// the new order, in two passes over temporary names, undone when a step fails.

export interface ReorderRequest extends RedrawRunContext {
  /** Every episode's file name, in the new display order. */
  order: readonly string[];
}

export type ReorderOutcome =
  /** `renames` maps each old file name to its new one (only those that changed). */
  { kind: 'saved'; count: number; renames: ReadonlyMap<string, string> } | { kind: 'busy' } | { kind: 'failed'; message: string };

/** Saves the order under the project's lock, reporting status and toasts itself. */
export async function saveVideoOrder(request: ReorderRequest): Promise<ReorderOutcome> {
  void request;
  throw new Error('not built yet');
}
