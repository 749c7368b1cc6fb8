import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';
import { useTranslation } from '../../i18n';
import { errorText } from '../../lib/errorText';
import { projectStore, type DisplayFallback, type Project } from '../../services/projects';
import { onProjectCancellation } from '../../services/workspace-tasks';
import {
  createSectionStatusPublisher,
  IMAGE_MODEL_GROUPS,
  imageModelKey,
  openImagePreview,
  pageUrlOf,
  useImageModelChoice,
  type ImageModelChoice,
  type WorkspaceSection,
} from '../workspace';
import {
  generateImage,
  liveImageTaskClient,
  liveImageTaskStore,
  loadImageTasks,
  onImageRecord,
  projectFolderOf,
  STATUS_TEXTS,
  type ImageTaskClient,
  type ImageTaskStore,
} from './data/imageTasks';
import {
  fileNameOf,
  IMAGE_RATIOS,
  insideProjectFolder,
  insideProjectPath,
  isReferenceImagePath,
  isWebUrl,
  loadedImageParams,
  runningRecordCount,
  summarizeImageTasks,
  TASK_RECORDS_DIR,
  type ImageMode,
  type ImageRecord,
  type ImageTaskView,
} from './model/imageRecords';
import { runningTaskCount, TaskSlots } from './model/runningTasks';
import { isSuccessStatus, sortNewestFirst } from './model/taskTime';
import './language';

// The state and the actions of a free image section: the form with its references, the model
// list, the task records of the project, and generations that outlive the page.

export interface ImageReference {
  /** An absolute path of a picture, or a web address. */
  path: string;
  name: string;
  previewUrl: string | undefined;
}

export type FreeImageModels = ImageModelChoice;

export const referenceOf = (path: string): ImageReference => ({ path, name: fileNameOf(path) || path, previewUrl: pageUrlOf(path) });

export interface FreeImageInput {
  project: Project;
  section: WorkspaceSection;
  /** Tests give their own project files and task client. */
  store?: ImageTaskStore;
  client?: () => Promise<ImageTaskClient>;
}

const statusTextOfSummary = (summary: ReturnType<typeof summarizeImageTasks>) =>
  `${summary.total} 个历史任务｜${summary.succeeded} 个成功｜${summary.failed} 个失败`;

export function useFreeImage({ project, section, store = liveImageTaskStore, client }: FreeImageInput) {
  const { t } = useTranslation(undefined, { keyPrefix: 'freeImage' });
  const projectId = project.id;
  const sectionId = section.id;
  const projectPath = project.projectPath ?? '';

  const [prompt, setPrompt] = useState(() => t('defaultPrompt'));
  const [displayFallbacks, setDisplayFallbacks] = useState<DisplayFallback[]>([]);
  const [mode, setMode] = useState<ImageMode>('text_to_image');
  const [aspectRatio, setAspectRatio] = useState<string>('16:9');
  const [references, setReferences] = useState<ImageReference[]>([]);
  const [tasks, setTasks] = useState<ImageTaskView[]>([]);
  const [loading, setLoading] = useState(false);
  const [submitting, setSubmitting] = useState(0);
  const records = useRef(new Map<string, ImageRecord>());
  const slots = useRef(new TaskSlots());
  const models = useImageModelChoice(IMAGE_MODEL_GROUPS.freeImages);

  const status = useMemo(
    () => createSectionStatusPublisher({ projectId, sectionId, source: section.title }),
    [projectId, sectionId, section.title],
  );

  // Set by a project cancellation from the workspace; the task client checks it while polling.
  const cancelled = useRef(false);
  useEffect(() => onProjectCancellation(projectId, () => void (cancelled.current = true)), [projectId]);

  // One throttled client for the page's tasks, made on first use (again after a failed start).
  const clientRef = useRef<Promise<ImageTaskClient> | null>(null);
  const taskClient = useCallback(() => {
    if (!clientRef.current) {
      clientRef.current = (client ?? liveImageTaskClient)();
      // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a client that failed to start is forgotten so the next use tries again; that use gets the failure
      clientRef.current.catch(() => (clientRef.current = null));
    }
    return clientRef.current;
  }, [client]);

  const upsert = useCallback((view: ImageTaskView, record: ImageRecord) => {
    records.current.set(view.taskId, record);
    setTasks((current) => sortNewestFirst([view, ...current.filter((task) => task.taskId !== view.taskId)]));
  }, []);

  // Records written by this page's tasks, and by tasks an earlier visit of the page started.
  useEffect(() => onImageRecord(projectId, sectionId, upsert), [projectId, sectionId, upsert]);

  const load = useCallback(async () => {
    setLoading(true);
    status.running(STATUS_TEXTS.loading, `${TASK_RECORDS_DIR}/*.json`);
    try {
      const loaded = await loadImageTasks({ projectId, sectionId, store });
      records.current = loaded.records;
      setTasks(loaded.tasks);
      setDisplayFallbacks(loaded.displayFallbacks);
      slots.current.reset(runningTaskCount(projectId, sectionId), runningRecordCount(loaded.tasks));
      status.success(STATUS_TEXTS.loaded, statusTextOfSummary(summarizeImageTasks(loaded.tasks)));
    } catch (error) {
      const text = errorText(error);
      toast.error(t('toast.loadFailed', { error: text }));
      status.error(STATUS_TEXTS.loadFailed, text);
    } finally {
      setLoading(false);
    }
  }, [projectId, sectionId, status, store, t]);

  // Read again for another project, section or store; a new language is no reason to (the texts
  // follow by themselves), so the load of the latest render runs.
  const loadRef = useRef(load);
  loadRef.current = load;
  useEffect(() => {
    void loadRef.current();
  }, [projectId, sectionId, store]);

  /** Adds pictures; anything else is refused with "请选择图片文件". Picking switches to image to image. */
  const addReferences = useCallback(
    (paths: readonly string[], { switchMode }: { switchMode: boolean }) => {
      const pictures = paths.filter((path) => isWebUrl(path) || isReferenceImagePath(path));
      if (pictures.length < paths.length) toast.warning(t('references.notImage'));
      if (pictures.length === 0) return;
      setReferences((current) => {
        const known = new Set(current.map((item) => item.path));
        const added = pictures.filter((path) => !known.has(path) && known.add(path));
        return [...current, ...added.map(referenceOf)];
      });
      if (switchMode) setMode('image_to_image');
    },
    [t],
  );

  const removeReference = useCallback((path: string) => setReferences((current) => current.filter((item) => item.path !== path)), []);
  const clearReferences = useCallback(() => setReferences([]), []);

  const generate = useCallback(async () => {
    setSubmitting((n) => n + 1);
    let firstRecord = true;
    const done = () => {
      if (!firstRecord) return;
      firstRecord = false;
      setSubmitting((n) => n - 1);
    };
    try {
      const outcome = await generateImage({
        projectId,
        sectionId,
        prompt,
        mode,
        aspectRatio,
        model: models.chosen,
        references: mode === 'image_to_image' ? references.map((item) => item.path) : [],
        slots: slots.current,
        isCancelled: () => cancelled.current,
        clearCancelled: () => void (cancelled.current = false),
        store,
        client: taskClient,
        status,
        // The button is free again as soon as the task shows in the queue.
        onRecord: () => done(),
      });
      switch (outcome.kind) {
        case 'limit':
          toast.warning(t('toast.limit', { n: outcome.running }));
          break;
        case 'invalid':
          toast.warning(
            t(
              outcome.problem === 'prompt'
                ? 'toast.needPrompt'
                : outcome.problem === 'references'
                  ? 'toast.needReferences'
                  : 'toast.needModel',
            ),
          );
          break;
        case 'success':
          toast.success(t('toast.done'));
          break;
        case 'failed':
          toast.error(t('toast.failed', { error: outcome.error }));
          break;
      }
    } catch (error) {
      toast.error(t('toast.failed', { error: errorText(error) }));
    } finally {
      done();
    }
  }, [aspectRatio, mode, models.chosen, projectId, prompt, references, sectionId, status, store, t, taskClient]);

  const loadParameters = useCallback(
    async (task: ImageTaskView) => {
      try {
        const folder = await projectFolderOf(projectId, store);
        const loaded = loadedImageParams(records.current.get(task.taskId), folder, models.options, imageModelKey);
        if (loaded.prompt !== null) setPrompt(loaded.prompt);
        setMode(loaded.mode);
        setReferences(loaded.references.map(referenceOf));
        if (loaded.aspectRatio && (IMAGE_RATIOS as readonly string[]).includes(loaded.aspectRatio)) setAspectRatio(loaded.aspectRatio);
        if (loaded.modelKey) models.choose(loaded.modelKey);
        toast.success(t('toast.paramsLoaded'));
        if (loaded.dropped.length > 0) toast.warning(t('toast.referencesDropped', { n: loaded.dropped.length }));
      } catch (error) {
        toast.error(t('toast.paramsFailed', { error: errorText(error) }));
      }
    },
    [models, projectId, store, t],
  );

  const imageUrlOf = useCallback(
    (task: ImageTaskView) => {
      if (!isSuccessStatus(task.status) || !task.imagePath) return undefined;
      const absolute = insideProjectPath(projectPath, task.imagePath);
      return absolute ? { absolute, url: pageUrlOf(absolute) } : undefined;
    },
    [projectPath],
  );

  const preview = useCallback(
    (task: ImageTaskView) => {
      const image = imageUrlOf(task);
      if (!image?.url) {
        toast.error(t('toast.noPreview'));
        return;
      }
      void openImagePreview({
        source: image.url,
        title: t('card.previewTitle'),
        localPath: isWebUrl(image.absolute) ? null : image.absolute,
      }).catch((error: unknown) => toast.error(errorText(error)));
    },
    [imageUrlOf, t],
  );

  const previewReference = useCallback(
    (item: ImageReference) => {
      if (!item.previewUrl) return;
      void openImagePreview({
        source: item.previewUrl,
        title: t('references.preview'),
        localPath: isWebUrl(item.path) ? null : item.path,
      }).catch(() => undefined);
    },
    [t],
  );

  // Only a folder inside the project is opened: a record's path is not trusted further.
  const openLocation = useCallback(
    async (task: ImageTaskView) => {
      const folder = task.imagePath ? insideProjectFolder(projectPath, task.imagePath) : null;
      if (!folder) {
        toast.error(t('toast.noLocation'));
        return;
      }
      try {
        await projectStore.openLocalPath(folder);
      } catch (error) {
        toast.error(t('toast.openFailed', { error: errorText(error) }));
      }
    },
    [projectPath, t],
  );

  return {
    prompt,
    setPrompt,
    mode,
    setMode,
    aspectRatio,
    setAspectRatio,
    references,
    addReferences,
    removeReference,
    clearReferences,
    previewReference,
    models,
    tasks,
    displayFallbacks,
    summary: summarizeImageTasks(tasks),
    loading,
    submitting: submitting > 0,
    load,
    generate,
    loadParameters,
    preview,
    openLocation,
    thumbnailOf: (task: ImageTaskView) => imageUrlOf(task)?.url,
  };
}

export type FreeImageState = ReturnType<typeof useFreeImage>;
