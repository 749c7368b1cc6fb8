import { useCallback, useRef, useState } from 'react';
import { toast } from 'sonner';
import { createTaskService } from '../../../services/cloud-tasks';
import type { Project } from '../../../services/projects';
import { workspaceTaskRegistry } from '../../../services/workspace-tasks';
import type { TextLanguage } from '../../assets';
import { buildGroupPromptView, loadGroupReferenceContext, type GroupShot, type IgnoreListReader } from '../../groups';
import {
  dispatchArtifactUpdated,
  videoGroupingTaskCode,
  type SectionStatusPublisher,
  type VideoClipModelOption,
  type VideoProfileId,
} from '../../workspace';
import { runAiGrouping, type GroupingTaskClient } from '../grouping/data/aiGroupingRun';
import type { SeedingSource } from '../grouping/data/groupSeeding';
import { saveEditedGroups, type SaveEditedGroupsResult } from '../grouping/data/saveEditedGroups';
import { gateAiGrouping } from '../grouping/model/aiGrouping';
import type { ClipSectionStore, SectionLoaded } from './useClipSection';

// Grouping from the section's bar: the AI grouping of the chosen episodes (asking first when some
// of them are generating clips) and the groups editor's save. Both write the group files, the
// episode states and the seeded prompt overrides, announce them and reload the section.

export interface UseGroupingInput {
  project: Project;
  sectionId: string;
  language: TextLanguage;
  store: ClipSectionStore;
  status: SectionStatusPublisher;
  loaded: SectionLoaded | null;
  model: VideoClipModelOption | null;
  profileId: VideoProfileId;
  /** Episodes whose clips are being generated now. */
  generating: readonly number[];
  reload(): void;
  /** The page keeps what grouping makes busy (its reloads wait for it). */
  setGroupingEpisodes(update: (current: number[]) => number[]): void;
  setSavingGroups(saving: boolean): void;
  /** The ignore list's reader (the storyboard family's), for the references the overrides are seeded with. */
  readIgnoreList: IgnoreListReader;
  /** The cloud client of the grouping chat; the window's task service unless given. */
  client?: () => Promise<GroupingTaskClient>;
  /** An AI grouping saved these episodes (the list opens on the first). */
  grouped?(episodes: readonly number[]): void;
}

export function useGrouping(input: UseGroupingInput) {
  const [blocked, setBlocked] = useState<{ blocked: number[]; runnable: number[]; skipGrouped: boolean } | null>(null);
  const latest = useRef(input);
  latest.current = input;

  // The overrides are seeded from the references' files as they are now: one that cannot be read
  // stops the seeding, naming it, before any override file is replaced.
  const seeding = useCallback((): SeedingSource => {
    const { project, language, store, readIgnoreList } = latest.current;
    return {
      referenceContext: () => loadGroupReferenceContext(store, project.id, project, readIgnoreList, language),
      systemPromptOf: (group, context) => buildGroupPromptView(project, group, null, context, language).systemPrompt,
    };
  }, []);

  const announce = useCallback((paths: readonly string[]) => {
    dispatchArtifactUpdated({ projectId: latest.current.project.id, artifact: 'video-groups', changedFiles: [...paths] });
  }, []);

  const run = useCallback(
    async (episodes: readonly number[], skipGrouped: boolean) => {
      const { project, sectionId, language, store, status, profileId, model, reload } = latest.current;
      const result = await runAiGrouping(
        {
          projectId: project.id,
          sectionId,
          projectPath: project.projectPath ?? '',
          projectType: project.projectType,
          language,
          profile: profileId,
          taskCode: videoGroupingTaskCode(model?.profile_id ?? profileId),
          store,
          client: latest.current.client ?? createTaskService,
          registry: workspaceTaskRegistry,
          status: { success: status.success, warning: status.warning, error: status.error },
          notify: {
            info: (text) => void toast.info(text),
            success: (text) => void toast.success(text),
            warning: (text) => void toast.warning(text),
            error: (text) => void toast.error(text),
          },
          busy: {
            mark: (marked) => latest.current.setGroupingEpisodes((current) => [...new Set([...current, ...marked])]),
            release: (released) => latest.current.setGroupingEpisodes((current) => current.filter((n) => !released.includes(n))),
          },
          seeding: seeding(),
          announce,
          reload,
        },
        episodes,
        skipGrouped,
      );
      if (result.saved.length > 0) latest.current.grouped?.(result.saved);
    },
    [announce, seeding],
  );

  /** "AI 帮我分组" for the chosen episodes (all with shots when none is chosen). */
  const startAiGrouping = useCallback(
    (chosen: readonly number[], skipGrouped: boolean) => {
      const { loaded, model, generating, language } = latest.current;
      const withShots = [...new Set((loaded?.shots ?? []).map((shot) => shot.partNum))].filter((n) => n > 0);
      // Which of them are grouped the run reads from their group files when it starts.
      const gate = gateAiGrouping({ optionsLoaded: model !== null, chosen, withShots, generating }, language);
      if (gate.kind === 'refused') {
        toast.info(gate.message);
        return;
      }
      if (gate.kind === 'blocked') {
        setBlocked({ blocked: gate.plan.blockedPartNumbers, runnable: gate.plan.runnablePartNumbers, skipGrouped });
        return;
      }
      void run(gate.plan.runnablePartNumbers, skipGrouped);
    },
    [run],
  );

  /** The blocked dialog's "continue": the episodes that are free. */
  const continueBlocked = useCallback(() => {
    const chosen = blocked;
    setBlocked(null);
    if (chosen && chosen.runnable.length > 0) void run(chosen.runnable, chosen.skipGrouped);
  }, [blocked, run]);

  /** The editor's save of the confirmed episodes' text. */
  const saveEdited = useCallback(
    async (episodes: readonly number[], shots: readonly GroupShot[], text: string): Promise<SaveEditedGroupsResult> => {
      const { project, language, store, status, profileId, loaded, reload, setSavingGroups } = latest.current;
      setSavingGroups(true);
      try {
        return await saveEditedGroups(
          {
            projectId: project.id,
            projectType: project.projectType,
            language,
            profile: profileId,
            store,
            sectionStates: loaded?.states.parts ?? {},
            seeding: seeding(),
            status: { success: status.success, error: status.error },
            notify: { success: (message) => void toast.success(message), error: (message) => void toast.error(message) },
            announce,
            reload,
          },
          episodes,
          shots,
          text,
        );
      } finally {
        setSavingGroups(false);
      }
    },
    [announce, seeding],
  );

  return {
    blocked,
    dismissBlocked: () => setBlocked(null),
    continueBlocked,
    startAiGrouping,
    saveEdited,
  };
}
