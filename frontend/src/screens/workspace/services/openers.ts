// The viewer windows a section opens: the video player over a playlist and the image preview
// over a gallery the preview asks this window for. (Interface agreed; being built.)
import { openImagePreviewWindow, openVideoPlayerWindow, type MediaWindowItem } from '../../../services/windows';

export interface WorkspaceMediaItem {
  source?: string;
  title?: string;
  localPath?: string;
  resourceUrl?: string;
  isLocalFile?: boolean;
}

export interface OpenVideoPlayerInput extends WorkspaceMediaItem {
  playlistItems?: readonly WorkspaceMediaItem[];
  currentIndex?: number;
  autoAdvance?: boolean;
}

export interface OpenImagePreviewInput extends WorkspaceMediaItem {
  previewItems?: readonly WorkspaceMediaItem[];
  currentIndex?: number;
}

const plain = (items: readonly WorkspaceMediaItem[]) => items.filter((i) => i.source) as MediaWindowItem[];

export function openVideoPlayer(input: OpenVideoPlayerInput): Promise<void> {
  return openVideoPlayerWindow(plain(input.playlistItems ?? [input]), { currentIndex: input.currentIndex });
}

export function openImagePreview(input: OpenImagePreviewInput): Promise<void> {
  return openImagePreviewWindow(plain(input.previewItems ?? [input]), { currentIndex: input.currentIndex });
}
