import { useEffect, useId, useRef, useState } from 'react';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { createTaskService } from '../../services/cloud-tasks';
import { styleApi } from '../../services/native';
import { openDialog, type OpenDialogOptions } from '../../shell';
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Input } from '../../ui';
import { isHttpUrl, readStyleOption, STYLE_PALETTE, type StyleOption } from './model/record';
import { ConfirmDialog } from './ConfirmDialog';

type Translate = (key: string, options?: Record<string, unknown>) => string;

const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp', 'bmp'];

// Uploads a picture the user picked on this computer; an address already on the web is kept.
async function storedImage(image: string, newlyChosen: boolean): Promise<string> {
  if (!newlyChosen || isHttpUrl(image)) return image;
  const service = await createTaskService();
  return service.upload_file(image, 'file', 'styles');
}

// Adds a custom visual style, or changes one: name, prompt and picture. Changing an existing
// style is confirmed once, because projects already made keep using the old prompt.
export function CustomStyleDialog({
  open,
  editing,
  hasRunningGenerationTask,
  t,
  onClose,
  onSaved,
}: {
  open: boolean;
  /** The custom style being changed; none when adding. */
  editing: StyleOption | null;
  hasRunningGenerationTask: boolean;
  t: Translate;
  onClose(): void;
  onSaved(style: StyleOption): void;
}) {
  const id = useId();
  const [name, setName] = useState('');
  const [prompt, setPrompt] = useState('');
  const [image, setImage] = useState('');
  const [imageIsNew, setImageIsNew] = useState(false);
  const [editConfirmed, setEditConfirmed] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);

  useEffect(() => {
    if (!open) return;
    setName(editing?.name ?? '');
    setPrompt(editing?.description ?? '');
    setImage(editing ? (editing.imgPath ?? editing.imgUrl ?? '') : '');
    setImageIsNew(false);
    setEditConfirmed(false);
    setConfirming(false);
  }, [open, editing]);

  const locked = saving || (editing !== null && hasRunningGenerationTask);

  const chooseImage = async () => {
    try {
      const options: OpenDialogOptions = {
        title: t('projects.form.customStyle.chooseImageTitle'),
        multiple: false,
        directory: false,
        filters: [{ name: t('projects.form.customStyle.imageFilter'), extensions: IMAGE_EXTENSIONS }],
      };
      const chosen: unknown = await openDialog(options);
      const path: unknown = Array.isArray(chosen) ? chosen[0] : chosen;
      if (typeof path === 'string' && path) {
        setImage(path);
        setImageIsNew(true);
      }
    } catch (error) {
      toast.error(t('projects.form.customStyle.chooseImageFailed', { error: errorText(error) }));
    }
  };

  const persist = async () => {
    if (savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    const styleName = name.trim();
    const description = prompt.trim();
    try {
      const imagePath = await storedImage(image.trim(), imageIsNew);
      const reply = await styleApi.saveCustom({
        name: styleName,
        description,
        imagePath,
        ...(editing ? { isLocalOverride: true, remoteId: editing.id, originalName: editing.originalName ?? editing.name } : {}),
      });
      const saved = readStyleOption(reply, 0) ?? {
        name: styleName,
        description,
        bgColor: STYLE_PALETTE[0],
        isCustom: true,
        isLocalOverride: false,
      };
      onSaved(saved);
      onClose();
      toast.success(t(editing ? 'projects.form.customStyle.updated' : 'projects.form.customStyle.added', { name: styleName }));
    } catch (error) {
      toast.error(t('projects.form.customStyle.saveFailed', { error: errorText(error) }));
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const save = () => {
    if (locked) return;
    const missing = !name.trim() ? 'nameRequired' : !prompt.trim() ? 'promptRequired' : !image.trim() ? 'imageRequired' : null;
    if (missing) {
      toast.warning(t(`projects.form.customStyle.${missing}`));
      return;
    }
    if (editing && !editConfirmed) {
      setConfirming(true);
      return;
    }
    void persist();
  };

  return (
    <>
      <Dialog
        open={open}
        onOpenChange={(next) => {
          if (!next && !savingRef.current) onClose();
        }}
      >
        <DialogContent className="w-[min(30rem,calc(100vw-2rem))]" aria-describedby={undefined}>
          <DialogHeader>
            <DialogTitle>{t(editing ? 'projects.form.customStyle.titleEdit' : 'projects.form.customStyle.titleAdd')}</DialogTitle>
            {editing && hasRunningGenerationTask && <DialogDescription>{t('projects.form.editBlockedByGeneration')}</DialogDescription>}
          </DialogHeader>
          <div className="flex flex-col gap-4">
            <div className="flex flex-col gap-1.5">
              <label htmlFor={`${id}-name`} className="text-sm font-medium">
                {t('projects.form.customStyle.name')}
              </label>
              <Input id={`${id}-name`} value={name} disabled={locked} onChange={(event) => setName(event.target.value)} />
            </div>
            <div className="flex flex-col gap-1.5">
              <label htmlFor={`${id}-prompt`} className="text-sm font-medium">
                {t('projects.form.customStyle.prompt')}
              </label>
              <textarea
                id={`${id}-prompt`}
                value={prompt}
                disabled={locked}
                rows={5}
                onChange={(event) => setPrompt(event.target.value)}
                className="w-full rounded-md border border-border bg-card px-3 py-2 text-sm shadow-xs outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:cursor-not-allowed disabled:opacity-50"
              />
            </div>
            <div className="flex flex-col gap-1.5">
              <label htmlFor={`${id}-image`} className="text-sm font-medium">
                {t('projects.form.customStyle.image')}
              </label>
              <div className="flex gap-2">
                <Input id={`${id}-image`} value={image} readOnly className="flex-1" />
                <Button variant="outline" disabled={locked} onClick={() => void chooseImage()}>
                  {t('projects.form.customStyle.chooseImage')}
                </Button>
              </div>
            </div>
          </div>
          <DialogFooter>
            <Button variant="outline" disabled={saving} onClick={onClose}>
              {t('common.cancel')}
            </Button>
            <Button disabled={locked} onClick={save}>
              {saving
                ? t('projects.form.customStyle.saving')
                : t(editing ? 'projects.form.customStyle.confirmEdit' : 'projects.form.customStyle.confirmAdd')}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
      <ConfirmDialog
        isOpen={confirming}
        variant="info"
        title={t('projects.form.customStyle.confirmEditTitle')}
        message={t('projects.form.customStyle.confirmEditMessage')}
        confirmText={t('common.confirm')}
        cancelText={t('common.cancel')}
        onCancel={() => setConfirming(false)}
        onConfirm={() => {
          setConfirming(false);
          setEditConfirmed(true);
          void persist();
        }}
      />
    </>
  );
}
