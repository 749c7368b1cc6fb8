import { ImagePlus, Upload, X } from 'lucide-react';
import { useId, useRef } from 'react';
import { useTranslation } from '../../../i18n';
import { Button, cn, focusRing } from '../../../ui';
import { useFileDropZones } from '../../workspace';
import type { ImageReference } from '../useFreeImage';
import '../language';

// The reference pictures of image to image: picked with the file dialog or dropped on the area,
// each with its preview and a button that takes it away.

export interface ImageReferenceAreaProps {
  references: readonly ImageReference[];
  disabled?: boolean;
  onUpload(): void;
  onDrop(paths: string[]): void;
  onPreview(item: ImageReference): void;
  onRemove(item: ImageReference): void;
  onClear(): void;
}

const ZONE = 'references';

export function ImageReferenceArea({
  references,
  disabled = false,
  onUpload,
  onDrop,
  onPreview,
  onRemove,
  onClear,
}: ImageReferenceAreaProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'freeImage' });
  const headingId = useId();
  const zoneRef = useRef<HTMLDivElement>(null);
  const drops = useFileDropZones([{ id: ZONE, ref: zoneRef }], (_zone, paths) => onDrop(paths));
  const active = drops.activeZone === ZONE;
  return (
    <section
      aria-labelledby={headingId}
      className="flex flex-col gap-2 rounded-md border border-border p-3"
      data-testid="image-reference-area"
    >
      <div className="flex items-center gap-2">
        <h3 id={headingId} className="text-sm font-semibold">
          {t('references.heading')}
        </h3>
        <span className="text-xs text-muted-foreground tabular-nums">{t('references.count', { n: references.length })}</span>
        <div className="ml-auto flex gap-2">
          <Button variant="ghost" size="sm" onClick={onClear} disabled={disabled || references.length === 0}>
            {t('references.clear')}
          </Button>
          <Button variant="outline" size="sm" onClick={onUpload} disabled={disabled}>
            <Upload aria-hidden />
            {t('references.upload')}
          </Button>
        </div>
      </div>
      <div
        ref={zoneRef}
        {...drops.handlersFor(ZONE)}
        data-testid="image-reference-drop"
        className={cn(
          'min-h-28 rounded-md border border-dashed border-border bg-muted/30 p-2 transition-colors',
          active && 'border-primary bg-primary/10',
        )}
      >
        {references.length === 0 ? (
          <div className="flex h-24 flex-col items-center justify-center gap-1 text-xs text-muted-foreground">
            <ImagePlus className="size-6" aria-hidden />
            {t('references.empty')}
          </div>
        ) : (
          <ul className="grid grid-cols-[repeat(auto-fill,minmax(6.5rem,1fr))] gap-2">
            {references.map((item) => (
              <li key={item.path} className="relative flex flex-col gap-1">
                <button
                  type="button"
                  onClick={() => onPreview(item)}
                  aria-label={t('references.previewItem', { name: item.name })}
                  title={item.path}
                  className={cn(
                    'flex h-24 items-center justify-center overflow-hidden rounded-md border border-border bg-muted',
                    focusRing,
                  )}
                >
                  {item.previewUrl ? (
                    <img src={item.previewUrl} alt="" className="size-full object-cover" draggable={false} />
                  ) : (
                    <ImagePlus className="size-6 text-muted-foreground" aria-hidden />
                  )}
                </button>
                <button
                  type="button"
                  onClick={() => onRemove(item)}
                  disabled={disabled}
                  aria-label={t('references.remove', { name: item.name })}
                  className={cn(
                    'absolute top-1 right-1 flex size-6 items-center justify-center rounded-full bg-card/90 text-foreground shadow-sm',
                    'hover:text-destructive disabled:opacity-50',
                    focusRing,
                  )}
                >
                  <X className="size-3.5" aria-hidden />
                </button>
                <span className="truncate text-xs" title={item.path}>
                  {item.name}
                </span>
              </li>
            ))}
          </ul>
        )}
      </div>
    </section>
  );
}
