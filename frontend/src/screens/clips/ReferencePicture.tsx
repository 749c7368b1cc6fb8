import { Film, ImageOff, LoaderCircle } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { pictureUrl } from './model/media';
import { isLocalFile } from './model/referenceTiles';
import './model/language';

// The picture of a reference: the first of its preview paths that loads, the next one when a
// picture fails. A video whose pictures all fail gets its first frame through the thumbnail queue.

export interface ReferencePictureProps {
  shown: readonly string[];
  /** For a video, the file whose first frame stands in when no picture loads. */
  video?: string;
  extractThumbnail?: (videoPath: string) => Promise<string>;
  /**
   * Whether a video with no picture is said in words beside its icon. A preview button named for
   * what it opens shows the icon alone, so its visible content never says what its name does not.
   */
  captioned?: boolean;
}

type Fallback = { kind: 'none' } | { kind: 'loading' } | { kind: 'ready'; path: string } | { kind: 'failed' };

export function ReferencePicture({ shown, video, extractThumbnail, captioned = true }: ReferencePictureProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.tiles' });
  const [at, setAt] = useState(0);
  const [fallback, setFallback] = useState<Fallback>({ kind: 'none' });
  const exhausted = at >= shown.length;
  const canExtract = !!video && isLocalFile(video) && !!extractThumbnail;

  useEffect(() => {
    if (!exhausted || !canExtract || !video || !extractThumbnail) return;
    let current = true;
    setFallback({ kind: 'loading' });
    extractThumbnail(video).then(
      (path) => current && setFallback(path ? { kind: 'ready', path } : { kind: 'failed' }),
      () => current && setFallback({ kind: 'failed' }),
    );
    return () => {
      current = false;
    };
  }, [exhausted, canExtract, video, extractThumbnail]);

  const picture = (path: string, onError: () => void) => {
    const src = pictureUrl(path);
    return src ? <img src={src} alt="" className="size-full object-cover" onError={onError} /> : null;
  };

  if (!exhausted) return picture(shown[at], () => setAt((index) => index + 1));
  if (!video) return <ImageOff className="size-5 text-muted-foreground" aria-hidden />;
  // The tile is a button named for what it opens: the loading text is for screen readers only, so
  // the visible content never says something its name does not.
  if (fallback.kind === 'loading')
    return (
      <span role="status" className="inline-flex">
        <LoaderCircle className="size-3 animate-spin motion-reduce:animate-none" aria-hidden />
        <span className="sr-only">{t('loadingThumbnail')}</span>
      </span>
    );
  if (fallback.kind === 'ready') {
    const shownPicture = picture(fallback.path, () => setFallback({ kind: 'failed' }));
    if (shownPicture) return shownPicture;
  }
  if (!captioned) return <Film className="size-5 text-muted-foreground" aria-hidden />;
  return (
    <span className="flex flex-col items-center gap-1 text-xs text-muted-foreground">
      <Film className="size-5" aria-hidden />
      {t('video')}
    </span>
  );
}
