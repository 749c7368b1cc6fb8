import { useCallback, useEffect, useRef, useState } from 'react';
import { toast } from 'sonner';
import { useTranslation } from '../../i18n';
import { errorText } from '../../lib/errorText';
import type { Project } from '../../services/projects';
import { isRedrawProject } from './data/loadAssets';
import {
  canStartOneClick,
  pendingSteps,
  runOneClick,
  type OneClickStepKey,
  type OneClickStepState,
  type OneClickSteps,
} from './model/oneClick';
import type { ImageControls, OperationsPageAccess, RedrawControls, VoiceControls } from './operations';

// The one-click run's state on the assets page: the panel mode of a redraw project, the four
// step bars, "跳过已完成步骤", whether a run is active and the style-prompt dialog. The run itself
// chains the redraw, image and voice controls (see model/oneClick).

/** "一键生成" (the initial mode) or "逐步生成". */
export type OperationsPanelMode = 'oneclick' | 'step';

export interface OneClickInputs {
  project: Pick<Project, 'projectType'> | null;
  images: ImageControls;
  redraw: RedrawControls;
  voices: VoiceControls;
  page: OperationsPageAccess;
}

export interface OneClickState {
  mode: OperationsPanelMode;
  /** Ignored while a run is active. */
  setMode(mode: OperationsPanelMode): void;
  steps: OneClickSteps;
  skip: boolean;
  setSkip(value: boolean): void;
  active: boolean;
  /** "开始生成" is enabled. */
  canStart: boolean;
  /** Runs the four steps; a start that is not allowed now does nothing. */
  start(): Promise<void>;
  stylePromptDialogOpen: boolean;
  closeStylePromptDialog(): void;
}

export function useOneClick({ project, images, redraw, voices, page }: OneClickInputs): OneClickState {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.panel' });
  const [mode, setModeState] = useState<OperationsPanelMode>('oneclick');
  const [steps, setSteps] = useState<OneClickSteps>(pendingSteps);
  const [skip, setSkip] = useState(true);
  const [active, setActive] = useState(false);
  const [stylePromptDialogOpen, setStylePromptDialogOpen] = useState(false);
  // The run outlives the render it started in: it reads the controls of the latest one, and the
  // ref closes the gap before React shows it active.
  const running = useRef(false);
  const readFailed = (error: string) => t('readFailed', { error });
  const latest = useRef({ images, redraw, voices, page, skip, missingTarget: t('missingTarget'), readFailed });
  latest.current = { images, redraw, voices, page, skip, missingTarget: t('missingTarget'), readFailed };

  const redrawProject = isRedrawProject(project);
  const gate = {
    redraw: redrawProject,
    active,
    busyAction: page.busyAction,
    imagesGenerating: page.imagesGenerating,
    extractionRunning: redraw.extractionRunning,
  };
  const canStart = canStartOneClick(gate);
  const gateRef = useRef(gate);
  gateRef.current = gate;

  // Another project starts over in the initial mode with fresh bars.
  const projectId = page.projectId;
  useEffect(() => {
    if (running.current) return;
    setModeState('oneclick');
    setSteps(pendingSteps());
  }, [projectId]);

  const setMode = useCallback((next: OperationsPanelMode) => {
    if (!running.current) setModeState(next);
  }, []);

  const start = useCallback(async () => {
    if (running.current || !canStartOneClick({ ...gateRef.current, active: false })) return;
    running.current = true;
    setActive(true);
    setSteps(pendingSteps());
    const setStep = (key: OneClickStepKey, state: OneClickStepState) => setSteps((current) => ({ ...current, [key]: state }));
    const now = latest.current;
    try {
      await runOneClick({
        skip: now.skip,
        read: () => latest.current.page.readCards(),
        setStep,
        askForStylePrompt: () => setStylePromptDialogOpen(true),
        warning: (text) => void toast.warning(text),
        missingTargetText: now.missingTarget,
        readFailedText: now.readFailed,
        extractSource: (selection) => latest.current.redraw.extractSource(selection),
        generateTarget: (selection, fresh) => latest.current.redraw.generateTarget(selection, fresh),
        generateImages: (kind, options) => latest.current.images.generate(kind, options),
        generateVoices: now.voices.generateVoices
          ? (characters, skipExisting) => latest.current.voices.generateVoices!(characters, skipExisting)
          : undefined,
      });
    } catch (error) {
      // The steps and reads catch their own failures; anything else still shows.
      toast.error(errorText(error));
    } finally {
      running.current = false;
      setActive(false);
    }
  }, []);

  const closeStylePromptDialog = useCallback(() => setStylePromptDialogOpen(false), []);

  return { mode, setMode, steps, skip, setSkip, active, canStart, start, stylePromptDialogOpen, closeStylePromptDialog };
}
