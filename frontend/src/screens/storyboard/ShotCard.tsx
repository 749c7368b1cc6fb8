import { MoreHorizontal, Pencil } from 'lucide-react';
import { memo } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '../../ui';
import { textLanguage } from '../assets';
import type { InsertPlace } from './data/shotFlow';
import type { ReferenceRow } from './model/references';
import type { ShotRecord } from './model/shots';
import { referenceCounts, shotCardLines } from './model/shotView';
import { secondsText } from './model/texts';
import { ReferenceRows, type ReferenceHandlers } from './ReferenceRows';
import './model/language';

// One shot of the storyboard list: its texts, the assets it references with what is missing, and
// the ways to edit, insert next to and delete it. The card changes nothing itself; the page's
// handlers do.

export interface ShotCardProps extends ReferenceHandlers {
  shot: ShotRecord;
  rows: readonly ReferenceRow[];
  /** The missing count shows once the project's pictures are loaded. */
  picturesLoaded: boolean;
  showTranslation: boolean;
  busy?: boolean;
  onEdit(shot: ShotRecord): void;
  onInsert(shot: ShotRecord, where: InsertPlace): void;
  onDelete(shot: ShotRecord): void;
  className?: string;
}

export const ShotCard = memo(function ShotCard({
  shot,
  rows,
  picturesLoaded,
  showTranslation,
  busy,
  onEdit,
  onInsert,
  onDelete,
  className,
  ...handlers
}: ShotCardProps) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'storyboard.shots.card' });
  const counts = referenceCounts(rows);
  const title = shot.title && shot.title !== shot.sceneId ? shot.title : '';
  return (
    <article data-testid="shot-card" data-shot-id={shot.sceneId} aria-label={shot.sceneId} className={className}>
      <div className="flex flex-col gap-3 rounded-lg border border-border bg-card p-3">
        <header className="flex items-center gap-2">
          <span className="font-mono text-xs font-semibold">{shot.sceneId}</span>
          <h3 className="min-w-0 flex-1 truncate text-sm font-medium">{title || t('untitled')}</h3>
          <span className="text-xs text-muted-foreground">{secondsText(shot.duration, textLanguage(i18n.language))}</span>
          <Button
            type="button"
            size="sm"
            variant="outline"
            disabled={busy}
            aria-label={t('editFor', { id: shot.sceneId })}
            onClick={() => onEdit(shot)}
          >
            <Pencil aria-hidden />
            {t('edit')}
          </Button>
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <Button type="button" size="icon" variant="ghost" disabled={busy} aria-label={t('more')} title={t('more')}>
                <MoreHorizontal aria-hidden />
              </Button>
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end">
              <DropdownMenuItem onSelect={() => onInsert(shot, 'before')}>{t('insertBefore')}</DropdownMenuItem>
              <DropdownMenuItem onSelect={() => onInsert(shot, 'after')}>{t('insertAfter')}</DropdownMenuItem>
              <DropdownMenuItem destructive onSelect={() => onDelete(shot)}>
                {t('delete')}
              </DropdownMenuItem>
            </DropdownMenuContent>
          </DropdownMenu>
        </header>
        <dl className="grid grid-cols-[max-content_1fr] gap-x-3 gap-y-1 text-sm">
          {shotCardLines(shot, showTranslation).map((line) => (
            <div key={line.field} className="contents">
              <dt className="text-muted-foreground">{t(line.field)}</dt>
              <dd className="break-words whitespace-pre-wrap">{line.text}</dd>
            </div>
          ))}
        </dl>
        <section aria-label={t('references')} className="flex flex-col gap-2">
          <p className="flex items-center gap-2 text-xs">
            <span className="font-medium">{t('references')}</span>
            <span className="text-muted-foreground">{t('referenceCount', { n: counts.assets })}</span>
            {picturesLoaded && counts.missing > 0 ? (
              <span className="text-destructive">{t('missingCount', { n: counts.missing })}</span>
            ) : null}
          </p>
          {rows.length > 0 ? <ReferenceRows rows={rows} disabled={busy} compact {...handlers} /> : null}
        </section>
      </div>
    </article>
  );
});
