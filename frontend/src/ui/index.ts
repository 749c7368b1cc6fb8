// Thin wrappers over Radix primitives and Tailwind classes; nothing studio-specific lives here.
export { cn, focusRing } from './cn';
export { Button, type ButtonProps } from './Button';
export { Badge, type BadgeProps, type BadgeVariant } from './Badge';
export { Input } from './Input';
export { Checkbox, CheckboxField, type CheckboxFieldProps } from './Checkbox';
export { Switch } from './Switch';
export {
  Dialog,
  DialogClose,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogOverlay,
  DialogPortal,
  DialogTitle,
  DialogTrigger,
  type DialogContentProps,
} from './Dialog';
export {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuGroup,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from './DropdownMenu';
export { Tabs, TabsContent, TabsList, TabsTrigger } from './Tabs';
export { ToggleGroup, ToggleGroupItem } from './ToggleGroup';
export { Select, SelectContent, SelectGroup, SelectItem, SelectTrigger, SelectValue } from './Select';
export { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from './Tooltip';
export { Popover, PopoverAnchor, PopoverClose, PopoverContent, PopoverTrigger } from './Popover';
export { Collapsible, CollapsibleContent, CollapsibleTrigger } from './Collapsible';
export { Progress } from './Progress';
export { Spinner } from './Spinner';
export { FullScreenPanel, type FullScreenPanelProps } from './FullScreenPanel';
export { SectionFrame, type SectionFrameProps } from './SectionFrame';
export { NEAR_VIEWPORT_MARGIN, useNearViewport } from './useNearViewport';
export { CardList, scrollParentOf, type CardListProps } from './CardList';
