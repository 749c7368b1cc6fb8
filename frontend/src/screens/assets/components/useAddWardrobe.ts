import { useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../../lib/errorText';
import { nameIdentityKey } from '../../../lib/names';
import { createTaskService } from '../../../services/cloud-tasks';
import { projectStore } from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import { taskCodeFor, type LanguageMode } from '../../workspace';
import { displayFallbackText, textLanguage } from '../model/texts';
import {
  emptyWardrobeDraft,
  loadEpisodeContext,
  designWardrobe,
  loadExistingWardrobes,
  reusableWardrobes,
  saveWardrobe,
  type EpisodeShotContext,
  type ExistingWardrobeOption,
  type WardrobeDraft,
} from '../model/wardrobe';
import { chooseEndShot, chooseStartShot, designProblem, saveProblem } from './addWardrobeForm';

// The add-wardrobe dialog's state and actions: what it loads on opening, how its fields move
// each other, the AI design and the save. The dialog cannot be closed while either runs.

/** Seconds an AI wardrobe design may take. */
export const WARDROBE_DESIGN_TIMEOUT_SECONDS = 300;

export type WardrobeMethod = 'ai' | 'existing';

export interface AddWardrobeOptions {
  projectId: string;
  projectCode: string;
  projectPath: string | null | undefined;
  taskLanguageMode: LanguageMode;
  onSaved?(part: number): void | Promise<void>;
}

export interface AddWardrobeController {
  open: boolean;
  openDialog(): void;
  /** Closes the dialog unless a design or a save runs. */
  requestClose(): void;
  loading: boolean;
  episodes: EpisodeShotContext[];
  episode: EpisodeShotContext | null;
  chooseEpisode(part: string): void;
  draft: WardrobeDraft;
  setName(name: string): void;
  setRequirement(text: string): void;
  setReason(text: string): void;
  setClothing(text: string): void;
  chooseStart(id: string): void;
  chooseEnd(id: string): void;
  method: WardrobeMethod;
  setMethod(method: WardrobeMethod): void;
  /** The reusable wardrobes of the named character. */
  options: ExistingWardrobeOption[];
  chosen: ExistingWardrobeOption | null;
  chooseExisting(id: string): void;
  generating: boolean;
  saving: boolean;
  busy: boolean;
  generate(): Promise<void>;
  save(): Promise<void>;
}

export function useAddWardrobe({
  projectId,
  projectCode,
  projectPath,
  taskLanguageMode,
  onSaved,
}: AddWardrobeOptions): AddWardrobeController {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'assets.addWardrobe' });
  const language = textLanguage(i18n.language);
  const [open, setOpen] = useState(false);
  const [loading, setLoading] = useState(false);
  const [episodes, setEpisodes] = useState<EpisodeShotContext[]>([]);
  const [existing, setExisting] = useState<ExistingWardrobeOption[]>([]);
  const [part, setPart] = useState<number | null>(null);
  const [draft, setDraft] = useState<WardrobeDraft>(emptyWardrobeDraft);
  const [method, setMethod] = useState<WardrobeMethod>('ai');
  const [chosenId, setChosenId] = useState('');
  const [generating, setGenerating] = useState(false);
  const [saving, setSaving] = useState(false);
  // Guards double clicks and closing between a click and the state it sets.
  const busyRef = useRef(false);
  // A load answers only the opening that started it.
  const loadToken = useRef(0);

  const episode = useMemo(() => episodes.find((e) => e.partNum === part) ?? null, [episodes, part]);
  const options = useMemo(() => reusableWardrobes(existing, draft.name), [existing, draft.name]);
  const chosen = useMemo(() => options.find((option) => option.id === chosenId) ?? null, [options, chosenId]);

  const reset = () => {
    setEpisodes([]);
    setExisting([]);
    setPart(null);
    setDraft(emptyWardrobeDraft());
    setMethod('ai');
    setChosenId('');
  };

  const openDialog = () => {
    if (busyRef.current) return;
    reset();
    setOpen(true);
    setLoading(true);
    const token = ++loadToken.current;
    const current = () => token === loadToken.current;
    // The episodes and the outfits offered for reuse are for showing: a storyboard or wardrobe file
    // that does not read offers none, and says so.
    const tellFallback = (fallback: { path: string; reason: string }) => {
      if (current()) toast.warning(displayFallbackText(language, fallback), { id: `add-wardrobe-fallback:${fallback.path}` });
    };
    Promise.all([loadEpisodeContext(projectStore, projectId, tellFallback), loadExistingWardrobes(projectStore, projectId, tellFallback)])
      .then(([loadedEpisodes, loadedExisting]) => {
        if (!current()) return;
        setEpisodes(loadedEpisodes);
        setExisting(loadedExisting);
        setPart(loadedEpisodes[0]?.partNum ?? null);
        if (loadedEpisodes.length === 0) toast.warning(t('noEpisodes'));
      })
      .catch((error: unknown) => {
        if (current()) toast.error(t('loadFailed', { error: errorText(error) }));
      })
      .finally(() => {
        if (current()) setLoading(false);
      });
  };

  const close = () => {
    loadToken.current += 1;
    setLoading(false);
    setOpen(false);
    reset();
  };

  const requestClose = () => {
    if (!busyRef.current) close();
  };

  const patch = (change: Partial<WardrobeDraft>) => setDraft((d) => ({ ...d, ...change }));
  const shotIds = episode?.scenes.map((shot) => shot.id) ?? [];

  const setName = (name: string) => {
    patch({ name });
    if (chosen && nameIdentityKey(name) !== nameIdentityKey(chosen.roleName)) setChosenId('');
  };

  const chooseEpisode = (value: string) => {
    const next = Number(value);
    if (!Number.isFinite(next) || next === part) return;
    setPart(next);
    patch({ fromSc: '', toSc: '' });
  };

  const chooseExisting = (id: string) => {
    const option = options.find((o) => o.id === id);
    if (!option) return;
    setChosenId(id);
    patch({ redesignReason: option.redesignReason, clothing: option.clothing });
  };

  const generate = async () => {
    if (busyRef.current) return;
    const problem = designProblem(draft, episode, language);
    if (problem) {
      toast.warning(problem);
      return;
    }
    if (!episode) return;
    busyRef.current = true;
    setGenerating(true);
    try {
      const design = await designWardrobe({
        store: projectStore,
        projectId,
        projectCode: projectCode || projectCodeOf(projectId),
        part: episode.partNum,
        draft,
        language,
        taskCode: taskCodeFor('wardrobeDesign', taskLanguageMode),
        timeoutSeconds: WARDROBE_DESIGN_TIMEOUT_SECONDS,
        client: () => createTaskService(),
      });
      patch(design);
      toast.success(t('generated'));
    } catch (error) {
      toast.error(t('generateFailed', { error: errorText(error) }));
    } finally {
      busyRef.current = false;
      setGenerating(false);
    }
  };

  const save = async () => {
    if (busyRef.current) return;
    const problem = saveProblem(draft, episode, method, chosen, language);
    if (problem) {
      toast.warning(problem);
      return;
    }
    if (!episode) return;
    busyRef.current = true;
    setSaving(true);
    try {
      await saveWardrobe({ store: projectStore, projectId, projectPath: projectPath ?? '', draft, episode, method, chosen, language });
      close();
      await onSaved?.(episode.partNum);
      toast.success(t('added'));
    } catch (error) {
      toast.error(t('addFailed', { error: errorText(error) }));
    } finally {
      busyRef.current = false;
      setSaving(false);
    }
  };

  return {
    open,
    openDialog,
    requestClose,
    loading,
    episodes,
    episode,
    chooseEpisode,
    draft,
    setName,
    setRequirement: (requirement) => patch({ requirement }),
    setReason: (redesignReason) => patch({ redesignReason }),
    setClothing: (clothing) => patch({ clothing }),
    chooseStart: (id) => patch(chooseStartShot(draft, shotIds, id)),
    chooseEnd: (id) => patch(chooseEndShot(draft, shotIds, id)),
    method,
    setMethod,
    options,
    chosen,
    chooseExisting,
    generating,
    saving,
    busy: generating || saving,
    generate,
    save,
  };
}
