import { internals } from './internals';
import { invoke } from './invoke';

// The label of the window this page runs in.
export function currentWindowLabel(): string {
  const metadata = internals().metadata;
  return metadata?.currentWindow?.label ?? metadata?.currentWebview?.label ?? '';
}

export interface WindowOptions {
  label: string;
  url: string;
  title?: string;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  center?: boolean;
  resizable?: boolean;
  visible?: boolean;
  focus?: boolean;
  [key: string]: unknown;
}

interface CreatedAnswer {
  label?: string;
  url?: string;
}

export interface CreatedWindow {
  label: string;
  /** In a browser: the page of the new window and whether the browser opened its tab. */
  tab?: { url: string; opened: boolean };
}

/**
 * The name of a window's browser tab. Every way this page opens the tab (`window.open`, or a link
 * the user follows) names it so: the browser then opens that window in the tab it already has
 * instead of one more.
 */
export const windowTabName = (label: string) => `quorvel-${label}`;

// Creates a window. The promise resolving is the "created" notice, a rejection (with the
// shell's text) the "error" notice. A browser tab cannot be created by the bridge itself: the
// answer then names the page to open, and this page opens it. A browser may refuse (the call
// comes after the answer, no longer from the user's click): the answer tells, with the page, so
// the caller can offer it as a link.
export async function createWindow(options: WindowOptions): Promise<CreatedWindow> {
  const answer = (await invoke<CreatedAnswer | null>('plugin:webview|create_webview_window', { options })) ?? {};
  const label = answer.label ?? options.label;
  if (typeof answer.url !== 'string' || answer.url === '') return { label };
  const opened = window.open(answer.url, windowTabName(label)) !== null;
  return { label, tab: { url: answer.url, opened } };
}

export const listWindows = () => invoke<string[]>('plugin:window|get_all_windows');

export async function windowExists(label: string): Promise<boolean> {
  return (await listWindows()).includes(label);
}

// Window operations: on the window with the given label, else on this page's own window.
const windowCall = (command: string, label?: string, args: Record<string, unknown> = {}) =>
  invoke<unknown>(`plugin:window|${command}`, label === undefined ? args : { ...args, label });

export const showWindow = async (label?: string) => void (await windowCall('show', label));
export const hideWindow = async (label?: string) => void (await windowCall('hide', label));
export const focusWindow = async (label?: string) => void (await windowCall('set_focus', label));

/**
 * Where a window's browser tab stands: a page of it is connected (`open`), none has connected yet
 * (`unopened`: the browser refused the tab, or it is still loading), or its page went and the
 * window is about to close (`closed`; a reloading page comes back instead).
 */
export interface WindowTab {
  url: string;
  state: 'open' | 'unopened' | 'closed';
}

function tabOf(answer: unknown): WindowTab | null {
  const tab: unknown = answer !== null && typeof answer === 'object' ? (answer as { tab?: unknown }).tab : undefined;
  if (tab === null || typeof tab !== 'object') return null;
  const { url, state } = tab as Record<string, unknown>;
  if (typeof url !== 'string' || url === '') return null;
  return state === 'open' || state === 'unopened' || state === 'closed' ? { url, state } : null;
}

// Focusing a window: a browser tab cannot be brought forward, so there the answer says where
// the tab stands instead (null on the desktop).
export const focusWindowTab = async (label: string) => tabOf(await windowCall('set_focus', label));
export const unminimizeWindow = async (label?: string) => void (await windowCall('unminimize', label));
export const closeWindow = async (label?: string) => void (await windowCall('close', label));
export const destroyWindow = async (label?: string) => void (await windowCall('destroy', label));
export const setWindowTitle = async (title: string, label?: string) => void (await windowCall('set_title', label, { value: title }));
export const getWindowTitle = async (label?: string) => String((await windowCall('title', label)) ?? '');
export const centerWindow = async (label?: string) => void (await windowCall('center', label));
export const setWindowAlwaysOnTop = async (onTop: boolean, label?: string) =>
  void (await windowCall('set_always_on_top', label, { value: onTop }));
// Sizes are logical pixels, as the window options give them.
export const setWindowSize = async (width: number, height: number, label?: string) =>
  void (await windowCall('set_size', label, { value: { Logical: { width, height } } }));
export const setWindowMinSize = async (width: number, height: number, label?: string) =>
  void (await windowCall('set_min_size', label, { value: { Logical: { width, height } } }));

// Brings a window forward: out of the taskbar, shown, focused.
export async function showAndFocusWindow(label?: string): Promise<void> {
  await unminimizeWindow(label);
  await showWindow(label);
  await focusWindow(label);
}

// Closes this page's own window: closing may be refused in several ways, so the first way that
// works ends it (the window as the caller, then by its label, then destroyed without asking the
// page). Rejects only when none does.
export async function closeOwnWindow(): Promise<void> {
  try {
    return await closeWindow();
  } catch {
    // Next: the same window named by its label.
  }
  try {
    return await closeWindow(currentWindowLabel());
  } catch {
    // Last: without asking the page.
  }
  return destroyWindow();
}
