import { Play, RefreshCw, Square } from 'lucide-react';
import { useCallback, useEffect, useId, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';
import { useTranslation, useUiLanguage } from '../../i18n';
import { errorText } from '../../lib/errorText';
import { createLatestRequest, latestOnly } from '../../lib/latestRequest';
import { convertFileSrc } from '../../shell';
import { Button, Checkbox, cn, focusRing, scrollParentOf, SectionFrame, Spinner } from '../../ui';
import { textLanguage } from '../assets';
import { useSectionStatusPublisher, type SectionScreenProps } from '../workspace';
import {
  drawChosenShotPictures,
  livePictureEnv,
  loadShotViews,
  type PictureEnv,
  type ShotPictureLoad,
  type ShotView,
} from './data/pictures';
import { usePictureModels } from './data/picturesModels';
import { isSectionRunBusy, publisherForRun, startSectionRun, useSectionRun } from './sectionRuns';
import './model/language';
import { ShotList } from './scripts/ShotList';
import { missingSummary, pictureSize, referenceLabel, SHOT_IMAGE_MODEL_GROUP } from './model/pictures';

// The shot-picture section: one picture per shot, drawn with the pictures of its characters,
// locations and props. The prompt box changes only the next run of its shot; the storyboard
// itself is never written from here.

/** The section's run of shot pictures, an entry of the workspace's task registry. */
export const SHOT_PICTURES_ACTION_ID = 'shot-pictures';

export interface ReferenceImageShotsSectionProps extends SectionScreenProps<'reference-image-shots'> {
  /** Files and cloud; the build's own unless given. */
  env?: PictureEnv;
}

function ShotThumbnail({ url, id }: { url: string | null; id: string }) {
  return url ? <img src={url} alt={id} loading="lazy" className="h-16 w-28 shrink-0 rounded object-cover" /> : null;
}

const fieldClass = cn('h-8 rounded-md border border-border bg-card px-2 text-sm text-foreground', focusRing);

export function ReferenceImageShotsSection({ project, section, screen, env = livePictureEnv }: ReferenceImageShotsSectionProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'reference-flow.pictures' });
  const { uiLanguage } = useUiLanguage();
  const language = textLanguage(uiLanguage);
  const projectId = project.id;
  const mode = screen.assetMode;
  const ids = { model: useId(), scope: useId(), skip: useId(), allow: useId(), prompt: useId() };
  const models = usePictureModels(SHOT_IMAGE_MODEL_GROUP, t('unnamedModel'));
  const [modelIndex, setModelIndex] = useState(0);
  const model = models.options[modelIndex] ?? models.options[0];

  const [loaded, setLoaded] = useState<ShotPictureLoad | null>(null);
  const [loading, setLoading] = useState(true);
  const [reloads, setReloads] = useState(0);
  const latest = useRef(createLatestRequest());
  const publisher = useSectionStatusPublisher(projectId, section);

  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [scope, setScope] = useState('all');
  const [skipExisting, setSkipExisting] = useState(true);
  const [allowMissing, setAllowMissing] = useState(false);
  const [currentId, setCurrentId] = useState<string | null>(null);
  // Prompts the user typed, by shot id; a shot without an entry is drawn from its storyboard.
  const [edited, setEdited] = useState<Map<string, string>>(new Map());
  const [status, setStatus] = useState('');
  const [loadError, setLoadError] = useState('');
  // A long project keeps only the cards near the view in the page; they scroll with the workspace.
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  const findScroller = useCallback((element: HTMLElement | null) => setScroller(scrollParentOf(element)), []);

  useEffect(() => {
    const request = latest.current;
    setLoading(true);
    const reading = t('shots.reading');
    publisher.running(reading);
    latestOnly(request, () => loadShotViews(env.store, projectId, mode, language)).then(
      (result) => {
        if (!result) return;
        setLoaded(result.value);
        setLoadError('');
        setLoading(false);
        publisher.success(t('shots.readDone'), t('shots.readDetail', { count: result.value.shots.length }));
      },
      (error: unknown) => {
        setLoading(false);
        const text = errorText(error) || t('shots.readFailedDefault');
        setLoadError(text);
        publisher.error(t('shots.readFailed'), text);
      },
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- texts follow the language; a change of language alone does not reread the files
  }, [env, projectId, mode, reloads, publisher]);
  useEffect(() => () => latest.current.cancel(), []);

  const reload = useCallback(() => setReloads((n) => n + 1), []);

  // The run belongs to the workspace: a section mounted during it shows it with its stop, and
  // reloads when it ends.
  const runKey = useMemo(() => ({ projectId, sectionId: section.id, actionId: SHOT_PICTURES_ACTION_ID }), [projectId, section.id]);
  const shotRun = useSectionRun(runKey, reload);
  const running = shotRun.running;
  const shownStatus = running ? shotRun.message : status || shotRun.message;
  const shots = useMemo(() => loaded?.shots ?? [], [loaded]);
  const parts = useMemo(() => loaded?.parts ?? [], [loaded]);
  const current = shots.find((view) => view.shot.sceneId === currentId) ?? shots[0];
  const drawnCount = shots.filter((view) => view.imagePath).length;

  const run = async (chosen: readonly ShotView[]) => {
    if (running) return;
    if (!model) {
      toast.warning(t('shots.noModel'));
      return;
    }
    const left = chosen.filter((view) => !(skipExisting && view.imagePath) && (allowMissing || view.missing.length === 0));
    if (left.length === 0) {
      toast.warning(chosen.length > 0 ? t('shots.nothingLeft') : t('shots.chooseShots'));
      return;
    }
    if (isSectionRunBusy(runKey)) {
      toast.info(t('shots.busy'));
      return;
    }
    const started = startSectionRun({ ...runKey, label: t('shots.runLabel'), startMessage: t('shots.started') }, async (handle) => {
      const report = publisherForRun(publisher, handle);
      report.running(t('shots.started'), t('shots.startedDetail', { count: left.length }));
      try {
        const outcome = await drawChosenShotPictures(env, {
          projectId,
          projectPath: project.projectPath,
          language,
          model,
          size: pictureSize(project.videoResolution),
          styleDescription: project.style?.description ?? '',
          editedPrompts: edited,
          mode,
          sceneIds: left.map((view) => view.shot.sceneId),
          skipExisting,
          allowMissing,
          isStopped: () => handle.isCancelRequested(),
          onStatus: (text) => {
            setStatus(text);
            report.running(text);
          },
          onDrawn: () => reload(),
        });
        // The registry's entry ends first, so the section's own words are what the bar keeps.
        if (outcome.kind === 'stopped') {
          handle.cancelled(t('shots.stopped'));
          report.warning(t('shots.stoppedAt', { id: outcome.at }));
          setStatus(t('shots.stopped'));
          toast.info(t('shots.stopped'));
        } else {
          handle.success(t('shots.done'));
          toast.success(t('shots.doneToast', { count: outcome.count }));
          report.success(t('shots.done'), t('shots.doneDetail', { done: outcome.count, total: left.length }));
          setStatus(t('shots.done'));
        }
      } catch (error) {
        const text = errorText(error);
        handle.error(t('shots.failed'), error);
        toast.error(text);
        setStatus(text);
        report.error(t('shots.failed'), text);
      } finally {
        reload();
      }
    });
    if (!started) {
      toast.info(t('shots.busy'));
      return;
    }
    shotRun.claim();
    await started;
  };

  const startAll = () => {
    if (ticked.size > 0) return void run(shots.filter((view) => ticked.has(view.shot.sceneId)));
    if (scope === 'all') return void run(shots);
    const part = Number(scope);
    return void run(shots.filter((view) => view.part === part));
  };

  const stop = () => {
    if (running && !shotRun.stopping) shotRun.stop(t('shots.stopping'));
  };

  const promptsLine =
    parts.length > 0
      ? parts.map((entry) => t('shots.statsPromptPart', { part: entry.part, count: entry.count })).join('，')
      : t('shots.statsNone');

  // A fresh address after every reload, so a redrawn picture is not served from the cache.
  const pictureUrl = (relative: string) => {
    try {
      return `${convertFileSrc(`${project.projectPath.replace(/[\\/]+$/, '')}/${relative}`)}?v=${reloads}`;
    } catch {
      // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a picture the shell cannot serve shows none
      return null;
    }
  };

  const renderCard = (view: ShotView) => {
    const id = view.shot.sceneId;
    return (
      <article
        className={cn('flex gap-2 rounded-lg border border-border bg-card p-2 text-sm', current === view && 'border-primary')}
        aria-label={id}
        data-testid="shot-picture-card"
      >
        <Checkbox
          aria-label={t('shots.select', { id })}
          checked={ticked.has(id)}
          disabled={running}
          onCheckedChange={(value) =>
            setTicked((old) => {
              const next = new Set(old);
              if (value === true) next.add(id);
              else next.delete(id);
              return next;
            })
          }
        />
        {view.imagePath ? <ShotThumbnail url={pictureUrl(view.imagePath)} id={id} /> : null}
        <button
          type="button"
          className={cn('flex min-w-0 flex-1 flex-col items-start text-left', focusRing)}
          onClick={() => setCurrentId(id)}
        >
          <span className="font-medium">{id}</span>
          <span className="text-muted-foreground">{view.imagePath ?? t('shots.noPicture')}</span>
          <span>{missingSummary(language, view.missing)}</span>
        </button>
      </article>
    );
  };

  const boxText = current ? (edited.get(current.shot.sceneId) ?? current.prompt) : '';

  return (
    <SectionFrame
      title={t('shots.statsTitle')}
      actions={
        <div className="flex flex-wrap items-center gap-2">
          <Button variant="outline" size="sm" onClick={reload} disabled={running || loading} aria-label={t('reload')}>
            <RefreshCw className="size-4" aria-hidden />
          </Button>
          <Button variant="destructive" size="sm" onClick={stop} disabled={!running}>
            <Square className="size-4" aria-hidden />
            {t('shots.stop')}
          </Button>
        </div>
      }
    >
      <div className="flex flex-col gap-4 p-4 lg:flex-row">
        <div className="flex min-w-0 flex-1 flex-col gap-3">
          <div className="text-sm" data-testid="shot-stats">
            <p>{t('shots.statsEpisodes', { count: parts.length })}</p>
            <p>{t('shots.statsPrompts', { parts: promptsLine })}</p>
            <p>{t('shots.statsPictures', { done: drawnCount, pending: shots.length - drawnCount })}</p>
          </div>
          <div className="flex flex-wrap items-center gap-3">
            <label className="flex items-center gap-2 text-sm" htmlFor={ids.model}>
              {t('model.label')}
              <select
                id={ids.model}
                className={fieldClass}
                disabled={running || models.options.length === 0}
                value={model ? String(models.options.indexOf(model)) : ''}
                onChange={(event) => setModelIndex(Number(event.target.value))}
              >
                {models.options.length === 0 ? (
                  <option value="">{models.isLoading ? t('model.loading') : t('model.notLoaded')}</option>
                ) : null}
                {models.options.map((option, index) => (
                  <option key={`${option.service}:${option.taskCode}:${index}`} value={String(index)}>
                    {option.name}
                  </option>
                ))}
              </select>
            </label>
            <select
              aria-label={t('shots.scopeAll')}
              className={fieldClass}
              value={scope}
              disabled={running}
              onChange={(event) => setScope(event.target.value)}
            >
              <option value="all">{t('shots.scopeAll')}</option>
              {parts.map((entry) => (
                <option key={entry.part} value={String(entry.part)}>
                  {`${t('shots.scopePart')} part${String(entry.part).padStart(2, '0')}`}
                </option>
              ))}
            </select>
            <label className="flex items-center gap-2 text-sm" htmlFor={ids.skip}>
              <Checkbox
                id={ids.skip}
                checked={skipExisting}
                disabled={running}
                onCheckedChange={(value) => setSkipExisting(value === true)}
              />
              {t('shots.skipExisting')}
            </label>
            <label className="flex items-center gap-2 text-sm" htmlFor={ids.allow}>
              <Checkbox
                id={ids.allow}
                checked={allowMissing}
                disabled={running}
                onCheckedChange={(value) => setAllowMissing(value === true)}
              />
              {t('shots.allowMissing')}
            </label>
            <Button size="sm" onClick={startAll} disabled={running || loading}>
              <Play className="size-4" aria-hidden />
              {t('shots.start')}
            </Button>
          </div>
          {shownStatus ? (
            <p role="status" className="text-sm">
              {shownStatus}
            </p>
          ) : null}
          {loading && !loaded ? <Spinner /> : null}
          {loadError ? (
            <div role="alert" className="rounded-md border border-destructive p-2 text-sm text-destructive">
              <p className="font-medium">{t('shots.readFailed')}</p>
              <p className="whitespace-pre-wrap">{loadError}</p>
            </div>
          ) : null}
          <div ref={findScroller}>
            <ShotList
              items={shots}
              itemKey={(view) => view.shot.sceneId}
              label={t('shots.statsTitle')}
              scroller={scroller}
              render={renderCard}
            />
          </div>
        </div>
        {current ? (
          <aside className="flex w-full flex-col gap-2 lg:w-80" aria-label={t('shots.currentShot', { id: current.shot.sceneId })}>
            <h3 className="font-medium">{t('shots.currentShot', { id: current.shot.sceneId })}</h3>
            <label htmlFor={ids.prompt} className="text-sm font-medium">
              {t('shots.promptLabel')}
            </label>
            <textarea
              id={ids.prompt}
              className={cn('min-h-32 rounded-md border border-border bg-card p-2 text-sm', focusRing)}
              value={boxText}
              disabled={running}
              onChange={(event) => {
                const id = current.shot.sceneId;
                const text = event.target.value;
                setEdited((old) => new Map(old).set(id, text));
              }}
            />
            <p className="text-xs text-muted-foreground">{t('shots.promptNote')}</p>
            {current.references.length === 0 ? (
              <p className="text-sm text-muted-foreground">{t('shots.noReferences')}</p>
            ) : (
              <ul className="text-sm">
                {current.references.map((reference) => (
                  <li key={`${reference.kind}:${reference.relativePath}`}>{referenceLabel(language, reference)}</li>
                ))}
              </ul>
            )}
            <p className="text-sm">{missingSummary(language, current.missing)}</p>
            <Button size="sm" onClick={() => void run([current])} disabled={running || loading}>
              <Play className="size-4" aria-hidden />
              {t('shots.generateOne')}
            </Button>
          </aside>
        ) : null}
      </div>
    </SectionFrame>
  );
}
