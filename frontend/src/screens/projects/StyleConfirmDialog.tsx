import { Info, TriangleAlert } from 'lucide-react';
import { Button, cn, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui';

// A question asked from inside the project form about one custom style: Escape or the cancel
// button says no, a click beside it does nothing.
export function StyleConfirmDialog({
  open,
  title,
  message,
  confirmText,
  cancelText,
  variant,
  disabled = false,
  onConfirm,
  onCancel,
}: {
  open: boolean;
  title: string;
  message: string;
  confirmText: string;
  cancelText: string;
  variant: 'destructive' | 'info';
  disabled?: boolean;
  onConfirm(): void;
  onCancel(): void;
}) {
  const destructive = variant === 'destructive';
  const Icon = destructive ? TriangleAlert : Info;
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!next && !disabled) onCancel();
      }}
    >
      <DialogContent role="alertdialog" style={{ zIndex: 60 }}>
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
          <Button variant="outline" disabled={disabled} onClick={onCancel}>
            {cancelText}
          </Button>
          <Button variant={destructive ? 'destructive' : 'primary'} disabled={disabled} onClick={onConfirm}>
            {confirmText}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
