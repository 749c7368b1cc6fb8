import type { TextLanguage } from '../../assets';
import type { TopBarProps } from './TopBar';
import { groupingStatusLine } from './sectionModel';
import type { BarChoices } from './useBarChoices';
import type { ClipSection } from './useClipSection';
import type { Dialogs } from './useDialogs';
import type { Generation } from './useGeneration';
import type { GroupListView } from './useGroupListView';
import type { useGrouping } from './useGrouping';
import type { RunningWork } from './useRunningWork';

// The section's bar as the page's state draws it: the model choice, the grouping zone and the
// generation zone with their choices and locks.

export interface BarInput {
  language: TextLanguage;
  section: ClipSection;
  choices: BarChoices;
  dialogs: Pick<Dialogs, 'setGroupsEditorOpen'>;
  list: Pick<GroupListView, 'episodesWithShots' | 'confirmedEpisodes' | 'visible'>;
  grouping: Pick<ReturnType<typeof useGrouping>, 'startAiGrouping'>;
  generation: Pick<Generation, 'start' | 'stop'>;
  running: RunningWork;
  anythingRuns: boolean;
  startLocked: boolean;
}

export function sectionBarProps({
  language,
  section,
  choices,
  dialogs,
  list,
  grouping,
  generation,
  running,
  anythingRuns,
  startLocked,
}: BarInput): TopBarProps {
  const { loaded, profileId } = section;
  const { runtime } = running;
  return {
    model: {
      options: section.options,
      selectedKey: section.selectedKey,
      loading: section.modelsLoading,
      locked: anythingRuns,
      onChange: section.changeModel,
    },
    grouping: {
      statusLine: loaded ? groupingStatusLine(loaded.states, profileId, language) : '',
      episodes: list.episodesWithShots,
      selected: choices.groupingPicked,
      onSelect: choices.setGroupingPicked,
      running: running.groupingEpisodes.length > 0,
      skipGrouped: choices.skipGrouped,
      onSkipGrouped: choices.setSkipGrouped,
      onAiGroup: () => grouping.startAiGrouping(choices.groupingPicked, choices.skipGrouped),
      onEdit: () => dialogs.setGroupsEditorOpen(true),
      locked: section.loading || running.savingGroups || running.migrating || !loaded,
    },
    generation: {
      episodes: list.confirmedEpisodes,
      selected: choices.generationPicked,
      onSelect: choices.setGenerationPicked,
      generating: !!runtime?.isGenerating || (runtime?.pendingGroupCount ?? 0) > 0,
      stopPending: !!runtime?.stopPendingRequested,
      onStart: generation.start,
      onStop: generation.stop,
      skipExisting: choices.skipExisting,
      onSkipExisting: choices.setSkipExisting,
      autoWhitelist: choices.whitelistShown ? choices.autoWhitelist : null,
      onAutoWhitelist: choices.setAutoWhitelist,
      tailFrame: choices.tailFrame,
      onTailFrame: choices.setTailFrame,
      locked: startLocked,
      // Said once the groups are loaded; while they load the button is locked anyway.
      noGroups: !!loaded && !section.loading && list.visible.length === 0,
    },
  };
}
