import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { invoke } from '../shell';

// What the native side tells once when settings.json did not read at this start: the file, where
// its bytes are kept, and whether the settings last saved or the defaults are in use.
export interface SettingsNotice {
  file: string;
  keptAt: string;
  usingLastGood: boolean;
}

export function readSettingsNotice(answer: unknown): SettingsNotice | null {
  if (answer === null || typeof answer !== 'object') return null;
  const { file, keptAt, usingLastGood } = answer as Record<string, unknown>;
  if (typeof file !== 'string' || typeof keptAt !== 'string') return null;
  return { file, keptAt, usingLastGood: usingLastGood === true };
}

export const takeSettingsNotice = async () => readSettingsNotice(await invoke('take_settings_notice', {}));

// The main window says it, in a notice that stays until it is closed: the next save of a setting
// writes sound settings over the damaged file, so this is the user's one chance to learn where
// its content went.
export function useSettingsNotice() {
  const { t } = useTranslation();
  useEffect(() => {
    let live = true;
    takeSettingsNotice()
      .then((notice) => {
        if (!live || !notice) return;
        const key = notice.usingLastGood ? 'errors.settingsDamagedLastGood' : 'errors.settingsDamagedDefaults';
        toast.warning(t(key, { file: notice.file, keptAt: notice.keptAt }), {
          id: 'settings-damaged',
          duration: Infinity,
          closeButton: true,
        });
      })
      .catch((error: unknown) => console.error('[settings] the settings notice could not be read', error));
    return () => {
      live = false;
    };
  }, [t]);
}
