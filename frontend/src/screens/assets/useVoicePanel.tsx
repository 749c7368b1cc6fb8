import { useCallback, useMemo, useState } from 'react';
import { useTranslation } from '../../i18n';
import { projectStore } from '../../services/projects';
import { localFileUrl, projectFilePath } from './components/media';
import { ManageVoicesDialog, type VoiceRow } from './components/ManageVoicesDialog';
import type { AssetFileStore } from './model/files';
import { instructionCounts } from './model/cardTexts';
import { storyboardReadiness, type AssetItem } from './model/items';
import { SCRIPT_DIR, SCRIPT_PARTS_DIR, storyboardParts, storyboardSceneObjects } from './model/wardrobe';
import type { AssetMutationInput, CharacterVoices } from './mutations';
import type { VoiceControls } from './operations';

// The operations panel's voice group: which speaking characters still lack a voice, and the
// voice dialog with each character's count of voiced shots and the storyboards' readiness.
// Generating and uploading voices are not part of this build; the dialog shows and plays.

/** The speaking characters (the narrator included) that have no voice file. */
export const charactersMissingVoice = (assets: readonly AssetItem[]) =>
  assets.filter((item) => item.kind === 'character' && item.hasDialogue && !item.voicePath);

async function readStoryboardShots(store: AssetFileStore, projectId: string): Promise<{ files: string[]; shots: unknown[] }> {
  const names = await store.listProjectFiles(projectId, SCRIPT_DIR, 'json').catch(() => [] as string[]);
  const files = [...storyboardParts(names).values()];
  const texts = await Promise.all(files.map((name) => store.readProjectTextFile(projectId, `${SCRIPT_DIR}/${name}`).catch(() => '')));
  const shots: unknown[] = [];
  for (const text of texts) {
    try {
      shots.push(...storyboardSceneObjects(JSON.parse(text)));
    } catch {
      // A storyboard that does not parse has no shots to count.
    }
  }
  return { files, shots };
}

export interface VoicePanelInput extends AssetMutationInput {
  store?: AssetFileStore;
  onVoiceError(text: string): void;
}

export function useVoicePanel(input: VoicePanelInput): CharacterVoices {
  const { projectId, language, otherBusy: busy, store = projectStore, onVoiceError } = input;
  const projectPath = input.project?.projectPath ?? '';
  const assets: readonly AssetItem[] = input.data?.assets ?? NO_ASSETS;
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.page' });
  const [open, setOpenState] = useState(false);
  const [rows, setRows] = useState<readonly VoiceRow[]>([]);
  const [readiness, setReadiness] = useState<{ text: string; title?: string }>({ text: '' });
  const [skipExisting, setSkipExisting] = useState(true);
  const [skipWithoutDialogue, setSkipWithoutDialogue] = useState(true);

  const missing = charactersMissingVoice(assets);
  const missingHint = missing.length > 0 ? t('missingVoices', { name: missing[0].name, count: missing.length }) : '';

  const openDialog = useCallback(() => {
    const characters = assets.filter((item) => item.kind === 'character');
    setRows(characters.map((item) => ({ id: item.id, name: item.name, dialogue: '…', voiceSrc: voiceAddress(projectPath, item) })));
    setReadiness({ text: '' });
    setOpenState(true);
    void (async () => {
      const [{ files, shots }, scripts] = await Promise.all([
        readStoryboardShots(store, projectId),
        store.listProjectTextFiles(projectId, SCRIPT_PARTS_DIR).catch(() => [] as string[]),
      ]);
      const counts = instructionCounts(
        characters.map((item) => item.name),
        shots,
      );
      setRows(characters.map((item) => ({ id: item.id, name: item.name, dialogue: counts.get(item.name) ?? 0, voiceSrc: voiceAddress(projectPath, item) })));
      setReadiness(scripts.length > 0 || files.length > 0 ? storyboardReadiness(scripts, files, language) : { text: '' });
    })();
  }, [assets, projectId, projectPath, store, language]);

  const controls = useMemo<VoiceControls>(
    () => ({ openDialog, generating: false, disabled: busy, missingHint }),
    [openDialog, busy, missingHint],
  );
  const dialogs = (
    <ManageVoicesDialog
      open={open}
      onOpenChange={setOpenState}
      rows={rows}
      storyboardStatus={readiness.text}
      storyboardStatusTitle={readiness.title}
      skipExisting={skipExisting}
      onSkipExistingChange={setSkipExisting}
      skipWithoutDialogue={skipWithoutDialogue}
      onSkipWithoutDialogueChange={setSkipWithoutDialogue}
      onVoiceError={onVoiceError}
    />
  );
  return { controls, cardActions: NO_ACTIONS, voiceState: () => undefined, busy: false, dialogs };
}

const NO_ASSETS: readonly AssetItem[] = [];
const NO_ACTIONS = {};

function voiceAddress(projectPath: string, item: AssetItem): string | undefined {
  return item.voicePath ? localFileUrl(projectFilePath(projectPath, item.voicePath)) : undefined;
}
