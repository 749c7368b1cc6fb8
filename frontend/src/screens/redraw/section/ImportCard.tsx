import { FileVideo, FolderOpen, Play } from 'lucide-react';
import { useId } from 'react';
import { useTranslation } from '../../../i18n';
import { Button, CheckboxField } from '../../../ui';
import '../model/language';

// The import card: choosing videos or a folder of them, and the analysis workflow over the
// episodes with its count and "skip completed" choice.

export interface ImportCardProps {
  /** Another job holds the project's lock, or the source assets are being identified. */
  importLocked: boolean;
  /** Why importing is locked, when it is for a reason the user cannot see elsewhere. */
  lockedNote?: string | null;
  /** Another job holds the project's lock. */
  jobRunning: boolean;
  workflow: { count: number; text: string };
  skipCompleted: boolean;
  onSkipCompletedChange(on: boolean): void;
  onChooseFiles(): void;
  onChooseFolder(): void;
  onStartWorkflow(): void;
}

export function ImportCard(props: ImportCardProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'redraw' });
  const headingId = useId();
  const descriptionId = useId();
  const { importLocked, jobRunning, workflow } = props;
  return (
    <section
      aria-labelledby={headingId}
      aria-describedby={descriptionId}
      className="flex min-w-0 flex-1 flex-col gap-3 rounded-lg border border-border bg-card p-4"
    >
      <h2 id={headingId} className="text-sm font-semibold">
        {t('screen.steps.import.title')}
      </h2>
      <p id={descriptionId} className="text-sm text-muted-foreground">
        {t('screen.steps.import.description')}
      </p>
      <div className="flex flex-wrap items-center gap-2">
        <Button variant="outline" onClick={props.onChooseFiles} disabled={importLocked}>
          <FileVideo aria-hidden />
          {t('screen.actions.selectVideoFiles')}
        </Button>
        <Button variant="outline" onClick={props.onChooseFolder} disabled={importLocked}>
          <FolderOpen aria-hidden />
          {t('screen.actions.selectVideoFolder')}
        </Button>
      </div>
      {props.lockedNote && <p className="text-xs text-muted-foreground">{props.lockedNote}</p>}
      <div className="flex flex-wrap items-center gap-x-4 gap-y-2">
        <Button onClick={props.onStartWorkflow} disabled={jobRunning || workflow.count === 0}>
          <Play aria-hidden />
          {t('analysis.actions.startVideoAnalysis')}
        </Button>
        <span data-testid="workflow-count" className="text-sm text-muted-foreground">
          {workflow.text}
        </span>
        <CheckboxField
          label={t('analysis.analysisWorkflow.skipCompleted')}
          checked={props.skipCompleted}
          disabled={jobRunning}
          onChange={props.onSkipCompletedChange}
        />
      </div>
    </section>
  );
}
