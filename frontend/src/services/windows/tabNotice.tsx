import { toast } from 'sonner';

export interface TabNotice {
  /** The window's label: a second notice of the same window replaces the first. */
  label: string;
  /** The page of the window's tab. */
  url: string;
  /** Whether the browser opened the tab. */
  opened: boolean;
  text: string;
}

// Tabs the browser refused, by window label, until their link is followed: the bridge keeps such a
// window (no tab of it ever connected), so asking for it again finds it open and can only offer
// the link once more.
const refusedTabs = new Map<string, TabNotice>();

// Long enough to reach the link with the keyboard; a hidden page's toasts wait for it to show.
const OPENED_MS = 6000;

// The notice the asking page shows when a window became a browser tab: its text is a link to
// the tab's page. A tab the browser refused is only that link away, so its notice stays until
// the user follows it or closes it.
export function showTabNotice({ label, url, opened, text }: TabNotice): void {
  const id = `window-tab-${label}`;
  const link = (
    <a
      href={url}
      target="_blank"
      rel="noopener"
      className="underline underline-offset-2 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-current"
      onClick={() => {
        refusedTabs.delete(label);
        toast.dismiss(id);
      }}
    >
      {text}
    </a>
  );
  if (opened) {
    refusedTabs.delete(label);
    toast.info(link, { id, duration: OPENED_MS });
    return;
  }
  refusedTabs.set(label, { label, url, opened, text });
  toast.warning(link, { id, duration: Infinity, closeButton: true });
}

/** Shows the link of a window whose tab the browser refused and that was not opened since; answers whether there was one. */
export function offerRefusedTab(label: string): boolean {
  const notice = refusedTabs.get(label);
  if (!notice) return false;
  showTabNotice(notice);
  return true;
}
