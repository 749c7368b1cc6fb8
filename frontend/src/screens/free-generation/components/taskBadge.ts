import type { TaskBadge } from '../model/taskTime';

// The colours of a task card's state badge, the same in the image and the video queue.
export const TASK_BADGE_CLASS: Readonly<Record<TaskBadge, string>> = {
  success: 'border-emerald-500/40 bg-emerald-500/10 text-emerald-700 dark:text-emerald-300',
  failed: 'border-destructive/40 bg-destructive/10 text-destructive',
  cancelled: 'border-border bg-muted text-muted-foreground',
  running: 'border-primary/40 bg-primary/10 text-primary',
  pending: 'border-amber-500/40 bg-amber-500/10 text-amber-700 dark:text-amber-300',
};

export const TASK_BADGE_SHAPE = 'rounded-full border px-2 py-0.5 text-xs font-medium';
