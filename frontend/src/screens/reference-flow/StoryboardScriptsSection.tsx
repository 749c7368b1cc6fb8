import { Play, RefreshCw, Square } from 'lucide-react';
import { useCallback, useId, useMemo, useState } from 'react';
import { useTranslation } from '../../i18n';
import { Button, Checkbox, cn, focusRing, scrollParentOf, Spinner } from '../../ui';
import type { SectionScreenProps } from '../workspace';
import { ALL_PARTS, partLabel } from './model/scripts';
import type { Storyboard, StoryboardShot } from './model/scriptRecords';
import { ShotCard } from './scripts/ShotCard';
import { ShotEditForm } from './scripts/ShotEditForm';
import { ShotList } from './scripts/ShotList';
import { storyboardScriptsDeps, useStoryboardScripts, type StoryboardScriptsDeps } from './scripts/useStoryboardScripts';
import './model/language';

// The storyboard scripts section: the breakdown of the script parts into storyboards with its
// overwrite box and stop, the shots by part, and one shot edited at a time.

export interface StoryboardScriptsSectionProps extends SectionScreenProps<'storyboard-scripts'> {
  /** The project's files and the cloud; the build's own unless given. */
  deps?: StoryboardScriptsDeps;
}

interface ShotEntry {
  key: string;
  file: Storyboard;
  shot: StoryboardShot;
}

const fieldClass = cn(
  'h-8 rounded-md border border-border bg-card px-2 text-sm text-foreground shadow-xs',
  'disabled:cursor-not-allowed disabled:opacity-50',
  focusRing,
);

const labelOf = (file: Storyboard) => (file.part === null ? null : partLabel(file.part));

export function StoryboardScriptsSection({ project, section, deps = storyboardScriptsDeps }: StoryboardScriptsSectionProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'reference-flow.scripts.screen' });
  const scripts = useStoryboardScripts({ project, section, deps });
  const ids = { choice: useId(), overwrite: useId(), parts: useId() };
  const [shown, setShown] = useState(ALL_PARTS);
  // The section grows with its shots and scrolls with the workspace; the long list follows that scroller.
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  const findScroller = useCallback((element: HTMLElement | null) => setScroller(scrollParentOf(element)), []);
  const { running, busy, draft } = scripts;

  const entries = useMemo(
    () =>
      scripts.storyboards.flatMap((file) =>
        file.scenes.map((shot, index): ShotEntry => ({ key: `${file.sourceFile}#${index}`, file, shot })),
      ),
    [scripts.storyboards],
  );
  const sideParts = useMemo(
    () => [...new Set(scripts.storyboards.filter((file) => file.scenes.length > 0).flatMap((file) => labelOf(file) ?? []))],
    [scripts.storyboards],
  );
  const current = shown === ALL_PARTS || sideParts.includes(shown) ? shown : ALL_PARTS;
  const visible = current === ALL_PARTS ? entries : entries.filter((entry) => labelOf(entry.file) === current);
  const header = current === ALL_PARTS ? t('headerAll', { n: visible.length }) : t('headerPart', { part: current, n: visible.length });

  const renderEntry = (entry: ShotEntry) =>
    draft && draft.sourceFile === entry.file.sourceFile && draft.sceneId === entry.shot.sceneId ? (
      <ShotEditForm
        sceneId={draft.sceneId}
        form={draft.form}
        saving={scripts.saving}
        onChange={scripts.changeDraft}
        onSave={() => void scripts.save()}
        onCancel={scripts.cancelEdit}
      />
    ) : (
      <ShotCard shot={entry.shot} editDisabled={busy || draft !== null} onEdit={() => scripts.edit(entry.file, entry.shot)} />
    );

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="storyboard-scripts-section">
      <div className="flex flex-wrap items-center gap-x-4 gap-y-2 border-b border-border px-5 py-3">
        <div className="flex items-center gap-2">
          <label htmlFor={ids.choice} className="text-sm font-medium">
            {t('partChoice')}
          </label>
          <select
            id={ids.choice}
            value={scripts.choice}
            disabled={running}
            onChange={(event) => scripts.setChoice(event.target.value)}
            className={fieldClass}
          >
            <option value={ALL_PARTS}>{t('allParts')}</option>
            {scripts.partChoices.map((label) => (
              <option key={label} value={label}>
                {label}
              </option>
            ))}
          </select>
        </div>
        <div className="flex items-center gap-2">
          <Checkbox
            id={ids.overwrite}
            checked={scripts.overwrite}
            disabled={running}
            onCheckedChange={(checked) => scripts.setOverwrite(checked === true)}
          />
          <label htmlFor={ids.overwrite} className="text-sm">
            {t('overwrite')}
          </label>
        </div>
        {running ? (
          <Button variant="destructive" onClick={scripts.stop}>
            <Square aria-hidden />
            {t('stop')}
          </Button>
        ) : (
          <Button onClick={() => void scripts.start()} disabled={busy}>
            <Play aria-hidden />
            {t('start')}
          </Button>
        )}
        <Button variant="outline" onClick={() => void scripts.reload()} disabled={busy}>
          {scripts.loading ? <Spinner /> : <RefreshCw aria-hidden />}
          {t('refresh')}
        </Button>
      </div>
      <div className="flex min-h-0 flex-1">
        <nav aria-labelledby={ids.parts} className="w-36 shrink-0 overflow-y-auto border-r border-border p-3">
          <h2 id={ids.parts} className="sr-only">
            {t('parts')}
          </h2>
          <ul className="flex flex-col gap-1">
            {[ALL_PARTS, ...sideParts].map((label) => (
              <li key={label}>
                <button
                  type="button"
                  aria-current={current === label ? 'true' : undefined}
                  onClick={() => setShown(label)}
                  className={cn(
                    'w-full rounded-md px-2 py-1 text-left text-sm',
                    current === label ? 'bg-primary text-primary-foreground' : 'hover:bg-muted',
                    focusRing,
                  )}
                >
                  {label === ALL_PARTS ? t('all') : label}
                </button>
              </li>
            ))}
          </ul>
        </nav>
        <div ref={findScroller} className="min-w-0 flex-1 p-5" aria-busy={scripts.loading || undefined}>
          <h2 className="mb-3 text-sm font-semibold" data-testid="script-shot-count">
            {header}
          </h2>
          {scripts.loading && entries.length === 0 ? (
            <p role="status" className="py-12 text-center text-sm text-muted-foreground">
              {t('loading')}
            </p>
          ) : visible.length === 0 ? (
            <p className="py-12 text-center text-sm text-muted-foreground">{t('empty')}</p>
          ) : (
            <ShotList items={visible} itemKey={(entry) => entry.key} label={header} scroller={scroller} render={renderEntry} />
          )}
        </div>
      </div>
    </div>
  );
}
