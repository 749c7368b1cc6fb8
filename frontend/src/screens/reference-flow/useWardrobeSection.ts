import { useQuery } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';
import { useUiLanguage } from '../../i18n';
import { errorText } from '../../lib/errorText';
import { createLatestRequest, latestOnly } from '../../lib/latestRequest';
import { absoluteInProject } from '../../lib/recordPaths';
import { createTaskService } from '../../services/cloud-tasks';
import { distributionProfile } from '../../services/edition';
import { isProjectFileNotThere, projectStore, type Project } from '../../services/projects';
import { workspaceTaskKey } from '../../services/workspace-tasks';
import { configGroupQuery, useSectionStatusPublisher, languageMode, type WorkspaceSection } from '../workspace';
import {
  addCharacter,
  designSelectedCostumes,
  drawSelectedCostumes,
  generateCharacterList,
  loadWardrobeSources,
  readCharacterList,
  type WardrobeStore,
  type WardrobeTaskClient,
} from './data/wardrobe';
import { referenceFlowText } from './model/language';
import { isSectionRunBusy, publisherEndingRun, publisherForTask, startSectionRun, useSectionRun } from './sectionRuns';
import {
  initialSelection,
  listsCharacters,
  readWardrobeModelOptions,
  REGEN_DESC_AND_IMAGE,
  WARDROBE_IMAGE_DIR,
  WARDROBE_MODEL_GROUP,
  wardrobeModelKey,
  wardrobeView,
  type NewCharacterForm,
  type RegenStrategy,
  type WardrobeView,
} from './model/wardrobe';

// The state and actions of the character costume section: the newest load wins; one run at a
// time. A run belongs to the workspace: leaving the section keeps it going and coming back shows
// it with its stop; "停止生成" and closing the workspace stop it wherever the user is.

export interface WardrobeDeps {
  store: WardrobeStore & { openLocalPath(path: string): Promise<boolean> };
  client(): Promise<WardrobeTaskClient>;
}

export const wardrobeDeps: WardrobeDeps = { store: projectStore, client: createTaskService };

export type WardrobeRun = 'characters' | 'design' | 'images';

/** The registry's action of each run. */
export const WARDROBE_RUN_ACTION_IDS: Record<WardrobeRun, string> = {
  characters: 'wardrobe-characters',
  design: 'wardrobe-design',
  images: 'wardrobe-images',
};
const RUNS: readonly WardrobeRun[] = ['characters', 'design', 'images'];

export interface WardrobeOptions {
  skipExisting: boolean;
  strategy: RegenStrategy;
  skipDesigned: boolean;
}

export function useWardrobeSection({ project, section, deps }: { project: Project; section: WorkspaceSection; deps: WardrobeDeps }) {
  const { uiLanguage } = useUiLanguage();
  const language = languageMode(uiLanguage);
  const projectId = project.id;
  const say = useCallback(
    (key: string, vars?: Record<string, string | number>) => referenceFlowText(language, `wardrobe.${key}`, vars),
    [language],
  );

  const status = useSectionStatusPublisher(projectId, section);

  const models = useQuery({ ...configGroupQuery(distributionProfile.region, uiLanguage, WARDROBE_MODEL_GROUP) });
  const modelOptions = useMemo(() => readWardrobeModelOptions(models.data), [models.data]);
  const [pickedModel, setPickedModel] = useState<string | undefined>();
  const model = modelOptions.find((option) => wardrobeModelKey(option) === pickedModel) ?? modelOptions[0];

  const [view, setView] = useState<WardrobeView | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [stamp, setStamp] = useState(0);
  const [selected, setSelected] = useState<number[]>([]);
  const selectedRef = useRef(selected);
  selectedRef.current = selected;
  const [options, setOptions] = useState<WardrobeOptions>({ skipExisting: true, strategy: REGEN_DESC_AND_IMAGE, skipDesigned: true });
  const latest = useMemo(() => createLatestRequest(), []);
  const sayRef = useRef(say);
  sayRef.current = say;
  const languageRef = useRef(language);
  languageRef.current = language;

  const reload = useCallback(async () => {
    setLoading(true);
    try {
      const result = await latestOnly(latest, () => loadWardrobeSources(deps.store, projectId, languageRef.current));
      if (!result) return;
      const next = wardrobeView(result.value);
      setView(next);
      setLoadError(null);
      setStamp((value) => value + 1);
      setSelected(initialSelection(next.parts, selectedRef.current));
      status.idle(
        sayRef.current('status.loaded'),
        sayRef.current('status.loadedDetail', { n: next.characters.length, m: next.parts.filter((p) => p.designed).length }),
      );
      setLoading(false);
    } catch (error) {
      setLoadError(errorText(error));
      status.error(sayRef.current('status.loadFailed'), errorText(error));
      setLoading(false);
    }
  }, [deps.store, latest, projectId, status]);

  useEffect(() => {
    void reload();
    return () => latest.cancel();
  }, [latest, projectId, reload]);

  // Each run is an entry of the workspace's task registry; a section mounted during one shows it
  // and reloads when it ends.
  const keyOf = useCallback(
    (kind: WardrobeRun) => ({ projectId, sectionId: section.id, actionId: WARDROBE_RUN_ACTION_IDS[kind] }),
    [projectId, section.id],
  );
  const onEnd = useCallback(() => void reload(), [reload]);
  const runs = {
    characters: useSectionRun(keyOf('characters'), onEnd),
    design: useSectionRun(keyOf('design'), onEnd),
    images: useSectionRun(keyOf('images'), onEnd),
  };
  const running = RUNS.find((kind) => runs[kind].running) ?? null;
  const activeRun = running ? runs[running] : null;

  const stop = useCallback(() => {
    if (!activeRun || activeRun.stopping || !running) return;
    activeRun.stop(sayRef.current('status.stopping'));
    const key = keyOf(running);
    publisherForTask(status, workspaceTaskKey(key.projectId, key.sectionId, key.actionId)).warning(
      sayRef.current('status.stopping'),
      sayRef.current('status.stoppingDetail'),
    );
  }, [activeRun, keyOf, running, status]);

  const run = async (kind: WardrobeRun, body: (env: Parameters<typeof generateCharacterList>[0]) => Promise<unknown>) => {
    if (RUNS.some((other) => isSectionRunBusy(keyOf(other)))) {
      toast.info(say('status.busy'));
      return;
    }
    const started = startSectionRun(
      { ...keyOf(kind), label: say(`runs.${kind}`), startMessage: say(`runsStarted.${kind}`) },
      async (handle) => {
        try {
          await body({
            store: deps.store,
            projectId,
            language,
            client: deps.client,
            status: publisherEndingRun(status, handle),
            stopped: () => handle.isCancelRequested(),
          });
        } finally {
          await reload();
        }
      },
    );
    if (!started) {
      toast.info(say('status.busy'));
      return;
    }
    runs[kind].claim();
    await started;
  };

  /**
   * Whether "开始生成" must ask first: the current list names characters, or is there and does not
   * parse, or cannot be read at all (what it holds is unknown, so it is not replaced unasked).
   */
  const listWouldBeReplaced = useCallback(async () => {
    let text: string | null;
    try {
      text = await readCharacterList(deps.store, projectId);
    } catch (error) {
      return !isProjectFileNotThere(error);
    }
    if (!text?.trim()) return false;
    try {
      JSON.parse(text);
    } catch {
      return true;
    }
    return listsCharacters(text);
  }, [deps.store, projectId]);

  const generateCharacters = () => run('characters', (env) => generateCharacterList(env));

  const designSelected = () => {
    if (!view) return Promise.resolve();
    return run('design', (env) => designSelectedCostumes(env, { selected, options }));
  };

  const drawSelected = () => {
    if (!view) return Promise.resolve();
    if (!model) {
      toast.error(say('errors.noModel'));
      return Promise.resolve();
    }
    return run('images', (env) =>
      drawSelectedCostumes(env, { selected, skipExisting: options.skipExisting, model, resolution: project.videoResolution }),
    );
  };

  const saveCharacter = async (form: NewCharacterForm): Promise<boolean> => {
    try {
      const name = await addCharacter(deps.store, projectId, form, language);
      toast.success(say('add.added', { name }));
      status.success(say('status.added'), name);
      void reload();
      return true;
    } catch (error) {
      toast.error(say('add.failed', { error: errorText(error) }));
      status.error(say('status.addFailed'), errorText(error));
      return false;
    }
  };

  const openFolder = async () => {
    try {
      await deps.store.openLocalPath(absoluteInProject(project.projectPath, WARDROBE_IMAGE_DIR));
    } catch (error) {
      toast.error(errorText(error));
    }
  };

  const togglePart = (part: number) =>
    setSelected((current) => (current.includes(part) ? current.filter((p) => p !== part) : [...current, part].sort((a, b) => a - b)));

  return {
    view,
    loading,
    loadError,
    stamp,
    selected,
    togglePart,
    options,
    setOptions,
    models: { options: modelOptions, isLoading: models.isLoading, chosen: model, choose: setPickedModel },
    running,
    stop,
    reload: () => void reload(),
    listWouldBeReplaced,
    generateCharacters,
    designSelected,
    drawSelected,
    saveCharacter,
    openFolder,
  };
}
