import { act, render, renderHook, screen, waitFor } from '@testing-library/react';
import { toast, Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../shell/testing';
import { shouldPassProgress, useMediaToolsCheck } from './mediaToolsCheck';
import { RESOURCE_PROGRESS_EVENT, type MediaToolProgress } from './projects';
import { onWorkspaceStatus, type WorkspaceStatusDetail } from './workspace-tasks';

const progress = (phase: string, value: number): MediaToolProgress => ({
  name: 'ffmpeg',
  phase,
  progress: value,
  message: `${phase} ${value}`,
});

// Runs events through the filter as the check does: each one is compared with the last passed on.
function passed(events: MediaToolProgress[]): string[] {
  let last: MediaToolProgress | null = null;
  const out: string[] = [];
  for (const event of events) {
    if (!shouldPassProgress(last, event)) continue;
    last = event;
    out.push(`${event.phase} ${event.progress}`);
  }
  return out;
}

describe('the progress filter', () => {
  it.each([
    [
      'small steps within a phase are held back',
      [progress('downloading', 3), progress('downloading', 8), progress('downloading', 12), progress('downloading', 25)],
      ['downloading 3', 'downloading 25'],
    ],
    [
      'a new phase passes however little moved',
      [progress('downloading', 95), progress('extracting', 95), progress('verifying', 96)],
      ['downloading 95', 'extracting 95', 'verifying 96'],
    ],
    [
      'the end passes even in the same phase',
      [progress('done', 98), progress('done', 100), progress('error', 100), progress('error', 100)],
      ['done 98', 'done 100', 'error 100', 'error 100'],
    ],
    [
      'ten points exactly is enough',
      [progress('downloading', 0), progress('downloading', 9), progress('downloading', 10)],
      ['downloading 0', 'downloading 10'],
    ],
  ])('%s', (_name, events, expected) => {
    expect(passed(events)).toEqual(expected);
  });
});

let shell: FakeShell;
let reports: WorkspaceStatusDetail[];
let stopListening: () => void;
beforeEach(() => {
  shell = installFakeShell().answer('app_log', true);
  reports = [];
  stopListening = onWorkspaceStatus((detail) => reports.push(detail));
});
afterEach(() => {
  stopListening();
  toast.dismiss();
});

// No detail: the check's task key is no cloud task number and is never shown as one.
const summary = () => reports.map((r) => [r.state, r.message, r.detail, r.progress?.completed]);

function renderCheck(projectId: string | null, uiLanguage = 'zh-CN') {
  render(<Toaster />);
  return renderHook((props: { projectId: string | null; uiLanguage: string }) => useMediaToolsCheck(props), {
    initialProps: { projectId, uiLanguage },
  });
}

describe('useMediaToolsCheck', () => {
  it('tools already installed: one success report and no download', async () => {
    shell.answer('resource_get_status', { ready: true, ffmpeg: '/t/ffmpeg', ffprobe: '/t/ffprobe', message: '' });
    renderCheck('p1');
    await waitFor(() => expect(reports).toHaveLength(2));
    expect(summary()).toEqual([
      ['running', '正在检查本地媒体工具', undefined, 0],
      ['success', '本地媒体工具已就绪', undefined, 100],
    ]);
    expect(reports[1]).toMatchObject({ projectId: 'p1', sectionId: 'workspace', taskKey: 'media-resource-bootstrap', source: '媒体资源' });
    expect(shell.callsOf('resource_get_status')).toEqual([{ uiLanguage: 'zh-CN' }]);
    expect(shell.callsOf('resource_start_bootstrap')).toEqual([]);
  });

  it('tools missing: downloads them, passing on the progress that matters', async () => {
    shell
      .answer('resource_get_status', { ready: false, ffmpeg: null, ffprobe: null, message: '' })
      .answer('resource_start_bootstrap', async () => {
        for (const [phase, value] of [
          ['downloading', 3],
          ['downloading', 8],
          ['downloading', 12],
          ['downloading', 25],
          ['verifying', 120],
        ] as const) {
          shell.emit(RESOURCE_PROGRESS_EVENT, progress(phase, value));
        }
        await shell.flush();
        return { updated: true, ffmpeg: '/t/ffmpeg', ffprobe: '/t/ffprobe' };
      });
    renderCheck('p1');
    await waitFor(() => expect(reports.at(-1)?.state).toBe('success'));
    expect(summary()).toEqual([
      ['running', '正在检查本地媒体工具', undefined, 0],
      ['running', 'downloading 3', undefined, 3],
      ['running', 'downloading 25', undefined, 25],
      ['running', 'verifying 120', undefined, 100],
      ['success', '媒体资源检查完成', undefined, 100],
    ]);
    expect(shell.listenerCount(RESOURCE_PROGRESS_EVENT)).toBe(0);
  });

  it.each([
    ['a workspace window reports the failure and shows the toast', 'p1', 'zh-CN', '资源加载失败', 1],
    ['the main window only shows the toast, in English when the interface is', null, 'en-US', 'Resource loading failed', 0],
  ])('%s', async (_name, projectId, uiLanguage, title, errorReports) => {
    shell
      .answer('resource_get_status', { ready: false, ffmpeg: null, ffprobe: null, message: '' })
      .answer('resource_start_bootstrap', () => {
        throw '下载媒体工具失败: HTTP 503';
      });
    renderCheck(projectId, uiLanguage);
    expect(await screen.findByText(title)).toBeInTheDocument();
    expect(screen.getByText('下载媒体工具失败: HTTP 503')).toBeInTheDocument();
    expect(reports.filter((r) => r.state === 'error')).toHaveLength(errorReports);
    if (errorReports)
      expect(reports.at(-1)).toMatchObject({ message: '下载媒体工具失败: HTTP 503', progress: { completed: 100, total: 100 } });
    else expect(reports).toEqual([]);
    expect(shell.callsOf('resource_start_bootstrap')).toEqual([{ uiLanguage }]);
  });

  it('a new language starts again; answers to the earlier run are ignored and its listener removed', async () => {
    let finish!: () => void;
    shell
      .answer('resource_get_status', { ready: false, ffmpeg: null, ffprobe: null, message: '' })
      .answer('resource_start_bootstrap', (args) =>
        args.uiLanguage === 'zh-CN'
          ? new Promise((resolve) => (finish = () => resolve({ updated: true, ffmpeg: 'f', ffprobe: 'p' })))
          : { updated: false, ffmpeg: 'f', ffprobe: 'p' },
      );
    const { rerender } = renderCheck('p1');
    await waitFor(() => expect(shell.callsOf('resource_start_bootstrap')).toHaveLength(1));
    expect(shell.listenerCount(RESOURCE_PROGRESS_EVENT)).toBe(1);
    rerender({ projectId: 'p1', uiLanguage: 'en-US' });
    await waitFor(() => expect(reports.at(-1)?.message).toBe('Media resource check completed'));
    await act(async () => {
      finish();
      await shell.flush();
    });
    // The earlier run's answer arrived after the change: nothing more was reported.
    expect(reports.filter((r) => r.state === 'success')).toHaveLength(1);
    expect(reports.map((r) => r.message)).not.toContain('媒体资源检查完成');
    expect(shell.listenerCount(RESOURCE_PROGRESS_EVENT)).toBe(0);
  });
});
