import { Eraser, FolderOpen, Loader2, Play } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Badge, Button } from '../../../../ui';
import { revisionCountText, type DialogRevision } from '../model/dialogState';
import type { SupplementRevision } from '../model/revisions';
import '../../model/language';

// The revisions of the selection: generations still running first (nothing to play yet), then the
// revision files, each with subtitle removal, play and open-folder.

export interface RevisionListProps {
  entries: readonly DialogRevision[];
  language: 'zh' | 'en';
  /** Paths whose subtitle removal is running. */
  removing: ReadonlySet<string>;
  onRemoveSubtitles(revision: SupplementRevision): void;
  onPlay(path: string): void;
  onOpenFolder(path: string): void;
}

export function RevisionList({ entries, language, removing, onRemoveSubtitles, onPlay, onOpenFolder }: RevisionListProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.supplement.dialog' });
  return (
    <section aria-labelledby="supplement-revisions" className="flex flex-col gap-2">
      <div className="flex items-baseline justify-between gap-2">
        <h3 id="supplement-revisions" className="text-sm font-semibold">
          {t('revisions')}
        </h3>
        <span className="text-xs text-muted-foreground">{revisionCountText(entries.length, language)}</span>
      </div>
      {entries.length === 0 ? (
        <p className="text-xs text-muted-foreground">{t('noRevisions')}</p>
      ) : (
        <ul className="flex flex-col gap-2" aria-label={t('revisions')}>
          {entries.map((entry) => {
            const current = entry.kind === 'file' && entry.revision.isCurrentOutput;
            const name = current ? `${entry.title} · ${t('currentResult')}` : entry.title;
            return (
              <li
                key={entry.id}
                aria-label={name}
                className="flex flex-wrap items-center gap-2 rounded-md border border-border bg-card p-2"
              >
                <span className="flex min-w-0 flex-1 flex-col gap-0.5">
                  <span className="flex items-center gap-2 text-sm font-medium">
                    {entry.title}
                    {current && <Badge variant="secondary">{t('currentResult')}</Badge>}
                  </span>
                  {entry.kind === 'running' ? (
                    <span className="flex items-center gap-1 text-xs text-muted-foreground">
                      <Loader2 className="size-3 animate-spin motion-reduce:animate-none" aria-hidden />
                      {entry.note}
                    </span>
                  ) : (
                    <span className="truncate text-xs text-muted-foreground" title={entry.path}>
                      {entry.path.split('/').pop()}
                    </span>
                  )}
                </span>
                {entry.kind === 'file' && (
                  <span className="flex gap-1">
                    <Button
                      type="button"
                      size="sm"
                      variant="outline"
                      disabled={!entry.revision.fileReady || removing.has(entry.path)}
                      onClick={() => onRemoveSubtitles(entry.revision)}
                    >
                      <Eraser aria-hidden />
                      {t('removeSubtitles')}
                    </Button>
                    <Button
                      type="button"
                      size="sm"
                      variant="outline"
                      disabled={!entry.revision.fileReady}
                      onClick={() => onPlay(entry.path)}
                    >
                      <Play aria-hidden />
                      {t('play')}
                    </Button>
                    <Button type="button" size="sm" variant="ghost" onClick={() => onOpenFolder(entry.path)}>
                      <FolderOpen aria-hidden />
                      {t('openFolder')}
                    </Button>
                  </span>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
