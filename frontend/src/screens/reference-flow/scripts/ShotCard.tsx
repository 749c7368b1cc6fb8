import { Pencil } from 'lucide-react';
import { useId } from 'react';
import { useTranslation } from '../../../i18n';
import { Button } from '../../../ui';
import type { StoryboardShot } from '../model/scriptRecords';
import '../model/language';

// One shot of a storyboard as a card: its id and title, length, the two descriptions, the names
// it uses and its spoken line.

export interface ShotCardProps {
  shot: StoryboardShot;
  /** Editing is closed while a run, a load or a save is going on, or another shot is edited. */
  editDisabled: boolean;
  onEdit(): void;
}

export function ShotCard({ shot, editDisabled, onEdit }: ShotCardProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'reference-flow.scripts.screen' });
  const headingId = useId();
  const names = (list: readonly string[]) => (list.length > 0 ? list.join('、') : t('none'));
  const filled = (value: string) => value || t('notFilled');
  return (
    <article
      aria-labelledby={headingId}
      data-testid="script-shot"
      data-scene-id={shot.sceneId}
      className="flex flex-col gap-2 rounded-lg border border-border bg-card p-3 text-sm"
    >
      <header className="flex flex-wrap items-center gap-2">
        <span className="font-mono text-xs text-muted-foreground">{shot.sceneId}</span>
        <h3 id={headingId} className="min-w-0 flex-1 font-semibold">
          {shot.title || shot.sceneId}
        </h3>
        <span className="text-xs text-muted-foreground">{shot.duration > 0 ? t('seconds', { n: shot.duration }) : t('noDuration')}</span>
        <Button size="sm" variant="outline" disabled={editDisabled} onClick={onEdit} aria-label={t('editShot', { id: shot.sceneId })}>
          <Pencil aria-hidden />
          {t('edit')}
        </Button>
      </header>
      <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1">
        <dt className="text-muted-foreground">{t('sceneDescription')}</dt>
        <dd className="whitespace-pre-wrap">{filled(shot.sceneDescription)}</dd>
        <dt className="text-muted-foreground">{t('videoDescription')}</dt>
        <dd className="whitespace-pre-wrap">{filled(shot.videoDescription)}</dd>
      </dl>
      <p className="flex flex-wrap gap-x-4 gap-y-1 text-xs text-muted-foreground">
        <span>
          {t('characters')}
          {names(shot.characters)}
        </span>
        <span>
          {t('locations')}
          {names(shot.scenes)}
        </span>
        <span>
          {t('props')}
          {names(shot.props)}
        </span>
      </p>
      <p className="rounded-md bg-muted px-2 py-1 whitespace-pre-wrap">
        {shot.voiceContent ? `${shot.narrator}：${shot.voiceContent}` : t('noDialogue')}
      </p>
    </article>
  );
}
