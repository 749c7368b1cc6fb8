import { ChevronLeft, ChevronRight, ExternalLink, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useState, type KeyboardEvent, type SyntheticEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { settingsApi } from '../../services/native';
import { projectStore } from '../../services/projects';
import { centerWindow, closeOwnWindow, currentWindowLabel, emit, listen, setWindowSize, setWindowTitle, type Unlisten } from '../../shell';
import { Button } from '../../ui';
import { logRefusal, PREVIEW_LOG_TARGET } from './log';
import { fitWindowToImage } from './model/fit';
import { clampIndex, mediaFileName, nonBlank, usableItems, type MediaItem } from './model/media';
import { originalTarget } from './model/original';

export const GALLERY_REQUEST_EVENT = 'image-preview-gallery-request';
export const GALLERY_RESPONSE_EVENT = 'image-preview-gallery-response';

export interface ImagePreviewProps {
  /** The single item of the window's address. */
  item: MediaItem;
  /** The gallery the address carried. */
  gallery?: readonly MediaItem[];
  /** Key under which the opening window hands out the whole gallery. */
  galleryKey?: string;
  initialIndex?: number;
  /** Title when the item has none. */
  title?: string;
}

interface GalleryResponse {
  galleryKey?: unknown;
  items?: unknown;
}

// The gallery the opening window keeps under our key, asked for once. A refusal to listen or
// to send leaves the preview with what its address carried.
function useRequestedGallery(galleryKey: string | undefined, ask: boolean): MediaItem[] | null {
  const [received, setReceived] = useState<MediaItem[] | null>(null);
  useEffect(() => {
    if (!galleryKey || !ask) return;
    let live = true;
    let stop: Unlisten | undefined;
    void (async () => {
      try {
        const unlisten = await listen<GalleryResponse>(GALLERY_RESPONSE_EVENT, ({ payload }) => {
          if (payload && payload.galleryKey === galleryKey && Array.isArray(payload.items)) setReceived(payload.items as MediaItem[]);
        });
        if (!live) return unlisten();
        stop = unlisten;
        await emit(GALLERY_REQUEST_EVENT, { galleryKey, targetLabel: currentWindowLabel() });
      } catch (error) {
        logRefusal(PREVIEW_LOG_TARGET, 'gallery request', error);
      }
    })();
    return () => {
      live = false;
      stop?.();
    };
  }, [galleryKey, ask]);
  return received;
}

// The image preview window: one picture or a gallery, the window sized to the picture.
export function ImagePreview({ item, gallery, galleryKey, initialIndex = 0, title: givenTitle }: ImagePreviewProps) {
  const { t } = useTranslation('translation', { keyPrefix: 'viewers.preview' });
  const fromAddress = useMemo(() => usableItems(gallery, item), [gallery, item]);
  const received = useRequestedGallery(nonBlank(galleryKey), (gallery?.length ?? 0) <= 1);
  // A received gallery with nothing usable leaves the address's items.
  const shown = useMemo(() => {
    const usable = (received ?? []).filter((entry) => !!entry && nonBlank(entry.source) !== undefined);
    return usable.length > 0 ? usable : fromAddress;
  }, [received, fromAddress]);

  const [index, setIndex] = useState(() => clampIndex(initialIndex, shown.length));
  useEffect(() => setIndex(clampIndex(initialIndex, shown.length)), [initialIndex, shown.length]);
  const last = shown.length - 1;
  const current = shown[Math.min(index, last)];

  const title = nonBlank(current.title) ?? nonBlank(givenTitle) ?? t('defaultTitle');
  useEffect(() => {
    document.title = title;
    setWindowTitle(title).catch((error: unknown) => logRefusal(PREVIEW_LOG_TARGET, 'set window title', error));
  }, [title]);

  const fit = useCallback((event: SyntheticEvent<HTMLImageElement>) => {
    const image = event.currentTarget;
    const size = fitWindowToImage({
      imageWidth: image.naturalWidth,
      imageHeight: image.naturalHeight,
      screenWidth: window.screen?.availWidth,
      screenHeight: window.screen?.availHeight,
    });
    void (async () => {
      await setWindowSize(size.width, size.height).catch((error: unknown) => logRefusal(PREVIEW_LOG_TARGET, 'set window size', error));
      await centerWindow().catch((error: unknown) => logRefusal(PREVIEW_LOG_TARGET, 'center window', error));
    })();
  }, []);

  const openOriginal = async () => {
    const target = originalTarget(current);
    try {
      if (target.kind === 'local') await projectStore.openLocalPath(target.path);
      else if (target.kind === 'external') await settingsApi.openExternal(target.url);
      else toast.error(t('noOriginal'));
    } catch (error) {
      toast.error(t('openFailed', { error: errorText(error) }));
    }
  };

  const close = () => closeOwnWindow().catch((error: unknown) => toast.error(t('closeFailed', { error: errorText(error) })));

  const go = (next: number) => setIndex(clampIndex(next, shown.length));
  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.key === 'ArrowLeft' && index > 0) go(index - 1);
    else if (event.key === 'ArrowRight' && index < last) go(index + 1);
  };

  return (
    <section aria-label={title} onKeyDown={onKeyDown} className="flex h-screen flex-col bg-background text-foreground">
      {/* The padding and the button bar are the frame the window fit leaves around the picture. */}
      <div className="flex min-h-0 flex-1 items-center justify-center p-[9px]">
        <img
          key={current.source}
          src={current.source}
          alt={mediaFileName(current)}
          onLoad={fit}
          className="max-h-full max-w-full object-contain"
        />
      </div>
      <div className="flex h-[44px] shrink-0 items-center justify-center gap-2 border-t border-border bg-card px-3">
        <Button variant="outline" size="sm" disabled={index <= 0} onClick={() => go(index - 1)}>
          <ChevronLeft aria-hidden />
          {t('previous')}
        </Button>
        {shown.length > 1 && (
          <span className="text-xs text-muted-foreground tabular-nums">
            {index + 1} / {shown.length}
          </span>
        )}
        <Button variant="outline" size="sm" disabled={index >= last} onClick={() => go(index + 1)}>
          {t('next')}
          <ChevronRight aria-hidden />
        </Button>
        <Button variant="outline" size="sm" onClick={() => void openOriginal()}>
          <ExternalLink aria-hidden />
          {t('original')}
        </Button>
        <Button variant="secondary" size="sm" onClick={() => void close()}>
          <X aria-hidden />
          {t('close')}
        </Button>
      </div>
    </section>
  );
}
