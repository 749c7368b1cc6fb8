import { useId, type HTMLAttributes, type ReactNode } from 'react';
import { cn } from './cn';

// The frame of a page: a title with its icon, a line that says what the page is for, the page's
// actions on the right, then its content. The title names the frame for assistive technology.
export interface SectionFrameProps extends Omit<HTMLAttributes<HTMLElement>, 'title'> {
  /** A glyph or picture before the title; decorative. */
  icon?: ReactNode;
  title: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
}

export function SectionFrame({ icon, title, description, actions, children, className, ...props }: SectionFrameProps) {
  const headingId = useId();
  return (
    <section
      aria-labelledby={headingId}
      className={cn('flex flex-col gap-4 rounded-lg border border-border bg-card p-5', className)}
      {...props}
    >
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div className="flex min-w-0 items-start gap-3">
          {icon ? (
            <span aria-hidden className="text-3xl leading-none">
              {icon}
            </span>
          ) : null}
          <div className="min-w-0">
            <h2 id={headingId} className="text-lg font-semibold">
              {title}
            </h2>
            {description ? <p className="mt-1 text-sm text-muted-foreground">{description}</p> : null}
          </div>
        </div>
        {actions ? <div className="flex shrink-0 flex-wrap items-center gap-2">{actions}</div> : null}
      </header>
      {children}
    </section>
  );
}
