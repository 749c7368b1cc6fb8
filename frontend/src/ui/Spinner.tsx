import { LoaderCircle } from 'lucide-react';
import { cn } from './cn';

// A turning circle. With a label it is announced as a status; without one it is decoration.
export function Spinner({ className, label }: { className?: string; label?: string }) {
  return (
    <span role={label ? 'status' : undefined} className="inline-flex items-center gap-2">
      <LoaderCircle className={cn('size-4 animate-spin motion-reduce:animate-none', className)} aria-hidden />
      {label && <span>{label}</span>}
    </span>
  );
}
