import { useVirtualizer } from '@tanstack/react-virtual';
import { useRef, type ReactNode } from 'react';
import type { ImageTaskView } from '../model/imageRecords';

// The task queue scrolls on its own and keeps only the cards near the view in the page: a
// project collects hundreds of image tasks over time. Cards differ in height (error box,
// thumbnail, an expanded prompt), so each is measured once it is drawn.

const ESTIMATED_CARD = 220;
const GAP = 12;
/** Up to this many cards are simply drawn; longer queues are windowed. */
export const PLAIN_LIST_LIMIT = 60;

export interface ImageTaskListProps {
  tasks: readonly ImageTaskView[];
  label: string;
  renderCard(task: ImageTaskView, position: { index: number; total: number }): ReactNode;
}

export function ImageTaskList({ tasks, label, renderCard }: ImageTaskListProps) {
  const scrollerRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: tasks.length,
    getScrollElement: () => scrollerRef.current,
    estimateSize: () => ESTIMATED_CARD + GAP,
    getItemKey: (index) => tasks[index]?.taskId ?? index,
    overscan: 4,
    initialRect: { width: 600, height: 900 },
  });
  const windowed = tasks.length > PLAIN_LIST_LIMIT;
  const items = windowed ? virtualizer.getVirtualItems() : [];
  if (!windowed || items.length === 0) {
    // A short queue, or a scroller not laid out yet (hidden): the first cards in flow.
    const shown = windowed ? tasks.slice(0, PLAIN_LIST_LIMIT) : tasks;
    return (
      <div ref={scrollerRef} className="max-h-[calc(100vh-14rem)] min-h-48 overflow-y-auto pr-1" data-testid="image-task-scroller">
        <ul aria-label={label} className="flex flex-col" style={{ gap: GAP }}>
          {shown.map((task, index) => (
            <li key={task.taskId} aria-posinset={index + 1} aria-setsize={tasks.length}>
              {renderCard(task, { index, total: tasks.length })}
            </li>
          ))}
        </ul>
      </div>
    );
  }
  return (
    <div ref={scrollerRef} className="max-h-[calc(100vh-14rem)] min-h-48 overflow-y-auto pr-1" data-testid="image-task-scroller">
      <ul aria-label={label} className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {items.map((item) => {
          const task = tasks[item.index];
          return (
            <li
              key={item.key}
              ref={virtualizer.measureElement}
              data-index={item.index}
              aria-posinset={item.index + 1}
              aria-setsize={tasks.length}
              className="absolute top-0 left-0 w-full"
              style={{ transform: `translateY(${item.start}px)`, paddingBottom: GAP }}
            >
              {renderCard(task, { index: item.index, total: tasks.length })}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
