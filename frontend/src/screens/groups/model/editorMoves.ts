import type { StoredGroup } from './groupFiles';
import { formatGroupText, type GroupTextShot } from './groupText';

// The groups editor's rearranging, kept apart from the screen: an episode's groups as cards,
// the selection of shots (kept in shot order), moving shots from one group to another, empty
// groups added as targets, and the drag data that carries shots between cards.

/** One group card of the editor. `key` names the card while the editor is open. */
export interface EditorGroup {
  key: string;
  sceneIds: string[];
  reason: string;
}

/** The editor's groups of each episode. */
export type EditorGroups = ReadonlyMap<number, readonly EditorGroup[]>;

/** What the editor is given of a group. */
export type EditorGroupInput = Pick<StoredGroup, 'partNum' | 'order' | 'sceneIds' | 'reason'>;

/** The drag data type of shots taken from the editor; plain text carries the same JSON. */
export const GROUPING_DRAG_TYPE = 'application/x-quorvel-grouping-scenes';

/** How far the pointer moves from the press before a press becomes a drag. */
export const DRAG_THRESHOLD_PX = 5;

/** The shot number of an id: the digits after its last "SC"; none when it has none. */
function shotNumber(sceneId: string): number {
  const at = sceneId.lastIndexOf('SC');
  const digits = at < 0 ? null : /^\d+/.exec(sceneId.slice(at + 2));
  return digits ? Number(digits[0]) : Number.POSITIVE_INFINITY;
}

/** Ids ordered by shot number; ids without one keep their order after the others. */
export const sortByShotNumber = (sceneIds: readonly string[]): string[] =>
  [...sceneIds].sort((a, b) => {
    const diff = shotNumber(a) - shotNumber(b);
    return Number.isNaN(diff) ? 0 : diff;
  });

let nextKey = 0;
/** A key for a new card, unique while the page lives. */
export const newGroupKey = () => `group-${++nextKey}`;

/** The editor's groups of the given episodes: each episode's groups in their order, with their shots and reason. */
export function editorGroupsOf(partNums: readonly number[], groups: readonly EditorGroupInput[]): Map<number, EditorGroup[]> {
  const byPart = new Map<number, EditorGroup[]>();
  for (const partNum of partNums) {
    if (byPart.has(partNum)) continue;
    const own = groups.filter((group) => group.partNum === partNum).sort((a, b) => a.order - b.order);
    byPart.set(
      partNum,
      own.map((group) => ({ key: newGroupKey(), sceneIds: [...group.sceneIds], reason: group.reason })),
    );
  }
  return byPart;
}

/** The editable text of the editor's groups (empty groups are not written). */
export function editorText(partNums: readonly number[], groups: EditorGroups, shots: readonly GroupTextShot[]): string {
  const flat = [...groups].flatMap(([partNum, list]) => list.map((group) => ({ partNum, sceneIds: group.sceneIds, reason: group.reason })));
  return formatGroupText(partNums, flat, shots);
}

/** The selection after a shot was clicked: the shot is added or removed, the rest kept in shot order. */
export function toggleShot(selection: readonly string[], sceneId: string): string[] {
  return selection.includes(sceneId) ? selection.filter((id) => id !== sceneId) : sortByShotNumber([...selection, sceneId]);
}

/** The shots a press on `sceneId` takes along: the selection when the shot is in it, else the shot alone. */
export const pressedShots = (selection: readonly string[], sceneId: string): string[] =>
  selection.includes(sceneId) ? [...selection] : [sceneId];

/** Whether the pointer has moved far enough from the press to drag. */
export const passedDragThreshold = (from: { x: number; y: number }, to: { x: number; y: number }) =>
  Math.hypot(to.x - from.x, to.y - from.y) >= DRAG_THRESHOLD_PX;

/** Whether a card offers to take the selection: there is one, and the card does not already hold all of it. */
export const offersMoveHere = (group: EditorGroup, selection: readonly string[]) =>
  selection.length > 0 && !selection.every((id) => group.sceneIds.includes(id));

/** An episode's groups with an empty card added at the end. */
export const withEmptyGroup = (groups: readonly EditorGroup[]): EditorGroup[] => [
  ...groups,
  { key: newGroupKey(), sceneIds: [], reason: '' },
];

export type MoveResult = { ok: true; groups: EditorGroup[] } | { ok: false };

/**
 * Moves `sceneIds` to the card `targetKey`. The source is the first card holding all of them; with
 * none, or when it is the target, nothing moves. Otherwise the source loses the shots, the target
 * gets them appended and put in shot order, and every card left without shots goes.
 */
export function moveShots(groups: readonly EditorGroup[], sceneIds: readonly string[], targetKey: string): MoveResult {
  if (sceneIds.length === 0) return { ok: false };
  const source = groups.find((group) => sceneIds.every((id) => group.sceneIds.includes(id)));
  if (!source || source.key === targetKey || !groups.some((group) => group.key === targetKey)) return { ok: false };
  const moved = new Set(sceneIds);
  const next = groups.map((group) => {
    if (group.key === source.key) return { ...group, sceneIds: group.sceneIds.filter((id) => !moved.has(id)) };
    if (group.key === targetKey)
      return { ...group, sceneIds: sortByShotNumber([...group.sceneIds, ...sceneIds.filter((id) => !group.sceneIds.includes(id))]) };
    return group;
  });
  return { ok: true, groups: next.filter((group) => group.sceneIds.length > 0) };
}

/** Shots carried by a drag: their episode and ids. */
export interface DraggedShots {
  partNum: number;
  sceneIds: string[];
}

/** The JSON a drag of shots carries. */
export const dragPayloadText = (shots: DraggedShots) => JSON.stringify({ partNum: shots.partNum, sceneIds: shots.sceneIds });

/**
 * The shots a drop carries: the data of the editor's own type, else plain text, read as JSON
 * `{partNum, sceneIds}`; anything else carries none.
 */
export function readDraggedShots(getData: (type: string) => string): DraggedShots | null {
  const text = getData(GROUPING_DRAG_TYPE) || getData('text/plain');
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: a drag that carries no shot list moves nothing
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const { partNum, sceneIds } = value as Record<string, unknown>;
  const episode = Number(partNum);
  if (!Number.isInteger(episode) || episode <= 0 || !Array.isArray(sceneIds)) return null;
  const ids = sceneIds.filter((id): id is string => typeof id === 'string' && id.trim() !== '').map((id) => id.trim());
  return ids.length > 0 ? { partNum: episode, sceneIds: ids } : null;
}
