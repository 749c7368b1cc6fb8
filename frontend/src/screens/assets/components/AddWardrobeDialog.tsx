import { ImageOff, Sparkles } from 'lucide-react';
import { useId, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import {
  Button,
  cn,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  focusRing,
  Input,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Spinner,
  ToggleGroup,
  ToggleGroupItem,
} from '../../../ui';
import { wardrobeRangeLabel, type ExistingWardrobeOption } from '../model/wardrobe';
import { existingStatus, hasFullRange, NO_SHOT } from './addWardrobeForm';
import { localFileUrl, projectFilePath } from './media';
import type { AddWardrobeController, WardrobeMethod } from './useAddWardrobe';

// The add-wardrobe dialog: character, EP and shot range, then either an AI design of the
// outfit or a wardrobe image the project already has for that character.

const textAreaClass = cn(
  'min-h-20 w-full rounded-md border border-border bg-card px-3 py-2 text-sm shadow-xs',
  'placeholder:text-muted-foreground disabled:cursor-not-allowed disabled:opacity-50',
  focusRing,
);

function Field({ id, label, children }: { id: string; label: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1.5">
      <label id={`${id}-label`} htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      {children}
    </div>
  );
}

function Thumbnail({ url }: { url: string | undefined }) {
  return url ? (
    <img src={url} alt="" className="size-7 shrink-0 rounded border border-border object-cover" />
  ) : (
    <span className="flex size-7 shrink-0 items-center justify-center rounded border border-border text-muted-foreground">
      <ImageOff className="size-3.5" aria-hidden />
    </span>
  );
}

function ExistingOption({ option, projectPath }: { option: ExistingWardrobeOption; projectPath: string | null | undefined }) {
  return (
    <span className="flex min-w-0 items-center gap-2">
      <Thumbnail url={localFileUrl(projectFilePath(projectPath, option.thumbnailPath))} />
      <span className="truncate">{wardrobeRangeLabel(option.partNum, option.fromSc, option.toSc)}</span>
      {' · '}
      <span className="truncate text-muted-foreground">{option.roleName}</span>
    </span>
  );
}

export interface AddWardrobeDialogProps {
  controller: AddWardrobeController;
  projectPath: string | null | undefined;
}

interface ShotSelectProps {
  id: string;
  label: string;
  placeholder: string;
  value: string;
  shots: readonly { id: string }[];
  disabled: boolean;
  onChange(id: string): void;
}

// One bound of the shot range; its placeholder entry clears the range.
function ShotSelect({ id, label, placeholder, value, shots, disabled, onChange }: ShotSelectProps) {
  return (
    <Field id={id} label={label}>
      <Select value={value} onValueChange={onChange} disabled={disabled}>
        <SelectTrigger id={id} aria-labelledby={`${id}-label`}>
          <SelectValue placeholder={placeholder} />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value={NO_SHOT} className="text-muted-foreground">
            {placeholder}
          </SelectItem>
          {shots.map((shot) => (
            <SelectItem key={shot.id} value={shot.id}>
              {shot.id}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </Field>
  );
}

export function AddWardrobeDialog({ controller: c, projectPath }: AddWardrobeDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.addWardrobe' });
  const id = useId();
  const ids = {
    name: `${id}-name`,
    episode: `${id}-episode`,
    start: `${id}-start`,
    end: `${id}-end`,
    method: `${id}-method`,
    requirement: `${id}-requirement`,
    reason: `${id}-reason`,
    clothing: `${id}-clothing`,
    existing: `${id}-existing`,
  };
  const { draft, episode, busy } = c;
  const shots = episode?.scenes ?? [];
  const ranged = hasFullRange(draft);
  const status = existingStatus(draft.name, ranged, c.options.length, Boolean(c.chosen));
  const canSave = !busy && !c.loading && Boolean(episode) && ranged && (c.method === 'ai' || Boolean(c.chosen?.thumbnailPath));

  return (
    <Dialog open={c.open} onOpenChange={(next) => !next && c.requestClose()}>
      <DialogContent
        className="w-[min(40rem,calc(100vw-2rem))]"
        aria-busy={busy || c.loading}
        onEscapeKeyDown={(event) => busy && event.preventDefault()}
      >
        <DialogHeader>
          <DialogTitle>{t('title')}</DialogTitle>
          <DialogDescription>{t('description')}</DialogDescription>
        </DialogHeader>

        <div className="flex flex-col gap-4">
          <Field id={ids.name} label={t('name')}>
            <Input
              id={ids.name}
              value={draft.name}
              placeholder={t('namePlaceholder')}
              disabled={busy}
              autoComplete="off"
              onChange={(event) => c.setName(event.target.value)}
            />
          </Field>

          <Field id={ids.episode} label={t('episode')}>
            <Select
              value={episode ? String(episode.partNum) : ''}
              onValueChange={c.chooseEpisode}
              disabled={busy || c.loading || c.episodes.length === 0}
            >
              <SelectTrigger id={ids.episode} aria-labelledby={`${ids.episode}-label`}>
                <SelectValue placeholder={c.loading ? t('episodeLoading') : t('episodePlaceholder')} />
              </SelectTrigger>
              <SelectContent>
                {c.episodes.map((e) => (
                  <SelectItem key={e.partNum} value={String(e.partNum)}>
                    {e.label}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </Field>

          {episode && shots.length > 0 && (
            <div className="grid gap-4 sm:grid-cols-2">
              <ShotSelect
                id={ids.start}
                label={t('start')}
                placeholder={t('startPlaceholder')}
                value={draft.fromSc}
                shots={shots}
                disabled={busy}
                onChange={c.chooseStart}
              />
              <ShotSelect
                id={ids.end}
                label={t('end')}
                placeholder={t('endPlaceholder')}
                value={draft.toSc}
                shots={shots}
                disabled={busy}
                onChange={c.chooseEnd}
              />
            </div>
          )}
          {episode && shots.length === 0 && <p className="text-sm text-destructive">{t('noShots')}</p>}

          <div className="flex flex-col gap-1.5">
            <span id={ids.method} className="text-sm font-medium">
              {t('method')}
            </span>
            <ToggleGroup
              type="single"
              value={c.method}
              onValueChange={(value) => value && c.setMethod(value as WardrobeMethod)}
              aria-labelledby={ids.method}
              disabled={busy}
              className="w-full"
            >
              <ToggleGroupItem value="ai" className="flex-1">
                {t('methodAi')}
              </ToggleGroupItem>
              <ToggleGroupItem value="existing" className="flex-1">
                {t('methodExisting')}
              </ToggleGroupItem>
            </ToggleGroup>
          </div>

          {c.method === 'ai' ? (
            <>
              <Field id={ids.requirement} label={t('requirement')}>
                <div className="flex flex-col gap-2 sm:flex-row">
                  <Input
                    id={ids.requirement}
                    value={draft.requirement}
                    placeholder={t('requirementPlaceholder')}
                    disabled={busy}
                    autoComplete="off"
                    className="flex-1"
                    onChange={(event) => c.setRequirement(event.target.value)}
                  />
                  <Button
                    variant="secondary"
                    disabled={busy || c.loading || !episode || !ranged}
                    aria-busy={c.generating}
                    onClick={() => void c.generate()}
                  >
                    {c.generating ? <Spinner /> : <Sparkles aria-hidden />}
                    {t('generate')}
                  </Button>
                </div>
              </Field>
              <Field id={ids.reason} label={t('reason')}>
                <textarea
                  id={ids.reason}
                  rows={3}
                  value={draft.redesignReason}
                  disabled={busy}
                  className={textAreaClass}
                  onChange={(event) => c.setReason(event.target.value)}
                />
              </Field>
              <Field id={ids.clothing} label={t('clothing')}>
                <textarea
                  id={ids.clothing}
                  rows={4}
                  value={draft.clothing}
                  disabled={busy}
                  className={textAreaClass}
                  onChange={(event) => c.setClothing(event.target.value)}
                />
              </Field>
            </>
          ) : (
            <Field id={ids.existing} label={t('existing')}>
              <Select value={c.chosen?.id ?? ''} onValueChange={c.chooseExisting} disabled={busy || !ranged || c.options.length === 0}>
                <SelectTrigger id={ids.existing} aria-labelledby={`${ids.existing}-label`} className="h-11">
                  <SelectValue placeholder={t('existingPlaceholder')} />
                </SelectTrigger>
                <SelectContent>
                  {c.options.map((option) => (
                    <SelectItem key={option.id} value={option.id}>
                      <ExistingOption option={option} projectPath={projectPath} />
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
              {!ranged && <p className="text-sm text-muted-foreground">{t('existingNeedsRange')}</p>}
              {status && (
                <p role="status" className="text-sm text-muted-foreground">
                  {t(`existingStatus.${status}`)}
                </p>
              )}
            </Field>
          )}
        </div>

        <DialogFooter>
          <Button variant="outline" disabled={busy} onClick={c.requestClose}>
            {t('cancel')}
          </Button>
          <Button disabled={!canSave} aria-busy={c.saving} onClick={() => void c.save()}>
            {c.saving && <Spinner />}
            {t('save')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
