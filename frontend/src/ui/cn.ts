import { clsx, type ClassValue } from 'clsx';
import { twMerge } from 'tailwind-merge';

// Joins class names; where a later class sets what an earlier one sets (a caller's `flex` over a
// default `grid`, `p-0` over `p-6`), the later one is kept and the earlier dropped, so a caller's
// className replaces the defaults it contradicts and adds to the rest. The page's colour roles
// (`bg-card`, `text-muted-foreground`, `ring-ring`) are colours to the merge as they are to Tailwind.
export const cn = (...values: ClassValue[]) => twMerge(clsx(values));

// The visible focus ring every control shares.
export const focusRing =
  'outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-background';
