import { Box, Clapperboard, Ellipsis, Mountain, Pencil, RefreshCw, Shirt, User } from 'lucide-react';
import { useEffect, useRef, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger, cn, focusRing } from '../../../ui';
import type { AssetItem } from '../model/items';
import { assetSlotKey, kindLabel, type CardKind } from '../model/records';
import { textLanguage } from '../model/texts';
import { cardMenus, isNarratorItem, isSourceOnlyItem, type CardAction, type MenuEntry } from './cardMenus';
import { ImageTile } from './ImageTile';
import { localFileUrl, projectFilePath, withVersion } from './media';
import { ReferenceVideoTile } from './ReferenceVideoTile';
import { revealInStrip, useDragScroll } from './useDragScroll';
import { VoiceArea } from './VoicePlayers';

// One asset on the assets page: header with its menus, the key texts, its pictures, video and
// voice, and for redraw targets the source asset it was drawn from. The card only shows and asks:
// every action is a callback of the page, and an entry whose callback is absent stays disabled.

export type CardActionHandlers = Partial<Record<CardAction, (item: AssetItem) => void>>;

export interface CardPreviewImage {
  path: string;
  label: string;
  /** Window title: the asset's name, " - " and the label. */
  title: string;
}

export interface AssetCardProps {
  item: AssetItem;
  /** Redraw projects: the source asset paired with this target. */
  sourceItem?: AssetItem | null;
  projectPath: string | null | undefined;
  /** The project keeps only a portrait per character (no turnarounds). */
  mainOnly?: boolean;
  /** Slot keys (kind:slot:name) whose image is being generated. */
  generatingSlots?: ReadonlySet<string>;
  /** Errors per slot key. */
  slotErrors?: ReadonlyMap<string, string>;
  imageVersion?(path: string): string | number | null | undefined;
  voiceGenerating?: boolean;
  voiceError?: string | null;
  aiRefining?: boolean;
  actions?: CardActionHandlers;
  onEdit?(item: AssetItem): void;
  /** Opens the editor with the source asset. */
  onOpenSource?(source: AssetItem): void;
  onPreviewImages?(images: CardPreviewImage[], startIndex: number): void;
  onPlayVideo?(path: string, isLocal: boolean, item: AssetItem): void;
  onVoiceError?(text: string): void;
  className?: string;
}

const KIND_ICONS: Record<CardKind, typeof User> = { character: User, scene: Mountain, prop: Box, wardrobe: Shirt };

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '');

/** The card location text without its own label (everything up to the first colon). */
export function usageValue(locationText: string): string {
  const match = /[:：]/.exec(locationText);
  return (match ? locationText.slice(match.index + 1) : locationText).trim();
}

/** Wardrobe shots: from–to, one id when equal, else what the subtitle says after its label. */
export function wardrobeShots(item: Pick<AssetItem, 'raw' | 'subtitle'>): string {
  const from = text(item.raw?.from_sc);
  const to = text(item.raw?.to_sc) || from;
  if (from) return from === to ? from : `${from}–${to}`;
  const match = /(?:本套服装适用分镜|Scenes for this wardrobe)\s*[:：]\s*(.*)$/.exec(item.subtitle ?? '');
  return match ? match[1].trim() : '';
}

function Field({ label, value }: { label: string; value: string }) {
  return (
    <div className="min-w-0">
      <dt className="text-xs text-muted-foreground">{label}</dt>
      <dd className="line-clamp-1 text-sm break-all" title={value}>
        {value || '—'}
      </dd>
    </div>
  );
}

function ActionMenu({
  label,
  icon,
  entries,
  item,
  actions,
  entryText,
}: {
  label: string;
  icon: ReactNode;
  entries: MenuEntry[];
  item: AssetItem;
  actions: CardActionHandlers;
  entryText(entry: MenuEntry): string;
}) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="ghost" size="icon" aria-label={label} title={label} className="size-7">
          {icon}
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        {entries.map((entry) => {
          const handler = actions[entry.action];
          return (
            <DropdownMenuItem
              key={entry.action}
              destructive={entry.destructive}
              disabled={!handler || Boolean(entry.busy)}
              onSelect={() => handler?.(item)}
            >
              {entryText(entry)}
            </DropdownMenuItem>
          );
        })}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function AssetCard({
  item,
  sourceItem,
  projectPath,
  mainOnly = false,
  generatingSlots,
  slotErrors,
  imageVersion,
  voiceGenerating = false,
  voiceError,
  aiRefining = false,
  actions = {},
  onEdit,
  onOpenSource,
  onPreviewImages,
  onPlayVideo,
  onVoiceError,
  className,
}: AssetCardProps) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'assets.card' });
  const language = textLanguage(i18n.language);
  const kindText = kindLabel(item.kind, language);
  const sourceOnly = isSourceOnlyItem(item);
  const narrator = isNarratorItem(item);

  const slot = (name: string) => assetSlotKey(item.kind, name, item.name);
  const mainKey = slot('main');
  const threeViewKey = slot('three-view');
  const assetKey = slot('asset');
  const generating = (key: string) => generatingSlots?.has(key) ?? false;
  const errorOf = (key: string) => slotErrors?.get(key) ?? null;
  const threeViewError = errorOf(threeViewKey);

  const menus = cardMenus(item, mainOnly, {
    main: generating(mainKey),
    threeView: generating(threeViewKey),
    asset: generating(assetKey),
    voice: voiceGenerating,
    aiRefining,
  });
  const entryText = (entry: MenuEntry) => {
    if (entry.action === 'aiRefine' && aiRefining) return t('aiRefining');
    if (entry.action === 'mergeKind' || entry.action === 'deleteKind') return t(entry.action, { kind: kindText });
    return t(entry.action);
  };

  // ---- media strip ----
  const strip = useRef<HTMLDivElement>(null);
  const turnaroundTile = useRef<HTMLDivElement>(null);
  const drag = useDragScroll(strip);
  useEffect(() => {
    if (threeViewError && strip.current && turnaroundTile.current) revealInStrip(strip.current, turnaroundTile.current);
  }, [threeViewError]);

  type Tile = { key: string; path: string; label: string; slotKey: string; ref?: typeof turnaroundTile };
  const tiles: Tile[] = [];
  if (!sourceOnly && !narrator) {
    if (item.kind === 'character') {
      tiles.push({ key: 'main', path: item.imagePath, label: t('portrait'), slotKey: mainKey });
      if (!mainOnly) {
        tiles.push({
          key: 'three-view',
          path: item.threeViewImagePath,
          label: t('turnaround'),
          slotKey: threeViewKey,
          ref: turnaroundTile,
        });
      }
    } else if (item.kind === 'wardrobe') {
      if (mainOnly) tiles.push({ key: 'main', path: item.imagePath, label: t('wardrobeImage'), slotKey: mainKey });
      else
        tiles.push({
          key: 'three-view',
          path: item.threeViewImagePath || item.imagePath,
          label: t('wardrobeTurnaround'),
          slotKey: threeViewKey,
        });
    } else {
      tiles.push({ key: 'asset', path: item.imagePath, label: t('assetImage'), slotKey: assetKey });
    }
  }
  const previewable = tiles.filter((tile) => tile.path);
  const previewList: CardPreviewImage[] = previewable.map((tile) => ({
    path: tile.path,
    label: tile.label,
    title: `${item.name} - ${tile.label}`,
  }));
  const previewAt = (tile: Tile) => (onPreviewImages ? () => onPreviewImages(previewList, previewable.indexOf(tile)) : undefined);
  const hasVideo = (item.kind === 'character' || item.kind === 'wardrobe') && Boolean(item.referenceVideoPath);

  // ---- details ----
  const raw = item.raw ?? {};
  const title = item.kind === 'scene' ? text(raw.group) || item.name : item.name;
  const colon = t('labelColon');
  const usage =
    item.kind === 'character'
      ? { label: t('usageDialogue'), value: usageValue(item.cardLocationText) }
      : item.kind === 'wardrobe'
        ? { label: t('usageShots'), value: wardrobeShots(item) }
        : { label: t('usageAppearance'), value: usageValue(item.cardLocationText) };
  let fields: [string, string][];
  if (item.kind === 'character')
    fields = [
      [t('background'), item.subtitle],
      [t('description'), item.description],
    ];
  else if (item.kind === 'scene') {
    const status = text(raw.status);
    const type = item.subtitle && status ? `${item.subtitle}（${status}）` : item.subtitle || status;
    fields = [
      [t('sceneType'), type],
      [t('sceneDescription'), item.description],
    ];
  } else if (item.kind === 'prop')
    fields = [
      [t('propBackground'), item.subtitle],
      [t('propDescription'), item.description],
    ];
  else {
    fields = [
      [t('wardrobeReason'), text(raw.redesign_reason) || t('noWardrobeReason')],
      [t('clothing'), text(raw.clothing) || item.description],
    ];
  }

  const Icon = KIND_ICONS[item.kind];
  // A voice made again under the same name plays afresh, as a redrawn picture shows afresh.
  const voiceUrl = item.voicePath ? localFileUrl(projectFilePath(projectPath, item.voicePath)) : undefined;
  const voiceVersion = item.voicePath ? imageVersion?.(item.voicePath) : undefined;
  const voiceSrc = voiceUrl && voiceVersion ? withVersion(voiceUrl, voiceVersion) : voiceUrl;

  return (
    <article
      aria-label={title === item.name ? `${kindText} ${title}` : `${kindText} ${title}（${item.name}）`}
      data-testid="asset-card"
      className={cn(
        'flex min-w-0 flex-col gap-1.5 overflow-hidden rounded-lg border border-border bg-card p-2.5 text-card-foreground',
        className,
      )}
    >
      <header className="flex items-center gap-2">
        <Icon className="size-4 shrink-0 text-muted-foreground" role="img" aria-label={kindText} />
        <h3 className="min-w-0 flex-1 truncate text-sm font-semibold" title={title}>
          {title}
        </h3>
        {menus.sourceOnly && (
          <span className="rounded-full border border-border bg-muted px-2 py-0.5 text-xs text-muted-foreground">{t('pendingBadge')}</span>
        )}
        {!menus.sourceOnly && (
          <Button
            variant="ghost"
            size="icon"
            className="size-7"
            aria-label={t('edit', { kind: kindText, name: item.name })}
            title={t('edit', { kind: kindText, name: item.name })}
            disabled={!onEdit}
            onClick={() => onEdit?.(item)}
          >
            <Pencil aria-hidden />
          </Button>
        )}
        {menus.regenerateButton && (
          <Button
            variant="ghost"
            size="icon"
            className="size-7"
            aria-label={t('regenerateImage', { name: item.name })}
            title={t('regenerateImage', { name: item.name })}
            disabled={!actions.regenerateImage || Boolean(menus.regenerateButton.busy)}
            onClick={() => actions.regenerateImage?.(item)}
          >
            <RefreshCw aria-hidden />
          </Button>
        )}
        {menus.regenerate && (
          <ActionMenu
            label={t('regenerateMenu', { name: item.name })}
            icon={<RefreshCw aria-hidden />}
            entries={menus.regenerate}
            item={item}
            actions={actions}
            entryText={entryText}
          />
        )}
        <ActionMenu
          label={t('moreMenu', { name: item.name })}
          icon={<Ellipsis aria-hidden />}
          entries={menus.more}
          item={item}
          actions={actions}
          entryText={entryText}
        />
      </header>

      <dl className="grid gap-1.5">
        {item.kind === 'scene' && (
          <div className="text-sm">
            <dt className="sr-only">{t('area')}</dt>
            <dd>
              {t('area')}
              {item.name}
            </dd>
          </div>
        )}
        <div className="flex gap-1 text-xs">
          <dt className="text-muted-foreground">
            {usage.label}
            {colon}
          </dt>
          <dd className="min-w-0 truncate" title={usage.value}>
            {usage.value || '—'}
          </dd>
        </div>
      </dl>
      <dl className="grid grid-cols-2 gap-2">
        {fields.map(([label, value]) => (
          <Field key={label} label={label} value={value} />
        ))}
      </dl>

      {sourceOnly ? (
        <p className="rounded-md border border-dashed border-border p-3 text-center text-xs text-muted-foreground">{t('targetPending')}</p>
      ) : narrator ? (
        <div className="flex flex-col gap-2">
          <p className="flex flex-col rounded-md border border-dashed border-border p-3 text-center text-xs text-muted-foreground">
            <span>{t('noImageNeeded')}</span>
            <span>{t('narratorOnly')}</span>
          </p>
          <VoiceArea name={item.name} src={voiceSrc} generating={voiceGenerating} error={voiceError} onError={onVoiceError} />
        </div>
      ) : (
        <div className="flex flex-col gap-2">
          <div
            ref={strip}
            role="group"
            aria-label={t('mediaStrip', { name: item.name })}
            data-testid="asset-media-strip"
            className="flex cursor-grab gap-2 overflow-x-auto pb-0.5 select-none active:cursor-grabbing"
            onMouseDown={drag.onMouseDown}
            onClickCapture={drag.onClickCapture}
          >
            {tiles.map((tile) => (
              <div key={tile.key} ref={tile.ref} data-slot={tile.key} className="shrink-0">
                <ImageTile
                  className="w-28"
                  projectPath={projectPath}
                  path={tile.path}
                  label={tile.label}
                  version={tile.path ? imageVersion?.(tile.path) : undefined}
                  generating={generating(tile.slotKey)}
                  error={errorOf(tile.slotKey)}
                  onPreview={tile.path ? previewAt(tile) : undefined}
                />
              </div>
            ))}
            {hasVideo && (
              <ReferenceVideoTile
                className="w-28"
                projectPath={projectPath}
                videoPath={item.referenceVideoPath}
                thumbnailPath={item.referenceVideoThumbnailPath}
                isLocal={item.referenceVideoIsLocal}
                onPlay={onPlayVideo ? () => onPlayVideo(item.referenceVideoPath, item.referenceVideoIsLocal, item) : undefined}
              />
            )}
          </div>
          {item.kind === 'character' && (
            <VoiceArea name={item.name} src={voiceSrc} generating={voiceGenerating} error={voiceError} onError={onVoiceError} />
          )}
        </div>
      )}

      {sourceItem && !sourceOnly && (
        <button
          type="button"
          disabled={!onOpenSource}
          onClick={() => onOpenSource?.(sourceItem)}
          title={t('openSource', { name: sourceItem.name })}
          className={cn(
            'flex flex-col gap-1 rounded-md border border-border bg-muted/40 p-2 text-left text-xs enabled:hover:bg-muted',
            focusRing,
          )}
        >
          <span className="flex items-center gap-1 font-medium">
            <Clapperboard className="size-3.5" aria-hidden />
            {t('sourceAsset')}
            <span className="text-muted-foreground">· {kindLabel(sourceItem.kind, language)}</span>
          </span>
          <span className="truncate font-medium">{sourceItem.name}</span>
          {sourceItem.subtitle && <span className="truncate text-muted-foreground">{sourceItem.subtitle}</span>}
          <span className="line-clamp-2 text-muted-foreground">{sourceItem.description || t('noDescription')}</span>
        </button>
      )}
    </article>
  );
}
