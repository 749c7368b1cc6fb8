import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { ThemeSection } from '../../screens/settings/ThemeSection';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { mediaListenerCount, setReducedMotion, setSystemDark } from '../../test/matchMedia';
import { THEME_CHANGED_EVENT } from './theme';
import { ThemeProvider, useTheme } from './ThemeProvider';

const KEY = 'QuorVel-theme';
const root = document.documentElement;

function renderTheme(shell: FakeShell, language: 'zh-CN' | 'en-US' = 'en-US') {
  shell.answer('set_window_theme', null);
  const view = render(
    <UiLanguageProvider i18n={createI18n(language)}>
      <ThemeProvider storageKey={KEY}>
        <ThemeSection />
      </ThemeProvider>
    </UiLanguageProvider>,
  );
  return { ...view, shell };
}

const nativeThemes = (shell: FakeShell) => shell.callsOf('set_window_theme').map((a) => a.theme);
const broadcasts = (shell: FakeShell) => shell.callsOf('plugin:event|emit').filter((a) => a.event === THEME_CHANGED_EVENT);

let startViewTransition: ReturnType<typeof vi.fn>;
beforeEach(() => {
  startViewTransition = vi.fn((update: () => void) => update());
  (document as unknown as { startViewTransition: unknown }).startViewTransition = startViewTransition;
});
afterEach(() => {
  delete (document as unknown as { startViewTransition?: unknown }).startViewTransition;
});

describe('theme', () => {
  it('starts from a valid stored choice, else the default, and tells the native window', async () => {
    window.localStorage.setItem(KEY, 'blue');
    setSystemDark(true);
    const { shell } = renderTheme(installFakeShell());
    await act(() => shell.flush());
    expect(screen.getByRole('radio', { name: 'System' })).toHaveAttribute('data-state', 'on');
    expect(root.className).toBe('dark');
    expect(window.localStorage.getItem(KEY)).toBe('system');
    expect(nativeThemes(shell)).toEqual(['system']);
  });

  it('offers light, dark and system in that order, in the interface language', () => {
    renderTheme(installFakeShell(), 'zh-CN');
    expect(screen.getByRole('heading', { name: '外观主题' })).toBeInTheDocument();
    expect(screen.getAllByRole('radio').map((b) => b.textContent)).toEqual(['浅色', '深色', '跟随系统']);
  });

  it('a choice spreads from the pointer, is stored, painted, sent to the window and broadcast once', async () => {
    const { shell } = renderTheme(installFakeShell());
    await act(() => shell.flush());
    await userEvent.pointer({
      keys: '[MouseLeft]',
      target: screen.getByRole('radio', { name: 'Dark' }),
      coords: { clientX: 40, clientY: 30 },
    });
    await act(() => shell.flush());
    expect(root.className).toBe('dark');
    expect(window.localStorage.getItem(KEY)).toBe('dark');
    expect(nativeThemes(shell)).toEqual(['system', 'dark']);
    expect(startViewTransition).toHaveBeenCalledTimes(1);
    expect(root.style.getPropertyValue('--theme-transition-x')).toBe('40px');
    expect(root.style.getPropertyValue('--theme-transition-y')).toBe('30px');
    const sent = broadcasts(shell);
    expect(sent).toHaveLength(1);
    expect(sent[0].payload).toMatchObject({ storageKey: KEY, theme: 'dark' });
    // Its own broadcast came back over the bus and changed nothing.
    expect(nativeThemes(shell)).toHaveLength(2);
  });

  it('the current theme chosen again does nothing: no native call, no broadcast', async () => {
    window.localStorage.setItem(KEY, 'light');
    const { shell } = renderTheme(installFakeShell());
    await act(() => shell.flush());
    await userEvent.click(screen.getByRole('radio', { name: 'Light' }));
    await act(() => shell.flush());
    expect(nativeThemes(shell)).toEqual(['light']);
    expect(broadcasts(shell)).toHaveLength(0);
    expect(startViewTransition).not.toHaveBeenCalled();
  });

  it('under reduced motion the change is immediate, without a transition', async () => {
    setReducedMotion(true);
    const { shell } = renderTheme(installFakeShell());
    await userEvent.click(screen.getByRole('radio', { name: 'Light' }));
    expect(startViewTransition).not.toHaveBeenCalled();
    expect(root.className).toBe('light');
    await act(() => shell.flush());
  });

  it('adopts another window’s choice without animation or a broadcast of its own; ignores its own and foreign keys', async () => {
    const { shell } = renderTheme(installFakeShell());
    await act(() => shell.flush());
    await userEvent.click(screen.getByRole('radio', { name: 'Light' }));
    await act(() => shell.flush());
    const ownOrigin = (broadcasts(shell)[0].payload as { origin: string }).origin;

    // Another window of the program picks dark.
    const other = shell.openWindow('project-workspace-1');
    await act(async () => {
      await other.internals.invoke('plugin:event|emit', {
        event: THEME_CHANGED_EVENT,
        payload: { origin: 'elsewhere', storageKey: KEY, theme: 'dark' },
      });
      await shell.flush();
    });
    expect(root.className).toBe('dark');
    expect(screen.getByRole('radio', { name: 'Dark' })).toHaveAttribute('data-state', 'on');
    expect(window.localStorage.getItem(KEY)).toBe('dark');
    expect(nativeThemes(shell)).toEqual(['system', 'light', 'dark']);
    expect(broadcasts(shell)).toHaveLength(1);
    expect(startViewTransition).toHaveBeenCalledTimes(1);

    // Its own identifier, another storage key, an invalid theme: all ignored.
    await act(async () => {
      shell.emit(THEME_CHANGED_EVENT, { origin: ownOrigin, storageKey: KEY, theme: 'light' });
      shell.emit(THEME_CHANGED_EVENT, { origin: 'elsewhere', storageKey: 'other-key', theme: 'light' });
      shell.emit(THEME_CHANGED_EVENT, { origin: 'elsewhere', storageKey: KEY, theme: 'blue' });
      await shell.flush();
    });
    expect(root.className).toBe('dark');
  });

  it('adopts a change stored by another page', async () => {
    const { shell } = renderTheme(installFakeShell());
    await act(() => shell.flush());
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'unrelated', newValue: 'dark' }));
      window.dispatchEvent(new StorageEvent('storage', { key: KEY, newValue: 'purple' }));
    });
    expect(root.className).toBe('light');
    act(() => void window.dispatchEvent(new StorageEvent('storage', { key: KEY, newValue: 'dark' })));
    expect(root.className).toBe('dark');
    expect(broadcasts(shell)).toHaveLength(0);
  });

  it('follows the system appearance only while "system" is chosen', async () => {
    const { shell } = renderTheme(installFakeShell());
    expect(root.className).toBe('light');
    act(() => setSystemDark(true));
    expect(root.className).toBe('dark');
    act(() => setSystemDark(false));
    expect(root.className).toBe('light');
    await userEvent.click(screen.getByRole('radio', { name: 'Dark' }));
    act(() => setSystemDark(false));
    expect(root.className).toBe('dark');
    expect(mediaListenerCount('prefers-color-scheme')).toBe(0);
    await act(() => shell.flush());
  });

  it('a refused listen is logged; storage events still work; a failed native call is logged and ignored', async () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => undefined);
    const shell = installFakeShell().refuse('plugin:event|listen', ['main']);
    shell.answer('set_window_theme', () => Promise.reject('no window'));
    render(
      <UiLanguageProvider i18n={createI18n('en-US')}>
        <ThemeProvider storageKey={KEY}>
          <ThemeSection />
        </ThemeProvider>
      </UiLanguageProvider>,
    );
    await act(() => shell.flush());
    expect(debug).toHaveBeenCalledWith('Failed to listen for theme changes:', 'Command plugin:event|listen not allowed by ACL');
    expect(debug).toHaveBeenCalledWith('Failed to set native window theme:', 'no window');
    act(() => void window.dispatchEvent(new StorageEvent('storage', { key: KEY, newValue: 'dark' })));
    expect(root.className).toBe('dark');
    debug.mockRestore();
  });

  it('removes its listeners on unmount, also one the shell confirms only afterwards', async () => {
    const shell = installFakeShell();
    const { unmount } = renderTheme(shell);
    await act(() => shell.flush());
    expect(shell.listenerCount(THEME_CHANGED_EVENT)).toBe(1);
    expect(mediaListenerCount('prefers-color-scheme')).toBe(1);
    unmount();
    await act(() => shell.flush());
    expect(shell.listenerCount(THEME_CHANGED_EVENT)).toBe(0);
    expect(mediaListenerCount('prefers-color-scheme')).toBe(0);

    // The shell answers the listen only after the page has gone.
    let confirm: (id: number) => void = () => undefined;
    shell.answer('plugin:event|listen', () => new Promise<number>((resolve) => (confirm = resolve)));
    const late = renderTheme(shell);
    late.unmount();
    await act(() => shell.flush());
    await act(async () => {
      confirm(77);
      await shell.flush();
    });
    expect(shell.callsOf('plugin:event|unlisten')).toContainEqual({ event: THEME_CHANGED_EVENT, eventId: 77 });
  });

  it('useTheme outside a provider names the mistake', () => {
    const Orphan = () => <p>{useTheme().theme}</p>;
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => render(<Orphan />)).toThrow('useTheme must be used within a ThemeProvider');
  });
});
