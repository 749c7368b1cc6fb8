import { Monitor, Moon, Sun } from 'lucide-react';
import type { MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useTheme, type Theme } from '../../services/theme';
import { ToggleGroup, ToggleGroupItem } from '../../ui';

const choices = [
  { theme: 'light', label: 'themeLight', Icon: Sun },
  { theme: 'dark', label: 'themeDark', Icon: Moon },
  { theme: 'system', label: 'themeSystem', Icon: Monitor },
] as const satisfies readonly { theme: Theme; label: string; Icon: unknown }[];

// The appearance choice of the settings screen: light, dark or the system's.
export function ThemeSection() {
  const { t } = useTranslation('translation', { keyPrefix: 'settings' });
  const { theme, setTheme } = useTheme();
  // A click spreads the new look from the pointer; a key press (no pointer) from the middle.
  const choose = (next: Theme) => (event: MouseEvent) => setTheme(next, event.detail === 0 ? undefined : event);
  return (
    <section aria-labelledby="settings-theme-heading" className="flex flex-col gap-3">
      <div>
        <h2 id="settings-theme-heading" className="text-base font-semibold">
          {t('theme')}
        </h2>
        <p className="text-sm text-muted-foreground">{t('themeHint')}</p>
      </div>
      <ToggleGroup type="single" value={theme} aria-labelledby="settings-theme-heading" className="self-start">
        {choices.map(({ theme: value, label, Icon }) => (
          <ToggleGroupItem key={value} value={value} onClick={choose(value)} className="min-w-24">
            <Icon aria-hidden />
            {t(label)}
          </ToggleGroupItem>
        ))}
      </ToggleGroup>
    </section>
  );
}
