import { Pencil, TriangleAlert } from 'lucide-react';
import { useId } from 'react';
import { useTranslation } from '../../../i18n';
import { Button } from '../../../ui';
import '../model/language';

// The redraw target and the style prompt made from it, at the top of the section.

export interface TargetCardProps {
  target: string;
  stylePrompt: string;
  onEdit(): void;
}

export function TargetCard({ target, stylePrompt, onEdit }: TargetCardProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'redraw.screen' });
  const headingId = useId();
  const hasTarget = target.trim() !== '';
  return (
    <section aria-labelledby={headingId} className="flex min-w-0 flex-1 flex-col gap-3 rounded-lg border border-border bg-card p-4">
      <div className="flex items-center justify-between gap-2">
        <h2 id={headingId} className="text-sm font-semibold">
          {t('redrawTarget.title')}
        </h2>
        <Button variant="outline" size="sm" onClick={onEdit}>
          <Pencil aria-hidden />
          {t('redrawTarget.edit')}
        </Button>
      </div>
      {hasTarget ? (
        <dl className="flex flex-col gap-2 text-sm">
          <dt className="sr-only">{t('redrawTarget.title')}</dt>
          <dd data-testid="redraw-target" className="font-medium break-words">
            {target}
          </dd>
          <dt className="text-xs font-medium text-muted-foreground">{t('stylePrompt.title')}</dt>
          <dd data-testid="style-prompt" className="max-h-28 overflow-y-auto break-words whitespace-pre-wrap">
            {stylePrompt.trim() ? stylePrompt : <span className="text-muted-foreground">{t('stylePrompt.empty')}</span>}
          </dd>
        </dl>
      ) : (
        <p role="note" className="flex items-center gap-2 text-sm text-amber-700 dark:text-amber-300">
          <TriangleAlert aria-hidden className="size-4 shrink-0" />
          {t('redrawTarget.empty')}
        </p>
      )}
    </section>
  );
}
