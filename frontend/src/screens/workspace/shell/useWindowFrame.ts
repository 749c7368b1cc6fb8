import { useEffect, useState } from 'react';
import { getAppVersion, invoke, setWindowMinSize, setWindowTitle } from '../../../shell';
import { MIN_WINDOW_SIZE } from './layout';

const ignore = () => undefined;

// The window's title on the page, the window and the native title centring; none of the three
// calls may fail the window, so their failures are dropped.
export function useWindowTitle(title: string | null): void {
  useEffect(() => {
    if (!title) return;
    document.title = title;
    setWindowTitle(title).catch(ignore);
    invoke('center_project_workspace_window_title', { title }).catch(ignore);
  }, [title]);
}

// The smallest size the workspace can be laid out in; a shell that refuses it changes nothing.
export function useWindowMinSize(): void {
  useEffect(() => {
    setWindowMinSize(MIN_WINDOW_SIZE.width, MIN_WINDOW_SIZE.height).catch(ignore);
  }, []);
}

/** The header's version text: "v" and the version, or "v--" when it cannot be read. */
export const versionLabel = (version: string) => (version.trim() ? `v${version.trim()}` : 'v--');

// The running program's version as the header shows it; null until read.
export function useVersionLabel(): string | null {
  const [label, setLabel] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void getAppVersion().then((version) => {
      if (live) setLabel(versionLabel(version));
    });
    return () => {
      live = false;
    };
  }, []);
  return label;
}
