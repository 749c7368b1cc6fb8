import { useId, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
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
  Spinner,
} from '../../../ui';
import { formatGroupText, GroupsEditor, type EditorGroupInput, type GroupTextShot } from '../../groups';
import { episodeTag } from '../../../lib/shotIds';
import type { SaveEditedGroupsResult } from './data/saveEditedGroups';
import '../model/language';

// "编辑分组": the confirmed episodes' saved groups in the groups editor, one episode or all at
// once. Saving hands the editor's text to the caller; its errors stay in the dialog, which cannot
// be closed while a save runs.

export interface EditGroupsDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** The confirmed episodes. */
  episodes: readonly number[];
  /** Their saved groups. */
  groups: readonly EditorGroupInput[];
  /** Their shots, for the groups' lengths. */
  scenes: readonly GroupTextShot[];
  /** Saves the edited text. */
  onSave(text: string): Promise<SaveEditedGroupsResult>;
}

const ALL = 'all';

export function EditGroupsDialog({ open, onOpenChange, episodes, groups, scenes, onSave }: EditGroupsDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.grouping.editor' });
  const pickerId = useId();
  const [text, setText] = useState('');
  const [episode, setEpisode] = useState<string>(ALL);
  const [saving, setSaving] = useState(false);
  const [errors, setErrors] = useState<string[]>([]);
  const savingRef = useRef(false);

  // Each opening starts from the saved groups, whatever the caller passes while it stays open.
  const [opened, setOpened] = useState(false);
  if (open !== opened) {
    setOpened(open);
    if (open) {
      setText(formatGroupText(episodes, groups, scenes));
      setEpisode(ALL);
      setErrors([]);
    }
  }

  const close = (next: boolean) => {
    if (!next && savingRef.current) return;
    onOpenChange(next);
  };

  const save = async () => {
    if (savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    setErrors([]);
    try {
      const result = await onSave(text);
      if (result.outcome === 'saved') {
        savingRef.current = false;
        setText('');
        onOpenChange(false);
      } else setErrors(result.errors);
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const hasGroups = groups.some((group) => episodes.includes(group.partNum) && group.sceneIds.length > 0);
  const selected = episode === ALL ? null : Number(episode);
  return (
    <Dialog open={open} onOpenChange={close}>
      <DialogContent className="w-[min(64rem,calc(100vw-2rem))]">
        <DialogHeader>
          <DialogTitle>{t('title')}</DialogTitle>
          <DialogDescription>{t('intro')}</DialogDescription>
        </DialogHeader>
        {episodes.length === 0 ? (
          <p className="text-sm text-muted-foreground">{t('noEditable')}</p>
        ) : !hasGroups ? (
          <p className="text-sm text-muted-foreground">{t('noSaved')}</p>
        ) : (
          <div className="flex min-h-0 flex-col gap-3">
            <div className="flex items-center gap-2">
              <label htmlFor={pickerId} className="text-sm font-medium">
                {t('selectEpisode')}
              </label>
              <select
                id={pickerId}
                value={episode}
                disabled={saving}
                onChange={(event) => setEpisode(event.target.value)}
                className={cn('h-9 rounded-md border border-border bg-card px-2 text-sm', focusRing)}
              >
                <option value={ALL}>{t('allEpisodes')}</option>
                {episodes.map((n) => (
                  <option key={n} value={String(n)}>
                    {episodeTag(n)}
                  </option>
                ))}
              </select>
            </div>
            <GroupsEditor
              open={open}
              partNums={episodes}
              groups={groups}
              scenes={scenes}
              disabled={saving}
              textValue={text}
              selectedPartNum={selected}
              onTextChange={setText}
            />
          </div>
        )}
        {errors.length > 0 ? (
          <div role="alert" className="whitespace-pre-line rounded-md border border-destructive/40 p-2 text-sm text-destructive">
            {errors.join('\n')}
          </div>
        ) : null}
        <DialogFooter>
          <Button type="button" variant="outline" disabled={saving} onClick={() => close(false)}>
            {t('cancel')}
          </Button>
          <Button type="button" disabled={saving || episodes.length === 0 || !hasGroups} onClick={() => void save()}>
            {saving ? <Spinner className="size-3.5" /> : null}
            {saving ? t('saving') : t('save')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
