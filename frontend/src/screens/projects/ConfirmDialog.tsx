import * as DialogPrimitive from '@radix-ui/react-dialog';
import { Info, TriangleAlert } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui';
import { cn } from '../../ui';

// Layers a confirmation can sit on: "alert" lies above ordinary dialogs, so a question asked
// from inside an open dialog is never hidden behind it.
export type ConfirmDialogLayer = 'dialog' | 'alert' | number;

const LAYER_Z: Record<'dialog' | 'alert', number> = { dialog: 50, alert: 60 };

export interface ConfirmDialogProps {
  isOpen: boolean;
  title: string;
  /** Shown with its line breaks. */
  message: string;
  confirmText?: string;
  cancelText?: string;
  showCancel?: boolean;
  /** "destructive" (default): warning icon and a destructive confirm button; "info": plain. */
  variant?: 'destructive' | 'info';
  zIndex?: ConfirmDialogLayer;
  /** Both buttons off and no dismissal (while the confirmed action runs). */
  disabled?: boolean;
  confirmDisabled?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

// The question asked before anything is deleted or overwritten. Escape cancels; a click beside
// the dialog does nothing, so a stray click neither confirms nor loses the question.
export function ConfirmDialog({
  isOpen,
  title,
  message,
  confirmText,
  cancelText,
  showCancel = true,
  variant = 'destructive',
  zIndex = 'alert',
  disabled = false,
  confirmDisabled = false,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const { t } = useTranslation();
  const z = typeof zIndex === 'number' ? zIndex : LAYER_Z[zIndex];
  const destructive = variant === 'destructive';
  const Icon = destructive ? TriangleAlert : Info;

  return (
    <Dialog
      open={isOpen}
      onOpenChange={(open) => {
        if (!open && !disabled) onCancel();
      }}
    >
      <DialogContent
        role="alertdialog"
        style={{ zIndex: z }}
        onEscapeKeyDown={(event) => {
          if (disabled) event.preventDefault();
        }}
      >
        <DialogHeader className="flex-row items-start gap-3">
          <span
            className={cn(
              'mt-0.5 flex size-9 shrink-0 items-center justify-center rounded-full',
              destructive ? 'bg-destructive/10 text-destructive' : 'bg-primary/10 text-primary',
            )}
          >
            <Icon className="size-5" aria-hidden />
          </span>
          <div className="flex min-w-0 flex-col gap-1.5">
            <DialogTitle>{title}</DialogTitle>
            <DialogDescription className="break-words whitespace-pre-line">{message}</DialogDescription>
          </div>
        </DialogHeader>
        <DialogFooter>
          {showCancel && (
            <DialogPrimitive.Close asChild>
              <Button variant="outline" disabled={disabled}>
                {cancelText ?? t('common.cancel')}
              </Button>
            </DialogPrimitive.Close>
          )}
          <Button variant={destructive ? 'destructive' : 'primary'} disabled={disabled || confirmDisabled} onClick={onConfirm}>
            {confirmText ?? t('common.confirm')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
