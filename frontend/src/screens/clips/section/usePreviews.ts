import { useCallback } from 'react';
import type { TFunction } from 'i18next';
import { toast } from 'sonner';
import { errorText } from '../../../lib/errorText';
import { episodeTag } from '../../../lib/shotIds';
import type { projectStore } from '../../../services/projects';
import type { TextLanguage } from '../../assets';
import { openImagePreview, openVideoPlayer } from '../../workspace';
import { isMediaFile, type ReferenceTileData } from '../model/referenceTiles';
import { episodePlaylist } from './sectionModel';
import type { SectionGroup } from './useClipSection';

// Opening what the section shows: a group's clip or its episode in the video player, a reference
// in the player, the picture preview or the system's own program, a voice, a reference's folder
// and the project's clip folder.

const isVideoPath = (path: string) => /\.(mp4|mov|m4v|webm|mkv|avi)$/i.test(path);
const isImagePath = (path: string) => /\.(png|jpe?g|webp|gif|bmp)$/i.test(path);

export interface UsePreviewsInput {
  /** The section's texts (`clips.section`). */
  t: TFunction;
  projectPath: string;
  language: TextLanguage;
  store: Pick<typeof projectStore, 'openLocalPath'>;
  /** The confirmed groups the episode playlists are made of. */
  visible: SectionGroup[];
}

export function usePreviews({ t, projectPath, language, store, visible }: UsePreviewsInput) {
  const play = useCallback(
    async (group: SectionGroup, fromStart: boolean) => {
      const playlist = episodePlaylist(projectPath, visible, group.partNum, language);
      if (playlist.items.length === 0) {
        toast.warning(t('actions.noPlayable', { episode: episodeTag(group.partNum) }));
        return;
      }
      const index = fromStart ? 0 : Math.max(0, playlist.ids.indexOf(group.id));
      try {
        await openVideoPlayer({
          ...playlist.items[index],
          playlistItems: playlist.items,
          currentIndex: index,
          autoAdvance: false,
          quiet: true,
        });
      } catch (error) {
        toast.error(t(fromStart ? 'actions.playEpisodeFailed' : 'actions.playFailed', { error: errorText(error) }));
      }
    },
    [projectPath, visible, language, t],
  );

  const openReference = useCallback(
    async (tile: ReferenceTileData) => {
      const path = tile.openable;
      if (!path) {
        toast.warning(t('actions.referencePathNotReady'));
        return;
      }
      try {
        if (tile.mediaType === 'video' || isVideoPath(path))
          await openVideoPlayer({ source: path, title: tile.name, localPath: path, isLocalFile: true, quiet: true });
        else if (tile.mediaType === 'image' || isImagePath(path))
          await openImagePreview({ source: path, title: tile.name, localPath: path, isLocalFile: true });
        else if (isMediaFile(path)) await store.openLocalPath(path);
        else toast.warning(t('actions.notMediaFile'));
      } catch (error) {
        toast.error(t('actions.openReferenceFailed', { error: errorText(error) }));
      }
    },
    [store, t],
  );

  const openVoice = useCallback(
    async (voicePath: string) => {
      if (!voicePath) {
        toast.warning(t('actions.referencePathNotReady'));
        return;
      }
      if (!isMediaFile(voicePath)) {
        toast.warning(t('actions.notMediaFile'));
        return;
      }
      try {
        await store.openLocalPath(voicePath);
      } catch (error) {
        toast.error(t('actions.openReferenceFailed', { error: errorText(error) }));
      }
    },
    [store, t],
  );

  const openReferenceFolder = useCallback(
    async (row: ReferenceTileData) => {
      const path = row.openable;
      if (!path) {
        toast.warning(t('actions.referenceFolderNotReady'));
        return;
      }
      try {
        await store.openLocalPath(path.replace(/[\\/][^\\/]*$/, ''));
      } catch (error) {
        toast.error(t('actions.openReferenceFolderFailed', { error: errorText(error) }));
      }
    },
    [store, t],
  );

  const openVideoFolder = useCallback(async () => {
    if (!projectPath) {
      toast.warning(t('list.folderNotReady'));
      return;
    }
    try {
      await store.openLocalPath(`${projectPath.replace(/[\\/]+$/, '')}/output/videos`);
    } catch (error) {
      toast.error(t('list.openFolderFailed', { error: errorText(error) }));
    }
  }, [projectPath, store, t]);

  return { play, openReference, openVoice, openReferenceFolder, openVideoFolder };
}

export type Previews = ReturnType<typeof usePreviews>;
