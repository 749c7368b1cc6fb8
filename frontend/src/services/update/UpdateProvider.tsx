import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { errorText } from '../../lib/errorText';
import { frontendLog } from '../native';
import {
  browserStorage,
  clearDismissedVersion,
  DISMISSED_VERSION_KEY,
  isVersionDismissed,
  storeDismissedVersion,
  type DismissedStorage,
} from './dismissed';
import { loadUpdateClient } from './load';
import type { UpdateCheckResult, UpdateHandle, UpdateRequestOptions } from './types';

// The window's view of the update offer: a check shortly after the window opens, twice a day
// after that and when the window comes back into focus after a long time, the version the user
// chose to skip, and installing the latest offer one install at a time. Every window but the
// bare video player has one.

export const UPDATE_CHECK_TIMEOUT_MS = 30_000;
export const FIRST_CHECK_DELAY_MS = 1_000;
export const CHECK_INTERVAL_MS = 720 * 60_000;
export const FOCUS_RECHECK_AFTER_MS = 360 * 60_000;
const LOG_TARGET = 'frontend.update';

/** What the check found, as the screens show it. */
export interface UpdateInfo {
  availableVersion: string;
  notes: string;
}

export interface UpdateState {
  hasUpdate: boolean;
  updateInfo: UpdateInfo | null;
  updateHandle: UpdateHandle | null;
  isChecking: boolean;
  isInstalling: boolean;
  error: string | null;
  /** The offered version is the one the user dismissed. */
  isDismissed: boolean;
}

export interface UpdateOperations {
  /** Whether a newer version is offered; fails as the check fails. */
  checkUpdate(): Promise<boolean>;
  /** The offer's handle, or null when nothing newer is offered (or the window may not ask). */
  checkLatestUpdate(options?: { wait?: boolean }): Promise<UpdateHandle | null>;
  /** Checks again and installs the offer; false when nothing newer is offered. */
  installLatestUpdate(): Promise<boolean>;
  dismissUpdate(): void;
  resetDismiss(): void;
}

export type UpdateContextValue = UpdateState & UpdateOperations;

/** Time and timers, replaceable in tests. */
export interface UpdateScheduler {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(id: unknown): void;
}

/** The part of the update client the provider uses. */
export interface UpdateClientModule {
  checkForUpdate(options?: UpdateRequestOptions): Promise<UpdateCheckResult>;
}

// Looked up at each call, so timers replaced after the module loaded (tests) are the ones used.
export const systemScheduler: UpdateScheduler = {
  now: () => Date.now(),
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id as ReturnType<typeof setTimeout>),
  setInterval: (run, ms) => globalThis.setInterval(run, ms),
  clearInterval: (id) => globalThis.clearInterval(id as ReturnType<typeof setInterval>),
};

const NO_UPDATE = { hasUpdate: false, updateInfo: null, updateHandle: null, isDismissed: false } as const;

const INITIAL_STATE: UpdateState = { ...NO_UPDATE, isChecking: false, isInstalling: false, error: null };

// Windows outside the permission table's grant get the shell's refusal for every updater
// command; that is expected there and only logged.
const isRefusal = (text: string) => /not allowed by ACL/i.test(text);

const UpdateContext = createContext<UpdateContextValue | null>(null);

export interface UpdateProviderProps {
  children: ReactNode;
  /** The update client; loaded on the first check by default. */
  loadClient?: () => Promise<UpdateClientModule>;
  scheduler?: UpdateScheduler;
  storage?: DismissedStorage | null;
  /** Run the scheduled checks (default true). */
  schedule?: boolean;
}

export function UpdateProvider({
  children,
  loadClient = loadUpdateClient,
  scheduler = systemScheduler,
  storage,
  schedule = true,
}: UpdateProviderProps) {
  const [state, setState] = useState<UpdateState>(INITIAL_STATE);
  const store = storage === undefined ? browserStorage() : storage;
  const checking = useRef<Promise<UpdateHandle | null> | null>(null);
  const lastHandle = useRef<UpdateHandle | null>(null);
  const lastCheckStartedAt = useRef<number | null>(null);
  const versionRef = useRef('');
  const installing = useRef<Promise<boolean> | null>(null);

  const runCheck = useCallback(async (): Promise<UpdateHandle | null> => {
    lastCheckStartedAt.current = scheduler.now();
    setState((s) => ({ ...s, isChecking: true, error: null }));
    try {
      const { checkForUpdate } = await loadClient();
      const result = await checkForUpdate({ timeout: UPDATE_CHECK_TIMEOUT_MS });
      if (result.status === 'available') {
        const { availableVersion, notes } = result.info;
        lastHandle.current = result.update;
        versionRef.current = availableVersion;
        const isDismissed = isVersionDismissed(store, availableVersion);
        setState((s) => ({ ...s, hasUpdate: true, updateInfo: { availableVersion, notes }, updateHandle: result.update, isDismissed }));
        return result.update;
      }
      lastHandle.current = null;
      versionRef.current = '';
      setState((s) => ({ ...s, ...NO_UPDATE }));
      return null;
    } catch (error) {
      lastHandle.current = null;
      versionRef.current = '';
      const text = errorText(error);
      if (isRefusal(text)) {
        void frontendLog.info('This window may not check for updates', { error: text }, LOG_TARGET);
        setState((s) => ({ ...s, ...NO_UPDATE }));
        return null;
      }
      void frontendLog.error('检查更新失败:', { error: text }, LOG_TARGET);
      setState((s) => ({ ...s, ...NO_UPDATE, error: text || '检查更新失败' }));
      throw error;
    } finally {
      setState((s) => ({ ...s, isChecking: false }));
    }
  }, [loadClient, scheduler, store]);

  // While a check runs, another gets the last known handle; a check the user asked for
  // (`wait`) shares the running one's outcome instead, so one that fails says so rather than
  // reading "up to date" from a state that the running check is about to replace.
  const checkLatestUpdate = useCallback(
    (options: { wait?: boolean } = {}): Promise<UpdateHandle | null> => {
      if (checking.current) return options.wait ? checking.current : Promise.resolve(lastHandle.current);
      const run = runCheck().finally(() => {
        if (checking.current === run) checking.current = null;
      });
      checking.current = run;
      return run;
    },
    [runCheck],
  );

  const checkUpdate = useCallback(async () => (await checkLatestUpdate()) !== null, [checkLatestUpdate]);

  const installLatestUpdate = useCallback((): Promise<boolean> => {
    // One install at a time: a second request shares the running one's outcome.
    if (installing.current) return installing.current;
    const run = (async () => {
      setState((s) => ({ ...s, isInstalling: true }));
      try {
        const handle = await checkLatestUpdate();
        if (!handle) return false;
        await handle.downloadAndInstall();
        return true;
      } finally {
        installing.current = null;
        setState((s) => ({ ...s, isInstalling: false }));
      }
    })();
    installing.current = run;
    return run;
  }, [checkLatestUpdate]);

  const dismissUpdate = useCallback(() => {
    if (versionRef.current) storeDismissedVersion(store, versionRef.current);
    setState((s) => ({ ...s, isDismissed: true }));
  }, [store]);

  const resetDismiss = useCallback(() => {
    clearDismissedVersion(store);
    setState((s) => ({ ...s, isDismissed: false }));
  }, [store]);

  // The schedule: shortly after the window opens, then twice a day, and on focus when the last
  // check is long ago. A scheduled check's failure is logged by the check and goes no further.
  useEffect(() => {
    if (!schedule) return;
    const run = () => {
      checkLatestUpdate().catch(() => undefined);
    };
    const first = scheduler.setTimeout(run, FIRST_CHECK_DELAY_MS);
    const every = scheduler.setInterval(run, CHECK_INTERVAL_MS);
    const onFocus = () => {
      const last = lastCheckStartedAt.current;
      if (last === null || scheduler.now() - last >= FOCUS_RECHECK_AFTER_MS) run();
    };
    window.addEventListener('focus', onFocus);
    return () => {
      scheduler.clearTimeout(first);
      scheduler.clearInterval(every);
      window.removeEventListener('focus', onFocus);
    };
  }, [schedule, scheduler, checkLatestUpdate]);

  // Another window dismissing (or restoring) the same version changes this window's badge too.
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key !== null && event.key !== DISMISSED_VERSION_KEY) return;
      setState((s) => ({ ...s, isDismissed: s.hasUpdate && isVersionDismissed(store, versionRef.current) }));
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, [store]);

  const value = useMemo<UpdateContextValue>(
    () => ({ ...state, checkUpdate, checkLatestUpdate, installLatestUpdate, dismissUpdate, resetDismiss }),
    [state, checkUpdate, checkLatestUpdate, installLatestUpdate, dismissUpdate, resetDismiss],
  );
  return <UpdateContext.Provider value={value}>{children}</UpdateContext.Provider>;
}

const notMounted = () => Promise.reject(new Error('No update provider in this window'));

// A window without the provider (the bare video player) sees no update and cannot check.
const WITHOUT_PROVIDER: UpdateContextValue = {
  ...INITIAL_STATE,
  checkUpdate: notMounted,
  checkLatestUpdate: notMounted,
  installLatestUpdate: notMounted,
  dismissUpdate: () => undefined,
  resetDismiss: () => undefined,
};

export function useUpdate(): UpdateContextValue {
  return useContext(UpdateContext) ?? WITHOUT_PROVIDER;
}
