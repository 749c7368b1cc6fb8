import { Loader2 } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Checkbox, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../ui';
import { CompactVoicePlayer } from './VoicePlayers';

// The Manage Voices dialog: characters 15 to a page with their dialogue count, voice status and
// upload button, a select-all that shows "some selected", and the bulk row. The dialog owns
// paging and selection (nothing is checked when it opens); generation and uploads are the
// page's and are passed in as callbacks (their buttons stay disabled until the page provides
// them). Row states change while voices generate: only a change of the characters listed moves
// the pager back to the first page.

export const VOICE_ROWS_PER_PAGE = 15;

export type VoiceJobStatus = 'queued' | 'running' | 'success' | 'error';

export interface VoiceJobState {
  status: VoiceJobStatus;
  /** Milliseconds since the epoch when the job started running. */
  startedAt?: number;
  error?: string;
}

export interface VoiceRow {
  id: string;
  name: string;
  /** The "有台词的分镜个数" cell: a count or its text. */
  dialogue: string | number;
  /** Page address of the character's voice, when it has one. */
  voiceSrc?: string;
  job?: VoiceJobState;
}

export interface ManageVoicesDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** Other characters (ids) send the pager back to the first page; new states of the same rows do not. */
  rows: readonly VoiceRow[];
  /** The storyboard readiness line; empty when the project has no data. */
  storyboardStatus?: string;
  storyboardStatusTitle?: string;
  skipExisting: boolean;
  onSkipExistingChange(value: boolean): void;
  skipWithoutDialogue: boolean;
  onSkipWithoutDialogueChange(value: boolean): void;
  /** A generation runs (the generate button shows a spinner). */
  generating?: boolean;
  /** An upload runs (every upload button is disabled). */
  uploading?: boolean;
  onGenerate?(selectedIds: string[]): void;
  onUpload?(rowId: string): void;
  onVoiceError?(text: string): void;
}

const busy = (job: VoiceJobState | undefined) => job?.status === 'queued' || job?.status === 'running';

function useNow(ticking: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!ticking) return;
    setNow(Date.now());
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, [ticking]);
  return now;
}

function RowStatus({ row, now, onVoiceError }: { row: VoiceRow; now: number; onVoiceError?(text: string): void }) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.tiles.voices' });
  const job = row.job;
  if (job?.status === 'queued') return <span className="text-muted-foreground">{t('queued')}</span>;
  if (job?.status === 'running') {
    const seconds = job.startedAt ? Math.max(0, Math.floor((now - job.startedAt) / 1000)) : 0;
    return <span className="text-muted-foreground">{t('running', { seconds })}</span>;
  }
  if (job?.status === 'error') {
    return <span className="break-all text-destructive">{t('failed', { error: (job.error ?? '').trim() || t('unknownError') })}</span>;
  }
  if (job?.status === 'success' || row.voiceSrc) {
    return (
      <span className="inline-flex items-center gap-2 text-foreground">
        {t('generated')}
        {row.voiceSrc && <CompactVoicePlayer src={row.voiceSrc} name={row.name} onError={onVoiceError} />}
      </span>
    );
  }
  return null;
}

export function ManageVoicesDialog({
  open,
  onOpenChange,
  rows,
  storyboardStatus,
  storyboardStatusTitle,
  skipExisting,
  onSkipExistingChange,
  skipWithoutDialogue,
  onSkipWithoutDialogueChange,
  generating = false,
  uploading = false,
  onGenerate,
  onUpload,
  onVoiceError,
}: ManageVoicesDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.tiles.voices' });
  const [page, setPage] = useState(0);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());

  const rowIds = rows.map((row) => row.id).join('\n');
  // Back to the first page whenever the dialog opens or other characters are listed.
  useEffect(() => setPage(0), [open, rowIds]);
  // Nothing is checked when the dialog opens.
  useEffect(() => {
    if (open) setSelected(new Set());
  }, [open]);
  // Selections of characters no longer listed are dropped.
  useEffect(() => {
    setSelected((previous) => {
      const ids = new Set(rowIds.split('\n'));
      const kept = [...previous].filter((id) => ids.has(id));
      return kept.length === previous.size ? previous : new Set(kept);
    });
  }, [rowIds]);

  const pageCount = Math.max(1, Math.ceil(rows.length / VOICE_ROWS_PER_PAGE));
  const current = Math.min(page, pageCount - 1);
  const shown = useMemo(() => rows.slice(current * VOICE_ROWS_PER_PAGE, (current + 1) * VOICE_ROWS_PER_PAGE), [rows, current]);
  const now = useNow(open && rows.some((row) => row.job?.status === 'running'));

  const selectable = rows.filter((row) => !busy(row.job));
  const selectedCount = rows.filter((row) => selected.has(row.id)).length;
  const allState: boolean | 'indeterminate' =
    selectedCount === 0 ? false : selectable.length > 0 && selectable.every((row) => selected.has(row.id)) ? true : 'indeterminate';

  const toggleRow = (id: string, on: boolean) =>
    setSelected((previous) => {
      const next = new Set(previous);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  const toggleAll = () =>
    setSelected((previous) =>
      allState === true
        ? new Set([...previous].filter((id) => !selectable.some((row) => row.id === id)))
        : new Set([...previous, ...selectable.map((row) => row.id)]),
    );

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="w-[min(56rem,calc(100vw-2rem))]" closeLabel={t('close')}>
        <DialogHeader>
          <DialogTitle>{t('title')}</DialogTitle>
          <DialogDescription>{t('description')}</DialogDescription>
        </DialogHeader>

        <div className="flex flex-col gap-2">
          <div className="flex flex-wrap items-center gap-3 text-sm">
            <span className="text-muted-foreground">{t('bulk')}</span>
            <Button
              type="button"
              size="sm"
              disabled={!onGenerate}
              aria-busy={generating || undefined}
              onClick={() => onGenerate?.(rows.filter((row) => selected.has(row.id)).map((row) => row.id))}
            >
              {generating && <Loader2 className="animate-spin" aria-hidden />}
              {t('generate')}
            </Button>
            <label className="flex items-center gap-1.5">
              <Checkbox checked={skipExisting} onCheckedChange={(value) => onSkipExistingChange(value === true)} />
              {t('skipExisting')}
            </label>
            <label className="flex items-center gap-1.5">
              <Checkbox checked={skipWithoutDialogue} onCheckedChange={(value) => onSkipWithoutDialogueChange(value === true)} />
              {t('skipWithoutDialogue')}
            </label>
          </div>
          <p className="text-xs text-muted-foreground" title={storyboardStatusTitle || undefined}>
            {storyboardStatus?.trim() || t('noProjectData')}
          </p>
        </div>

        <div className="overflow-x-auto rounded-md border border-border">
          <table className="w-full text-left text-sm">
            <thead className="bg-muted/50 text-xs text-muted-foreground">
              <tr>
                <th scope="col" className="w-10 p-2">
                  <Checkbox checked={allState} onCheckedChange={toggleAll} disabled={selectable.length === 0} aria-label={t('selectAll')} />
                </th>
                <th scope="col" className="p-2">
                  {t('name')}
                </th>
                <th scope="col" className="p-2">
                  {t('dialogueCount')}
                </th>
                <th scope="col" className="p-2">
                  {t('status')}
                </th>
                <th scope="col" className="p-2">
                  {t('upload')}
                </th>
              </tr>
            </thead>
            <tbody>
              {shown.length === 0 ? (
                <tr>
                  <td colSpan={5} className="p-6 text-center text-muted-foreground">
                    {t('empty')}
                  </td>
                </tr>
              ) : (
                shown.map((row) => {
                  const rowBusy = busy(row.job);
                  return (
                    <tr key={row.id} className="border-t border-border" data-testid="voice-row">
                      <td className="p-2">
                        <Checkbox
                          checked={selected.has(row.id)}
                          disabled={rowBusy}
                          onCheckedChange={(value) => toggleRow(row.id, value === true)}
                          aria-label={t('selectRow', { name: row.name })}
                        />
                      </td>
                      <td className="p-2 text-foreground">{row.name}</td>
                      <td className="p-2 text-muted-foreground">{row.dialogue}</td>
                      <td className="p-2 text-xs">
                        <RowStatus row={row} now={now} onVoiceError={onVoiceError} />
                      </td>
                      <td className="p-2">
                        <Button
                          type="button"
                          size="sm"
                          variant="outline"
                          disabled={!onUpload || rowBusy || uploading}
                          onClick={() => onUpload?.(row.id)}
                          aria-label={t('uploadFor', { name: row.name })}
                        >
                          {t('uploadButton')}
                        </Button>
                      </td>
                    </tr>
                  );
                })
              )}
            </tbody>
          </table>
        </div>

        <nav className="flex items-center justify-between gap-2 text-sm" aria-label={t('pager')}>
          <Button type="button" size="sm" variant="outline" disabled={current === 0} onClick={() => setPage(current - 1)}>
            {t('previous')}
          </Button>
          <span className="text-muted-foreground" aria-live="polite">
            {t('pageLine', { page: current + 1, pages: pageCount, total: rows.length })}
          </span>
          <Button type="button" size="sm" variant="outline" disabled={current >= pageCount - 1} onClick={() => setPage(current + 1)}>
            {t('next')}
          </Button>
        </nav>

        <DialogFooter>
          <Button type="button" variant="outline" onClick={() => onOpenChange(false)}>
            {t('close')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
