import type { i18n as I18n } from 'i18next';
import { distributionProfile } from '../services/edition';
import { frontendLog } from '../services/native';
import { listen, messageDialog } from '../shell';
import { getInitError, type InitError } from './initError';

export const CONFIG_LOAD_ERROR_EVENT = 'configLoadError';

export interface ConfigLoadError {
  path?: string | null;
  error?: string | null;
}

const nonBlank = (value: unknown) => typeof value === 'string' && value.trim() !== '';

// A configuration file that cannot be read stops the studio: the user is told which file and
// why, in a blocking message. No window may end the program itself, so the exit that should
// follow is only recorded; the native side decides.
export async function showConfigLoadError(i18n: I18n, payload: ConfigLoadError | null | undefined): Promise<void> {
  const path = nonBlank(payload?.path) ? String(payload?.path) : '~/.quorvel/config.json';
  const detail = nonBlank(payload?.error) ? String(payload?.error) : 'Unknown error';
  try {
    await messageDialog(i18n.t('errors.configLoadFailedMessage', { path, detail }), {
      title: i18n.t('errors.configLoadFailedTitle'),
      kind: 'error',
    });
  } catch (error) {
    console.error('[startup] Failed to show the configuration error', error);
  }
  void frontendLog.error('[startup] Configuration could not be loaded; the window may not end the program', {
    path,
    detail,
  });
}

function isMac(): boolean {
  const agent = typeof navigator === 'undefined' ? '' : navigator.userAgent;
  const platform = typeof navigator === 'undefined' ? '' : (navigator.platform ?? '');
  return /mac/i.test(agent) || platform.includes('mac') || platform.includes('Mac');
}

// What every window does before its first render: the title, the platform class, the watch for
// configuration errors and the start-up error record. Resolves false when the window must
// render nothing because start-up failed.
export async function prepareWindow(i18n: I18n): Promise<boolean> {
  document.title = distributionProfile.productName;
  if (isMac()) document.body.classList.add('is-mac');
  try {
    await listen<ConfigLoadError>(CONFIG_LOAD_ERROR_EVENT, (event) => void showConfigLoadError(i18n, event.payload));
  } catch (error) {
    console.error('订阅 configLoadError 事件失败', error); // zh-only: a console line, never shown
  }
  // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: when the program cannot be asked for its start-up error, the window starts and the program's own checks still stand
  let initError: InitError = null;
  try {
    initError = await getInitError();
  } catch (error) {
    console.error('拉取初始化错误失败', error); // zh-only: the start-up log line, never shown
  }
  if (initError && (nonBlank(initError.path) || nonBlank(initError.error))) {
    await showConfigLoadError(i18n, initError);
    return false;
  }
  return true;
}
