import { useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { useScrollMemory } from '../../lib/useScrollMemory';
import { createTaskService } from '../../services/cloud-tasks';
import { projectStore, type Project } from '../../services/projects';
import { Button, Spinner } from '../../ui';
import { textLanguage, type TextLanguage } from '../assets';
import {
  DisplayFallbackNotice,
  openImagePreview,
  openVideoPlayer,
  useVideoClipModelOptions,
  type ModelOptionsState,
  type SectionScreenProps,
  type VideoClipModelOption,
} from '../workspace';
import { ClipPreview, type ClipPreviewProps } from './ClipPreview';
import { clipsText } from './model/language';
import { usablePath } from './model/referenceTiles';
import type { SupplementLoadStore } from './supplement/data/loadSupplement';
import { createSupplementSyncFlight, sectionSync } from './supplement/data/syncRunning';
import { openSupplementFolder, playSupplementFile, type SupplementOpenEnv } from './supplement/data/openers';
import { SupplementDialogHost } from './supplement/dialog/DialogHost';
import { supplementGroupKey } from './supplement/model/files';
import type { SupplementGroup } from './supplement/model/groups';
import { EpisodeColumn } from './supplement/section/EpisodeColumn';
import { projectVideoSize, runningOfGroup, shownGroups } from './supplement/section/sectionModel';
import { SupplementGroupCard } from './supplement/section/SupplementGroupCard';
import {
  useSupplementSection,
  type SupplementSectionState as SupplementController,
  type SupplementSync,
} from './supplement/section/useSupplementSection';
import './model/language';

// The clip revision section: the episode column beside the storyboard groups as cards, each with
// its source clip, its revision state and the way into revising it. What a revision needs (the
// dialog, the polling of running generations) comes in through the props.

export type SupplementPageStore = SupplementLoadStore & Pick<typeof projectStore, 'openLocalPath'>;

export interface SupplementSectionPageProps {
  project: Project;
  section: { id: string; title: string };
  models: ModelOptionsState<VideoClipModelOption>;
  store?: SupplementPageStore;
  /** Polls the generations a previous window left running; nothing is polled without it. */
  sync?: SupplementSync;
  syncIntervalMs?: number;
  /** Plays a card's clip (absolute path or web address); the video player window unless given. */
  playVideo?: (path: string, title: string) => Promise<void>;
  /** A card's "进入补镜头" was pressed (the card is then the open one). */
  onOpenGroup?: (group: SupplementGroup, section: SupplementController) => void;
  /** Draws the revision dialog of the open card; `close` ends it. */
  renderDialog?: (group: SupplementGroup, close: () => void, section: SupplementController) => ReactNode;
  /** Makes the source clips' thumbnails; the window-wide queue unless given. */
  extractThumbnail?: ClipPreviewProps['extractThumbnail'];
}

export function SupplementSectionPage({
  project,
  section: sectionInfo,
  models,
  store = projectStore,
  sync,
  syncIntervalMs,
  playVideo,
  onOpenGroup,
  renderDialog,
  extractThumbnail,
}: SupplementSectionPageProps) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'clips.supplement.section' });
  const language: TextLanguage = textLanguage(i18n.language);
  const projectPath = project.projectPath ?? '';
  const section = useSupplementSection({ projectId: project.id, sectionId: sectionInfo.id, language, store, models, sync, syncIntervalMs });
  const { groups, running, episode } = section;
  const shown = useMemo(() => shownGroups(groups, episode), [groups, episode]);
  const videoSize = useMemo(() => projectVideoSize(project), [project]);
  const portrait = videoSize.height > videoSize.width;
  const attachScrollMemory = useScrollMemory(section.memoryKey);
  const [openId, setOpenId] = useState<string | null>(null);
  const openGroup = groups.find((group) => group.id === openId) ?? null;

  const openEnv = useMemo<SupplementOpenEnv>(
    () => ({
      projectPath,
      language,
      openVideoPlayer: playVideo ? (input) => playVideo(input.source ?? '', input.title ?? '') : openVideoPlayer,
      openImagePreview,
      openLocalPath: (path) => store.openLocalPath(path),
      notices: { info: (text) => toast.info(text), warning: (text) => toast.warning(text), error: (text) => toast.error(text) },
    }),
    [projectPath, language, playVideo, store],
  );
  const play = (path: string) => void playSupplementFile(openEnv, path);
  const openRevisionFolder = () =>
    openSupplementFolder(openEnv, groups, episode, (folder) => store.listProjectFiles(project.id, folder, 'mp4'));

  const open = (group: SupplementGroup) => {
    setOpenId(group.id);
    onOpenGroup?.(group, section);
  };

  const preview = (group: SupplementGroup) => {
    const clip = group.sourceVideoPath ? usablePath(projectPath, group.sourceVideoPath) : '';
    if (!clip) return null;
    const frame = (
      <ClipPreview
        projectPath={projectPath}
        sceneId={group.sceneIds[0] ?? group.id}
        clipPath={clip}
        videoSize={videoSize}
        extractThumbnail={extractThumbnail}
        onOpen={() => play(clip)}
      />
    );
    return portrait ? <div className="flex h-64 justify-center">{frame}</div> : frame;
  };

  return (
    <div className="flex h-full min-h-0 flex-col gap-3 p-4">
      <header className="flex flex-wrap items-center gap-2">
        <h2 className="text-sm font-semibold">{t('title')}</h2>
        <span data-testid="supplement-running" className="text-xs text-muted-foreground">
          {t('runningCount', { count: running.length })}
        </span>
        <span className="flex-1" />
        <Button size="sm" variant="outline" onClick={() => void section.reload()} disabled={section.loading}>
          {t('refresh')}
        </Button>
        <Button size="sm" variant="outline" onClick={() => void openRevisionFolder()}>
          {t('openFolder')}
        </Button>
      </header>
      <DisplayFallbackNotice fallbacks={section.loaded?.context.displayFallbacks} />
      <div className="flex min-h-0 flex-1 gap-3">
        <EpisodeColumn entries={section.episodes} selected={episode} onSelect={section.selectEpisode} />
        <div ref={attachScrollMemory} className="flex min-h-0 min-w-0 flex-1 flex-col">
          <div
            data-scroll-preserve-id="supplement-group-list"
            className="min-h-0 flex-1 overflow-y-auto"
            aria-busy={section.loading || undefined}
          >
            {shown.length === 0 ? (
              section.loading ? (
                <div className="flex justify-center py-12 text-muted-foreground">
                  <Spinner label={clipsText(language, 'supplement.loading.title')} />
                </div>
              ) : (
                <p className="py-12 text-center text-sm text-muted-foreground">{t('empty')}</p>
              )
            ) : (
              <div className="grid grid-cols-[repeat(auto-fill,minmax(16rem,1fr))] gap-3" data-testid="supplement-grid">
                {shown.map((group) => (
                  <SupplementGroupCard
                    key={group.id}
                    group={group}
                    runningTasks={runningOfGroup(running, supplementGroupKey(group.sceneIds)).length}
                    preview={preview(group)}
                    onPlayRevision={(target) => play(target.outputPath)}
                    onOpen={open}
                  />
                ))}
              </div>
            )}
          </div>
        </div>
      </div>
      {openGroup && renderDialog?.(openGroup, () => setOpenId(null), section)}
    </div>
  );
}

/** The section as the workspace hosts it: following running generations, the revision dialog. */
export function SupplementSection({ project, section }: SectionScreenProps<'supplementary-shots'>) {
  const models = useVideoClipModelOptions();
  const { i18n } = useTranslation();
  const language: TextLanguage = textLanguage(i18n.language);
  const [inFlight] = useState(createSupplementSyncFlight);
  const sync = useMemo<SupplementSync>(
    () =>
      sectionSync({
        projectId: project.id,
        projectPath: project.projectPath ?? '',
        language,
        store: projectStore,
        client: createTaskService,
        inFlight,
      }),
    [project.id, project.projectPath, language, inFlight],
  );
  return (
    <SupplementSectionPage
      key={project.id}
      project={project}
      section={{ id: section.id, title: section.title }}
      models={models}
      sync={sync}
      renderDialog={(group, close, controller) =>
        controller.loaded && (
          <SupplementDialogHost
            project={project}
            group={group}
            section={controller}
            loaded={controller.loaded}
            language={language}
            onClose={close}
          />
        )
      }
    />
  );
}
