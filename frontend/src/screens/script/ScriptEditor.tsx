import { Save, TriangleAlert } from 'lucide-react';
import { useDeferredValue, useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { useUiLanguage } from '../../i18n';
import { Button, cn } from '../../ui';
import { isScriptPartFile, languageOfTag, lengthLine, measureScriptText, overLimitWarning } from './model';
import type { ScriptFilesController } from './useScriptFiles';

// The file open for editing: its length as typed, the over-limit warning of a part, and the
// save button, live only while the text differs from the file.

export function ScriptEditor({ files, busy }: { files: ScriptFilesController; busy: boolean }) {
  const { t } = useTranslation();
  const lang = languageOfTag(useUiLanguage().uiLanguage);
  const name = files.currentName;
  const measured = useDeferredValue(files.editorText);
  const measure = useMemo(() => measureScriptText(measured), [measured]);
  const flagged = Boolean(name) && isScriptPartFile(name) && measure.isOverLimit;

  return (
    <section
      aria-labelledby="script-editor-title"
      className="flex min-w-0 flex-1 flex-col gap-2 rounded-lg border border-border bg-card p-3"
    >
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <h3 id="script-editor-title" className="truncate text-sm font-semibold">
            {name ? t('script.editor.title', { name }) : t('script.editor.noFile')}
          </h3>
          {name && (
            <p className={cn('text-xs', flagged ? 'text-amber-700 dark:text-amber-400' : 'text-muted-foreground')}>
              {lengthLine(measure, lang, flagged)}
            </p>
          )}
        </div>
        <Button size="sm" onClick={() => void files.save()} disabled={!files.dirty || files.saving || busy}>
          <Save aria-hidden />
          {t('script.editor.save')}
        </Button>
      </div>
      {flagged && (
        <p
          role="note"
          className="flex items-center gap-1.5 rounded-md bg-amber-100 px-2 py-1 text-xs text-amber-900 dark:bg-amber-500/15 dark:text-amber-300"
        >
          <TriangleAlert aria-hidden className="size-3.5 shrink-0" />
          {overLimitWarning(measure, lang)}
        </p>
      )}
      <textarea
        aria-label={t('script.editor.label')}
        value={files.editorText}
        onChange={(event) => files.setEditorText(event.target.value)}
        placeholder={t('script.editor.placeholder')}
        disabled={!name}
        readOnly={files.editMode || files.renumbering}
        className={cn(
          'min-h-96 flex-1 resize-none rounded-md border border-border bg-background p-3 text-sm leading-6',
          'placeholder:text-muted-foreground disabled:cursor-not-allowed disabled:opacity-60',
          'outline-none focus-visible:ring-2 focus-visible:ring-ring',
        )}
      />
    </section>
  );
}
