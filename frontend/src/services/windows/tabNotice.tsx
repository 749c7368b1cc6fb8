import { toast } from 'sonner';
import { listen, windowExists, windowTabName } from '../../shell';

/**
 * What the notice says of the window's tab: the browser opened it (`opened`), refused to
 * (`blocked`), or it was open already (`elsewhere`).
 */
export type TabNoticeKind = 'opened' | 'blocked' | 'elsewhere';

export interface TabNotice {
  /** The window's label: a second notice of the same window replaces the first. */
  label: string;
  /** The page of the window's tab. */
  url: string;
  kind: TabNoticeKind;
  text: string;
}

// How this page announced each window's new tab, by label. A window asked for again before any
// page of it connected (the tab was refused, or not loaded yet) offers its link again in the
// same words; a new window of the label announces itself anew.
const announced = new Map<string, TabNotice>();

// Long enough to reach the link with the keyboard; a hidden page's toasts wait for it to show.
const OPENED_MS = 6000;

// Every window left hears when one is gone: its notice goes with it, as its link leads nowhere
// any more (however it was followed, a middle click or the link's menu included). The shell drops
// a window from its list before the news reaches this page, so a window of the same label may be
// made and announced before the news of the old one's end arrives: the notice stays when such a
// window exists or a newer notice took its place meanwhile.
const WINDOW_DESTROYED_EVENT = 'quorvel://window-destroyed';
const watched = new Set<string>();
const shown = new Map<string, TabNotice>();

function forgetWhenGone(label: string, id: string): void {
  if (watched.has(label)) return;
  watched.add(label);
  listen<{ label?: unknown }>(WINDOW_DESTROYED_EVENT, (event) => {
    const gone = shown.get(label);
    if (event.payload?.label !== label || !gone) return;
    void windowExists(label)
      // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a window list that cannot be asked takes the window as gone, which only drops its notice
      .catch(() => false)
      .then((again) => {
        if (again || shown.get(label) !== gone) return;
        shown.delete(label);
        announced.delete(label);
        toast.dismiss(id);
      });
  }).catch(() => watched.delete(label));
}

/**
 * Where the notice's link leads: the window's page in the tab named for the window. When that tab
 * shows the page already, the fragment makes following the link a move within the page, which
 * leaves the page as it is (nothing reloads); a tab the browser does not know opens anew.
 */
export const tabLink = (label: string, url: string) => ({
  href: url.includes('#') ? url : `${url}#`,
  target: windowTabName(label),
});

// The notice the asking page shows when a window is a browser tab: its text is a link to the
// tab's page. A tab the browser refused is only that link away, so its notice stays until the
// user follows it or closes it.
export function showTabNotice(notice: TabNotice): void {
  const { label, url, kind, text } = notice;
  const id = `window-tab-${label}`;
  if (kind !== 'elsewhere') announced.set(label, notice);
  shown.set(label, notice);
  forgetWhenGone(label, id);
  const { href, target } = tabLink(label, url);
  const link = (
    <a
      href={href}
      target={target}
      className="underline underline-offset-2 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-current"
      onClick={() => toast.dismiss(id)}
    >
      {text}
    </a>
  );
  if (kind === 'blocked') {
    toast.warning(link, { id, duration: Infinity, closeButton: true });
    return;
  }
  toast.info(link, { id, duration: OPENED_MS });
}

/** The notice this page announced the window's tab with, leading to `url`; undefined when it announced none. */
export function announcedTab(label: string, url: string): TabNotice | undefined {
  const notice = announced.get(label);
  return notice && { ...notice, url };
}
