import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import { toast } from 'sonner';
import { useTranslation, useUiLanguage } from '../../i18n';
import { errorText } from '../../lib/errorText';
import type { Project } from '../../services/projects';
import { onProjectCancellation } from '../../services/workspace-tasks';
import {
  coverImageModelGroup,
  createPercentProgress,
  useSectionStatusPublisher,
  languageMode,
  useImageModelChoice,
  type ImageModelChoice,
  type ImageModelOption,
  type WorkspaceSection,
} from '../workspace';
import { generateCover, listCovers, loadCoverAssets } from './data/coverFiles';
import {
  COVER_RESULTS_DIR,
  coverCheck,
  coverFileName,
  coverFormReducer,
  coverImagePaths,
  coverService,
  coverSize,
  coverTaskPercent,
  initialCoverForm,
  type CoverAspectRatio,
  type CoverImage,
  type ImageSlot,
} from './model/cover';

// The state and the actions of a cover section: the form, the model list of the section's
// group, the project record with its covers, and generation with its status reports.

export type CoverModels = ImageModelChoice;

export interface CoverSectionInput {
  project: Project;
  section: WorkspaceSection;
}

export function useCoverSection({ project, section }: CoverSectionInput) {
  const { t } = useTranslation(undefined, { keyPrefix: 'cover' });
  const { uiLanguage } = useUiLanguage();
  const language = languageMode(uiLanguage);
  const languageRef = useRef(language);
  languageRef.current = language;
  const textsRef = useRef(t);
  textsRef.current = t;

  const [form, dispatch] = useReducer(coverFormReducer, undefined, initialCoverForm);
  const [record, setRecord] = useState<Project | null>(null);
  const [covers, setCovers] = useState<string[]>([]);
  const [loading, setLoading] = useState(false);
  const [generating, setGenerating] = useState(false);
  const models = useImageModelChoice(coverImageModelGroup(section.id));
  const projectId = project.id;

  const status = useSectionStatusPublisher(projectId, section);

  // Set when the project's running work is cancelled (its window closing, back to the list).
  const cancelled = useRef(false);
  useEffect(() => onProjectCancellation(projectId, () => void (cancelled.current = true)), [projectId]);

  useEffect(() => {
    // The texts of the language on screen when the load starts; a new language is no reason to
    // read the files again.
    const t = textsRef.current;
    let current = true;
    setLoading(true);
    setRecord(null);
    status.running(t('status.loading'), COVER_RESULTS_DIR);
    loadCoverAssets(projectId)
      .then(({ project: loaded, covers: found }) => {
        if (!current) return;
        if (!loaded) throw new Error(t('status.projectMissing'));
        setRecord(loaded);
        setCovers(found);
        dispatch({ type: 'defaultTitle', title: loaded.projectName ?? '', language: languageRef.current });
        status.success(t('status.loaded'), t('status.coverCount', { n: found.length }));
      })
      .catch((error: unknown) => {
        if (!current) return;
        const text = errorText(error);
        toast.error(t('status.loadFailedToast', { error: text }));
        status.error(t('status.loadFailed'), text);
      })
      .finally(() => {
        if (current) setLoading(false);
      });
    return () => {
      current = false;
    };
  }, [projectId, status]);

  const setTitle = useCallback((title: string) => dispatch({ type: 'title', title, language: languageRef.current }), []);
  const setPrompt = useCallback((prompt: string) => dispatch({ type: 'prompt', prompt }), []);
  const setAspectRatio = useCallback((aspectRatio: CoverAspectRatio) => dispatch({ type: 'aspectRatio', aspectRatio }), []);
  const setImage = useCallback(
    (slot: ImageSlot, image: CoverImage | null) => dispatch({ type: 'image', slot, image, language: languageRef.current }),
    [],
  );

  // The cover is stored by now: a list that cannot be read is a loading failure, not a failed cover.
  const reloadCovers = useCallback(async () => {
    try {
      setCovers(await listCovers(projectId));
    } catch (error) {
      toast.error(t('status.loadFailedToast', { error: errorText(error) }));
    }
  }, [projectId, t]);

  const generate = useCallback(async () => {
    const problem = coverCheck({
      title: form.title,
      base: form.base,
      reference: form.reference,
      prompt: form.prompt,
      hasModel: models.chosen !== undefined,
    });
    if (problem) {
      toast.warning(t(`checks.${problem}`));
      return;
    }
    const model = models.chosen as ImageModelOption;
    const fileName = coverFileName(new Date());
    const outputPath = `${COVER_RESULTS_DIR}/${fileName}`;
    const taskKey = `cover:${projectId}:${fileName}`;
    const ratio = form.aspectRatio;
    setGenerating(true);
    cancelled.current = false;
    try {
      const service = coverService(model);
      status.running(t('status.generating'), `${service.taskName}｜${ratio}`, createPercentProgress({ percent: 20 }), taskKey);
      const stored = await generateCover({
        projectId,
        service,
        prompt: form.prompt.trim(),
        size: coverSize(ratio),
        aspectRatio: ratio,
        imagePaths: coverImagePaths(form.base, form.reference),
        outputPath,
        isCancelled: () => cancelled.current,
        onProgress: (taskNo, progress) =>
          status.running(
            t('status.generating'),
            `TaskNo: ${taskNo}`,
            createPercentProgress({ percent: coverTaskPercent(progress) }),
            taskKey,
          ),
        noUrlMessage: t('status.noImageUrl'),
      });
      status.success(t('status.generated'), stored || outputPath, createPercentProgress({ percent: 100 }), taskKey);
      toast.success(t('status.generated'));
      await reloadCovers();
    } catch (error) {
      const text = errorText(error);
      toast.error(t('status.failedToast', { error: text }));
      status.error(t('status.failed'), text, null, taskKey);
    } finally {
      setGenerating(false);
    }
  }, [form, models.chosen, projectId, reloadCovers, status, t]);

  return {
    form,
    setTitle,
    setPrompt,
    setAspectRatio,
    setImage,
    models,
    /** The project record this section read; null until read (or when reading failed). */
    record,
    covers,
    loading,
    generating,
    canGenerate: !loading && !generating && models.chosen !== undefined,
    generate,
  };
}

export type CoverSectionState = ReturnType<typeof useCoverSection>;
