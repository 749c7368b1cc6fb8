import { CircleHelp } from 'lucide-react';
import { useId } from 'react';
import { useTranslation } from 'react-i18next';
import { episodeTag } from '../../../lib/shotIds';
import {
  Button,
  Checkbox,
  Popover,
  PopoverContent,
  PopoverTrigger,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Switch,
  Tooltip,
  TooltipContent,
  TooltipTrigger,
} from '../../../ui';
import { textLanguage } from '../../assets';
import { episodePickerLabel } from '../../groups';
import { videoClipModelKey, type VideoClipModelOption } from '../../workspace';
import '../model/language';

// Resolved by the build into this chunk's own reference to the icon file, so the clips chunk
// shares no module with the windows that show the same icon.
const appIcon = new URL('../../../assets/app-icon.png', import.meta.url).href;

// The section's top bar in three zones: the video model, grouping (its status line, the episodes
// to group and the grouping actions) and generation (the episodes to generate, start and stop and
// the run's options).

export interface EpisodePickerProps {
  label: string;
  episodes: readonly number[];
  /** The chosen episodes; none means all. */
  selected: readonly number[];
  onChange(selected: number[]): void;
  disabled?: boolean;
}

export function EpisodePicker({ label, episodes, selected, onChange, disabled }: EpisodePickerProps) {
  const { i18n } = useTranslation();
  const language = textLanguage(i18n.language);
  const toggle = (episode: number, on: boolean) =>
    onChange(on ? [...new Set([...selected, episode])].sort((a, b) => a - b) : selected.filter((entry) => entry !== episode));
  // The bar has two of these: each names what it picks for beside the episodes it holds.
  return (
    <span className="flex items-center gap-1.5">
      <span className="text-xs text-muted-foreground" aria-hidden>
        {label}
      </span>
      <Popover>
        <PopoverTrigger asChild>
          <Button
            variant="outline"
            size="sm"
            aria-label={i18n.t('clips.section.pickerLabel', { label, episodes: episodePickerLabel(selected, language) })}
            disabled={disabled}
          >
            {episodePickerLabel(selected, language)}
          </Button>
        </PopoverTrigger>
        <PopoverContent className="flex max-h-72 w-48 flex-col gap-1 overflow-y-auto p-2">
          {episodes.map((episode) => (
            <label key={episode} className="flex items-center gap-2 rounded px-1 py-0.5 text-sm hover:bg-accent">
              <Checkbox checked={selected.includes(episode)} onCheckedChange={(on) => toggle(episode, on === true)} />
              {episodeTag(episode)}
            </label>
          ))}
        </PopoverContent>
      </Popover>
    </span>
  );
}

/** What an option of the model list shows beside its name: its description (else its subtitle) and its service · task code · mode line. */
export function modelOptionDetails(option: VideoClipModelOption): { description: string; technical: string } {
  const description = option.description?.trim() || option.subtitle?.trim() || '';
  const technical = [option.service, option.task_code, option.mode]
    .map((part) => (typeof part === 'string' ? part.trim() : ''))
    .filter(Boolean)
    .join(' · ');
  return { description, technical };
}

/** One model of the list: the program icon and the name (all the closed list shows), then its details. */
function ModelItem({ option }: { option: VideoClipModelOption }) {
  const { description, technical } = modelOptionDetails(option);
  return (
    <SelectItem
      value={videoClipModelKey(option)}
      details={
        <>
          {description && <span className="line-clamp-2 pl-6 text-xs text-muted-foreground">{description}</span>}
          {technical && <span className="pl-6 font-mono text-[11px] text-muted-foreground">{technical}</span>}
        </>
      }
    >
      <span className="flex items-center gap-2">
        <img src={appIcon} alt="" width={16} height={16} className="size-4 shrink-0 rounded-sm" />
        {option.name}
      </span>
    </SelectItem>
  );
}

function Toggle({
  label,
  checked,
  onChange,
  disabled,
}: {
  label: string;
  checked: boolean;
  onChange(on: boolean): void;
  disabled?: boolean;
}) {
  const id = useId();
  return (
    <span className="flex items-center gap-1.5 text-sm">
      <Switch id={id} checked={checked} onCheckedChange={onChange} disabled={disabled} />
      <label htmlFor={id}>{label}</label>
    </span>
  );
}

function Zone({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section aria-label={title} className="flex min-w-0 flex-col gap-2 rounded-md border border-border p-3">
      <h3 className="text-xs font-medium text-muted-foreground">{title}</h3>
      <div className="flex flex-wrap items-center gap-2">{children}</div>
    </section>
  );
}

export interface TopBarProps {
  model: {
    options: readonly VideoClipModelOption[];
    selectedKey: string;
    loading: boolean;
    locked: boolean;
    onChange(key: string): void;
  };
  grouping: {
    statusLine: string;
    episodes: readonly number[];
    selected: readonly number[];
    onSelect(selected: number[]): void;
    running: boolean;
    skipGrouped: boolean;
    onSkipGrouped(on: boolean): void;
    onAiGroup(): void;
    onEdit(): void;
    locked: boolean;
  };
  generation: {
    episodes: readonly number[];
    selected: readonly number[];
    onSelect(selected: number[]): void;
    generating: boolean;
    stopPending: boolean;
    onStart(): void;
    onStop(): void;
    skipExisting: boolean;
    onSkipExisting(on: boolean): void;
    /** Absent when the model disables whitelisting. */
    autoWhitelist: boolean | null;
    onAutoWhitelist(on: boolean): void;
    tailFrame: boolean;
    onTailFrame(on: boolean): void;
    locked: boolean;
    /** No confirmed group to generate: "开始生成" is off and says why beside it. */
    noGroups: boolean;
  };
}

export function TopBar({ model, grouping, generation }: TopBarProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.section' });
  const empty = model.options.length === 0;
  return (
    <div className="grid grid-cols-1 gap-3 xl:grid-cols-[minmax(0,1fr)_minmax(0,2fr)_minmax(0,2fr)]">
      <Zone title={t('model.title')}>
        <Select value={model.selectedKey || undefined} onValueChange={model.onChange} disabled={model.locked || empty}>
          <SelectTrigger aria-label={t('model.title')} className="w-64">
            <SelectValue placeholder={model.loading ? t('model.loading') : t('model.none')} />
          </SelectTrigger>
          <SelectContent>
            {model.options.map((option) => (
              <ModelItem key={videoClipModelKey(option)} option={option} />
            ))}
          </SelectContent>
        </Select>
      </Zone>
      <Zone title={t('grouping.title')}>
        <p data-testid="grouping-status" className="basis-full text-xs text-muted-foreground">
          {grouping.statusLine}
        </p>
        <EpisodePicker
          label={t('grouping.picker')}
          episodes={grouping.episodes}
          selected={grouping.selected}
          onChange={grouping.onSelect}
          disabled={grouping.locked}
        />
        <Button size="sm" onClick={grouping.onAiGroup} disabled={grouping.locked || grouping.running}>
          {grouping.running ? t('grouping.aiRunning') : t('grouping.ai')}
        </Button>
        <Toggle
          label={t('grouping.skipGrouped')}
          checked={grouping.skipGrouped}
          onChange={grouping.onSkipGrouped}
          disabled={grouping.locked}
        />
        <Button size="sm" variant="outline" onClick={grouping.onEdit} disabled={grouping.locked}>
          {t('grouping.edit')}
        </Button>
      </Zone>
      <Zone title={t('generation.title')}>
        <EpisodePicker
          label={t('generation.picker')}
          episodes={generation.episodes}
          selected={generation.selected}
          onChange={generation.onSelect}
          disabled={generation.locked}
        />
        <Button
          size="sm"
          onClick={generation.onStart}
          disabled={generation.locked || generation.noGroups}
          aria-describedby={generation.noGroups ? 'clips-start-reason' : undefined}
        >
          {t('generation.start')}
        </Button>
        {generation.noGroups && (
          <span id="clips-start-reason" className="text-xs text-muted-foreground">
            {t('generation.noGroups')}
          </span>
        )}
        {generation.generating && !generation.stopPending && (
          <Button size="sm" variant="destructive" onClick={generation.onStop}>
            {t('generation.stop')}
          </Button>
        )}
        <Toggle label={t('generation.skipExisting')} checked={generation.skipExisting} onChange={generation.onSkipExisting} />
        {generation.autoWhitelist !== null && (
          <Toggle label={t('generation.autoWhitelist')} checked={generation.autoWhitelist} onChange={generation.onAutoWhitelist} />
        )}
        <span className="flex items-center gap-1">
          <Toggle label={t('generation.tailFrame')} checked={generation.tailFrame} onChange={generation.onTailFrame} />
          <Tooltip>
            <TooltipTrigger asChild>
              <button type="button" aria-label={t('generation.tailFrameHelpLabel')} className="text-muted-foreground">
                <CircleHelp className="size-4" aria-hidden />
              </button>
            </TooltipTrigger>
            <TooltipContent className="max-w-xs">{t('generation.tailFrameHelp')}</TooltipContent>
          </Tooltip>
        </span>
      </Zone>
    </div>
  );
}
