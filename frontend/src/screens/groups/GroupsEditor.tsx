import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { episodeTag } from '../../lib/shotIds';
import { Button } from '../../ui';
import { GROUP_CARD_ATTRIBUTE, GroupCard } from './editor/GroupCard';
import {
  dragPayloadText,
  editorGroupsOf,
  editorText,
  GROUPING_DRAG_TYPE,
  moveShots,
  passedDragThreshold,
  pressedShots,
  readDraggedShots,
  toggleShot,
  withEmptyGroup,
  type DraggedShots,
  type EditorGroup,
  type EditorGroupInput,
} from './model/editorMoves';
import { groupFileName } from './model/groupFiles';
import type { GroupTextShot } from './model/groupText';
import './model/language';

// The groups editor: an episode's groups as cards whose shots are moved between groups by
// dragging them, by dropping drag data of the editor's type, or (from the keyboard) with a
// group's "move selected shots here" button. One episode is edited at a time. Every change
// rewrites the editable text through `onTextChange`; the caller saves by reading that text.
//
// Pointer drags follow the pointer on the window without capturing it; on release the group
// card under the pointer (`elementFromPoint`, else the release event's target) is the target.

export interface GroupsEditorProps {
  open: boolean;
  /** The episodes the editor shows and writes into the text. */
  partNums: readonly number[];
  groups: readonly EditorGroupInput[];
  /** The episodes' shots, for the groups' lengths. */
  scenes: readonly GroupTextShot[];
  disabled?: boolean;
  /** The text as the caller holds it; the editor writes it only when its own form differs. */
  textValue: string;
  /** The episode to show alone; any other value shows every episode. */
  selectedPartNum?: number | null;
  onTextChange(text: string): void;
}

type MessageKey = 'dragging' | 'otherEpisode' | 'oneGroup' | 'moved' | 'added';

interface PointerDrag extends DraggedShots {
  start: { x: number; y: number };
  pointerId: number;
  started: boolean;
}

const groupCardOf = (element: Element | null | undefined) => element?.closest<HTMLElement>(`[${GROUP_CARD_ATTRIBUTE}]`) ?? null;

/** The group card under a point: the topmost element there when the page can tell, else the event's target. */
function groupCardAt(x: number, y: number, target: EventTarget | null): HTMLElement | null {
  const hit = typeof document.elementFromPoint === 'function' ? document.elementFromPoint(x, y) : null;
  return groupCardOf(hit) ?? (target instanceof Element ? groupCardOf(target) : null);
}

export function GroupsEditor({
  open,
  partNums,
  groups,
  scenes,
  disabled = false,
  textValue,
  selectedPartNum = null,
  onTextChange,
}: GroupsEditorProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'groups.editor' });
  const [groupsByPart, setGroupsByPart] = useState<ReadonlyMap<number, readonly EditorGroup[]>>(() => new Map());
  const [editingPart, setEditingPart] = useState<number | null>(null);
  const [selection, setSelection] = useState<string[]>([]);
  const [message, setMessage] = useState<MessageKey | null>(null);
  const [draggingPart, setDraggingPart] = useState<number | null>(null);
  const pointerDrag = useRef<PointerDrag | null>(null);
  const nativeDrag = useRef<DraggedShots | null>(null);
  const swallowClick = useRef(false);

  // The latest text and callback, read by the effects below without re-running them.
  const latest = useRef({ textValue, onTextChange });
  latest.current = { textValue, onTextChange };

  const durations = useMemo(() => new Map(scenes.map((shot) => [shot.sceneId, shot.duration] as const)), [scenes]);

  // The inputs by content: a caller that rebuilds equal lists on every render does not reset the editor.
  const inputs = useRef({ partNums, groups, scenes });
  inputs.current = { partNums, groups, scenes };
  const inputKey = JSON.stringify([
    partNums,
    groups.map((group) => [group.partNum, group.order, group.sceneIds, group.reason]),
    scenes.map((shot) => [shot.partNum, shot.sceneId, shot.duration]),
  ]);

  // Opening, or new inputs while open: the given groups, no selection, no drag, the text in its editable form.
  useEffect(() => {
    if (!open) return;
    const { partNums: parts, groups: given, scenes: shots } = inputs.current;
    const next = editorGroupsOf(parts, given);
    setGroupsByPart(next);
    setSelection([]);
    setDraggingPart(null);
    setEditingPart((part) => (part !== null && next.has(part) ? part : null));
    pointerDrag.current = null;
    nativeDrag.current = null;
    const text = editorText(parts, next, shots);
    if (text !== latest.current.textValue) latest.current.onTextChange(text);
  }, [open, inputKey]);

  // Another episode chosen: selection and messages start afresh.
  useEffect(() => {
    setSelection([]);
    setMessage(null);
  }, [selectedPartNum]);

  const visibleParts = useMemo(() => {
    const distinct = [...new Set(partNums)];
    return selectedPartNum !== null && distinct.includes(selectedPartNum) ? [selectedPartNum] : distinct;
  }, [partNums, selectedPartNum]);

  const commit = useCallback(
    (next: ReadonlyMap<number, readonly EditorGroup[]>) => {
      setGroupsByPart(next);
      latest.current.onTextChange(editorText(partNums, next, scenes));
    },
    [partNums, scenes],
  );

  const move = useCallback(
    (partNum: number, sceneIds: readonly string[], targetKey: string) => {
      const result = moveShots(groupsByPart.get(partNum) ?? [], sceneIds, targetKey);
      if (!result.ok) {
        setMessage('oneGroup');
        return;
      }
      commit(new Map(groupsByPart).set(partNum, result.groups));
      setSelection([]);
      setMessage('moved');
    },
    [commit, groupsByPart],
  );

  /** Shots let go over a group card: moved there when the card is of their episode. */
  const dropOn = useCallback(
    (card: HTMLElement, shots: DraggedShots) => {
      if (Number(card.dataset.partNum) !== shots.partNum) setMessage('otherEpisode');
      else move(shots.partNum, shots.sceneIds, card.dataset.groupKey ?? '');
    },
    [move],
  );

  // The pointer drag is followed on the window, so that it may leave the shot it started on.
  const pointerHandlers = useRef({
    move: (_event: PointerEvent) => undefined as void,
    up: (_event: PointerEvent) => undefined as void,
    cancel: (_event: PointerEvent) => undefined as void,
  });
  pointerHandlers.current = {
    move(event) {
      const drag = pointerDrag.current;
      if (!drag || drag.pointerId !== event.pointerId || drag.started) return;
      if (!passedDragThreshold(drag.start, { x: event.clientX, y: event.clientY })) return;
      drag.started = true;
      setDraggingPart(drag.partNum);
      setMessage('dragging');
    },
    up(event) {
      const drag = pointerDrag.current;
      if (!drag || drag.pointerId !== event.pointerId) return;
      pointerDrag.current = null;
      if (!drag.started) return;
      setDraggingPart(null);
      // The click that may follow the release ends the drag; it does not toggle a shot.
      swallowClick.current = true;
      window.setTimeout(() => (swallowClick.current = false), 0);
      const card = groupCardAt(event.clientX, event.clientY, event.target);
      if (card) dropOn(card, drag);
      else setMessage(null);
    },
    cancel(event) {
      const drag = pointerDrag.current;
      if (!drag || drag.pointerId !== event.pointerId) return;
      pointerDrag.current = null;
      // A native drag that took over the press goes on; its drop is handled on the cards.
      if (nativeDrag.current) return;
      setDraggingPart(null);
      if (drag.started) setMessage(null);
    },
  };

  useEffect(() => {
    if (!open) return;
    const onMove = (event: PointerEvent) => pointerHandlers.current.move(event);
    const onUp = (event: PointerEvent) => pointerHandlers.current.up(event);
    const onCancel = (event: PointerEvent) => pointerHandlers.current.cancel(event);
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onCancel);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onCancel);
    };
  }, [open]);

  if (!open) return null;

  const toggleEditing = (partNum: number) => {
    setEditingPart((part) => (part === partNum ? null : partNum));
    setSelection([]);
  };

  const onShotPointerDown = (partNum: number, sceneId: string, event: ReactPointerEvent<HTMLButtonElement>) => {
    if (event.button !== 0 || disabled) return;
    swallowClick.current = false;
    pointerDrag.current = {
      partNum,
      sceneIds: pressedShots(selection, sceneId),
      start: { x: event.clientX, y: event.clientY },
      pointerId: event.pointerId,
      started: false,
    };
  };

  const onShotDragStart = (partNum: number, sceneId: string, event: DragEvent<HTMLButtonElement>) => {
    const shots = { partNum, sceneIds: pressedShots(selection, sceneId) };
    nativeDrag.current = shots;
    const data = dragPayloadText(shots);
    event.dataTransfer.setData(GROUPING_DRAG_TYPE, data);
    event.dataTransfer.setData('text/plain', data);
    event.dataTransfer.effectAllowed = 'move';
    setDraggingPart(partNum);
    setMessage('dragging');
  };

  const onShotDragEnd = () => {
    nativeDrag.current = null;
    setDraggingPart(null);
    setMessage((shown) => (shown === 'dragging' ? null : shown));
  };

  const onNativeDrop = (event: DragEvent<HTMLElement>) => {
    const card = event.currentTarget;
    const partNum = Number(card.dataset.partNum);
    const carried = readDraggedShots((type) => event.dataTransfer.getData(type));
    const current = nativeDrag.current ?? pointerDrag.current;
    nativeDrag.current = null;
    pointerDrag.current = null;
    setDraggingPart(null);
    if (carried && carried.partNum === partNum) dropOn(card, carried);
    else if (current) dropOn(card, current);
    else if (carried) setMessage('otherEpisode');
  };

  return (
    <section aria-label={t('region')} className="flex flex-col gap-3">
      <p role="status" aria-live="polite" className="min-h-5 text-sm text-muted-foreground">
        {message ? t(`message.${message}`) : ''}
      </p>
      {visibleParts.map((partNum) => {
        const list = groupsByPart.get(partNum) ?? [];
        const editing = editingPart === partNum;
        return (
          <article
            key={partNum}
            aria-label={episodeTag(partNum)}
            className="flex flex-col gap-3 rounded-lg border border-border bg-background p-4"
          >
            <header className="flex flex-wrap items-center justify-between gap-2">
              <div className="flex flex-col">
                <h3 className="font-semibold">{episodeTag(partNum)}</h3>
                <span className="text-xs text-muted-foreground">
                  {t('groupCount', { n: list.filter((group) => group.sceneIds.length > 0).length, file: groupFileName(partNum) })}
                </span>
              </div>
              <Button variant={editing ? 'primary' : 'outline'} size="sm" disabled={disabled} onClick={() => toggleEditing(partNum)}>
                {editing ? t('doneEditing') : t('edit')}
              </Button>
            </header>
            {editing && <p className="text-xs text-muted-foreground">{t('hint')}</p>}
            <ul className="grid gap-2 sm:grid-cols-2 xl:grid-cols-3">
              {list.map((group, index) => (
                <GroupCard
                  key={group.key}
                  partNum={partNum}
                  group={group}
                  position={index + 1}
                  durations={durations}
                  editing={editing}
                  disabled={disabled}
                  selection={editing ? selection : []}
                  dragging={draggingPart !== null}
                  onToggle={(sceneId) => {
                    if (swallowClick.current) {
                      swallowClick.current = false;
                      return;
                    }
                    setSelection((current) => toggleShot(current, sceneId));
                  }}
                  onShotPointerDown={(sceneId, event) => onShotPointerDown(partNum, sceneId, event)}
                  onShotDragStart={(sceneId, event) => onShotDragStart(partNum, sceneId, event)}
                  onShotDragEnd={onShotDragEnd}
                  onDrop={onNativeDrop}
                  onMoveHere={() => move(partNum, selection, group.key)}
                />
              ))}
            </ul>
            {editing && (
              <Button
                variant="outline"
                size="sm"
                className="self-start"
                disabled={disabled}
                title={t('addGroupHint')}
                onClick={() => {
                  commit(new Map(groupsByPart).set(partNum, withEmptyGroup(list)));
                  setMessage('added');
                }}
              >
                {t('addGroup')}
              </Button>
            )}
          </article>
        );
      })}
    </section>
  );
}
