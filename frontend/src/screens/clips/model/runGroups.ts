import type { GroupShot, StoredGroup } from '../../groups';
import type { ClipGroupBase } from './groupRecords';

// The groups a run plans from: for the episodes it read, the groups their files hold when it
// starts (with the shots as read then), never the page's copy; the other episodes' groups as the
// page has them.

/**
 * `page` with the groups of `episodes` replaced by `read`, each made into a page group by `make`
 * (given the page's group of the same id, when there is one); ordered by episode and group order.
 */
export function groupsAsRead<G extends ClipGroupBase>(
  page: readonly G[],
  read: readonly StoredGroup[],
  episodes: ReadonlySet<number>,
  shots: readonly GroupShot[],
  make: (group: ClipGroupBase, own: G | undefined) => G,
): G[] {
  const byId = new Map(page.map((group) => [group.id, group]));
  const shotOf = new Map(shots.map((shot) => [shot.sceneId, shot]));
  const fresh = read
    .filter((group) => episodes.has(group.partNum))
    .map((group) => make({ ...group, scenes: group.sceneIds.flatMap((id) => shotOf.get(id) ?? []) }, byId.get(group.id)));
  return [...page.filter((group) => !episodes.has(group.partNum)), ...fresh].sort((a, b) => a.partNum - b.partNum || a.order - b.order);
}
