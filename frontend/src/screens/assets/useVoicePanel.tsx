import { useCallback, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from '../../i18n';
import { errorText } from '../../lib/errorText';
import { projectStore, readForDisplay, readProjectTextIfThere, type DisplayFallback } from '../../services/projects';
import { createSectionStatusPublisher, pickPaths } from '../workspace';
import type { CardActionHandlers } from './components/AssetCard';
import { localFileUrl, projectFilePath, withVersion } from './components/media';
import { ManageVoicesDialog, type VoiceRow } from './components/ManageVoicesDialog';
import { NarratorVoiceDialog } from './components/NarratorVoiceDialog';
import { RegenerateVoiceDialog } from './components/RegenerateVoiceDialog';
import type { Confirm } from './data/confirm';
import { readVoiceMappingForDisplay } from './data/displayReads';
import type { FilePickOptions, Notifier } from './data/images';
import { imageVersionOf, imageVersionsStamp, subscribeImageVersions, toastNotifier } from './data/images';
import {
  applyNarratorVoice,
  generateVoices,
  prepareNarratorOptions,
  uploadReferenceVideo,
  VoiceBatchFailure,
  uploadVoice,
  voiceSessionOf,
  type VoiceContext,
  type VoiceMedia,
  type VoiceSession,
  type VoiceStore,
  type VoiceTaskClient,
} from './data/voices';
import type { AssetFileStore } from './model/files';
import { instructionCounts } from './model/cardTexts';
import { storyboardReadiness, type AssetItem } from './model/items';
import {
  isVoiceBusy,
  openingVoiceStates,
  regenerateVoicePrompt,
  regenerateVoiceRefusal,
  voiceDialogRows,
  voiceText,
  type NarratorVoiceOption,
  type VoiceDialogRow,
  type VoiceState,
} from './model/voiceMapping';
import { displayFallbackText, type TextLanguage } from './model/texts';
import { SCRIPT_DIR, SCRIPT_PARTS_DIR, storyboardParts, storyboardSceneObjects } from './model/wardrobe';
import type { AssetMutationInput, CharacterVoices } from './mutations';
import type { VoiceControls } from './operations';

// The voices of the assets page as the operations panel, the cards and the one-click run use
// them: the voice dialog ("处理音色") with each character's count of voiced storyboard scenes,
// batch and single generation, the user's own voice files and reference videos, and the
// narrator's pick. The voice states and the queue belong to the project, so generations go on
// (and show again) when the page is left and reopened.

/** The speaking characters (the narrator included) that have no voice file. */
export const charactersMissingVoice = (assets: readonly AssetItem[]) =>
  assets.filter((item) => item.kind === 'character' && item.hasDialogue && !item.voicePath);

type PanelStore = VoiceStore & Pick<AssetFileStore, 'listProjectTextFiles'>;

interface StoryboardShots {
  files: string[];
  shots: unknown[];
  /** Each storyboard (or the folder) that could not be listed or read: "<file>：<error>". */
  unread: string[];
}

/** The shots of every storyboard; what could not be listed or read is named in `unread`, never counted as silent. */
async function readStoryboardShots(store: PanelStore, projectId: string, language: TextLanguage): Promise<StoryboardShots> {
  const line = (path: string, error: unknown) => `${path}${language === 'en' ? ': ' : '：'}${errorText(error)}`;
  let names: string[];
  try {
    names = await store.listProjectFiles(projectId, SCRIPT_DIR, 'json');
  } catch (error) {
    return { files: [], shots: [], unread: [line(SCRIPT_DIR, error)] };
  }
  const files = [...storyboardParts(names).values()];
  const read = await Promise.all(
    files.map(async (name): Promise<{ shots: unknown[] } | { unread: string }> => {
      const path = `${SCRIPT_DIR}/${name}`;
      try {
        // A storyboard gone since the listing, or blank, holds no dialogue.
        const text = await readProjectTextIfThere(store, projectId, path);
        return { shots: text?.trim() ? storyboardSceneObjects(JSON.parse(text)) : [] };
      } catch (error) {
        return { unread: line(path, error) };
      }
    }),
  );
  return {
    files,
    shots: read.flatMap((entry) => ('shots' in entry ? entry.shots : [])),
    unread: read.flatMap((entry) => ('unread' in entry ? [entry.unread] : [])),
  };
}

export interface VoicePanelInput extends AssetMutationInput {
  onVoiceError(text: string): void;
  // Tests give their own.
  store?: PanelStore;
  media?: VoiceMedia;
  client?: () => Promise<VoiceTaskClient>;
  notify?: Notifier;
  confirm?: Confirm;
  pickFile?(options: FilePickOptions): Promise<string | string[] | null>;
  session?: VoiceSession;
}

interface NarratorDialogState {
  item: AssetItem;
  options: NarratorVoiceOption[];
  loading: boolean;
  busy: boolean;
}

const NO_ASSETS: readonly AssetItem[] = [];
const NO_ROWS: readonly VoiceDialogRow[] = [];
const versioned = (url: string | undefined, version: number | undefined) => (url && version ? withVersion(url, version) : url);
const isCharacter = (item: AssetItem) => item.kind === 'character';
const isNarrator = (item: AssetItem) => item.raw?.is_system_narrator === true;

/** Reads a file's version as of one stamp of the version table: a new reader per stamp. */
const versionReader = (projectId: string, projectPath: string, _stamp: unknown) => (relativePath: string) =>
  imageVersionOf(projectId, projectPath, relativePath);

export function useVoicePanel(input: VoicePanelInput): CharacterVoices {
  const { projectId, otherBusy, onVoiceError } = input;
  const projectPath = input.project?.projectPath ?? '';
  const assets: readonly AssetItem[] = input.data?.assets ?? NO_ASSETS;
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.page' });
  const session = input.session ?? voiceSessionOf(projectId);
  const states = useSyncExternalStore(session.subscribe, session.states, session.states);
  const status = useMemo(
    () => createSectionStatusPublisher({ projectId, sectionId: input.section.id, source: input.section.title }),
    [projectId, input.section.id, input.section.title],
  );

  const [skipExisting, setSkipExisting] = useState(true);
  const [skipWithoutDialogue, setSkipWithoutDialogue] = useState(true);

  // What the handlers read when they run: the latest of everything, so they stay stable.
  const snapshot = { input, status, assets, session, skip: { existing: skipExisting, withoutDialogue: skipWithoutDialogue } };
  const latest = useRef(snapshot);
  latest.current = snapshot;
  const contextOf = useCallback((): VoiceContext => {
    const { input: current, status: publisher, session: own } = latest.current;
    return {
      projectId: current.projectId,
      sectionId: current.section.id,
      projectPath: current.project?.projectPath ?? '',
      language: current.language,
      store: current.store ?? projectStore,
      media: current.media,
      client: current.client,
      notify: current.notify ?? toastNotifier,
      status: publisher,
      confirm: current.confirm,
      pickFile: current.pickFile ?? ((options) => pickPaths(options)),
      reload: current.reload,
      session: own,
    };
  }, []);
  const completed = useCallback(() => latest.current.input.onAssetMutationComplete?.(), []);
  // A voice batch that failed: the batch tells its own failures (toast and status); any other
  // failure of the run is told here, the way the panel tells its others.
  const tellBatchFailure = useCallback((error: unknown) => {
    if (error instanceof VoiceBatchFailure) return;
    const { input: current } = latest.current;
    (current.notify ?? toastNotifier).error(voiceText(current.language, 'batch.unexpected', { text: errorText(error) }));
  }, []);
  // What the dialogs show as empty because it could not be read, said as one line each.
  const tellFallback = useCallback((fallback: DisplayFallback) => {
    const { input: current } = latest.current;
    (current.notify ?? toastNotifier).warning(displayFallbackText(current.language, fallback));
  }, []);

  // ---- uploads and the narrator's pick (one at a time) ----
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const exclusive = useCallback(
    async (work: () => Promise<boolean>) => {
      if (busyRef.current) return false;
      busyRef.current = true;
      setBusy(true);
      try {
        const done = await work();
        if (done) completed();
        return done;
      } finally {
        busyRef.current = false;
        setBusy(false);
      }
    },
    [completed],
  );

  // ---- the voice dialog ----
  const [open, setOpen] = useState(false);
  const [dialogRows, setDialogRows] = useState<readonly VoiceDialogRow[]>(NO_ROWS);
  const [readiness, setReadiness] = useState<{ text: string; title?: string }>({ text: '' });
  const opening = useRef(0);

  const openDialog = useCallback(() => {
    const { input: current, status: publisher, assets: all, session: own } = latest.current;
    const characters = all.filter(isCharacter);
    const lang = current.language;
    if (characters.length === 0) {
      (current.notify ?? toastNotifier).warning(voiceText(lang, 'dialog.noCharacters'));
      publisher.idle(voiceText('zh', 'dialog.noCharactersStatus'));
      return;
    }
    own.replace(
      openingVoiceStates(
        characters.map((item) => ({ name: item.name, hasVoice: Boolean(item.voicePath) })),
        own.states(),
      ),
    );
    setSkipExisting(true);
    setSkipWithoutDialogue(true);
    setDialogRows(voiceDialogRows(characters, new Map(), true, lang).map((row) => ({ ...row, sceneCountText: '…' })));
    setReadiness({ text: '' });
    setOpen(true);
    const ticket = ++opening.current;
    const store = current.store ?? projectStore;
    const reading = readStoryboardShots(store, current.projectId, lang);
    void (async () => {
      const [{ files, shots }, scripts] = await Promise.all([
        reading,
        readForDisplay(() => store.listProjectTextFiles(current.projectId, SCRIPT_PARTS_DIR), [] as string[], {
          path: SCRIPT_PARTS_DIR,
          tell: tellFallback,
        }),
      ]);
      if (ticket !== opening.current) return;
      const counts = instructionCounts(
        characters.map((item) => item.name),
        shots,
      );
      setDialogRows(voiceDialogRows(characters, counts, files.length > 0, lang));
      setReadiness(scripts.length > 0 || files.length > 0 ? storyboardReadiness(scripts, files, lang) : { text: '' });
    })();
  }, [tellFallback]);

  // `versions` changes whenever a file was rewritten under its old name.
  const versions = useSyncExternalStore(subscribeImageVersions, imageVersionsStamp, imageVersionsStamp);
  const versionOf = useMemo(() => versionReader(projectId, projectPath, versions), [projectId, projectPath, versions]);
  const rows = useMemo<readonly VoiceRow[]>(() => {
    const byName = new Map(assets.filter(isCharacter).map((item) => [item.name, item]));
    return dialogRows.map((row) => {
      const item = byName.get(row.name);
      const state = states.get(row.name);
      const voicePath = item?.voicePath ?? row.voicePath;
      return {
        id: row.name,
        name: row.name,
        dialogue: row.sceneCountText,
        voiceSrc: voicePath ? versioned(localFileUrl(projectFilePath(projectPath, voicePath)), versionOf(voicePath)) : undefined,
        job: state && state.status !== 'idle' ? state : undefined,
      };
    });
  }, [dialogRows, assets, states, projectPath, versionOf]);

  const itemsNamed = useCallback((names: readonly string[]) => {
    const characters = latest.current.assets.filter(isCharacter);
    return names.map((name) => characters.find((item) => item.name === name)).filter((item): item is AssetItem => Boolean(item));
  }, []);

  const runBatch = useCallback(
    async (characters: readonly AssetItem[] | undefined, prompts: ReadonlyMap<string, string>, checked?: readonly AssetItem[]) => {
      const names = (checked ?? []).map((item) => item.name);
      // Without an explicit list the skip options apply: who speaks is read from the storyboards as
      // they are now (the dialog's counts are for showing), and what could not be read is named.
      const { input: current } = latest.current;
      const read = characters ? null : await readStoryboardShots(current.store ?? projectStore, current.projectId, current.language);
      const result = await generateVoices(contextOf(), characters, prompts, {
        checked,
        skipExisting: latest.current.skip.existing,
        skipWithoutDialogue: latest.current.skip.withoutDialogue,
        sceneCounts: read ? instructionCounts(names, read.shots) : undefined,
        unreadStoryboards: read ? read.unread : undefined,
      });
      if (result && result.successes > 0) completed();
    },
    [contextOf, completed],
  );

  const generateChecked = useCallback(
    (ids: string[]) => void runBatch(undefined, new Map(), itemsNamed(ids)).catch(tellBatchFailure),
    [runBatch, itemsNamed, tellBatchFailure],
  );
  const uploadRow = useCallback(
    (id: string) => {
      const [item] = itemsNamed([id]);
      if (item) void exclusive(() => uploadVoice(contextOf(), item));
    },
    [itemsNamed, exclusive, contextOf],
  );

  // ---- regenerating one voice ----
  const [regenerate, setRegenerate] = useState<{ item: AssetItem; prompt: string } | null>(null);
  const regenerateVoice = useCallback(
    (item: AssetItem) => {
      const context = contextOf();
      const refusal = regenerateVoiceRefusal(
        { isNarrator: isNarrator(item), hasImage: Boolean(item.imagePath || item.threeViewImagePath) },
        undefined,
        context.language,
      );
      if (refusal) {
        context.notify?.warning(refusal);
        return;
      }
      // The prompt field is only prefilled from the mapping: the user sees and edits what is sent.
      void readVoiceMappingForDisplay(context.store as VoiceStore, context.projectId, tellFallback).then((mapping) =>
        setRegenerate({ item, prompt: regenerateVoicePrompt(mapping, item.raw) }),
      );
    },
    [contextOf, tellFallback],
  );
  const submitRegenerate = useCallback(
    (prompt: string) => {
      const chosen = regenerate;
      setRegenerate(null);
      if (chosen) void runBatch([chosen.item], new Map([[chosen.item.name, prompt]])).catch(tellBatchFailure);
    },
    [regenerate, runBatch, tellBatchFailure],
  );

  // ---- the narrator's voice ----
  const [narrator, setNarrator] = useState<NarratorDialogState | null>(null);
  const borrowVoice = useCallback(
    (item: AssetItem) => {
      if (busyRef.current) return;
      setNarrator({ item, options: [], loading: true, busy: false });
      void exclusive(async () => {
        const context = contextOf();
        try {
          const options = await prepareNarratorOptions(context, item, latest.current.assets.filter(isCharacter));
          setNarrator((current) => (current && current.item === item ? { ...current, options, loading: false } : current));
        } catch (error) {
          setNarrator(null);
          const text = error instanceof Error ? error.message : String(error);
          context.notify?.error(voiceText(context.language, 'narrator.optionsFailed', { text }));
        }
        return false;
      });
    },
    [exclusive, contextOf],
  );
  const confirmNarrator = useCallback(
    (option: NarratorVoiceOption) => {
      const current = narrator;
      if (!current) return;
      setNarrator({ ...current, busy: true });
      void exclusive(() => applyNarratorVoice(contextOf(), current.item, option)).then((done) =>
        setNarrator((now) => (done ? null : now ? { ...now, busy: false } : now)),
      );
    },
    [narrator, exclusive, contextOf],
  );

  const cardActions = useMemo<CardActionHandlers>(
    () => ({
      regenerateVoice,
      addVoice: (item) => void exclusive(() => uploadVoice(contextOf(), item)),
      addReferenceVideo: (item) => void exclusive(() => uploadReferenceVideo(contextOf(), item)),
      borrowVoice,
    }),
    [regenerateVoice, exclusive, contextOf, borrowVoice],
  );

  // ---- what the panel and the one-click run drive ----
  const missing = charactersMissingVoice(assets);
  const missingHint = missing.length > 0 ? t('missingVoices', { name: missing[0].name, count: missing.length }) : '';
  const generating = useMemo(() => [...states.values()].some(isVoiceBusy), [states]);
  const generateForRun = useCallback(
    async (characters: readonly AssetItem[], skip: boolean) => {
      const result = await generateVoices(contextOf(), characters, new Map(), { skipExisting: skip });
      if (result && result.successes > 0) completed();
    },
    [contextOf, completed],
  );
  const controls = useMemo<VoiceControls>(
    () => ({ openDialog, generating, disabled: otherBusy || busy, missingHint, generateVoices: generateForRun }),
    [openDialog, generating, otherBusy, busy, missingHint, generateForRun],
  );
  const voiceState = useCallback((name: string): VoiceState | undefined => states.get(name), [states]);

  const dialogs = (
    <>
      <ManageVoicesDialog
        open={open}
        onOpenChange={setOpen}
        rows={rows}
        storyboardStatus={readiness.text}
        storyboardStatusTitle={readiness.title}
        skipExisting={skipExisting}
        onSkipExistingChange={setSkipExisting}
        skipWithoutDialogue={skipWithoutDialogue}
        onSkipWithoutDialogueChange={setSkipWithoutDialogue}
        generating={generating}
        uploading={busy}
        onGenerate={generateChecked}
        onUpload={uploadRow}
        onVoiceError={onVoiceError}
      />
      <RegenerateVoiceDialog
        open={regenerate !== null}
        onOpenChange={(next) => !next && setRegenerate(null)}
        name={regenerate?.item.name ?? ''}
        initialPrompt={regenerate?.prompt ?? ''}
        onSubmit={submitRegenerate}
      />
      <NarratorVoiceDialog
        open={narrator !== null}
        onOpenChange={(next) => !next && setNarrator(null)}
        options={narrator?.options ?? []}
        loading={narrator?.loading}
        busy={narrator?.busy}
        projectPath={projectPath}
        onConfirm={confirmNarrator}
        onVoiceError={onVoiceError}
      />
    </>
  );
  return { controls, cardActions, voiceState, busy, dialogs };
}
