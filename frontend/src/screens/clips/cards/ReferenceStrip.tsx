import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { cn, focusRing } from '../../../ui';
import { isLimitMessage } from '../../groups';
import { dragTarget, keyTarget, overflows, scrollPercent, thumbGeometry, trackClickTarget, type StripMeasures } from '../model/stripScroll';
import { missingFirst, type ReferenceTileData, type TileBadge } from '../model/referenceTiles';
import { ReferenceTile } from '../ReferenceTile';
import type { CardReferencePlan, TileActions } from './cardTypes';
import '../model/language';

// The reference strip of a group card: the references the plan uses, then after a divider those
// it does not use, in one row that scrolls sideways under a scrollbar of its own (the native one
// is hidden). The scrollbar is a focusable control: arrow keys, Home and End move the row, a click
// on the track centres the thumb there, and the thumb can be dragged.

export interface ReferenceStripProps extends TileActions {
  plan: CardReferencePlan;
}

const NO_MEASURES: StripMeasures = { clientWidth: 0, scrollWidth: 0, scrollLeft: 0, trackWidth: 0 };

export function ReferenceStrip({ plan, onOpenReference, onPlayVoice, extractThumbnail }: ReferenceStripProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.cards.strip' });
  const scrollerId = useId();
  const scroller = useRef<HTMLDivElement>(null);
  const track = useRef<HTMLDivElement>(null);
  const drag = useRef<{ pointerId: number; startX: number; startScrollLeft: number } | null>(null);
  const [measures, setMeasures] = useState<StripMeasures>(NO_MEASURES);

  const measure = useCallback(() => {
    const row = scroller.current;
    if (!row) return;
    const next = {
      clientWidth: row.clientWidth,
      scrollWidth: row.scrollWidth,
      scrollLeft: row.scrollLeft,
      trackWidth: track.current?.clientWidth || row.clientWidth,
    };
    setMeasures((old) =>
      old.clientWidth === next.clientWidth &&
      old.scrollWidth === next.scrollWidth &&
      old.scrollLeft === next.scrollLeft &&
      old.trackWidth === next.trackWidth
        ? old
        : next,
    );
  }, []);

  const adopted = plan.adopted;
  const unadopted = missingFirst(plan.unadopted);
  const empty = adopted.length === 0 && unadopted.length === 0;

  useLayoutEffect(measure, [measure, adopted.length, unadopted.length]);
  useEffect(() => {
    const row = scroller.current;
    if (!row) return;
    const observer = new ResizeObserver(measure);
    observer.observe(row);
    window.addEventListener('resize', measure);
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [measure, empty]);

  const scrollTo = (left: number) => {
    const row = scroller.current;
    if (!row) return;
    row.scrollLeft = left;
    measure();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const target = keyTarget(measures, event.key);
    if (target === null) return;
    event.preventDefault();
    scrollTo(target);
  };

  const trackX = (clientX: number) => clientX - (track.current?.getBoundingClientRect().left ?? 0);

  const onTrackPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || event.target !== event.currentTarget) return;
    event.preventDefault();
    scrollTo(trackClickTarget(measures, trackX(event.clientX)));
  };

  const onThumbPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = { pointerId: event.pointerId, startX: event.clientX, startScrollLeft: measures.scrollLeft };
  };
  const onThumbPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const current = drag.current;
    if (!current || current.pointerId !== event.pointerId) return;
    scrollTo(dragTarget(measures, current.startScrollLeft, event.clientX - current.startX));
  };
  const endDrag = (event: PointerEvent<HTMLDivElement>) => {
    if (drag.current?.pointerId === event.pointerId) drag.current = null;
  };

  const badge: TileBadge = plan.status === 'loading' ? 'calculating' : 'adopted';
  const thumb = thumbGeometry(measures);
  const tile = (item: ReferenceTileData, tileBadge: TileBadge) => (
    <ReferenceTile tile={item} badge={tileBadge} onOpen={onOpenReference} onPlayVoice={onPlayVoice} extractThumbnail={extractThumbnail} />
  );
  const errorMessage = plan.status === 'error' ? plan.errorMessage : '';

  return (
    <div className="flex min-w-0 flex-col gap-2">
      {errorMessage && (
        <div role="alert" className="rounded-md border border-destructive/50 bg-destructive/10 p-2 text-xs text-destructive">
          <p className="font-medium">{isLimitMessage(errorMessage) ? t('overLimit') : t('failed')}</p>
          <p className="break-words">{errorMessage}</p>
        </div>
      )}
      {empty ? (
        plan.status === 'loading' ? (
          <p className="text-xs text-muted-foreground">{t('loading')}</p>
        ) : (
          plan.status === 'ready' && <p className="text-xs text-muted-foreground">{t('empty')}</p>
        )
      ) : (
        <>
          <div
            ref={scroller}
            id={scrollerId}
            data-strip-scroller=""
            className="overflow-x-auto [scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
            onScroll={measure}
          >
            <ul aria-label={t('region')} className="flex w-max items-stretch gap-2 pb-1">
              {adopted.map((item) => (
                <li key={`a:${item.key}`} className="shrink-0">
                  {tile(item, badge)}
                </li>
              ))}
              {unadopted.length > 0 && (
                <li className="flex shrink-0 items-stretch">
                  <div
                    role="separator"
                    aria-orientation="vertical"
                    aria-label={t('notUsed', { n: unadopted.length })}
                    className="flex items-center gap-2 px-1"
                  >
                    <span aria-hidden className="h-full w-px bg-border" />
                    <span aria-hidden className="whitespace-nowrap text-xs text-muted-foreground">
                      {t('notUsed', { n: unadopted.length })}
                    </span>
                  </div>
                </li>
              )}
              {unadopted.map((item) => (
                <li key={`u:${item.key}`} className="shrink-0">
                  {tile(item, 'unadopted')}
                </li>
              ))}
            </ul>
          </div>
          {overflows(measures) && (
            <div
              ref={track}
              data-strip-track=""
              role="scrollbar"
              tabIndex={0}
              aria-label={t('scrollbar')}
              aria-controls={scrollerId}
              aria-orientation="horizontal"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={scrollPercent(measures)}
              className={cn('relative h-2 w-full cursor-pointer rounded-full bg-muted', focusRing)}
              onKeyDown={onKeyDown}
              onPointerDown={onTrackPointerDown}
            >
              <div
                data-strip-thumb=""
                className="absolute inset-y-0 cursor-grab rounded-full bg-muted-foreground/60 hover:bg-muted-foreground active:cursor-grabbing"
                style={{ width: `${thumb.width}px`, transform: `translateX(${thumb.left}px)` }}
                onPointerDown={onThumbPointerDown}
                onPointerMove={onThumbPointerMove}
                onPointerUp={endDrag}
                onPointerCancel={endDrag}
              />
            </div>
          )}
        </>
      )}
    </div>
  );
}
