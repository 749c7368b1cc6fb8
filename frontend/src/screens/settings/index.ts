// What other screen families use of the settings family.
import './language'; // the family's texts, before anything of it is evaluated

export { ThemeSection } from './ThemeSection';
export { UiLanguageSelector } from './UiLanguageSelector';
export { UpdateConfirmDialog, type UpdateConfirmDialogProps } from './UpdateConfirmDialog';
export { SettingsPage, type SettingsPageProps, type SettingsTab } from './SettingsPage';
export { AboutSection, type SettingsUpdateInfo, type UpdateControls } from './AboutSection';
export { useSettings, type SettingsState } from './data/useSettings';
export { settingsKeys } from './data/settingsStore';
export { projectsFolderPath } from './model/projectsFolder';
export {
  useUpdateActions,
  useUpdateInstallFlow,
  type UpdateActions,
  type UpdateInstallFlow,
  type UpdateInstallFlowOptions,
} from './useUpdateActions';
