import type { HTMLAttributes } from 'react';
import { cn } from './cn';

// A short label beside a title: a stage, a state, a count. The destructive look is a tint with
// the role's colour as text, which keeps small text readable in both appearances.
const variants = {
  default: 'border-transparent bg-primary text-primary-foreground',
  secondary: 'border-transparent bg-muted text-foreground',
  destructive: 'border-destructive/40 bg-destructive/10 text-destructive',
  outline: 'border-border text-foreground',
} as const;

export type BadgeVariant = keyof typeof variants;

export interface BadgeProps extends HTMLAttributes<HTMLSpanElement> {
  variant?: BadgeVariant;
}

export function Badge({ className, variant = 'default', ...props }: BadgeProps) {
  return (
    <span
      data-variant={variant}
      className={cn(
        'inline-flex shrink-0 items-center rounded-full border px-2.5 py-0.5 text-xs font-medium whitespace-nowrap',
        variants[variant],
        className,
      )}
      {...props}
    />
  );
}
