import { useEffect, useId, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Spinner } from '../../../ui';
import type { AssetItem } from '../model/items';
import { mergeCandidates } from '../model/merge';
import { localFileUrl, projectFilePath } from './media';

// The merge dialog of a card: the other items of its kind as a grid of choices (one radio group,
// arrow keys move the choice), the first in natural Chinese order chosen; "合并" hands the choice
// to the page, which runs the merge and closes the dialog. Locked while the merge runs.

export interface MergeAssetDialogProps {
  /** The card to merge away; null: closed. */
  item: AssetItem | null;
  /** Every card of the page (the candidates are chosen from them). */
  items: readonly AssetItem[];
  projectPath: string | null | undefined;
  /** A merge runs. */
  busy?: boolean;
  onOpenChange(open: boolean): void;
  onMerge(target: AssetItem): void;
}

function Candidate({
  candidate,
  name,
  checked,
  onSelect,
  projectPath,
}: {
  candidate: AssetItem;
  name: string;
  checked: boolean;
  onSelect(): void;
  projectPath: string | null | undefined;
}) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets' });
  const url = localFileUrl(projectFilePath(projectPath, candidate.imagePath));
  const title = candidate.name || String(candidate.raw.name ?? '');
  return (
    <label
      className={cn(
        'flex cursor-pointer flex-col gap-2 rounded-lg border bg-card p-2 text-left transition-colors',
        'has-[:focus-visible]:ring-2 has-[:focus-visible]:ring-ring has-[:focus-visible]:ring-offset-2 has-[:focus-visible]:ring-offset-background',
        checked ? 'border-primary bg-primary/10' : 'border-border hover:bg-muted',
      )}
    >
      <input type="radio" name={name} value={candidate.id} checked={checked} onChange={onSelect} className="sr-only" />
      <div className="flex aspect-[4/3] items-center justify-center overflow-hidden rounded-md border border-border bg-muted text-xs text-muted-foreground">
        {url ? <img src={url} alt="" className="size-full object-cover" draggable={false} /> : t('merge.dialog.noImage')}
      </div>
      <div className="flex items-center gap-2">
        <span className="min-w-0 flex-1 truncate text-sm font-medium">{title}</span>
        <span className="shrink-0 rounded border border-border px-1.5 text-xs text-muted-foreground">{t(`kind.${candidate.kind}`)}</span>
      </div>
      {candidate.subtitle ? <span className="truncate text-xs text-muted-foreground">{candidate.subtitle}</span> : null}
      <span className="line-clamp-2 text-xs text-muted-foreground">{candidate.description || t('merge.dialog.noDescription')}</span>
    </label>
  );
}

export function MergeAssetDialog({ item, items, projectPath, busy = false, onOpenChange, onMerge }: MergeAssetDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets' });
  const groupName = useId();
  const { candidates, selectedId: first } = useMemo(
    () => (item ? mergeCandidates(items, item) : { candidates: [], selectedId: '' }),
    [item, items],
  );
  const [selectedId, setSelectedId] = useState(first);
  useEffect(() => setSelectedId(first), [first, item?.id]);
  const selected = candidates.find((candidate) => candidate.id === selectedId);
  const kind = item ? t(`kind.${item.kind}`) : '';
  const name = item ? String(item.raw.name ?? item.name) : '';
  const character = item?.kind === 'character';
  const headingId = `${groupName}-heading`;

  return (
    <Dialog open={item !== null} onOpenChange={(open) => !busy && onOpenChange(open)}>
      <DialogContent className="w-[min(52rem,calc(100vw-2rem))]" onEscapeKeyDown={(event) => busy && event.preventDefault()}>
        <DialogHeader>
          <DialogTitle>{character ? t('merge.dialog.characterTitle') : t('merge.dialog.kindTitle', { kind })}</DialogTitle>
          <DialogDescription>{t('merge.dialog.text', { name, kind })}</DialogDescription>
        </DialogHeader>
        <div className="flex items-baseline justify-between gap-2">
          <h3 id={headingId} className="text-sm font-medium">
            {t('merge.dialog.heading', { kind })}
          </h3>
          <span className="text-xs text-muted-foreground">{t('merge.dialog.count', { n: candidates.length })}</span>
        </div>
        {candidates.length === 0 ? (
          <p className="text-sm text-destructive">
            {character ? t('merge.dialog.noTargetCharacter') : t('merge.dialog.noTargetKind', { kind })}
          </p>
        ) : (
          <div
            role="radiogroup"
            aria-labelledby={headingId}
            className="grid max-h-[50vh] grid-cols-[repeat(auto-fill,minmax(10rem,1fr))] gap-3 overflow-y-auto p-1"
          >
            {candidates.map((candidate) => (
              <Candidate
                key={candidate.id}
                candidate={candidate}
                name={groupName}
                checked={candidate.id === selectedId}
                onSelect={() => setSelectedId(candidate.id)}
                projectPath={projectPath}
              />
            ))}
          </div>
        )}
        <p className="text-xs text-muted-foreground">{t('merge.dialog.note')}</p>
        <DialogFooter>
          <Button variant="outline" disabled={busy} onClick={() => onOpenChange(false)}>
            {t('merge.dialog.cancel')}
          </Button>
          <Button disabled={busy || !selected} onClick={() => selected && onMerge(selected)}>
            {busy ? <Spinner className="size-4" /> : null}
            {t('merge.dialog.confirm')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
