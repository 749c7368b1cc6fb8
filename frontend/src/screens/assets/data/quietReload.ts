// Reloads after a change: they run quietly (no skeleton) and keep the list where the user
// scrolled it. A reload asked for while one runs does not start a second one at once: every
// request made meanwhile shares one follow-up, run when the current one ends, so a burst of
// changes costs at most two loads and the last change is always seen.

export interface ScrollKeeper {
  read(): number;
  /** Puts the position back once the reloaded list is on screen. */
  restore(top: number): void;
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
    const top = keeper ? keeper.read() : 0;
    try {
      await reload();
    } finally {
      keeper?.restore(top);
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
