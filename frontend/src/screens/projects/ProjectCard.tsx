import { FolderOpen, LogIn, Trash2 } from 'lucide-react';
import { memo, useState, type KeyboardEvent, type SyntheticEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { Project } from '../../services/projects';
import { convertFileSrc } from '../../shell';
import { Button, cn, focusRing } from '../../ui';
import { formatDuration } from './model/durations';
import type { ProjectCardStats } from './model/cardStats';
import { pictureRatio, previewFallback, shortRedrawTarget, styleInitial, stylePicture } from './model/cardPreview';
import { isManualProject, isRedrawProject } from './model/projectFiles';
import { projectModeLabel, projectTypeLabel, resolutionLabel, scriptLanguageLabel, styleLabel } from './model/labels';

export interface ProjectCardProps {
  project: Project;
  stats?: ProjectCardStats;
  thumbnailUrl?: string;
  onOpen: (project: Project) => void;
  onOpenDirectory: (project: Project, event: SyntheticEvent) => void;
  onDelete: (project: Project) => void;
}

function pictureUrl(project: Project): string | null {
  const source = stylePicture(project);
  if (!source) return null;
  if (source.kind === 'url') return source.url;
  try {
    return convertFileSrc(source.path);
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a picture the shell cannot serve shows none
    return null;
  }
}

function Preview({ project, thumbnailUrl }: { project: Project; thumbnailUrl?: string }) {
  const { t } = useTranslation();
  const fallback = previewFallback(project);
  // A picture that cannot be loaded gives way to the next choice, never a broken picture.
  const [failed, setFailed] = useState<readonly string[]>([]);
  const candidates = [thumbnailUrl, fallback === 'style-initial' ? pictureUrl(project) : null];
  const url = candidates.find((candidate): candidate is string => !!candidate && !failed.includes(candidate)) ?? null;
  const ratio = pictureRatio(project);
  const portrait = ratio < 1;
  return (
    <div className="flex aspect-video items-center justify-center overflow-hidden rounded-md bg-muted">
      {url ? (
        <img
          src={url}
          alt=""
          loading="lazy"
          onError={() => setFailed((list) => [...list, url])}
          className={portrait ? 'h-full object-cover' : 'h-full w-full object-cover'}
          style={portrait ? { aspectRatio: String(ratio) } : undefined}
        />
      ) : fallback === 'style-initial' ? (
        <div
          aria-hidden
          className="flex h-full w-full items-center justify-center text-4xl font-semibold text-slate-700"
          style={{ backgroundColor: project.style?.bgColor || '#e2e8f0' }}
        >
          {styleInitial(project.style?.name)}
        </div>
      ) : (
        <span className="text-sm font-medium text-muted-foreground">
          {fallback === 'redraw' ? t('projects.list.previewRedraw') : t('projects.list.previewFreeGeneration')}
        </span>
      )}
    </div>
  );
}

function Figure({ label, value, title }: { label: string; value: string; title?: string }) {
  return (
    <div className="flex min-w-0 flex-col gap-0.5">
      <dt className="truncate text-xs text-muted-foreground" title={label}>
        {label}
      </dt>
      <dd className="truncate text-sm font-semibold" title={title}>
        {value}
      </dd>
    </div>
  );
}

function Progress({ project, stats }: { project: Project; stats?: ProjectCardStats }) {
  const { t } = useTranslation('translation', { keyPrefix: 'projects.list' });
  const title = t('progressTitle');
  return (
    <section aria-label={title} className="flex flex-col gap-1.5 rounded-md border border-border p-2">
      <h3 className="text-xs font-medium text-muted-foreground">{title}</h3>
      {!stats ? (
        <p className="text-sm text-muted-foreground">{t('calculating')}</p>
      ) : isRedrawProject(project) ? (
        <dl className="grid grid-cols-3 gap-2">
          <Figure label={t('uploadedVideos')} value={String(stats.videoClipCount)} />
          <Figure label={t('totalDuration')} value={formatDuration(stats.totalVideoDurationSeconds)} />
          <Figure
            label={t('redrawTarget')}
            value={shortRedrawTarget(project.redrawTarget) || t('redrawTargetNotSet')}
            title={project.redrawTarget?.trim() || undefined}
          />
        </dl>
      ) : (
        <dl className="grid grid-cols-4 gap-2">
          <Figure label={t('partCount')} value={String(stats.partCount)} />
          <Figure label={t('characterCount')} value={String(stats.characterCount)} />
          <Figure label={t('videoClipCount')} value={String(stats.videoClipCount)} />
          <Figure label={t('totalDuration')} value={formatDuration(stats.totalVideoDurationSeconds)} />
        </dl>
      )}
    </section>
  );
}

// One project in the list. The whole card opens the workspace (click, Enter or Space); its
// buttons do their own job only.
export const ProjectCard = memo(function ProjectCard({
  project,
  stats,
  thumbnailUrl,
  onOpen,
  onOpenDirectory,
  onDelete,
}: ProjectCardProps) {
  const { t } = useTranslation();
  const simple = isManualProject(project) || isRedrawProject(project);
  const summary = simple
    ? projectTypeLabel(project.projectType, t)
    : [
        projectTypeLabel(project.projectType, t),
        styleLabel(project.style?.name, t),
        resolutionLabel(project.videoResolution, t),
        projectModeLabel(project.projectMode, t),
        scriptLanguageLabel(project.scriptLanguage, t),
      ].join(' | ');

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onOpen(project);
    }
  };
  const stop = (event: SyntheticEvent) => event.stopPropagation();

  return (
    <article
      role="group"
      aria-label={project.projectName}
      tabIndex={0}
      onClick={() => onOpen(project)}
      onKeyDown={onKeyDown}
      className={cn(
        'flex cursor-pointer flex-col gap-3 rounded-lg border border-border bg-card p-3 shadow-sm',
        'transition-shadow hover:shadow-md [contain-intrinsic-size:auto_420px] [content-visibility:auto]',
        focusRing,
      )}
    >
      <Preview project={project} thumbnailUrl={thumbnailUrl} />
      <div className="flex min-w-0 flex-col gap-1">
        <h2 className="truncate text-base font-semibold" title={project.projectName}>
          {project.projectName}
        </h2>
        <p className="truncate text-xs text-muted-foreground" title={summary}>
          {summary}
        </p>
        <p className="text-xs text-muted-foreground">{t('projects.list.createdAt', { value: project.createdAt ?? '' })}</p>
      </div>
      {!isManualProject(project) && <Progress project={project} stats={stats} />}
      {/* The way in on its own row, the two others sharing the next: no button is left alone
          on a row whatever the card's width and the language. */}
      <div className="mt-auto grid grid-cols-2 gap-2" onKeyDown={stop}>
        <Button
          size="sm"
          className="col-span-2"
          onClick={(event) => {
            event.stopPropagation();
            onOpen(project);
          }}
        >
          <LogIn aria-hidden />
          {t('projects.list.openWorkspace')}
        </Button>
        <Button size="sm" variant="outline" className="min-w-0 px-2" onClick={(event) => onOpenDirectory(project, event)}>
          <FolderOpen aria-hidden />
          {t('projects.list.openDirectory')}
        </Button>
        <Button
          size="sm"
          variant="outline"
          className="min-w-0 px-2 text-destructive"
          onClick={(event) => {
            event.stopPropagation();
            onDelete(project);
          }}
        >
          <Trash2 aria-hidden />
          {t('projects.list.deleteProject')}
        </Button>
      </div>
    </article>
  );
});
