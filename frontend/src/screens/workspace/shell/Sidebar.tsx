import { useRef, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { cn, focusRing } from '../../../ui';
import type { WorkspaceSection } from '../model/sections';
import { SIDEBAR_WIDTH } from './layout';

export interface SidebarProps {
  sections: readonly WorkspaceSection[];
  selectedId: string;
  onSelect(sectionId: string): void;
}

// The project's sections, in the order of its production flow. Every entry is a button in the
// tab order; the arrow keys, Home and End move between them as well.
export function Sidebar({ sections, selectedId, onSelect }: SidebarProps) {
  const { t } = useTranslation();
  const list = useRef<HTMLUListElement>(null);

  const moveFocus = (event: KeyboardEvent<HTMLUListElement>) => {
    const buttons = [...(list.current?.querySelectorAll<HTMLButtonElement>('button') ?? [])];
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    if (at < 0 || buttons.length === 0) return;
    const next =
      event.key === 'ArrowDown'
        ? (at + 1) % buttons.length
        : event.key === 'ArrowUp'
          ? (at - 1 + buttons.length) % buttons.length
          : event.key === 'Home'
            ? 0
            : event.key === 'End'
              ? buttons.length - 1
              : -1;
    if (next < 0) return;
    event.preventDefault();
    buttons[next].focus();
  };

  return (
    <nav
      aria-label={t('projects.workspace.sidebarLabel')}
      style={{ width: SIDEBAR_WIDTH }}
      className="shrink-0 overflow-y-auto border-r border-border bg-card py-3"
    >
      <ul ref={list} className="flex flex-col gap-1 px-2" onKeyDown={moveFocus}>
        {sections.map((section) => {
          const selected = section.id === selectedId;
          return (
            <li key={section.id}>
              <button
                type="button"
                aria-current={selected ? 'page' : undefined}
                onClick={() => onSelect(section.id)}
                className={cn(
                  'flex w-full items-center gap-1.5 rounded-md px-2 py-2 text-left text-sm',
                  selected ? 'bg-primary/10 font-semibold text-primary' : 'text-foreground hover:bg-muted',
                  focusRing,
                )}
              >
                <span aria-hidden className="w-5 shrink-0 text-center">
                  {section.icon}
                </span>
                {/* Long titles (English) wrap between words rather than lose their end in the fixed-width
                    sidebar; the padding leaves the longest word of a title ("Supplementary", bold when
                    selected) room to fit on its line, so no word is broken. */}
                <span className="min-w-0 break-words leading-snug">{section.title}</span>
              </button>
            </li>
          );
        })}
      </ul>
    </nav>
  );
}
