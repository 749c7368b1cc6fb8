import * as ToggleGroupPrimitive from '@radix-ui/react-toggle-group';
import { Pencil, Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { convertFileSrc } from '../../shell';
import { cn, focusRing } from '../../ui';
import { styleLabel } from './model/labels';
import { DEFAULT_CARD_COLOR, labelTextColor, stylePicture, type StyleOption } from './model/record';

type Translate = (key: string, options?: Record<string, unknown>) => string;

// A local picture goes through the shell's file URL; a page without the shell shows none.
function pictureSource(style: StyleOption): string | undefined {
  const picture = stylePicture(style);
  if (!picture) return undefined;
  if (!picture.local) return picture.src;
  try {
    return convertFileSrc(picture.src);
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a picture the shell cannot serve shows none
    return undefined;
  }
}

// The style's picture; one that cannot be loaded leaves the card's colour tile, never a broken
// picture.
function StylePicture({ src }: { src: string | undefined }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (!src || src === failed) return null;
  return <img src={src} alt="" className="size-full object-cover" draggable={false} onError={() => setFailed(src)} />;
}

// The visual styles as 3:4 cards behind an "add" tile. The cards are one radio group (arrow keys
// move between them); the add tile and a custom style's edit and delete buttons are plain
// buttons outside the group's roving focus, reached with Tab.
export function StyleGrid({
  styles,
  selectedName,
  editBlocked,
  busy,
  t,
  onSelect,
  onAdd,
  onEdit,
  onDelete,
}: {
  styles: readonly StyleOption[];
  selectedName: string;
  /** A generation task runs: custom styles cannot be changed now. */
  editBlocked: boolean;
  /** A deletion runs: no other one may start. */
  busy: boolean;
  t: Translate;
  onSelect(style: StyleOption): void;
  onAdd(): void;
  onEdit(style: StyleOption): void;
  onDelete(style: StyleOption): void;
}) {
  const keyOf = (style: StyleOption, index: number) => `${index}:${style.name}`;
  const selectedIndex = styles.findIndex((style) => style.name === selectedName);
  return (
    <ToggleGroupPrimitive.Root
      type="single"
      aria-label={t('projects.form.visualStyle')}
      value={selectedIndex >= 0 ? keyOf(styles[selectedIndex], selectedIndex) : ''}
      onValueChange={(value) => {
        const index = styles.findIndex((style, i) => keyOf(style, i) === value);
        if (index >= 0) onSelect(styles[index]);
      }}
      className="flex flex-wrap items-start gap-3"
    >
      <button
        type="button"
        onClick={onAdd}
        className={cn(
          'flex aspect-[3/4] w-[140px] flex-col items-center justify-center gap-2 rounded-lg border-2 border-dashed border-border',
          'text-sm text-muted-foreground hover:border-primary hover:text-foreground',
          focusRing,
        )}
      >
        <Plus className="size-6" aria-hidden />
        {t('projects.form.addCustomStyle')}
      </button>
      {styles.map((style, index) => {
        const background = style.bgColor || DEFAULT_CARD_COLOR;
        const src = pictureSource(style);
        const label = styleLabel(style.name, t);
        return (
          <div key={keyOf(style, index)} className="relative w-[140px]" data-style-card={style.name}>
            <ToggleGroupPrimitive.Item
              value={keyOf(style, index)}
              aria-label={label}
              className={cn(
                'flex aspect-[3/4] w-full flex-col overflow-hidden rounded-lg border-2 border-border',
                'data-[state=on]:border-primary data-[state=on]:shadow-md',
                focusRing,
              )}
              style={{ backgroundColor: background }}
            >
              <span className="min-h-0 w-full flex-1">
                <StylePicture src={src} />
              </span>
              <span
                className="w-full truncate px-2 py-1.5 text-center text-xs font-medium"
                style={{ backgroundColor: background, color: labelTextColor(background) }}
              >
                {label}
              </span>
            </ToggleGroupPrimitive.Item>
            {style.isCustom && (
              <div className="absolute top-1 right-1 flex gap-1">
                <span title={editBlocked ? t('projects.form.editBlockedByGeneration') : t('projects.form.editCustomStyle')}>
                  <button
                    type="button"
                    aria-label={t('projects.form.editCustomStyle')}
                    aria-describedby={editBlocked ? `style-edit-hint-${index}` : undefined}
                    disabled={editBlocked}
                    onClick={() => onEdit(style)}
                    className={cn(
                      'flex size-7 items-center justify-center rounded-md bg-card/90 text-foreground shadow-sm hover:bg-card',
                      'disabled:cursor-not-allowed disabled:opacity-50',
                      focusRing,
                    )}
                  >
                    <Pencil className="size-3.5" aria-hidden />
                  </button>
                  {editBlocked && (
                    <span id={`style-edit-hint-${index}`} className="sr-only">
                      {t('projects.form.editBlockedByGeneration')}
                    </span>
                  )}
                </span>
                <button
                  type="button"
                  aria-label={t('projects.form.deleteCustomStyle')}
                  title={t('projects.form.deleteCustomStyle')}
                  disabled={busy}
                  onClick={() => onDelete(style)}
                  className={cn(
                    'flex size-7 items-center justify-center rounded-md bg-card/90 text-destructive shadow-sm hover:bg-card',
                    'disabled:opacity-50',
                    focusRing,
                  )}
                >
                  <Trash2 className="size-3.5" aria-hidden />
                </button>
              </div>
            )}
          </div>
        );
      })}
    </ToggleGroupPrimitive.Root>
  );
}
