import { useTranslation } from 'react-i18next';
import { episodeTag } from '../../../lib/shotIds';
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../ui';
import { textLanguage } from '../../assets';
import { groupLabel, isLimitMessage } from '../../groups';
import { missingFirst, type ReferenceTileData, type TileBadge } from '../model/referenceTiles';
import { ReferenceTile } from '../ReferenceTile';
import type { CardReferencePlan, TileActions } from './cardTypes';
import '../model/language';

// Every reference of one group's plan at full size: a line on the plan's state, the model's
// limits, and the references used and not used (or all of them, while the plan is worked out).

export interface ReferenceLimits {
  images: number;
  audios: number;
  videos: number;
}

export interface AllReferencesDialogProps extends TileActions {
  open: boolean;
  onOpenChange(open: boolean): void;
  partNum: number;
  order: number;
  plan: CardReferencePlan;
  limits: ReferenceLimits;
}

/** The key of the line that says what the plan's state means for the references shown. */
export function planStateKey(plan: Pick<CardReferencePlan, 'status' | 'errorMessage'>): 'loading' | 'overLimit' | 'failed' | 'ready' {
  if (plan.status === 'loading') return 'loading';
  if (plan.status === 'error') return isLimitMessage(plan.errorMessage) ? 'overLimit' : 'failed';
  return 'ready';
}

export function AllReferencesDialog({
  open,
  onOpenChange,
  partNum,
  order,
  plan,
  limits,
  onOpenReference,
  onPlayVoice,
  extractThumbnail,
}: AllReferencesDialogProps) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'clips.cards.dialog' });
  const language = textLanguage(i18n.language);
  const unadopted = missingFirst(plan.unadopted);
  const loading = plan.status === 'loading';
  const sections: { title: string; items: readonly ReferenceTileData[]; badge: TileBadge }[] = loading
    ? [{ title: t('calculating'), items: [...plan.adopted, ...unadopted], badge: 'calculating' }]
    : [
        { title: t('used'), items: plan.adopted, badge: 'adopted' },
        { title: t('notUsed'), items: unadopted, badge: 'unadopted' },
      ];
  const shown = sections.filter((section) => section.items.length > 0);
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="w-[min(60rem,calc(100vw-2rem))]" aria-busy={loading || undefined} closeLabel={t('close')}>
        <DialogHeader>
          <DialogTitle>{t('title', { episode: episodeTag(partNum), group: groupLabel(order, language) })}</DialogTitle>
          <DialogDescription>{t(planStateKey(plan), { a: plan.adopted.length, u: plan.unadopted.length })}</DialogDescription>
        </DialogHeader>
        <p className="text-xs text-muted-foreground">
          {t('limits', { images: limits.images, audios: limits.audios, videos: limits.videos })}
        </p>
        {plan.status === 'error' && plan.errorMessage && <p className="break-words text-xs text-destructive">{plan.errorMessage}</p>}
        <div className="flex max-h-[60vh] flex-col gap-4 overflow-y-auto">
          {shown.length === 0 ? (
            <p className="text-sm text-muted-foreground">{t('none')}</p>
          ) : (
            shown.map((section) => (
              <section key={section.badge} aria-label={section.title} className="flex flex-col gap-2">
                <h3 className="text-sm font-medium">
                  {section.title} <span className="text-muted-foreground">({section.items.length})</span>
                </h3>
                <ul className="flex flex-wrap gap-2">
                  {section.items.map((item) => (
                    <li key={item.key}>
                      <ReferenceTile
                        tile={item}
                        badge={section.badge}
                        onOpen={onOpenReference}
                        onPlayVoice={onPlayVoice}
                        extractThumbnail={extractThumbnail}
                      />
                    </li>
                  ))}
                </ul>
              </section>
            ))
          )}
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            {t('close')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
