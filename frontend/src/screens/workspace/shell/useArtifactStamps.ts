import { useEffect, useState } from 'react';
import type { ArtifactStamps } from './sectionScreens';

// A screen that rewrites the storyboard or the video groups of a project announces it with this
// window event, so the screens that show them reload: they are given the stamps as inputs.
export const ARTIFACT_UPDATED_EVENT = 'premium-pipeline-artifact-updated';

export type ArtifactName = 'storyboard' | 'video-groups';

export interface ArtifactUpdatedDetail {
  projectId: string;
  artifact: ArtifactName;
  /** Milliseconds since 1970; now when absent. */
  timestamp?: number;
  /** Project-relative names of the files that changed, when the sender knows them. */
  changedFiles?: string[];
  /** A new clip of some shots (with a clip index change), so open views show it at once. */
  videoResult?: { profileId: string; sceneIds: string[]; videoPath: string };
}

export function dispatchArtifactUpdated(detail: ArtifactUpdatedDetail): void {
  window.dispatchEvent(new CustomEvent<ArtifactUpdatedDetail>(ARTIFACT_UPDATED_EVENT, { detail }));
}

const INITIAL: ArtifactStamps = { storyboard: 0, videoGroups: 0 };

// The stamps of one project: each event of that project moves its artifact's stamp on; events of
// other projects and unknown artifacts are ignored. A stamp never stays the same on an event, so
// two announcements within one millisecond still reload.
export function useArtifactStamps(projectId: string): ArtifactStamps {
  const [stamps, setStamps] = useState<ArtifactStamps>(INITIAL);
  useEffect(() => {
    setStamps(INITIAL);
    const onUpdate = (event: Event) => {
      const detail = (event as CustomEvent<Partial<ArtifactUpdatedDetail> | null>).detail;
      if (!detail || String(detail.projectId ?? '').trim() !== projectId.trim()) return;
      const field = detail.artifact === 'storyboard' ? 'storyboard' : detail.artifact === 'video-groups' ? 'videoGroups' : null;
      if (!field) return;
      const at = typeof detail.timestamp === 'number' && Number.isFinite(detail.timestamp) ? detail.timestamp : Date.now();
      setStamps((current) => ({ ...current, [field]: Math.max(at, current[field] + 1) }));
    };
    window.addEventListener(ARTIFACT_UPDATED_EVENT, onUpdate);
    return () => window.removeEventListener(ARTIFACT_UPDATED_EVENT, onUpdate);
  }, [projectId]);
  return stamps;
}
