import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../../lib/errorText';
import { frontendLog, settingsApi, type AppSettings } from '../../../services/native';
import { isSavingSettings, readSettings, saveSettings, settingsKeys, subscribeSaving } from './settingsStore';

export interface SettingsState {
  settings: AppSettings | undefined;
  isLoading: boolean;
  isSaving: boolean;
  /** Why the settings could not be read, when they could not. */
  loadError: unknown;
  /** Saves a change at once; answers whether it was saved (a failure is shown here, with its text). */
  autoSaveSettings(change: Partial<AppSettings>): Promise<boolean>;
}

// The program's settings, read through the query cache and saved as soon as they change. No
// success toast: the screen shows the new value at once.
export function useSettings(): SettingsState {
  const { t } = useTranslation('translation', { keyPrefix: 'settings' });
  const client = useQueryClient();
  const query = useQuery({ queryKey: settingsKeys.all, queryFn: () => readSettings(client) });
  const isSaving = useSyncExternalStore(
    useCallback((listener: () => void) => subscribeSaving(client, listener), [client]),
    () => isSavingSettings(client),
  );

  const autoSaveSettings = useCallback(
    async (change: Partial<AppSettings>) => {
      try {
        await saveSettings(client, change, {
          onAutoLaunchFailed: (error) => {
            void frontendLog.error('Failed to set auto-launch', { error: errorText(error) }, 'frontend.settings');
            toast.error(t('autoLaunchFailed'));
          },
        });
      } catch (error) {
        void frontendLog.error('Failed to save settings', { error: errorText(error) }, 'frontend.settings');
        toast.error(t('saveFailed', { error: errorText(error) }));
        return false;
      }
      return true;
    },
    [client, t],
  );

  return { settings: query.data, isLoading: query.isLoading, isSaving, loadError: query.error, autoSaveSettings };
}

/**
 * The projects folder the project store uses now, as the native side answers it: the chosen
 * directory's projects folder, or the default one wherever this installation keeps it. Read
 * again after every save.
 */
export function useProjectsRoot() {
  return useQuery({ queryKey: settingsKeys.projectsRoot, queryFn: () => settingsApi.getProjectsRoot() });
}
