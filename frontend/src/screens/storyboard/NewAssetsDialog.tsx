import { useEffect, useId, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { episodeTag } from '../../lib/shotIds';
import {
  Button,
  Checkbox,
  cn,
  Dialog,
  DialogContent,
  DialogHeader,
  DialogTitle,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Spinner,
} from '../../ui';
import { textLanguage, type AssetKind } from '../assets';
import { ASSET_IMAGE_KINDS, type AssetImageKind, type NewAssetCandidate } from './model/newAssets';
import { candidateEpisodeText } from './model/references';
// The family's texts join the tables before the first draw.
import './model/language';
import { SelectionFooter } from './page/SelectionFooter';

// "处理新资产": the names shots use that are not yet assets (or lack a picture), with the ways to
// settle them: ignore, add as bare entries, have AI design them, generate their pictures. The
// page owns the selection and every flow; the dialog only shows states and reports choices.
// A candidate being designed or ignored cannot be ticked; an added one cannot be added or
// ignored again; while the page is busy nothing can be pressed.

/** The pictures a candidate can have drawn, each with its own button. */
const IMAGE_KINDS_OF: Record<AssetKind, readonly AssetImageKind[]> = {
  character: ['character', 'three-view'],
  scene: ['scene'],
  prop: ['prop'],
};

export type CandidateImageJob = 'queued' | 'running' | 'failed';
/** Picture jobs by candidate key, per image kind. */
export type CandidateImageJobs = ReadonlyMap<string, Partial<Record<AssetImageKind, CandidateImageJob>>>;

/** The episode filter: all parts or one episode number. */
export type NewAssetsFilter = 'all' | number;

export interface NewAssetsDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** Every candidate, ignored ones included (listed after the others). */
  candidates: readonly NewAssetCandidate[];
  /** Ticked candidate keys (the page's). */
  selected: ReadonlySet<string>;
  onSelectedChange(next: ReadonlySet<string>): void;
  /** Keys of candidates whose design runs. */
  designing: ReadonlySet<string>;
  imageJobs: CandidateImageJobs;
  /**
   * Keys of added candidates whose list entry waits for a hand-uploaded reference. Without it,
   * every added candidate without a design is taken for one: an added name that has no design is
   * exactly an entry marked for manual upload.
   */
  manualUploadKeys?: ReadonlySet<string>;
  /** "全部添加并生图" runs. */
  addingAll?: boolean;
  busy?: boolean;
  /** Ignores the one-shot candidates of the episode filtered on (null: all parts). */
  onIgnoreOneOff(episode: number | null): void;
  /** Every free candidate (not ignored, not being designed). */
  onAddAllAndGenerate(candidates: NewAssetCandidate[]): void;
  onAddAndDesign(candidates: NewAssetCandidate[]): void;
  onDesignAdded(candidates: NewAssetCandidate[]): void;
  onAddOnly(candidates: NewAssetCandidate[]): void;
  onIgnore(candidates: NewAssetCandidate[]): void;
  onGenerateImages(kind: AssetImageKind, candidates: NewAssetCandidate[]): void;
}

const activeJob = (job: CandidateImageJob | undefined) => job === 'queued' || job === 'running';

function statusKey(candidate: NewAssetCandidate): string {
  if (candidate.isIgnored) return 'ignored';
  if (candidate.isAdded && !candidate.hasDesign) return 'addedNotDesigned';
  if (candidate.isAdded) return 'imagePending';
  return 'pending';
}

// What the picture column says: a design under way first, then the picture jobs (waiting, then
// running, then failed, over all of the candidate's image kinds), a matched picture, and last
// what stands in the way of drawing one.
function imageKey(candidate: NewAssetCandidate, designing: boolean, jobs: CandidateImageJobs, manualUpload: boolean): string {
  if (designing) return 'designing';
  const states = Object.values(jobs.get(candidate.key) ?? {});
  if (states.includes('queued')) return 'queued';
  if (states.includes('running')) return 'running';
  if (states.includes('failed')) return 'failed';
  if (candidate.hasImage) return 'matched';
  if (!candidate.isAdded) return 'addFirst';
  if (!candidate.hasDesign) return manualUpload ? 'manualUpload' : 'notDesigned';
  return 'none';
}

function ActionGroup({ label, children, className }: { label: string; children: ReactNode; className?: string }) {
  const id = useId();
  return (
    <div role="group" aria-labelledby={id} className={cn('flex flex-wrap items-center gap-2', className)}>
      <span id={id} className="text-muted-foreground">
        {label}
      </span>
      {children}
    </div>
  );
}

export function NewAssetsDialog({
  open,
  onOpenChange,
  candidates,
  selected,
  onSelectedChange,
  designing,
  imageJobs,
  manualUploadKeys,
  addingAll = false,
  busy = false,
  onIgnoreOneOff,
  onAddAllAndGenerate,
  onAddAndDesign,
  onDesignAdded,
  onAddOnly,
  onIgnore,
  onGenerateImages,
}: NewAssetsDialogProps) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'storyboard.dialogs.newAssets' });
  const language = textLanguage(i18n.language);
  const id = useId();
  const [filter, setFilter] = useState<NewAssetsFilter>('all');

  const episodes = useMemo(
    () => [...new Set(candidates.flatMap((candidate) => candidate.partNumbers.filter((part) => part > 0)))].sort((a, b) => a - b),
    [candidates],
  );
  // An episode that no longer has candidates falls back to all parts.
  const current: NewAssetsFilter = filter !== 'all' && episodes.includes(filter) ? filter : 'all';
  useEffect(() => {
    if (current !== filter) setFilter(current);
  }, [current, filter]);

  const isFree = (candidate: NewAssetCandidate) => !candidate.isIgnored && !designing.has(candidate.key);
  const shown = current === 'all' ? candidates : candidates.filter((candidate) => candidate.partNumbers.includes(current));
  const free = candidates.filter(isFree);
  const freeShown = shown.filter(isFree);
  const chosen = free.filter((candidate) => selected.has(candidate.key));
  const chosenShown = freeShown.filter((candidate) => selected.has(candidate.key));
  const allState: boolean | 'indeterminate' =
    chosenShown.length === 0 ? false : chosenShown.length === freeShown.length ? true : 'indeterminate';

  const toAddAndDesign = chosen.filter((candidate) => !candidate.isAdded || !candidate.hasDesign);
  const toDesign = chosen.filter((candidate) => candidate.isAdded && !candidate.hasDesign);
  const toIgnore = chosen.filter((candidate) => !candidate.isAdded);
  const imageTargets = (kind: AssetImageKind) =>
    candidates.filter(
      (candidate) =>
        selected.has(candidate.key) &&
        IMAGE_KINDS_OF[candidate.kind].includes(kind) &&
        candidate.isAdded &&
        candidate.hasDesign &&
        !candidate.isIgnored,
    );

  const toggle = (key: string, on: boolean) => {
    const next = new Set(selected);
    if (on) next.add(key);
    else next.delete(key);
    onSelectedChange(next);
  };
  const toggleAll = () => {
    const next = new Set(selected);
    for (const candidate of freeShown) {
      if (allState === true) next.delete(candidate.key);
      else next.add(candidate.key);
    }
    onSelectedChange(next);
  };

  return (
    <Dialog open={open} onOpenChange={(next) => !busy && onOpenChange(next)}>
      {/* A closed dialog builds none of its rows: the page draws it at every change of its shots. */}
      {open && (
        <DialogContent
          className="w-[min(76rem,calc(100vw-2rem))]"
          aria-describedby={undefined}
          aria-busy={busy || undefined}
          onEscapeKeyDown={(event) => busy && event.preventDefault()}
        >
          <DialogHeader>
            <DialogTitle>{t('title')}</DialogTitle>
          </DialogHeader>

          <div className="flex flex-col gap-3 text-sm">
            <div className="flex flex-wrap items-center gap-x-6 gap-y-2">
              <ActionGroup label={t('ignoreOneOffLabel')}>
                <Button size="sm" variant="outline" disabled={busy} onClick={() => onIgnoreOneOff(current === 'all' ? null : current)}>
                  {t('ignoreOneOff')}
                </Button>
              </ActionGroup>
              <ActionGroup label={t('processAllLabel')}>
                <Button
                  size="sm"
                  disabled={busy || addingAll || free.length === 0}
                  aria-busy={addingAll || undefined}
                  onClick={() => onAddAllAndGenerate(free)}
                >
                  {addingAll && <Spinner />}
                  {t('addAllAndGenerate')}
                </Button>
              </ActionGroup>
            </div>

            <ActionGroup label={t('batchLabel')} className="items-start gap-x-4 rounded-md border border-border bg-muted/40 p-3">
              <div className="flex flex-col gap-2">
                <ActionGroup label={t('selectedLabel')}>
                  <Button
                    size="sm"
                    variant="secondary"
                    disabled={busy || toAddAndDesign.length === 0}
                    onClick={() => onAddAndDesign(toAddAndDesign)}
                  >
                    {t('addAndDesignSelected')}
                  </Button>
                  <Button size="sm" variant="secondary" disabled={busy || toDesign.length === 0} onClick={() => onDesignAdded(toDesign)}>
                    {t('designAdded')}
                  </Button>
                  <Button size="sm" variant="secondary" disabled={busy || chosen.length === 0} onClick={() => onAddOnly(chosen)}>
                    {t('addSelectedOnly')}
                  </Button>
                  <Button size="sm" variant="secondary" disabled={busy || toIgnore.length === 0} onClick={() => onIgnore(toIgnore)}>
                    {t('ignoreSelected')}
                  </Button>
                </ActionGroup>
                <ActionGroup label={t('imageLabel')}>
                  {ASSET_IMAGE_KINDS.map((kind) => {
                    const targets = imageTargets(kind);
                    const running = targets.filter((candidate) => activeJob(imageJobs.get(candidate.key)?.[kind]));
                    return (
                      <Button
                        key={kind}
                        size="sm"
                        variant="secondary"
                        disabled={busy || targets.length === 0 || running.length === targets.length}
                        aria-busy={running.length > 0 || undefined}
                        onClick={() => onGenerateImages(kind, targets)}
                      >
                        {running.length > 0 && <Spinner />}
                        {t(`imageKinds.${kind}`)}
                      </Button>
                    );
                  })}
                </ActionGroup>
              </div>
            </ActionGroup>
          </div>

          <div className="flex flex-wrap items-center justify-between gap-3 text-sm">
            <div className="flex items-baseline gap-3">
              <h3 className="font-medium">{t('listTitle')}</h3>
              <span className="text-muted-foreground" aria-live="polite">
                {t('shown', { shown: shown.length, total: candidates.length })}
              </span>
            </div>
            <div className="flex items-center gap-2">
              <label id={`${id}-filter-label`} htmlFor={`${id}-filter`} className="text-muted-foreground">
                {t('filter')}
              </label>
              <Select
                value={current === 'all' ? 'all' : String(current)}
                onValueChange={(value) => setFilter(value === 'all' ? 'all' : Number(value))}
                disabled={busy}
              >
                <SelectTrigger id={`${id}-filter`} aria-labelledby={`${id}-filter-label`} className="h-8 w-36">
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  <SelectItem value="all">{t('allParts')}</SelectItem>
                  {episodes.map((episode) => (
                    <SelectItem key={episode} value={String(episode)}>
                      {episodeTag(episode)}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
          </div>

          <div className="max-h-[45vh] overflow-auto rounded-md border border-border">
            <table className="w-full text-left text-sm">
              <thead className="sticky top-0 z-10 bg-muted text-xs text-muted-foreground">
                <tr>
                  <th scope="col" className="w-16 p-2">
                    <label className="flex items-center gap-1.5">
                      <Checkbox checked={allState} disabled={busy || freeShown.length === 0} onCheckedChange={toggleAll} />
                      {t('columns.selectAll')}
                    </label>
                  </th>
                  <th scope="col" className="w-12 p-2">
                    {t('columns.index')}
                  </th>
                  <th scope="col" className="p-2">
                    {t('columns.name')}
                  </th>
                  <th scope="col" className="p-2">
                    {t('columns.episodes')}
                  </th>
                  <th scope="col" className="p-2">
                    {t('columns.status')}
                  </th>
                  <th scope="col" className="p-2">
                    {t('columns.actions')}
                  </th>
                  <th scope="col" className="p-2">
                    {t('columns.image')}
                  </th>
                </tr>
              </thead>
              <tbody>
                {shown.length === 0 ? (
                  <tr>
                    <td colSpan={7} className="p-6 text-center text-muted-foreground">
                      {t('empty')}
                    </td>
                  </tr>
                ) : (
                  shown.map((candidate, index) => {
                    const rowDesigning = designing.has(candidate.key);
                    const rowFree = isFree(candidate);
                    const kind = t(`kinds.${candidate.kind}`);
                    const image = imageKey(candidate, rowDesigning, imageJobs, manualUploadKeys?.has(candidate.key) ?? true);
                    const primary = !candidate.isAdded
                      ? { label: t(rowDesigning ? 'actions.adding' : 'actions.addAndDesign'), run: onAddAndDesign }
                      : !candidate.hasDesign
                        ? { label: t(rowDesigning ? 'actions.designing' : 'actions.design'), run: onDesignAdded }
                        : null;
                    const actionName = (action: string) => t('actionFor', { action, name: candidate.name });
                    return (
                      <tr
                        key={candidate.key}
                        className={cn('border-t border-border', candidate.isIgnored && 'text-muted-foreground')}
                        data-testid="new-asset-row"
                      >
                        <td className="p-2">
                          <Checkbox
                            checked={rowFree && selected.has(candidate.key)}
                            disabled={busy || !rowFree}
                            onCheckedChange={(value) => toggle(candidate.key, value === true)}
                            aria-label={t('selectRow', { kind, name: candidate.name })}
                          />
                        </td>
                        <td className="p-2 text-muted-foreground tabular-nums">{index + 1}</td>
                        <td className="p-2">
                          <span className="mr-2 rounded bg-muted px-1.5 py-0.5 text-xs text-muted-foreground">{kind}</span>
                          <span className="break-all">{candidate.name}</span>
                        </td>
                        <td className="p-2 text-muted-foreground">{candidateEpisodeText(candidate, language)}</td>
                        <td className="p-2 whitespace-nowrap">{t(`status.${statusKey(candidate)}`)}</td>
                        <td className="p-2">
                          <div className="flex flex-wrap gap-1.5">
                            {primary ? (
                              <Button
                                size="sm"
                                variant="outline"
                                disabled={busy || rowDesigning}
                                aria-busy={rowDesigning || undefined}
                                aria-label={actionName(primary.label)}
                                onClick={() => primary.run([candidate])}
                              >
                                {rowDesigning && <Spinner />}
                                {primary.label}
                              </Button>
                            ) : (
                              <Button size="sm" variant="outline" disabled aria-label={actionName(t('actions.addAndDesign'))}>
                                {t('actions.addAndDesign')}
                              </Button>
                            )}
                            <Button
                              size="sm"
                              variant="outline"
                              disabled={busy || rowDesigning || candidate.isAdded}
                              aria-label={actionName(t('actions.addOnly'))}
                              onClick={() => onAddOnly([candidate])}
                            >
                              {t('actions.addOnly')}
                            </Button>
                            <Button
                              size="sm"
                              variant="ghost"
                              disabled={busy || rowDesigning || candidate.isAdded || candidate.isIgnored}
                              aria-label={actionName(t('actions.ignore'))}
                              onClick={() => onIgnore([candidate])}
                            >
                              {t('actions.ignore')}
                            </Button>
                          </div>
                        </td>
                        <td className={cn('p-2 text-xs', image === 'failed' ? 'text-destructive' : 'text-muted-foreground')}>
                          <span className="inline-flex items-center gap-1.5">
                            {(image === 'designing' || image === 'running') && <Spinner className="size-3.5" />}
                            {t(`image.${image}`)}
                          </span>
                        </td>
                      </tr>
                    );
                  })
                )}
              </tbody>
            </table>
          </div>

          <SelectionFooter
            selectedText={t('selectedCount', { count: chosen.length })}
            closeText={t('close')}
            busy={busy}
            onClose={() => onOpenChange(false)}
          />
        </DialogContent>
      )}
    </Dialog>
  );
}
