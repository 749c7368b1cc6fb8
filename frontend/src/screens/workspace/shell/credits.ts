import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../../lib/errorText';
import { memberApi } from '../../../services/native';
import { readBalanceSummary, useBalanceChangedListener, type BalanceSummary } from '../../billing';

// The header's credits: the account's own, and for a sub-account its main account's name and
// credits, which the header shows in their place.

export interface WorkspaceCredits extends BalanceSummary {
  /** A parent name or parent credits make the account a sub-account. */
  subAccount: boolean;
}

export const NO_CREDITS: WorkspaceCredits = { credits: null, parentUsername: null, parentCredits: null, subAccount: false };

export function readWorkspaceCredits(reply: unknown): WorkspaceCredits {
  const summary = readBalanceSummary(reply);
  return { ...summary, subAccount: summary.parentUsername !== null || summary.parentCredits !== null };
}

export interface CreditsState {
  credits: WorkspaceCredits;
  loading: boolean;
  reload(): Promise<void>;
}

// Read when a sign-in token exists, again when it changes and after a payment; a failed read
// clears the figures and says why. Only the newest read may set them.
export function useWorkspaceCredits(token: string | null | undefined): CreditsState {
  const { t } = useTranslation();
  const tRef = useRef(t);
  tRef.current = t;
  const [credits, setCredits] = useState<WorkspaceCredits>(NO_CREDITS);
  const [loading, setLoading] = useState(false);
  const latest = useRef(0);

  const reload = useCallback(async () => {
    const run = ++latest.current;
    if (!token) {
      setCredits(NO_CREDITS);
      setLoading(false);
      return;
    }
    setLoading(true);
    try {
      const next = readWorkspaceCredits(await memberApi.getBalance());
      if (run === latest.current) setCredits(next);
    } catch (error) {
      if (run !== latest.current) return;
      setCredits(NO_CREDITS);
      toast.error(tRef.current('projects.workspace.creditsLoadFailed', { error: errorText(error) || String(error) }));
    } finally {
      if (run === latest.current) setLoading(false);
    }
  }, [token]);

  useEffect(() => {
    void reload();
    return () => {
      latest.current += 1;
    };
  }, [reload]);
  // A payment in the recharge window changes them.
  useBalanceChangedListener(() => void reload());

  return { credits, loading, reload };
}
