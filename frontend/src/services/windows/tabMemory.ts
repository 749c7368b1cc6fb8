import { inBrowser } from '../../shell';

// What a browser tab keeps of its page across a reload of that same tab: "Use here" loads the
// page again, and so does a reload the user makes. The browser keeps session storage per tab, and
// the key holds the page's address without its fragment, so a new window (a page of its own) and
// every other tab start afresh. The desktop's windows are never loaded again: there it keeps
// nothing.
const keyOf = (name: string) => `quorvel:tab:${window.location.pathname}${window.location.search}:${name}`;

function tabStorage(): Storage | null {
  if (!inBrowser()) return null;
  try {
    return window.sessionStorage;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read of the user's data: a tab whose storage is refused keeps nothing, and its page starts as a new one does
    return null;
  }
}

/** The value this tab kept under `name` before it was loaded again; null when it kept none. */
export function recallInTab(name: string): string | null {
  try {
    return tabStorage()?.getItem(keyOf(name)) ?? null;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read of the user's data: a value the tab cannot give back starts the page as a new one
    return null;
  }
}

/** Keeps `value` for the next load of this tab's page. */
export function keepInTab(name: string, value: string): void {
  try {
    tabStorage()?.setItem(keyOf(name), value);
  } catch {
    // A full or refused storage keeps nothing: the next load starts as a new page does.
  }
}
