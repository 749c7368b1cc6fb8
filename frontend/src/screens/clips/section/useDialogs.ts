import { useCallback, useState } from 'react';

// The section's own dialogs: the one confirmation it asks at a time (stop, regenerate, remove
// subtitles) with what runs when it is confirmed, the all-references dialog of a card and the
// groups editor.

export type Confirmation = { title: string; lines: string[]; confirmText?: string; run(): void } | null;

export function useDialogs() {
  const [groupsEditorOpen, setGroupsEditorOpen] = useState(false);
  const [confirmation, setConfirmation] = useState<Confirmation>(null);
  const [allReferencesOf, setAllReferencesOf] = useState<string | null>(null);
  /** Closes the confirmation, then runs what was confirmed. */
  const confirm = useCallback(() => {
    const chosen = confirmation;
    setConfirmation(null);
    chosen?.run();
  }, [confirmation]);
  const cancel = useCallback(() => setConfirmation(null), []);
  const closeAllReferences = useCallback(() => setAllReferencesOf(null), []);
  return {
    groupsEditorOpen,
    setGroupsEditorOpen,
    confirmation,
    ask: setConfirmation,
    confirm,
    cancel,
    allReferencesOf,
    showAllReferences: setAllReferencesOf,
    closeAllReferences,
  };
}

export type Dialogs = ReturnType<typeof useDialogs>;
