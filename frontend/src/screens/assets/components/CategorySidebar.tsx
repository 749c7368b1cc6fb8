import { useTranslation } from 'react-i18next';
import { cn, focusRing } from '../../../ui';
import { categoryLabel, type AssetCategory, type CategoryCounts } from '../model/items';
import { textLanguage } from '../model/texts';

// The category list beside the asset cards: every kind with its count, the genders under the
// characters and one entry per wardrobe episode under the wardrobes.

interface Entry {
  id: AssetCategory;
  count: number;
  nested?: boolean;
}

export function categoryEntries(counts: CategoryCounts): Entry[] {
  return [
    { id: 'all', count: counts.all },
    { id: 'character', count: counts.character },
    { id: 'character-male', count: counts['character-male'], nested: true },
    { id: 'character-female', count: counts['character-female'], nested: true },
    { id: 'character-other', count: counts['character-other'], nested: true },
    { id: 'scene', count: counts.scene },
    { id: 'prop', count: counts.prop },
    { id: 'wardrobe', count: counts.wardrobe },
    ...counts.wardrobeEpisodes.map((episode) => ({ id: episode.id, count: episode.count, nested: true })),
  ];
}

export interface CategorySidebarProps {
  counts: CategoryCounts;
  selected: AssetCategory;
  onSelect(category: AssetCategory): void;
  className?: string;
}

export function CategorySidebar({ counts, selected, onSelect, className }: CategorySidebarProps) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'assets.page' });
  const language = textLanguage(i18n.language);
  return (
    <nav aria-label={t('categories')} className={cn('flex flex-col gap-0.5', className)}>
      {categoryEntries(counts).map((entry) => {
        const active = entry.id === selected;
        return (
          <button
            key={entry.id}
            type="button"
            data-category={entry.id}
            aria-pressed={active}
            onClick={() => onSelect(entry.id)}
            className={cn(
              'flex items-center justify-between gap-2 rounded-md px-3 py-1.5 text-left text-sm transition-colors',
              entry.nested && 'pl-7 text-[13px]',
              active ? 'bg-primary/10 font-medium text-primary' : 'text-foreground hover:bg-muted',
              focusRing,
            )}
          >
            <span className="min-w-0 break-words">{categoryLabel(entry.id, language)}</span>{' '}
            <span
              data-testid="asset-category-count"
              className={cn(
                'shrink-0 rounded-full px-1.5 text-xs tabular-nums',
                active ? 'bg-primary/15' : 'bg-muted text-muted-foreground',
              )}
            >
              {entry.count}
            </span>
          </button>
        );
      })}
    </nav>
  );
}
