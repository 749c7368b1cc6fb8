import { internals } from './internals';
import { invoke } from './invoke';

export const getAppName = () => invoke<string>('plugin:app|name');

// The running version, or "" when it cannot be read: callers show or send it as it is.
export async function getAppVersion(): Promise<string> {
  try {
    const version = await invoke<unknown>('plugin:app|version');
    return typeof version === 'string' ? version : '';
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: a version the program does not tell is shown and sent as empty, as its callers expect
    return '';
  }
}

// Restarts the program.
export async function restartApp(): Promise<void> {
  await invoke('plugin:process|restart');
}

// The page URL through which this window reads a local file.
export function convertFileSrc(path: string): string {
  const shell = internals();
  if (!shell.convertFileSrc) throw new Error('The shell cannot serve local files');
  return shell.convertFileSrc(path);
}
