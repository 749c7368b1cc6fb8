import type { CachedAssetsPage } from '../data/loadAssets';
import type { ImageRunKind, RedrawFresh, RedrawSelection, SourceProgressStatus } from '../operations';
import type { AssetItem, AssetPayloads } from './items';
import { trimName } from '../../../lib/names';
import { listOfPayload } from './records';

// The one-click run of a redraw project: source assets, target assets, asset images and voices,
// one after another, each on lists read from disk just before it. The steps only decide; what
// they call (the page's reload, the redraw, image and voice operations) is handed in, so the
// whole order can be followed without a cloud.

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
  /** Reads the page again; null when the project could not be read. */
  reload(): Promise<CachedAssetsPage | null>;
  setStep(key: OneClickStepKey, state: OneClickStepState): void;
  /** The style-prompt dialog ("尚未生成风格提示词"). */
  askForStylePrompt(): void;
  /** A warning toast. */
  warn(text: string): void;
  /** The warning text of an empty redraw target ("请先填写转绘目标"). */
  missingTargetText: string;
  /** The warning naming the list files that do not read (each one's error). */
  unreadableListsText(lists: readonly string[]): string;
  extractSource(selection: RedrawSelection): Promise<SourceProgressStatus | null>;
  generateTarget(selection: RedrawSelection, fresh: RedrawFresh): Promise<void>;
  generateImages(kind: ImageRunKind, options: { skipExisting: boolean; fresh: CachedAssetsPage }): Promise<void>;
  /** Absent until voices can be generated: a step that has characters to voice then fails. */
  generateVoices?(characters: readonly AssetItem[], skipExisting: boolean): Promise<void>;
}

/** How a run ended: every step done (whatever its state), or stopped before its end and why. */
export type OneClickOutcome = 'finished' | 'no-project' | 'no-style-prompt' | 'no-target' | 'target-empty' | 'unreadable-lists';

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
  let fresh = await deps.reload();
  if (!fresh?.project) return 'no-project';
  const project = fresh.project;
  if (!trimName(project.redrawStylePrompt)) {
    deps.askForStylePrompt();
    return 'no-style-prompt';
  }
  if (!trimName(project.redrawTarget)) {
    deps.warn(deps.missingTargetText);
    setStep('target', 'error');
    return 'no-target';
  }
  // A reload that fails keeps the lists read before it.
  const reread = async () => {
    fresh = (await deps.reload()) ?? fresh;
  };
  // Every step decides on the lists as read (what to skip, what to design and draw from): while
  // one of them is there and does not read, the run stops at that step rather than take it for empty.
  const unreadableAt = (step: OneClickStepKey): boolean => {
    const lists = fresh?.unreadableLists ?? [];
    if (lists.length === 0) return false;
    deps.warn(deps.unreadableListsText(lists));
    setStep(step, 'error');
    return true;
  };

  if (unreadableAt('source')) return 'unreadable-lists';
  setStep('source', 'running');
  if (skip && hasAnyEntries(fresh.sourcePayloads)) {
    setStep('source', 'success');
  } else {
    try {
      const status = await deps.extractSource('all');
      await reread();
      setStep('source', status === 'error' || status === 'partial-error' ? 'error' : 'success');
    } catch {
      setStep('source', 'error');
    }
  }

  if (unreadableAt('target')) return 'unreadable-lists';
  setStep('target', 'running');
  if (skip && hasAnyEntries(fresh.payloads)) {
    setStep('target', 'success');
  } else {
    try {
      const latest = fresh.project ?? project;
      await deps.generateTarget('all', {
        payloads: fresh.payloads,
        sourcePayloads: fresh.sourcePayloads,
        unreadableLists: fresh.unreadableLists,
        redrawTarget: latest.redrawTarget,
        stylePrompt: latest.redrawStylePrompt,
      });
      await reread();
      if (!hasAnyEntries(fresh.payloads)) {
        setStep('target', 'error');
        return 'target-empty';
      }
      setStep('target', 'success');
    } catch {
      setStep('target', 'error');
    }
  }

  if (unreadableAt('image')) return 'unreadable-lists';
  setStep('image', 'running');
  try {
    await deps.generateImages('all', { skipExisting: skip, fresh });
    await reread();
    setStep('image', 'success');
  } catch {
    setStep('image', 'error');
  }

  if (unreadableAt('voice')) return 'unreadable-lists';
  setStep('voice', 'running');
  try {
    const characters = charactersToVoice(fresh.assets, skip);
    if (characters.length > 0) {
      if (!deps.generateVoices) throw new Error('voice generation is not available');
      await deps.generateVoices(characters, skip);
      await reread();
    }
    setStep('voice', 'success');
  } catch {
    setStep('voice', 'error');
  }
  return 'finished';
}
