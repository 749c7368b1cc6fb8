import { ChevronDown } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Button, Checkbox, Popover, PopoverContent, PopoverTrigger, Spinner, ToggleGroup, ToggleGroupItem } from '../../ui';
import { FAST_STYLE, PREMIUM_STYLE, type StoryboardStyle } from './data/generation';
import { episodeLabel } from './model/shots';
import { notStoryboardedText, type EpisodeOption } from './model/texts';
// The family's texts join the tables before the first draw.
import './model/language';

// The storyboard page's action bar: in normal projects the episode picker with its note about
// episodes not yet storyboarded, the pacing mode, "开始拆分", "停止生成" and the overwrite check
// box; in redraw projects the source-group picker and "生成目标分镜"; and "优化分镜" (not on the
// reference-image page). The page owns every choice and the flows.

export interface GenerationBarData {
  redraw: boolean;
  /** The reference-image page: the pacing follows the project's mode and there is no optimisation. */
  referenceImage: boolean;
  /** Episodes that have a script part or a storyboard. */
  episodes: readonly number[];
  selectedEpisodes: ReadonlySet<number>;
  /** Episodes with a script part and no storyboard. */
  notStoryboarded: readonly number[];
  style: StoryboardStyle;
  overwrite: boolean;
  /** Redraw source groups by name, with their episodes. */
  sources: readonly { name: string; episode: number }[];
  selectedSources: ReadonlySet<string>;
  /** A generation (normal or redraw) runs. */
  generating: boolean;
}

export interface GenerationBarHandlers {
  onSelectedEpisodesChange(next: ReadonlySet<number>): void;
  onStyleChange(style: StoryboardStyle): void;
  onOverwriteChange(value: boolean): void;
  onSelectedSourcesChange(next: ReadonlySet<string>): void;
  onGenerate(): void;
  onStop(): void;
  onGenerateRedraw(): void;
  onOptimise(): void;
}

export interface GenerationBarProps extends GenerationBarHandlers {
  data: GenerationBarData;
  /** Another page task runs: the starting buttons wait. */
  busy: boolean;
}

interface PickerProps<V> {
  label: string;
  allLabel: string;
  options: readonly EpisodeOption[];
  values: readonly V[];
  selected: ReadonlySet<V>;
  disabled: boolean;
  onChange(next: ReadonlySet<V>): void;
}

function Picker<V>({ label, allLabel, options, values, selected, disabled, onChange }: PickerProps<V>) {
  const all = values.length > 0 && values.every((value) => selected.has(value));
  const toggle = (value: V, on: boolean) => {
    const next = new Set(selected);
    if (on) next.add(value);
    else next.delete(value);
    onChange(next);
  };
  return (
    <Popover>
      <PopoverTrigger asChild>
        <Button variant="outline" size="sm" disabled={disabled}>
          {label}
          <ChevronDown aria-hidden />
        </Button>
      </PopoverTrigger>
      <PopoverContent className="max-h-80 w-56 overflow-auto p-2">
        <label className="flex items-center gap-2 rounded px-2 py-1 text-sm font-medium">
          <Checkbox checked={all} onCheckedChange={(value) => onChange(value === true ? new Set(values) : new Set())} />
          {allLabel}
        </label>
        {options.map((option, index) => (
          <label key={option.value} className="flex items-center gap-2 rounded px-2 py-1 text-sm">
            <Checkbox checked={selected.has(values[index])} onCheckedChange={(value) => toggle(values[index], value === true)} />
            {option.label}
          </label>
        ))}
      </PopoverContent>
    </Popover>
  );
}

export function GenerationBar({ data, busy, ...on }: GenerationBarProps) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'storyboard.generation.bar' });
  const language = i18n.language.startsWith('en') ? 'en' : 'zh';
  const starting = busy || data.generating;
  const note = data.redraw ? '' : notStoryboardedText(data.notStoryboarded, language);

  return (
    <div className="flex flex-wrap items-center gap-3">
      {data.redraw ? (
        <>
          <Picker
            label={t('chooseSource')}
            allLabel={t('allEpisodes')}
            options={data.sources.map((source) => ({ value: source.name, label: `${episodeLabel(source.episode)} ${source.name}` }))}
            values={data.sources.map((source) => source.name)}
            selected={data.selectedSources}
            disabled={starting}
            onChange={on.onSelectedSourcesChange}
          />
          <Button size="sm" disabled={starting || data.selectedSources.size === 0} onClick={on.onGenerateRedraw}>
            {data.generating ? <Spinner /> : null}
            {t('redrawGenerate')}
          </Button>
        </>
      ) : (
        <>
          <Picker
            label={t('chooseEpisode')}
            allLabel={t('allEpisodes')}
            options={data.episodes.map((episode) => ({ value: String(episode), label: episodeLabel(episode) }))}
            values={data.episodes}
            selected={data.selectedEpisodes}
            disabled={starting}
            onChange={on.onSelectedEpisodesChange}
          />
          {note ? <span className="text-sm text-destructive">{note}</span> : null}
          {data.referenceImage ? (
            <span className="text-sm text-muted-foreground">{t('taskModeLine', { mode: t('taskMode'), value: t('autoMode') })}</span>
          ) : (
            <ToggleGroup
              type="single"
              aria-label={t('pacing')}
              value={data.style}
              disabled={starting}
              onValueChange={(value) => {
                if (value === PREMIUM_STYLE || value === FAST_STYLE) on.onStyleChange(value);
              }}
            >
              <ToggleGroupItem value={PREMIUM_STYLE}>{t('premium')}</ToggleGroupItem>
              <ToggleGroupItem value={FAST_STYLE}>{t('fast')}</ToggleGroupItem>
            </ToggleGroup>
          )}
          <Button size="sm" disabled={starting} onClick={on.onGenerate}>
            {data.generating ? <Spinner /> : null}
            {t('generate')}
          </Button>
          <Button variant="outline" size="sm" disabled={!data.generating} onClick={on.onStop}>
            {t('stop')}
          </Button>
          <label className="flex items-center gap-2 text-sm">
            <Checkbox checked={data.overwrite} disabled={starting} onCheckedChange={(value) => on.onOverwriteChange(value === true)} />
            {t('overwrite')}
          </label>
        </>
      )}
      {data.referenceImage ? null : (
        <div className="flex items-center gap-2">
          <Button variant="secondary" size="sm" disabled={starting} onClick={on.onOptimise}>
            {t('optimise')}
          </Button>
          <span className="text-xs text-muted-foreground">{t('optimiseHint')}</span>
        </div>
      )}
    </div>
  );
}
