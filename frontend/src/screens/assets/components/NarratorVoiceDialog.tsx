import { useEffect, useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Spinner,
} from '../../../ui';
import type { NarratorVoiceOption } from '../model/voiceMapping';
import { localFileUrl, projectFilePath } from './media';
import { CompactVoicePlayer } from './VoicePlayers';

// "修改旁白音色": the narrator takes the voice of its original generation or of another
// character. Every option can be heard before it is chosen; the dialog stays locked while the
// choice is applied.

export interface NarratorVoiceDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  options: readonly NarratorVoiceOption[];
  /** The options are being prepared. */
  loading?: boolean;
  /** The chosen voice is being applied. */
  busy?: boolean;
  projectPath: string | null | undefined;
  onConfirm(option: NarratorVoiceOption): void;
  onVoiceError?(text: string): void;
}

export function NarratorVoiceDialog({
  open,
  onOpenChange,
  options,
  loading = false,
  busy = false,
  projectPath,
  onConfirm,
  onVoiceError,
}: NarratorVoiceDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.voices.narrator' });
  const { t: tc } = useTranslation(undefined, { keyPrefix: 'assets.voices.common' });
  const id = useId();
  const [chosen, setChosen] = useState('');
  useEffect(() => {
    if (open) setChosen('');
  }, [open]);
  const option = options.find((o) => o.value === chosen);
  const empty = !loading && options.length === 0;

  return (
    <Dialog open={open} onOpenChange={(next) => !busy && onOpenChange(next)}>
      <DialogContent
        className="w-[min(32rem,calc(100vw-2rem))]"
        aria-busy={busy || loading}
        closeLabel={tc('close')}
        onEscapeKeyDown={(event) => busy && event.preventDefault()}
      >
        <DialogHeader>
          <DialogTitle>{t('title')}</DialogTitle>
          <DialogDescription>{t('description')}</DialogDescription>
        </DialogHeader>

        <div className="flex flex-col gap-1.5">
          <label id={`${id}-label`} htmlFor={`${id}-picker`} className="text-sm font-medium">
            {t('picker')}
          </label>
          <Select value={chosen} onValueChange={setChosen} disabled={busy || loading || empty}>
            <SelectTrigger id={`${id}-picker`} aria-labelledby={`${id}-label`}>
              <SelectValue placeholder={loading ? tc('loading') : empty ? t('empty') : t('placeholder')} />
            </SelectTrigger>
            <SelectContent>
              {options.map((o) => (
                <SelectItem key={o.value} value={o.value}>
                  {o.label}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </div>

        {options.length > 0 && (
          <ul className="flex max-h-56 flex-col gap-1 overflow-y-auto rounded-md border border-border p-2 text-sm" aria-label={t('listen')}>
            {options.map((o) => {
              const src = localFileUrl(projectFilePath(projectPath, o.path));
              return (
                <li key={o.value} className="flex items-center justify-between gap-2" data-testid="narrator-voice-option">
                  <span className={o.value === chosen ? 'font-medium text-foreground' : 'text-muted-foreground'}>{o.label}</span>
                  {src && <CompactVoicePlayer src={src} name={o.label} onError={onVoiceError} />}
                </li>
              );
            })}
          </ul>
        )}

        <DialogFooter>
          <Button type="button" variant="outline" disabled={busy} onClick={() => onOpenChange(false)}>
            {tc('cancel')}
          </Button>
          <Button type="button" disabled={!option || busy || loading} onClick={() => option && onConfirm(option)}>
            {busy && <Spinner aria-hidden />}
            {t('confirm')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
