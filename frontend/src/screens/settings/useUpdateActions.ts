import { useCallback, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { frontendLog } from '../../services/native';
import { loadUpdateClient } from '../../services/update';
import type { SettingsUpdateInfo } from './AboutSection';

// This build cannot replace itself: the installer saves the verified package and says where,
// in a text that ends with this phrase. The user needs that text to finish by hand.
const INSTALL_BY_HAND = /install it by hand/i;

export interface UpdateActions {
  isChecking: boolean;
  isInstalling: boolean;
  hasUpdate: boolean;
  updateInfo: SettingsUpdateInfo | null;
  checkForUpdates(): Promise<void>;
  installUpdate(): Promise<void>;
}

// The update check and installation as the settings screen starts them by hand, each ending in
// a toast. The update client is loaded on first use.
export function useUpdateActions(): UpdateActions {
  const { t } = useTranslation('translation', { keyPrefix: 'settings.updateToast' });
  const [isChecking, setIsChecking] = useState(false);
  const [isInstalling, setIsInstalling] = useState(false);
  const [updateInfo, setUpdateInfo] = useState<SettingsUpdateInfo | null>(null);
  const installing = useRef(false);

  const checkForUpdates = useCallback(async () => {
    setIsChecking(true);
    try {
      const { checkForUpdate } = await loadUpdateClient();
      const result = await checkForUpdate();
      if (result.status === 'available') {
        setUpdateInfo({ availableVersion: result.info.availableVersion, notes: result.info.notes });
        toast.success(t('found'));
      } else {
        setUpdateInfo(null);
        toast.success(t('upToDate'));
      }
    } catch (error) {
      void frontendLog.error('检查更新失败:', { error: errorText(error) }, 'frontend.update');
      toast.error(t('checkFailed'));
    } finally {
      setIsChecking(false);
    }
  }, [t]);

  const installUpdate = useCallback(async () => {
    if (installing.current) return;
    installing.current = true;
    setIsInstalling(true);
    try {
      const { checkForUpdate, relaunchApp } = await loadUpdateClient();
      // Check again: the offer may have changed since the screen last looked.
      const result = await checkForUpdate();
      if (result.status !== 'available') {
        setUpdateInfo(null);
        toast.success(t('upToDate'));
        return;
      }
      setUpdateInfo({ availableVersion: result.info.availableVersion, notes: result.info.notes });
      await result.update.downloadAndInstall();
      toast.success(t('installed'));
      await relaunchApp();
    } catch (error) {
      const text = errorText(error);
      void frontendLog.error('Failed to install the update', { error: text }, 'frontend.update');
      toast.error(t('installFailed'), { description: INSTALL_BY_HAND.test(text) ? text : undefined });
    } finally {
      installing.current = false;
      setIsInstalling(false);
    }
  }, [t]);

  return { isChecking, isInstalling, hasUpdate: updateInfo !== null, updateInfo, checkForUpdates, installUpdate };
}
