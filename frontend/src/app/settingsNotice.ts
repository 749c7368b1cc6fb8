import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { invoke } from '../shell';

// What the native side tells once when settings.json did not read at this start: the file, where
// its bytes are kept ("" when it could not be read at all), and whether the settings last saved or
// the defaults are in use.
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

// The notice is given once per start, so the page takes it once and keeps the answer until a
// mounted main window has received it: a mount that goes away before the answer arrives (React's
// double mount in the development build, a window redrawn early) leaves it to the next one
// instead of dropping it.
let taking: Promise<SettingsNotice | null> | null = null;

const received = (answer: Promise<SettingsNotice | null>) => {
  if (taking === answer) taking = null;
};

// The main window says it, in a notice that stays until it is closed: the next save of a setting
// writes sound settings over the damaged file, so this is the user's one chance to learn where
// its content went.
export function useSettingsNotice() {
  const { t } = useTranslation();
  useEffect(() => {
    let live = true;
    const answer = (taking ??= takeSettingsNotice());
    answer
      .then((notice) => {
        if (!live) return;
        received(answer);
        if (!notice) return;
        // No kept copy: the file could not be read at all, and the next save keeps it before writing.
        const keys =
          notice.keptAt === ''
            ? (['errors.settingsUnreadableLastGood', 'errors.settingsUnreadableDefaults'] as const)
            : (['errors.settingsDamagedLastGood', 'errors.settingsDamagedDefaults'] as const);
        const key = notice.usingLastGood ? keys[0] : keys[1];
        toast.warning(t(key, { file: notice.file, keptAt: notice.keptAt }), {
          id: 'settings-damaged',
          duration: Infinity,
          closeButton: true,
        });
      })
      .catch((error: unknown) => {
        if (!live) return;
        received(answer);
        console.error('[settings] the settings notice could not be read', error);
      });
    return () => {
      live = false;
    };
  }, [t]);
}
