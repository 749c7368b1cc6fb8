import { useCallback, useMemo, useRef, useState } from 'react';
import {
  characterImageModelGroup,
  chosenModelOption,
  initialModelKey,
  rememberedModelKey,
  useImageModelChoice,
  type ImageModelOption,
} from '../workspace';
import {
  canOpenWardrobeDialog,
  designWardrobes,
  generateWardrobePictures,
  saveWardrobeReason,
  suggestedEpisodes,
  wardrobeSummary,
  type WardrobeFlowEnv,
  type WardrobeSummary,
} from './data/wardrobeFlow';
import { wardrobeRowsOf } from './data/displayPage';
import type { StoryboardPageData } from './data/pageData';
import type { WardrobeDialogRow } from './model/wardrobe';
import type { WardrobeDialogProps } from './WardrobeDialog';

// The page's side of "处理换装": the rows and the process bar's line, the dialog's selection and
// skip option, and the runs (one at a time) with the marks they leave on the page.

export type WardrobeProcessingEnv = Omit<WardrobeFlowEnv, 'imageModel' | 'onOperation' | 'onProcessingEpisodes'> & {
  /** The page is busy with something else (loading, generating, another operation). */
  busy: boolean;
  /** The page's first load has not finished. */
  loading?: boolean;
};

export interface WardrobeProcessing {
  rows: WardrobeDialogRow[];
  summary: WardrobeSummary;
  /** The button's state: disabled while the page is busy or there is no row. */
  disabled: boolean;
  /** A wardrobe run goes on (the page operation "wardrobe"). */
  running: boolean;
  /** Episodes whose outfit pictures are being drawn: their shots' wardrobe actions show running. */
  processingEpisodes: ReadonlySet<number>;
  /** Opens the dialog with the suggested episodes selected (or says there is nothing to process). */
  open(): void;
  /** The wardrobe action of a shot's reference: draws its episodes' outfits (none given: the selected ones). */
  generateImages(parts: readonly number[]): Promise<void>;
  dialog: Omit<WardrobeDialogProps, 'projectName'> & { projectName: string };
}

const NONE: ReadonlySet<number> = new Set();

/** The outfit model: the project's remembered choice when still offered, else the first. */
function pickModel(options: readonly ImageModelOption[], projectId: string): ImageModelOption | undefined {
  if (options.length === 0) return undefined;
  return chosenModelOption(options, initialModelKey(options, rememberedModelKey(projectId)));
}

export function useWardrobeProcessing(env: WardrobeProcessingEnv): WardrobeProcessing {
  const data = env.data();
  const choice = useImageModelChoice(characterImageModelGroup(data.project?.projectType));
  const [isOpen, setOpen] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<number>>(NONE);
  const [skipExisting, setSkipExisting] = useState(true);
  const [running, setRunning] = useState(false);
  const [processingEpisodes, setProcessingEpisodes] = useState<ReadonlySet<number>>(NONE);
  // Reasons saved since the page's data was loaded; a new load carries them itself.
  const [saved, setSaved] = useState<{ data: StoryboardPageData; reasons: ReadonlyMap<number, string> }>({ data, reasons: new Map() });
  const reasons = saved.data === data ? saved.reasons : undefined;

  const rows = useMemo(() => {
    const loaded = wardrobeRowsOf(data);
    if (!reasons || reasons.size === 0) return loaded;
    return loaded.map((row) => {
      const reason = reasons.get(row.partNum);
      return reason === undefined ? row : { ...row, reason, userReason: reason, hasUserReason: true };
    });
  }, [data, reasons]);
  const summary = useMemo(() => wardrobeSummary(rows, env.language, env.loading), [rows, env.language, env.loading]);

  // Callbacks see the page as it stands when they run.
  const latest = useRef({ env, rows, model: pickModel(choice.options, env.projectId) });
  latest.current = { env, rows, model: pickModel(choice.options, env.projectId) };
  const active = useRef(false);

  const flowEnv = useCallback(
    (): WardrobeFlowEnv => ({
      ...latest.current.env,
      imageModel: () => latest.current.model,
      onOperation: (operation) => setRunning(operation !== null),
      onProcessingEpisodes: (episodes) => setProcessingEpisodes(episodes.size > 0 ? new Set(episodes) : NONE),
    }),
    [],
  );

  // One wardrobe run at a time, and none while the page is busy with something else.
  const exclusive = useCallback(async (run: () => Promise<unknown>) => {
    if (active.current || latest.current.env.busy) return;
    active.current = true;
    try {
      await run();
    } finally {
      active.current = false;
    }
  }, []);

  const open = useCallback(() => {
    const { env: current, rows: currentRows } = latest.current;
    if (current.busy || !canOpenWardrobeDialog(current, currentRows)) return;
    setSelected(new Set(suggestedEpisodes(currentRows)));
    setOpen(true);
  }, []);

  // A shot's wardrobe action names its episodes; without any, the dialog's selection counts.
  const generateImages = useCallback(
    (parts: readonly number[]) =>
      exclusive(() => generateWardrobePictures(flowEnv(), parts.length > 0 ? parts : [...selected], skipExisting)),
    [exclusive, flowEnv, selected, skipExisting],
  );

  const onSaveReason = useCallback(
    async (part: number, text: string) => {
      const stored = await saveWardrobeReason(flowEnv(), part, text);
      if (stored) {
        // eslint-disable-next-line quorvel/no-display-reads-in-flows -- display only: the save read its file itself; the page's data only keys the reasons shown until the next load
        const current = latest.current.env.data();
        setSaved((previous) => {
          const base = previous.data === current ? previous.reasons : new Map<number, string>();
          return { data: current, reasons: new Map(base).set(part, text.trim()) };
        });
      }
      return stored;
    },
    [flowEnv],
  );

  const busy = running || env.busy;
  return {
    rows,
    summary,
    disabled: env.busy || running || rows.length === 0,
    running,
    processingEpisodes,
    open,
    generateImages,
    dialog: {
      open: isOpen,
      onOpenChange: setOpen,
      projectName: data.project?.projectName ?? '',
      rows,
      selected,
      onSelectedChange: setSelected,
      skipExisting,
      onSkipExistingChange: setSkipExisting,
      busy,
      onStartDesign: (parts, skip) => void exclusive(() => designWardrobes(flowEnv(), parts, skip)),
      onGenerateImages: (parts, skip) => void exclusive(() => generateWardrobePictures(flowEnv(), parts, skip)),
      onSaveReason,
    },
  };
}
