import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import type { SectionStatusPublisher } from '../workspace';
import { applyRenumbering, loadScriptFiles, saveScriptFile } from './data';
import { englishNoun, isScriptPartFile, planRenumbering, SCRIPT_PART_FOLDER, type RenumberEntry, type ScriptPartFile } from './model';
import { episodesText, failureText, filesText } from './texts';

// The part files of the project: the list, the file open in the editor, and list editing
// (deleting episodes and renumbering the rest).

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
  load(): Promise<void>;
  /** Asks before unsaved editor text is dropped; false when the user declined. */
  confirmDiscard(): boolean;
  refresh(): void;
  select(name: string): void;
  setEditorText(text: string): void;
  save(): Promise<void>;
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
  const dirty = currentName !== '' && editorText !== savedText;

  const open = useCallback((file: ScriptPartFile | undefined) => {
    setCurrentName(file?.name ?? '');
    setEditorText(file?.content ?? '');
    setSavedText(file?.content ?? '');
  }, []);

  const load = useCallback(async () => {
    const t = tRef.current;
    setLoading(true);
    publisher.running(t('script.status.loading'), SCRIPT_PART_FOLDER);
    try {
      const list = await loadScriptFiles(projectId);
      setFiles(list);
      open(list[0]);
      setEditMode(false);
      setDeletedNames(new Set());
      publisher.success(t('script.status.loaded'), filesText(t, list.length));
    } catch (error) {
      const text = failureText(error);
      toast.error(t('script.toast.loadFailed', { error: text }));
      publisher.error(t('script.status.loadFailed'), text);
    } finally {
      setLoading(false);
    }
  }, [projectId, publisher, open]);

  useEffect(() => {
    void load();
  }, [load]);

  const dirtyRef = useRef(dirty);
  dirtyRef.current = dirty;
  const confirmDiscard = useCallback(() => !dirtyRef.current || window.confirm(tRef.current('script.unsaved.confirm')), []);

  const refresh = useCallback(() => {
    if (confirmDiscard()) void load();
  }, [confirmDiscard, load]);

  const select = useCallback(
    (name: string) => {
      if (name === currentName || !confirmDiscard()) return;
      open(files.find((f) => f.name === name));
    },
    [currentName, confirmDiscard, files, open],
  );

  const save = useCallback(async () => {
    const t = tRef.current;
    if (!currentName || !dirty) return;
    const name = currentName;
    const content = editorText;
    setSaving(true);
    try {
      const entry = await saveScriptFile(projectId, name, content);
      setFiles((list) => list.map((f) => (f.name === name ? entry : f)));
      setSavedText(content);
      publisher.success(t('script.status.saved'), name);
    } catch (error) {
      const text = failureText(error);
      toast.error(t('script.toast.saveFailed', { error: text }));
      publisher.error(t('script.status.saveFailed'), text);
    } finally {
      setSaving(false);
    }
  }, [currentName, dirty, editorText, projectId, publisher]);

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
      const text = failureText(error);
      toast.error(t('script.renumber.failed', { error: text }));
      publisher.error(t('script.renumber.failedTitle'), text);
    } finally {
      setRenumbering(false);
    }
    // Success or failure, the list shows what is on disk now.
    await load();
  }, [plan, deletedNames, projectId, publisher, cancelEditMode, load]);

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
    load,
    confirmDiscard,
    refresh,
    select,
    setEditorText,
    save,
    enterEditMode,
    cancelEditMode,
    toggleDeleted,
    saveEdit,
  };
}
