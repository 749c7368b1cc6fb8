import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { createTaskService } from '../../services/cloud-tasks';
import { invoke } from '../../shell';
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Spinner } from '../../ui';

export interface IssueReportDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

// Packs the program's logs into an archive and sends it with the user's description.
async function sendIssueReport(description: string): Promise<void> {
  const archivePath = await invoke<string>('compress_error_logs');
  const service = await createTaskService();
  await service.upload_error_log(description, archivePath);
}

// The issue report: a description, required, sent with the error logs.
export function IssueReportDialog({ open, onOpenChange }: IssueReportDialogProps) {
  const { t } = useTranslation('translation', { keyPrefix: 'projects.issue' });
  const { t: tc } = useTranslation();
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);

  const close = () => {
    setText('');
    setError(null);
    onOpenChange(false);
  };

  const submit = async () => {
    const description = text.trim();
    if (!description) {
      setError(t('prompt'));
      return;
    }
    setSubmitting(true);
    setError(null);
    try {
      await sendIssueReport(description);
      toast.success(t('submitted'));
      close();
    } catch (failure) {
      setError(errorText(failure) || t('failed'));
    } finally {
      setSubmitting(false);
    }
  };

  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!next && !submitting) close();
      }}
    >
      <DialogContent closeLabel={tc('common.close')}>
        <DialogHeader>
          <DialogTitle>{t('title')}</DialogTitle>
          <DialogDescription>{t('prompt')}</DialogDescription>
        </DialogHeader>
        <form
          className="flex flex-col gap-3"
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            void submit();
          }}
        >
          <textarea
            aria-label={t('title')}
            aria-invalid={error ? true : undefined}
            aria-describedby={error ? 'issue-report-error' : undefined}
            value={text}
            disabled={submitting}
            rows={6}
            onChange={(event) => {
              setText(event.target.value);
              if (error) setError(null);
            }}
            className="min-h-32 w-full resize-y rounded-md border border-border bg-background p-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
          />
          {error && (
            <p id="issue-report-error" role="alert" className="text-sm text-destructive">
              {error}
            </p>
          )}
          <DialogFooter>
            <Button variant="outline" onClick={close} disabled={submitting}>
              {tc('common.cancel')}
            </Button>
            <Button type="submit" disabled={submitting}>
              {submitting && <Spinner />}
              {submitting ? t('submitting') : t('submit')}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
