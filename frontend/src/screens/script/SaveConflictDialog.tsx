import { useTranslation } from 'react-i18next';
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Spinner } from '../../ui';
import type { ScriptFilesController } from './useScriptFiles';

// The question a save asks when the file open in the editor was changed or removed on disk since
// it was opened: nothing has been written, and the user picks which text the file keeps.

export function SaveConflictDialog({ files }: { files: ScriptFilesController }) {
  const { t } = useTranslation();
  const { conflict, saving } = files;
  const changed = conflict?.kind === 'changed';
  const name = conflict?.name ?? '';
  return (
    <Dialog open={conflict !== null} onOpenChange={(open) => !open && !saving && files.dismissConflict()}>
      <DialogContent className="w-[min(32rem,calc(100vw-2rem))]" onEscapeKeyDown={(event) => saving && event.preventDefault()}>
        <DialogHeader>
          <DialogTitle>{t(changed ? 'script.conflict.changedTitle' : 'script.conflict.goneTitle')}</DialogTitle>
          <DialogDescription>{t(changed ? 'script.conflict.changedText' : 'script.conflict.goneText', { name })}</DialogDescription>
        </DialogHeader>
        <DialogFooter className="flex-wrap">
          <Button variant="outline" onClick={files.dismissConflict} disabled={saving}>
            {t('script.conflict.cancel')}
          </Button>
          {changed && (
            <Button variant="outline" onClick={() => void files.keepDisk()} disabled={saving}>
              {t('script.conflict.keepDisk')}
            </Button>
          )}
          <Button onClick={() => void files.writeMine()} disabled={saving}>
            {saving && <Spinner />}
            {t(changed ? 'script.conflict.writeMine' : 'script.conflict.recreate')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
