import { act, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { describe, expect, it } from 'vitest';
import { installFakeShell } from '../shell/testing';
import { App } from './App';
import { readRoute } from './route';

const FILE = '/c/QuorVel/settings.json';
const KEPT = '/c/QuorVel/settings.damaged-20261225-091500.json';

// The native side gives the notice to the first take only, as it does at a start.
function givenOnce(notice: Record<string, unknown>) {
  let given = false;
  return () => {
    if (given) return null;
    given = true;
    return notice;
  };
}

describe('settings notice', () => {
  it.each([
    [
      'a damaged file, its bytes kept',
      { file: FILE, keptAt: KEPT, usingLastGood: false },
      `设置文件 ${FILE} 已损坏，已改用默认设置。它原来的内容保存在 ${KEPT}。`,
    ],
    [
      'a file that could not be read at all',
      { file: FILE, keptAt: '', usingLastGood: true, reason: 'Permission denied' },
      `设置文件 ${FILE} 无法读取，已改用上次保存的设置。下次保存设置写入它之前，会先保留它原来的内容。`,
    ],
  ])('%s: shown under the development build double mount, though the first mount took it and went away', async (_name, notice, text) => {
    const shell = installFakeShell({
      answers: {
        set_window_theme: null,
        quorvel_auth_refresh_session: { token: null, userInfo: null },
        'plugin:window|set_title': null,
        app_log: true,
        take_settings_notice: givenOnce(notice),
      },
    });
    render(
      <StrictMode>
        <App route={readRoute('')} />
      </StrictMode>,
    );
    for (let i = 0; i < 5; i += 1) await act(() => shell.flush());
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(shell.callsOf('take_settings_notice')).toHaveLength(1);
  });
});
