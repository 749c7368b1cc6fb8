import { Download, ExternalLink, RefreshCw, Sparkles } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { imageUrl } from '../../lib/images';
import { pickLocalizedText } from '../../services/client-config';
import { distributionProfile } from '../../services/edition';
import { frontendLog, settingsApi } from '../../services/native';
import { getAppName, getAppVersion } from '../../shell';
import { Button, cn, Spinner } from '../../ui';

/** What the update check found, as the settings screen shows it. */
export interface SettingsUpdateInfo {
  availableVersion: string;
  notes?: string | null;
}

export interface UpdateControls {
  isCheckingUpdate?: boolean;
  isInstallingUpdate?: boolean;
  updateInfo?: SettingsUpdateInfo | null;
  canInstallUpdate?: boolean;
  onCheckUpdate?: () => void;
  onInstallUpdate?: () => void;
}

type AppInfo = { status: 'loading' } | { status: 'known'; name: string; version: string } | { status: 'unknown' };

// The program's name and version as the shell reports them; either one missing makes both unknown.
function useAppInfo(): AppInfo {
  const [info, setInfo] = useState<AppInfo>({ status: 'loading' });
  useEffect(() => {
    let live = true;
    Promise.all([getAppName(), getAppVersion()])
      .then(([name, version]) => {
        if (!version) throw new Error('The running version cannot be read');
        if (live) setInfo({ status: 'known', name: String(name), version });
      })
      .catch((error: unknown) => {
        void frontendLog.warn('Failed to read the application name and version', { error: errorText(error) }, 'frontend.settings');
        if (live) setInfo({ status: 'unknown' });
      });
    return () => {
      live = false;
    };
  }, []);
  return info;
}

// The about tab: which program and version runs, its release notes, and the update check.
export function AboutSection({
  isCheckingUpdate = false,
  isInstallingUpdate = false,
  updateInfo,
  canInstallUpdate = false,
  onCheckUpdate,
  onInstallUpdate,
}: UpdateControls) {
  const { t, i18n } = useTranslation('translation', { keyPrefix: 'settings.about' });
  const info = useAppInfo();
  const busy = isCheckingUpdate || isInstallingUpdate;
  const notes = updateInfo ? pickLocalizedText(updateInfo.notes, i18n.language.startsWith('en') ? 'en' : 'zh') : '';

  const openReleaseNotes = async () => {
    try {
      await settingsApi.openExternal(distributionProfile.releaseNotesUrl);
    } catch (error) {
      void frontendLog.error('Failed to open the release notes', { error: errorText(error) }, 'frontend.settings');
      toast.error(t('openReleaseNotesFailed'), { description: errorText(error) || undefined });
    }
  };

  return (
    <section aria-labelledby="settings-about-heading" className="flex flex-col gap-4">
      <div>
        <h2 id="settings-about-heading" className="text-base font-semibold">
          {t('title')}
        </h2>
        <p className="text-sm text-muted-foreground">{t('hint')}</p>
      </div>

      {info.status === 'loading' ? (
        <Spinner label={t('loading')} className="text-muted-foreground" />
      ) : (
        <div className="flex items-center gap-4 rounded-lg border border-border bg-card p-4">
          <img src={imageUrl('appIcon')} alt="" width={48} height={48} className="rounded-lg" />
          <div className="flex min-w-0 flex-col gap-1">
            <span className="truncate text-base font-semibold">{info.status === 'known' ? info.name : t('unknown')}</span>
            <span className="self-start rounded-full bg-muted px-2 py-0.5 text-xs text-muted-foreground">
              {t('version')} {info.status === 'known' ? `v${info.version}` : t('unknown')}
            </span>
          </div>
        </div>
      )}

      <div className="flex flex-wrap gap-2">
        <Button variant="outline" onClick={() => void openReleaseNotes()}>
          <ExternalLink aria-hidden />
          {t('releaseNotes')}
        </Button>
        <Button variant="outline" onClick={onCheckUpdate} disabled={busy || !onCheckUpdate}>
          <RefreshCw aria-hidden className={cn(isCheckingUpdate && 'animate-spin motion-reduce:animate-none')} />
          {isCheckingUpdate ? t('checking') : t('checkUpdates')}
        </Button>
      </div>

      {updateInfo && (
        <div className="flex flex-col gap-3 rounded-lg border border-primary/40 bg-primary/5 p-4">
          <p className="flex items-center gap-2 text-sm font-semibold">
            <Sparkles aria-hidden className="size-4 text-primary" />
            {t('newVersion', { version: updateInfo.availableVersion })}
          </p>
          {notes && (
            <div className="flex flex-col gap-1">
              <h3 className="text-xs font-medium text-muted-foreground">{t('notesTitle')}</h3>
              <p className="text-sm whitespace-pre-wrap">{notes}</p>
            </div>
          )}
          <Button className="self-start" onClick={onInstallUpdate} disabled={!canInstallUpdate || busy || !onInstallUpdate}>
            {isInstallingUpdate ? <Spinner /> : <Download aria-hidden />}
            {isInstallingUpdate ? t('installing') : t('installTo', { version: updateInfo.availableVersion })}
          </Button>
        </div>
      )}
    </section>
  );
}
