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
  Spinner,
} from '../../../ui';
import type { AssetItem } from '../model/items';
import type { FormField, FormValues } from '../model/records';
import { usageValue } from './AssetCard';
import { localFileUrl, projectFilePath } from './media';
import { CompactVoicePlayer } from './VoicePlayers';

// The edit dialog of one card: its fields by kind, what the storyboards say of it (read only),
// its pictures (each opens the image preview), the redraw source above the form, and the AI
// draft with an optional content description. A source-only card opens read-only.

export const textAreaClass = cn(
  'min-h-20 w-full rounded-md border border-border bg-card px-3 py-2 text-sm shadow-xs',
  'placeholder:text-muted-foreground read-only:bg-muted/40 disabled:cursor-not-allowed disabled:opacity-50',
  focusRing,
);

/** Keys shown side by side with the key after them. */
const PAIRED: ReadonlySet<string> = new Set(['group', 'type', 'from_sc']);

export interface FormFieldsProps {
  idPrefix: string;
  fields: readonly FormField[];
  values: FormValues;
  /** Keys shown but not edited. */
  readOnlyKeys?: ReadonlySet<string>;
  readOnly?: boolean;
  disabled?: boolean;
  placeholders?: Readonly<Record<string, string>>;
  onChange(key: string, value: string): void;
}

/** The labelled inputs of a form; some pairs share a row. */
export function FormFields({ idPrefix, fields, values, readOnlyKeys, readOnly, disabled, placeholders, onChange }: FormFieldsProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets' });
  const one = (field: FormField) => {
    const id = `${idPrefix}-${field.key}`;
    const locked = readOnly || readOnlyKeys?.has(field.key);
    const common = {
      id,
      value: values[field.key] ?? '',
      readOnly: locked,
      disabled,
      placeholder: placeholders?.[field.key],
      onChange: (event: { target: { value: string } }) => onChange(field.key, event.target.value),
    };
    return (
      <div key={field.key} className="flex min-w-0 flex-1 flex-col gap-1.5">
        <label htmlFor={id} className="text-sm font-medium">
          {t(field.labelKey)}
        </label>
        {field.multiline ? <textarea rows={3} className={textAreaClass} {...common} /> : <Input autoComplete="off" {...common} />}
      </div>
    );
  };
  const rows: ReactNode[] = [];
  for (let i = 0; i < fields.length; i += 1) {
    const field = fields[i];
    const next = fields[i + 1];
    if (PAIRED.has(field.key) && next) {
      rows.push(
        <div key={`${field.key}-row`} className="flex flex-col gap-4 sm:flex-row">
          {one(field)}
          {one(next)}
        </div>,
      );
      i += 1;
    } else rows.push(one(field));
  }
  return <div className="flex flex-col gap-4">{rows}</div>;
}

export interface MediaEntry {
  path: string;
  label: string;
  /** Pictures open the preview; other media show their file name. */
  kind: 'image' | 'audio';
}

/** The pictures and voice an asset has, in the order the panel shows them. */
export function mediaEntriesOf(
  item: AssetItem,
  characterMainImage: string,
  labels: Record<'portrait' | 'turnaround' | 'referenceVideo' | 'voice' | 'assetImage' | 'characterMain' | 'wardrobeTurnaround', string>,
): MediaEntry[] {
  const image = (path: string, label: string): MediaEntry[] => (path ? [{ path, label, kind: 'image' }] : []);
  switch (item.kind) {
    case 'character':
      return [
        ...image(item.imagePath, labels.portrait),
        ...image(item.threeViewImagePath, labels.turnaround),
        ...image(item.referenceVideoThumbnailPath, labels.referenceVideo),
        ...(item.voicePath ? [{ path: item.voicePath, label: labels.voice, kind: 'audio' as const }] : []),
      ];
    case 'wardrobe':
      return [...image(characterMainImage, labels.characterMain), ...image(item.imagePath, labels.wardrobeTurnaround)];
    default:
      return image(item.imagePath, labels.assetImage);
  }
}

function MediaPanel({
  entries,
  projectPath,
  onPreview,
}: {
  entries: MediaEntry[];
  projectPath: string;
  onPreview(entries: MediaEntry[], index: number): void;
}) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.edit.dialog' });
  const images = entries.filter((entry) => entry.kind === 'image');
  return (
    <section aria-label={t('media')} className="flex w-full flex-col gap-3 sm:w-56 sm:shrink-0">
      <h3 className="text-sm font-medium">{t('media')}</h3>
      {entries.length === 0 && (
        <p className="flex items-center gap-2 rounded-md border border-dashed border-border p-4 text-sm text-muted-foreground">
          <ImageOff className="size-4" aria-hidden />
          {t('noMedia')}
        </p>
      )}
      {entries.map((entry) =>
        entry.kind === 'image' ? (
          <button
            key={`${entry.label}-${entry.path}`}
            type="button"
            aria-label={t('openPreview', { label: entry.label })}
            className={cn('flex flex-col gap-1 rounded-md border border-border bg-card p-1 text-left', focusRing)}
            onClick={() => onPreview(images, images.indexOf(entry))}
          >
            <img
              src={localFileUrl(projectFilePath(projectPath, entry.path))}
              alt=""
              className="aspect-square w-full rounded object-cover"
            />
            <span className="px-1 text-xs text-muted-foreground">{entry.label}</span>
          </button>
        ) : (
          <div
            key={`${entry.label}-${entry.path}`}
            className="flex items-center justify-between gap-2 rounded-md border border-border bg-card p-2 text-xs"
          >
            <span className="font-medium">{entry.label}</span>
            <CompactVoicePlayer src={localFileUrl(projectFilePath(projectPath, entry.path)) ?? ''} name={entry.label} />
          </div>
        ),
      )}
    </section>
  );
}

export interface EditAssetDialogProps {
  open: boolean;
  item: AssetItem | null;
  sourceItem?: AssetItem | null;
  sourceOnly: boolean;
  title: string;
  kindLabel: string;
  fields: readonly FormField[];
  values: FormValues;
  mediaEntries: MediaEntry[];
  projectPath: string;
  drafting: boolean;
  saving: boolean;
  /** The "内容描述" step is shown. */
  contentStep: boolean;
  contentDescription: string;
  /** Wardrobes have no AI draft. */
  canDraft: boolean;
  onChange(key: string, value: string): void;
  onContentDescription(text: string): void;
  onAiAssist(): void;
  onGenerate(): void;
  onSave(): void;
  onClose(): void;
  onPreview(entries: MediaEntry[], index: number): void;
}

export function EditAssetDialog(props: EditAssetDialogProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.edit.dialog' });
  const { t: tCard } = useTranslation(undefined, { keyPrefix: 'assets.card' });
  const id = useId();
  const { item, sourceItem, sourceOnly, drafting, saving } = props;
  const locked = drafting || saving;
  const extras: { label: string; value: string }[] = [];
  if (item?.kind === 'character' && item.cardLocationText)
    extras.push({ label: t('dialogueLocation'), value: usageValue(item.cardLocationText) });
  if ((item?.kind === 'scene' || item?.kind === 'prop') && item.storyboardPartsText)
    extras.push({ label: t('partLocation'), value: item.storyboardPartsText });

  return (
    <Dialog open={props.open} onOpenChange={(next) => !next && !locked && props.onClose()}>
      <DialogContent
        className="max-h-[90vh] w-[min(52rem,calc(100vw-2rem))] overflow-y-auto"
        aria-busy={locked || undefined}
        onEscapeKeyDown={(event) => locked && event.preventDefault()}
      >
        <DialogHeader>
          <DialogTitle>{props.title}</DialogTitle>
          <DialogDescription>{sourceOnly ? t('readOnlySubtitle') : t('editSubtitle')}</DialogDescription>
        </DialogHeader>
        {item && (
          <div className="flex flex-col gap-4 sm:flex-row">
            <div className="flex min-w-0 flex-1 flex-col gap-4">
              {sourceItem && (
                <section aria-labelledby={`${id}-source`} className="rounded-md border border-border bg-muted/30 p-3 text-sm">
                  <h3 id={`${id}-source`} className="mb-1 font-medium">
                    {t('sourceHeading', { kind: props.kindLabel })}
                  </h3>
                  <p className="font-medium">{sourceItem.name}</p>
                  {sourceItem.description && <p className="mt-1 whitespace-pre-wrap text-muted-foreground">{sourceItem.description}</p>}
                </section>
              )}
              <FormFields
                idPrefix={id}
                fields={props.fields}
                values={props.values}
                readOnly={sourceOnly}
                disabled={locked}
                onChange={props.onChange}
              />
              {extras.map((extra) => (
                <p key={extra.label} className="text-sm">
                  <span className="font-medium">{extra.label}</span>
                  {tCard('labelColon')}
                  <span className="text-muted-foreground">{extra.value}</span>
                </p>
              ))}
              {!sourceOnly && props.canDraft && props.contentStep && (
                <div className="flex flex-col gap-1.5">
                  <label htmlFor={`${id}-content`} className="text-sm font-medium">
                    {t('contentDescription')}
                  </label>
                  <div className="flex flex-col gap-2 sm:flex-row">
                    <Input
                      id={`${id}-content`}
                      value={props.contentDescription}
                      placeholder={t('contentPlaceholder')}
                      disabled={locked}
                      autoComplete="off"
                      className="flex-1"
                      onChange={(event) => props.onContentDescription(event.target.value)}
                    />
                    <Button variant="secondary" disabled={locked} aria-busy={drafting || undefined} onClick={props.onGenerate}>
                      {drafting ? <Spinner /> : <Sparkles aria-hidden />}
                      {t('generate')}
                    </Button>
                  </div>
                </div>
              )}
            </div>
            <MediaPanel entries={props.mediaEntries} projectPath={props.projectPath} onPreview={props.onPreview} />
          </div>
        )}
        <DialogFooter>
          {sourceOnly ? (
            <Button onClick={props.onClose}>{t('close')}</Button>
          ) : (
            <>
              {props.canDraft && (
                <Button variant="secondary" className="sm:mr-auto" disabled={locked} onClick={props.onAiAssist}>
                  <Sparkles aria-hidden />
                  {t('aiAssist')}
                </Button>
              )}
              <Button variant="outline" disabled={locked} onClick={props.onClose}>
                {t('cancel')}
              </Button>
              <Button disabled={locked} aria-busy={saving || undefined} onClick={props.onSave}>
                {saving && <Spinner />}
                {t('save')}
              </Button>
            </>
          )}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
