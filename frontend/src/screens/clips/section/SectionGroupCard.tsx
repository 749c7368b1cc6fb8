import type { Project } from '../../../services/projects';
import type { TextLanguage } from '../../assets';
import { videoFailureText } from '../../groups';
import type { VideoProfileId } from '../../workspace';
import { ClipPreview } from '../ClipPreview';
import { GroupCard } from '../cards/GroupCard';
import type { CardReferencePlan } from '../cards/cardTypes';
import { cardAvailability, type SectionActivity } from '../model/cardAvailability';
import { groupHasVideo } from '../model/groupRecords';
import type { ReferenceTileData } from '../model/referenceTiles';
import type { ClipGroupTask } from '../runtime/snapshots';
import { groupClip, groupingMatchesModel } from './sectionModel';
import type { SectionGroup, SectionLoaded } from './useClipSection';

// One group of the list as its card: its running task, clip preview and reference plan, and what
// its buttons may do while the section is busy.

/** What a card's buttons and tiles ask the section for. */
export interface SectionCardActions {
  play(group: SectionGroup, fromStart: boolean): Promise<void>;
  openReference(tile: ReferenceTileData): Promise<void>;
  openVoice(path: string): Promise<void>;
  openEditor(group: SectionGroup): Promise<void>;
  restorePrompt(group: SectionGroup): Promise<void>;
  cleanSubtitles(group: SectionGroup): void;
  regenerate(group: SectionGroup): void;
  showAllReferences(groupId: string): void;
}

export interface SectionGroupCardProps {
  group: SectionGroup;
  tasks: readonly ClipGroupTask[];
  plan: CardReferencePlan | undefined;
  activity: SectionActivity;
  loaded: SectionLoaded | null;
  profileId: VideoProfileId;
  project: Pick<Project, 'projectPath' | 'videoResolution'>;
  language: TextLanguage;
  highlight: boolean;
  actions: SectionCardActions;
}

export function SectionGroupCard({
  group,
  tasks,
  plan: shownPlan,
  activity,
  loaded,
  profileId,
  project,
  language,
  highlight,
  actions,
}: SectionGroupCardProps) {
  const projectPath = project.projectPath ?? '';
  const task = tasks.find((entry) => entry.groupId === group.id) ?? null;
  const failed = group.videoFailureMessage.trim() !== '';
  const clip = groupClip(projectPath, group);
  const plan = shownPlan ?? { status: 'loading' as const, adopted: [], unadopted: [], errorMessage: '' };
  const availability = cardAvailability(activity, {
    partNum: group.partNum,
    hasVideo: groupHasVideo(group),
    failed,
    promptText: group.rewrittenPrompt,
    groupingMatchesModel: loaded ? groupingMatchesModel(loaded.states, profileId, group.partNum) : false,
    taskRunning: task !== null,
  });
  const firstShot = group.scenes.find((scene) => scene.videoPath !== '');
  return (
    <div data-testid="group-card" data-group-id={group.id}>
      <GroupCard
        group={group}
        task={task}
        failureText={failed ? videoFailureText(group.videoFailureMessage, language) : ''}
        preview={
          clip && firstShot ? (
            <ClipPreview
              projectPath={projectPath}
              sceneId={firstShot.sceneId}
              clipPath={clip}
              videoSize={project.videoResolution ?? null}
              onOpen={() => void actions.play(group, false)}
            />
          ) : null
        }
        plan={plan}
        onOpenReference={(tile) => void actions.openReference(tile)}
        onPlayVoice={(_, voice) => void actions.openVoice(voice.paths[0] ?? '')}
        highlight={highlight}
        availability={availability}
        onPlay={() => void actions.play(group, false)}
        onPlayEpisode={() => void actions.play(group, true)}
        onEditPrompt={() => void actions.openEditor(group)}
        onRestorePrompt={() => void actions.restorePrompt(group)}
        onRemoveSubtitles={() => actions.cleanSubtitles(group)}
        onRegenerate={() => actions.regenerate(group)}
        onShowAllReferences={() => actions.showAllReferences(group.id)}
      />
    </div>
  );
}
