import { useCallback, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from '../../i18n';
import { isSameName, trimName } from '../../lib/names';
import { projectStore, type DisplayFallback } from '../../services/projects';
import { createSectionStatusPublisher, openImagePreview, type LanguageMode } from '../workspace';
import { AddAssetDialog } from './components/AddAssetDialog';
import { EditAssetDialog, mediaEntriesOf, type MediaEntry } from './components/EditAssetDialog';
import { RewriteCharacterDialog } from './components/RewriteCharacterDialog';
import {
  editText,
  generateDraft,
  isCharacterRewriting,
  rewriteCharacter,
  rewritesStamp,
  saveEdit,
  saveNew,
  saveWardrobe,
  scopeOptionsOf,
  subscribeRewrites,
  type EditContext,
  type EditStatus,
  type EditStore,
  type EditTaskClient,
  type ScopeOption,
} from './data/edits';
import { loadScopeOptions } from './data/displayReads';
import { toastNotifier, type Notifier } from './data/images';
import type { AssetItem } from './model/items';
import {
  ADD_FORM_FIELDS,
  addFormTitle,
  EDIT_FORM_FIELDS,
  emptyAddFormValues,
  FULL_SCRIPT_SCOPE,
  kindLabel,
  type AssetKind,
  type AssetRecord,
  type FormValues,
} from './model/records';
import { wardrobeClothing, wardrobeFrom, wardrobeReason, wardrobeTo } from './model/wardrobe';
import { displayFallbackText } from './model/texts';
import type { AssetEdits, AssetMutationInput } from './mutations';
import { projectFilePath } from './components/media';

// The add and edit dialogs of the assets page, the AI draft and the AI character rewrite. The
// work itself lives in data/edits; this hook keeps the dialogs' state and the busy flags.

export interface AssetEditsInput extends AssetMutationInput {
  // Tests give their own.
  store?: EditStore;
  client?: () => Promise<EditTaskClient>;
  notify?: Notifier;
  status?: EditStatus;
  taskLanguage?: LanguageMode;
  previewImages?(items: { source: string; isLocalFile: boolean; localPath: string; title: string }[], index: number): void;
}

interface AddState {
  kind: AssetKind;
  values: FormValues;
  passthrough: AssetRecord;
  scope: string;
}

interface EditState {
  item: AssetItem;
  sourceItem: AssetItem | null;
  sourceOnly: boolean;
  values: FormValues;
  passthrough: AssetRecord;
  contentStep: boolean;
  contentDescription: string;
  /** Changes with every opening, so a reopened dialog starts afresh. */
  serial: number;
}

/** The edit form's first values: the trimmed fields; a scene without group shows its name there. */
/** Whether a character is being rewritten, as of one stamp of the rewrites: a new reader per stamp. */
const rewritingReader = (projectId: string, _stamp: unknown) => (name: string) => isCharacterRewriting(projectId, name);

export function editFormValues(item: AssetItem): FormValues {
  const raw = item.raw ?? {};
  const values: FormValues = {};
  for (const field of EDIT_FORM_FIELDS[item.kind]) values[field.key] = trimName(raw[field.key]);
  if (item.kind === 'scene' && !values.group) values.group = values.name;
  if (item.kind === 'wardrobe') {
    values.from_sc = wardrobeFrom(raw);
    values.to_sc = trimName(raw.to_sc) ? wardrobeTo(raw) : '';
    values.redesign_reason = wardrobeReason(raw);
    values.clothing = wardrobeClothing(raw);
  }
  return values;
}

export function editDialogTitle(item: AssetItem, language: 'zh' | 'en'): string {
  const raw = item.raw ?? {};
  const name = item.kind === 'scene' ? trimName(raw.group) || trimName(raw.name) || item.name : item.name;
  return editText(language, 'dialog.editTitle', { kind: kindLabel(item.kind, language), name });
}

export function useAssetEdits(input: AssetEditsInput): AssetEdits {
  const { t: tCard } = useTranslation(undefined, { keyPrefix: 'assets.card' });
  const { t: tDialog } = useTranslation(undefined, { keyPrefix: 'assets.edit.dialog' });
  const { projectId, section, language } = input;
  const [add, setAdd] = useState<AddState | null>(null);
  const [scopes, setScopes] = useState<ScopeOption[]>(() => scopeOptionsOf([], language));
  const [edit, setEdit] = useState<EditState | null>(null);
  const [rewrite, setRewrite] = useState<{ item: AssetItem; request: string } | null>(null);
  const [drafting, setDrafting] = useState(false);
  const [saving, setSaving] = useState(false);
  const serial = useRef(0);
  const rewriteStamp = useSyncExternalStore(subscribeRewrites, rewritesStamp, rewritesStamp);

  const status = useMemo(
    () => input.status ?? createSectionStatusPublisher({ projectId, sectionId: section.id, source: section.title }),
    [input.status, projectId, section.id, section.title],
  );
  // What the actions read when they run: the latest input, so the handlers stay stable.
  const latest = useRef(input);
  latest.current = input;
  const contextOf = useCallback((): EditContext => {
    const current = latest.current;
    return {
      projectId: current.projectId,
      projectPath: current.project?.projectPath ?? '',
      language: current.language,
      store: current.store ?? projectStore,
      client: current.client,
      notify: current.notify ?? toastNotifier,
      status,
      taskLanguage: current.taskLanguage,
      reload: current.reload,
      onAssetMutationComplete: current.onAssetMutationComplete,
      chooseCategory: current.chooseCategory,
    };
  }, [status]);

  // ---- add ----
  const openAdd = useCallback(
    (kind: AssetKind) => {
      const ctx = contextOf();
      setAdd({ kind, values: emptyAddFormValues(kind, ctx.language), passthrough: {}, scope: FULL_SCRIPT_SCOPE });
      setScopes(scopeOptionsOf([], ctx.language));
      // The scopes are for showing: a parts folder that does not list offers the whole script, and says so.
      const tell = (fallback: DisplayFallback) => (ctx.notify ?? toastNotifier).warning(displayFallbackText(ctx.language, fallback));
      void loadScopeOptions(ctx.store, ctx.projectId, ctx.language, tell).then(setScopes);
    },
    [contextOf],
  );
  const draftAdd = async () => {
    if (!add || drafting || saving) return;
    setDrafting(true);
    try {
      const draft = await generateDraft(contextOf(), {
        kind: add.kind,
        values: add.values,
        scope: add.scope,
      });
      if (draft)
        setAdd((current) =>
          current ? { ...current, values: { ...current.values, ...draft.values }, passthrough: draft.passthroughFields } : current,
        );
    } finally {
      setDrafting(false);
    }
  };
  const saveAdd = async () => {
    if (!add || drafting || saving) return;
    setSaving(true);
    try {
      if (await saveNew(contextOf(), add.kind, add.values, add.passthrough)) setAdd(null);
    } finally {
      setSaving(false);
    }
  };

  // ---- edit ----
  const openEdit = useCallback((item: AssetItem, sourceItem: AssetItem | null = null, sourceOnly = false) => {
    serial.current += 1;
    setEdit({
      item,
      sourceItem,
      sourceOnly,
      values: editFormValues(item),
      passthrough: {},
      contentStep: false,
      contentDescription: '',
      serial: serial.current,
    });
  }, []);
  const draftEdit = async () => {
    if (!edit || edit.item.kind === 'wardrobe' || drafting || saving) return;
    const opened = edit.serial;
    setDrafting(true);
    try {
      const draft = await generateDraft(contextOf(), {
        kind: edit.item.kind,
        values: edit.values,
        scope: FULL_SCRIPT_SCOPE,
        contentDescription: edit.contentDescription,
      });
      if (draft) {
        setEdit((current) =>
          current && current.serial === opened
            ? { ...current, values: { ...current.values, ...draft.values }, passthrough: draft.passthroughFields, contentStep: false }
            : current,
        );
      }
    } finally {
      setDrafting(false);
    }
  };
  const saveEdited = async () => {
    if (!edit || edit.sourceOnly || drafting || saving) return;
    const opened = edit.serial;
    setSaving(true);
    try {
      const ctx = contextOf();
      const saved =
        edit.item.kind === 'wardrobe'
          ? await saveWardrobe(ctx, edit.item, edit.values)
          : await saveEdit(ctx, edit.item, edit.values, edit.passthrough);
      if (saved) setEdit((current) => (current && current.serial === opened ? null : current));
    } finally {
      setSaving(false);
    }
  };

  // ---- rewrite ----
  const aiRefine = useCallback(
    (item: AssetItem) => {
      const ctx = contextOf();
      const name = trimName(item.raw?.name) || item.name;
      if (isCharacterRewriting(ctx.projectId, name)) {
        (ctx.notify ?? toastNotifier).info(editText(ctx.language, 'rewrite.running', { name }));
        return;
      }
      setRewrite({ item, request: '' });
    },
    [contextOf],
  );
  const confirmRewrite = () => {
    if (!rewrite) return;
    setRewrite(null);
    // Runs on while the page is used; the card shows it.
    void rewriteCharacter(contextOf(), rewrite.item, rewrite.request);
  };

  // ---- media ----
  const labels = {
    portrait: tCard('portrait'),
    turnaround: tCard('turnaround'),
    assetImage: tCard('assetImage'),
    referenceVideo: tDialog('referenceVideo'),
    voice: tDialog('voice'),
    characterMain: tDialog('characterMain'),
    wardrobeTurnaround: tDialog('wardrobeTurnaround'),
  };
  const projectPath = input.project?.projectPath ?? '';
  const characterMain = (item: AssetItem) =>
    item.kind === 'wardrobe'
      ? (input.data?.assets.find((other) => other.kind === 'character' && isSameName(other.raw?.name ?? other.name, item.raw?.name))
          ?.imagePath ?? '')
      : '';
  const preview = (item: AssetItem, entries: MediaEntry[], index: number) => {
    const items = entries
      .map((entry) => {
        const path = projectFilePath(projectPath, entry.path);
        return { source: path, isLocalFile: true, localPath: path, title: `${item.name} - ${entry.label}` };
      })
      .filter((entry) => entry.localPath);
    if (items.length === 0) return;
    const at = Math.max(0, Math.min(index, items.length - 1));
    if (latest.current.previewImages) latest.current.previewImages(items, at);
    // The preview window reports its own failure.
    else void openImagePreview({ previewItems: items, currentIndex: at }).catch(() => undefined);
  };

  const busy = drafting || saving;
  const dialogs = (
    <>
      <AddAssetDialog
        open={add !== null}
        title={add ? addFormTitle(add.kind, language) : ''}
        isCharacter={add?.kind === 'character'}
        fields={add ? ADD_FORM_FIELDS[add.kind] : []}
        values={add?.values ?? {}}
        scopeOptions={scopes}
        scope={add?.scope ?? FULL_SCRIPT_SCOPE}
        drafting={drafting}
        saving={saving}
        onChange={(key, value) => setAdd((current) => (current ? { ...current, values: { ...current.values, [key]: value } } : current))}
        onScope={(scope) => setAdd((current) => (current ? { ...current, scope } : current))}
        onDraft={() => void draftAdd()}
        onSave={() => void saveAdd()}
        onClose={() => !busy && setAdd(null)}
      />
      <EditAssetDialog
        key={edit?.serial ?? 0}
        open={edit !== null}
        item={edit?.item ?? null}
        sourceItem={edit?.sourceItem ?? null}
        sourceOnly={edit?.sourceOnly ?? false}
        title={edit ? editDialogTitle(edit.item, language) : ''}
        kindLabel={edit ? kindLabel(edit.item.kind, language) : ''}
        fields={edit ? EDIT_FORM_FIELDS[edit.item.kind] : []}
        values={edit?.values ?? {}}
        mediaEntries={edit ? mediaEntriesOf(edit.item, characterMain(edit.item), labels) : []}
        projectPath={projectPath}
        drafting={drafting}
        saving={saving}
        contentStep={edit?.contentStep ?? false}
        contentDescription={edit?.contentDescription ?? ''}
        canDraft={edit ? edit.item.kind !== 'wardrobe' : false}
        onChange={(key, value) => setEdit((current) => (current ? { ...current, values: { ...current.values, [key]: value } } : current))}
        onContentDescription={(text) => setEdit((current) => (current ? { ...current, contentDescription: text } : current))}
        onAiAssist={() => setEdit((current) => (current ? { ...current, contentStep: true } : current))}
        onGenerate={() => void draftEdit()}
        onSave={() => void saveEdited()}
        onClose={() => !busy && setEdit(null)}
        onPreview={(entries, index) => edit && preview(edit.item, entries, index)}
      />
      <RewriteCharacterDialog
        open={rewrite !== null}
        name={rewrite ? trimName(rewrite.item.raw?.name) || rewrite.item.name : ''}
        request={rewrite?.request ?? ''}
        onRequest={(request) => setRewrite((current) => (current ? { ...current, request } : current))}
        onConfirm={confirmRewrite}
        onClose={() => setRewrite(null)}
      />
    </>
  );

  const cardActions = useMemo(() => ({ aiRefine }), [aiRefine]);
  // A new function whenever a rewrite starts or ends, so the cards show the change.
  const isRewriting = useMemo(() => rewritingReader(projectId, rewriteStamp), [projectId, rewriteStamp]);
  return { openAdd, openEdit, cardActions, saving, busy, isRewriting, dialogs };
}
