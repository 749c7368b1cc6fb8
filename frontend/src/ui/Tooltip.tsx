import * as TooltipPrimitive from '@radix-ui/react-tooltip';
import { createContext, forwardRef, useContext, type ComponentPropsWithoutRef, type ElementRef } from 'react';
import { cn } from './cn';

// How long a pointer rests on a control before its tooltip shows.
const DELAY_MS = 300;

const UnderProvider = createContext(false);

/** One per window, at its root: every tooltip shares its delay, and moving between them is quick. */
export function TooltipProvider({ delayDuration = DELAY_MS, ...props }: ComponentPropsWithoutRef<typeof TooltipPrimitive.Provider>) {
  return (
    <UnderProvider.Provider value>
      <TooltipPrimitive.Provider delayDuration={delayDuration} {...props} />
    </UnderProvider.Provider>
  );
}

// A tooltip drawn outside any window root (a component on its own, as in its tests) brings a
// provider of its own with the same delay.
export function Tooltip(props: ComponentPropsWithoutRef<typeof TooltipPrimitive.Root>) {
  const tooltip = <TooltipPrimitive.Root {...props} />;
  return useContext(UnderProvider) ? tooltip : <TooltipPrimitive.Provider delayDuration={DELAY_MS}>{tooltip}</TooltipPrimitive.Provider>;
}
export const TooltipTrigger = TooltipPrimitive.Trigger;

export const TooltipContent = forwardRef<
  ElementRef<typeof TooltipPrimitive.Content>,
  ComponentPropsWithoutRef<typeof TooltipPrimitive.Content>
>(function TooltipContent({ className, sideOffset = 4, ...props }, ref) {
  return (
    <TooltipPrimitive.Portal>
      <TooltipPrimitive.Content
        ref={ref}
        sideOffset={sideOffset}
        className={cn('z-50 max-w-xs rounded-md bg-foreground px-3 py-1.5 text-xs text-background shadow-md', className)}
        {...props}
      />
    </TooltipPrimitive.Portal>
  );
});
