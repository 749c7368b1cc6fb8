// The viewer windows: the video player and the image preview.
export { VideoPlayer, type VideoPlayerProps } from './VideoPlayer';
export { GALLERY_REQUEST_EVENT, GALLERY_RESPONSE_EVENT, ImagePreview, type ImagePreviewProps } from './ImagePreview';
export type { MediaItem } from './model/media';
