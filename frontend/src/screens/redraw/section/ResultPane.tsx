import { AlertCircle, Loader2 } from 'lucide-react';
import { useId } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../../ui';
import { textLanguage } from '../../assets';
import {
  analysisErrorKey,
  analysisPaths,
  asrErrorKey,
  episodeStageStates,
  resultPaneBody,
  type EpisodeAnalysisFiles,
  type ResultPaneBody,
} from '../model/analysis';
import { episodeStem, type Episode } from '../model/videoImport';
import { isEpisodeAnalysing, type RedrawRuntime } from '../data/runtime';
import '../model/language';
import { StageGraph } from './StageGraph';

// The analysis results of the chosen episode: title, source-shot path, the two stage actions,
// the three-node graph and the body.

export interface SourceShotView {
  loading: boolean;
  /** The source shot as read (JSON value or text); undefined when there is none. */
  value?: unknown;
  error?: string | null;
}

export interface ResultPaneProps {
  /** The chosen episode (the first when none is chosen); null when there are none. */
  episode: Episode | null;
  files: EpisodeAnalysisFiles;
  runtime: RedrawRuntime;
  sourceShot: SourceShotView;
  onDialogueAnalysis(): void;
  onVideoAnalysis(): void;
}

function Body({ body }: { body: ResultPaneBody }) {
  const { t } = useTranslation(undefined, { keyPrefix: 'redraw.analysis' });
  switch (body.kind) {
    case 'waiting':
      return (
        <p role="status" className="flex items-center gap-2 py-6 text-sm text-muted-foreground">
          <Loader2 aria-hidden className="size-4 animate-spin" />
          {t(body.textKey)}
        </p>
      );
    case 'error':
      return (
        <div role="alert" className="flex flex-col gap-1 rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-sm">
          <span className="flex items-center gap-2 font-medium text-destructive">
            <AlertCircle aria-hidden className="size-4" />
            {t('videoResult.analysisFailed')}
          </span>
          {/* A media tool's failure carries its whole output: long texts scroll inside the box. */}
          <p tabIndex={0} className="max-h-48 overflow-auto break-words whitespace-pre-wrap text-foreground">
            {body.message}
          </p>
        </div>
      );
    case 'content':
      return (
        <pre
          tabIndex={0}
          data-testid="source-shot"
          className="min-h-0 flex-1 overflow-auto rounded-md border border-border bg-muted p-3 font-mono text-xs break-words whitespace-pre-wrap"
        >
          {body.text}
        </pre>
      );
    case 'empty':
      return <p className="py-6 text-sm text-muted-foreground">{t('sourceShot.empty')}</p>;
  }
}

export function ResultPane({ episode, files, runtime, sourceShot, onDialogueAnalysis, onVideoAnalysis }: ResultPaneProps) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'redraw.analysis' });
  const hintId = useId();
  const language = textLanguage(i18n.language);
  const fileName = episode?.fileName ?? '';

  const body = resultPaneBody(language, {
    importPreparing: runtime.importPreparing,
    importRunning: runtime.importRunning,
    asrRunning: episode !== null && runtime.asrRunning.has(fileName),
    analysisRunning: episode !== null && runtime.analysisRunning.has(fileName),
    sourceShotLoading: episode !== null && sourceShot.loading,
    asrError: episode ? runtime.errors[asrErrorKey(fileName)] : null,
    analysisError: episode ? runtime.errors[analysisErrorKey(fileName)] : null,
    sourceShotReadError: episode ? sourceShot.error : null,
    sourceShot: episode ? sourceShot.value : undefined,
  });

  if (!episode) {
    return (
      <section className="flex min-w-0 flex-1 flex-col gap-3 rounded-lg border border-border bg-card p-4">
        <div data-result-body="" className="flex min-h-0 flex-1 flex-col">
          <Body body={body} />
        </div>
      </section>
    );
  }

  const stem = episodeStem(episode.fileName);
  // Another episode's own analysis leaves this one's buttons free; any other job locks them.
  const busy = (runtime.job !== null && !runtime.episodeAnalysis) || isEpisodeAnalysing(runtime, episode.fileName);
  const needsAsr = !files.asr;

  return (
    <section aria-labelledby={`${hintId}-title`} className="flex min-w-0 flex-1 flex-col gap-3 rounded-lg border border-border bg-card p-4">
      <header className="flex flex-wrap items-start gap-3">
        <div className="flex min-w-0 flex-1 flex-col gap-1">
          <h3 id={`${hintId}-title`} className="text-base font-semibold">
            {t('videoResult.title', { episode: stem })}
          </h3>
          <code className="truncate text-xs text-muted-foreground" title={analysisPaths(stem).sourceShot}>
            {analysisPaths(stem).sourceShot}
          </code>
        </div>
        <div className="flex flex-col items-end gap-1">
          <div className="flex gap-2">
            <Button variant="outline" size="sm" disabled={busy} onClick={onDialogueAnalysis}>
              {t('videoResult.dialogueAnalysis')}
            </Button>
            <Button
              variant="outline"
              size="sm"
              disabled={busy || needsAsr}
              aria-describedby={needsAsr ? hintId : undefined}
              onClick={onVideoAnalysis}
            >
              {t('videoResult.videoAnalysis')}
            </Button>
          </div>
          {needsAsr && (
            <p id={hintId} className="text-xs text-amber-700 dark:text-amber-400">
              {t('videoList.finishAsrFirst')}
            </p>
          )}
        </div>
      </header>
      <StageGraph states={episodeStageStates(episode.fileName, files, runtime)} />
      <div data-result-body="" className="flex min-h-0 flex-1 flex-col">
        <Body body={body} />
      </div>
    </section>
  );
}
