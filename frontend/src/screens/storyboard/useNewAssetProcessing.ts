import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import {
  createNewAssetController,
  manualUploadKeys,
  newAssetStatsLine,
  type NewAssetController,
  type NewAssetEnv,
  type NewAssetState,
} from './data/newAssetFlow';
import { pageNewAssetCandidates } from './data/displayPage';
import type { AssetImageKind, NewAssetCandidate } from './model/newAssets';
import type { CandidateImageJob, CandidateImageJobs, NewAssetsDialogProps } from './NewAssetsDialog';

// The page's side of "处理新资产": one controller per page instance (its design count and image
// limiter are the page's), the state it keeps watched through useSyncExternalStore, and the
// dialog's props. The env may change from render to render; the flows always read the latest.

export interface NewAssetProcessingOptions {
  /** The page is loading (the statistics line says so). */
  loading?: boolean;
  /** The page's busy rule: the dialog's controls are disabled. */
  busy?: boolean;
}

export interface NewAssetProcessing {
  candidates: NewAssetCandidate[];
  /** The line beside the "处理新资产" button. */
  statsLine: string;
  /** Candidates neither added nor ignored (the button is filled when there are any). */
  pendingCount: number;
  /** Opens the dialog, or says why it cannot open. */
  openDialog(): void;
  dialogProps: NewAssetsDialogProps;
  /** The shot reference action "asset-image": one picture of one candidate. */
  generateImage(kind: AssetImageKind, candidate: NewAssetCandidate): void;
  controller: NewAssetController;
}

/** What the dialog shows of the picture jobs: waiting, running or failed, per image kind. */
export function dialogImageJobs(state: Pick<NewAssetState, 'images'>): CandidateImageJobs {
  const out = new Map<string, Partial<Record<AssetImageKind, CandidateImageJob>>>();
  for (const [key, kinds] of state.images) {
    const shown: Partial<Record<AssetImageKind, CandidateImageJob>> = {};
    for (const [kind, status] of Object.entries(kinds) as [AssetImageKind, string][]) {
      if (status === 'queued' || status === 'running') shown[kind] = status;
      else if (status === 'error') shown[kind] = 'failed';
    }
    if (Object.keys(shown).length > 0) out.set(key, shown);
  }
  return out;
}

/** Keys whose design runs. */
export const designingKeys = (state: Pick<NewAssetState, 'design'>): Set<string> =>
  new Set([...state.design].filter(([, status]) => status === 'running').map(([key]) => key));

export function useNewAssetProcessing(env: NewAssetEnv, options: NewAssetProcessingOptions = {}): NewAssetProcessing {
  const data = env.data();
  const candidates = useMemo(() => pageNewAssetCandidates(data), [data]);
  const envRef = useRef(env);
  const candidatesRef = useRef(candidates);
  useEffect(() => {
    envRef.current = env;
    candidatesRef.current = candidates;
  });
  const [controller] = useState(() =>
    createNewAssetController(
      () => envRef.current,
      () => candidatesRef.current,
    ),
  );
  const state = useSyncExternalStore(controller.state.subscribe, controller.state.get, controller.state.get);
  // A reload that leaves the list as it was is no change: a failed picture keeps showing.
  const signature = candidates.map((c) => `${c.key}|${+c.isAdded}${+c.hasDesign}${+c.hasImage}${+c.isIgnored}`).join('\n');
  useEffect(() => controller.candidatesChanged(candidatesRef.current), [controller, signature]);

  const [open, setOpen] = useState(false);
  const shownShots = data.shots.length;
  const openDialog = useCallback(() => {
    if (controller.canOpen(shownShots)) setOpen(true);
  }, [controller, shownShots]);

  const designing = useMemo(() => designingKeys(state), [state]);
  const imageJobs = useMemo(() => dialogImageJobs(state), [state]);
  const manualKeys = useMemo(() => manualUploadKeys(candidates, data.assetLists), [candidates, data.assetLists]);
  const pendingCount = candidates.filter((c) => !c.isAdded && !c.isIgnored).length;
  const statsLine = newAssetStatsLine(candidates, { loading: options.loading ?? false, hasShots: data.shots.length > 0 }, env.language);

  const dialogProps: NewAssetsDialogProps = {
    open,
    onOpenChange: setOpen,
    candidates,
    selected: state.selected,
    onSelectedChange: controller.setSelected,
    designing,
    imageJobs,
    manualUploadKeys: manualKeys,
    addingAll: state.addAllRuns > 0,
    busy: (options.busy ?? false) || state.writes > 0,
    onIgnoreOneOff: (episode) => void controller.ignoreOneOff(episode),
    onAddAllAndGenerate: (list) => void controller.addAllAndGenerate(list),
    onAddAndDesign: (list) => void controller.design(list),
    onDesignAdded: (list) => void controller.design(list),
    onAddOnly: (list) => void controller.addOnly(list),
    onIgnore: (list) => void controller.ignore(list),
    onGenerateImages: (kind, list) => void controller.generateImages(kind, list),
  };

  return {
    candidates,
    statsLine,
    pendingCount,
    openDialog,
    dialogProps,
    generateImage: (kind, candidate) => void controller.generateImages(kind, [candidate]),
    controller,
  };
}
