import { useTranslation } from 'react-i18next';
import { cn, focusRing } from '../../../ui';

// An image in the asset editor: click to preview it, or a text when there is none.

export interface ImageBoxProps {
  /** Page address of the image. */
  src?: string | null;
  alt: string;
  emptyText: string;
  onPreview?(): void;
  className?: string;
}

export function ImageBox({ src, alt, emptyText, onPreview, className }: ImageBoxProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.tiles' });
  const box = 'flex aspect-[4/3] items-center justify-center overflow-hidden rounded-md border border-border bg-muted';
  if (!src) return <div className={cn(box, 'text-sm text-muted-foreground', className)}>{emptyText}</div>;
  const preview = t('preview', { label: alt });
  return (
    <button
      type="button"
      onClick={onPreview}
      disabled={!onPreview}
      aria-label={preview}
      title={preview}
      className={cn(box, 'enabled:cursor-zoom-in', focusRing, className)}
    >
      <img src={src} alt={alt} className="size-full object-contain" draggable={false} />
    </button>
  );
}
