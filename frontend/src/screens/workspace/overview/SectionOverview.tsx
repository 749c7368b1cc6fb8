import { RefreshCw } from 'lucide-react';
import { useId, useMemo } from 'react';
import { addTextFamily, useTranslation } from '../../../i18n';
import en from '../../../i18n/families/workspace-overview.en.json';
import zh from '../../../i18n/families/workspace-overview.zh.json';
import { Badge, Button, SectionFrame } from '../../../ui';
import { createSectionStatusPublisher } from '../services/statusPublisher';
import { ProjectSummary } from '../shell/placeholders';
import type { SectionScreenProps } from '../shell/sectionScreens';
import { OVERVIEW_STEPS, overviewEntryOf, overviewItemKey, overviewTitleKey, type OverviewStep } from './entries';

// The page of a pipeline section that has no screen of its own: where the section stands in the
// pipeline, what it takes, does and leaves, beside the project's settings and the section's tips.

// The page's texts come with its chunk.
addTextFamily({ zh, en });

const panelClass = 'rounded-lg border border-border bg-card p-4';

export function SectionOverview({ project, section }: SectionScreenProps<'section-overview'>) {
  const { t } = useTranslation(undefined, { keyPrefix: 'projects.workspace.overview' });
  const { t: tRoot } = useTranslation();
  const baseId = useId();
  const idOf = (part: string) => `${baseId}-${part}`;
  const entry = overviewEntryOf(section.id);
  const publisher = useMemo(
    () => createSectionStatusPublisher({ projectId: project.id, sectionId: section.id, source: section.title }),
    [project.id, section.id, section.title],
  );
  const stepTitle = (step: OverviewStep) => tRoot(overviewTitleKey(entry, step));
  const tips = section.tips.filter((tip) => tip.trim() !== '');

  const actions = (
    <>
      <Badge variant={entry.stage === '--' ? 'outline' : 'secondary'} data-testid="overview-stage">
        {t('stage', { stage: entry.stage })}
      </Badge>
      <Button variant="outline" size="sm" onClick={() => publisher.success(t('ready', { section: section.title }))}>
        <RefreshCw aria-hidden />
        {t('syncStatus')}
      </Button>
    </>
  );

  return (
    <div data-testid="section-overview" className="flex min-h-full items-start gap-5 p-5">
      <SectionFrame
        className="min-w-0 flex-1"
        icon={section.icon}
        title={section.title}
        description={section.description}
        actions={actions}
      >
        <div className="grid gap-4 md:grid-cols-3">
          {OVERVIEW_STEPS.map((step) => (
            <section
              key={step}
              data-step={step}
              aria-labelledby={`${idOf(`${step}-label`)} ${idOf(`${step}-title`)}`}
              className="flex flex-col gap-3 rounded-md border border-border bg-background p-4"
            >
              <div>
                <p id={idOf(`${step}-label`)} className="text-xs font-medium text-muted-foreground">
                  {t(`steps.${step}`)}
                </p>
                <h3 id={idOf(`${step}-title`)} className="text-base font-semibold">
                  {stepTitle(step)}
                </h3>
              </div>
              <ul className="flex list-disc flex-col gap-1.5 pl-5 text-sm">
                {entry.items[step].map((item) => (
                  <li key={item}>{tRoot(overviewItemKey(entry, step, item))}</li>
                ))}
              </ul>
            </section>
          ))}
        </div>
      </SectionFrame>
      <div className="flex w-72 shrink-0 flex-col gap-4">
        <section aria-labelledby={idOf('position')} className={panelClass}>
          <h3 id={idOf('position')} className="text-sm font-semibold">
            {t('pipelinePosition')}
          </h3>
          <ol className="mt-3 flex flex-col gap-2 text-sm">
            {OVERVIEW_STEPS.map((step, index) => (
              <li key={step} className="flex items-center gap-2">
                <span aria-hidden className="flex size-6 shrink-0 items-center justify-center rounded-full bg-muted text-xs font-medium">
                  {index + 1}
                </span>
                <span className="shrink-0 text-muted-foreground">{t(`steps.${step}`)}</span>
                <span className="min-w-0 truncate">{stepTitle(step)}</span>
              </li>
            ))}
          </ol>
        </section>
        <section aria-labelledby={idOf('context')} className={panelClass}>
          <h3 id={idOf('context')} className="text-sm font-semibold">
            {t('projectContext')}
          </h3>
          <ProjectSummary project={project} className="mt-3" />
        </section>
        <section aria-labelledby={idOf('hints')} className={panelClass}>
          <h3 id={idOf('hints')} className="text-sm font-semibold">
            {t('nextHints')}
          </h3>
          <ul className="mt-3 flex list-disc flex-col gap-1.5 pl-5 text-sm text-muted-foreground">
            {tips.map((tip) => (
              <li key={tip}>{tip}</li>
            ))}
          </ul>
        </section>
      </div>
    </div>
  );
}
