import { ArrowLeft } from 'lucide-react';
import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Button } from './Button';
import { cn } from './cn';

const FADE_MS = 200;

// What a focus trap may send focus to.
const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

// Panels may stack (a document opened from a form in a panel); the page scrolls again only when
// the last one closes.
let scrollLocks = 0;
let bodyOverflow = '';
function lockBodyScroll(): () => void {
  if (scrollLocks === 0) {
    bodyOverflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
  }
  scrollLocks += 1;
  return () => {
    scrollLocks -= 1;
    if (scrollLocks === 0) document.body.style.overflow = bodyOverflow;
  };
}

// Escape in a field belongs to the field (clearing a search, leaving a composition), not to the
// panel.
function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName)) return true;
  return target.isContentEditable || target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

export interface FullScreenPanelProps {
  isOpen: boolean;
  title: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  /** Focus the back button when the panel opens (and is active). */
  autoFocusBack?: boolean;
  /** Accessible name of the back button. */
  backLabel?: string;
  /** Take Escape in the capture phase, before the layers underneath (a dialog) see it. */
  captureEscape?: boolean;
  /** Keep Tab and Shift+Tab inside the panel. */
  trapFocus?: boolean;
  footer?: ReactNode;
  contentClassName?: string;
  portalContainer?: Element | null;
  /** Another layer is on top: no keys, no focus, hidden from assistive technology. */
  inactive?: boolean;
}

// A layer over the whole window with a back button and a title: a page of its own without
// leaving the screen underneath.
export function FullScreenPanel({
  isOpen,
  title,
  onClose,
  children,
  autoFocusBack = false,
  backLabel = '返回',
  captureEscape = false,
  trapFocus = false,
  footer,
  contentClassName,
  portalContainer,
  inactive = false,
}: FullScreenPanelProps) {
  const titleId = useId();
  const layerRef = useRef<HTMLDivElement>(null);
  const backRef = useRef<HTMLButtonElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  // Stays rendered for the fade-out after closing.
  const [rendered, setRendered] = useState(isOpen);
  if (isOpen && !rendered) setRendered(true);
  useEffect(() => {
    if (isOpen || !rendered) return;
    const timer = window.setTimeout(() => setRendered(false), FADE_MS);
    return () => window.clearTimeout(timer);
  }, [isOpen, rendered]);

  useEffect(() => (isOpen ? lockBodyScroll() : undefined), [isOpen]);

  const hidden = inactive || !isOpen;
  useLayoutEffect(() => {
    layerRef.current?.toggleAttribute('inert', hidden);
  });

  // Focus goes back where it was when the panel took it.
  useEffect(() => {
    if (!isOpen) return;
    const previous = document.activeElement;
    const layer = layerRef.current;
    return () => {
      const current = document.activeElement;
      const lost = current === null || current === document.body || layer?.contains(current);
      if (lost && previous instanceof HTMLElement && previous.isConnected) previous.focus();
    };
  }, [isOpen]);

  // Also when a layer on top closes and this one is active again, unless focus already came back
  // into it.
  useEffect(() => {
    if (!isOpen || inactive || !autoFocusBack) return;
    if (layerRef.current?.contains(document.activeElement)) return;
    backRef.current?.focus();
  }, [isOpen, inactive, autoFocusBack]);

  useEffect(() => {
    if (!isOpen || inactive) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      if (isEditable(event.target) || isEditable(document.activeElement)) return;
      event.preventDefault();
      onCloseRef.current();
    };
    window.addEventListener('keydown', onKeyDown, captureEscape);
    return () => window.removeEventListener('keydown', onKeyDown, captureEscape);
  }, [isOpen, inactive, captureEscape]);

  if (!rendered) return null;

  const focusEnd = (end: 'first' | 'last') => {
    const layer = layerRef.current;
    if (!layer) return;
    const targets = [...layer.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.hasAttribute('data-focus-guard'));
    (end === 'first' ? targets[0] : targets[targets.length - 1])?.focus();
  };
  const guard = (end: 'first' | 'last') => (
    <span data-focus-guard="" tabIndex={0} className="fixed size-px opacity-0 outline-none" onFocus={() => focusEnd(end)} />
  );

  return createPortal(
    <div
      ref={layerRef}
      role="dialog"
      aria-labelledby={titleId}
      aria-modal={trapFocus || undefined}
      aria-hidden={hidden || undefined}
      data-state={isOpen ? 'open' : 'closed'}
      className={cn(
        'fixed inset-0 z-60 flex flex-col bg-background text-foreground',
        'transition-opacity duration-200 ease-out starting:opacity-0 motion-reduce:transition-none',
        isOpen ? 'opacity-100' : 'pointer-events-none opacity-0',
      )}
    >
      {trapFocus && guard('last')}
      <header className="flex h-16 shrink-0 items-center gap-3 border-b border-border bg-card px-4">
        <Button ref={backRef} variant="outline" size="icon" aria-label={backLabel} onClick={() => onCloseRef.current()}>
          <ArrowLeft aria-hidden />
        </Button>
        <h2 id={titleId} className="min-w-0 truncate text-base font-semibold">
          {title}
        </h2>
      </header>
      <div className={cn('min-h-0 flex-1 overflow-y-auto', contentClassName)}>{children}</div>
      {footer !== undefined && footer !== null && (
        <div className="flex shrink-0 items-center justify-end gap-2 border-t border-border bg-card px-4 py-3">{footer}</div>
      )}
      {trapFocus && guard('first')}
    </div>,
    portalContainer ?? document.body,
  );
}
