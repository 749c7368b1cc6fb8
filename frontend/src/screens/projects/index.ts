// What the root and other screen families use of the projects family.
export { ConfirmDialog, type ConfirmDialogLayer, type ConfirmDialogProps } from './ConfirmDialog';
