import type { TFunction } from 'i18next';
import { useCallback, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { useUiLanguage } from '../../i18n';
import { distributionProfile } from '../../services/edition';
import type { SectionStatusPublisher } from '../workspace';
import { pickScriptSourceFile, processScriptText, readScriptSourceFile, runScriptTask } from './data';
import {
  applyRequest,
  autoSplitByEpisodeTitles,
  clampSplitLength,
  DEFAULT_SPLIT_LENGTH,
  DEFAULT_TRANSLATION_LANGUAGE,
  insertLengthMarkers,
  languageOfTag,
  OPTIMIZE_TASK_CODE,
  processLanguageOf,
  removeAllMarkers,
  removeLengthMarkers,
  TRANSLATE_TASK_CODE,
  translationLabel,
  translationLanguage,
  translationPrompt,
  type SplitMode,
} from './model';
import { baseName, failureText, filesText } from './texts';

// The review dialog of a new script: where it came from, its text with the markers, the split
// mode, the optional cloud processing, and Apply, which has the native side write the parts.

export interface ReviewState {
  open: boolean;
  text: string;
  appendMode: boolean;
  /** The chosen file; empty for typed text. */
  sourcePath: string;
  mode: SplitMode;
  splitLength: number;
  /** Length markers were inserted by the routine since the text was last edited. */
  autoMarkers: boolean;
  message: string;
  messageSuccess: boolean;
}

const CLOSED: ReviewState = {
  open: false,
  text: '',
  appendMode: false,
  sourcePath: '',
  mode: '',
  splitLength: DEFAULT_SPLIT_LENGTH,
  autoMarkers: false,
  message: '',
  messageSuccess: false,
};

export interface ScriptReviewController {
  state: ReviewState;
  reading: boolean;
  applying: boolean;
  optimizing: boolean;
  translating: boolean;
  /** A cloud task or the native split runs: the dialog's actions wait. */
  taskRunning: boolean;
  processingOpen: boolean;
  setProcessingOpen(open: boolean): void;
  translateOpen: boolean;
  openTranslate(): void;
  closeTranslate(): void;
  targetLanguage: string;
  setTargetLanguage(value: string): void;
  startFromFile(append: boolean): Promise<void>;
  startTyped(): void;
  editText(text: string): void;
  setMode(mode: SplitMode): void;
  setSplitLength(value: unknown): void;
  autoSplit(): void;
  lengthSplit(): void;
  optimize(): Promise<void>;
  translate(): Promise<void>;
  apply(): Promise<void>;
  cancel(): void;
}

const sourceDetail = (s: ReviewState, t: TFunction) => (s.sourcePath ? baseName(s.sourcePath) : t('script.status.manualInput'));

export function useScriptReview(
  projectId: string,
  publisher: SectionStatusPublisher,
  onApplied: () => Promise<void> | void,
): ScriptReviewController {
  const { t } = useTranslation();
  const { uiLanguage } = useUiLanguage();
  const lang = languageOfTag(uiLanguage);
  const [state, setState] = useState<ReviewState>(CLOSED);
  const stateRef = useRef(state);
  stateRef.current = state;
  const [reading, setReading] = useState(false);
  const [applying, setApplying] = useState(false);
  const [optimizing, setOptimizing] = useState(false);
  const [translating, setTranslating] = useState(false);
  const [processingOpen, setProcessingOpen] = useState(false);
  const [translateOpen, setTranslateOpen] = useState(false);
  const [targetLanguage, setTargetLanguage] = useState(DEFAULT_TRANSLATION_LANGUAGE);
  const taskRunning = optimizing || translating || applying;

  const update = (patch: Partial<ReviewState>) => setState((s) => ({ ...s, ...patch }));

  const startFromFile = useCallback(
    async (append: boolean) => {
      let path: string | null = null;
      const readingTitle = t(append ? 'script.status.readAppend' : 'script.status.readImport');
      setReading(true);
      try {
        path = await pickScriptSourceFile(t(append ? 'script.pick.appendTitle' : 'script.pick.title'), t('script.pick.filterLabel'));
        if (!path) return;
        publisher.running(readingTitle, path);
        const text = await readScriptSourceFile(path);
        // The file's own split markers stay; its titles are marked at once.
        const split = autoSplitByEpisodeTitles(text, lang);
        setState({
          open: true,
          text: split.text,
          appendMode: append,
          sourcePath: path,
          mode: 'episode',
          splitLength: DEFAULT_SPLIT_LENGTH,
          autoMarkers: false,
          message: split.message,
          messageSuccess: split.success,
        });
        publisher.success(t('script.status.read'), t('script.status.readDetail'));
      } catch (error) {
        const text = failureText(error);
        toast.error(t('script.toast.readFailed', { error: text }));
        publisher.error(t(append ? 'script.status.readAppendFailed' : 'script.status.readImportFailed'), text);
      } finally {
        setReading(false);
      }
    },
    [lang, publisher, t],
  );

  const startTyped = useCallback(() => {
    setState({ ...CLOSED, open: true });
  }, []);

  const editText = useCallback((text: string) => update({ text, autoMarkers: false, message: '' }), []);

  const setMode = useCallback((mode: SplitMode) => {
    setState((s) => ({
      ...s,
      mode,
      text: mode === 'length' ? removeAllMarkers(s.text) : mode === 'episode' ? removeLengthMarkers(s.text) : s.text,
      autoMarkers: false,
      message: '',
      messageSuccess: false,
    }));
  }, []);

  const setSplitLength = useCallback((value: unknown) => {
    const splitLength = clampSplitLength(value);
    setState((s) =>
      s.mode === 'length'
        ? { ...s, splitLength, text: removeLengthMarkers(s.text), autoMarkers: false, message: '', messageSuccess: false }
        : { ...s, splitLength },
    );
  }, []);

  // Both buttons start from the text without any split or length marker.
  const autoSplit = useCallback(() => {
    setState((s) => {
      const split = autoSplitByEpisodeTitles(removeAllMarkers(s.text), lang);
      return { ...s, text: split.text, autoMarkers: false, message: split.message, messageSuccess: split.success };
    });
  }, [lang]);

  const lengthSplit = useCallback(() => {
    setState((s) => {
      const split = insertLengthMarkers(removeAllMarkers(s.text), s.splitLength, lang);
      return { ...s, text: split.text, autoMarkers: true, message: split.message, messageSuccess: split.success };
    });
  }, [lang]);

  const optimize = useCallback(async () => {
    const s = stateRef.current;
    if (!s.text.trim()) {
      toast.error(t('script.toast.needText'));
      return;
    }
    setOptimizing(true);
    publisher.running(t('script.status.optimize'), sourceDetail(s, t));
    try {
      const answer = await runScriptTask({
        projectId,
        taskCode: OPTIMIZE_TASK_CODE,
        prompt: s.text,
        emptyMessage: t('script.toast.optimizeEmpty'),
      });
      update({
        text: answer,
        mode: '',
        autoMarkers: false,
        message: t('script.review.optimizeDoneMessage'),
        messageSuccess: false,
      });
      toast.success(t('script.toast.optimizeDone'));
      publisher.success(t('script.status.optimizeDone'), t('script.status.optimizeDoneDetail'));
    } catch (error) {
      const text = failureText(error);
      toast.error(t('script.toast.optimizeFailed', { error: text }));
      publisher.error(t('script.status.optimizeFailed'), text);
    } finally {
      setOptimizing(false);
    }
  }, [projectId, publisher, t]);

  const openTranslate = useCallback(() => {
    if (!stateRef.current.text.trim()) {
      toast.error(t('script.toast.needText'));
      return;
    }
    setTranslateOpen(true);
  }, [t]);

  const closeTranslate = useCallback(() => {
    if (!translating) setTranslateOpen(false);
  }, [translating]);

  const translate = useCallback(async () => {
    const s = stateRef.current;
    if (!s.text.trim()) {
      toast.error(t('script.toast.needText'));
      return;
    }
    const language = translationLanguage(targetLanguage);
    const label = translationLabel(language, lang);
    setTranslating(true);
    publisher.running(t('script.status.translate'), sourceDetail(s, t));
    try {
      const answer = await runScriptTask({
        projectId,
        taskCode: TRANSLATE_TASK_CODE,
        prompt: translationPrompt(language.value, s.text),
        emptyMessage: t('script.toast.translateEmpty'),
      });
      update({
        text: answer,
        mode: '',
        autoMarkers: false,
        message: t('script.review.translateDoneMessage', { label }),
        messageSuccess: false,
      });
      toast.success(t('script.toast.translateDone', { label }));
      publisher.success(t('script.status.translateDone'), label);
      setTranslateOpen(false);
    } catch (error) {
      const text = failureText(error);
      toast.error(t('script.toast.translateFailed', { error: text }));
      publisher.error(t('script.status.translateFailed'), text);
    } finally {
      setTranslating(false);
    }
  }, [lang, projectId, publisher, t, targetLanguage]);

  const apply = useCallback(async () => {
    const s = stateRef.current;
    const request = applyRequest({ text: s.text, mode: s.mode, splitLength: s.splitLength, autoMarkersInserted: s.autoMarkers }, lang);
    if (!request) {
      toast.error(t('script.toast.needText'));
      return;
    }
    const title = s.sourcePath ? t(s.appendMode ? 'script.status.appendFile' : 'script.status.importFile') : t('script.status.importText');
    setApplying(true);
    publisher.running(title, s.sourcePath || t('script.status.manualInput'));
    try {
      const saved = await processScriptText(
        projectId,
        request.content,
        s.appendMode,
        processLanguageOf(distributionProfile.uiLanguage),
        request.options,
      );
      toast.success(t(s.appendMode ? 'script.toast.appended' : 'script.toast.imported', { n: saved.savedCount }));
      publisher.success(t('script.status.completed', { title }), filesText(t, saved.savedCount));
      setState(CLOSED);
      setProcessingOpen(false);
      await onApplied();
    } catch (error) {
      const text = failureText(error);
      toast.error(t('script.toast.processFailed', { error: text }));
      publisher.error(t('script.status.processFailed'), text);
    } finally {
      setApplying(false);
    }
  }, [lang, onApplied, projectId, publisher, t]);

  const cancel = useCallback(() => {
    if (taskRunning) return;
    setState(CLOSED);
    setProcessingOpen(false);
    setTranslateOpen(false);
  }, [taskRunning]);

  return {
    state,
    reading,
    applying,
    optimizing,
    translating,
    taskRunning,
    processingOpen,
    setProcessingOpen,
    translateOpen,
    openTranslate,
    closeTranslate,
    targetLanguage,
    setTargetLanguage,
    startFromFile,
    startTyped,
    editText,
    setMode,
    setSplitLength,
    autoSplit,
    lengthSplit,
    optimize,
    translate,
    apply,
    cancel,
  };
}
