import { Film, Image as ImageIcon, Music } from 'lucide-react';
import {
  forwardRef,
  useId,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type TextareaHTMLAttributes,
} from 'react';
import { useTranslation } from 'react-i18next';
import { cn, focusRing } from '../../../ui';
import { caretPosition } from './caretPosition';
import { cycleIndex, insertMention, mentionOpensAt, type MentionItem } from './model/mentions';

// A prompt box in which "@" offers the section's reference items: the list opens at the caret
// when the caret stands right after an "@", arrows move through it, Enter or Tab inserts the
// chosen "@<label> ", Escape closes it. Focus stays in the text the whole time.

export interface MentionTextareaProps extends Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, 'value' | 'onChange'> {
  value: string;
  onValueChange(value: string): void;
  items: readonly MentionItem[];
}

const KIND_ICONS = { image: ImageIcon, video: Film, audio: Music } as const;

interface Popup {
  active: number;
  top: number;
  left: number;
}

export const MentionTextarea = forwardRef<HTMLTextAreaElement, MentionTextareaProps>(function MentionTextarea(
  { value, onValueChange, items, className, onKeyDown, onSelect, onBlur, ...props },
  ref,
) {
  const { t } = useTranslation(undefined, { keyPrefix: 'workspaceReferences' });
  const area = useRef<HTMLTextAreaElement>(null);
  useImperativeHandle(ref, () => area.current as HTMLTextAreaElement);
  const listId = useId();
  const [popup, setPopup] = useState<Popup | null>(null);
  // Escape closes the list until the text or the caret moves on.
  const dismissed = useRef<{ text: string; caret: number } | null>(null);
  const pendingCaret = useRef<number | null>(null);

  const open = popup !== null && items.length > 0;

  // Opens or closes the list for the text and caret as they are now.
  const evaluate = (text: string, caret: number, keepActive: boolean) => {
    const stillDismissed = dismissed.current && dismissed.current.text === text && dismissed.current.caret === caret;
    if (!stillDismissed) dismissed.current = null;
    if (items.length === 0 || stillDismissed || !mentionOpensAt(text, caret)) {
      setPopup(null);
      return;
    }
    const element = area.current;
    const at = element ? caretPosition(element, caret) : { top: 0, left: 0, height: 18 };
    setPopup((current) => ({
      active: keepActive && current ? Math.min(current.active, items.length - 1) : 0,
      top: at.top + at.height,
      left: at.left,
    }));
  };

  useLayoutEffect(() => {
    const element = area.current;
    if (element && pendingCaret.current !== null) {
      element.setSelectionRange(pendingCaret.current, pendingCaret.current);
      pendingCaret.current = null;
    }
  }, [value]);

  const choose = (index: number) => {
    const element = area.current;
    const item = items[index];
    if (!element || !item) return;
    const next = insertMention(value, element.selectionStart ?? value.length, element.selectionEnd ?? value.length, item.label);
    pendingCaret.current = next.caret;
    setPopup(null);
    onValueChange(next.text);
  };

  const handleKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (open && popup && !event.nativeEvent.isComposing) {
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        const step = event.key === 'ArrowDown' ? 1 : -1;
        setPopup({ ...popup, active: cycleIndex(popup.active, step, items.length) });
        return;
      }
      if (event.key === 'Enter' || event.key === 'Tab') {
        event.preventDefault();
        choose(popup.active);
        return;
      }
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        const element = event.currentTarget;
        dismissed.current = { text: element.value, caret: element.selectionStart ?? 0 };
        setPopup(null);
        return;
      }
    }
    onKeyDown?.(event);
  };

  const activeItem = open && popup ? items[popup.active] : undefined;

  return (
    <div className="relative">
      <textarea
        ref={area}
        value={value}
        aria-controls={open ? listId : undefined}
        aria-autocomplete="list"
        aria-activedescendant={activeItem ? `${listId}-${popup?.active}` : undefined}
        className={cn(
          'w-full resize-y rounded-md border border-border bg-card px-3 py-2 text-sm text-foreground placeholder:text-muted-foreground',
          'disabled:cursor-not-allowed disabled:opacity-50',
          focusRing,
          className,
        )}
        onChange={(event) => {
          const element = event.currentTarget;
          onValueChange(element.value);
          evaluate(element.value, element.selectionStart ?? element.value.length, false);
        }}
        onSelect={(event) => {
          const element = event.currentTarget;
          if (element.selectionStart === element.selectionEnd) evaluate(element.value, element.selectionStart ?? 0, true);
          else setPopup(null);
          onSelect?.(event);
        }}
        onKeyDown={handleKeyDown}
        onBlur={(event) => {
          setPopup(null);
          onBlur?.(event);
        }}
        {...props}
      />
      {open && popup && (
        <div
          className="absolute z-50 w-64 overflow-hidden rounded-md border border-border bg-card text-foreground shadow-lg"
          style={{ top: popup.top, left: Math.max(0, popup.left) }}
        >
          <p className="border-b border-border px-3 py-1.5 text-xs text-muted-foreground" aria-hidden>
            {t('mentions.title')}
          </p>
          <div id={listId} role="listbox" aria-label={t('mentions.title')} className="max-h-60 overflow-y-auto p-1">
            {items.map((item, index) => {
              const Icon = KIND_ICONS[item.kind];
              const active = index === popup.active;
              return (
                <div
                  key={item.id}
                  id={`${listId}-${index}`}
                  role="option"
                  aria-selected={active}
                  onMouseDown={(event) => {
                    event.preventDefault();
                    choose(index);
                  }}
                  className={cn('flex cursor-pointer items-center gap-2 rounded-sm px-2 py-1 text-sm', active && 'bg-muted')}
                >
                  <span className="flex size-8 shrink-0 items-center justify-center overflow-hidden rounded bg-muted">
                    {item.previewUrl && item.kind !== 'audio' ? (
                      <img src={item.previewUrl} alt="" className="size-full object-cover" />
                    ) : (
                      <Icon className="size-4 text-muted-foreground" aria-hidden />
                    )}
                  </span>
                  <span className="min-w-0 flex-1 truncate">{item.label}</span>
                  <span className="text-xs text-muted-foreground">{t(`kinds.${item.kind}`)}</span>
                </div>
              );
            })}
          </div>
        </div>
      )}
    </div>
  );
});
