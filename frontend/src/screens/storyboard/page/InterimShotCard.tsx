import { useTranslation } from 'react-i18next';
import { cn } from '../../../ui';
import type { TextLanguage } from '../../assets';
import { countedDuration } from '../model/pageRules';
import type { ShotRecord } from '../model/shots';
import { secondsText } from '../model/texts';

// A plain card for one shot: its id, title, duration, descriptions, dialogue and the names it
// uses. The page draws its cards through `renderShotCard`; this one stands until the full card
// (references, editing) takes its place.

export interface InterimShotCardProps {
  shot: ShotRecord;
  language: TextLanguage;
  /** Shows the dialogue's translation under the dialogue. */
  showTranslation: boolean;
  className?: string;
}

function Line({ label, value }: { label: string; value: string }) {
  if (!value) return null;
  return (
    <div className="flex gap-2 text-sm">
      <dt className="shrink-0 text-muted-foreground">{label}</dt>
      <dd className="min-w-0 break-words whitespace-pre-wrap">{value}</dd>
    </div>
  );
}

export function InterimShotCard({ shot, language, showTranslation, className }: InterimShotCardProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'storyboard.page.card' });
  const names = (list: readonly string[]) => (list.length > 0 ? list.join(t('nameSeparator')) : t('none'));
  const headingId = `shot-${shot.sceneId}`;
  return (
    <article
      data-testid="shot-card"
      data-scene-id={shot.sceneId}
      aria-labelledby={headingId}
      className={cn('flex flex-col gap-2 rounded-lg border border-border bg-card p-4 text-card-foreground shadow-sm', className)}
    >
      <header className="flex flex-wrap items-baseline gap-2">
        <span className="rounded bg-muted px-2 py-0.5 font-mono text-xs">{shot.sceneId}</span>
        <h3 id={headingId} className="min-w-0 flex-1 truncate text-sm font-semibold">
          {shot.title}
        </h3>
        <span className="text-xs text-muted-foreground">{secondsText(countedDuration(shot), language)}</span>
      </header>
      <dl className="flex flex-col gap-1">
        <Line label={t('sceneDescription')} value={shot.sceneDescription} />
        <Line label={t('videoDescription')} value={shot.videoDescription} />
        <Line label={t('dialogue')} value={shot.voiceContent} />
        {showTranslation && <Line label={t('translation')} value={shot.voiceContentTranslate} />}
        <Line label={t('characters')} value={names(shot.characters)} />
        <Line label={t('scenes')} value={names(shot.scenes)} />
        <Line label={t('props')} value={names(shot.props)} />
      </dl>
    </article>
  );
}
