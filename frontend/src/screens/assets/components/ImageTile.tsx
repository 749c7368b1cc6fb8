import { ImageOff, Loader2, TriangleAlert } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { cn, focusRing, useNearViewport } from '../../../ui';
import { isTimeoutText, localFileUrl, projectFilePath, withVersion } from './media';

// One asset picture on a card. A regenerated image keeps its file name, so with a version the
// tile fetches the file afresh (no cache, `v` in the address) and shows the fetched bytes; the
// object URL is released when the picture changes or the tile goes away.

export type TileLabelPlacement = 'footer' | 'overlay' | 'hidden';

export interface ImageTileProps {
  projectPath: string | null | undefined;
  /** Project-relative path of the image; empty when there is none. */
  path: string | null | undefined;
  label: string;
  labelPlacement?: TileLabelPlacement;
  /** Changes whenever the file is rewritten; without it the file's address is used as is. */
  version?: string | number | null;
  generating?: boolean;
  error?: string | null;
  onPreview?(): void;
  className?: string;
}

type Picture = { kind: 'none' } | { kind: 'loading' } | { kind: 'ready'; src: string };

function usePicture(url: string | undefined, version: string | number | null | undefined, near: boolean): Picture {
  const [picture, setPicture] = useState<Picture>({ kind: 'none' });
  const versioned = version !== undefined && version !== null && version !== '';
  useEffect(() => {
    if (!url) {
      setPicture({ kind: 'none' });
      return;
    }
    if (!versioned) {
      setPicture({ kind: 'ready', src: url });
      return;
    }
    if (!near) {
      setPicture({ kind: 'loading' });
      return;
    }
    const address = withVersion(url, version);
    let cancelled = false;
    let objectUrl: string | undefined;
    setPicture({ kind: 'loading' });
    fetch(address, { cache: 'no-store' })
      .then(async (response) => {
        if (!response.ok) throw new Error(`HTTP ${response.status}`);
        const blob = await response.blob();
        if (cancelled) return;
        objectUrl = URL.createObjectURL(blob);
        setPicture({ kind: 'ready', src: objectUrl });
      })
      .catch(() => {
        if (!cancelled) setPicture({ kind: 'ready', src: address });
      });
    return () => {
      cancelled = true;
      if (objectUrl) URL.revokeObjectURL(objectUrl);
    };
  }, [url, version, versioned, near]);
  return picture;
}

export function ImageTile({
  projectPath,
  path,
  label,
  labelPlacement = 'footer',
  version,
  generating = false,
  error,
  onPreview,
  className,
}: ImageTileProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.tiles' });
  const box = useRef<HTMLDivElement>(null);
  const url = localFileUrl(projectFilePath(projectPath, path));
  const versioned = version !== undefined && version !== null && version !== '';
  const near = useNearViewport(box, Boolean(url) && versioned);
  const picture = usePicture(url, version, near);
  const errorText = (error ?? '').trim();

  const failure = errorText ? (
    <>
      <TriangleAlert className="size-5 shrink-0" aria-hidden />
      <span className="line-clamp-3 break-all">{errorText}</span>
      {isTimeoutText(errorText) && <span className="text-muted-foreground">{t('timeoutTip')}</span>}
    </>
  ) : null;

  let body;
  if (generating) {
    body = (
      <div role="status" className="flex flex-col items-center gap-1 text-center text-xs text-muted-foreground">
        <Loader2 className="size-5 animate-spin" aria-hidden />
        <span>{t('generatingImage')}</span>
        <span>{t('pleaseWait')}</span>
      </div>
    );
  } else if (failure && picture.kind !== 'ready') {
    body = (
      <div role="alert" className="flex flex-col items-center gap-1 px-2 text-center text-xs text-destructive">
        {failure}
      </div>
    );
  } else if (picture.kind === 'loading') {
    body = (
      <div role="status" className="flex flex-col items-center gap-1 text-center text-xs text-muted-foreground">
        <Loader2 className="size-5 animate-spin" aria-hidden />
        <span>{t('refreshingImage')}</span>
        <span>{t('pleaseWait')}</span>
      </div>
    );
  } else if (picture.kind === 'ready') {
    const preview = t('preview', { label });
    body = (
      <button
        type="button"
        onClick={onPreview}
        disabled={!onPreview}
        aria-label={preview}
        title={preview}
        className={cn('size-full enabled:cursor-zoom-in', focusRing)}
      >
        <img src={picture.src} alt={label} className="size-full object-contain" draggable={false} />
      </button>
    );
    // A failed attempt leaves the picture it had: shown, with the failure over it.
    if (failure) {
      body = (
        <>
          {body}
          <div
            role="alert"
            className="pointer-events-none absolute inset-x-0 top-0 flex items-start gap-1 bg-background/90 px-1.5 py-1 text-left text-xs text-destructive"
          >
            {failure}
          </div>
        </>
      );
    }
  } else {
    body = (
      <div className="flex flex-col items-center gap-1 text-xs text-muted-foreground">
        <ImageOff className="size-5" aria-hidden />
        <span>{t('noImage')}</span>
      </div>
    );
  }

  return (
    <figure className={cn('flex shrink-0 flex-col gap-1', className ?? 'w-40')} data-testid="asset-image-tile">
      <div
        ref={box}
        className="relative flex aspect-[4/3] items-center justify-center overflow-hidden rounded-md border border-border bg-muted"
      >
        {body}
        {labelPlacement === 'overlay' && (
          <span className="pointer-events-none absolute bottom-1 left-1 rounded bg-overlay px-1.5 py-0.5 text-xs text-white">{label}</span>
        )}
      </div>
      {labelPlacement === 'footer' && <figcaption className="truncate text-center text-xs text-muted-foreground">{label}</figcaption>}
    </figure>
  );
}
