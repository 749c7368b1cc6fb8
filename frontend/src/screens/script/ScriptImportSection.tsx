import { FilePlus, FileUp, Type } from 'lucide-react';
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../ui';
import { createSectionStatusPublisher, type SectionScreenProps } from '../workspace';
import { SaveConflictDialog } from './SaveConflictDialog';
import { ScriptEditor } from './ScriptEditor';
import { ScriptFileList } from './ScriptFileList';
import { ScriptReviewDialog } from './ScriptReviewDialog';
import { useScriptFiles } from './useScriptFiles';
import { useScriptReview } from './useScriptReview';

// The script section of a project workspace: bringing in a script (from a file or typed,
// replacing or appended), the part files it was split into, editing one of them, and deleting
// episodes with the rest renumbered. One operation runs at a time.

export function ScriptImportSection({ project, section }: SectionScreenProps<'script-import'>) {
  const { t } = useTranslation();
  const publisher = useMemo(
    () => createSectionStatusPublisher({ projectId: project.id, sectionId: section.id, source: section.title }),
    [project.id, section.id, section.title],
  );
  const files = useScriptFiles(project.id, publisher);
  const review = useScriptReview(project.id, publisher, files.load);
  const busy = files.loading || files.saving || files.renumbering || review.reading || review.applying;

  // Bringing in a script replaces what the editor shows: unsaved text is dropped only when the
  // user agrees.
  const fromFile = (append: boolean) => {
    if (files.confirmDiscard()) void review.startFromFile(append);
  };
  const typed = () => {
    if (files.confirmDiscard()) review.startTyped();
  };

  return (
    <>
      <div className="flex min-h-full flex-col gap-4 p-5" aria-label={t('script.section.label')} role="region">
        <div role="toolbar" aria-label={t('script.toolbar.label')} className="flex flex-wrap gap-2">
          <Button onClick={() => fromFile(false)} disabled={busy || files.editMode}>
            <FileUp aria-hidden />
            {t('script.toolbar.importFile')}
          </Button>
          <Button variant="outline" onClick={typed} disabled={busy || files.editMode}>
            <Type aria-hidden />
            {t('script.toolbar.enterText')}
          </Button>
          <Button variant="outline" onClick={() => fromFile(true)} disabled={busy || files.editMode}>
            <FilePlus aria-hidden />
            {t('script.toolbar.append')}
          </Button>
        </div>
        <div className="flex min-h-[32rem] flex-1 gap-4">
          <ScriptFileList files={files} busy={busy} />
          <ScriptEditor files={files} busy={busy} />
        </div>
        <ScriptReviewDialog review={review} />
        <SaveConflictDialog files={files} />
      </div>
    </>
  );
}
