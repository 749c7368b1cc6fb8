// What other screen families use of the settings family.
export { ThemeSection } from './ThemeSection';
export { UiLanguageSelector } from './UiLanguageSelector';
export { UpdateConfirmDialog, type UpdateConfirmDialogProps } from './UpdateConfirmDialog';
