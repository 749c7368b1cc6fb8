import { useEffect, useMemo, useState } from 'react';
import { toast } from 'sonner';
import { errorText } from '../../../../lib/errorText';
import { mediaApi } from '../../../../services/native';
import { projectStore, type DisplayFallback, type Project } from '../../../../services/projects';
import { DisplayFallbackNotice } from '../../../workspace';
import type { TextLanguage } from '../../../assets';
import {
  createPercentProgress,
  openImagePreview,
  openVideoPlayer,
  videoProfileLimits,
  type SectionStatusPublisher,
} from '../../../workspace';
import { SupplementAssetPicker } from '../SupplementAssetPicker';
import { SupplementDialog } from '../../SupplementDialog';
import { loadSupplementReferenceContext, type LoadedSupplement } from '../data/loadSupplement';
import { generateSupplementVideo, liveSupplementClient, type SupplementEnv, type SupplementRunNotices } from '../data/generate';
import { useSupplementModelOptions } from '../data/modelOptions';
import { openRevisionFolder, playSupplementFile, type SupplementOpenEnv } from '../data/openers';
import { loadSupplementAssetCandidatesForDisplay } from '../data/projectAssets';
import { loadSavedSelection, selectionSaves } from '../data/savedSelections';
import {
  patchSupplementCard,
  reloadSupplementSections,
  setSupplementErasing,
  trackSupplementRun,
  untrackSupplementRun,
  useSupplementRuntime,
} from '../data/runtime';
import { removeSupplementSubtitles, type SubtitleEnv } from '../data/subtitles';
import { groupClipThumbnail } from '../data/thumbnails';
import { createSupplementUploadEnv, uploadSupplementReferences } from '../data/uploads';
import { supplementLimits, type SupplementArea } from '../model/assetCandidates';
import { supplementCheck } from '../model/checks';
import { contextVideosOf } from '../model/contextVideos';
import { supplementFolder } from '../model/files';
import type { SupplementGroup } from '../model/groups';
import type { SupplementModelOption } from '../model/modelOptions';
import type { SupplementReference } from '../model/references';
import type { SupplementSectionState } from '../section/useSupplementSection';
import type { ReferenceArea } from '../model/dialogState';
import type { SupplementDialogContextVideo, SupplementDialogEnv } from './env';

// Opens the revision dialog of one card on the project's files and the cloud: the saved
// selections, uploads and the asset picker, the generation and subtitle removal with the
// section's status and running entries, the players. The models are read again each time a
// dialog opens. Generations and removals report to the project's clip revision runtime and the
// workspace task registry, never to this dialog: they go on, hear a project cancellation and
// reload the section after the dialog closed.

export interface SupplementDialogHostProps {
  project: Project;
  group: SupplementGroup;
  section: SupplementSectionState;
  /** The load the card comes from. */
  loaded: LoadedSupplement;
  language: TextLanguage;
  onClose(): void;
}

const toastNotices: SupplementRunNotices = {
  success: (text) => toast.success(text),
  info: (text) => toast.info(text),
  warning: (text) => toast.warning(text),
  error: (text) => toast.error(text),
};

const statusSink = (status: SectionStatusPublisher): SupplementEnv['status'] => ({
  running: (message, detail, percent) => status.running(message, detail, percent === undefined ? null : createPercentProgress({ percent })),
  success: (message, detail, percent) => status.success(message, detail, percent === undefined ? null : createPercentProgress({ percent })),
  warning: (message, detail) => status.warning(message, detail),
  error: (message, detail) => status.error(message, detail),
});

const areaOf = (area: ReferenceArea): SupplementArea => (area === 'whitelist' ? 'whitelist' : 'references');

interface PickerRequest {
  area: SupplementArea;
  candidates: SupplementReference[];
  displayFallbacks: DisplayFallback[];
  current: readonly SupplementReference[];
  resolve(items: SupplementReference[]): void;
}

export function SupplementDialogHost({ project, group, section, loaded, language, onClose }: SupplementDialogHostProps) {
  const projectId = project.id;
  const projectPath = project.projectPath ?? '';
  const models = useSupplementModelOptions();
  const { reload: reloadModels } = models;
  useEffect(() => {
    void reloadModels();
  }, [reloadModels]);

  const { erasing } = useSupplementRuntime(projectId);

  const [picker, setPicker] = useState<PickerRequest | null>(null);
  const closePicker = (items: SupplementReference[]) => {
    picker?.resolve(items);
    setPicker(null);
  };

  const contextVideos = useMemo(() => contextVideosOf(group, section.groups, projectPath), [group, section.groups, projectPath]);
  const [thumbnails, setThumbnails] = useState<ReadonlyMap<string, string>>(new Map());
  useEffect(() => {
    let alive = true;
    for (const video of contextVideos) {
      const of = section.groups.find((other) => other.title === video.title && other.partNum === group.partNum);
      if (!video.videoPath || !of) continue;
      void groupClipThumbnail(projectId, projectPath, of, video.videoPath).then((path) => {
        if (alive && path) setThumbnails((current) => new Map(current).set(video.videoPath, path));
      });
    }
    return () => {
      alive = false;
    };
  }, [contextVideos, section.groups, group.partNum, projectId, projectPath]);

  const openEnv: SupplementOpenEnv = {
    projectPath,
    language,
    openVideoPlayer,
    openImagePreview,
    openLocalPath: projectStore.openLocalPath,
    notices: toastNotices,
  };

  const runEnv = (): SupplementEnv => ({
    projectId,
    sectionId: section.sectionId,
    projectPath,
    aspectRatio: project.videoResolution?.aspectRatio,
    language,
    store: projectStore,
    client: liveSupplementClient,
    mediaDuration: async (path) => Number((await mediaApi.getDuration(path)).duration),
    runningEntries: () => section.runningNow(),
    addRunningEntry: (entry) => trackSupplementRun(projectId, entry),
    removeRunningEntry: (id) => untrackSupplementRun(projectId, id),
    status: statusSink(section.status),
    notices: toastNotices,
    updateCard: (groupId, patch) => patchSupplementCard(projectId, groupId, patch),
    reloadGroups: () => reloadSupplementSections(projectId),
  });

  const dialogContext: SupplementDialogContextVideo[] = contextVideos.map((video) => ({
    ...video,
    thumbnailPath: thumbnails.get(video.videoPath) ?? '',
  }));

  const env: SupplementDialogEnv<SupplementModelOption> = {
    projectPath,
    project: { style: project.style ? { name: project.style.name, description: project.style.description ?? undefined } : null },
    referenceContext: loaded.context,
    limits: videoProfileLimits(section.profileId),
    modelOptions: models.options,
    runningEntries: section.running,
    contextVideos: dialogContext,
    videoSize: project.videoResolution,
    loadSaved: (sceneIds) => loadSavedSelection(projectStore, projectId, projectPath, sceneIds, language),
    readReferenceContext: () => loadSupplementReferenceContext(projectStore, projectId, language),
    ...selectionSaves(projectStore, { projectId, projectPath, language }),
    listRevisionFiles: (sceneIds) => projectStore.listProjectFiles(projectId, supplementFolder(sceneIds), 'mp4'),
    upload: async (area) => {
      try {
        const { items, refused } = await uploadSupplementReferences(createSupplementUploadEnv(), projectId, areaOf(area), language);
        if (refused.length > 0) toast.warning(refused.join('\n'));
        return items;
      } catch (error) {
        toast.error(errorText(error));
        return [];
      }
    },
    openAssetPicker: async (area, references) => {
      const { candidates, warning, displayFallbacks } = await loadSupplementAssetCandidatesForDisplay(
        projectStore,
        projectId,
        areaOf(area),
        language,
      );
      if (warning) {
        // Nothing to pick: the folders that could not be listed are named with the warning.
        toast.warning(
          warning,
          displayFallbacks.length > 0 ? { description: <DisplayFallbackNotice fallbacks={displayFallbacks} /> } : undefined,
        );
        return [];
      }
      return new Promise<SupplementReference[]>((resolve) =>
        setPicker({ area: areaOf(area), candidates, displayFallbacks, current: references, resolve }),
      );
    },
    check: (request) => supplementCheck({ ...request, runningCount: section.runningNow().length }, language),
    generate: async (request) => {
      if (!request.model) return;
      await generateSupplementVideo(runEnv(), group, { ...request, model: request.model });
    },
    removeSubtitles: async (revision) => {
      const env: SubtitleEnv = {
        ...runEnv(),
        store: projectStore,
        confirm: (message) => window.confirm(message),
        onErasing: (path, on) => setSupplementErasing(projectId, path, on),
      };
      await removeSupplementSubtitles(env, group, revision);
    },
    removingPaths: erasing,
    play: (path) => void playSupplementFile(openEnv, path),
    openFolder: (path) => void openRevisionFolder(openEnv, path),
  };

  return (
    <>
      <SupplementDialog open group={group} env={env} onClose={onClose} />
      {picker && (
        <SupplementAssetPicker
          open
          area={picker.area}
          candidates={picker.candidates}
          displayFallbacks={picker.displayFallbacks}
          current={picker.current}
          limits={supplementLimits(env.limits)}
          projectPath={projectPath}
          onAdd={(items) => closePicker(items)}
          onClose={() => closePicker([])}
        />
      )}
    </>
  );
}
