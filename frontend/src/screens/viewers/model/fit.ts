// The preview window's size for a picture: as large as the picture needs, within most of the
// work area, never smaller than the window's minimum. The picture is scaled down, never up.

export const MIN_WIDTH = 320;
export const MIN_HEIGHT = 180;
// What the window spends around the picture: its padding and the button bar.
export const FRAME_WIDTH = 18;
export const FRAME_HEIGHT = 62;
// The largest window when the work area is unknown.
const FALLBACK_MAX = { width: 1080, height: 760 };

export interface FitInput {
  imageWidth: number;
  imageHeight: number;
  /** The screen's work area, when known. */
  screenWidth?: number;
  screenHeight?: number;
}

const known = (value: number | undefined): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;

export function fitWindowToImage({ imageWidth, imageHeight, screenWidth, screenHeight }: FitInput): { width: number; height: number } {
  const maxWidth = known(screenWidth) ? Math.max(MIN_WIDTH, Math.floor(0.9 * screenWidth)) : FALLBACK_MAX.width;
  const maxHeight = known(screenHeight) ? Math.max(MIN_HEIGHT, Math.floor(0.88 * screenHeight)) : FALLBACK_MAX.height;
  const roomWidth = maxWidth - FRAME_WIDTH;
  const roomHeight = maxHeight - FRAME_HEIGHT;
  const scale = known(imageWidth) && known(imageHeight) ? Math.min(1, roomWidth / imageWidth, roomHeight / imageHeight) : 0;
  const pictureWidth = known(imageWidth) ? imageWidth * scale : 0;
  const pictureHeight = known(imageHeight) ? imageHeight * scale : 0;
  return {
    width: Math.min(maxWidth, Math.max(MIN_WIDTH, Math.ceil(pictureWidth + FRAME_WIDTH))),
    height: Math.min(maxHeight, Math.max(MIN_HEIGHT, Math.ceil(pictureHeight + FRAME_HEIGHT))),
  };
}
