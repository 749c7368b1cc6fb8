import { FolderOpen } from 'lucide-react';
import { useId } from 'react';
import { useTranslation } from '../../i18n';
import { Button, cn, focusRing } from '../../ui';

// What the section made: the newest cover (a click previews it), its name and how many there
// are, and the way to the folder that holds them.

export interface CoverResultsProps {
  /** File names of the results folder, newest first. */
  covers: readonly string[];
  /** What the page loads to show the newest one (none while the project folder is unknown). */
  latestUrl?: string;
  onOpenFolder(): void;
  onPreview(): void;
}

export function CoverResults({ covers, latestUrl, onOpenFolder, onPreview }: CoverResultsProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'cover.results' });
  const headingId = useId();
  const latest = covers[0];
  return (
    <section aria-labelledby={headingId} className="flex flex-col gap-3 rounded-lg border border-border bg-card p-4">
      <header className="flex flex-wrap items-center justify-between gap-2">
        <h2 id={headingId} className="text-base font-semibold">
          {t('heading')}
        </h2>
        <Button size="sm" variant="outline" onClick={onOpenFolder}>
          <FolderOpen aria-hidden />
          {t('openFolder')}
        </Button>
      </header>
      {latest ? (
        <figure className="flex flex-col gap-2" data-testid="cover-latest">
          <button
            type="button"
            onClick={onPreview}
            aria-label={t('open', { name: latest })}
            className={cn(
              'flex max-h-96 min-h-40 w-full items-center justify-center overflow-hidden rounded-md border border-border bg-muted',
              focusRing,
            )}
          >
            {latestUrl && <img src={latestUrl} alt="" className="max-h-96 w-full object-contain" draggable={false} />}
          </button>
          <figcaption className="flex flex-col gap-0.5">
            <span className="truncate text-sm text-foreground" data-testid="cover-latest-name">
              {latest}
            </span>
            {covers.length > 1 && <span className="text-xs text-muted-foreground">{t('count', { n: covers.length })}</span>}
          </figcaption>
        </figure>
      ) : (
        <p className="flex min-h-24 items-center justify-center rounded-md border border-dashed border-border text-sm text-muted-foreground">
          {t('pending')}
        </p>
      )}
    </section>
  );
}
