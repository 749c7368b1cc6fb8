import { useCallback, useEffect, useMemo, useState } from 'react';
import { useScrollMemory } from '../../../lib/useScrollMemory';
import type { TextLanguage } from '../../assets';
import type { ClipGroupTask } from '../runtime/snapshots';
import {
  groupListMemoryKey,
  listContent,
  readGroupListMemory,
  rememberGroupList,
  shortcutEntries,
  shownEpisode,
  type GroupListMemory,
} from './sectionModel';
import type { SectionLoaded } from './useClipSection';

// What the list shows: the episode or group chosen in the shortcuts (remembered per project and
// section), the groups of it and the shortcut entries, the episodes the bar offers, and the list's
// scroller, which goes back to the top when the choice changes.

export interface UseGroupListViewInput {
  projectId: string;
  sectionId: string;
  language: TextLanguage;
  loaded: SectionLoaded | null;
  tasks: readonly ClipGroupTask[];
}

export function useGroupListView({ projectId, sectionId, language, loaded, tasks }: UseGroupListViewInput) {
  const memoryKey = groupListMemoryKey(projectId, sectionId);
  const [memory, setMemory] = useState<GroupListMemory>(() => readGroupListMemory(memoryKey));
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const attachScrollMemory = useScrollMemory(memoryKey);
  const choose = useCallback(
    (next: GroupListMemory) => {
      setMemory(next);
      rememberGroupList(memoryKey, next);
      if (scroller) scroller.scrollTop = 0;
    },
    [memoryKey, scroller],
  );

  const groups = useMemo(() => loaded?.groups ?? [], [loaded]);
  const visible = useMemo(() => loaded?.visible ?? [], [loaded]);
  const content = listContent(memory, groups, visible);
  const shown = useMemo(() => (content.kind === 'groups' ? content.groups : []), [content]);
  const episode = shownEpisode(memory.expandedShortcutPart, groups, visible);
  const generatingIds = useMemo(() => new Set(tasks.filter((task) => task.type === 'video').map((task) => task.groupId)), [tasks]);
  const entries = useMemo(() => shortcutEntries(groups, visible, generatingIds, language), [groups, visible, generatingIds, language]);
  const episodeGroupsOfShown = useMemo(() => visible.filter((group) => group.partNum === episode), [visible, episode]);
  const confirmedEpisodes = [...new Set(visible.map((group) => group.partNum))];
  const groupedEpisodes = [...new Set(groups.map((group) => group.partNum))];
  const episodesWithShots = [...new Set((loaded?.shots ?? []).map((shot) => shot.partNum))].filter((n) => n > 0).sort((a, b) => a - b);

  return {
    memory,
    choose,
    scroller,
    setScroller,
    attachScrollMemory,
    groups,
    visible,
    content,
    shown,
    episode,
    entries,
    episodeGroupsOfShown,
    confirmedEpisodes,
    groupedEpisodes,
    episodesWithShots,
  };
}

export type GroupListView = ReturnType<typeof useGroupListView>;

/** A remembered group that is gone falls back to its episode. */
export function useForgetGoneGroup(loaded: SectionLoaded | null, { memory, choose }: Pick<GroupListView, 'memory' | 'choose'>) {
  useEffect(() => {
    if (!loaded || memory.selectedShortcutGroupId === null) return;
    if (!loaded.visible.some((group) => group.id === memory.selectedShortcutGroupId)) {
      choose({ ...memory, selectedShortcutGroupId: null });
    }
  }, [loaded, memory, choose]);
}
