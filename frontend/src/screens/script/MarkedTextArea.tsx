import { useDeferredValue, useMemo, useRef, type TextareaHTMLAttributes, type UIEvent } from 'react';
import { cn } from '../../ui';
import { markerPieces } from './model';

// A text area whose split markers show in blue and length markers in rose: a mirror of the
// text behind a transparent text area, with the same font, padding and wrapping, so the
// highlights sit under the characters. The mirror follows the text one render late on long
// scripts, which keeps typing quick.

export interface MarkedTextAreaProps extends Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, 'value' | 'onChange'> {
  value: string;
  onValueChange(value: string): void;
}

const SHARED = 'p-3 font-mono text-sm leading-6 whitespace-pre-wrap break-words [overflow-wrap:anywhere] [scrollbar-gutter:stable]';

export function MarkedTextArea({ value, onValueChange, className, onScroll, ...props }: MarkedTextAreaProps) {
  const mirror = useRef<HTMLDivElement>(null);
  const shown = useDeferredValue(value);
  const pieces = useMemo(() => markerPieces(shown), [shown]);

  const follow = (event: UIEvent<HTMLTextAreaElement>) => {
    if (mirror.current) {
      mirror.current.scrollTop = event.currentTarget.scrollTop;
      mirror.current.scrollLeft = event.currentTarget.scrollLeft;
    }
    onScroll?.(event);
  };

  return (
    <div
      className={cn(
        'relative overflow-hidden rounded-md border border-border bg-card focus-within:ring-2 focus-within:ring-ring',
        className,
      )}
    >
      <div ref={mirror} aria-hidden className={cn('pointer-events-none absolute inset-0 overflow-hidden text-transparent', SHARED)}>
        {pieces.map((piece, i) =>
          piece.marker === 'split' ? (
            <mark key={i} data-testid="script-split-marker" className="rounded-sm bg-blue-200 text-transparent dark:bg-blue-500/40">
              {piece.text}
            </mark>
          ) : piece.marker === 'length' ? (
            <mark key={i} data-testid="script-length-marker" className="rounded-sm bg-rose-200 text-transparent dark:bg-rose-500/40">
              {piece.text}
            </mark>
          ) : (
            <span key={i}>{piece.text}</span>
          ),
        )}
        {/* A final line feed still takes a line in the text area. */}
        {'\n'}
      </div>
      <textarea
        {...props}
        value={value}
        onChange={(event) => onValueChange(event.target.value)}
        onScroll={follow}
        spellCheck={false}
        className={cn(
          'relative block h-full w-full resize-none overflow-auto bg-transparent text-foreground placeholder:text-muted-foreground',
          'disabled:cursor-not-allowed disabled:opacity-60',
          SHARED,
          'outline-none',
        )}
      />
    </div>
  );
}
