import { RefreshCw, TriangleAlert } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useUiLanguage } from '../../i18n';
import { Button, cn, focusRing, Tooltip, TooltipContent, TooltipTrigger } from '../../ui';
import { isFlaggedOverLimit, isScriptPartFile, languageOfTag, lengthLine, overLimitTooltip, type RenumberEntry } from './model';
import { filesText } from './texts';
import type { ScriptFilesController } from './useScriptFiles';

// The part folder's files: counts, refresh and list editing above, one entry per file with its
// length and, while editing, its delete toggle and what saving will do to it.

export function ScriptFileList({ files, busy }: { files: ScriptFilesController; busy: boolean }) {
  const { t } = useTranslation();
  const lang = languageOfTag(useUiLanguage().uiLanguage);
  const over = files.files.filter(isFlaggedOverLimit).length;
  const planByName = new Map<string, RenumberEntry>(files.plan.map((e) => [e.file.name, e]));
  const listLocked = busy || files.renumbering;

  return (
    <section aria-labelledby="script-files-title" className="flex w-80 shrink-0 flex-col rounded-lg border border-border bg-card">
      <header className="flex items-start justify-between gap-2 border-b border-border px-3 py-2.5">
        <div className="min-w-0">
          <h3 id="script-files-title" className="text-sm font-semibold">
            {t('script.list.title')}
          </h3>
          <p className="text-xs text-muted-foreground">
            {filesText(t, files.files.length)}
            {over > 0 && <span className="text-amber-700 dark:text-amber-400"> · {t('script.list.overLimit', { k: over })}</span>}
          </p>
        </div>
        <div className="flex shrink-0 items-center gap-1">
          {files.editMode ? (
            <>
              <Button size="sm" variant="outline" onClick={files.cancelEditMode} disabled={files.renumbering}>
                {t('script.list.cancel')}
              </Button>
              <Button size="sm" onClick={() => void files.saveEdit()} disabled={files.renumbering}>
                {t('script.list.save')}
              </Button>
            </>
          ) : (
            <>
              <Button
                size="icon"
                variant="ghost"
                className="h-8 w-8"
                aria-label={t('script.list.refresh')}
                title={t('script.list.refresh')}
                onClick={files.refresh}
                disabled={listLocked}
              >
                <RefreshCw aria-hidden className={cn(files.loading && 'animate-spin')} />
              </Button>
              <Button size="sm" variant="outline" onClick={files.enterEditMode} disabled={listLocked || !files.hasPartFiles}>
                {t('script.list.edit')}
              </Button>
            </>
          )}
        </div>
      </header>
      {files.files.length === 0 ? (
        <p className="px-3 py-6 text-center text-sm text-muted-foreground">
          {files.loading ? t('script.list.loading') : t('script.list.empty')}
        </p>
      ) : (
        <ul className="flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto p-2">
          {files.files.map((file) => {
            const selected = file.name === files.currentName;
            const flagged = isFlaggedOverLimit(file);
            const entry = planByName.get(file.name);
            const part = isScriptPartFile(file.name);
            const marked = files.deletedNames.has(file.name);
            return (
              <li
                key={file.name}
                className={cn(
                  'flex items-start gap-1 rounded-md border border-transparent',
                  selected ? 'border-primary/40 bg-primary/10' : 'hover:bg-muted',
                )}
              >
                <button
                  type="button"
                  aria-pressed={selected}
                  onClick={() => void files.select(file.name)}
                  disabled={files.renumbering}
                  className={cn('min-w-0 flex-1 rounded-md px-2 py-1.5 text-left', focusRing)}
                >
                  <span className={cn('block truncate text-sm', selected && 'font-semibold', marked && 'line-through')}>{file.name}</span>
                  <span className={cn('block text-xs', flagged ? 'text-amber-700 dark:text-amber-400' : 'text-muted-foreground')}>
                    {lengthLine(file, lang, flagged)}
                  </span>
                  {files.editMode && entry && <EditNote entry={entry} />}
                </button>
                {flagged && (
                  <Tooltip>
                    <TooltipTrigger asChild>
                      <span
                        tabIndex={0}
                        role="img"
                        aria-label={overLimitTooltip(file, lang)}
                        className={cn('mt-2 rounded-sm text-amber-600 dark:text-amber-400', focusRing)}
                      >
                        <TriangleAlert aria-hidden className="size-4" />
                      </span>
                    </TooltipTrigger>
                    <TooltipContent>{overLimitTooltip(file, lang)}</TooltipContent>
                  </Tooltip>
                )}
                {files.editMode && part && (
                  <Button
                    size="sm"
                    variant={marked ? 'outline' : 'ghost'}
                    className={cn('mt-1 mr-1 h-7 px-2', !marked && 'text-destructive')}
                    aria-label={t(marked ? 'script.list.undoLabel' : 'script.list.deleteLabel', { name: file.name })}
                    onClick={() => files.toggleDeleted(file.name)}
                    disabled={files.renumbering}
                  >
                    {t(marked ? 'script.list.undo' : 'script.list.delete')}
                  </Button>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

function EditNote({ entry }: { entry: RenumberEntry }) {
  const { t } = useTranslation();
  if (entry.deleted) return <span className="block text-xs text-destructive">{t('script.list.deletedOnSave')}</span>;
  if (entry.nextName !== entry.file.name) {
    return <span className="block text-xs text-primary">{t('script.list.renameTo', { name: entry.nextName })}</span>;
  }
  return null;
}
