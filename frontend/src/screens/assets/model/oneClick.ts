import type { AssetCards } from '../data/loadAssets';
import type { ImageRunKind, RedrawFresh, RedrawSelection, SourceProgressStatus } from '../operations';
import type { AssetItem, AssetPayloads } from './items';
import { errorText } from '../../../lib/errorText';
import { trimName } from '../../../lib/names';
import { listOfPayload } from './records';

// The one-click run of a redraw project: source assets, target assets, asset images and voices,
// one after another, each on lists read from disk just before it. The steps only decide; what
// they call (the failing read of the cards, the redraw, image and voice operations) is handed in,
// so the whole order can be followed without a cloud.

export type OneClickStepKey = 'source' | 'target' | 'image' | 'voice';
export type OneClickStepState = 'pending' | 'running' | 'success' | 'error';
export type OneClickSteps = Readonly<Record<OneClickStepKey, OneClickStepState>>;

/** The steps in the order they run and are drawn. */
export const ONE_CLICK_STEP_KEYS: readonly OneClickStepKey[] = ['source', 'target', 'image', 'voice'];

export const pendingSteps = (): OneClickSteps => ({ source: 'pending', target: 'pending', image: 'pending', voice: 'pending' });

/** How wide a step's bar is drawn, in percent. */
export function stepBarPercent(state: OneClickStepState): number {
  if (state === 'pending') return 0;
  return state === 'running' ? 45 : 100;
}

export interface OneClickGate {
  redraw: boolean;
  active: boolean;
  busyAction: boolean;
  imagesGenerating: boolean;
  extractionRunning: boolean;
}

/** "开始生成" may start a run (a refused start does nothing at all). */
export const canStartOneClick = (gate: OneClickGate) =>
  gate.redraw && !gate.active && !gate.busyAction && !gate.imagesGenerating && !gate.extractionRunning;

export interface OneClickDeps {
  /** "跳过已完成步骤". */
  skip: boolean;
  /** Reads the lists and cards as they are on disk now; rejects, naming the file or folder, on a read that fails. */
  read(): Promise<AssetCards>;
  setStep(key: OneClickStepKey, state: OneClickStepState): void;
  /** The style-prompt dialog ("尚未生成风格提示词"). */
  askForStylePrompt(): void;
  /** A warning toast. */
  warning(text: string): void;
  /** The warning text of an empty redraw target ("请先填写转绘目标"). */
  missingTargetText: string;
  /** The warning of a read that failed, with its error (which names what could not be read). */
  readFailedText(error: string): string;
  extractSource(selection: RedrawSelection): Promise<SourceProgressStatus | null>;
  generateTarget(selection: RedrawSelection, fresh: RedrawFresh): Promise<void>;
  /** The image batch reads its own cards when it starts; false when it could not run. */
  generateImages(kind: ImageRunKind, options: { skipExisting: boolean }): Promise<boolean | void>;
  /** Absent until voices can be generated: a step that has characters to voice then fails. */
  generateVoices?(characters: readonly AssetItem[], skipExisting: boolean): Promise<void>;
}

/** How a run ended: every step done (whatever its state), or stopped before its end and why. */
export type OneClickOutcome = 'finished' | 'no-project' | 'no-style-prompt' | 'no-target' | 'target-empty' | 'unreadable';

/** Any of the three lists has an entry. */
export function hasAnyEntries(payloads: AssetPayloads | undefined): boolean {
  if (!payloads) return false;
  return (
    listOfPayload(payloads.characters, 'character').length > 0 ||
    listOfPayload(payloads.sets, 'scene').length > 0 ||
    listOfPayload(payloads.props, 'prop').length > 0
  );
}

/** The characters the voice step works on: all of them, or those without a voice when skipping. */
export function charactersToVoice(assets: readonly AssetItem[], skip: boolean): AssetItem[] {
  return assets.filter((item) => item.kind === 'character' && (!skip || !trimName(item.voicePath)));
}

export async function runOneClick(deps: OneClickDeps): Promise<OneClickOutcome> {
  const { skip, setStep } = deps;
  // Each step decides on what is on disk when it starts (what to skip, what to voice, whether
  // targets came back): a read that fails stops the run at that step, naming what could not be
  // read, rather than take it for empty.
  const readAt = async (step: OneClickStepKey): Promise<AssetCards | null> => {
    try {
      return await deps.read();
    } catch (error) {
      deps.warning(deps.readFailedText(errorText(error)));
      setStep(step, 'error');
      return null;
    }
  };

  let fresh = await readAt('source');
  if (!fresh) return 'unreadable';
  if (!fresh.project) return 'no-project';
  const project = fresh.project;
  if (!trimName(project.redrawStylePrompt)) {
    deps.askForStylePrompt();
    return 'no-style-prompt';
  }
  if (!trimName(project.redrawTarget)) {
    deps.warning(deps.missingTargetText);
    setStep('target', 'error');
    return 'no-target';
  }

  setStep('source', 'running');
  if (skip && hasAnyEntries(fresh.sourcePayloads)) {
    setStep('source', 'success');
  } else {
    try {
      const status = await deps.extractSource('all');
      setStep('source', status === 'error' || status === 'partial-error' ? 'error' : 'success');
    } catch {
      setStep('source', 'error');
    }
  }

  fresh = await readAt('target');
  if (!fresh) return 'unreadable';
  setStep('target', 'running');
  if (skip && hasAnyEntries(fresh.payloads)) {
    setStep('target', 'success');
  } else {
    try {
      // The design reads the source lists itself, when it starts.
      const latest = fresh.project ?? project;
      await deps.generateTarget('all', { redrawTarget: latest.redrawTarget, stylePrompt: latest.redrawStylePrompt });
      fresh = await readAt('target');
      if (!fresh) return 'unreadable';
      if (!hasAnyEntries(fresh.payloads)) {
        setStep('target', 'error');
        return 'target-empty';
      }
      setStep('target', 'success');
    } catch {
      setStep('target', 'error');
    }
  }

  setStep('image', 'running');
  try {
    const ran = await deps.generateImages('all', { skipExisting: skip });
    setStep('image', ran === false ? 'error' : 'success');
  } catch {
    setStep('image', 'error');
  }

  fresh = await readAt('voice');
  if (!fresh) return 'unreadable';
  setStep('voice', 'running');
  try {
    const characters = charactersToVoice(fresh.assets, skip);
    if (characters.length > 0) {
      if (!deps.generateVoices) throw new Error('voice generation is not available');
      await deps.generateVoices(characters, skip);
    }
    setStep('voice', 'success');
  } catch {
    setStep('voice', 'error');
  }
  return 'finished';
}
