import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useUiLanguage } from '../../i18n';
import { openCustomerServiceWindow } from '../../services/windows';
import { getAppVersion } from '../../shell';
import { Button } from '../../ui';
import { IssueReportDialog } from './IssueReportDialog';

// Support links and the running version under the project list.
export function ProjectListFooter() {
  const { t } = useTranslation('translation', { keyPrefix: 'projects.list' });
  const { uiLanguage } = useUiLanguage();
  const [version, setVersion] = useState('');
  const [issueOpen, setIssueOpen] = useState(false);

  useEffect(() => {
    let active = true;
    void getAppVersion().then((value) => {
      if (active) setVersion(value.trim());
    });
    return () => {
      active = false;
    };
  }, []);

  return (
    <footer className="flex items-center gap-2 border-t border-border px-6 py-3 text-sm text-muted-foreground">
      <Button variant="link" size="sm" onClick={() => void openCustomerServiceWindow(uiLanguage).catch(() => undefined)}>
        {t('contactSupport')}
      </Button>
      <Button variant="link" size="sm" onClick={() => setIssueOpen(true)}>
        {t('reportIssue')}
      </Button>
      <span className="ml-auto tabular-nums">{version ? `v${version}` : t('versionUnknown')}</span>
      <IssueReportDialog open={issueOpen} onOpenChange={setIssueOpen} />
    </footer>
  );
}
