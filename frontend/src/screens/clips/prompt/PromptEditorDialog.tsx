import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../../lib/errorText';
import { Button, Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle, Input, Spinner, cn, focusRing } from '../../../ui';
import { textLanguage } from '../../assets';
import type { AssetFileIndex, ReferenceAssetInfo } from '../../groups';
import { ReferenceRow, type ReferenceRowData } from '../ReferenceRow';
import type { OptimiseGoal } from './data/optimisePrompt';
import { editorRowData } from './model/editorRows';
import {
  applyNewPlan,
  canMove,
  countsHeader,
  editorSections,
  enabledReferences,
  limitText,
  moveItem,
  openEditor,
  optimiseRefusal,
  promptToSave,
  referenceCounts,
  referenceKey,
  restoreSystem,
  setEnabled,
  setSearch,
  showMore,
  type EditorLimits,
  type EditorReferenceSource,
  type PromptEditorState,
} from './model/promptEditor';
import { OptimiseDialog } from './OptimiseDialog';
// The family's texts join the tables before the first draw.
import '../model/language';

// The group prompt editor: which references a group sends and in which order, the reference
// line and the prompt body. Saving and optimising store the group's override through the caller;
// the dialog cannot be closed while either runs.

/** The group being edited, as the section shows it. */
export interface PromptEditorGroup {
  /** The group's key in its episode's override file. */
  key: string;
  episode: number;
  title: string;
  /** The prompt the editor opens with (the override's, else the system prompt). */
  prompt: string;
  systemPrompt: string;
  /** The user's own reference selection is in force. */
  manual: boolean;
}

export interface SavePromptInput {
  prompt: string;
  references: ReferenceAssetInfo[];
  manual: boolean;
  touched: boolean;
}

export interface PromptEditorDialogProps {
  open: boolean;
  /** null when the group no longer exists. */
  group: PromptEditorGroup | null;
  /** The group's current plan (or its candidates while the plan loads); a new one replaces an untouched list. */
  source: EditorReferenceSource;
  /** The model's limits, with no videos for a model that takes none. */
  limits: EditorLimits;
  hasPrevious: boolean;
  hasNext: boolean;
  onPrevious(): void;
  onNext(): void;
  /** The plan of the group's system references without a manual choice, the tail-frame slot as it was. */
  restoreSource(): Promise<EditorReferenceSource>;
  /** Stores the group's override; rejects on failure. */
  save(input: SavePromptInput): Promise<void>;
  /** The optimised body; rejects on failure. */
  optimise(body: string, goal: OptimiseGoal, notes: string): Promise<string>;
  /** The project folder and asset file index the rows' previews are read from. */
  projectPath: string;
  index: AssetFileIndex;
  /** Opens a video in the player or an image in the image preview. */
  onPreview(row: ReferenceRowData): void;
  onOpenFolder(row: ReferenceRowData): void;
  onClose(): void;
}

type Busy = 'idle' | 'saving' | 'optimising' | 'restoring';

export function PromptEditorDialog(props: PromptEditorDialogProps) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'clips.prompt' });
  const language = textLanguage(i18n.language);
  const id = useId();
  const { group, source } = props;
  const [state, setState] = useState<PromptEditorState | null>(null);
  const [busy, setBusy] = useState<Busy>('idle');
  const [status, setStatus] = useState<{ text: string; success: boolean }>({ text: '', success: false });
  const [optimiseOpen, setOptimiseOpen] = useState(false);

  // A fresh editor for every group opened; a later plan replaces the list of an untouched one.
  const groupId = props.open && group ? `${group.episode}:${group.key}` : null;
  const opened = useRef<{ groupId: string | null; source: EditorReferenceSource | null }>({ groupId: null, source: null });
  useEffect(() => {
    if (!groupId || !group) {
      opened.current = { groupId: null, source: null };
      return;
    }
    if (opened.current.groupId !== groupId) {
      opened.current = { groupId, source };
      setState(openEditor({ source, prompt: group.prompt, manual: group.manual }, language));
      setStatus({ text: '', success: false });
      setOptimiseOpen(false);
    } else if (opened.current.source !== source) {
      opened.current = { groupId, source };
      setState((current) => (current ? applyNewPlan(current, source, language) : current));
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a new group or a new plan changes the list; an open editor keeps the language it opened with
  }, [groupId, source]);

  const counts = state ? referenceCounts(state) : { images: 0, videos: 0, audios: 0 };
  const limit = state ? limitText(counts, props.limits, language) : '';
  const sections = useMemo(() => (state ? editorSections(state, language) : null), [state, language]);
  const idle = busy === 'idle';

  const close = () => {
    if (busy === 'saving' || busy === 'optimising') return;
    setState((current) => (current ? setSearch(current, '') : current));
    props.onClose();
  };

  const update = (change: (current: PromptEditorState) => PromptEditorState) =>
    setState((current) => (current ? change(current) : current));

  const store = async (next: PromptEditorState) =>
    props.save({
      prompt: promptToSave(next, language),
      references: enabledReferences(next.items),
      manual: next.manual,
      touched: next.touched,
    });

  const save = async () => {
    if (!state) return;
    if (!group) {
      toast.error(t('missingGroup'));
      return;
    }
    if (limit) {
      toast.error(limit);
      return;
    }
    if (!promptToSave(state, language)) {
      toast.error(t('emptyPrompt'));
      return;
    }
    setBusy('saving');
    try {
      await store(state);
      toast.success(t('saved', { title: group.title }));
      setBusy('idle');
      props.onClose();
    } catch (error) {
      toast.error(t('saveFailed', { error: errorText(error) }));
      setBusy('idle');
    }
  };

  const startOptimise = () => {
    if (!state) return;
    const refusal = optimiseRefusal(state, props.limits, language);
    if (refusal) {
      toast.error(refusal);
      return;
    }
    setStatus({ text: '', success: false });
    setOptimiseOpen(true);
  };

  const optimise = async (goal: OptimiseGoal, notes: string) => {
    if (!state || !group) return;
    setBusy('optimising');
    setStatus({ text: t('running'), success: false });
    try {
      const body = await props.optimise(state.body, goal, notes);
      const next = { ...state, body };
      setState(next);
      await store(next);
      setStatus({ text: t('optimised'), success: true });
      toast.success(t('optimisedToast'));
      setOptimiseOpen(false);
    } catch (error) {
      setStatus({ text: t('optimiseFailed', { error: errorText(error) }), success: false });
      toast.error(t('optimiseFailedToast', { error: errorText(error) }));
    } finally {
      setBusy('idle');
    }
  };

  const restore = async () => {
    if (!group) return;
    setBusy('restoring');
    try {
      const system = await props.restoreSource();
      update((current) => restoreSystem(current, system, group.systemPrompt, language));
    } catch (error) {
      toast.error(t('restoreFailed', { error: errorText(error) }));
    } finally {
      setBusy('idle');
    }
  };

  const editBody = (body: string) => {
    update((current) => ({ ...current, body }));
    if (status.success) setStatus({ text: '', success: false });
  };

  const searching = Boolean(state?.search.trim());
  const row = (item: PromptEditorState['items'][number]) => {
    const key = referenceKey(item);
    return (
      <ReferenceRow
        key={key}
        row={editorRowData(item, props.projectPath, props.index)}
        canMoveUp={!searching && state !== null && canMove(state, key, -1)}
        canMoveDown={!searching && state !== null && canMove(state, key, 1)}
        disabled={!idle}
        onToggle={(_row, on) => update((current) => setEnabled(current, key, on, language))}
        onMove={(_row, direction) => update((current) => moveItem(current, key, direction, language))}
        onPreview={props.onPreview}
        onOpenFolder={props.onOpenFolder}
      />
    );
  };
  const selectedCount = (sections?.enabled.length ?? 0) + (state?.fixedImageCount ?? 0);
  const nothingShown = sections !== null && sections.enabled.length === 0 && sections.disabledTotal === 0 && !state?.fixedImageCount;

  return (
    <>
      <Dialog open={props.open} onOpenChange={(open) => (open ? undefined : close())}>
        <DialogContent className="w-[min(72rem,calc(100vw-2rem))]" closeLabel={t('close')} aria-describedby={undefined}>
          <DialogHeader>
            <DialogTitle>{t('title', { title: group?.title ?? '' })}</DialogTitle>
          </DialogHeader>

          {state && sections ? (
            <div className="grid max-h-[70vh] gap-4 overflow-hidden md:grid-cols-[2fr_3fr]">
              <section aria-label={t('references')} className="flex min-h-0 flex-col gap-2 text-sm">
                <div className="flex flex-wrap items-center justify-between gap-2">
                  <h3 className="font-medium">{t('references')}</h3>
                  <span data-testid="reference-counts" className="text-xs text-muted-foreground">
                    {countsHeader(counts, props.limits, language)}
                  </span>
                  <Button size="sm" variant="outline" disabled={!idle || !group} onClick={() => void restore()}>
                    {busy === 'restoring' ? <Spinner className="mr-1 size-3" /> : null}
                    {t('restore')}
                  </Button>
                </div>
                <Input
                  type="search"
                  aria-label={t('search')}
                  placeholder={t('search')}
                  value={state.search}
                  onChange={(event) => update((current) => setSearch(current, event.target.value))}
                />
                {limit ? (
                  <p role="alert" className="text-xs text-destructive">
                    {limit}
                  </p>
                ) : null}
                <div className="min-h-0 flex-1 overflow-auto pr-1">
                  {nothingShown ? (
                    <p className="py-4 text-center text-muted-foreground">{state.items.length === 0 ? t('empty') : t('noMatch')}</p>
                  ) : (
                    <>
                      <h4 className="mb-1 text-xs font-medium">{t('selected', { n: selectedCount })}</h4>
                      <ul className="mb-3 flex flex-col gap-1">
                        {state.fixedImageCount > 0 ? (
                          <li className="rounded-md border border-dashed border-border p-2 text-xs">
                            <div className="font-medium">{t('tailFrame')}</div>
                            <div className="text-muted-foreground">{t('tailFrameNote')}</div>
                          </li>
                        ) : null}
                        {sections.enabled.map(row)}
                      </ul>
                      {sections.disabledTotal > 0 ? (
                        <>
                          <h4 className="mb-1 text-xs font-medium">{t('unselected', { n: sections.disabledTotal })}</h4>
                          <ul className="flex flex-col gap-1">{sections.disabled.map(row)}</ul>
                          {sections.remaining > 0 ? (
                            <Button size="sm" variant="ghost" className="mt-1 w-full" onClick={() => update(showMore)}>
                              {t('showMore', { n: sections.remaining })}
                            </Button>
                          ) : null}
                        </>
                      ) : null}
                    </>
                  )}
                </div>
              </section>

              <section className="flex min-h-0 flex-col gap-2 overflow-auto text-sm">
                <label htmlFor={`${id}-reference`} className="font-medium">
                  {t('referenceText')}
                </label>
                <textarea
                  id={`${id}-reference`}
                  rows={4}
                  value={state.referenceText}
                  disabled={!idle}
                  onChange={(event) => update((current) => ({ ...current, referenceText: event.target.value }))}
                  className={cn('w-full rounded-md border border-border bg-card px-3 py-2 text-sm shadow-xs', focusRing)}
                />
                <label htmlFor={`${id}-body`} className="font-medium">
                  {t('body')}
                </label>
                <textarea
                  id={`${id}-body`}
                  rows={14}
                  value={state.body}
                  disabled={!idle}
                  onChange={(event) => editBody(event.target.value)}
                  className={cn('w-full flex-1 rounded-md border border-border bg-card px-3 py-2 font-mono text-xs shadow-xs', focusRing)}
                />
                <p role="status" className="text-xs text-muted-foreground">
                  {status.text}
                </p>
              </section>
            </div>
          ) : null}

          <DialogFooter className="items-center gap-2 sm:justify-between">
            <div className="flex gap-2">
              <Button variant="outline" disabled={!idle || !props.hasPrevious} onClick={props.onPrevious}>
                {t('previous')}
              </Button>
              <Button variant="outline" disabled={!idle || !props.hasNext} onClick={props.onNext}>
                {t('next')}
              </Button>
            </div>
            <div className="flex gap-2">
              <Button variant="outline" disabled={!idle || !state || Boolean(limit)} onClick={startOptimise}>
                {busy === 'optimising' ? <Spinner className="mr-1 size-3" /> : null}
                {busy === 'optimising' ? t('optimising') : t('optimise')}
              </Button>
              <Button disabled={!idle || !state || Boolean(limit)} onClick={() => void save()}>
                {busy === 'saving' ? <Spinner className="mr-1 size-3" /> : null}
                {busy === 'saving' ? t('saving') : t('save')}
              </Button>
            </div>
          </DialogFooter>
        </DialogContent>
      </Dialog>
      <OptimiseDialog
        open={optimiseOpen}
        running={busy === 'optimising'}
        status={optimiseOpen ? status.text : ''}
        onConfirm={(goal, notes) => void optimise(goal, notes)}
        onCancel={() => setOptimiseOpen(false)}
      />
    </>
  );
}
