import * as ToggleGroupPrimitive from '@radix-ui/react-toggle-group';
import { useId } from 'react';
import { cn, focusRing } from '../../ui';

export interface GridChoice {
  key: string;
  title: string;
  description?: string;
}

// One field's choices as a grid of radio cards: arrow keys move and choose, Tab leaves. A card is
// named by its title alone; its second line describes it.
export function OptionGrid({
  label,
  choices,
  selectedKey,
  disabled,
  onChoose,
  columns = 'sm:grid-cols-2',
}: {
  label: string;
  choices: readonly GridChoice[];
  selectedKey: string | undefined;
  disabled: boolean;
  onChoose(key: string): void;
  columns?: string;
}) {
  const id = useId();
  return (
    <ToggleGroupPrimitive.Root
      type="single"
      aria-label={label}
      disabled={disabled}
      value={selectedKey ?? ''}
      onValueChange={(value) => {
        if (value) onChoose(value);
      }}
      className={cn('grid grid-cols-1 gap-2', columns)}
    >
      {choices.map((choice, index) => (
        <ToggleGroupPrimitive.Item
          key={choice.key}
          value={choice.key}
          aria-labelledby={`${id}-${index}-title`}
          aria-describedby={choice.description ? `${id}-${index}-description` : undefined}
          className={cn(
            'flex min-h-12 flex-col items-start justify-center gap-0.5 rounded-lg border border-border bg-card px-3 py-2 text-left transition-colors',
            'hover:border-primary/60 disabled:cursor-not-allowed disabled:opacity-50',
            'data-[state=on]:border-primary data-[state=on]:bg-primary/10',
            focusRing,
          )}
        >
          <span id={`${id}-${index}-title`} className="text-sm font-medium">
            {choice.title}
          </span>
          {choice.description && (
            <span id={`${id}-${index}-description`} className="text-xs text-muted-foreground">
              {choice.description}
            </span>
          )}
        </ToggleGroupPrimitive.Item>
      ))}
    </ToggleGroupPrimitive.Root>
  );
}
