import { useEffect, useId, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { episodeTag } from '../../lib/shotIds';
import { Button, Checkbox, cn, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, focusRing, Spinner } from '../../ui';
import type { WardrobeDialogRow } from './model/wardrobe';
// The family's texts join the tables before the first draw.
import './model/language';
import { SelectionFooter } from './page/SelectionFooter';

// "处理换装": the episodes whose outfits AI can design, with the storyboard's advice, the reason
// the design follows (editable per episode) and how far each episode got. The page owns the
// selection, the skip option and the flows; the dialog edits one reason at a time and closes
// its editor only once the page reports the reason saved.

export interface WardrobeDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  projectName?: string;
  rows: readonly WardrobeDialogRow[];
  /** Ticked episodes (the page's). */
  selected: ReadonlySet<number>;
  onSelectedChange(next: ReadonlySet<number>): void;
  skipExisting: boolean;
  onSkipExistingChange(value: boolean): void;
  busy?: boolean;
  onStartDesign(parts: number[], skipExisting: boolean): void;
  onGenerateImages(parts: number[], skipExisting: boolean): void;
  /** Resolves true once the reason is stored; the editor stays open otherwise. */
  onSaveReason(part: number, text: string): Promise<boolean>;
}

const textAreaClass = cn(
  'min-h-16 w-full rounded-md border border-border bg-card px-3 py-2 text-sm shadow-xs',
  'placeholder:text-muted-foreground disabled:cursor-not-allowed disabled:opacity-50',
  focusRing,
);

function suggestionKey(row: WardrobeDialogRow): string {
  if (row.useDefaultClothing === true) return 'keep';
  if (row.useDefaultClothing === false) return 'change';
  return 'none';
}

function statusText(row: WardrobeDialogRow, t: (key: string, options?: Record<string, unknown>) => string): string {
  if (row.hasImage) return t('status.imageGenerated');
  if (row.hasDesign) return row.entryCount > 0 ? t('status.designed', { count: row.entryCount }) : t('status.designedNoChange');
  return t('status.pending');
}

interface ReasonCellProps {
  row: WardrobeDialogRow;
  busy: boolean;
  editing: boolean;
  onEdit(): void;
  onDone(): void;
  onSave(part: number, text: string): Promise<boolean>;
}

function ReasonCell({ row, busy, editing, onEdit, onDone, onSave }: ReasonCellProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'storyboard.dialogs.wardrobe' });
  const reason = row.reason.trim();
  const label = episodeTag(row.partNum);
  // Closing the editor with its own buttons gives focus back to "编辑".
  const editButton = useRef<HTMLButtonElement>(null);
  const refocus = useRef(false);
  useEffect(() => {
    if (editing || !refocus.current) return;
    refocus.current = false;
    editButton.current?.focus();
  }, [editing]);
  const done = () => {
    refocus.current = true;
    onDone();
  };

  if (editing) return <ReasonEditor row={row} busy={busy} onDone={done} onSave={onSave} />;
  return (
    <div className="flex items-start gap-2">
      <span className={cn('flex-1 break-words whitespace-pre-wrap', !reason && 'text-muted-foreground')}>{reason || t('noReason')}</span>
      <Button
        ref={editButton}
        size="sm"
        variant="ghost"
        className="h-7 px-2"
        disabled={busy}
        aria-label={t('editFor', { episode: label })}
        onClick={onEdit}
      >
        {t('edit')}
      </Button>
    </div>
  );
}

// Mounted when editing starts, so each opening starts from the row's reason; a blank reason and
// "无" both stand for none and open an empty box.
function ReasonEditor({ row, busy, onDone, onSave }: Omit<ReasonCellProps, 'editing' | 'onEdit'>) {
  const { t } = useTranslation(undefined, { keyPrefix: 'storyboard.dialogs.wardrobe' });
  const [draft, setDraft] = useState(() => {
    const shown = row.reason.trim();
    return shown === '' || shown === '无' ? '' : row.reason;
  });
  const [saving, setSaving] = useState(false);
  const box = useRef<HTMLTextAreaElement>(null);
  useEffect(() => box.current?.focus(), []);

  const save = async () => {
    setSaving(true);
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: onSave reports its own failure; the dialog stays open with the text for another try
    let saved = false;
    try {
      saved = await onSave(row.partNum, draft);
    } catch {
      // The page reports its own errors; the text stays for another try.
    } finally {
      setSaving(false);
    }
    if (saved) onDone();
  };

  const locked = busy || saving;
  return (
    <div className="flex flex-col gap-2">
      <textarea
        ref={box}
        rows={3}
        value={draft}
        disabled={locked}
        aria-label={t('reasonFor', { episode: episodeTag(row.partNum) })}
        className={textAreaClass}
        onChange={(event) => setDraft(event.target.value)}
      />
      <div className="flex justify-end gap-2">
        <Button size="sm" variant="outline" disabled={locked} onClick={onDone}>
          {t('cancel')}
        </Button>
        <Button size="sm" disabled={locked} aria-busy={saving || undefined} onClick={() => void save()}>
          {saving && <Spinner />}
          {t('save')}
        </Button>
      </div>
    </div>
  );
}

export function WardrobeDialog({
  open,
  onOpenChange,
  projectName,
  rows,
  selected,
  onSelectedChange,
  skipExisting,
  onSkipExistingChange,
  busy = false,
  onStartDesign,
  onGenerateImages,
  onSaveReason,
}: WardrobeDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'storyboard.dialogs.wardrobe' });
  const id = useId();
  const [editing, setEditing] = useState<number | null>(null);
  // Each opening starts without an editor.
  useEffect(() => {
    if (open) setEditing(null);
  }, [open]);

  const name = projectName?.trim() ?? '';
  const chosen = rows.filter((row) => selected.has(row.partNum)).map((row) => row.partNum);
  const suggested = rows.filter((row) => row.useDefaultClothing === false).map((row) => row.partNum);
  const toggle = (part: number, on: boolean) => {
    const next = new Set(selected);
    if (on) next.add(part);
    else next.delete(part);
    onSelectedChange(next);
  };

  return (
    <Dialog open={open} onOpenChange={(next) => !busy && onOpenChange(next)}>
      <DialogContent
        className="w-[min(64rem,calc(100vw-2rem))]"
        aria-busy={busy || undefined}
        onEscapeKeyDown={(event) => busy && event.preventDefault()}
      >
        <DialogHeader>
          <DialogTitle>{t('title')}</DialogTitle>
          <DialogDescription>{name ? t('description', { name }) : t('descriptionNoName')}</DialogDescription>
        </DialogHeader>

        <div className="flex flex-col gap-3 text-sm">
          <div role="group" aria-labelledby={`${id}-choose`} className="flex flex-wrap items-center gap-2">
            <span id={`${id}-choose`} className="text-muted-foreground">
              {t('chooseParts')}
            </span>
            <Button
              size="sm"
              variant="outline"
              disabled={busy || suggested.length === 0}
              onClick={() => onSelectedChange(new Set(suggested))}
            >
              {t('selectSuggested')}
            </Button>
            <Button
              size="sm"
              variant="outline"
              disabled={busy || rows.length === 0}
              onClick={() => onSelectedChange(new Set(rows.map((row) => row.partNum)))}
            >
              {t('selectAll')}
            </Button>
            <Button size="sm" variant="outline" disabled={busy || chosen.length === 0} onClick={() => onSelectedChange(new Set())}>
              {t('clear')}
            </Button>
          </div>
          <div className="flex flex-wrap items-center gap-3">
            <Button size="sm" disabled={busy || chosen.length === 0} onClick={() => onStartDesign(chosen, skipExisting)}>
              {t('startDesign')}
            </Button>
            <Button
              size="sm"
              variant="secondary"
              disabled={busy || chosen.length === 0}
              onClick={() => onGenerateImages(chosen, skipExisting)}
            >
              {t('generateImages')}
            </Button>
            <label className="flex items-center gap-1.5">
              <Checkbox checked={skipExisting} disabled={busy} onCheckedChange={(value) => onSkipExistingChange(value === true)} />
              {t('skipExisting')}
            </label>
          </div>
        </div>

        <div className="max-h-[50vh] overflow-auto rounded-md border border-border">
          <table className="w-full text-left text-sm">
            <thead className="sticky top-0 z-10 bg-muted text-xs text-muted-foreground">
              <tr>
                <th scope="col" className="w-14 p-2">
                  {t('columns.select')}
                </th>
                <th scope="col" className="w-20 p-2">
                  {t('columns.episode')}
                </th>
                <th scope="col" className="w-32 p-2">
                  {t('columns.suggestion')}
                </th>
                <th scope="col" className="p-2">
                  {t('columns.reason')}
                  <span className="ml-1 font-normal">{t('columns.reasonNote')}</span>
                </th>
                <th scope="col" className="w-36 p-2">
                  {t('columns.status')}
                </th>
              </tr>
            </thead>
            <tbody>
              {rows.length === 0 ? (
                <tr>
                  <td colSpan={5} className="p-6 text-center text-muted-foreground">
                    {t('empty')}
                  </td>
                </tr>
              ) : (
                rows.map((row) => {
                  const label = episodeTag(row.partNum);
                  const advice = suggestionKey(row);
                  return (
                    <tr key={row.partNum} className="border-t border-border align-top" data-testid="wardrobe-row">
                      <td className="p-2">
                        <Checkbox
                          checked={selected.has(row.partNum)}
                          disabled={busy}
                          onCheckedChange={(value) => toggle(row.partNum, value === true)}
                          aria-label={t('selectRow', { episode: label })}
                        />
                      </td>
                      <td className="p-2 font-medium">{label}</td>
                      <td className={cn('p-2', advice === 'change' ? 'text-primary' : 'text-muted-foreground')}>
                        {t(`suggestion.${advice}`)}
                      </td>
                      <td className="p-2">
                        <ReasonCell
                          row={row}
                          busy={busy}
                          editing={editing === row.partNum}
                          onEdit={() => setEditing(row.partNum)}
                          onDone={() => setEditing((part) => (part === row.partNum ? null : part))}
                          onSave={onSaveReason}
                        />
                      </td>
                      <td className="p-2 text-muted-foreground">{statusText(row, t)}</td>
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
    </Dialog>
  );
}
