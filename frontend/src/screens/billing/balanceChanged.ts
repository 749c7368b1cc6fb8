import { useEffect, useRef } from 'react';
import { frontendLog } from '../../services/native';
import { emit, listen } from '../../shell';

// A payment made in the recharge window changes the balance every other window shows: the
// recharge window says so once its own reads are done, and each window that shows credits reads
// them again.
export const BALANCE_CHANGED_EVENT = 'quorvel-balance-changed';

const LOG_TARGET = 'frontend::billing';

export async function announceBalanceChanged(reason: 'payment'): Promise<void> {
  try {
    await emit(BALANCE_CHANGED_EVENT, { reason });
  } catch (error) {
    void frontendLog.error('Failed to announce the changed balance', { error: String(error) }, LOG_TARGET);
  }
}

/** Runs `onChanged` whenever another window announces a changed balance. */
export function useBalanceChangedListener(onChanged: () => void): void {
  const latest = useRef(onChanged);
  latest.current = onChanged;
  useEffect(() => {
    let active = true;
    let unlisten: (() => void) | null = null;
    listen(BALANCE_CHANGED_EVENT, () => latest.current())
      .then((stop) => {
        if (active) unlisten = stop;
        else stop();
      })
      .catch((error: unknown) => void frontendLog.error('Failed to listen for balance changes', { error: String(error) }, LOG_TARGET));
    return () => {
      active = false;
      unlisten?.();
    };
  }, []);
}
