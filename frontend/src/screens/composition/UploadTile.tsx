import { ImagePlus, X } from 'lucide-react';
import { useId } from 'react';
import { cn, focusRing } from '../../ui';
import type { CoverImage } from './model/cover';

// One picture of the cover form: an empty tile picks it, a filled one shows it (a click opens
// the preview window) with a button that takes it away.

export interface UploadTileTexts {
  title: string;
  hint: string;
  pick: string;
  preview: string;
  remove: string;
}

export interface UploadTileProps {
  texts: UploadTileTexts;
  image: CoverImage | null;
  disabled?: boolean;
  onPick(): void;
  onPreview(): void;
  onRemove(): void;
  testId?: string;
}

export function UploadTile({ texts, image, disabled = false, onPick, onPreview, onRemove, testId }: UploadTileProps) {
  const headingId = useId();
  const hintId = useId();
  return (
    <section
      aria-labelledby={headingId}
      className="flex min-w-0 flex-col gap-2 rounded-lg border border-border bg-card p-3"
      data-testid={testId}
    >
      <header className="flex flex-col gap-0.5">
        <h3 id={headingId} className="text-sm font-semibold">
          {texts.title}
        </h3>
        <p id={hintId} className="text-xs text-muted-foreground">
          {texts.hint}
        </p>
      </header>
      {image ? (
        <div className="relative">
          <button
            type="button"
            onClick={onPreview}
            aria-label={texts.preview}
            title={image.path}
            className={cn(
              'flex h-44 w-full items-center justify-center overflow-hidden rounded-md border border-border bg-muted',
              focusRing,
            )}
          >
            {image.previewUrl ? (
              <img src={image.previewUrl} alt="" className="size-full object-contain" draggable={false} />
            ) : (
              <ImagePlus className="size-8 text-muted-foreground" aria-hidden />
            )}
          </button>
          <button
            type="button"
            onClick={onRemove}
            disabled={disabled}
            aria-label={texts.remove}
            className={cn(
              'absolute top-2 right-2 flex size-7 items-center justify-center rounded-full bg-card/90 text-foreground shadow-sm',
              'hover:text-destructive disabled:opacity-50',
              focusRing,
            )}
          >
            <X className="size-4" aria-hidden />
          </button>
          <p className="mt-1 truncate text-xs text-foreground" title={image.path}>
            {image.name}
          </p>
        </div>
      ) : (
        <button
          type="button"
          onClick={onPick}
          disabled={disabled}
          aria-describedby={hintId}
          className={cn(
            'flex h-44 w-full flex-col items-center justify-center gap-2 rounded-md border border-dashed border-border bg-muted/40 text-sm text-muted-foreground',
            'hover:border-primary hover:text-foreground disabled:opacity-50',
            focusRing,
          )}
        >
          <ImagePlus className="size-8" aria-hidden />
          {texts.pick}
        </button>
      )}
    </section>
  );
}
