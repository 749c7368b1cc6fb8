import { FolderOpen, Play, RefreshCw, Square, Upload } from 'lucide-react';
import { useCallback, useEffect, useId, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';
import { useTranslation, useUiLanguage } from '../../i18n';
import { errorText } from '../../lib/errorText';
import { createLatestRequest, latestOnly } from '../../lib/latestRequest';
import { trimName } from '../../lib/names';
import { Button, Checkbox, cn, focusRing, SectionFrame, Spinner } from '../../ui';
import { textLanguage } from '../assets';
import { useSectionStatusPublisher, pickPaths, type PickedPaths, type SectionScreenProps } from '../workspace';
import {
  listAvailableFiles,
  livePictureEnv,
  loadScenePropLists,
  loadStoryboards,
  generateChosenAssetImages,
  pendingAssetImages,
  recognizeChosenParts,
  uploadAssetImage,
  type PictureEnv,
  type ScenePropList,
  type StoryboardPart,
} from './data/pictures';
import { usePictureModels } from './data/picturesModels';
import { isSectionRunBusy, publisherForRun, startSectionRun, useSectionRun, type SectionRunKey } from './sectionRuns';
import './model/language';
import {
  DEFAULT_REGENERATION_MODE,
  hasAssetImage,
  missingSummary,
  partLabel,
  referenceLabel,
  resolveReferences,
  sceneAndPropImagePath,
  SCENE_PROPS_MODEL_GROUP,
  type MissingReference,
  type RegenerationMode,
} from './model/pictures';
import { REFERENCE_FOLDERS } from './model/scriptRecords';

// The scene-and-prop section: step 1 has the cloud list what every shot needs, step 2 draws one
// picture per location and prop; each shot card shows what was found and offers an upload for
// what is missing.

export interface ScenePropsSectionProps extends SectionScreenProps<'scene-props'> {
  /** Files and cloud; the build's own unless given. */
  env?: PictureEnv;
  /** The native file picker; the workspace's unless given. */
  pick?: (options: Record<string, unknown>) => Promise<PickedPaths>;
}

interface Loaded {
  storyboards: StoryboardPart[];
  lists: ScenePropList[];
  available: Set<string>;
}

type Job = 'recognize' | 'generate' | null;

/** The section's two runs, one at a time, each an entry of the workspace's task registry. */
export const SCENE_PROPS_RECOGNITION_ACTION_ID = 'scene-props-recognition';
export const SCENE_PROPS_PICTURES_ACTION_ID = 'scene-props-pictures';

const fieldClass = cn('h-8 rounded-md border border-border bg-card px-2 text-sm text-foreground', focusRing);

export function ScenePropsSection({ project, section, env = livePictureEnv, pick = pickPaths }: ScenePropsSectionProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'reference-flow.pictures' });
  const { uiLanguage } = useUiLanguage();
  const language = textLanguage(uiLanguage);
  const projectId = project.id;
  const ids = { model: useId(), part: useId(), overwrite: useId(), skip: useId(), mode: useId(), all: useId() };
  const models = usePictureModels(SCENE_PROPS_MODEL_GROUP, t('unnamedModel'));
  const [modelIndex, setModelIndex] = useState(0);
  const model = models.options[modelIndex] ?? models.options[0];

  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState('');
  const [reloads, setReloads] = useState(0);
  const latest = useRef(createLatestRequest());

  const [status, setStatus] = useState('');
  const [runError, setRunError] = useState('');

  const [recognizePart, setRecognizePart] = useState('all');
  const [overwrite, setOverwrite] = useState(false);
  const [chosenParts, setChosenParts] = useState<Set<number> | null>(null);
  const [skipExisting, setSkipExisting] = useState(true);
  const [regenMode, setRegenMode] = useState<RegenerationMode>(DEFAULT_REGENERATION_MODE);

  const publisher = useSectionStatusPublisher(projectId, section);

  useEffect(() => {
    const request = latest.current;
    setLoading(true);
    latestOnly(request, async () => {
      const [storyboards, lists, available] = await Promise.all([
        loadStoryboards(env.store, projectId),
        loadScenePropLists(env.store, projectId),
        listAvailableFiles(env.store, projectId, 'legacy'),
      ]);
      return { storyboards, lists, available };
    }).then(
      (result) => {
        if (!result) return;
        setLoaded(result.value);
        setLoadError('');
        setLoading(false);
      },
      (error: unknown) => {
        setLoadError(errorText(error));
        setLoading(false);
      },
    );
  }, [env, projectId, reloads]);
  useEffect(() => () => latest.current.cancel(), []);

  const reload = useCallback(() => setReloads((n) => n + 1), []);

  // The runs belong to the workspace: a section mounted during one shows it with its stop, and
  // reloads when it ends.
  const keys = useMemo(
    () => ({
      recognize: { projectId, sectionId: section.id, actionId: SCENE_PROPS_RECOGNITION_ACTION_ID },
      generate: { projectId, sectionId: section.id, actionId: SCENE_PROPS_PICTURES_ACTION_ID },
    }),
    [projectId, section.id],
  );
  const recognition = useSectionRun(keys.recognize, reload);
  const pictures = useSectionRun(keys.generate, reload);
  const activeRun = recognition.running ? recognition : pictures.running ? pictures : null;
  const job: Job = recognition.running ? 'recognize' : pictures.running ? 'generate' : null;
  const lastRun =
    activeRun ?? (pictures.task && (!recognition.task || pictures.task.updatedAt > recognition.task.updatedAt) ? pictures : recognition);
  const shownStatus = activeRun ? activeRun.message : status || lastRun.message;

  const partsWithItems = useMemo(
    () => (loaded?.lists ?? []).filter((list) => list.file.items.length > 0).map((list) => list.part),
    [loaded],
  );
  const selectedParts = useMemo(() => chosenParts ?? new Set(partsWithItems), [chosenParts, partsWithItems]);

  const cards = useMemo(
    () =>
      (loaded?.lists ?? []).flatMap((list) =>
        list.file.items.map((item) => ({ list, item, ...resolveReferences(item, loaded?.available ?? new Set(), 'legacy') })),
      ),
    [loaded],
  );

  const summary = useMemo(() => {
    const scenes = new Set<string>();
    const props = new Set<string>();
    const complete: string[] = [];
    const incomplete: string[] = [];
    for (const list of loaded?.lists ?? []) {
      let allDrawn = true;
      for (const item of list.file.items) {
        for (const asset of item.scenes)
          if (trimName(asset.name)) {
            scenes.add(trimName(asset.name));
            if (!hasAssetImage('scene', asset, loaded?.available ?? new Set())) allDrawn = false;
          }
        for (const asset of item.props)
          if (trimName(asset.name)) {
            props.add(trimName(asset.name));
            if (!hasAssetImage('prop', asset, loaded?.available ?? new Set())) allDrawn = false;
          }
      }
      (allDrawn ? complete : incomplete).push(partLabel(list.part));
    }
    const missing = cards.reduce((sum, card) => sum + card.missing.length, 0);
    return { shots: cards.length, scenes: scenes.size, props: props.size, missing, complete, incomplete };
  }, [loaded, cards]);

  const pending = useMemo(
    () => (loaded ? pendingAssetImages(loaded.lists, selectedParts, loaded.available, skipExisting) : []),
    [loaded, selectedParts, skipExisting],
  );

  /** Runs `body` as the section's one run of `kind`; refused while either run is under way. */
  const runJob = async (
    kind: Exclude<Job, null>,
    texts: { label: string; started: string; stopped: string; done: string; failed: string },
    body: (control: { isStopped(): boolean; onStatus(text: string): void }) => Promise<{ kind: 'done' | 'stopped' }>,
  ) => {
    const busyNow = (key: SectionRunKey) => isSectionRunBusy(key);
    if (busyNow(keys.recognize) || busyNow(keys.generate)) {
      toast.info(t('props.busy'));
      return;
    }
    setRunError('');
    const started = startSectionRun({ ...keys[kind], label: texts.label, startMessage: texts.started }, async (handle) => {
      const run = publisherForRun(publisher, handle);
      const say = (text: string) => {
        setStatus(text);
        run.running(text);
      };
      try {
        const outcome = await body({ isStopped: () => handle.isCancelRequested(), onStatus: say });
        // A stopped run is reported as stopped, never as done; the registry's entry ends first, so
        // the section's own words are what the bar keeps.
        const text = outcome.kind === 'stopped' ? texts.stopped : texts.done;
        setStatus(text);
        if (outcome.kind === 'stopped') {
          handle.cancelled(text);
          run.warning(text);
        } else {
          handle.success(text);
          run.success(text);
        }
      } catch (error) {
        const text = errorText(error);
        setRunError(text);
        setStatus(texts.failed);
        handle.error(texts.failed, error);
        run.error(texts.failed, text);
      } finally {
        reload();
      }
    });
    if (!started) {
      toast.info(t('props.busy'));
      return;
    }
    (kind === 'recognize' ? recognition : pictures).claim();
    await started;
  };

  const recognize = async () => {
    if (!loaded || job) return;
    await runJob(
      'recognize',
      {
        label: t('props.recognizeLabel'),
        started: t('props.recognizeStarted'),
        stopped: t('props.recognizeStopped'),
        done: t('props.recognizeDone'),
        failed: t('props.recognizeFailed'),
      },
      (control) => {
        control.onStatus(t('props.recognizing'));
        return recognizeChosenParts(env, { projectId, language, part: recognizePart, overwrite, ...control });
      },
    );
  };

  const generate = async () => {
    if (!loaded || job || !model) return;
    await runJob(
      'generate',
      {
        label: t('props.generateLabel'),
        started: t('props.generateStarted'),
        stopped: t('props.generateStopped'),
        done: t('props.generateDone'),
        failed: t('props.generateFailed'),
      },
      (control) =>
        generateChosenAssetImages(env, {
          projectId,
          projectPath: project.projectPath,
          language,
          model,
          mode: regenMode,
          parts: selectedParts,
          skipExisting,
          ...control,
        }),
    );
  };

  const stop = () => {
    if (!activeRun || activeRun.stopping) return;
    // The run's own entry shows the stop until the run ends.
    activeRun.stop(t('props.stopping'));
  };

  const upload = async (part: number, sceneId: string, missing: MissingReference) => {
    if (missing.kind === 'character') return;
    try {
      const picked = await pick({
        multiple: false,
        directory: false,
        filters: [{ name: t('props.imageFilter'), extensions: ['png', 'jpg', 'jpeg', 'webp'] }],
      });
      const source = Array.isArray(picked) ? picked[0] : picked;
      if (!source) return;
      const relativePath = sceneAndPropImagePath(missing.kind, missing.name);
      await uploadAssetImage(env.store, projectId, source, { part, sceneId, kind: missing.kind, name: missing.name, relativePath });
      toast.success(t('props.uploaded', { name: missing.name }));
      reload();
    } catch (error) {
      toast.error(errorText(error));
    }
  };

  const openFolder = async () => {
    try {
      const base = project.projectPath?.trim();
      if (base && env.store.openLocalPath)
        await env.store.openLocalPath(`${base.replace(/[\\/]+$/, '')}/${REFERENCE_FOLDERS.sceneAndProps}`);
      else await env.store.openDirectory?.(projectId);
    } catch (error) {
      toast.error(errorText(error));
    }
  };

  const busy = job !== null;
  const modelSelect = (
    <label className="flex items-center gap-2 text-sm" htmlFor={ids.model}>
      {t('model.label')}
      <select
        id={ids.model}
        className={fieldClass}
        disabled={busy || models.options.length === 0}
        value={model ? String(models.options.indexOf(model)) : ''}
        onChange={(event) => setModelIndex(Number(event.target.value))}
      >
        {models.options.length === 0 ? <option value="">{models.isLoading ? t('model.loading') : t('model.notLoaded')}</option> : null}
        {models.options.map((option, index) => (
          <option key={`${option.service}:${option.taskCode}:${index}`} value={String(index)}>
            {option.name}
          </option>
        ))}
      </select>
    </label>
  );
  const allChosen = partsWithItems.length > 0 && partsWithItems.every((part) => selectedParts.has(part));

  return (
    <SectionFrame
      title={t('props.title')}
      actions={
        <div className="flex flex-wrap items-center gap-2">
          <Button variant="outline" size="sm" onClick={reload} disabled={busy || loading} aria-label={t('reload')}>
            <RefreshCw className="size-4" aria-hidden />
          </Button>
          <Button variant="outline" size="sm" onClick={() => void openFolder()}>
            <FolderOpen className="size-4" aria-hidden />
            {t('props.openFolder')}
          </Button>
          <Button variant="destructive" size="sm" onClick={stop} disabled={!busy}>
            <Square className="size-4" aria-hidden />
            {t('props.stop')}
          </Button>
        </div>
      }
    >
      <div className="flex flex-col gap-4 p-4">
        {loading && !loaded ? <Spinner /> : null}
        {loadError ? <p role="alert">{t('props.loadFailed', { error: loadError })}</p> : null}
        {loaded ? (
          <div className="text-sm text-muted-foreground" data-testid="scene-props-summary">
            <p>{t('props.summary', summary)}</p>
            <p>{t('props.completeParts', { parts: summary.complete.join('、') || t('props.none') })}</p>
            <p>{t('props.missingParts', { parts: summary.incomplete.join('、') || t('props.none') })}</p>
          </div>
        ) : null}
        {shownStatus ? (
          <p role="status" className="text-sm">
            {shownStatus}
          </p>
        ) : null}
        {runError ? (
          <pre role="alert" className="whitespace-pre-wrap rounded-md border border-destructive p-2 text-sm text-destructive">
            {runError}
          </pre>
        ) : null}

        <section aria-labelledby={`${ids.part}-title`} className="flex flex-col gap-2 rounded-lg border border-border p-3">
          <h3 id={`${ids.part}-title`} className="font-medium">
            {t('props.step1Title')}
          </h3>
          <div className="flex flex-wrap items-center gap-3">
            <select
              aria-label={t('props.step1Title')}
              className={fieldClass}
              value={recognizePart}
              disabled={busy}
              onChange={(event) => setRecognizePart(event.target.value)}
            >
              <option value="all">{t('props.allParts')}</option>
              {(loaded?.storyboards ?? []).map((part) => (
                <option key={part.part} value={String(part.part)}>
                  {partLabel(part.part)}
                </option>
              ))}
            </select>
            <label className="flex items-center gap-2 text-sm" htmlFor={ids.overwrite}>
              <Checkbox id={ids.overwrite} checked={overwrite} disabled={busy} onCheckedChange={(value) => setOverwrite(value === true)} />
              {t('props.overwrite')}
            </label>
            <Button size="sm" onClick={() => void recognize()} disabled={busy || !loaded || loaded.storyboards.length === 0}>
              <Play className="size-4" aria-hidden />
              {t('props.recognize')}
            </Button>
          </div>
        </section>

        <section aria-labelledby={`${ids.skip}-title`} className="flex flex-col gap-2 rounded-lg border border-border p-3">
          <h3 id={`${ids.skip}-title`} className="font-medium">
            {t('props.step2Title')}
          </h3>
          <div className="flex flex-wrap items-center gap-3">
            {modelSelect}
            <label className="flex items-center gap-2 text-sm" htmlFor={ids.all}>
              <Checkbox
                id={ids.all}
                checked={allChosen}
                disabled={busy}
                onCheckedChange={(value) => setChosenParts(new Set(value === true ? partsWithItems : []))}
              />
              {t('props.selectAll')}
            </label>
            {partsWithItems.map((part) => (
              <label key={part} className="flex items-center gap-2 text-sm" htmlFor={`${ids.all}-${part}`}>
                <Checkbox
                  id={`${ids.all}-${part}`}
                  checked={selectedParts.has(part)}
                  disabled={busy}
                  onCheckedChange={(value) => {
                    const next = new Set(selectedParts);
                    if (value === true) next.add(part);
                    else next.delete(part);
                    setChosenParts(next);
                  }}
                />
                {partLabel(part)}
              </label>
            ))}
          </div>
          <div className="flex flex-wrap items-center gap-3">
            <label className="flex items-center gap-2 text-sm" htmlFor={ids.skip}>
              <Checkbox id={ids.skip} checked={skipExisting} disabled={busy} onCheckedChange={(value) => setSkipExisting(value === true)} />
              {t('props.skipExisting')}
            </label>
            <label className="flex items-center gap-2 text-sm" htmlFor={ids.mode}>
              {t('props.regenMode')}
              <select
                id={ids.mode}
                className={fieldClass}
                value={regenMode}
                disabled={busy}
                onChange={(event) => setRegenMode(event.target.value as RegenerationMode)}
              >
                <option value="keep_desc_regen_image">{t('props.keepDesc')}</option>
                <option value="regen_desc_and_image">{t('props.regenDesc')}</option>
              </select>
            </label>
            <span className="text-sm">{t('props.pending', { count: pending.length })}</span>
            <Button size="sm" onClick={() => void generate()} disabled={busy || !model || pending.length === 0}>
              <Play className="size-4" aria-hidden />
              {t('props.generate')}
            </Button>
          </div>
        </section>

        {loaded && loaded.lists.length === 0 && !loadError ? <p>{t('props.empty')}</p> : null}
        <ul className="grid gap-3 md:grid-cols-2">
          {cards.map(({ list, item, references, missing }, index) => {
            const id = item.sceneId || t('props.unnamedShot');
            return (
              <li key={`${list.part}-${item.sceneId}-${index}`}>
                <article
                  className="flex flex-col gap-2 rounded-lg border border-border bg-card p-3 text-sm"
                  aria-label={id}
                  data-testid="shot-card"
                >
                  <header className="flex flex-wrap items-center gap-2">
                    <h4 className="font-medium">{id}</h4>
                    <span className="text-muted-foreground">{t('props.listFile', { file: list.file.sourceFile })}</span>
                    <span>{missing.length > 0 ? t('props.missingCount', { count: missing.length }) : t('props.complete')}</span>
                  </header>
                  <div>
                    <p className="font-medium">{t('props.found')}</p>
                    {references.length === 0 ? (
                      <p className="text-muted-foreground">{t('props.noReferences')}</p>
                    ) : (
                      <ul>
                        {references.map((reference) => (
                          <li key={`${reference.kind}:${reference.relativePath}`}>
                            {referenceLabel(language, reference)} <code className="text-xs">{reference.relativePath}</code>
                          </li>
                        ))}
                      </ul>
                    )}
                  </div>
                  <div>
                    <p className="font-medium">{t('props.missing')}</p>
                    {missing.length === 0 ? (
                      <p className="text-muted-foreground">{t('props.noMissing')}</p>
                    ) : (
                      <ul className="flex flex-col gap-1">
                        {missing.map((entry) => (
                          <li key={`${entry.kind}:${entry.name}`} className="flex items-center gap-2">
                            <span>{referenceLabel(language, entry)}</span>
                            {entry.kind !== 'character' ? (
                              <Button
                                size="sm"
                                variant="outline"
                                disabled={busy}
                                aria-label={`${t('props.upload')} ${referenceLabel(language, entry)}`}
                                onClick={() => void upload(list.part, item.sceneId, entry)}
                              >
                                <Upload className="size-4" aria-hidden />
                                {t('props.upload')}
                              </Button>
                            ) : null}
                          </li>
                        ))}
                      </ul>
                    )}
                    <p className="text-muted-foreground">{missingSummary(language, missing)}</p>
                  </div>
                </article>
              </li>
            );
          })}
        </ul>
      </div>
    </SectionFrame>
  );
}
