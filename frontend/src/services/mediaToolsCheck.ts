import { useEffect } from 'react';
import { toast } from 'sonner';
import { errorText } from '../lib/errorText';
import { listen, type Unlisten } from '../shell';
import { frontendLog } from './native';
import { mediaTools, RESOURCE_PROGRESS_EVENT, type MediaToolProgress } from './projects';
import { dispatchWorkspaceStatus, type WorkspaceStatusState } from './workspace-tasks';

// Every main and workspace window makes sure the media tools (FFmpeg, FFprobe) are installed:
// it asks the native side for their state and, when they are missing, has it download them.
// A workspace window shows the progress in its status bar; the main window only says when the
// download failed.

export const MEDIA_TOOLS_TASK_KEY = 'media-resource-bootstrap';
const SECTION_ID = 'workspace';
// A progress step smaller than this within one phase is not worth a status-bar update.
const PROGRESS_STEP = 10;

export interface MediaToolsTexts {
  source: string;
  checking: string;
  ready: string;
  completed: string;
  failed: string;
}

// This module's own texts: services do not reach the interface's text tables.
const TEXTS: Record<'zh' | 'en', MediaToolsTexts> = {
  zh: {
    source: '媒体资源',
    checking: '正在检查本地媒体工具',
    ready: '本地媒体工具已就绪',
    completed: '媒体资源检查完成',
    failed: '资源加载失败',
  },
  en: {
    source: 'Media resources',
    checking: 'Checking local media tools',
    ready: 'Local media tools are ready',
    completed: 'Media resource check completed',
    failed: 'Resource loading failed',
  },
};

export function mediaToolsTexts(uiLanguage?: string | null): MediaToolsTexts {
  return uiLanguage?.toLowerCase().startsWith('en') ? TEXTS.en : TEXTS.zh;
}

/**
 * Whether a progress event is passed on after `previous` (the last one passed on): the first
 * one, a new phase, the end ("done" or "error"), or a move of ten points or more.
 */
export function shouldPassProgress(previous: MediaToolProgress | null, next: MediaToolProgress): boolean {
  if (previous === null) return true;
  if (next.phase !== previous.phase) return true;
  if (next.phase === 'done' || next.phase === 'error') return true;
  return Math.abs(next.progress - previous.progress) >= PROGRESS_STEP;
}

const stateOfPhase = (phase: string): WorkspaceStatusState => (phase === 'done' ? 'success' : phase === 'error' ? 'error' : 'running');

const heldPercent = (progress: number) => (Number.isFinite(progress) ? Math.min(100, Math.max(0, Math.round(progress))) : 0);

export function publishMediaToolsStatus(projectId: string, report: MediaToolProgress, texts: MediaToolsTexts): void {
  const percent = heldPercent(report.progress);
  dispatchWorkspaceStatus({
    projectId,
    sectionId: SECTION_ID,
    taskKey: MEDIA_TOOLS_TASK_KEY,
    source: texts.source,
    state: stateOfPhase(report.phase),
    message: report.message,
    // The task key is the window's own name for this check, not a cloud task number: it stays out
    // of the detail (where "TaskNo" would also keep every running step in the bar's history).
    progress: { completed: percent, total: 100 },
  });
}

export interface MediaToolsCheckOptions {
  uiLanguage?: string | null;
  /** Receives every report; a window without a status bar passes nothing. */
  report?: (progress: MediaToolProgress) => void;
  /** Aborted once the window no longer wants the answers (unmounted, or the inputs changed). */
  signal?: AbortSignal;
  /** Told of a failure once (the caller shows it). */
  onFailure?: (message: string) => void;
}

// One run of the check; never rejects: a failure is reported and handed to `onFailure`.
export async function runMediaToolsCheck({
  uiLanguage,
  report = () => undefined,
  signal,
  onFailure = () => undefined,
}: MediaToolsCheckOptions = {}): Promise<void> {
  const texts = mediaToolsTexts(uiLanguage);
  const isCurrent = () => !signal?.aborted;
  const say = (phase: string, progress: number, message: string) => {
    if (isCurrent()) report({ name: MEDIA_TOOLS_TASK_KEY, phase, progress, message });
  };
  let unlisten: Unlisten | null = null;
  const stopListening = () => unlisten?.();
  signal?.addEventListener('abort', stopListening);
  try {
    say('checking', 0, texts.checking);
    const status = await mediaTools.getStatus(uiLanguage);
    if (!isCurrent()) return;
    if (status.ready) {
      say('done', 100, texts.ready);
      return;
    }
    let passed: MediaToolProgress | null = null;
    unlisten = await listen<MediaToolProgress>(RESOURCE_PROGRESS_EVENT, ({ payload }) => {
      if (!isCurrent() || !payload || !shouldPassProgress(passed, payload)) return;
      passed = payload;
      report(payload);
    });
    if (!isCurrent()) return;
    await mediaTools.startBootstrap(uiLanguage);
    say('done', 100, texts.completed);
  } catch (error) {
    const message = errorText(error) || String(error);
    void frontendLog.error('Media tools check failed', { error: message }, 'frontend.media-tools');
    if (!isCurrent()) return;
    say('error', 100, message);
    onFailure(message);
  } finally {
    signal?.removeEventListener('abort', stopListening);
    stopListening();
  }
}

export interface UseMediaToolsCheckOptions {
  /** The workspace's project; the main window has none and shows no progress. */
  projectId?: string | null;
  uiLanguage?: string | null;
}

// Runs the check when the window opens and again when the project or the interface language
// changes; answers that arrive after that are ignored.
export function useMediaToolsCheck({ projectId, uiLanguage }: UseMediaToolsCheckOptions): void {
  useEffect(() => {
    const stop = new AbortController();
    const texts = mediaToolsTexts(uiLanguage);
    const project = projectId?.trim() || null;
    void runMediaToolsCheck({
      uiLanguage,
      signal: stop.signal,
      report: project ? (progress) => publishMediaToolsStatus(project, progress, texts) : undefined,
      onFailure: (message) => toast.error(texts.failed, { description: message }),
    });
    return () => stop.abort();
  }, [projectId, uiLanguage]);
}
