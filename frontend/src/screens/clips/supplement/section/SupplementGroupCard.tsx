import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { episodeTag } from '../../../../lib/shotIds';
import { Badge, Button } from '../../../../ui';
import type { SupplementGroup } from '../model/groups';
import { supplementShortId } from '../model/files';
import { cardBadge, isRevised } from './sectionModel';
import '../../model/language';

// One clip revision card: the group's source clip, its title and state, its shots and counts, and
// the buttons that play its revision and open it for revising.

export interface SupplementGroupCardProps {
  group: SupplementGroup;
  /** Generations of this group under way (its own record aside). */
  runningTasks: number;
  /** The source clip's frame (it plays the clip); a placeholder when null. */
  preview: ReactNode;
  onPlayRevision(group: SupplementGroup): void;
  onOpen(group: SupplementGroup): void;
}

export function SupplementGroupCard({ group, runningTasks, preview, onPlayRevision, onOpen }: SupplementGroupCardProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.supplement.section.card' });
  const badge = cardBadge(group, runningTasks);
  const shortIds = group.sceneIds.map(supplementShortId).join(t('shotSeparator'));
  return (
    <article
      aria-label={`${episodeTag(group.partNum)} ${group.title}`}
      data-testid="supplement-card"
      data-group-id={group.id}
      className="flex min-w-0 flex-col gap-2 rounded-lg border border-border bg-card p-3 text-card-foreground"
    >
      {preview ?? (
        <div className="flex aspect-video w-full items-center justify-center rounded-md bg-muted text-xs text-muted-foreground">
          {t('noSource')}
        </div>
      )}
      <header className="flex flex-wrap items-center justify-between gap-2">
        <h3 className="text-sm font-semibold">{group.title}</h3>
        {badge?.kind === 'running' && <Badge variant="secondary">{t('running')}</Badge>}
        {badge?.kind === 'revised' && <Badge variant="outline">{t('revised', { count: badge.count })}</Badge>}
      </header>
      <p className="text-sm">{shortIds || <span className="text-muted-foreground">{t('noScenes')}</span>}</p>
      <dl className="grid grid-cols-2 gap-2 text-xs">
        <div className="rounded-md bg-muted px-2 py-1">
          <dt className="text-muted-foreground">{t('sceneCount')}</dt>
          <dd className="font-medium" data-testid="scene-count">
            {group.sceneIds.length}
          </dd>
        </div>
        <div className="rounded-md bg-muted px-2 py-1">
          <dt className="text-muted-foreground">{t('revisionCount')}</dt>
          <dd className="font-medium" data-testid="revision-count">
            {group.supplementCount}
          </dd>
        </div>
      </dl>
      {group.sceneIds.length > 0 && <p className="text-xs break-all text-muted-foreground">{group.sceneIds.join(', ')}</p>}
      <div className="mt-auto flex flex-wrap justify-end gap-2">
        {isRevised(group) && (
          <Button size="sm" variant="outline" onClick={() => onPlayRevision(group)}>
            {t('play')}
          </Button>
        )}
        <Button size="sm" onClick={() => onOpen(group)}>
          {t('open')}
        </Button>
      </div>
    </article>
  );
}
