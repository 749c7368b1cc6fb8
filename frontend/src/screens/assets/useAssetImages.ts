import { useCallback, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation, useUiLanguage } from '../../i18n';
import type { Project } from '../../services/projects';
import { createSectionStatusPublisher, IMAGE_MODEL_GROUPS, imageModelKey, pickPaths, useImageModelOptions } from '../workspace';
import type { CardActionHandlers } from './components/AssetCard';
import {
  assetImageModelKey,
  imageVersionOf,
  imageVersionsStamp,
  isImageBatchAction,
  isUploadAction,
  liveAssetImageStore,
  liveImageClient,
  regenerateSingleAssetImage,
  rememberAssetImageModel,
  requestImageStop,
  runAssetImageBatch,
  slotErrorsOf,
  subscribeImageVersions,
  subscribeSlotErrors,
  toastNotifier,
  uploadAssetImage,
  type AssetImageStore,
  type BatchCards,
  type FilePickOptions,
  type ImageContext,
  type ImageTaskClient,
  type Notifier,
  type RegenerateAction,
  type UploadAction,
} from './data/images';
import type { CachedAssetsPage } from './data/loadAssets';
import type { BatchKind } from './model/imageRun';
import type { AssetItem } from './model/items';
import { referenceImageMode } from './model/prompts';
import { getAssetsActivity, subscribeAssetsActivity } from './model/registries';
import { textLanguage } from './model/texts';
import type { ImageControls, ImageModelPicker, ImageRunKind } from './operations';

// The image group of the assets page as the operations panel and the cards use it: the model
// picker, "生成全部" and "单类生成", "跳过已有", "停止", and the cards' regenerate and upload
// entries. The runs themselves live on the section's activity store, so they go on (and show
// again) when the page is left and reopened.

export interface AssetImagesInput {
  projectId: string;
  section: { id: string; title: string };
  project: Project | null;
  /** The page's loaded data (its cards): what the user picks a card from. */
  data: CachedAssetsPage | null;
  /** The cards as they are on disk now, with reads that fail: what a batch or a single regeneration draws for. */
  readCards(): Promise<BatchCards>;
  /** Reloads the page's lists quietly. */
  reload(): Promise<unknown>;
  /** An identification, draft or save is busy (uploads are watched here). */
  otherBusy?: boolean;
  // Tests give their own.
  store?: AssetImageStore;
  client?: () => Promise<ImageTaskClient>;
  notify?: Notifier;
  pickFile?(options: FilePickOptions): Promise<string | string[] | null>;
}

const RUN_KIND: Readonly<Record<ImageRunKind, BatchKind>> = {
  all: 'all',
  'character-main': 'character',
  'character-three-view': 'three-view',
  scene: 'scene',
  prop: 'prop',
  wardrobe: 'wardrobe',
};

const KIND_OF_ACTION = new Map(Object.entries(RUN_KIND).map(([run, batch]) => [`image-${batch}`, run as ImageRunKind]));

const NO_ACTIONS: ReadonlySet<string> = new Set();

/** Reads a file's version as of one stamp of the version table: a new reader per stamp. */
const versionReader = (projectId: string, projectPath: string, _stamp: unknown) => (relativePath: string) =>
  imageVersionOf(projectId, projectPath, relativePath);

export function useAssetImages(input: AssetImagesInput): ImageControls {
  const { projectId, section, project } = input;
  const sectionId = section.id;
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.images' });
  const { uiLanguage } = useUiLanguage();
  const language = textLanguage(uiLanguage);

  // ---- models ----
  const modelState = useImageModelOptions(IMAGE_MODEL_GROUPS.assetImages);
  const options = useMemo(() => (modelState.error ? [] : modelState.options), [modelState.error, modelState.options]);
  const [, setPicked] = useState(0);
  const chosenKey = assetImageModelKey(projectId, options);
  const chosen = options.find((option) => imageModelKey(option) === chosenKey);
  const choose = useCallback(
    (key: string) => {
      rememberAssetImageModel(projectId, key);
      setPicked((n) => n + 1);
    },
    [projectId],
  );
  let problem: string | null = null;
  if (modelState.error) problem = t('models.failed');
  else if (!modelState.isLoading && options.length === 0) problem = t('models.empty');
  const models: ImageModelPicker = { options, isLoading: modelState.isLoading, chosenKey, choose, problem };

  // ---- live state ----
  const activity = useSyncExternalStore(
    subscribeAssetsActivity,
    () => getAssetsActivity(projectId, sectionId),
    () => getAssetsActivity(projectId, sectionId),
  );
  const slotErrors = useSyncExternalStore(
    subscribeSlotErrors,
    () => slotErrorsOf(projectId, sectionId),
    () => slotErrorsOf(projectId, sectionId),
  );
  const versionStamp = useSyncExternalStore(subscribeImageVersions, imageVersionsStamp, imageVersionsStamp);
  const [skipExisting, setSkipExisting] = useState(true);

  const status = useMemo(
    () => createSectionStatusPublisher({ projectId, sectionId, source: section.title }),
    [projectId, sectionId, section.title],
  );

  // What the actions read when they run: the latest of everything, so the handlers stay stable.
  const latest = useRef({ input, chosen, language, status, skipExisting });
  latest.current = { input, chosen, language, status, skipExisting };

  const contextFor = useCallback((): ImageContext => {
    const { input: current, chosen: model, language: lang, status: publisher } = latest.current;
    const record = current.project;
    return {
      projectId: current.projectId,
      sectionId: current.section.id,
      projectPath: record?.projectPath ?? '',
      model,
      language: lang,
      store: current.store ?? liveAssetImageStore,
      client: current.client ?? liveImageClient,
      notify: current.notify ?? toastNotifier,
      status: publisher,
      reload: current.reload,
    };
  }, []);

  const runningActions = activity?.runningActions ?? NO_ACTIONS;
  const uploadBusy = [...runningActions].some(isUploadAction);
  const batchRunning = [...runningActions].some(isImageBatchAction);
  const stopPending = activity?.stopRequested ?? false;
  const otherBusy = Boolean(input.otherBusy) || uploadBusy;
  const otherBusyRef = useRef(otherBusy);
  otherBusyRef.current = otherBusy;

  const runningKinds = useMemo(() => {
    const kinds = new Set<ImageRunKind>();
    for (const action of runningActions) {
      const kind = KIND_OF_ACTION.get(action);
      if (kind) kinds.add(kind);
    }
    return kinds;
  }, [runningActions]);

  const generate = useCallback<ImageControls['generate']>(
    async (kind, runOptions = {}) => {
      const { input: current, skipExisting: skip } = latest.current;
      const result = await runAssetImageBatch(contextFor(), {
        kind: RUN_KIND[kind],
        skipExisting: runOptions.skipExisting ?? skip,
        cards: () => current.readCards(),
      });
      return result !== 'failed';
    },
    [contextFor],
  );

  const stop = useCallback(() => void requestImageStop(contextFor()), [contextFor]);

  const regenerate = useCallback(
    (action: RegenerateAction) => (item: AssetItem) => {
      const { input: current } = latest.current;
      void regenerateSingleAssetImage(contextFor(), {
        action,
        item,
        mainOnly: referenceImageMode(current.project) === 'main_only',
        cards: () => current.readCards(),
        otherBusy: otherBusyRef.current,
      });
    },
    [contextFor],
  );

  const upload = useCallback(
    (action: UploadAction) => (item: AssetItem) => {
      const { input: current } = latest.current;
      void uploadAssetImage(contextFor(), {
        action,
        item,
        mainOnly: referenceImageMode(current.project) === 'main_only',
        pickFile: current.pickFile ?? ((pick) => pickPaths(pick)),
      });
    },
    [contextFor],
  );

  const cardActions = useMemo<CardActionHandlers>(
    () => ({
      regeneratePortrait: regenerate('regeneratePortrait'),
      regenerateTurnaround: regenerate('regenerateTurnaround'),
      regenerateImage: regenerate('regenerateImage'),
      regenerateWardrobeImage: regenerate('regenerateWardrobeImage'),
      regenerateWardrobeTurnaround: regenerate('regenerateWardrobeTurnaround'),
      uploadPortrait: upload('uploadPortrait'),
      uploadTurnaround: upload('uploadTurnaround'),
      uploadReference: upload('uploadReference'),
    }),
    [regenerate, upload],
  );

  const projectPath = project?.projectPath ?? '';
  // A new function whenever a stamp changes, so cards drawn with it draw again.
  const imageVersion = useMemo(() => versionReader(projectId, projectPath, versionStamp), [projectId, projectPath, versionStamp]);

  return {
    models,
    skipExisting,
    setSkipExisting,
    runningKinds,
    canGenerate: !otherBusy && !stopPending && !models.isLoading && chosen !== undefined,
    settingsLocked: otherBusy,
    stopVisible: batchRunning || (activity?.singleImageSlots.size ?? 0) > 0 || stopPending,
    stopPending,
    generate,
    stop,
    generatingSlots: activity?.generatingSlots ?? NO_ACTIONS,
    slotErrors,
    imageVersion,
    cardActions,
  };
}
