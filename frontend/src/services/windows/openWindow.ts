import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import {
  closeWindow,
  createWindow,
  focusWindowTab,
  setWindowAlwaysOnTop,
  setWindowMinSize,
  setWindowTitle,
  showWindow,
  unminimizeWindow,
  windowExists,
  type WindowOptions,
  type WindowTab,
} from '../../shell';
import { tableLanguage } from '../edition';
import { announcedTab, showTabNotice } from './tabNotice';
import { TAB_BLOCKED, TAB_ELSEWHERE, TAB_OPENED, WINDOW_KINDS, type LocalText, type WindowKindName } from './windowKinds';

export interface OpenWindowOptions {
  /** Interface language; the page's own (`<html lang>`) unless given. */
  uiLanguage?: string;
  /** Query of the opening page; this page's own unless given. */
  search?: string;
  /** The caller tells a failure in its own words: no toast of the window's own. */
  quiet?: boolean;
}

export interface WindowRequest extends OpenWindowOptions {
  /** The window's id after the kind's label prefix (windows of which there are many). */
  id?: string;
  /** Query keys of the new window; undefined values are left out. */
  params?: Record<string, string | undefined>;
  /** A title instead of the kind's own. */
  title?: string;
  /** `{{name}}` of the kind's title. */
  name?: string;
}

export const isEnglish = (uiLanguage: string) => tableLanguage(uiLanguage.trim().toLowerCase()) === 'en';

export function localText(text: LocalText, uiLanguage: string, values: Record<string, string> = {}): string {
  const template = isEnglish(uiLanguage) ? text.en : text.zh;
  return template.replace(/\{\{(\w+)\}\}/g, (_whole, name: string) => values[name] ?? '');
}

export const windowLabel = (kind: WindowKindName, id = '') => `${WINDOW_KINDS[kind].label}${id}`;

// The page-relative address of a new window: the opener's own query, told which view to show,
// without what belongs to the opener alone, with the new window's keys.
export function windowUrl(kind: WindowKindName, search: string, params: Record<string, string | undefined> = {}): string {
  const shape = WINDOW_KINDS[kind];
  const query = new URLSearchParams(search);
  for (const key of shape.removedKeys) query.delete(key);
  query.set('view', shape.view);
  for (const [key, value] of Object.entries(params)) {
    if (value !== undefined) query.set(key, value);
  }
  return `index.html?${query.toString()}`;
}

export function windowOptions(kind: WindowKindName, request: WindowRequest & { uiLanguage: string; search: string }): WindowOptions {
  const shape = WINDOW_KINDS[kind];
  return {
    label: windowLabel(kind, request.id),
    url: windowUrl(kind, request.search, request.params),
    title: request.title ?? localText(shape.title, request.uiLanguage, { name: request.name ?? '' }),
    ...shape.size(isEnglish(request.uiLanguage)),
    center: true,
    resizable: shape.resizable,
  };
}

// Each step on its own: a window that may not unminimize others can still show and focus them.
// Answers the tab the focus reported, if any.
async function steps(label: string, calls: ((label: string) => Promise<WindowTab | null | void>)[]): Promise<WindowTab | null> {
  let tab: WindowTab | null = null;
  // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: each window step is tried on its own; a refused one leaves the tab the others reported
  for (const call of calls) tab = (await call(label).catch(() => undefined)) ?? tab;
  return tab;
}

const bringForward = (label: string) => steps(label, [unminimizeWindow, showWindow, focusWindowTab]);

// Raising a window above the others for a moment pulls it in front on desktops that refuse a
// plain focus request from another window.
const bringToFront = (label: string) =>
  steps(label, [
    unminimizeWindow,
    showWindow,
    focusWindowTab,
    (l) => setWindowAlwaysOnTop(true, l),
    (l) => setWindowAlwaysOnTop(false, l),
    focusWindowTab,
  ]);

// The desktop closes a window on a later turn of its loop: its label stays taken until then.
const GONE_POLL_MS = 25;
const GONE_POLLS = 80;

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function untilGone(label: string): Promise<void> {
  for (let poll = 0; poll < GONE_POLLS; poll += 1) {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a window list that cannot be asked ends the wait; creating the window tells a label still in use
    if (!(await windowExists(label).catch(() => false))) return;
    await pause(GONE_POLL_MS);
  }
}

// The bridge keeps the window of a closed tab for a few seconds, in case its page is only
// reloading. Waits for either: answers the tab when a page of it connected again, null once the
// window is gone (closed now when it outlasts the wait).
const CLOSED_POLL_MS = 100;
const CLOSED_POLLS = 80;

async function afterClosedTab(label: string): Promise<WindowTab | null> {
  for (let poll = 0; poll < CLOSED_POLLS; poll += 1) {
    await pause(CLOSED_POLL_MS);
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a window list that cannot be asked ends the wait; creating the window tells a label still in use
    if (!(await windowExists(label).catch(() => false))) return null;
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a focus that is refused is asked again on the next poll
    const tab = await focusWindowTab(label).catch(() => undefined);
    if (tab !== undefined && tab?.state !== 'closed') return tab;
  }
  await closeWindow(label).catch(() => undefined);
  await untilGone(label);
  return null;
}

async function openOrReuse(kind: WindowKindName, request: WindowRequest): Promise<void> {
  const shape = WINDOW_KINDS[kind];
  const uiLanguage = request.uiLanguage ?? document.documentElement.lang;
  const options = windowOptions(kind, { ...request, uiLanguage, search: request.search ?? window.location.search });
  const label = options.label;
  const text = (template: LocalText) => localText(template, uiLanguage, { title: options.title ?? '' });
  // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: when the list cannot be read, creating tells: a used label fails there
  if (await windowExists(label).catch(() => false)) {
    if (shape.whenOpen === 'replace') {
      // A media window shows what it was opened with: the old one goes, the new one comes.
      await closeWindow(label).catch(() => undefined);
      await untilGone(label);
    } else {
      let tab: WindowTab | null;
      if (shape.whenOpen === 'bring-to-front') {
        const size = shape.size(isEnglish(uiLanguage));
        await steps(label, [(l) => setWindowTitle(options.title ?? '', l), (l) => setWindowMinSize(size.minWidth, size.minHeight, l)]);
        tab = await bringToFront(label);
      } else {
        tab = await bringForward(label);
      }
      // A desktop window came forward; a browser tab cannot, so the page says where it is. The
      // window of a tab that closed is made anew once it is gone.
      const closed = tab?.state === 'closed';
      if (closed) tab = await afterClosedTab(label);
      if (tab?.state === 'open') {
        showTabNotice({ label, url: tab.url, kind: 'elsewhere', text: text(shape.tabElsewhere ?? TAB_ELSEWHERE) });
        return;
      }
      // No page of it ever connected: its link is offered again, in the words it was announced with.
      if (tab?.state === 'unopened') {
        showTabNotice(announcedTab(label, tab.url) ?? { label, url: tab.url, kind: 'blocked', text: text(TAB_BLOCKED) });
        return;
      }
      if (!closed) return;
    }
  }
  let created;
  try {
    created = await createWindow(options);
  } catch (error) {
    if (!request.quiet) toast.error(localText(shape.failed, uiLanguage, { error: errorText(error) }));
    throw error;
  }
  if (created.tab) {
    const { url, opened } = created.tab;
    showTabNotice(
      opened
        ? { label, url, kind: 'opened', text: text(shape.tabOpened ?? TAB_OPENED) }
        : { label, url, kind: 'blocked', text: text(TAB_BLOCKED) },
    );
  }
  // A new window comes forward the way an open one of its kind does.
  await (shape.whenOpen === 'bring-to-front' ? bringToFront : bringForward)(label);
}

// Opens of one label that overlap (a double click) share one operation, forgotten when it ends.
const pending = new Map<string, Promise<void>>();

export function openWindowOfKind(kind: WindowKindName, request: WindowRequest = {}): Promise<void> {
  const label = windowLabel(kind, request.id);
  const running = pending.get(label);
  if (running) return running;
  const operation = openOrReuse(kind, request).finally(() => pending.delete(label));
  pending.set(label, operation);
  return operation;
}
