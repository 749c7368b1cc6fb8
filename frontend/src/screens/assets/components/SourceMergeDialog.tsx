import { useEffect, useId, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Spinner,
} from '../../../ui';
import type { AssetItem } from '../model/items';

// The merge dialog of a redraw source asset: the other source items of its kind in a select,
// the first chosen. Locked while the merge runs.

export interface SourceMergeDialogProps {
  /** The source asset to merge away; null: closed. */
  item: AssetItem | null;
  /** The other source items of its kind, in the order to offer them. */
  candidates: readonly AssetItem[];
  busy?: boolean;
  onOpenChange(open: boolean): void;
  onMerge(target: AssetItem): void;
}

export function SourceMergeDialog({ item, candidates, busy = false, onOpenChange, onMerge }: SourceMergeDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets' });
  const selectId = useId();
  const first = candidates[0]?.id ?? '';
  const [selectedId, setSelectedId] = useState(first);
  useEffect(() => setSelectedId(first), [first, item?.id]);
  const selected = useMemo(() => candidates.find((candidate) => candidate.id === selectedId), [candidates, selectedId]);
  const name = item ? String(item.raw.name ?? item.name) : '';
  const kind = item ? t(`kind.${item.kind}`) : '';

  return (
    <Dialog open={item !== null} onOpenChange={(open) => !busy && onOpenChange(open)}>
      <DialogContent onEscapeKeyDown={(event) => busy && event.preventDefault()}>
        <DialogHeader>
          <DialogTitle>{kind ? t('merge.sourceDialog.kindTitle', { kind }) : t('merge.sourceDialog.title')}</DialogTitle>
          <DialogDescription>{t('merge.sourceDialog.text', { name })}</DialogDescription>
        </DialogHeader>
        {candidates.length === 0 ? (
          <p className="text-sm text-destructive">{t('merge.sourceDialog.none')}</p>
        ) : (
          <div className="flex flex-col gap-1.5">
            <label id={`${selectId}-label`} htmlFor={selectId} className="text-sm font-medium">
              {t('merge.sourceDialog.select')}
            </label>
            <Select value={selectedId} onValueChange={setSelectedId} disabled={busy}>
              <SelectTrigger id={selectId} aria-labelledby={`${selectId}-label`}>
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                {candidates.map((candidate) => (
                  <SelectItem key={candidate.id} value={candidate.id}>
                    {String(candidate.raw.name ?? candidate.name)}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
        )}
        <p className="text-xs text-muted-foreground">{t('merge.sourceDialog.note')}</p>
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
