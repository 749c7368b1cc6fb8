import { AlertCircle, CheckCircle2, Circle, Loader2, type LucideIcon } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { cn } from '../../../ui';
import { textLanguage } from '../../assets';
import { stageStatusText, type AnalysisStage, type EpisodeStageStates, type StageState } from '../model/analysis';
import '../model/language';

// How a stage's state looks wherever it shows: a tint, a colour and an icon, always with its text.

export const STAGE_TONE: Record<StageState, string> = {
  success: 'border-emerald-500/40 bg-emerald-500/10 text-emerald-700 dark:text-emerald-300',
  running: 'border-blue-500/40 bg-blue-500/10 text-blue-700 dark:text-blue-300',
  error: 'border-destructive/40 bg-destructive/10 text-destructive',
  pending: 'border-border bg-muted text-muted-foreground',
};

export const STAGE_ICON: Record<StageState, LucideIcon> = {
  success: CheckCircle2,
  running: Loader2,
  error: AlertCircle,
  pending: Circle,
};

export function StageIcon({ state, className }: { state: StageState; className?: string }) {
  const Icon = STAGE_ICON[state];
  return <Icon aria-hidden className={cn('size-3.5 shrink-0', state === 'running' && 'animate-spin', className)} />;
}

function StageNode({ stage, state }: { stage: AnalysisStage; state: StageState }) {
  const { i18n } = useTranslation();
  return (
    <li
      data-stage={stage}
      data-state={state}
      className={cn('flex items-center gap-2 rounded-md border px-3 py-2 text-xs font-medium', STAGE_TONE[state])}
    >
      <StageIcon state={state} />
      <span>{stageStatusText(textLanguage(i18n.language), stage, state)}</span>
    </li>
  );
}

/** Dialogue analysis and video understanding, both leading into the source storyboard. */
export function StageGraph({ states }: { states: EpisodeStageStates }) {
  const { t } = useTranslation(undefined, { keyPrefix: 'redraw.list.videoResult' });
  return (
    <div role="group" aria-label={t('graph')} className="flex items-center gap-2">
      <ul className="flex flex-col gap-2">
        <StageNode stage="asr" state={states.asr} />
        <StageNode stage="analysis" state={states.analysis} />
      </ul>
      <svg aria-hidden viewBox="0 0 32 64" className="h-16 w-8 shrink-0 text-border" fill="none" stroke="currentColor" strokeWidth="2">
        <path d="M0 16 H12 V48 H0 M12 32 H30 M24 26 L30 32 L24 38" />
      </svg>
      <ul>
        <StageNode stage="sourceShot" state={states.sourceShot} />
      </ul>
    </div>
  );
}
