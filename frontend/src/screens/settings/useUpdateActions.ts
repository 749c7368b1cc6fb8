import { useCallback, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { frontendLog } from '../../services/native';
import { checkUpdateSafety, loadUpdateClient, useUpdate, type UpdateInfo, type UpdateSafetyResult } from '../../services/update';
import type { UpdateConfirmDialogProps } from './UpdateConfirmDialog';

const LOG_TARGET = 'frontend.update';
const ACTIVE_TASK_TOAST_ID = 'update-blocked-by-task';
const ACTIVE_TASK_TOAST_MS = 5_000;

export interface UpdateInstallFlowOptions {
  /** The check for remote tasks that must finish first (tests replace it). */
  checkSafety?: () => Promise<UpdateSafetyResult>;
  /** Restarts the program once the update is installed. */
  relaunch?: () => Promise<void>;
}

export interface UpdateInstallFlow {
  hasUpdate: boolean;
  isDismissed: boolean;
  /** The header's update badge: an offer the user has not dismissed. */
  showUpdateBadge: boolean;
  updateInfo: UpdateInfo | null;
  isChecking: boolean;
  isInstalling: boolean;
  /** The settings screen's check: says what it found. */
  checkForUpdates(): Promise<void>;
  /** Installs at once after the safety checks (the settings screen, and a confirmed dialog). */
  installUpdate(): Promise<void>;
  /** The header button: the safety checks, then the confirmation dialog. */
  requestInstall(): Promise<void>;
  /** Spread into `<UpdateConfirmDialog />` next to the header button. */
  confirmDialog: UpdateConfirmDialogProps;
  dismissUpdate(): void;
  resetDismiss(): void;
}

const defaultRelaunch = async () => {
  const { relaunchApp } = await loadUpdateClient();
  await relaunchApp();
};

// Checking for and installing updates from the main and workspace windows, each step ending in
// a toast. The window's update provider holds the offer; this hook adds what the user sees and
// the rule that nothing is installed while an AI task of the user still runs on the cloud, since
// installing restarts the program.
export function useUpdateInstallFlow({
  checkSafety = checkUpdateSafety,
  relaunch = defaultRelaunch,
}: UpdateInstallFlowOptions = {}): UpdateInstallFlow {
  const { t } = useTranslation('translation', { keyPrefix: 'settings.updateToast' });
  const update = useUpdate();
  const [confirmOpen, setConfirmOpen] = useState(false);
  // Set from the first click until the flow ends, before any state of the provider changes.
  const busy = useRef(false);

  // Steps shared by every way in: an offer must be known, one flow at a time, and no task of
  // the user may still run remotely. True when the flow may go on; the caller then owns `busy`.
  const startFlow = useCallback(async (): Promise<boolean> => {
    if (!update.updateHandle) {
      toast.error(t('checkFailed'));
      return false;
    }
    if (busy.current || update.isInstalling) return false;
    busy.current = true;
    let safety: UpdateSafetyResult;
    try {
      safety = await checkSafety();
    } catch (error) {
      void frontendLog.error('Failed to check for running remote tasks', { error: errorText(error) }, LOG_TARGET);
      safety = { canUpdate: false, blockReason: 'status-check-failed', activeTasks: [] };
    }
    if (!safety.canUpdate) {
      busy.current = false;
      // One warning on screen however often the user asks again.
      toast.warning(t('activeTask'), { id: ACTIVE_TASK_TOAST_ID, duration: ACTIVE_TASK_TOAST_MS });
      return false;
    }
    return true;
  }, [update.updateHandle, update.isInstalling, checkSafety, t]);

  const installUpdate = useCallback(async () => {
    if (!(await startFlow())) return;
    try {
      const installed = await update.installLatestUpdate();
      if (!installed) {
        toast.success(t('upToDate'));
        return;
      }
      toast.success(t('installed'));
      await relaunch();
    } catch (error) {
      // This build saves the verified package for installing by hand and says where: the user
      // needs that text, so the failure's own text goes with the toast.
      const text = errorText(error);
      void frontendLog.error('Failed to install the update', { error: text }, LOG_TARGET);
      toast.error(t('installFailed'), { description: text || undefined });
    } finally {
      busy.current = false;
    }
  }, [startFlow, update, relaunch, t]);

  const requestInstall = useCallback(async () => {
    if (!(await startFlow())) return;
    busy.current = false;
    setConfirmOpen(true);
  }, [startFlow]);

  const checkForUpdates = useCallback(async () => {
    try {
      const handle = await update.checkLatestUpdate({ wait: true });
      toast.success(handle ? t('found') : t('upToDate'));
    } catch {
      toast.error(t('checkFailed')); // the provider has logged it
    }
  }, [update, t]);

  return {
    hasUpdate: update.hasUpdate,
    isDismissed: update.isDismissed,
    showUpdateBadge: update.hasUpdate && !update.isDismissed,
    updateInfo: update.updateInfo,
    isChecking: update.isChecking,
    isInstalling: update.isInstalling,
    checkForUpdates,
    installUpdate,
    requestInstall,
    confirmDialog: {
      open: confirmOpen,
      onOpenChange: setConfirmOpen,
      availableVersion: update.updateInfo?.availableVersion ?? null,
      updateNotes: update.updateInfo?.notes ?? null,
      isInstalling: update.isInstalling,
      onConfirmUpdate: () => void installUpdate(),
    },
    dismissUpdate: update.dismissUpdate,
    resetDismiss: update.resetDismiss,
  };
}

/** The earlier name of the flow, kept for the windows that use it. */
export const useUpdateActions = useUpdateInstallFlow;
export type UpdateActions = UpdateInstallFlow;
