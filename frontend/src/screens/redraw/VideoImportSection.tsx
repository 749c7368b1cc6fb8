import { useState } from 'react';
import { useTranslation } from '../../i18n';
import { DisplayFallbackNotice, type SectionScreenProps } from '../workspace';
import { EpisodeList } from './section/EpisodeList';
import { ImportCard } from './section/ImportCard';
import { LongVideoDialog } from './section/LongVideoDialog';
import { ResultPane } from './section/ResultPane';
import { TargetCard } from './section/TargetCard';
import { TargetEditPage } from './section/TargetEditPage';
import { useVideoImportSection } from './useVideoImportSection';
import { videoImportDeps, type VideoImportDeps } from './videoImportDeps';
import './model/language';

// The redraw project's video import section: the target and import cards on top, the episode
// list and the chosen episode's results below; the target's edit page replaces it while open.

export interface VideoImportSectionProps extends SectionScreenProps<'redraw-video-import'> {
  /** The section's jobs; the build's own unless given. */
  deps?: VideoImportDeps;
}

export function VideoImportSection({ project, section, deps = videoImportDeps }: VideoImportSectionProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'redraw.screen' });
  const view = useVideoImportSection({ project, section, deps });
  const [editing, setEditing] = useState(false);
  const target = view.record.redrawTarget ?? '';
  const stylePrompt = view.record.redrawStylePrompt ?? '';
  const jobRunning = view.runtime.job !== null;

  const dialog = <LongVideoDialog count={view.longVideos?.count ?? null} onAnswer={(proceed) => view.longVideos?.answer(proceed)} />;

  if (editing)
    return (
      <>
        <TargetEditPage
          target={target}
          stylePrompt={stylePrompt}
          generating={view.generating}
          savingPrompt={view.savingPrompt}
          onBack={() => setEditing(false)}
          onSaveTarget={view.saveTarget}
          onSavePrompt={view.savePrompt}
        />
        {dialog}
      </>
    );

  return (
    <div className="flex h-full min-h-0 flex-col gap-4 overflow-y-auto p-5" data-testid="redraw-video-import-section">
      <div className="flex flex-wrap gap-4">
        <TargetCard target={target} stylePrompt={stylePrompt} onEdit={() => setEditing(true)} />
        <ImportCard
          importLocked={view.importLocked}
          lockedNote={view.sourceAssetsRunning ? t('locked.sourceAssets') : null}
          jobRunning={jobRunning}
          workflow={view.workflow}
          skipCompleted={view.skipCompleted}
          onSkipCompletedChange={view.setSkipCompleted}
          onChooseFiles={() => void view.chooseFiles()}
          onChooseFolder={() => void view.chooseFolder()}
          onStartWorkflow={() => void view.startWorkflow()}
        />
      </div>
      <DisplayFallbackNotice fallbacks={view.displayFallbacks} />
      <div className="flex min-h-0 flex-1 gap-4">
        <div className="flex w-[300px] shrink-0 flex-col">
          <EpisodeList
            episodes={view.episodes}
            analysisFiles={view.analysisFiles}
            runtime={view.runtime}
            loading={view.loading}
            stylePromptGenerating={view.generating !== null}
            selectedFileName={view.episode?.fileName ?? null}
            onSelect={view.choose}
            onRefresh={view.reload}
            onPlay={(fileName) => void view.play(fileName)}
            onDelete={(fileName) => void view.remove(fileName)}
            onSaveOrder={view.saveOrder}
          />
        </div>
        <div className="min-w-0 flex-1">
          <ResultPane
            episode={view.episode}
            files={view.files}
            runtime={view.runtime}
            sourceShot={view.sourceShot}
            onDialogueAnalysis={() => void view.analyseDialogue()}
            onVideoAnalysis={() => void view.analyseVideo()}
          />
        </div>
      </div>
      {dialog}
    </div>
  );
}
