import { act, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installFakeShell } from '../shell/testing';
import { App } from './App';
import { readRoute } from './route';

const SIGNED_OUT = { token: null, userInfo: null };

function renderApp(search: string, answers: Record<string, unknown> = {}) {
  const shell = installFakeShell({
    answers: {
      set_window_theme: null,
      quorvel_auth_refresh_session: SIGNED_OUT,
      media_get_video_metadata: { fileSizeBytes: 1, duration: 2, width: 320, height: 240, frameRate: 25 },
      'plugin:window|set_title': null,
      app_log: true,
      ...answers,
    },
  });
  render(<App route={readRoute(search)} />);
  return shell;
}

const settle = async (shell: ReturnType<typeof installFakeShell>) => {
  for (let i = 0; i < 5; i += 1) await act(() => shell.flush());
};

describe('window routes', () => {
  it('a player given a source plays without signing in', async () => {
    const shell = renderApp('?view=video-player&src=https%3A%2F%2Fexample.com%2Fa.mp4&title=Clip');
    await settle(shell);
    expect(await screen.findByRole('region', { name: '视频播放器' })).toBeInTheDocument();
    expect(screen.queryByRole('heading', { name: '登录' })).not.toBeInTheDocument();
    expect(shell.callsOf('quorvel_auth_refresh_session')).toHaveLength(0);
  });

  it.each([
    ['a player without a source', '?view=video-player&src=%20'],
    ['a workspace without a project', '?view=workspace'],
    ['the main window', ''],
  ])('%s goes through the sign-in gate', async (_name, search) => {
    const shell = renderApp(search);
    await settle(shell);
    expect(await screen.findByRole('heading', { name: '登录' })).toBeInTheDocument();
  });

  it('the main window tells of a damaged settings file once, on the sign-in page too, naming the file and where its content is kept', async () => {
    const notice = { file: '/c/QuorVel/settings.json', keptAt: '/c/QuorVel/settings.damaged-20261225-091500.json' };
    const shell = renderApp('', { take_settings_notice: { ...notice, usingLastGood: true } });
    await settle(shell);
    expect(await screen.findByRole('heading', { name: '登录' })).toBeInTheDocument();
    expect(
      await screen.findByText(
        '设置文件 /c/QuorVel/settings.json 已损坏，已改用上次保存的设置。它原来的内容保存在 /c/QuorVel/settings.damaged-20261225-091500.json。',
      ),
    ).toBeInTheDocument();
    expect(shell.callsOf('take_settings_notice')).toHaveLength(1);
  });

  it('other windows leave the settings notice to the main window', async () => {
    const shell = renderApp('?view=workspace&projectId=p-1', { take_settings_notice: null });
    await settle(shell);
    expect(await screen.findByRole('heading', { name: '登录' })).toBeInTheDocument();
    expect(shell.callsOf('take_settings_notice')).toHaveLength(0);
  });
});
