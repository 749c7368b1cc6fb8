import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText } from '../../lib/errorText';
import { Spinner, Tabs, TabsContent, TabsList, TabsTrigger } from '../../ui';
import { AboutSection, type UpdateControls } from './AboutSection';
import { useSettings } from './data/useSettings';
import { GeneralSection } from './GeneralSection';

export type SettingsTab = 'general' | 'about';

export interface SettingsPageProps extends UpdateControls {
  open: boolean;
  defaultTab?: SettingsTab;
}

// The settings screen that takes the main window's place: general preferences and the about
// tab with the update check. Every time it opens it starts on the tab the caller asks for.
export function SettingsPage({ open, defaultTab = 'general', ...update }: SettingsPageProps) {
  const { t } = useTranslation('translation');
  const { settings, isLoading, loadError, autoSaveSettings } = useSettings();
  const [tab, setTab] = useState<SettingsTab>(defaultTab);

  useEffect(() => {
    if (open) setTab(defaultTab);
  }, [open, defaultTab]);

  if (!open) return null;
  return (
    <div className="mx-auto flex w-full max-w-3xl flex-col gap-4 p-6">
      <h1 className="text-xl font-semibold">{t('common.settings')}</h1>
      {isLoading ? (
        <Spinner label={t('common.loading')} className="text-muted-foreground" />
      ) : (
        <Tabs value={tab} onValueChange={(value) => setTab(value as SettingsTab)} className="flex flex-col gap-4">
          <TabsList className="self-start">
            <TabsTrigger value="general">{t('settings.tabs.general')}</TabsTrigger>
            <TabsTrigger value="about">{t('settings.tabs.about')}</TabsTrigger>
          </TabsList>
          <TabsContent value="general">
            {settings ? (
              <GeneralSection settings={settings} autoSaveSettings={autoSaveSettings} />
            ) : (
              <p role="alert" className="text-sm text-destructive">
                {t('settings.loadFailed', { error: errorText(loadError) })}
              </p>
            )}
          </TabsContent>
          <TabsContent value="about">
            <AboutSection {...update} />
          </TabsContent>
        </Tabs>
      )}
    </div>
  );
}
