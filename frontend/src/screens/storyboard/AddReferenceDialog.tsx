import { useEffect, useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, focusRing } from '../../ui';
import { textLanguage } from '../assets';
import { ASSET_GROUPS, assetGroupLabel, type SelectableAsset } from './model/references';
import './model/language';

// "添加参考图": one of the project's assets the shot does not use yet, grouped as characters,
// outfits, scenes and props. The choice goes into the editor's draft.

export interface AddReferenceDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** The assets the shot does not name yet, in group and name order. */
  assets: readonly SelectableAsset[];
  onAdd(asset: SelectableAsset): void;
}

export function AddReferenceDialog({ open, onOpenChange, assets, onAdd }: AddReferenceDialogProps) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'storyboard.shots.addDialog' });
  const language = textLanguage(i18n.language);
  const pickerId = useId();
  const [chosen, setChosen] = useState('');
  useEffect(() => {
    if (open) setChosen(assets[0]?.id ?? '');
  }, [open, assets]);
  const asset = assets.find((a) => a.id === chosen);
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-md">
        <DialogHeader>
          <DialogTitle>{t('title')}</DialogTitle>
          <DialogDescription>{t('description')}</DialogDescription>
        </DialogHeader>
        {assets.length === 0 ? (
          <p className="text-sm text-muted-foreground">{t('empty')}</p>
        ) : (
          <div className="flex flex-col gap-1">
            <label htmlFor={pickerId} className="text-sm font-medium">
              {t('picker')}
            </label>
            <select
              id={pickerId}
              value={chosen}
              onChange={(event) => setChosen(event.target.value)}
              className={cn('h-9 rounded-md border border-border bg-card px-2 text-sm', focusRing)}
            >
              {ASSET_GROUPS.map((group) => {
                const members = assets.filter((a) => a.group === group);
                return members.length === 0 ? null : (
                  <optgroup key={group} label={assetGroupLabel(language, group)}>
                    {members.map((a) => (
                      <option key={a.id} value={a.id}>
                        {a.displayName}
                      </option>
                    ))}
                  </optgroup>
                );
              })}
            </select>
          </div>
        )}
        <DialogFooter>
          <Button type="button" variant="outline" onClick={() => onOpenChange(false)}>
            {t('cancel')}
          </Button>
          <Button
            type="button"
            disabled={!asset}
            onClick={() => {
              if (!asset) return;
              onAdd(asset);
              onOpenChange(false);
            }}
          >
            {t('add')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
