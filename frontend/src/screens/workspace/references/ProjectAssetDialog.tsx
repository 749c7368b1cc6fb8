import { useQuery } from '@tanstack/react-query';
import { Film, Image as ImageIcon } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText } from '../../../lib/errorText';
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
  Spinner,
  ToggleGroup,
  ToggleGroupItem,
} from '../../../ui';
import { DisplayFallbackNotice } from '../services';
import { createMediaProbe, type MediaProbe } from './data/mediaProbe';
import { loadProjectAssetCandidatesForDisplay, ProjectPathMissingError, type ReferenceProject } from './data/projectAssetSource';
import {
  ASSET_CATEGORIES,
  countByMediaType,
  exceedsLimits,
  type AssetFilter,
  type ProjectAssetCandidate,
  type ReferenceLimits,
} from './model/projectAssets';
import { formatSeconds } from './model/thumbnails';

// "添加项目资产": the project's own asset files to add to the whitelist or the reference lists,
// filtered by category and counted against the model's limits.

export type AssetDialogTarget = 'whitelist' | 'references';

export interface ProjectAssetDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  project: ReferenceProject;
  target: AssetDialogTarget;
  /** The model's limits; the whitelist takes no audio whatever is passed. */
  limits: ReferenceLimits;
  /** Measurer shared with the section's lists, so a video is measured once. */
  probe?: MediaProbe;
  onConfirm(candidates: ProjectAssetCandidate[]): void;
}

const FILTERS: AssetFilter[] = ['all', ...ASSET_CATEGORIES];

export function ProjectAssetDialog({ open, onOpenChange, project, target, limits, probe, onConfirm }: ProjectAssetDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'workspaceReferences.assetDialog' });
  const { t: tk } = useTranslation(undefined, { keyPrefix: 'workspaceReferences.kinds' });
  const { t: tc } = useTranslation();
  const forWhitelist = target === 'whitelist';
  const [filter, setFilter] = useState<AssetFilter>('all');
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const ownProbe = useMemo(() => createMediaProbe(project.projectPath), [project.projectPath]);

  const query = useQuery({
    queryKey: [
      'workspace',
      'reference-project-assets',
      project.id,
      project.projectPath ?? '',
      project.characterReferenceImageMode ?? '',
      target,
    ],
    queryFn: () => loadProjectAssetCandidatesForDisplay(project, forWhitelist, probe ?? ownProbe),
    enabled: open,
    staleTime: 0,
    gcTime: 0,
    refetchOnWindowFocus: false,
  });

  useEffect(() => {
    if (!open) return;
    setFilter('all');
    setSelected(new Set());
  }, [open]);

  const candidates = useMemo(() => query.data?.candidates ?? [], [query.data]);
  const shown = filter === 'all' ? candidates : candidates.filter((candidate) => candidate.category === filter);
  const chosen = candidates.filter((candidate) => selected.has(candidate.relativePath));
  const counts = countByMediaType(chosen);
  const effectiveLimits: ReferenceLimits = forWhitelist ? { ...limits, audios: 0 } : limits;
  const overLimit = exceedsLimits(counts, effectiveLimits);

  const toggle = (path: string) =>
    setSelected((current) => {
      const next = new Set(current);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });

  const labelOf = (candidate: ProjectAssetCandidate) =>
    t('candidateLabel', { kind: t(`filters.${candidate.category}`), name: candidate.name });
  const tagsOf = (candidate: ProjectAssetCandidate) =>
    [...new Set([t(`filters.${candidate.category}`), candidate.subtype ? t(`subtypes.${candidate.subtype}`) : '', tk(candidate.mediaType)])]
      .filter(Boolean)
      .slice(0, 3);

  const failure = query.error
    ? t('failed', { error: query.error instanceof ProjectPathMissingError ? t('projectPathMissing') : errorText(query.error) })
    : '';

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="w-[min(56rem,calc(100vw-2rem))]">
        <DialogHeader>
          <DialogTitle>{t('title')}</DialogTitle>
          <DialogDescription>{t('description')}</DialogDescription>
        </DialogHeader>

        <div className="flex flex-col gap-2">
          <span id="reference-asset-filter" className="text-sm font-medium">
            {t('filter')}
          </span>
          <ToggleGroup
            type="single"
            value={filter}
            onValueChange={(value) => value && setFilter(value as AssetFilter)}
            aria-labelledby="reference-asset-filter"
            className="flex-wrap"
          >
            {FILTERS.map((id) => (
              <ToggleGroupItem key={id} value={id}>
                {t(`filters.${id}`)}
              </ToggleGroupItem>
            ))}
          </ToggleGroup>
        </div>

        <DisplayFallbackNotice fallbacks={query.data?.displayFallbacks} />
        <div className="min-h-40">
          {query.isPending && open ? (
            <Spinner label={t('loading')} />
          ) : failure ? (
            <p role="alert" className="text-sm text-destructive">
              {failure}
            </p>
          ) : candidates.length === 0 ? (
            <p className="text-sm text-muted-foreground">{forWhitelist ? t('emptyWhitelist') : t('emptyReferences')}</p>
          ) : (
            <ul
              className="grid max-h-[50vh] grid-cols-[repeat(auto-fill,minmax(9.5rem,1fr))] gap-3 overflow-y-auto p-1"
              aria-label={t('title')}
            >
              {shown.map((candidate) => {
                const label = labelOf(candidate);
                const checked = selected.has(candidate.relativePath);
                return (
                  <li
                    key={candidate.relativePath}
                    className={cn(
                      'flex flex-col gap-2 rounded-md border border-border bg-card p-2',
                      checked && 'border-primary ring-1 ring-primary',
                    )}
                  >
                    <CandidatePreview candidate={candidate} onToggle={() => toggle(candidate.relativePath)} />
                    <label className="flex items-start gap-2 text-sm">
                      <Checkbox
                        checked={checked}
                        onCheckedChange={() => toggle(candidate.relativePath)}
                        aria-label={label}
                        className="mt-0.5"
                      />
                      <span className="min-w-0 break-words" title={candidate.relativePath}>
                        {label}
                      </span>
                    </label>
                    <span className="flex flex-wrap gap-1">
                      {tagsOf(candidate).map((tag) => (
                        <span key={tag} className="rounded bg-muted px-1.5 py-0.5 text-xs text-muted-foreground">
                          {tag}
                        </span>
                      ))}
                    </span>
                  </li>
                );
              })}
            </ul>
          )}
        </div>

        <DialogFooter className="items-center sm:justify-between">
          <p className={cn('text-sm', overLimit ? 'text-destructive' : 'text-muted-foreground')} aria-live="polite">
            {t('selected', {
              images: counts.images,
              maxImages: effectiveLimits.images,
              videos: counts.videos,
              maxVideos: effectiveLimits.videos,
              audios: counts.audios,
              maxAudios: effectiveLimits.audios,
            })}
          </p>
          <div className="flex gap-2">
            <Button variant="outline" onClick={() => onOpenChange(false)}>
              {tc('common.cancel')}
            </Button>
            <Button
              disabled={chosen.length === 0 || overLimit}
              onClick={() => {
                onConfirm(chosen);
                onOpenChange(false);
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

// A picture for images, the first frame and length for videos, a player for audios. Clicking a
// picture selects the card, like its check box.
function CandidatePreview({ candidate, onToggle }: { candidate: ProjectAssetCandidate; onToggle(): void }) {
  if (candidate.mediaType === 'audio') {
    return candidate.previewUrl ? (
      <audio controls preload="none" src={candidate.previewUrl} className="h-9 w-full" aria-label={candidate.name} />
    ) : null;
  }
  const Icon = candidate.mediaType === 'video' ? Film : ImageIcon;
  const length = candidate.mediaType === 'video' ? formatSeconds(candidate.durationSeconds) : '';
  return (
    <div
      aria-hidden
      onClick={onToggle}
      className="relative flex aspect-video w-full cursor-pointer items-center justify-center overflow-hidden rounded bg-muted"
    >
      {candidate.previewUrl ? (
        <img src={candidate.previewUrl} alt="" className="size-full object-cover" draggable={false} />
      ) : (
        <Icon className="size-8 text-muted-foreground" />
      )}
      {length && <span className="absolute right-1 bottom-1 rounded bg-overlay px-1 text-xs text-white tabular-nums">{length}s</span>}
    </div>
  );
}
