import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { episodeTag } from '../../../lib/shotIds';
import { Badge, Button, cn } from '../../../ui';
import { textLanguage } from '../../assets';
import { groupTitle, shownGroupReason } from '../../groups';
import type { CardAvailability } from '../model/cardAvailability';
import type { ClipGroupTask } from '../runtime/snapshots';
import type { CardReferencePlan, TileActions } from './cardTypes';
import { ReferenceStrip } from './ReferenceStrip';
import { useElapsedSeconds } from './useElapsedSeconds';
import '../model/language';

// One group of the video clips section: its title and grouping reason, the timer of a running
// task, the director's note, and three panels (the clip, the prompt to submit, the references the
// plan uses) above the card's six actions. What the buttons do and when they may be pressed is
// the section's; the card shows and reports.

/** How long a prompt stays highlighted after it was saved. */
export const PROMPT_HIGHLIGHT_MS = 1800;

/** The runtime's task type of subtitle removal; any other running task is a generation. */
export const SMART_ERASE_TASK = 'smart-erase';

export interface CardGroup {
  partNum: number;
  order: number;
  sceneIds: string[];
  scenes: readonly { duration: unknown }[];
  reason: string;
  /** The episode's grouping mode, shown when the group has no reason of its own. */
  groupModeLabel: string;
  directorNote: string;
  /** The prompt to submit ("" when none is stored). */
  rewrittenPrompt: string;
}

/** A running task of the group as the runtime records it (start in milliseconds since the epoch). */
export type CardTask = Pick<ClipGroupTask, 'type' | 'startedAt'>;

export interface GroupCardProps extends TileActions {
  group: CardGroup;
  /** The group's running task, if any. */
  task: CardTask | null;
  /** The readable text of the group's last failure ("" when its last run did not fail). */
  failureText: string;
  /** The clip preview of the group's first shot video, null when no shot has one. */
  preview: ReactNode;
  plan: CardReferencePlan;
  /** The prompt was just saved: its panel stands out (for `PROMPT_HIGHLIGHT_MS`, timed by the section). */
  highlight: boolean;
  availability: CardAvailability;
  onPlay(): void;
  onPlayEpisode(): void;
  onEditPrompt(): void;
  onRestorePrompt(): void;
  onRemoveSubtitles(): void;
  onRegenerate(): void;
  onShowAllReferences(): void;
}

function Panel({ title, aside, children, className }: { title: string; aside?: ReactNode; children: ReactNode; className?: string }) {
  return (
    <div role="group" aria-label={title} className={cn('flex min-w-0 flex-col gap-2 rounded-md border border-border p-2', className)}>
      <div className="flex items-center justify-between gap-2">
        <h4 className="text-xs font-medium text-muted-foreground">{title}</h4>
        {aside}
      </div>
      {children}
    </div>
  );
}

export function GroupCard({
  group,
  task,
  failureText,
  preview,
  plan,
  onOpenReference,
  onPlayVoice,
  extractThumbnail,
  highlight,
  availability,
  onPlay,
  onPlayEpisode,
  onEditPrompt,
  onRestorePrompt,
  onRemoveSubtitles,
  onRegenerate,
  onShowAllReferences,
}: GroupCardProps) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'clips.cards' });
  const language = textLanguage(i18n.language);
  const seconds = useElapsedSeconds(task ? task.startedAt : null);
  const erasing = task?.type === SMART_ERASE_TASK;
  const generating = task !== null && !erasing;
  const title = groupTitle(group, language);
  const grouping = group.reason.trim()
    ? t('reason', { reason: shownGroupReason(group.reason, language) })
    : group.groupModeLabel.trim()
      ? t('mode', { mode: group.groupModeLabel.trim() })
      : '';
  const note = group.directorNote.trim();
  const prompt = group.rewrittenPrompt.trim();

  let video: ReactNode;
  if (generating) {
    video = (
      <div className="flex flex-1 flex-col items-center justify-center gap-1 py-6 text-sm">
        <span>{t('video.generating')}</span>
        <span className="text-xs text-muted-foreground">{t('video.waited', { s: seconds ?? 1 })}</span>
      </div>
    );
  } else if (failureText) {
    video = (
      <div className="flex flex-1 flex-col gap-1 rounded-md border border-destructive/40 bg-destructive/10 p-2 text-sm text-destructive">
        <span className="font-medium">{t('video.failed')}</span>
        <span className="break-words text-xs">{failureText}</span>
      </div>
    );
  } else if (preview) {
    video = preview;
  } else {
    video = <p className="flex flex-1 items-center justify-center py-6 text-sm text-muted-foreground">{t('video.none')}</p>;
  }

  return (
    <article aria-label={title} className="flex flex-col gap-3 rounded-lg border border-border bg-card p-3 text-foreground">
      <header className="flex flex-wrap items-start justify-between gap-2">
        <div className="flex min-w-0 flex-col gap-1">
          <h3 className="text-sm font-semibold">{title}</h3>
          {grouping && <p className="text-xs text-muted-foreground">{grouping}</p>}
        </div>
        {task && seconds !== null && (
          <Badge variant="secondary">{t(erasing ? 'timer.smartErase' : 'timer.generate', { s: seconds })}</Badge>
        )}
      </header>
      {note && (
        <p className="text-xs">
          <span className="font-medium">{t('directorNote')}</span>
          {t('noteSeparator')}
          <span className="whitespace-pre-wrap text-muted-foreground">{note}</span>
        </p>
      )}
      <div className="grid grid-cols-1 gap-3 lg:grid-cols-[minmax(0,1fr)_minmax(0,1fr)_minmax(0,1.4fr)]">
        <Panel title={t('video.title')}>{video}</Panel>
        <Panel title={t('prompt.title')} className={cn('transition-colors duration-300', highlight && 'border-primary bg-primary/10')}>
          <div data-highlighted={highlight || undefined} tabIndex={0} className="max-h-48 overflow-y-auto">
            {prompt ? (
              <p className="whitespace-pre-wrap break-words text-xs">{prompt}</p>
            ) : (
              <p className="text-xs text-muted-foreground">{t('prompt.none')}</p>
            )}
          </div>
        </Panel>
        <Panel
          title={t('references.title', { n: plan.adopted.length })}
          aside={
            <Button variant="link" size="sm" className="h-auto px-0" onClick={onShowAllReferences}>
              {t('references.showAll')}
            </Button>
          }
        >
          <ReferenceStrip plan={plan} onOpenReference={onOpenReference} onPlayVoice={onPlayVoice} extractThumbnail={extractThumbnail} />
        </Panel>
      </div>
      <div className="flex flex-wrap gap-2">
        <Button size="sm" variant="outline" disabled={!availability.play} onClick={onPlay}>
          {t('actions.play')}
        </Button>
        <Button size="sm" variant="outline" disabled={!availability.playEpisode} onClick={onPlayEpisode}>
          {t('actions.playEpisode', { episode: episodeTag(group.partNum) })}
        </Button>
        <Button size="sm" variant="outline" disabled={!availability.editPrompt} onClick={onEditPrompt}>
          {t('actions.editPrompt')}
        </Button>
        <Button size="sm" variant="outline" disabled={!availability.restorePrompt} onClick={onRestorePrompt}>
          {t('actions.restorePrompt')}
        </Button>
        <Button size="sm" variant="outline" disabled={!availability.removeSubtitles || erasing} onClick={onRemoveSubtitles}>
          {erasing ? t('actions.removingSubtitles') : t('actions.removeSubtitles')}
        </Button>
        <Button size="sm" disabled={!availability.regenerate} onClick={onRegenerate}>
          {t('actions.regenerate')}
        </Button>
      </div>
    </article>
  );
}
