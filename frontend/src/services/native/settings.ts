import { invoke } from '../../shell';

// The program's settings as the native side keeps them, defaults filled in.
export interface AppSettings {
  projectStorageDir: string | null;
  showInTray: boolean;
  minimizeToTrayOnClose: boolean;
  launchOnStartup: boolean;
  silentStartup: boolean;
}

// Only addresses the system browser should open leave the window: anything else (file:,
// javascript:, custom schemes) is refused before the native side sees it.
function checkedExternalUrl(url: string): string {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    throw new Error('Invalid URL');
  }
  const scheme = parsed.protocol.replace(/:$/, '').toLowerCase();
  if (scheme !== 'http' && scheme !== 'https') throw new Error('Unsupported URL scheme');
  return url;
}

export const settingsApi = {
  get: () => invoke<AppSettings>('get_settings'),
  /** The projects folder the project store uses now (the chosen directory's, or the default one). */
  getProjectsRoot: () => invoke<string>('get_projects_root'),
  save: (settings: AppSettings) => invoke<boolean>('save_settings', { settings }),
  restart: () => invoke<boolean>('restart_app'),
  checkUpdates: async (): Promise<void> => {
    await invoke('check_for_updates');
  },
  openExternal: async (url: string): Promise<void> => {
    await invoke('open_external', { url: checkedExternalUrl(url) });
  },
  setAutoLaunch: (enabled: boolean) => invoke<boolean>('set_auto_launch', { enabled }),
  getAutoLaunchStatus: () => invoke<boolean>('get_auto_launch_status'),
  pickDirectory: (defaultPath?: string | null) => invoke<string | null>('pick_directory', { defaultPath }),
};
