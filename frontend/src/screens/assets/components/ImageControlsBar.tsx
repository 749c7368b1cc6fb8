import { ChevronDown, ImagePlay, Square } from 'lucide-react';
import { useId } from 'react';
import { useTranslation } from '../../../i18n';
import {
  Button,
  Checkbox,
  cn,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Spinner,
} from '../../../ui';
import { imageModelKey } from '../../workspace';
import type { ImageControls, ImageRunKind } from '../operations';

// The "图片" group of the operations panel: the model, "生成全部", the "单类生成" menu, "跳过已有"
// and "停止". Projects that keep only a main image per character have no turnaround entry, and
// their main-image entry reads "生角色图".

export interface ImageControlsBarProps {
  controls: ImageControls;
  mainOnly: boolean;
  className?: string;
}

const SINGLE_KINDS: readonly { kind: Exclude<ImageRunKind, 'all'>; key: string }[] = [
  { kind: 'character-main', key: 'characterMain' },
  { kind: 'character-three-view', key: 'characterThreeView' },
  { kind: 'scene', key: 'scene' },
  { kind: 'prop', key: 'prop' },
  { kind: 'wardrobe', key: 'wardrobe' },
];

export function ImageControlsBar({ controls: c, mainOnly, className }: ImageControlsBarProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.images' });
  const id = useId();
  const { models } = c;
  const entries = SINGLE_KINDS.filter(({ kind }) => !(mainOnly && kind === 'character-three-view'));
  const singleRunning = entries.some(({ kind }) => c.runningKinds.has(kind));
  const placeholder = models.isLoading ? t('models.loading') : t('models.notLoaded');

  return (
    <div role="group" aria-labelledby={`${id}-label`} className={cn('flex flex-wrap items-center gap-2', className)}>
      <span id={`${id}-label`} className="text-sm font-medium">
        {t('bar.group')}
      </span>
      <Select value={models.chosenKey ?? ''} onValueChange={models.choose} disabled={c.settingsLocked || models.options.length === 0}>
        <SelectTrigger aria-label={t('bar.model')} className="h-8 w-48">
          <SelectValue placeholder={placeholder} />
        </SelectTrigger>
        <SelectContent>
          {models.options.map((option) => (
            <SelectItem key={imageModelKey(option)} value={imageModelKey(option)}>
              {option.name}
              {option.subtitle ? <span className="ml-1 text-xs text-muted-foreground">{option.subtitle}</span> : null}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
      {models.problem ? (
        <span role="alert" className="text-xs text-destructive">
          {models.problem}
        </span>
      ) : null}
      <Button size="sm" disabled={!c.canGenerate} onClick={() => void c.generate('all')} aria-busy={c.runningKinds.has('all') || undefined}>
        {c.runningKinds.has('all') ? <Spinner /> : <ImagePlay aria-hidden />}
        {t('bar.generateAll')}
      </Button>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button size="sm" variant="outline" disabled={!c.canGenerate} aria-busy={singleRunning || undefined}>
            {singleRunning ? <Spinner /> : null}
            {t('bar.singleKind')}
            <ChevronDown aria-hidden />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start">
          {entries.map(({ kind, key }) => (
            <DropdownMenuItem key={kind} disabled={!c.canGenerate} onSelect={() => void c.generate(kind)}>
              {c.runningKinds.has(kind) ? <Spinner /> : null}
              {t(`bar.${mainOnly && kind === 'character-main' ? 'characterMainOnly' : key}`)}
            </DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
      <div className="flex items-center gap-1.5">
        <Checkbox
          id={`${id}-skip`}
          checked={c.skipExisting}
          disabled={c.settingsLocked}
          onCheckedChange={(value) => c.setSkipExisting(value === true)}
        />
        <label htmlFor={`${id}-skip`} className="text-sm">
          {t('bar.skipExisting')}
        </label>
      </div>
      {c.stopVisible ? (
        <Button size="sm" variant="outline" disabled={c.stopPending} onClick={c.stop}>
          {c.stopPending ? <Spinner /> : <Square aria-hidden />}
          {c.stopPending ? t('bar.stopping') : t('bar.stop')}
        </Button>
      ) : null}
    </div>
  );
}
