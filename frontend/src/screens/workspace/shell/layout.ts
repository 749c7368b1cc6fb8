// The workspace window's frame, in CSS pixels.

export const HEADER_HEIGHT = 60;
export const SIDEBAR_WIDTH = 184;
export const STATUS_BAR_HEIGHT = 36;
export const STATUS_BAR_OPEN_HEIGHT = 356;
export const MIN_CONTENT_WIDTH = 1400;

/** The window may not be made smaller than this. */
export const MIN_WINDOW_SIZE = { width: 1400, height: 760 } as const;

// The system draws its own title bar on Windows and Linux; elsewhere (macOS) the page keeps a
// strip free above the header for the window's own buttons.
export function titleStripHeight(userAgent: string, platform = ''): number {
  return /windows|win32|win64|linux|x11/i.test(`${userAgent} ${platform}`) ? 0 : 12;
}

export function currentTitleStripHeight(): number {
  if (typeof navigator === 'undefined') return 0;
  return titleStripHeight(navigator.userAgent ?? '', navigator.platform ?? '');
}
