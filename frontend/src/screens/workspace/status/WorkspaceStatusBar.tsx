import { ChevronDown, ChevronUp, ClipboardCopy, Trash2 } from 'lucide-react';
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { invoke } from '../../../shell';
import { Button, cn, focusRing, Progress } from '../../../ui';
import {
  historyLine,
  progressPercent,
  SOURCE_TITLE_KEYS,
  STATUS_BAR_HEIGHT,
  STATUS_BAR_OPEN_HEIGHT,
  STATUS_PANEL_HEIGHT,
  type StatusState,
} from './statusModel';
import type { WorkspaceStatusController } from './useWorkspaceStatus';

const TONES: Record<StatusState, { text: string; dot: string }> = {
  running: { text: 'text-primary', dot: 'bg-primary animate-pulse motion-reduce:animate-none' },
  success: { text: 'text-emerald-700 dark:text-emerald-400', dot: 'bg-emerald-600 dark:bg-emerald-400' },
  warning: { text: 'text-amber-700 dark:text-amber-400', dot: 'bg-amber-500 dark:bg-amber-400' },
  error: { text: 'text-destructive', dot: 'bg-destructive' },
  idle: { text: 'text-muted-foreground', dot: 'bg-muted-foreground' },
};

// History lines: finished states in their colour, the rest in the text colour.
const LINE_TONES: Partial<Record<StatusState, string>> = {
  success: TONES.success.text,
  warning: TONES.warning.text,
  error: TONES.error.text,
};

export interface WorkspaceStatusBarProps {
  status: WorkspaceStatusController;
  /** Told when the detail panel opens or closes (the bar is then 356 or 36 px high). */
  onOpenChange?: (open: boolean) => void;
}

// The strip under the workspace: the task shown, its progress, and a panel with the history
// that can be copied for a support request.
export function WorkspaceStatusBar({ status, onOpenChange }: WorkspaceStatusBarProps) {
  const { t, i18n } = useTranslation();
  const [open, setOpen] = useState(false);
  const panelId = useId();
  const titleId = useId();
  const locale = i18n.language.startsWith('en') ? 'en-US' : 'zh-CN';
  const stateLabel = (state: StatusState) => t(`workspaceStatus.states.${state}`);
  const sourceLabel = (source: string) => (Object.hasOwn(SOURCE_TITLE_KEYS, source) ? t(SOURCE_TITLE_KEYS[source]) : source);
  const lineTexts = { locale, stateLabel, sourceLabel };

  const { shown, current, history } = status;
  const tone = TONES[shown.state] ?? TONES.idle;
  const percent = progressPercent(shown.progress);
  const progressText =
    percent !== null ? `${percent}%` : shown.state === 'running' ? t('workspaceStatus.progressRunning') : t('workspaceStatus.noTask');
  // Heard when the latest task changes state, not on every progress step or turn of the bar.
  const announcement = [sourceLabel(current.source), stateLabel(current.state), current.state === 'running' ? '' : current.message]
    .filter(Boolean)
    .join(' · ');

  const toggle = () => {
    setOpen(!open);
    onOpenChange?.(!open);
  };

  const copy = () => {
    const text = history.map((entry) => historyLine(entry, lineTexts)).join('\n');
    invoke('copy_text_to_clipboard', { text }).then(
      () => toast.success(t('workspaceStatus.copied')),
      () => toast.error(t('workspaceStatus.copyFailed')),
    );
  };

  return (
    <footer
      aria-label={t('workspaceStatus.region')}
      className="flex shrink-0 flex-col border-t border-border bg-card text-foreground"
      style={{ height: open ? STATUS_BAR_OPEN_HEIGHT : STATUS_BAR_HEIGHT }}
      data-testid="workspace-status-bar"
    >
      <div className="flex min-w-0 items-center gap-3 px-3 text-xs" style={{ height: STATUS_BAR_HEIGHT }}>
        <span className={cn('inline-flex shrink-0 items-center gap-1.5 font-medium', tone.text)} data-state={shown.state}>
          <span className={cn('size-2 rounded-full', tone.dot)} aria-hidden />
          {stateLabel(shown.state)}
        </span>
        <span className="max-w-48 shrink-0 truncate font-medium">{sourceLabel(shown.source)}</span>
        <span className="min-w-0 truncate">{shown.message}</span>
        {shown.detail ? <span className="min-w-0 flex-1 truncate text-muted-foreground">{shown.detail}</span> : <span className="flex-1" />}
        <div className="flex shrink-0 items-center gap-2">
          {/* The bar fills a slot of its own: a width on the bar itself fights its full width. */}
          {percent !== null && (
            <div className="w-28 shrink-0" data-testid="workspace-status-progress-slot">
              <Progress value={percent} aria-label={sourceLabel(shown.source)} />
            </div>
          )}
          <span className="min-w-16 text-right text-muted-foreground tabular-nums" data-testid="workspace-status-progress">
            {progressText}
          </span>
          <Button
            variant="ghost"
            size="icon"
            className="h-7 w-7"
            aria-label={t('workspaceStatus.toggle')}
            aria-expanded={open}
            aria-controls={open ? panelId : undefined}
            onClick={toggle}
          >
            {open ? <ChevronDown aria-hidden /> : <ChevronUp aria-hidden />}
          </Button>
        </div>
      </div>
      {open && (
        <section
          id={panelId}
          aria-labelledby={titleId}
          className="flex flex-col border-t border-border"
          style={{ height: STATUS_PANEL_HEIGHT }}
        >
          <div className="flex items-start gap-3 px-3 py-2">
            <div className="min-w-0 flex-1">
              <h2 id={titleId} className="text-sm font-semibold">
                {t('workspaceStatus.panelTitle')}
              </h2>
              <p className="text-xs text-muted-foreground">{t('workspaceStatus.panelSummary', { count: history.length })}</p>
            </div>
            <Button variant="outline" size="sm" onClick={copy}>
              <ClipboardCopy aria-hidden />
              {t('workspaceStatus.copy')}
            </Button>
            <Button variant="outline" size="sm" onClick={status.clearHistory}>
              <Trash2 aria-hidden />
              {t('workspaceStatus.clear')}
            </Button>
          </div>
          <ol
            tabIndex={0}
            aria-labelledby={titleId}
            className={cn('min-h-0 flex-1 space-y-1 overflow-auto px-3 pb-2 font-mono text-xs', focusRing)}
          >
            {history.map((entry) => (
              <li key={entry.id} className={cn('break-all', LINE_TONES[entry.state] ?? 'text-foreground')}>
                {historyLine(entry, lineTexts)}
              </li>
            ))}
          </ol>
        </section>
      )}
      <span role="status" aria-live="polite" className="sr-only">
        {announcement}
      </span>
    </footer>
  );
}
