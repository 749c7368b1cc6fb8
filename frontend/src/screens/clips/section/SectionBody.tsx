import { ChevronDown, ChevronUp } from 'lucide-react';
import type { ReactNode } from 'react';
import type { DisplayFallback } from '../../../services/projects';
import { useTranslation } from 'react-i18next';
import { episodeTag } from '../../../lib/shotIds';
import { Button } from '../../../ui';
import type { TextLanguage } from '../../assets';
import { DisplayFallbackNotice } from '../../workspace';
import { groupCountsText } from '../model/groupRecords';
import { EpisodeShortcuts } from './EpisodeShortcuts';
import { GroupList } from './GroupList';
import { skeletonCounts } from './sectionModel';
import type { SectionGroup } from './useClipSection';
import type { GroupListView } from './useGroupListView';

// The section below its bar: the episode shortcuts beside the list of the shown episode's groups,
// with the list's header (its counts, the clip folder, refresh and the bar's toggle). While the
// first load runs, both show skeletons.

export interface SectionBodyProps {
  list: GroupListView;
  language: TextLanguage;
  loading: boolean;
  /** Nothing was loaded yet. */
  firstLoad: boolean;
  /** Something runs or loads: refresh waits. */
  anythingRuns: boolean;
  topBarHidden: boolean;
  onToggleTopBar(): void;
  onOpenFolder(): void;
  onRefresh(): void;
  renderCard(group: SectionGroup): ReactNode;
  /** The files and folders the load could not read and shows as empty. */
  displayFallbacks?: readonly DisplayFallback[];
}

export function SectionBody({
  list,
  language,
  loading,
  firstLoad,
  anythingRuns,
  topBarHidden,
  onToggleTopBar,
  onOpenFolder,
  onRefresh,
  renderCard,
  displayFallbacks,
}: SectionBodyProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'clips.section' });
  const { memory, choose, content, shown, visible } = list;
  const skeleton = skeletonCounts(shown.length, list.groupedEpisodes.length);
  const showSkeleton = loading && firstLoad;
  return (
    <div className="flex min-h-0 flex-1 gap-3">
      <EpisodeShortcuts
        entries={list.entries}
        shownEpisode={list.episode}
        selectedGroupId={memory.selectedShortcutGroupId}
        onEpisode={(partNum) => choose({ expandedShortcutPart: partNum, selectedShortcutGroupId: null })}
        onGroup={(partNum, groupId) => choose({ expandedShortcutPart: partNum, selectedShortcutGroupId: groupId })}
        skeletonRows={showSkeleton ? skeleton.shortcuts : 0}
      />
      <div ref={list.attachScrollMemory} className="flex min-h-0 min-w-0 flex-1 flex-col">
        <div
          ref={list.setScroller}
          data-scroll-preserve-id="group-list"
          className="min-h-0 flex-1 overflow-y-auto"
          aria-busy={loading || undefined}
        >
          <header className="flex flex-wrap items-center gap-2 pb-3">
            <h2 className="text-sm font-semibold">{t('list.title')}</h2>
            <span data-testid="list-counts" className="text-xs text-muted-foreground">
              {groupCountsText(language, visible)}
            </span>
            <span className="flex-1" />
            <Button size="sm" variant="outline" onClick={onOpenFolder}>
              {t('list.openFolder')}
            </Button>
            <Button size="sm" variant="outline" onClick={onRefresh} disabled={anythingRuns}>
              {t('list.refresh')}
            </Button>
            {/* Says what it does: "收起" hides the controls above while they show, "展开" brings them back. */}
            <Button size="sm" variant="ghost" aria-expanded={!topBarHidden} onClick={onToggleTopBar}>
              {topBarHidden ? <ChevronDown aria-hidden /> : <ChevronUp aria-hidden />}
              {topBarHidden ? t('list.expand') : t('list.collapse')}
            </Button>
          </header>
          <DisplayFallbackNotice fallbacks={displayFallbacks} className="pb-3 text-sm text-destructive" />
          {showSkeleton ? (
            <div className="flex flex-col gap-3">
              {Array.from({ length: skeleton.cards }, (_, i) => (
                <div key={i} data-testid="card-skeleton" className="h-64 animate-pulse rounded-lg bg-muted" />
              ))}
            </div>
          ) : content.kind === 'unconfirmed' ? (
            <div role="status" className="flex flex-col items-center gap-1 py-12 text-center">
              <p className="text-sm font-medium">{t('list.unconfirmed')}</p>
              <p className="text-xs text-muted-foreground">{t('list.unconfirmedDetail', { episode: episodeTag(content.episode) })}</p>
            </div>
          ) : content.kind === 'empty' ? (
            <p className="py-12 text-center text-sm text-muted-foreground">{t('list.empty')}</p>
          ) : (
            <div>
              <GroupList groups={shown} label={t('list.title')} scroller={list.scroller} renderCard={renderCard} />
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
