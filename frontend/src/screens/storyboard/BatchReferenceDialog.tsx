import { ChevronDown, ChevronRight } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { episodeTag } from '../../lib/shotIds';
import { Button, Checkbox, cn, Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle, focusRing } from '../../ui';
import { textLanguage } from '../assets';
import { ASSET_GROUPS, assetGroupLabel, compareByGroupAndName, shotCurrentReferences, type SelectableAsset } from './model/references';
import type { ShotRecord } from './model/shots';
import './model/language';

// "批量编辑参考图": shots chosen by episode on the left; on the right the references to delete
// (those the chosen shots use) and to add (every selectable asset). Saving keeps the shot
// selection and clears the chosen references.

export interface BatchReferenceDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  shots: readonly ShotRecord[];
  selectable: readonly SelectableAsset[];
  busy?: boolean;
  /** Resolves the number of shots changed, or null when nothing was saved. */
  onSave(shots: ShotRecord[], added: SelectableAsset[], deleted: SelectableAsset[]): Promise<number | null>;
}

const toggled = <T,>(set: ReadonlySet<T>, value: T, on: boolean) => {
  const next = new Set(set);
  if (on) next.add(value);
  else next.delete(value);
  return next;
};

function AssetChoices({
  title,
  assets,
  chosen,
  onChange,
}: {
  title: string;
  assets: readonly SelectableAsset[];
  chosen: ReadonlySet<string>;
  onChange(next: ReadonlySet<string>): void;
}) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'storyboard.shots.batch' });
  const language = textLanguage(i18n.language);
  return (
    <fieldset className="flex flex-col gap-2">
      <legend className="text-sm font-medium">{title}</legend>
      {ASSET_GROUPS.map((group) => {
        const members = assets.filter((a) => a.group === group);
        return (
          <div key={group} className="flex flex-col gap-1">
            <span className="text-xs text-muted-foreground">{assetGroupLabel(language, group)}</span>
            {members.length === 0 ? (
              <span className="text-xs text-muted-foreground">{t('none')}</span>
            ) : (
              <div className="flex flex-wrap gap-1">
                {members.map((asset) => (
                  <label key={asset.id} className="flex items-center gap-1 rounded border border-border px-2 py-1 text-xs">
                    <Checkbox checked={chosen.has(asset.id)} onCheckedChange={(on) => onChange(toggled(chosen, asset.id, on === true))} />
                    {asset.displayName}
                  </label>
                ))}
              </div>
            )}
          </div>
        );
      })}
    </fieldset>
  );
}

export function BatchReferenceDialog({ open, onOpenChange, shots, selectable, busy, onSave }: BatchReferenceDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'storyboard.shots.batch' });
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [collapsed, setCollapsed] = useState<ReadonlySet<number>>(new Set());
  const [added, setAdded] = useState<ReadonlySet<string>>(new Set());
  const [deleted, setDeleted] = useState<ReadonlySet<string>>(new Set());
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    if (!open) return;
    setSelected(new Set());
    setCollapsed(new Set());
    setAdded(new Set());
    setDeleted(new Set());
  }, [open]);

  const episodes = useMemo(() => {
    const byEpisode = new Map<number, ShotRecord[]>();
    for (const shot of shots) byEpisode.set(shot.partNum, [...(byEpisode.get(shot.partNum) ?? []), shot]);
    return [...byEpisode.entries()].sort((a, b) => a[0] - b[0]);
  }, [shots]);
  const chosenShots = useMemo(() => shots.filter((shot) => selected.has(shot.sceneId)), [shots, selected]);
  const present = useMemo(() => {
    const byId = new Map<string, SelectableAsset>();
    for (const shot of chosenShots)
      for (const asset of shotCurrentReferences(shot, selectable)) if (!byId.has(asset.id)) byId.set(asset.id, asset);
    return [...byId.values()].sort(compareByGroupAndName);
  }, [chosenShots, selectable]);
  const addedAssets = selectable.filter((a) => added.has(a.id));
  const deletedAssets = present.filter((a) => deleted.has(a.id));
  const separator = t('footerSeparator');
  const footerShots = episodes
    .map(([episode, list]) => ({ episode, n: list.filter((s) => selected.has(s.sceneId)).length }))
    .filter(({ n }) => n > 0)
    .map(({ episode, n }) => t('footerEpisode', { episode: episodeTag(episode), n }))
    .join(separator);

  const save = async () => {
    setSaving(true);
    try {
      const result = await onSave(chosenShots, addedAssets, deletedAssets);
      if (result !== null) {
        setAdded(new Set());
        setDeleted(new Set());
      }
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      {/* A closed dialog builds none of its rows: the page draws it at every change of its shots. */}
      {open && (
        <DialogContent className="flex max-h-[90vh] w-[min(56rem,calc(100vw-2rem))] flex-col" aria-describedby={undefined}>
          <DialogHeader>
            <DialogTitle>{t('title')}</DialogTitle>
          </DialogHeader>
          <div className="grid min-h-0 flex-1 grid-cols-2 gap-4 overflow-hidden">
            <section aria-label={t('selectShots')} className="flex min-h-0 flex-col gap-2 overflow-y-auto">
              <h3 className="text-sm font-medium">{t('selectShots')}</h3>
              {episodes.map(([episode, list]) => {
                const label = episodeTag(episode);
                const count = list.filter((s) => selected.has(s.sceneId)).length;
                const isCollapsed = collapsed.has(episode);
                return (
                  <div key={episode} className="rounded-md border border-border p-2">
                    <div className="flex items-center gap-2">
                      <Checkbox
                        aria-label={t('selectEpisode', { episode: label })}
                        checked={count === list.length ? true : count > 0 ? 'indeterminate' : false}
                        onCheckedChange={(on) => {
                          const next = new Set(selected);
                          for (const s of list) {
                            if (on === true) next.add(s.sceneId);
                            else next.delete(s.sceneId);
                          }
                          setSelected(next);
                        }}
                      />
                      <button
                        type="button"
                        aria-expanded={!isCollapsed}
                        aria-label={t('toggleEpisode', { episode: label })}
                        className={cn('flex flex-1 items-center gap-2 text-left text-sm', focusRing)}
                        onClick={() => setCollapsed(toggled(collapsed, episode, !isCollapsed))}
                      >
                        {isCollapsed ? <ChevronRight aria-hidden className="size-4" /> : <ChevronDown aria-hidden className="size-4" />}
                        <span className="font-medium">{label}</span>
                        <span className="text-xs text-muted-foreground">{t('shotCount', { n: list.length })}</span>
                        <span className="text-xs text-muted-foreground">{t('selectedCount', { n: count })}</span>
                      </button>
                    </div>
                    {isCollapsed ? null : (
                      <ul className="mt-1 flex flex-col gap-1 pl-6">
                        {list.map((shot) => (
                          <li key={shot.sceneId}>
                            <label className="flex items-center gap-2 text-xs">
                              <Checkbox
                                checked={selected.has(shot.sceneId)}
                                onCheckedChange={(on) => setSelected(toggled(selected, shot.sceneId, on === true))}
                              />
                              <span className="font-mono">{shot.sceneId}</span>
                              <span className="truncate">{shot.title}</span>
                            </label>
                          </li>
                        ))}
                      </ul>
                    )}
                  </div>
                );
              })}
            </section>
            <div className="flex min-h-0 flex-col gap-4 overflow-y-auto">
              <AssetChoices title={t('deleteReferences')} assets={present} chosen={deleted} onChange={setDeleted} />
              <AssetChoices title={t('addReferences')} assets={selectable} chosen={added} onChange={setAdded} />
            </div>
          </div>
          <div className="flex flex-col gap-1 text-xs text-muted-foreground" aria-live="polite">
            <span>{footerShots || t('noSelection')}</span>
            <span>{t('added', { names: addedAssets.map((a) => a.displayName).join(separator) })}</span>
            <span>{t('deleted', { names: deletedAssets.map((a) => a.displayName).join(separator) })}</span>
          </div>
          <DialogFooter>
            <Button type="button" variant="outline" onClick={() => onOpenChange(false)}>
              {t('close')}
            </Button>
            <Button
              type="button"
              disabled={busy || saving || chosenShots.length === 0 || (addedAssets.length === 0 && deletedAssets.length === 0)}
              onClick={() => void save()}
            >
              {t('save')}
            </Button>
          </DialogFooter>
        </DialogContent>
      )}
    </Dialog>
  );
}
