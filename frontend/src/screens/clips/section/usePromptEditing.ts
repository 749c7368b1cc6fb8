import { useCallback, useEffect, useMemo, useState } from 'react';
import type { TFunction } from 'i18next';
import { toast } from 'sonner';
import { errorText } from '../../../lib/errorText';
import type { TaskService } from '../../../services/cloud-tasks';
import type { Project } from '../../../services/projects';
import type { TextLanguage } from '../../assets';
import { groupPromptFilePath, groupTitle, writeGroupOverride } from '../../groups';
import { dispatchArtifactUpdated } from '../../workspace';
import { PROMPT_HIGHLIGHT_MS } from '../cards/GroupCard';
import { promptViewDiffers } from '../data/savedOverrides';
import { clipsText } from '../model/language';
import { optimisePromptBody, type OptimiseGoal } from '../prompt/data/optimisePrompt';
import { storeGroupOverride } from '../prompt/data/storeOverride';
import type { EditorReferenceSource } from '../prompt/model/promptEditor';
import type { SavePromptInput } from '../prompt/PromptEditorDialog';
import type { ClipSection, ClipSectionStore, SectionGroup } from './useClipSection';
import type { Generation } from './useGeneration';
import { provisionalEditorSource, type Plans } from './usePlans';
import type { RunningWork } from './useRunningWork';

// A group's prompt: the editor opened on it (with its override as saved now, stepping through the
// listed groups), its save, the rewrite of its body, and the restore of the system prompt. A saved
// or restored prompt highlights its card for a moment.

export interface UsePromptEditingInput {
  /** The section's texts (`clips.section`). */
  t: TFunction;
  project: Project;
  language: TextLanguage;
  store: ClipSectionStore;
  taskService: () => Promise<TaskService>;
  section: Pick<ClipSection, 'requestReload'>;
  /** The confirmed groups the editor steps through. */
  visible: SectionGroup[];
  plans: Plans;
  tailFrame: boolean;
  generation: Pick<Generation, 'saved' | 'groupNow'>;
  running: Pick<RunningWork, 'setSavingPrompt'>;
}

export function usePromptEditing({
  t,
  project,
  language,
  store,
  taskService,
  section,
  visible,
  plans: planState,
  tailFrame,
  generation,
  running,
}: UsePromptEditingInput) {
  const projectId = project.id;
  const { plans, planSource } = planState;
  const { saved, groupNow } = generation;
  const { setSavingPrompt } = running;

  const [highlighted, setHighlighted] = useState<string | null>(null);

  // The system prompt and references of the group as its file holds it when pressed: after a
  // regroup since the page loaded, its key holds other shots than the card showed.
  const restorePrompt = useCallback(
    async (group: SectionGroup) => {
      setSavingPrompt(true);
      try {
        const fresh = await groupNow(group);
        if (!fresh) throw new Error(clipsText(language, 'generation.groupGone', { title: groupTitle(group, language) }));
        await writeGroupOverride(
          store,
          projectId,
          fresh.partNum,
          fresh.groupKey,
          {
            prompt: fresh.systemPrompt,
            referenceAssetInfos: fresh.systemReferenceAssetInfos,
            referenceSelectionManual: false,
            referenceSelectionTouched: false,
            updatedAt: Math.floor(Date.now() / 1000),
          },
          project.projectType,
        );
        setHighlighted(group.id);
        dispatchArtifactUpdated({ projectId, artifact: 'video-groups', changedFiles: [groupPromptFilePath(group.partNum)] });
      } catch (error) {
        toast.error(t('actions.restoreFailed', { error: errorText(error) }));
      } finally {
        setSavingPrompt(false);
        section.requestReload();
      }
    },
    [store, projectId, project, language, t, section, setSavingPrompt, groupNow],
  );

  // ---- the prompt editor ---------------------------------------------------------------------------
  const [editingId, setEditingId] = useState<string | null>(null);
  // The edited group as its saved override reads when the editor opened.
  const [editingSaved, setEditingSaved] = useState<SectionGroup | null>(null);
  const listed = visible.find((group) => group.id === editingId) ?? null;
  const editing = listed && editingSaved?.id === listed.id ? editingSaved : listed;
  const editingStale = !!listed && editing !== listed && promptViewDiffers(editing!, listed);
  // The plan of an edited group the list does not show (stepped to from another episode).
  const [editorPlan, setEditorPlan] = useState<{ id: string; source: EditorReferenceSource } | null>(null);
  const episodeGroupsOf = useCallback((group: SectionGroup) => visible.filter((entry) => entry.partNum === group.partNum), [visible]);
  const openEditor = useCallback(
    async (group: SectionGroup) => {
      try {
        const [fresh] = await saved([group]);
        setEditingSaved(fresh);
        setEditingId(group.id);
        if (!plans[group.id]) {
          setEditorPlan(null);
          void planSource(fresh, episodeGroupsOf(group)).then(
            (source) => source && setEditorPlan({ id: group.id, source }),
            // The group's own references stay; its card shows the plan's error where it is listed.
            () => undefined,
          );
        }
        // The cards and plans follow the saved override; an untouched editor takes the new plan.
        if (promptViewDiffers(fresh, group)) section.requestReload();
      } catch (error) {
        toast.error(t('actions.promptReadFailed', { error: errorText(error) }));
      }
    },
    [saved, section, t, plans, planSource, episodeGroupsOf],
  );
  const editingAt = listed ? visible.indexOf(listed) : -1;
  useEffect(() => {
    if (!highlighted) return;
    const timer = setTimeout(() => setHighlighted(null), PROMPT_HIGHLIGHT_MS);
    return () => clearTimeout(timer);
  }, [highlighted]);

  // A plan made from an older override than the one opened stands back until the section reloads.
  // One value per change, so an open editor takes a new plan only when there is one.
  const editorSource = useMemo<EditorReferenceSource>(() => {
    if (!editing) return { adopted: [], notAdopted: [], fixedImageCount: 0 };
    return (
      (!editingStale && plans[editing.id]?.source) ||
      (!editingStale && editorPlan?.id === editing.id && editorPlan.source) ||
      provisionalEditorSource(editing, episodeGroupsOf(editing), tailFrame)
    );
  }, [editing, editingStale, plans, editorPlan, episodeGroupsOf, tailFrame]);

  const savePrompt = useCallback(
    async (group: SectionGroup, input: SavePromptInput) => {
      setSavingPrompt(true);
      try {
        await storeGroupOverride({
          store,
          projectId,
          project,
          episode: group.partNum,
          groupKey: group.groupKey,
          prompt: input.prompt,
          references: input.references,
          manual: input.manual,
          touched: input.touched,
        });
        setHighlighted(group.id);
        dispatchArtifactUpdated({ projectId, artifact: 'video-groups', changedFiles: [groupPromptFilePath(group.partNum)] });
      } finally {
        setSavingPrompt(false);
        section.requestReload();
      }
    },
    [store, projectId, project, section, setSavingPrompt],
  );

  const optimise = useCallback(
    async (body: string, goal: OptimiseGoal, notes: string) =>
      optimisePromptBody({ service: await taskService(), projectId, body, goal, notes, scriptLanguage: project.scriptLanguage, language }),
    [taskService, projectId, project, language],
  );

  const closeEditor = useCallback(() => {
    setEditingId(null);
    setEditingSaved(null);
    setEditorPlan(null);
  }, []);

  return { highlighted, restorePrompt, editing, editingAt, openEditor, editorSource, savePrompt, optimise, closeEditor };
}

export type PromptEditing = ReturnType<typeof usePromptEditing>;
