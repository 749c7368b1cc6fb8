import { useTranslation } from 'react-i18next';
import { createTaskService, type TaskService } from '../../services/cloud-tasks';
import { projectStore, type Project } from '../../services/projects';
import { textLanguage, type TextLanguage } from '../assets';
import type { IgnoreListReader } from '../groups';
import { readIgnoreList } from '../storyboard';
import { useVideoClipModelOptions, type ModelOptionsState, type SectionScreenProps, type VideoClipModelOption } from '../workspace';
import { generatingEpisodes } from './data/generation';
import type { MigrationStore } from './data/legacyMigration';
import type { Synthesise } from './data/preparationQueue';
import { runtimeKey } from './runtime/snapshots';
import { anythingRuns, sectionActivity, startLocked } from './section/activity';
import { sectionBarProps } from './section/barProps';
import { useLegacyMigration } from './section/LegacyMigrationDialog';
import { SectionBody } from './section/SectionBody';
import { SectionDialogs } from './section/SectionDialogs';
import { SectionGroupCard, type SectionCardActions } from './section/SectionGroupCard';
import { TopBar } from './section/TopBar';
import { useBarChoices } from './section/useBarChoices';
import { useClipSection, type ClipSectionStore } from './section/useClipSection';
import { useDialogs } from './section/useDialogs';
import { useGeneration } from './section/useGeneration';
import { listAfterGrouping } from './section/sectionModel';
import { useForgetGoneGroup, useGroupListView } from './section/useGroupListView';
import { useGrouping } from './section/useGrouping';
import { usePlans } from './section/usePlans';
import { usePreviews } from './section/usePreviews';
import { usePromptEditing } from './section/usePromptEditing';
import { useRunningWork } from './section/useRunningWork';
import { useSubtitleRemoval } from './section/useSubtitleRemoval';
import './model/language';

// The video clips section: the model, grouping and generation bar above the episode shortcuts and
// the confirmed groups of the shown episode as cards, each with its clip, prompt and the
// references its clip would be sent with, and the actions of a group.

export type ClipPageStore = ClipSectionStore & MigrationStore & Pick<typeof projectStore, 'openLocalPath'>;

export interface ClipSectionPageProps {
  project: Project;
  section: { id: string; title: string };
  stamps: { storyboard?: number; videoGroups?: number };
  models: ModelOptionsState<VideoClipModelOption>;
  store?: ClipPageStore;
  readIgnoreList?: IgnoreListReader;
  /** The cloud task service of the runs; the window's own unless given. */
  taskService?: () => Promise<TaskService>;
  /** The local synthesis of the preparation dialog; the project's own unless given. */
  synthesise?: Synthesise;
}

export function ClipSectionPage({
  project,
  section: sectionInfo,
  stamps,
  models,
  store = projectStore,
  readIgnoreList: readIgnores = readIgnoreList,
  taskService = createTaskService,
  synthesise,
}: ClipSectionPageProps) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'clips.section' });
  const language: TextLanguage = textLanguage(i18n.language);
  const projectId = project.id;
  const sectionId = sectionInfo.id;
  const projectPath = project.projectPath ?? '';

  // What runs, the loaded groups and model, and the grouping from the bar.
  const running = useRunningWork(runtimeKey(projectId, sectionId));
  const section = useClipSection({ project, sectionId, language, store, models, readIgnoreList: readIgnores, busy: running.busy, stamps });
  const { loaded, status, profileId } = section;
  // What the list shows (an AI grouping opens it on the first episode grouped), and below the
  // reference plans of its cards.
  const list = useGroupListView({ projectId, sectionId, language, loaded, tasks: running.tasks });
  const grouping = useGrouping({
    project,
    sectionId,
    language,
    store,
    status,
    loaded,
    model: section.selected,
    profileId,
    generating: generatingEpisodes(projectId, sectionId),
    reload: section.reload,
    setGroupingEpisodes: running.setGroupingEpisodes,
    setSavingGroups: running.setSavingGroups,
    readIgnoreList: readIgnores,
    grouped: (episodes) => list.choose(listAfterGrouping(episodes)),
  });
  const dialogs = useDialogs();
  const choices = useBarChoices(section.selected);

  const { groups, visible } = list;
  const plans = usePlans({
    project,
    store,
    language,
    shown: list.shown,
    episodeGroups: list.episodeGroupsOfShown,
    context: loaded?.context ?? null,
    model: section.selected,
    tailFrame: choices.tailFrame,
    loadStamp: loaded,
    shots: loaded?.shots,
    profile: profileId,
  });

  // What the bar and the cards do.
  const generation = useGeneration({
    t,
    project,
    sectionId,
    language,
    store,
    taskService,
    section,
    groups,
    visible,
    choices,
    running,
    dialogs,
    readIgnoreList: readIgnores,
  });
  const cleanSubtitles = useSubtitleRemoval({ t, language, profileId, generation, dialogs });
  const previews = usePreviews({ t, projectPath, language, store, visible });
  const prompt = usePromptEditing({
    t,
    project,
    language,
    store,
    taskService,
    section,
    visible,
    plans,
    tailFrame: choices.tailFrame,
    generation,
    running,
  });

  const activity = sectionActivity(running, {
    loading: section.loading,
    planning: plans.planning,
    modelLoaded: section.selected !== null,
    generatingEpisodes: generatingEpisodes(projectId, sectionId),
  });
  const locked = anythingRuns(running, section.loading);

  // Files of an older layout, offered for moving once the model is chosen.
  const migration = useLegacyMigration({
    store,
    projectId,
    projectPath,
    profileId,
    ready: section.modelsReady && section.selected !== null,
    language,
    status,
    setBusy: running.setMigrating,
    reload: section.reload,
  });
  useForgetGoneGroup(loaded, list);

  const cardActions: SectionCardActions = {
    ...previews,
    openEditor: prompt.openEditor,
    restorePrompt: prompt.restorePrompt,
    cleanSubtitles,
    regenerate: generation.regenerate,
    showAllReferences: dialogs.showAllReferences,
  };

  return (
    <div className="flex h-full min-h-0 flex-col gap-3 p-4">
      {!choices.topBarHidden && (
        <TopBar
          {...sectionBarProps({
            language,
            section,
            choices,
            dialogs,
            list,
            grouping,
            generation,
            running,
            anythingRuns: locked,
            startLocked: startLocked(running, { loading: section.loading, modelLoaded: section.selected !== null }),
          })}
        />
      )}
      <SectionBody
        list={list}
        language={language}
        loading={section.loading}
        firstLoad={!loaded}
        anythingRuns={locked}
        topBarHidden={choices.topBarHidden}
        onToggleTopBar={() => choices.setTopBarHidden((hidden) => !hidden)}
        onOpenFolder={() => void previews.openVideoFolder()}
        onRefresh={section.reload}
        displayFallbacks={loaded?.context.displayFallbacks}
        renderCard={(group) => (
          <SectionGroupCard
            group={group}
            tasks={running.tasks}
            plan={plans.plans[group.id]}
            activity={activity}
            loaded={loaded}
            profileId={profileId}
            project={project}
            language={language}
            highlight={prompt.highlighted === group.id}
            actions={cardActions}
          />
        )}
      />
      <SectionDialogs
        project={project}
        language={language}
        profileId={profileId}
        model={section.selected}
        loaded={loaded}
        reload={section.reload}
        list={list}
        plans={plans}
        dialogs={dialogs}
        previews={previews}
        prompt={prompt}
        grouping={grouping}
        generation={generation}
        migration={migration}
        synthesise={synthesise}
      />
    </div>
  );
}

/** The section as the workspace hosts it. */
export function VideoClipsSection({ project, section, stamps }: SectionScreenProps<'storyboard-group-videos'>) {
  const models = useVideoClipModelOptions();
  return (
    <ClipSectionPage
      key={project.id}
      project={project}
      section={{ id: section.id, title: section.title }}
      stamps={stamps}
      models={models}
    />
  );
}
