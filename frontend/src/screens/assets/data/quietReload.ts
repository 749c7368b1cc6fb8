import { errorText } from '../../../lib/errorText';
import { assetText, type TextLanguage } from '../model/texts';

// Reloads after a change: they run quietly (no skeleton) and keep the list where the user
// scrolled it. A reload asked for while one runs does not start a second one at once: every
// request made meanwhile shares one follow-up, run when the current one ends, so a burst of
// changes costs at most two loads and the last change is always seen.

export interface ScrollKeeper {
  /** Puts the place back once the reloaded list is on screen, where the reload moved it. */
  restore(): void;
}

export interface ScrollPlaceHold {
  /** Where the element is held: where it stood, or where it was scrolled to since. */
  readonly top: number;
  /** Scrolls back to the held place if a list that shrank pushed the element up to its end. */
  putBack(): void;
  release(): void;
}

// Holds an element's scroll place over a reload. The place follows every scroll while the reload
// runs, the user's and the window's own (a section shown again gets its remembered place put back
// a frame after it mounts, often while its first reload still runs), except the one a list that
// shrank for a moment makes: that leaves the element at its new end, above the held place, and
// only that is undone. A reload never takes the element back to where it stood before someone
// else moved it.
export function holdScrollPlace(element: HTMLElement): ScrollPlaceHold {
  let top = element.scrollTop;
  /** Where the element stood when last looked at. */
  let seen = top;
  const follow = () => {
    const now = element.scrollTop;
    seen = now;
    const end = element.scrollHeight - element.clientHeight;
    if (now < top && now >= end - 1) return;
    top = now;
  };
  element.addEventListener('scroll', follow, { passive: true });
  return {
    get top() {
      return top;
    },
    putBack() {
      if (!element.isConnected) return;
      // A scroll of this very frame is reported only in the next one.
      if (element.scrollTop !== seen) follow();
      if (element.scrollTop !== top) element.scrollTop = top;
    },
    release() {
      element.removeEventListener('scroll', follow);
    },
  };
}

/** The scroll keeper of a list scrolled by `element`: puts the place back after the cards are drawn. */
export function keepScrollPlace(element: HTMLElement): ScrollKeeper {
  const hold = holdScrollPlace(element);
  return {
    restore: () =>
      void requestAnimationFrame(() => {
        hold.putBack();
        hold.release();
      }),
  };
}

export interface QuietReloader {
  /** Resolves when a reload that started after this call has ended (its error rejects). */
  request(): Promise<void>;
  /** Whether a reload runs. */
  readonly running: boolean;
}

export function createQuietReloader(reload: () => Promise<void>, scroll?: () => ScrollKeeper | null): QuietReloader {
  let current: Promise<void> | null = null;
  let followUp: Promise<void> | null = null;

  const runOnce = async () => {
    const keeper = scroll?.() ?? null;
    try {
      await reload();
    } finally {
      keeper?.restore();
    }
  };

  const start = (): Promise<void> => {
    const run = runOnce();
    current = run;
    const settle = () => {
      if (current === run) current = null;
    };
    run.then(settle, settle);
    return run;
  };

  return {
    get running() {
      return current !== null;
    },
    request() {
      if (!current) return start();
      if (!followUp) {
        const after = current.then(
          () => undefined,
          // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: the follow-up only waits for the reload under way; that reload's callers see its failure
          () => undefined,
        );
        followUp = after.then(() => {
          followUp = null;
          return start();
        });
      }
      return followUp;
    },
  };
}

/**
 * The page's reload after a run, for showing what the run left: the change it follows is already written, so
 * a reload that fails never makes that change a failure; the failure is told to `tell` (the run's
 * notifier says the list could not be loaded), never dropped.
 */
export async function reloadTelling(reload: (() => unknown) | undefined, tell: (reason: string) => void): Promise<void> {
  try {
    await reload?.();
  } catch (error) {
    tell(errorText(error) || String(error));
  }
}

/** The text a run tells a failed reload with: the page's own load failure. */
export const reloadFailedText = (language: TextLanguage, reason: string) => assetText(language, 'page.loadFailedToast', { error: reason });
