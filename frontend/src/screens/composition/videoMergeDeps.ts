import type { VideoMergeDeps } from './useVideoMergeSection';

// What the workspace's merge section reads its clips with and runs merges on.
// TODO(lead): point these at the list loader and the merge run once they are part of the build.
const notReady = () => Promise.reject(new Error('video merge is not available in this build'));

export const videoMergeDeps: VideoMergeDeps = {
  loadList: notReady,
  runMerge: notReady,
  stopMerge: () => undefined,
};
