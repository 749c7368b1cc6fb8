import { ARTIFACT_UPDATED_EVENT, dispatchArtifactUpdated } from '../../workspace';

// The window event that tells every view of a project that some of its files were rewritten,
// shared with the workspace. The assets family also announces and listens for the redraw
// source shots ("source-shot"), whose identification feeds the source asset lists.

export type AssetsArtifact = 'source-shot' | 'storyboard' | 'video-groups';

export interface AssetsArtifactDetail {
  projectId: string;
  artifact: AssetsArtifact;
  /** Project-relative files that changed, when the sender knows them. */
  changedFiles?: string[];
  /** Milliseconds since 1970; now when absent. */
  timestamp?: number;
}

export { ARTIFACT_UPDATED_EVENT };

export function announceArtifactUpdated(detail: AssetsArtifactDetail): void {
  const full = { ...detail, timestamp: detail.timestamp ?? Date.now() };
  if (full.artifact === 'source-shot') {
    window.dispatchEvent(new CustomEvent<AssetsArtifactDetail>(ARTIFACT_UPDATED_EVENT, { detail: full }));
    return;
  }
  dispatchArtifactUpdated({ ...full, artifact: full.artifact });
}

/**
 * Calls `listener` for each announcement of `artifact` for the project (ids compared trimmed);
 * returns the unsubscribe function.
 */
export function onArtifactUpdated(
  projectId: string,
  artifact: AssetsArtifact,
  listener: (detail: AssetsArtifactDetail) => void,
): () => void {
  const handle = (event: Event) => {
    const detail = (event as CustomEvent<Partial<AssetsArtifactDetail> | null>).detail;
    if (!detail || String(detail.projectId ?? '').trim() !== projectId.trim() || detail.artifact !== artifact) return;
    const changedFiles = Array.isArray(detail.changedFiles)
      ? detail.changedFiles.filter((f): f is string => typeof f === 'string')
      : undefined;
    const timestamp = typeof detail.timestamp === 'number' && Number.isFinite(detail.timestamp) ? detail.timestamp : Date.now();
    listener({ projectId: detail.projectId as string, artifact, changedFiles, timestamp });
  };
  window.addEventListener(ARTIFACT_UPDATED_EVENT, handle);
  return () => window.removeEventListener(ARTIFACT_UPDATED_EVENT, handle);
}
