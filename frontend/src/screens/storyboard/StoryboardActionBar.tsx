import { FileUp, Subtitles } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../ui';
import { GenerationBar, type GenerationBarData, type GenerationBarHandlers } from './GenerationBar';
import './model/language';

// The bar above the storyboard's process bar: the generation controls, then "导入分镜" and, in
// redraw projects, "导入SRT", each with its help line.

export interface StoryboardActionBarProps extends GenerationBarHandlers {
  generation: GenerationBarData;
  /** Another page task runs: nothing new starts. */
  busy: boolean;
  onImport(): void;
  srt: { shown: boolean; ready: boolean };
  onSrt(): void;
}

export function StoryboardActionBar({ generation, busy, onImport, srt, onSrt, ...handlers }: StoryboardActionBarProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'storyboard.import' });
  const locked = busy || generation.generating;
  return (
    <div data-testid="storyboard-action-bar" className="flex flex-col gap-3 rounded-lg border border-border bg-card p-3">
      <GenerationBar data={generation} busy={busy} {...handlers} />
      <div className="flex flex-wrap items-center gap-x-3 gap-y-2">
        <Button variant="outline" size="sm" disabled={locked} onClick={onImport}>
          <FileUp aria-hidden />
          {t('pageButton')}
        </Button>
        <span className="text-xs text-muted-foreground">{t('pageHelp')}</span>
      </div>
      {srt.shown ? (
        <div className="flex flex-wrap items-center gap-x-3 gap-y-2">
          <Button variant="outline" size="sm" disabled={locked || !srt.ready} onClick={onSrt}>
            <Subtitles aria-hidden />
            {t('srtPageButton')}
          </Button>
          {srt.ready ? null : <span className="text-xs text-destructive">{t('srtNeedsStoryboard')}</span>}
          <span className="text-xs text-muted-foreground">{t('srtPageHelp')}</span>
        </div>
      ) : null}
    </div>
  );
}
