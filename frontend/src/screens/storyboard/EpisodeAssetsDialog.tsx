import { lazy, Suspense, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { episodeTag } from '../../lib/shotIds';
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Spinner } from '../../ui';
import { textLanguage, type RequestedAssetAction } from '../assets';
import { ASSET_GROUPS, assetGroupLabel, type EpisodeAsset } from './model/references';
import './model/language';

// "<EPxx>资产": the characters, outfits, scenes and props one episode uses, with the shots they
// appear in. "编辑" and "合并" hand the asset to the assets page's own editor, mounted here in
// action-only mode; when it has changed something, the storyboard page reloads quietly.

export interface EpisodeAssetsDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  projectId: string;
  /** The assets section the editor belongs to. */
  assetsSection: { id: string; title: string };
  episode: number | null;
  entries: readonly EpisodeAsset[];
  /** Called once the asset editor saved or merged; the page reloads silently. */
  onAssetsChanged(): void;
  onPreviewImage?(entry: EpisodeAsset): void;
}

let requestCounter = 0;

// The detail lines carry the system's Chinese labels (and 是/否 for flags); they are shown in the
// interface language by the key each stands for, and other labels (an entry's own keys) as they are.
const DETAIL_LABEL_KEYS: Readonly<Record<string, string>> = {
  背景: 'background',
  描述: 'description',
  详细描述: 'detailDescription',
  外观: 'appearance',
  服装: 'clothing',
  性格: 'personality',
  身份: 'identity',
  职业: 'occupation',
  年龄: 'age',
  性别: 'gender',
  是否人形: 'humanShape',
  类型: 'type',
  空间锚点: 'anchor',
  状态: 'status',
  所属场景: 'sceneGroup',
  起始分镜: 'fromShot',
  结束分镜: 'toShot',
  角色: 'role',
  生效范围: 'range',
};
const FLAG_KEYS: Readonly<Record<string, string>> = { 是: 'yes', 否: 'no' };

// The asset editor is the assets section's own page: it loads with that section's chunk, when
// first asked for, so the storyboard section's chunk never carries it.
const AssetsPage = lazy(async () => ({ default: (await import('../assets')).AssetsPage }));

export function EpisodeAssetsDialog({
  open,
  onOpenChange,
  projectId,
  assetsSection,
  episode,
  entries,
  onAssetsChanged,
  onPreviewImage,
}: EpisodeAssetsDialogProps) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'storyboard.shots.episodeAssets' });
  const language = textLanguage(i18n.language);
  const [request, setRequest] = useState<RequestedAssetAction | null>(null);
  const [pending, setPending] = useState<RequestedAssetAction['action'] | null>(null);
  // The editor stays mounted once asked for, so its dialog outlives a click elsewhere.
  const [editorMounted, setEditorMounted] = useState(false);
  const changed = useRef(onAssetsChanged);
  useEffect(() => {
    changed.current = onAssetsChanged;
  }, [onAssetsChanged]);

  const ask = (entry: EpisodeAsset, action: RequestedAssetAction['action']) => {
    requestCounter += 1;
    setRequest({
      id: `storyboard-episode-asset-${requestCounter}`,
      action,
      kind: entry.group === '换装' ? 'wardrobe' : entry.kind,
      name: entry.name,
      wardrobeIdentity: entry.wardrobe ?? null,
    });
    setPending(action);
    setEditorMounted(true);
  };

  const detailLabel = (label: string) => (DETAIL_LABEL_KEYS[label] ? t(`detail.${DETAIL_LABEL_KEYS[label]}`) : label);
  const detailValue = (value: string) => (FLAG_KEYS[value] ? t(`detail.${FLAG_KEYS[value]}`) : value);
  const title = episode ? t('title', { episode: episodeTag(episode) }) : t('titleNoEpisode');
  return (
    <>
      <Dialog open={open} onOpenChange={onOpenChange}>
        <DialogContent className="flex max-h-[90vh] w-[min(56rem,calc(100vw-2rem))] flex-col">
          <DialogHeader>
            <DialogTitle>{title}</DialogTitle>
            <DialogDescription>{t('description')}</DialogDescription>
          </DialogHeader>
          {pending ? (
            <p role="status" className="flex items-center gap-2 text-sm text-muted-foreground">
              <Spinner />
              {pending === 'merge' ? t('loadingMerge') : t('opening')}
            </p>
          ) : null}
          <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto">
            {ASSET_GROUPS.map((group) => {
              const label = assetGroupLabel(language, group);
              const members = entries.filter((entry) => entry.group === group);
              return (
                <section key={group} aria-label={label} className="flex flex-col gap-2">
                  <h3 className="text-sm font-medium">{label}</h3>
                  {members.length === 0 ? (
                    <p className="text-xs text-muted-foreground">{t('emptyGroup', { group: label })}</p>
                  ) : (
                    <ul className="grid grid-cols-[repeat(auto-fill,minmax(260px,1fr))] gap-3">
                      {members.map((entry) => (
                        <li
                          key={`${entry.group}:${entry.name}`}
                          data-testid="episode-asset"
                          className="flex gap-3 rounded-md border border-border bg-card p-2"
                        >
                          {entry.imageAsset ? (
                            <button
                              type="button"
                              className="size-24 shrink-0 overflow-hidden rounded bg-muted"
                              onClick={() => onPreviewImage?.(entry)}
                            >
                              <img
                                src={entry.imageAsset.previewUrl}
                                alt={entry.displayName}
                                loading="lazy"
                                className="size-full object-cover"
                              />
                            </button>
                          ) : (
                            <div className="flex size-24 shrink-0 items-center justify-center rounded bg-muted p-1 text-center text-xs text-muted-foreground">
                              {t('noImage')}
                            </div>
                          )}
                          <div className="flex min-w-0 flex-1 flex-col gap-1 text-xs">
                            <span className="truncate text-sm font-medium">{entry.displayName}</span>
                            {entry.details.length === 0 ? (
                              <span className="text-muted-foreground">{t('noDetails')}</span>
                            ) : (
                              <dl className="flex flex-col gap-0.5">
                                {entry.details.map((line) => (
                                  <div key={line.label} className="flex gap-1">
                                    <dt className="shrink-0 text-muted-foreground">
                                      {detailLabel(line.label)}
                                      {t('labelColon')}
                                    </dt>
                                    <dd className="break-words">{detailValue(line.value)}</dd>
                                  </div>
                                ))}
                              </dl>
                            )}
                            <span>
                              <span className="text-muted-foreground">
                                {t('appearsIn')}
                                {t('labelColon')}
                              </span>
                              {entry.sceneIds.join(t('idSeparator'))}
                            </span>
                            <div className="mt-auto flex gap-1">
                              <Button
                                type="button"
                                size="sm"
                                variant="outline"
                                aria-label={t('editFor', { name: entry.displayName })}
                                onClick={() => ask(entry, 'edit')}
                              >
                                {t('edit')}
                              </Button>
                              <Button
                                type="button"
                                size="sm"
                                variant="outline"
                                aria-label={t('mergeFor', { name: entry.displayName })}
                                onClick={() => ask(entry, 'merge')}
                              >
                                {t('merge')}
                              </Button>
                            </div>
                          </div>
                        </li>
                      ))}
                    </ul>
                  )}
                </section>
              );
            })}
          </div>
          <DialogFooter>
            <Button type="button" variant="outline" onClick={() => onOpenChange(false)}>
              {t('close')}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
      {editorMounted ? (
        <Suspense fallback={null}>
          <AssetsPage
            projectId={projectId}
            section={assetsSection}
            actionOnly
            requestedAssetAction={request}
            onRequestedAssetActionConsumed={(id) => {
              if (request?.id === id) setPending(null);
            }}
            onAssetMutationComplete={() => changed.current()}
          />
        </Suspense>
      ) : null}
    </>
  );
}
