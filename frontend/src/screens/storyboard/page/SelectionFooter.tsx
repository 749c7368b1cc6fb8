import { Button, DialogFooter } from '../../../ui';

// The footer of the section's selection dialogs: how many are chosen, and the close button
// (locked while the page is busy).
export function SelectionFooter({
  selectedText,
  closeText,
  busy,
  onClose,
}: {
  selectedText: string;
  closeText: string;
  busy: boolean;
  onClose(): void;
}) {
  return (
    <DialogFooter className="items-center sm:justify-between">
      <span className="text-sm text-muted-foreground" aria-live="polite">
        {selectedText}
      </span>
      <Button variant="outline" disabled={busy} onClick={onClose}>
        {closeText}
      </Button>
    </DialogFooter>
  );
}
