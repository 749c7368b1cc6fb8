import { Film, Image as ImageIcon, Music } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  Button,
  Checkbox,
  cn,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  ToggleGroup,
  ToggleGroupItem,
} from '../../../ui';
import { textLanguage } from '../../assets';
import type { DisplayFallback } from '../../../services/projects';
import { DisplayFallbackNotice, pageUrlOf, type ReferenceLimits } from '../../workspace';
import {
  matchesAssetFilter,
  pickerCount,
  SUPPLEMENT_ASSET_FILTERS,
  type SupplementArea,
  type SupplementAssetFilter,
} from './model/assetCandidates';
import { kindLabelIn, type SupplementReference } from './model/references';
// The family's texts join the tables before the first draw.
import '../model/language';

// "添加项目资产" of a clip revision: the project's asset files for one area, filtered by category
// and ticked; the counter adds the ticked ones to the references already chosen and holds them
// to the model's limits.

export interface SupplementAssetPickerProps {
  open: boolean;
  area: SupplementArea;
  /** The area's candidates, in order. */
  candidates: readonly SupplementReference[];
  /** Every reference of the revision now (both areas). */
  current: readonly SupplementReference[];
  limits: ReferenceLimits;
  /** Where project-relative pictures are shown from; without it no pictures are shown. */
  projectPath?: string;
  onAdd(items: SupplementReference[]): void;
  onClose(): void;
  /** The asset folders that could not be listed and show as empty. */
  displayFallbacks?: readonly DisplayFallback[];
}

export function SupplementAssetPicker({
  open,
  area,
  candidates,
  current,
  limits,
  projectPath,
  onAdd,
  onClose,
  displayFallbacks,
}: SupplementAssetPickerProps) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'clips.supplement.assets.picker' });
  const language = textLanguage(i18n.language);
  const [filter, setFilter] = useState<SupplementAssetFilter>('all');
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());

  useEffect(() => {
    if (!open) return;
    setFilter('all');
    setTicked(new Set());
  }, [open, area]);

  const chosen = useMemo(() => candidates.filter((item) => ticked.has(item.refId)), [candidates, ticked]);
  const { counts, overLimit } = pickerCount(current, chosen, limits);
  const shown = candidates.filter((item) => matchesAssetFilter(item, filter));

  const toggle = (refId: string) =>
    setTicked((before) => {
      const next = new Set(before);
      if (next.has(refId)) next.delete(refId);
      else next.add(refId);
      return next;
    });

  const labelOf = (item: SupplementReference) => `${kindLabelIn(item.kindCn, language)} · ${item.name}`;
  const pictureOf = (item: SupplementReference) => {
    if (!item.thumbPath || !projectPath) return undefined;
    const relative = !/^(?:[a-z]+:|\/|\\)/i.test(item.thumbPath);
    return pageUrlOf(relative ? `${projectPath.replace(/[\\/]+$/, '')}/${item.thumbPath}` : item.thumbPath);
  };

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="w-[min(56rem,calc(100vw-2rem))]">
        <DialogHeader>
          <DialogTitle>{t('title')}</DialogTitle>
          <DialogDescription>{t('description')}</DialogDescription>
        </DialogHeader>
        <DisplayFallbackNotice fallbacks={displayFallbacks} />

        <div className="flex flex-col gap-2">
          <span id="supplement-asset-filter" className="text-sm font-medium">
            {t('filter')}
          </span>
          <ToggleGroup
            type="single"
            value={filter}
            onValueChange={(value) => value && setFilter(value as SupplementAssetFilter)}
            aria-labelledby="supplement-asset-filter"
            className="flex-wrap"
          >
            {SUPPLEMENT_ASSET_FILTERS.map((id) => (
              <ToggleGroupItem key={id} value={id}>
                {t(`filters.${id}`)}
              </ToggleGroupItem>
            ))}
          </ToggleGroup>
        </div>

        <ul
          className="grid max-h-[50vh] min-h-40 grid-cols-[repeat(auto-fill,minmax(9.5rem,1fr))] gap-3 overflow-y-auto p-1"
          aria-label={t('title')}
        >
          {shown.map((item) => {
            const label = labelOf(item);
            const checked = ticked.has(item.refId);
            const picture = pictureOf(item);
            const Icon = item.mediaType === 'video' ? Film : item.mediaType === 'audio' ? Music : ImageIcon;
            return (
              <li
                key={item.refId}
                className={cn(
                  'flex flex-col gap-2 rounded-md border border-border bg-card p-2',
                  checked && 'border-primary ring-1 ring-primary',
                )}
              >
                <div
                  aria-hidden
                  onClick={() => toggle(item.refId)}
                  className="flex aspect-video w-full cursor-pointer items-center justify-center overflow-hidden rounded bg-muted"
                >
                  {picture ? (
                    <img src={picture} alt="" className="size-full object-cover" draggable={false} />
                  ) : (
                    <Icon className="size-8 text-muted-foreground" />
                  )}
                </div>
                <label className="flex items-start gap-2 text-sm">
                  <Checkbox checked={checked} onCheckedChange={() => toggle(item.refId)} aria-label={label} className="mt-0.5" />
                  <span className="min-w-0 break-words" title={item.path}>
                    {label}
                  </span>
                </label>
              </li>
            );
          })}
        </ul>

        <DialogFooter className="items-center sm:justify-between">
          <p
            className={cn('text-sm', overLimit ? 'text-destructive' : 'text-muted-foreground')}
            aria-live="polite"
            data-testid="asset-counter"
          >
            {t('counter', {
              images: counts.images,
              maxImages: limits.images,
              videos: counts.videos,
              maxVideos: limits.videos,
              audios: counts.audios,
              maxAudios: limits.audios,
            })}
          </p>
          <div className="flex gap-2">
            <Button variant="outline" onClick={onClose}>
              {t('cancel')}
            </Button>
            <Button
              disabled={chosen.length === 0 || overLimit}
              onClick={() => {
                onAdd(chosen);
                onClose();
              }}
            >
              {t('add')}
            </Button>
          </div>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
