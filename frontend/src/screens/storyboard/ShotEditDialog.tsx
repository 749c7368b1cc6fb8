import { ChevronLeft, ChevronRight, Plus } from 'lucide-react';
import { useId, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import {
  Button,
  cn,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  focusRing,
  Input,
  Spinner,
} from '../../ui';
import { textLanguage } from '../assets';
import { AddReferenceDialog } from './AddReferenceDialog';
import {
  addReferenceBlock,
  assetsMissingFromDraft,
  draftHasName,
  draftWithAsset,
  draftWithoutName,
  newShotDraft,
  referenceField,
  type InsertPlace,
  type ReferenceField,
  type ReferenceRemoval,
} from './data/shotFlow';
import type { ReferenceRow, SelectableAsset } from './model/references';
import { DIALOGUE_MODES, shotDraft, splitNameList, type ShotDraft, type ShotRecord } from './model/shots';
import { ReferenceRows, type ReferenceHandlers } from './ReferenceRows';
import './model/language';

// "编辑分镜": the draft of one shot (or of a new one next to it). Moving to the previous or next
// shot starts a fresh draft, so unsaved changes go; a save that fails keeps the dialog and the
// draft. Adding a reference changes only the draft; removing one is written at once.

export interface ShotEditTarget {
  /** The shot edited; in insertion mode the shot the new one goes next to. */
  shot: ShotRecord;
  insert?: { where: InsertPlace; sceneId: string };
}

export interface ShotEditDialogProps extends ReferenceHandlers {
  /** The shot being edited; null while closed. */
  target: ShotEditTarget | null;
  /** Previous/next move within these (the shown list). */
  shots: readonly ShotRecord[];
  /** Another shot to edit, or null to close. */
  onTargetChange(target: ShotEditTarget | null): void;
  showTranslation: boolean;
  busy?: boolean;
  selectableAssets: readonly SelectableAsset[];
  /** The reference rows of a shot (as the draft names its references). */
  referenceRows(shot: ShotRecord): ReferenceRow[];
  /** Resolves true once saved (the dialog closes); false keeps it open with the draft. */
  onSave(target: ShotEditTarget, draft: ShotDraft): Promise<boolean>;
  onRemoveReference(shot: ShotRecord, field: ReferenceField, name: string, kindLabel: string): Promise<ReferenceRemoval>;
}

const targetKey = (target: ShotEditTarget) => `${target.shot.sceneId}|${target.insert?.where ?? ''}`;

export function ShotEditDialog(props: ShotEditDialogProps) {
  const { target, onTargetChange } = props;
  const { t } = useTranslation(undefined, { keyPrefix: 'storyboard.shots.editor' });
  return (
    <Dialog open={target !== null} onOpenChange={(open) => !open && onTargetChange(null)}>
      <DialogContent className="flex max-h-[90vh] w-[min(48rem,calc(100vw-2rem))] flex-col" aria-describedby={undefined}>
        {target ? (
          <ShotEditForm key={targetKey(target)} {...props} target={target} />
        ) : (
          <DialogTitle className="sr-only">{t('title')}</DialogTitle>
        )}
      </DialogContent>
    </Dialog>
  );
}

const areaClass = cn(
  'min-h-16 w-full rounded-md border border-border bg-card px-3 py-2 text-sm shadow-xs disabled:opacity-50',
  'placeholder:text-muted-foreground',
  focusRing,
);

function Field({ label, children }: { label: string; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      {children(id)}
    </div>
  );
}

type TextKey = Exclude<keyof ShotDraft, 'characters' | 'scenes' | 'props'>;

function ShotEditForm({
  target,
  shots,
  onTargetChange,
  showTranslation,
  busy,
  selectableAssets,
  referenceRows,
  onSave,
  onRemoveReference,
  ...handlers
}: ShotEditDialogProps & { target: ShotEditTarget }) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'storyboard.shots' });
  const language = textLanguage(i18n.language);
  const [draft, setDraft] = useState<ShotDraft>(() => (target.insert ? newShotDraft() : shotDraft(target.shot)));
  const [saving, setSaving] = useState(false);
  const [adding, setAdding] = useState<SelectableAsset[] | null>(null);
  const shotId = target.insert?.sceneId ?? target.shot.sceneId;

  const index = shots.findIndex((s) => s.sceneId === target.shot.sceneId);
  const move = (step: number) => {
    const next = shots[index + step];
    if (next) onTargetChange({ shot: next });
  };

  const draftShot = useMemo<ShotRecord>(
    () => ({
      ...target.shot,
      sceneId: shotId,
      characters: splitNameList(draft.characters),
      scenes: splitNameList(draft.scenes),
      props: splitNameList(draft.props),
      voiceType: draft.voiceType,
      narratorInstructions: draft.voiceSpeaker,
    }),
    [target.shot, shotId, draft.characters, draft.scenes, draft.props, draft.voiceType, draft.voiceSpeaker],
  );
  const rows = referenceRows(draftShot);

  const set = (key: TextKey) => (event: { target: { value: string } }) => setDraft((d) => ({ ...d, [key]: event.target.value }));

  const openAdd = () => {
    const available = assetsMissingFromDraft(draft, selectableAssets);
    const block = addReferenceBlock(language, selectableAssets, available);
    if (block) toast.warning(block);
    else setAdding(available);
  };

  const remove = async (row: ReferenceRow) => {
    const field = referenceField(row.referenceKind);
    if (!draftHasName(draft, field, row.referenceName)) {
      toast.warning(t('flow.referenceNotInShot'));
      return;
    }
    const before = draft;
    setDraft(draftWithoutName(draft, field, row.referenceName));
    // A new shot is not in the file yet: its references live only in the draft.
    if (target.insert) return;
    const result = await onRemoveReference(target.shot, field, row.referenceName, row.kindLabel);
    if (result === 'failed') setDraft(before);
  };

  const save = async () => {
    setSaving(true);
    try {
      if (await onSave(target, draft)) onTargetChange(null);
    } finally {
      setSaving(false);
    }
  };

  const disabled = busy || saving;
  const text = (key: TextKey, label: string, area = true) => (
    <Field label={label}>
      {(id) =>
        area ? (
          <textarea id={id} className={areaClass} value={draft[key]} disabled={disabled} onChange={set(key)} />
        ) : (
          <Input id={id} value={draft[key]} disabled={disabled} onChange={set(key)} />
        )
      }
    </Field>
  );

  return (
    <>
      <DialogHeader>
        <DialogTitle>{t('editor.title')}</DialogTitle>
        <DialogDescription className="font-mono">{shotId}</DialogDescription>
      </DialogHeader>
      <div className="-mx-1 flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto px-1" data-testid="shot-editor">
        <div className="grid grid-cols-2 gap-3">
          <Field label={t('editor.durationField', { label: t('editor.duration'), unit: t('editor.seconds') })}>
            {(id) => (
              <Input id={id} type="number" min={0} step={0.1} value={draft.duration} disabled={disabled} onChange={set('duration')} />
            )}
          </Field>
          {text('voiceSpeaker', t('editor.voiceRole'), false)}
          <Field label={t('editor.speechType')}>
            {(id) => (
              <select
                id={id}
                value={draft.voiceType}
                disabled={disabled}
                onChange={set('voiceType')}
                className={cn('h-9 rounded-md border border-border bg-card px-2 text-sm', focusRing)}
              >
                {!(DIALOGUE_MODES as readonly string[]).includes(draft.voiceType) && draft.voiceType ? (
                  <option value={draft.voiceType}>{draft.voiceType}</option>
                ) : null}
                {DIALOGUE_MODES.map((mode) => (
                  <option key={mode} value={mode}>
                    {t(`editor.speechTypes.${mode}`)}
                  </option>
                ))}
              </select>
            )}
          </Field>
          {text('emotion', t('editor.emotion'), false)}
        </div>
        {text('voiceContent', t('editor.voiceContent'))}
        {showTranslation ? text('voiceContentTranslate', t('editor.voiceTranslation')) : null}
        {text('soundEffects', t('editor.soundEffects'))}
        {text('sceneDescription', t('editor.sceneDescription'))}
        {text('videoDescription', t('editor.videoDescription'))}
        <section aria-label={t('editor.references')} className="flex flex-col gap-2">
          <div className="flex items-center gap-2">
            <h3 className="flex-1 text-sm font-medium">{t('editor.references')}</h3>
            <Button type="button" size="sm" variant="outline" disabled={disabled} onClick={openAdd}>
              <Plus aria-hidden />
              {t('editor.addReference')}
            </Button>
          </div>
          <ReferenceRows rows={rows} disabled={disabled} onRemove={(row) => void remove(row)} {...handlers} />
        </section>
      </div>
      <DialogFooter className="items-center">
        <Button type="button" variant="ghost" disabled={saving || index <= 0} onClick={() => move(-1)}>
          <ChevronLeft aria-hidden />
          {t('editor.previous')}
        </Button>
        <Button type="button" variant="ghost" disabled={saving || index < 0 || index >= shots.length - 1} onClick={() => move(1)}>
          {t('editor.next')}
          <ChevronRight aria-hidden />
        </Button>
        <span className="flex-1" />
        <Button type="button" variant="outline" disabled={saving} onClick={() => onTargetChange(null)}>
          {t('editor.cancel')}
        </Button>
        <Button type="button" disabled={disabled} onClick={() => void save()}>
          {saving ? <Spinner /> : null}
          {t('editor.save')}
        </Button>
      </DialogFooter>
      <AddReferenceDialog
        open={adding !== null}
        onOpenChange={(open) => !open && setAdding(null)}
        assets={adding ?? []}
        onAdd={(asset) => {
          setDraft((d) => draftWithAsset(d, asset));
          toast.info(t('flow.referenceAdded', { name: asset.name }));
        }}
      />
    </>
  );
}
