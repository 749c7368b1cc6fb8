import type { DragEvent, PointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn, focusRing } from '../../../ui';
import { textLanguage } from '../../assets';
import { offersMoveHere, type EditorGroup } from '../model/editorMoves';
import { groupDuration } from '../model/groupPayload';
import { shownGroupReason } from '../model/groupReason';
import { groupLabel, shortDuration } from '../model/groupText';
import '../model/language';

// One group of the editor: its label by position, its shots (toggle buttons while its episode is
// edited), its length and reason, and the button that moves the selected shots into it. The card
// is a drop target for pointer drags (found by its data attributes) and for native drags.

/** The data attributes that mark a group card for the pointer's hit test. */
export const GROUP_CARD_ATTRIBUTE = 'data-group-card';

export interface GroupCardProps {
  partNum: number;
  group: EditorGroup;
  position: number;
  durations: ReadonlyMap<string, unknown>;
  editing: boolean;
  disabled: boolean;
  selection: readonly string[];
  /** Whether a drag of shots is under way (the card shows itself as a target). */
  dragging: boolean;
  onToggle(sceneId: string): void;
  onShotPointerDown(sceneId: string, event: PointerEvent<HTMLButtonElement>): void;
  onShotDragStart(sceneId: string, event: DragEvent<HTMLButtonElement>): void;
  onShotDragEnd(): void;
  onDrop(event: DragEvent<HTMLElement>): void;
  onMoveHere(): void;
}

export function GroupCard({
  partNum,
  group,
  position,
  durations,
  editing,
  disabled,
  selection,
  dragging,
  onToggle,
  onShotPointerDown,
  onShotDragStart,
  onShotDragEnd,
  onDrop,
  onMoveHere,
}: GroupCardProps) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'groups' });
  const language = textLanguage(i18n.language);
  const seconds = groupDuration(group.sceneIds.map((id) => ({ duration: durations.get(id) })));
  const label = groupLabel(position, language);
  const empty = group.sceneIds.length === 0;
  return (
    <li
      {...{ [GROUP_CARD_ATTRIBUTE]: '' }}
      data-part-num={partNum}
      data-group-key={group.key}
      aria-label={label}
      className={cn(
        'flex flex-col gap-2 rounded-md border bg-card p-3 text-sm',
        dragging ? 'border-dashed border-primary' : 'border-border',
      )}
      onDragOver={(event) => {
        if (disabled) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = 'move';
      }}
      onDrop={(event) => {
        if (disabled) return;
        event.preventDefault();
        onDrop(event);
      }}
    >
      <div className="flex items-center justify-between gap-2">
        <span className="font-medium">{label}</span>
        {!empty && <span className="text-xs text-muted-foreground">{t('text.seconds', { d: shortDuration(seconds) })}</span>}
      </div>
      {empty ? (
        <p className="text-xs text-muted-foreground">{t('editor.addGroupHint')}</p>
      ) : (
        <ul className="flex flex-wrap gap-1.5">
          {group.sceneIds.map((sceneId) => {
            const selected = selection.includes(sceneId);
            return (
              <li key={sceneId}>
                {editing ? (
                  <button
                    type="button"
                    aria-pressed={selected}
                    disabled={disabled}
                    draggable={!disabled}
                    className={cn(
                      'rounded border px-2 py-0.5 font-mono text-xs select-none touch-none',
                      selected
                        ? 'border-primary bg-primary text-primary-foreground'
                        : 'border-border bg-muted text-foreground hover:bg-border',
                      focusRing,
                    )}
                    onPointerDown={(event) => onShotPointerDown(sceneId, event)}
                    onClick={() => onToggle(sceneId)}
                    onDragStart={(event) => onShotDragStart(sceneId, event)}
                    onDragEnd={onShotDragEnd}
                  >
                    {sceneId}
                  </button>
                ) : (
                  <span className="rounded border border-border bg-muted px-2 py-0.5 font-mono text-xs">{sceneId}</span>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {group.reason && (
        <p className="text-xs text-muted-foreground">{t('editor.reason', { reason: shownGroupReason(group.reason, language) })}</p>
      )}
      {editing && offersMoveHere(group, selection) && (
        <Button variant="outline" size="sm" className="self-start" disabled={disabled} onClick={onMoveHere}>
          {t('editor.moveHere')}
        </Button>
      )}
    </li>
  );
}
