import { useTranslation } from 'react-i18next';
import type { Project } from '../../../services/projects';
import type { TextLanguage } from '../../assets';
import { groupTitle } from '../../groups';
import { ConfirmDialog } from '../../projects';
import { videoProfileLimits, type VideoClipModelOption, type VideoProfileId } from '../../workspace';
import { AllReferencesDialog } from '../cards/AllReferencesDialog';
import type { Synthesise } from '../data/preparationQueue';
import { EditGroupsDialog } from '../grouping/EditGroupsDialog';
import { GroupingBlockedDialog } from '../grouping/GroupingBlockedDialog';
import { editorLimitsOfModel } from '../prompt/data/editorPlan';
import { PromptEditorDialog } from '../prompt/PromptEditorDialog';
import { LegacyMigrationDialog, useLegacyMigration } from './LegacyMigrationDialog';
import { PreparationHost } from './PreparationHost';
import type { SectionLoaded } from './useClipSection';
import type { Dialogs } from './useDialogs';
import type { Generation } from './useGeneration';
import type { GroupListView } from './useGroupListView';
import type { useGrouping } from './useGrouping';
import type { Plans } from './usePlans';
import type { Previews } from './usePreviews';
import type { PromptEditing } from './usePromptEditing';

// The dialogs of the section, in the order they stack: a card's references, the confirmation, the
// prompt editor, the groups editor, the grouping blocked by generation, the preparation before a
// run and the offer to move legacy files.

export interface SectionDialogsProps {
  project: Project;
  language: TextLanguage;
  profileId: VideoProfileId;
  model: VideoClipModelOption | null;
  loaded: SectionLoaded | null;
  /** Loads the section again (the preparation refreshes the asset index through it). */
  reload(): void;
  list: Pick<GroupListView, 'shown' | 'visible' | 'groups' | 'groupedEpisodes'>;
  plans: Plans;
  dialogs: Dialogs;
  previews: Previews;
  prompt: PromptEditing;
  grouping: ReturnType<typeof useGrouping>;
  generation: Pick<Generation, 'held' | 'heldStamp' | 'resume' | 'closeHeld'>;
  migration: ReturnType<typeof useLegacyMigration>;
  synthesise?: Synthesise;
}

export function SectionDialogs({
  project,
  language,
  profileId,
  model,
  loaded,
  reload,
  list,
  plans: { plans, systemSource },
  dialogs,
  previews,
  prompt,
  grouping,
  generation,
  migration,
  synthesise,
}: SectionDialogsProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.section' });
  const projectPath = project.projectPath ?? '';
  const { visible, groupedEpisodes } = list;
  const { confirmation } = dialogs;
  const { editing, editingAt, openEditor } = prompt;
  const { held } = generation;
  const allReferencesGroup = list.shown.find((group) => group.id === dialogs.allReferencesOf) ?? null;
  const limits = videoProfileLimits(profileId);
  return (
    <>
      {allReferencesGroup && (
        <AllReferencesDialog
          open
          onOpenChange={(open) => !open && dialogs.closeAllReferences()}
          partNum={allReferencesGroup.partNum}
          order={allReferencesGroup.order}
          plan={plans[allReferencesGroup.id] ?? { status: 'loading', adopted: [], unadopted: [], errorMessage: '' }}
          limits={{ images: limits.maxImages, audios: limits.maxAudios, videos: limits.maxVideos }}
          onOpenReference={(tile) => void previews.openReference(tile)}
          onPlayVoice={(_, voice) => void previews.openVoice(voice.paths[0] ?? '')}
        />
      )}
      <ConfirmDialog
        isOpen={confirmation !== null}
        variant="info"
        title={confirmation?.title ?? ''}
        message={confirmation?.lines.join('\n') ?? ''}
        confirmText={confirmation?.confirmText ?? t('actions.confirm')}
        cancelText={t('actions.cancel')}
        onConfirm={dialogs.confirm}
        onCancel={dialogs.cancel}
      />
      <PromptEditorDialog
        open={editing !== null}
        group={
          editing
            ? {
                key: editing.groupKey,
                episode: editing.partNum,
                title: groupTitle(editing, language),
                prompt: editing.promptText,
                systemPrompt: editing.systemPrompt,
                manual: editing.promptReferenceSelectionManual,
              }
            : null
        }
        source={prompt.editorSource}
        limits={model ? editorLimitsOfModel(model) : { maxImages: 0, maxVideos: 0, maxAudios: 0 }}
        hasPrevious={editingAt > 0}
        hasNext={editingAt >= 0 && editingAt < visible.length - 1}
        onPrevious={() => editingAt > 0 && void openEditor(visible[editingAt - 1])}
        onNext={() => editingAt >= 0 && editingAt < visible.length - 1 && void openEditor(visible[editingAt + 1])}
        restoreSource={() => (editing ? systemSource(editing) : Promise.resolve({ adopted: [], notAdopted: [], fixedImageCount: 0 }))}
        save={(input) => (editing ? prompt.savePrompt(editing, input) : Promise.resolve())}
        optimise={prompt.optimise}
        projectPath={projectPath}
        index={loaded?.context.index ?? { filesByDir: {} }}
        onPreview={(row) => void previews.openReference(row)}
        onOpenFolder={(row) => void previews.openReferenceFolder(row)}
        onClose={prompt.closeEditor}
      />
      <EditGroupsDialog
        open={dialogs.groupsEditorOpen}
        onOpenChange={dialogs.setGroupsEditorOpen}
        episodes={groupedEpisodes}
        groups={list.groups.filter((group) => groupedEpisodes.includes(group.partNum))}
        scenes={loaded?.shots ?? []}
        onSave={(text) => grouping.saveEdited(groupedEpisodes, loaded?.shots ?? [], text)}
      />
      <GroupingBlockedDialog
        open={grouping.blocked !== null}
        onOpenChange={(open) => !open && grouping.dismissBlocked()}
        blocked={grouping.blocked?.blocked ?? []}
        runnable={grouping.blocked?.runnable ?? []}
        onContinue={grouping.continueBlocked}
      />
      {held && (
        <PreparationHost
          key={generation.heldStamp}
          project={project}
          language={language}
          plan={held.plan}
          profile={profileId}
          refreshIndex={reload}
          synthesise={synthesise}
          onGenerate={generation.resume}
          onClose={generation.closeHeld}
        />
      )}
      <LegacyMigrationDialog
        files={migration.files}
        profileLabel={profileId}
        onMigrate={() => void migration.migrate()}
        onDecline={migration.decline}
      />
    </>
  );
}
