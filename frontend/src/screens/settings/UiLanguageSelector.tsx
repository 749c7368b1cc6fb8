import { Globe } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useUiLanguage, type UiLanguage } from '../../i18n';
import { cn, ToggleGroup, ToggleGroupItem } from '../../ui';

// Each language is named in itself, whatever the interface shows.
const choices: readonly { value: UiLanguage; name: string }[] = [
  { value: 'zh-CN', name: '简体中文' },
  { value: 'en-US', name: 'English' },
];

// Switches the interface language of every window. Only the interface changes: the account,
// its region and the edition stay as they are.
export function UiLanguageSelector({ compact = false, className }: { compact?: boolean; className?: string }) {
  const { t } = useTranslation('translation', { keyPrefix: 'settings.language' });
  const { uiLanguage, changeUiLanguage } = useUiLanguage();
  const choose = (value: string) => {
    if (value === '' || value === uiLanguage) return;
    try {
      changeUiLanguage(value);
    } catch (error) {
      console.error('[settings] Failed to change the interface language', error);
    }
  };
  return (
    <div className={cn('inline-flex items-center gap-2', className)}>
      {!compact && <Globe aria-hidden className="size-4 text-muted-foreground" />}
      <ToggleGroup type="single" value={uiLanguage} onValueChange={choose} aria-label={t('title')}>
        {choices.map(({ value, name }) => (
          <ToggleGroupItem key={value} value={value} lang={value} className={compact ? 'h-7 px-2 text-xs' : undefined}>
            {name}
          </ToggleGroupItem>
        ))}
      </ToggleGroup>
    </div>
  );
}
