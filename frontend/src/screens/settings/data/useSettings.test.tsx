import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { toast, Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createI18n } from '../../../i18n';
import type { AppSettings } from '../../../services/native';
import { installFakeShell, type FakeShell } from '../../../shell/testing';
import { readSettings } from './settingsStore';
import { useSettings } from './useSettings';

const initial: AppSettings = {
  projectStorageDir: null,
  showInTray: true,
  minimizeToTrayOnClose: true,
  launchOnStartup: false,
  silentStartup: false,
};

// The native settings store: saves replace the stored record, reads give it back. Saves can be
// held to play out changes that overtake each other.
function nativeSettings(shell: FakeShell) {
  let stored = { ...initial };
  let holding = false;
  const held: (() => void)[] = [];
  shell.answer('get_settings', () => ({ ...stored }));
  shell.answer('save_settings', async ({ settings }) => {
    if (holding) await new Promise<void>((resolve) => held.push(resolve));
    stored = settings as AppSettings;
    return true;
  });
  return {
    stored: () => stored,
    hold: () => void (holding = true),
    releaseOne: () => held.shift()?.(),
    held: () => held.length,
  };
}

// Toasts live in one page-wide list that a new toast host replays: each test starts with none.
afterEach(() => void toast.dismiss());

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell().answer('app_log', true).answer('set_auto_launch', true);
});

function renderSettings() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>
      <I18nextProvider i18n={createI18n('zh-CN')}>
        {children}
        <Toaster />
      </I18nextProvider>
    </QueryClientProvider>
  );
  const hook = renderHook(() => useSettings(), { wrapper });
  return { ...hook, client };
}

async function loaded() {
  const view = renderSettings();
  await waitFor(() => expect(view.result.current.settings).toEqual(initial));
  return view;
}

describe('useSettings', () => {
  it('saves the whole record with only the changed field, then reads it again', async () => {
    const native = nativeSettings(shell);
    const { result } = await loaded();
    await act(() => result.current.autoSaveSettings({ minimizeToTrayOnClose: false }));
    expect(shell.callsOf('save_settings')).toEqual([{ settings: { ...initial, minimizeToTrayOnClose: false } }]);
    expect(shell.callsOf('set_auto_launch')).toEqual([]);
    await waitFor(() => expect(shell.callsOf('get_settings')).toHaveLength(2));
    expect(result.current.settings).toEqual(native.stored());
  });

  it('does nothing before the record is loaded', async () => {
    shell.answer('get_settings', () => new Promise(() => undefined));
    const { result } = renderSettings();
    await act(() => result.current.autoSaveSettings({ minimizeToTrayOnClose: false }));
    expect(shell.callsOf('save_settings')).toEqual([]);
  });

  it('keeps two quick changes: the second save carries both', async () => {
    const native = nativeSettings(shell);
    const { result } = await loaded();
    native.hold();
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    act(() => {
      first = result.current.autoSaveSettings({ minimizeToTrayOnClose: false });
    });
    // Shown before the native side answers.
    await waitFor(() => expect(result.current.settings?.minimizeToTrayOnClose).toBe(false));
    await waitFor(() => expect(result.current.isSaving).toBe(true));
    act(() => {
      second = result.current.autoSaveSettings({ projectStorageDir: '/home/u/videos' });
    });
    await waitFor(() =>
      expect(result.current.settings).toMatchObject({ minimizeToTrayOnClose: false, projectStorageDir: '/home/u/videos' }),
    );
    await waitFor(() => expect(native.held()).toBe(1));
    native.releaseOne();
    await waitFor(() => expect(native.held()).toBe(1));
    native.releaseOne();
    await act(() => Promise.all([first, second]));
    const saves = shell.callsOf('save_settings').map((args) => args.settings);
    expect(saves).toEqual([
      { ...initial, minimizeToTrayOnClose: false },
      { ...initial, minimizeToTrayOnClose: false, projectStorageDir: '/home/u/videos' },
    ]);
    await waitFor(() => expect(result.current.isSaving).toBe(false));
    expect(result.current.settings).toEqual(native.stored());
  });

  it('a read queued between two saves waits for the first and keeps the second change', async () => {
    const native = nativeSettings(shell);
    const { result, client } = await loaded();
    native.hold();
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    act(() => {
      first = result.current.autoSaveSettings({ minimizeToTrayOnClose: false });
    });
    await waitFor(() => expect(native.held()).toBe(1));
    // A read asked for while the first save runs (the window regaining focus, say).
    const read = readSettings(client);
    act(() => {
      second = result.current.autoSaveSettings({ projectStorageDir: 'D:\\Work' });
    });
    native.releaseOne();
    // It reads after the first save and lays the waiting second change over what it got.
    expect(await read).toEqual({ ...initial, minimizeToTrayOnClose: false, projectStorageDir: 'D:\\Work' });
    expect(native.stored().projectStorageDir).toBeNull();
    await waitFor(() => expect(native.held()).toBe(1));
    native.releaseOne();
    await act(() => Promise.all([first, second]));
    expect(native.stored()).toEqual({ ...initial, minimizeToTrayOnClose: false, projectStorageDir: 'D:\\Work' });
  });

  it('keeps the save when registering the start at login fails', async () => {
    const native = nativeSettings(shell);
    shell.answer('set_auto_launch', () => {
      throw 'permission denied';
    });
    const { result } = await loaded();
    await act(() => result.current.autoSaveSettings({ launchOnStartup: true }));
    expect(await screen.findByText('设置开机自启失败')).toBeInTheDocument();
    expect(shell.callsOf('set_auto_launch')).toEqual([{ enabled: true }]);
    expect(native.stored().launchOnStartup).toBe(true);
  });

  it('shows a failed save with the native text, answers false and shows the stored record again', async () => {
    const native = nativeSettings(shell);
    const { result } = await loaded();
    shell.answer('save_settings', () => {
      throw '项目目录不能位于旧目录之内 / The project directory cannot be inside the old one';
    });
    let saved: boolean | undefined;
    await act(async () => {
      saved = await result.current.autoSaveSettings({ projectStorageDir: '/data/projects/inner' });
    });
    expect(saved).toBe(false);
    expect(
      await screen.findByText('保存设置失败：项目目录不能位于旧目录之内 / The project directory cannot be inside the old one'),
    ).toBeInTheDocument();
    expect(shell.callsOf('set_auto_launch')).toEqual([]);
    await waitFor(() => expect(result.current.settings?.projectStorageDir).toBeNull());
    expect(native.stored()).toEqual(initial);
  });
});
