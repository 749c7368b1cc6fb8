import * as ProgressPrimitive from '@radix-ui/react-progress';
import { forwardRef, type ComponentPropsWithoutRef, type ElementRef } from 'react';
import { cn } from './cn';

// A bar from 0 to `max` (100 unless given); null shows an indeterminate bar.
export const Progress = forwardRef<ElementRef<typeof ProgressPrimitive.Root>, ComponentPropsWithoutRef<typeof ProgressPrimitive.Root>>(
  function Progress({ className, value, max = 100, ...props }, ref) {
    const share = value === null || value === undefined ? null : Math.min(Math.max(value / max, 0), 1);
    return (
      <ProgressPrimitive.Root
        ref={ref}
        value={value}
        max={max}
        className={cn('relative h-2 w-full overflow-hidden rounded-full bg-muted', className)}
        {...props}
      >
        <ProgressPrimitive.Indicator
          className={cn('h-full bg-primary transition-transform', share === null && 'w-1/3 animate-pulse')}
          style={share === null ? undefined : { transform: `translateX(-${100 - share * 100}%)` }}
        />
      </ProgressPrimitive.Root>
    );
  },
);
