import { afterEach, describe, expect, it, vi } from 'vitest';
import { ARTIFACT_UPDATED_EVENT, announceArtifactUpdated, onArtifactUpdated, type AssetsArtifactDetail } from './artifactEvents';

const cleanups: (() => void)[] = [];
afterEach(() => {
  while (cleanups.length) cleanups.pop()?.();
  vi.useRealTimers();
});

describe('artifact updated event', () => {
  it('is the window event the workspace uses, with the detail the sender gave', () => {
    const seen: unknown[] = [];
    const raw = (event: Event) => seen.push((event as CustomEvent).detail);
    window.addEventListener('premium-pipeline-artifact-updated', raw);
    cleanups.push(() => window.removeEventListener('premium-pipeline-artifact-updated', raw));
    expect(ARTIFACT_UPDATED_EVENT).toBe('premium-pipeline-artifact-updated');

    announceArtifactUpdated({
      projectId: 'p',
      artifact: 'source-shot',
      changedFiles: ['redraw/source_shot/source_shot_ep1.json'],
      timestamp: 5,
    });
    announceArtifactUpdated({ projectId: 'p', artifact: 'storyboard', timestamp: 6 });
    expect(seen).toEqual([
      { projectId: 'p', artifact: 'source-shot', changedFiles: ['redraw/source_shot/source_shot_ep1.json'], timestamp: 5 },
      { projectId: 'p', artifact: 'storyboard', timestamp: 6 },
    ]);
  });

  it('stamps "now" when the sender gives no time', () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_000_000);
    const got: AssetsArtifactDetail[] = [];
    cleanups.push(onArtifactUpdated('p', 'source-shot', (d) => got.push(d)));
    announceArtifactUpdated({ projectId: 'p', artifact: 'source-shot' });
    window.dispatchEvent(new CustomEvent(ARTIFACT_UPDATED_EVENT, { detail: { projectId: 'p', artifact: 'source-shot', timestamp: 'x' } }));
    expect(got.map((d) => d.timestamp)).toEqual([1_700_000_000_000, 1_700_000_000_000]);
  });

  it('a listener hears only its project and artifact, and stops when unsubscribed', () => {
    const got: AssetsArtifactDetail[] = [];
    const stop = onArtifactUpdated(' p ', 'source-shot', (d) => got.push(d));
    announceArtifactUpdated({ projectId: 'other', artifact: 'source-shot', timestamp: 1 });
    announceArtifactUpdated({ projectId: 'p', artifact: 'storyboard', timestamp: 2 });
    window.dispatchEvent(new CustomEvent(ARTIFACT_UPDATED_EVENT, { detail: null }));
    window.dispatchEvent(
      new CustomEvent(ARTIFACT_UPDATED_EVENT, {
        detail: { projectId: 'p', artifact: 'source-shot', changedFiles: ['a.json', 3], timestamp: 3 },
      }),
    );
    stop();
    announceArtifactUpdated({ projectId: 'p', artifact: 'source-shot', timestamp: 4 });
    expect(got).toEqual([{ projectId: 'p', artifact: 'source-shot', changedFiles: ['a.json'], timestamp: 3 }]);
  });
});
