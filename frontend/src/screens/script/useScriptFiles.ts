import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { createLatestRequest, latestOnly } from '../../lib/latestRequest';
import type { SectionStatusPublisher } from '../workspace';
import { applyRenumbering, loadScriptFiles, overwriteScriptFile, readScriptFile, saveScriptFile } from './data';
import {
  englishNoun,
  isScriptPartFile,
  planRenumbering,
  SCRIPT_PART_FOLDER,
  sortScriptFiles,
  type RenumberEntry,
  type ScriptPartFile,
} from './model';
import { episodesText, failureText, filesText } from './texts';

// The part files of the project: the list, the file open in the editor, and list editing
// (deleting episodes and renumbering the rest). A file is opened as it is on disk when it is
// chosen, and a save that finds it changed or gone since then writes nothing and asks.

/** A save that wrote nothing: the file open in the editor was changed on disk, or is gone, since it was opened. */
export interface SaveConflict {
  name: string;
  kind: 'changed' | 'gone';
}

export interface ScriptFilesController {
  files: readonly ScriptPartFile[];
  currentName: string;
  editorText: string;
  dirty: boolean;
  loading: boolean;
  saving: boolean;
  editMode: boolean;
  deletedNames: ReadonlySet<string>;
  renumbering: boolean;
  plan: readonly RenumberEntry[];
  hasPartFiles: boolean;
  conflict: SaveConflict | null;
  load(): Promise<void>;
  /** Asks before unsaved editor text is dropped; false when the user declined. */
  confirmDiscard(): boolean;
  refresh(): void;
  /** Opens the file as it is on disk now. */
  select(name: string): Promise<void>;
  setEditorText(text: string): void;
  save(): Promise<void>;
  /** After a save found the file changed: drops the editor's text and opens the file as it is on disk. */
  keepDisk(): Promise<void>;
  /** After a save found the file changed or gone: writes the editor's text, the file's text kept as a copy beside it. */
  writeMine(): Promise<void>;
  /** Leaves the question unanswered: nothing is written and the editor keeps its text. */
  dismissConflict(): void;
  enterEditMode(): void;
  cancelEditMode(): void;
  toggleDeleted(name: string): void;
  saveEdit(): Promise<void>;
}

export function useScriptFiles(projectId: string, publisher: SectionStatusPublisher): ScriptFilesController {
  const { t } = useTranslation();
  const tRef = useRef(t);
  tRef.current = t;
  const [files, setFiles] = useState<ScriptPartFile[]>([]);
  const [currentName, setCurrentName] = useState('');
  const [editorText, setEditorText] = useState('');
  const [savedText, setSavedText] = useState('');
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [editMode, setEditMode] = useState(false);
  const [deletedNames, setDeletedNames] = useState<ReadonlySet<string>>(() => new Set());
  const [renumbering, setRenumbering] = useState(false);
  const [conflict, setConflict] = useState<SaveConflict | null>(null);
  const selection = useMemo(createLatestRequest, []);
  const dirty = currentName !== '' && editorText !== savedText;

  const open = useCallback((file: ScriptPartFile | undefined) => {
    setCurrentName(file?.name ?? '');
    setEditorText(file?.content ?? '');
    setSavedText(file?.content ?? '');
  }, []);

  // A failure is told twice, naming what failed: in a toast and on the section's status line.
  const tellFailure = useCallback(
    (toastKey: string, statusKey: string, error: unknown) => {
      const t = tRef.current;
      const text = failureText(error);
      toast.error(t(toastKey, { error: text }));
      publisher.error(t(statusKey), text);
    },
    [publisher],
  );

  const load = useCallback(async () => {
    const t = tRef.current;
    setLoading(true);
    // A file being opened when the list is loaded again is not opened over the first one.
    selection.cancel();
    publisher.running(t('script.status.loading'), SCRIPT_PART_FOLDER);
    try {
      const list = await loadScriptFiles(projectId);
      setFiles(list);
      setConflict(null);
      open(list[0]);
      setEditMode(false);
      setDeletedNames(new Set());
      publisher.success(t('script.status.loaded'), filesText(t, list.length));
    } catch (error) {
      tellFailure('script.toast.loadFailed', 'script.status.loadFailed', error);
    } finally {
      setLoading(false);
    }
  }, [projectId, publisher, open, selection, tellFailure]);

  useEffect(() => {
    void load();
  }, [load]);

  const dirtyRef = useRef(dirty);
  dirtyRef.current = dirty;
  const confirmDiscard = useCallback(() => !dirtyRef.current || window.confirm(tRef.current('script.unsaved.confirm')), []);

  const refresh = useCallback(() => {
    if (confirmDiscard()) void load();
  }, [confirmDiscard, load]);

  // The list's entry for a file, as read now; a file that is not there leaves the list.
  const showEntry = useCallback((name: string, file: ScriptPartFile | null) => {
    setFiles((list) => (file ? list.map((f) => (f.name === name ? file : f)) : list.filter((f) => f.name !== name)));
  }, []);

  const select = useCallback(
    async (name: string) => {
      const t = tRef.current;
      if (name === currentName || !confirmDiscard()) return;
      try {
        const read = await latestOnly(selection, () => readScriptFile(projectId, name));
        if (!read) return;
        showEntry(name, read.value);
        if (read.value) open(read.value);
        else toast.warning(t('script.toast.notThere', { name }));
      } catch (error) {
        tellFailure('script.toast.openFailed', 'script.status.openFailed', error);
      }
    },
    [currentName, confirmDiscard, selection, projectId, showEntry, open, tellFailure],
  );

  const save = useCallback(async () => {
    const t = tRef.current;
    if (!currentName || !dirty) return;
    const name = currentName;
    const content = editorText;
    setSaving(true);
    try {
      const result = await saveScriptFile(projectId, name, content, savedText);
      if (result.outcome === 'saved') {
        showEntry(name, result.file);
        setSavedText(content);
        publisher.success(t('script.status.saved'), name);
      } else {
        setConflict({ name, kind: result.outcome });
        publisher.warning(t(result.outcome === 'changed' ? 'script.status.changedOnDisk' : 'script.status.goneFromDisk'), name);
      }
    } catch (error) {
      tellFailure('script.toast.saveFailed', 'script.status.saveFailed', error);
    } finally {
      setSaving(false);
    }
  }, [currentName, dirty, editorText, savedText, projectId, showEntry, publisher, tellFailure]);

  const dismissConflict = useCallback(() => setConflict(null), []);

  const keepDisk = useCallback(async () => {
    const t = tRef.current;
    if (!conflict) return;
    const { name } = conflict;
    setSaving(true);
    try {
      const file = await readScriptFile(projectId, name);
      showEntry(name, file);
      if (file) {
        open(file);
        setConflict(null);
        publisher.success(t('script.status.reloaded'), name);
      } else {
        // Gone since the question: the editor's text is all that is left of it.
        setConflict({ name, kind: 'gone' });
        publisher.warning(t('script.status.goneFromDisk'), name);
      }
    } catch (error) {
      tellFailure('script.toast.openFailed', 'script.status.openFailed', error);
    } finally {
      setSaving(false);
    }
  }, [conflict, projectId, showEntry, open, publisher, tellFailure]);

  const writeMine = useCallback(async () => {
    const t = tRef.current;
    if (!conflict || conflict.name !== currentName) return;
    const { name } = conflict;
    const content = editorText;
    setSaving(true);
    try {
      const { file, copy } = await overwriteScriptFile(projectId, name, content);
      setFiles((list) => {
        const others = list.filter((f) => f.name !== name && f.name !== copy?.name);
        return sortScriptFiles([...others, file, ...(copy ? [copy] : [])]);
      });
      setSavedText(content);
      setConflict(null);
      if (copy) toast.success(t('script.toast.savedKeepingCopy', { name, copy: copy.name }));
      publisher.success(t('script.status.saved'), copy ? t('script.status.savedCopyDetail', { name, copy: copy.name }) : name);
    } catch (error) {
      tellFailure('script.toast.saveFailed', 'script.status.saveFailed', error);
    } finally {
      setSaving(false);
    }
  }, [conflict, currentName, editorText, projectId, publisher, tellFailure]);

  const hasPartFiles = files.some((f) => isScriptPartFile(f.name));

  const enterEditMode = useCallback(() => {
    if (!hasPartFiles) return;
    if (dirty) {
      toast.warning(tRef.current('script.renumber.saveFirst'));
      return;
    }
    setDeletedNames(new Set());
    setEditMode(true);
  }, [dirty, hasPartFiles]);

  const cancelEditMode = useCallback(() => {
    setEditMode(false);
    setDeletedNames(new Set());
  }, []);

  const toggleDeleted = useCallback((name: string) => {
    setDeletedNames((names) => {
      const next = new Set(names);
      if (!next.delete(name)) next.add(name);
      return next;
    });
  }, []);

  const plan = useMemo(() => planRenumbering(files, deletedNames), [files, deletedNames]);

  const saveEdit = useCallback(async () => {
    const t = tRef.current;
    const x = plan.filter((e) => e.deleted).length;
    if (x === 0) {
      cancelEditMode();
      return;
    }
    const k = plan.length - x;
    const nouns = { xNoun: englishNoun(x, 'episode'), kNoun: englishNoun(k, 'episode') };
    if (!window.confirm(t('script.renumber.confirm', { x, k, ...nouns }))) return;
    setRenumbering(true);
    try {
      // The run plans from the part folder as it is now; the page's list only chose what goes.
      const result = await applyRenumbering(projectId, deletedNames);
      const done = { xNoun: englishNoun(result.deleted, 'episode') };
      toast.success(t('script.renumber.done', { x: result.deleted, ...done }));
      publisher.success(t('script.renumber.updated'), episodesText(t, result.kept));
    } catch (error) {
      tellFailure('script.renumber.failed', 'script.renumber.failedTitle', error);
    } finally {
      setRenumbering(false);
    }
    // Success or failure, the list shows what is on disk now.
    await load();
  }, [plan, deletedNames, projectId, publisher, cancelEditMode, load, tellFailure]);

  return {
    files,
    currentName,
    editorText,
    dirty,
    loading,
    saving,
    editMode,
    deletedNames,
    renumbering,
    plan,
    hasPartFiles,
    conflict,
    load,
    confirmDiscard,
    refresh,
    select,
    setEditorText,
    save,
    keepDisk,
    writeMine,
    dismissConflict,
    enterEditMode,
    cancelEditMode,
    toggleDeleted,
    saveEdit,
  };
}
