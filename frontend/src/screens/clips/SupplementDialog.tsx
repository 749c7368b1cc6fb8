import { Play, Save, Sparkles } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { isDamagedProjectFileError, readForDisplay, readProjectFileSettled, type DisplayFallback } from '../../services/projects';
import {
  Badge,
  Button,
  Checkbox,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '../../ui';
import { textLanguage } from '../assets';
import { requireReadableContext } from '../groups';
import { DisplayFallbackNotice } from '../workspace';
import type { SupplementDialogEnv, SupplementDialogRequest, SupplementModelChoice } from './supplement/dialog/env';
import { projectFileUrl } from './runtime/projectFileUrl';
import { ReferenceAreas } from './supplement/dialog/ReferenceAreas';
import { RevisionList } from './supplement/dialog/RevisionList';
import {
  addReferences,
  dialogRevisions,
  groupRunningEntries,
  initialSelection,
  moveReference,
  refreshAutomaticReferences,
  removeReference,
  runningNotes,
  selectionSeconds,
  selectionSummary,
  shotTexts,
  stateForSelection,
  toggleShot,
  type ReferenceArea,
  type ReferenceChange,
  type SavedSelection,
} from './supplement/model/dialogState';
import { SUPPLEMENT_TASK_LIMIT, supplementFolder } from './supplement/model/files';
import type { SupplementGroup } from './supplement/model/groups';
import type { SupplementReference } from './supplement/model/references';
import { mergeReferenceLine } from './supplement/model/prompt';
import { listRevisions, type SupplementRevision } from './supplement/model/revisions';
import './model/language';

// A group's clip revision dialog: the user ticks adjacent shots, sees the neighbouring clips,
// edits the prompt, assembles the two reference areas, picks a model and starts generations; the
// revisions of the selection are listed with the running ones first. Everything outside the
// dialog comes in through `env`. A generation reads the reference context when it starts and
// checks the gathered items of the list against it; a selection whose saved entry could not be
// read shows as unsaved, named above the list, and is neither saved nor generated.

export interface SupplementDialogProps<M extends SupplementModelChoice = SupplementModelChoice> {
  open: boolean;
  group: SupplementGroup;
  env: SupplementDialogEnv<M>;
  onClose(): void;
}

const NOTHING_SAVED: SavedSelection = { references: null, prompt: '' };

export function SupplementDialog<M extends SupplementModelChoice>({ open, group, env, onClose }: SupplementDialogProps<M>) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'clips.supplement.dialog' });
  const language = textLanguage(i18n.language);
  const order = useMemo(() => group.scenes.map((scene) => scene.sceneId), [group.scenes]);

  const [selection, setSelection] = useState<string[]>(() => initialSelection(order));
  const [references, setReferences] = useState<SupplementReference[]>([]);
  const [prompt, setPrompt] = useState('');
  const [loading, setLoading] = useState(true);
  const [modelIndex, setModelIndex] = useState(0);
  const [revisionFiles, setRevisionFiles] = useState<SupplementRevision[]>([]);
  const [revisionFallbacks, setRevisionFallbacks] = useState<DisplayFallback[]>([]);
  // The selection's saved references and prompt that could not be read: shown as none, named.
  const [savedUnread, setSavedUnread] = useState<{ fallback: DisplayFallback; message: string } | null>(null);
  const [removing, setRemoving] = useState<ReadonlySet<string>>(new Set());

  // The newest state of the dialog for callbacks that finish later; only the newest load applies.
  const latest = useRef({ references, prompt, env, language, scenes: group.scenes });
  latest.current = { references, prompt, env, language, scenes: group.scenes };
  const loadSeq = useRef(0);

  const loadSelection = useCallback(async (next: string[], opening: boolean) => {
    const seq = ++loadSeq.current;
    setLoading(true);
    const { env: current } = latest.current;
    const read = next.length === 0 ? null : await readProjectFileSettled(() => current.loadSaved(next));
    if (seq !== loadSeq.current) return;
    const unread =
      read && !read.ok
        ? {
            fallback: isDamagedProjectFileError(read.error)
              ? { path: read.error.relativePath, reason: read.error.reason }
              : { path: supplementFolder(next), reason: errorText(read.error) || String(read.error) },
            message: errorText(read.error) || String(read.error),
          }
        : null;
    setSavedUnread(unread);
    // An entry that could not be read is named above the list; saving or generating the selection is refused while it stands.
    const saved = read?.ok ? read.value : NOTHING_SAVED;
    const state = stateForSelection({
      scenes: latest.current.scenes,
      selection: next,
      saved,
      current: opening ? [] : latest.current.references,
      context: current.referenceContext,
      project: current.project,
      language: latest.current.language,
      opening,
    });
    setReferences(state.references);
    setPrompt(state.prompt);
    setLoading(false);
  }, []);

  // Opening (or another group): the first shot, its saved references and prompt, the first model.
  // A reload of the same group (a new status or output) keeps what the user has made.
  useEffect(() => {
    if (!open) return;
    const first = initialSelection(latest.current.scenes.map((scene) => scene.sceneId));
    setSelection(first);
    setModelIndex(0);
    void loadSelection(first, true);
  }, [open, group.id, loadSelection]);

  const refreshRevisions = useCallback(async () => {
    // The revisions shown; a folder that cannot be listed shows none and is named above the list.
    const told: DisplayFallback[] = [];
    const names =
      selection.length === 0
        ? []
        : await readForDisplay(() => latest.current.env.listRevisionFiles(selection), [] as string[], {
            path: supplementFolder(selection),
            tell: (fallback) => told.push(fallback),
          });
    setRevisionFallbacks(told);
    setRevisionFiles(listRevisions(group, selection, names));
  }, [group, selection]);

  useEffect(() => {
    if (open) void refreshRevisions();
  }, [open, refreshRevisions, group.outputPath, group.status]);

  const limit = env.taskLimit ?? SUPPLEMENT_TASK_LIMIT;
  const groupRunning = groupRunningEntries(env.runningEntries, group.sceneIds);
  const notes = runningNotes(groupRunning.length, env.runningEntries.length, language, limit);
  const revisions = dialogRevisions(groupRunning, revisionFiles, language);
  const model = env.modelOptions[modelIndex] ?? env.modelOptions[0] ?? null;
  // This dialog's own clicks, and every removal the window runs (one started before it opened too).
  const removingNow = useMemo(() => new Set([...removing, ...(env.removingPaths ?? [])]), [removing, env.removingPaths]);

  const toggle = (sceneId: string) => {
    const outcome = toggleShot(order, selection, sceneId, language);
    if (!outcome.ok) {
      toast.warning(outcome.warning);
      return;
    }
    setSelection(outcome.selection);
    void loadSelection(outcome.selection, false);
  };

  const apply = (change: ReferenceChange) => {
    setReferences(change.references);
    setPrompt(change.prompt);
  };

  const addFrom = async (
    pick: (area: ReferenceArea, refs: readonly SupplementReference[]) => Promise<SupplementReference[]>,
    area: ReferenceArea,
  ) => {
    const added = await pick(area, latest.current.references).catch((error: unknown) => {
      toast.error(errorText(error));
      return [];
    });
    if (added.length === 0) return;
    // The prompt may have been edited while the picker was open: merge into the newest text.
    apply(addReferences(latest.current.references, latest.current.prompt, added, latest.current.language));
  };

  // Saving over an entry that could not be read would lose it.
  const refusedUnread = () => {
    if (!savedUnread) return false;
    toast.error(t('savedUnreadable', { error: savedUnread.message }));
    return true;
  };

  const savePrompt = async () => {
    if (selection.length === 0 || refusedUnread()) return;
    try {
      await env.savePrompt(selection, prompt);
      toast.success(t('promptSaved'));
    } catch (error) {
      toast.error(t('savePromptFailed', { error: errorText(error) }));
    }
  };

  const generate = async () => {
    if (refusedUnread()) return;
    const request: SupplementDialogRequest<M> = {
      selectedSceneIds: [...selection],
      prompt: prompt.trim(),
      references: [...references],
      model,
      durationSeconds: selectionSeconds(group.scenes, selection),
      contextVideos: [...env.contextVideos],
    };
    const warning = env.check?.(request) ?? null;
    if (warning) {
      toast.warning(warning);
      return;
    }
    try {
      // The references were gathered from what the load could read: while a file is named unreadable, nothing is sent.
      requireReadableContext(env.referenceContext, language);
      // And from the asset files as they were then: read again now, a gathered item whose file
      // changed or went is updated in the list, shown, and nothing is saved or sent this time.
      const read = await readProjectFileSettled(() => env.readReferenceContext());
      if (!read.ok) throw new Error(t('contextUnreadable', { error: errorText(read.error) || String(read.error) }));
      const refreshed = refreshAutomaticReferences(request.references, group.scenes, request.selectedSceneIds, read.value);
      if (refreshed.changed.length > 0) {
        apply({
          references: refreshed.references,
          prompt: mergeReferenceLine(latest.current.prompt, refreshed.references, latest.current.language),
        });
        toast.warning(t('referencesChanged', { names: refreshed.changed.join(t('referencesChangedSeparator')) }));
        return;
      }
      await env.saveReferences(request.selectedSceneIds, request.references);
      await env.generate(request);
    } catch (error) {
      toast.error(errorText(error));
    }
    await refreshRevisions();
  };

  const removeSubtitles = async (revision: SupplementRevision) => {
    setRemoving((current) => new Set(current).add(revision.path));
    try {
      await env.removeSubtitles(revision);
    } catch (error) {
      toast.error(errorText(error));
    } finally {
      setRemoving((current) => {
        const next = new Set(current);
        next.delete(revision.path);
        return next;
      });
    }
    await refreshRevisions();
  };

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="flex max-h-[90vh] w-[min(72rem,calc(100vw-2rem))] flex-col" closeLabel={t('close')}>
        <DialogHeader>
          <DialogTitle>{t('title', { title: group.title })}</DialogTitle>
          <DialogDescription>{t('description')}</DialogDescription>
        </DialogHeader>
        <div className="grid min-h-0 flex-1 grid-cols-1 gap-4 overflow-y-auto pr-1 lg:grid-cols-2" aria-busy={loading}>
          <div className="flex flex-col gap-4">
            <section aria-labelledby="supplement-shots" className="flex flex-col gap-2">
              <div className="flex flex-wrap items-baseline gap-2">
                <h3 id="supplement-shots" className="text-sm font-semibold">
                  {t('selectShots')}
                </h3>
                <span className="text-xs text-muted-foreground">{t('selectHint')}</span>
              </div>
              <p className="text-xs">
                <span className="text-muted-foreground">{t('currentSelection')}</span>{' '}
                <span data-testid="supplement-selection">{selectionSummary(group.scenes, selection, language)}</span>
              </p>
              <ul className="flex flex-col gap-1">
                {group.scenes.map((scene) => {
                  const texts = shotTexts(scene, language);
                  const id = `supplement-shot-${scene.sceneId}`;
                  return (
                    <li key={scene.sceneId} className="flex items-start gap-2 rounded-md border border-border p-2">
                      <Checkbox
                        id={id}
                        checked={selection.includes(scene.sceneId)}
                        onCheckedChange={() => toggle(scene.sceneId)}
                        aria-describedby={`${id}-detail`}
                        className="mt-0.5"
                      />
                      <span className="flex min-w-0 flex-col">
                        <label htmlFor={id} className="text-sm font-medium">
                          {texts.label}
                        </label>
                        <span id={`${id}-detail`} className="line-clamp-2 text-xs text-muted-foreground">
                          {texts.detail}
                        </span>
                      </span>
                    </li>
                  );
                })}
              </ul>
            </section>

            <section className="flex flex-col gap-2">
              <div className="flex items-center justify-between gap-2">
                <label htmlFor="supplement-prompt" className="text-sm font-semibold">
                  {t('prompt')}
                </label>
                <Button type="button" size="sm" variant="outline" disabled={selection.length === 0} onClick={() => void savePrompt()}>
                  <Save aria-hidden />
                  {t('savePrompt')}
                </Button>
              </div>
              <textarea
                id="supplement-prompt"
                value={prompt}
                onChange={(event) => setPrompt(event.target.value)}
                rows={12}
                className="w-full rounded-md border border-border bg-card p-2 font-mono text-xs text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
              />
            </section>

            <ContextVideos env={env} />
          </div>

          <div className="flex flex-col gap-4">
            <section aria-labelledby="supplement-generate" className="flex flex-col gap-2 rounded-md border border-border p-3">
              <h3 id="supplement-generate" className="sr-only">
                {t('generate')}
              </h3>
              <div className="flex flex-wrap items-center gap-2">
                <Select
                  value={model ? String(env.modelOptions.indexOf(model)) : undefined}
                  onValueChange={(value) => setModelIndex(Number(value))}
                  disabled={env.modelOptions.length === 0}
                >
                  <SelectTrigger aria-label={t('model')} className="w-64">
                    <SelectValue placeholder={t('modelNotLoaded')} />
                  </SelectTrigger>
                  <SelectContent>
                    {env.modelOptions.map((option, index) => (
                      <SelectItem key={`${index}-${option.task_code}`} value={String(index)}>
                        {option.name}
                      </SelectItem>
                    ))}
                  </SelectContent>
                </Select>
                <Button type="button" disabled={notes.atLimit} onClick={() => void generate()}>
                  <Sparkles aria-hidden />
                  {t('generate')}
                </Button>
              </div>
              <div role="status" className="flex flex-col gap-0.5 text-xs">
                {notes.lines.map((line) => (
                  <span key={line} className={notes.atLimit ? 'text-destructive' : 'text-muted-foreground'}>
                    {line}
                  </span>
                ))}
              </div>
            </section>

            <DisplayFallbackNotice fallbacks={savedUnread ? [savedUnread.fallback, ...revisionFallbacks] : revisionFallbacks} />
            <RevisionList
              entries={revisions}
              language={language}
              removing={removingNow}
              onRemoveSubtitles={(revision) => void removeSubtitles(revision)}
              onPlay={env.play}
              onOpenFolder={env.openFolder}
            />

            <ReferenceAreas
              references={references}
              limits={env.limits}
              projectPath={env.projectPath}
              language={language}
              onMove={(refId, area) => apply(moveReference(references, prompt, refId, area, language))}
              onRemove={(refId) => apply(removeReference(references, prompt, refId, language))}
              onUpload={(area) => void addFrom(env.upload, area)}
              onAddAssets={(area) => void addFrom(env.openAssetPicker, area)}
            />
          </div>
        </div>
      </DialogContent>
    </Dialog>
  );
}

function ContextVideos<M extends SupplementModelChoice>({ env }: { env: SupplementDialogEnv<M> }) {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.supplement.dialog' });
  const size = env.videoSize;
  const portrait = !!size && size.height > size.width;
  return (
    <section aria-labelledby="supplement-context" className="flex flex-col gap-2">
      <div className="flex items-baseline gap-2">
        <h3 id="supplement-context" className="text-sm font-semibold">
          {t('contextVideos')}
        </h3>
        <span className="text-xs text-muted-foreground">{t('contextHint')}</span>
      </div>
      <ul className="grid grid-cols-1 gap-2 sm:grid-cols-3">
        {env.contextVideos.map((video) => {
          const frame = portrait
            ? { className: 'mx-auto h-40', style: { aspectRatio: `${size?.width} / ${size?.height}` } }
            : { className: 'aspect-video w-full', style: undefined };
          const thumbnail = projectFileUrl(env.projectPath, video.thumbnailPath);
          return (
            <li key={`${video.role}-${video.title}`} className="flex flex-col gap-1 rounded-md border border-border p-2">
              <Badge variant="secondary" className="w-fit">
                {t(`contextRole.${video.role}`)}
              </Badge>
              <span className="truncate text-xs font-medium">{video.title}</span>
              {video.videoPath ? (
                <button
                  type="button"
                  onClick={() => env.play(video.videoPath)}
                  aria-label={t('playContext', { title: video.title })}
                  style={frame.style}
                  className={`${frame.className} relative flex items-center justify-center overflow-hidden rounded bg-muted focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring`}
                >
                  {thumbnail && <img src={thumbnail} alt="" className="absolute inset-0 size-full object-cover" />}
                  <Play className="relative size-6 text-foreground drop-shadow" aria-hidden />
                </button>
              ) : (
                <span
                  style={frame.style}
                  className={`${frame.className} flex items-center justify-center rounded bg-muted text-xs text-muted-foreground`}
                >
                  {t('noContextVideo')}
                </span>
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
