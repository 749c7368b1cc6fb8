import { act, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import {
  beginRedrawJob,
  forgetRuntimeEpisode,
  getRedrawRuntime,
  redrawLimiters,
  renameRuntimeEpisodes,
  setAnalysisRunning,
  setImportState,
  setTaskError,
  useRedrawRuntime,
  type RedrawJob,
} from './runtime';

let projectCounter = 0;
const newProject = () => `runtime-project-${++projectCounter}`;

describe('the project lock', () => {
  const jobs: RedrawJob[] = ['import', 'analysis', 'ordering', 'deletion'];

  it.each(jobs)('a running %s refuses every other job until it finishes', (first) => {
    const projectId = newProject();
    const handle = beginRedrawJob(projectId, first);
    expect(handle).not.toBeNull();
    expect(getRedrawRuntime(projectId).job).toBe(first);
    for (const second of jobs) expect(beginRedrawJob(projectId, second)).toBeNull();
    // Another project is not locked.
    expect(beginRedrawJob(newProject(), 'import')).not.toBeNull();
    handle!.finish();
    expect(getRedrawRuntime(projectId).job).toBeNull();
    expect(beginRedrawJob(projectId, 'deletion')).not.toBeNull();
  });

  it('a finished handle neither releases a later job nor changes its import state', () => {
    const projectId = newProject();
    const first = beginRedrawJob(projectId, 'import')!;
    first.finish();
    const second = beginRedrawJob(projectId, 'import')!;
    first.finish();
    setImportState(first, projectId, { running: true, progress: { selectedCount: 9, processedCount: 9 } });
    expect(first.isActive()).toBe(false);
    expect(getRedrawRuntime(projectId)).toMatchObject({ job: 'import', importRunning: false, importProgress: { selectedCount: 0 } });
    expect(beginRedrawJob(projectId, 'analysis')).toBeNull();

    setImportState(second, projectId, { preparing: true, progress: { selectedCount: 2, processedCount: 0 } });
    setImportState(second, projectId, { preparing: false, running: true, progress: { selectedCount: 2, processedCount: 1 } });
    expect(getRedrawRuntime(projectId)).toMatchObject({
      importPreparing: false,
      importRunning: true,
      importProgress: { selectedCount: 2, processedCount: 1 },
    });
    second.finish();
    expect(getRedrawRuntime(projectId)).toMatchObject({ job: null, importRunning: false, importProgress: { processedCount: 0 } });
  });
});

describe('per-episode state', () => {
  it('carries running marks and errors to the new names and drops a deleted episode', () => {
    const projectId = newProject();
    setAnalysisRunning(projectId, 'EP03.mp4', true);
    setTaskError(projectId, 'asr:EP01.mp4', 'no words');
    setTaskError(projectId, 'analysis:EP03.mp4', 'timeout');
    renameRuntimeEpisodes(
      projectId,
      new Map([
        ['EP03.mp4', 'EP01.mp4'],
        ['EP01.mp4', 'EP02.mp4'],
      ]),
    );
    const renamed = getRedrawRuntime(projectId);
    expect([...renamed.analysisRunning]).toEqual(['EP01.mp4']);
    expect(renamed.errors).toEqual({ 'asr:EP02.mp4': 'no words', 'analysis:EP01.mp4': 'timeout' });

    forgetRuntimeEpisode(projectId, 'EP01.mp4');
    expect(getRedrawRuntime(projectId).analysisRunning.size).toBe(0);
    expect(getRedrawRuntime(projectId).errors).toEqual({ 'asr:EP02.mp4': 'no words' });
    setTaskError(projectId, 'asr:EP02.mp4', null);
    expect(getRedrawRuntime(projectId).errors).toEqual({});
  });
});

function RuntimeView({ projectId }: { projectId: string }) {
  const runtime = useRedrawRuntime(projectId);
  return (
    <p>
      {runtime.job ?? 'idle'} {runtime.importProgress.processedCount}/{runtime.importProgress.selectedCount}{' '}
      {[...runtime.analysisRunning].join(',')}
    </p>
  );
}

describe('useRedrawRuntime', () => {
  it('follows changes and shows the same state after the section is left and opened again', () => {
    const projectId = newProject();
    const first = render(<RuntimeView projectId={projectId} />);
    expect(screen.getByText(/idle/)).toBeTruthy();
    let handle = null as ReturnType<typeof beginRedrawJob>;
    act(() => {
      handle = beginRedrawJob(projectId, 'import');
      setImportState(handle!, projectId, { running: true, progress: { selectedCount: 3, processedCount: 1 } });
    });
    expect(screen.getByText(/import 1\/3/)).toBeTruthy();
    first.unmount();

    // The job goes on while no view is mounted.
    setImportState(handle!, projectId, { progress: { selectedCount: 3, processedCount: 2 } });
    render(<RuntimeView projectId={projectId} />);
    expect(screen.getByText(/import 2\/3/)).toBeTruthy();
    expect(beginRedrawJob(projectId, 'ordering')).toBeNull();
    act(() => handle!.finish());
    expect(screen.getByText(/idle 0\/0/)).toBeTruthy();
  });
});

describe('limiters', () => {
  it('are shared per project and hold at most 10 local preparations at once', async () => {
    const projectId = newProject();
    expect(redrawLimiters(projectId)).toBe(redrawLimiters(projectId));
    expect(redrawLimiters(projectId)).not.toBe(redrawLimiters(newProject()));
    const { local } = redrawLimiters(projectId);
    let inFlight = 0;
    let peak = 0;
    const releases: (() => void)[] = [];
    const runs = Array.from({ length: 15 }, () =>
      local.run(async () => {
        inFlight += 1;
        peak = Math.max(peak, inFlight);
        await new Promise<void>((resolve) => releases.push(resolve));
        inFlight -= 1;
      }),
    );
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(peak).toBe(10);
    while (releases.length) {
      releases.shift()!();
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    await Promise.all(runs);
    expect(peak).toBe(10);
  });
});
