import type { ReactNode } from 'react';
import { cn } from '../../ui';

// A field's problem, under the field and announced when it appears. The field points at it with
// aria-describedby.
export function FieldMessage({ id, children, className }: { id: string; children?: ReactNode; className?: string }) {
  if (!children) return null;
  return (
    <p id={id} role="alert" className={cn('text-xs text-destructive', className)}>
      {children}
    </p>
  );
}
