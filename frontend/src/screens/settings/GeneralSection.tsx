import { FolderOpen, PanelBottomClose } from 'lucide-react';
import { useId, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { settingsApi, type AppSettings } from '../../services/native';
import { Button, Input, Spinner, Switch } from '../../ui';
import { useProjectsRoot } from './data/useSettings';
import { ThemeSection } from './ThemeSection';
import { UiLanguageSelector } from './UiLanguageSelector';

// Saves at once; a failure is shown by the saving hook, which answers false for it.
type Save = (change: Partial<AppSettings>) => Promise<boolean>;

function Section({ title, hint, children }: { title: string; hint: string; children: ReactNode }) {
  const headingId = useId();
  return (
    <section aria-labelledby={headingId} className="flex flex-col gap-3">
      <div>
        <h2 id={headingId} className="text-base font-semibold">
          {title}
        </h2>
        <p className="text-sm text-muted-foreground">{hint}</p>
      </div>
      {children}
    </section>
  );
}

function WindowBehaviorSection({ settings, save }: { settings: AppSettings; save: Save }) {
  const { t } = useTranslation('translation', { keyPrefix: 'settings.window' });
  const labelId = useId();
  const hintId = useId();
  return (
    <Section title={t('title')} hint={t('hint')}>
      <div className="flex items-center gap-3 rounded-lg border border-border bg-card p-4">
        <PanelBottomClose aria-hidden className="size-5 shrink-0 text-muted-foreground" />
        <div className="flex min-w-0 flex-1 flex-col">
          <span id={labelId} className="text-sm font-medium">
            {t('minimizeToTray')}
          </span>
          <span id={hintId} className="text-xs text-muted-foreground">
            {t('minimizeToTrayHint')}
          </span>
        </div>
        <Switch
          checked={settings.minimizeToTrayOnClose}
          onCheckedChange={(checked) => void save({ minimizeToTrayOnClose: checked })}
          aria-labelledby={labelId}
          aria-describedby={hintId}
        />
      </div>
    </Section>
  );
}

function ProjectDirectorySection({ settings, save }: { settings: AppSettings; save: Save }) {
  const { t } = useTranslation('translation', { keyPrefix: 'settings.projectDir' });
  const [picking, setPicking] = useState(false);
  const directory = settings.projectStorageDir ? settings.projectStorageDir : null;
  const root = useProjectsRoot();

  const browse = async () => {
    setPicking(true);
    let chosen: string | null;
    try {
      chosen = await settingsApi.pickDirectory(directory ?? undefined);
    } catch (error) {
      toast.error(t('pickFailed', { error: errorText(error) }));
      return;
    } finally {
      setPicking(false);
    }
    // A cancelled picker answers null: nothing changes.
    if (chosen) await save({ projectStorageDir: chosen });
  };

  return (
    <Section title={t('title')} hint={t('hint')}>
      <div className="flex flex-wrap items-center gap-2">
        <Input readOnly value={directory ?? ''} placeholder={t('placeholder')} aria-label={t('title')} className="min-w-64 flex-1" />
        <Button variant="outline" onClick={() => void browse()} disabled={picking}>
          {picking ? <Spinner /> : <FolderOpen aria-hidden />}
          {t('browse')}
        </Button>
        <Button variant="ghost" onClick={() => void save({ projectStorageDir: null })} disabled={!directory}>
          {t('useDefault')}
        </Button>
      </div>
      {/* The folder the store really uses, as the native side answers it, not one worked out here. */}
      <p className="text-xs break-words text-muted-foreground" data-testid="projects-root">
        {root.data !== undefined
          ? directory
            ? t('savedTo', { path: root.data })
            : t('defaultLocation', { path: root.data })
          : root.error
            ? t('rootFailed', { error: errorText(root.error) })
            : t('rootLoading')}
      </p>
    </Section>
  );
}

// The general tab: interface language, appearance, window behaviour and where new projects go.
// Each change is saved as soon as it is made.
export function GeneralSection({ settings, autoSaveSettings }: { settings: AppSettings; autoSaveSettings: Save }) {
  const { t } = useTranslation('translation', { keyPrefix: 'settings.language' });
  return (
    <div className="flex flex-col gap-8">
      <Section title={t('title')} hint={t('hint')}>
        <UiLanguageSelector className="self-start" />
      </Section>
      <ThemeSection />
      <WindowBehaviorSection settings={settings} save={autoSaveSettings} />
      <ProjectDirectorySection settings={settings} save={autoSaveSettings} />
    </div>
  );
}
