// Which of a group card's six buttons may be pressed, worked out from what the section is doing
// and what the card holds. The flows behind the buttons give their own messages (an episode without
// any clip to play, a group without a video to clean); this only decides what is locked.

/** At most this many video tasks run at once; past it no further group may be regenerated. */
export const MAX_RUNNING_VIDEO_TASKS = 10;

/** What the section as a whole is doing. */
export interface SectionActivity {
  loading: boolean;
  planning: boolean;
  savingGroups: boolean;
  savingPrompt: boolean;
  optimisingPrompt: boolean;
  /** An AI grouping runs (for the episodes in `groupingEpisodes`). */
  grouping: boolean;
  groupingEpisodes: readonly number[];
  /** Episodes with groups in the current generation run. */
  generatingEpisodes: readonly number[];
  /** Episodes with a group whose subtitles are being removed. */
  cleaningEpisodes: readonly number[];
  removingSubtitles: boolean;
  /** A generation run is waiting to start, or its stop was asked and it has not ended yet. */
  runPending: boolean;
  stopping: boolean;
  runningVideoTasks: number;
  modelLoaded: boolean;
}

/** What one card holds. */
export interface CardFacts {
  partNum: number;
  /** A shot of the group has a clip. */
  hasVideo: boolean;
  /** The group's last run failed (its failure is on record). */
  failed: boolean;
  promptText: string;
  /** The episode's grouping is confirmed and matches the chosen model. */
  groupingMatchesModel: boolean;
  /** A task of this group (generation or subtitle removal) runs. */
  taskRunning: boolean;
}

export interface CardAvailability {
  play: boolean;
  playEpisode: boolean;
  editPrompt: boolean;
  restorePrompt: boolean;
  removeSubtitles: boolean;
  regenerate: boolean;
}

export const idleActivity: SectionActivity = {
  loading: false,
  planning: false,
  savingGroups: false,
  savingPrompt: false,
  optimisingPrompt: false,
  grouping: false,
  groupingEpisodes: [],
  generatingEpisodes: [],
  cleaningEpisodes: [],
  removingSubtitles: false,
  runPending: false,
  stopping: false,
  runningVideoTasks: 0,
  modelLoaded: true,
};

/** The card's main actions are locked while the section is busy with its data or with the card's episode. */
export function cardLocked(activity: SectionActivity, partNum: number): boolean {
  return (
    activity.loading ||
    activity.planning ||
    activity.savingGroups ||
    activity.savingPrompt ||
    activity.optimisingPrompt ||
    activity.groupingEpisodes.includes(partNum) ||
    activity.generatingEpisodes.includes(partNum) ||
    activity.cleaningEpisodes.includes(partNum)
  );
}

/** Whether nothing stands in the way of starting a video task from a card. */
function sectionIdleForRegeneration(activity: SectionActivity): boolean {
  return !(
    activity.grouping ||
    activity.planning ||
    activity.savingGroups ||
    activity.savingPrompt ||
    activity.removingSubtitles ||
    activity.runPending ||
    activity.stopping
  );
}

export function cardAvailability(activity: SectionActivity, card: CardFacts): CardAvailability {
  const open = !cardLocked(activity, card.partNum);
  return {
    // A failed group keeps its old clip on disk, but plays again only once it was regenerated.
    play: open && card.hasVideo && !card.failed,
    playEpisode: open,
    editPrompt: open && card.promptText.trim() !== '',
    restorePrompt: open,
    removeSubtitles: open && !card.taskRunning,
    regenerate:
      open &&
      sectionIdleForRegeneration(activity) &&
      activity.runningVideoTasks < MAX_RUNNING_VIDEO_TASKS &&
      activity.modelLoaded &&
      card.groupingMatchesModel &&
      !card.taskRunning,
  };
}
