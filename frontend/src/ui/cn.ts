import { clsx, type ClassValue } from 'clsx';

// Joins class names; later ones are appended, so a caller's className can add to the defaults.
export const cn = (...values: ClassValue[]) => clsx(values);

// The visible focus ring every control shares.
export const focusRing =
  'outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-background';
