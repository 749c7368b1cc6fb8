import { useTranslation } from 'react-i18next';
import type { Project } from '../../../services/projects';
import { cn } from '../../../ui';
import { projectModeLabel, projectTypeLabel, resolutionLabel, scriptLanguageLabel, styleLabel } from '../../projects';
import type { WorkspaceSection } from '../model/sections';

// What the section area shows for a section whose screen is not in this build: the migration
// card of the reference-image family, or the module card, beside a column with the project's
// summary and the section's tips.

/** Sections carried over from an earlier build may still name the module and class that drew them. */
type SectionWithLegacy = WorkspaceSection & { legacyModule?: string; legacyClass?: string };

const cellValue = (value: string | undefined) => (value && value.trim() ? value : '--');

function SectionIntro({ section }: { section: WorkspaceSection }) {
  return (
    <div className="flex items-start gap-3">
      <span aria-hidden className="text-3xl leading-none">
        {section.icon}
      </span>
      <div className="min-w-0">
        <h2 className="text-lg font-semibold">{section.title}</h2>
        <p className="mt-1 text-sm text-muted-foreground">{section.description}</p>
      </div>
    </div>
  );
}

export function MigrationPlaceholder({ projectId, section }: { projectId: string; section: SectionWithLegacy }) {
  const { t } = useTranslation('translation', { keyPrefix: 'projects.workspace.placeholder' });
  const cells: [string, string][] = [
    ['Project ID', projectId],
    ['Section ID', section.id],
    [t('legacyModule'), cellValue(section.legacyModule)],
    [t('legacyClass'), cellValue(section.legacyClass)],
  ];
  return (
    <section aria-label={section.title} className="flex flex-col gap-4 rounded-lg border border-border bg-card p-5">
      <div className="flex items-start justify-between gap-3">
        <SectionIntro section={section} />
        <span className="shrink-0 rounded-full border border-primary/40 bg-primary/10 px-2.5 py-0.5 text-xs font-medium text-primary">
          {t('migrationBadge')}
        </span>
      </div>
      <dl className="grid grid-cols-2 gap-3">
        {cells.map(([label, value]) => (
          <div key={label} className="rounded-md border border-border bg-background px-3 py-2">
            <dt className="text-xs text-muted-foreground">{label}</dt>
            <dd className="mt-0.5 font-mono text-sm break-all">{value}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

export function ModulePlaceholder({ section }: { section: WorkspaceSection }) {
  const { t } = useTranslation('translation', { keyPrefix: 'projects.workspace.placeholder' });
  return (
    <section aria-label={section.title} className="flex flex-col gap-4 rounded-lg border border-border bg-card p-5">
      <SectionIntro section={section} />
      <div>
        <h3 className="text-base font-semibold">{t('moduleTitle')}</h3>
        <p className="text-sm text-muted-foreground">{t('modulePending')}</p>
      </div>
      <div className="grid grid-cols-2 gap-4">
        {(['input', 'result'] as const).map((area) => (
          <div key={area} className="flex min-h-40 flex-col gap-1 rounded-md border border-dashed border-border bg-background p-4">
            <h4 className="text-sm font-semibold">{t(`${area}Area`)}</h4>
            <p className="text-xs text-muted-foreground">{t(`${area}Hint`)}</p>
          </div>
        ))}
      </div>
    </section>
  );
}

// The project's settings as label and value rows: the side column here, the section overview's
// project context.
export function ProjectSummary({ project, className }: { project: Project; className?: string }) {
  const { t } = useTranslation();
  const p = (key: string) => t(`projects.workspace.info.${key}`);
  const rows: [string, string][] = [
    [p('type'), projectTypeLabel(project.projectType, t)],
    [p('mode'), projectModeLabel(project.projectMode, t)],
    [p('aspectRatio'), resolutionLabel(project.videoResolution, t)],
    [p('style'), styleLabel(project.style?.name, t)],
    [p('scriptLanguage'), scriptLanguageLabel(project.scriptLanguage, t)],
    [p('updatedAt'), project.updatedAt],
  ];
  return (
    <dl className={cn('flex flex-col gap-2 text-sm', className)}>
      {rows.map(([label, value]) => (
        <div key={label} className="flex justify-between gap-3">
          <dt className="shrink-0 text-muted-foreground">{label}</dt>
          <dd className="min-w-0 truncate text-right" title={value}>
            {value || '--'}
          </dd>
        </div>
      ))}
    </dl>
  );
}

// The side column beside a placeholder: the project's settings and the section's tips.
export function ProjectInfoColumn({ project, section }: { project: Project; section: WorkspaceSection }) {
  const { t } = useTranslation();
  const p = (key: string) => t(`projects.workspace.info.${key}`);
  const tips = section.tips.filter((tip) => tip.trim() !== '');
  return (
    <section aria-label={p('title')} className="flex w-72 shrink-0 flex-col gap-4">
      <section className="rounded-lg border border-border bg-card p-4">
        <h3 className="text-sm font-semibold">{p('title')}</h3>
        <ProjectSummary project={project} className="mt-3" />
      </section>
      <section className="rounded-lg border border-border bg-card p-4">
        <h3 className="text-sm font-semibold">{p('tipsTitle')}</h3>
        <ul className="mt-3 flex list-disc flex-col gap-1.5 pl-5 text-sm text-muted-foreground">
          {tips.map((tip) => (
            <li key={tip}>{tip}</li>
          ))}
        </ul>
      </section>
    </section>
  );
}
