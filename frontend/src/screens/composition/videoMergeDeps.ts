import { toast } from 'sonner';
import { loadClipList } from './data/listLoad';
import { createMergeEnv, type MergeNotices } from './data/mergeRun';
import type { VideoMergeDeps } from './useVideoMergeSection';

// What the workspace's merge section reads its clips with and runs merges on: the project's
// files, the native media commands and the cloud, telling the user through toasts.

const toasts: MergeNotices = {
  success: (text) => void toast.success(text),
  info: (text) => void toast.info(text),
  warning: (text) => void toast.warning(text),
  error: (text) => void toast.error(text),
};

export const videoMergeDeps: VideoMergeDeps = {
  loadList: loadClipList,
  mergeEnv: (status) => createMergeEnv(status, toasts),
};
