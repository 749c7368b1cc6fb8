import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactNode } from 'react';
import { toast, Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import type { AppSettings } from '../../services/native';
import { ThemeProvider } from '../../services/theme';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { AboutSection } from './AboutSection';
import { SettingsPage, type SettingsPageProps } from './SettingsPage';

const stored: AppSettings = {
  projectStorageDir: null,
  showInTray: true,
  minimizeToTrayOnClose: true,
  launchOnStartup: false,
  silentStartup: false,
};

// Toasts live in one page-wide list that a new toast host replays: each test starts with none.
afterEach(() => void toast.dismiss());

// The native settings store: a save replaces the record that later reads give back.
let shell: FakeShell;
let current: AppSettings;
beforeEach(() => {
  current = { ...stored };
  shell = installFakeShell()
    .answer('app_log', true)
    .answer('set_window_theme', null)
    .answer('get_settings', () => ({ ...current }))
    .answer('save_settings', ({ settings }) => {
      current = settings as AppSettings;
      return true;
    })
    // The folder the store uses: the chosen directory's (as the native side builds it), else the
    // default one, here under a test home.
    .answer('get_projects_root', () => (current.projectStorageDir ? NATIVE_ROOTS[current.projectStorageDir] : '/tmp/qv-home/projects'));
});

const NATIVE_ROOTS: Record<string, string> = { 'D:\\Work\\': 'D:\\Work\\projects', '/data/Projects': '/data/Projects' };

function Screen({ children, language }: { children: ReactNode; language: 'zh-CN' | 'en-US' }) {
  return (
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      <ThemeProvider>
        {children}
        <Toaster />
      </ThemeProvider>
    </UiLanguageProvider>
  );
}

function renderPage(props: Partial<SettingsPageProps> = {}, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const page = (next: Partial<SettingsPageProps>) => (
    <QueryClientProvider client={client}>
      <Screen language={language}>
        <SettingsPage open {...props} {...next} />
      </Screen>
    </QueryClientProvider>
  );
  const view = render(page({}));
  return { rerender: (next: Partial<SettingsPageProps>) => view.rerender(page(next)) };
}

function renderAbout(props: Parameters<typeof AboutSection>[0] = {}, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  return render(
    <Screen language={language}>
      <AboutSection {...props} />
    </Screen>,
  );
}

describe('SettingsPage', () => {
  it('opens on the tab asked for each time it opens', async () => {
    const user = userEvent.setup();
    const { rerender } = renderPage({ open: false, defaultTab: 'about' });
    expect(screen.queryByRole('tablist')).not.toBeInTheDocument();
    rerender({ open: true });
    expect(await screen.findByRole('tab', { name: '关于', selected: true })).toBeInTheDocument();
    await user.click(screen.getByRole('tab', { name: '通用' }));
    expect(screen.getByRole('tab', { name: '通用', selected: true })).toBeInTheDocument();
    rerender({ open: false });
    rerender({ open: true });
    expect(await screen.findByRole('tab', { name: '关于', selected: true })).toBeInTheDocument();
  });

  it('lays out the general tab in order and saves close-to-tray as the whole record', async () => {
    const user = userEvent.setup();
    renderPage();
    const toggle = await screen.findByRole('switch', { name: '关闭时最小化到托盘' });
    const headings = screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent);
    expect(headings).toEqual(['界面语言', '外观主题', '窗口行为', '项目产出目录']);
    expect(screen.getByText('配置窗口关闭时的行为。')).toBeInTheDocument();
    expect(toggle).toBeChecked();
    await user.click(toggle);
    await waitFor(() => expect(shell.callsOf('save_settings')).toHaveLength(1));
    expect(shell.callsOf('save_settings')[0]).toEqual({ settings: { ...stored, minimizeToTrayOnClose: false } });
    await waitFor(() => expect(shell.callsOf('get_settings')).toHaveLength(2));
    expect(toggle).not.toBeChecked();
    // A save that worked says nothing.
    expect(document.querySelector('[data-sonner-toast]')).toBeNull();
  });

  it('picks the output directory: a cancelled picker saves nothing, a chosen one is saved and shown', async () => {
    const user = userEvent.setup();
    let answerPicker!: (path: string | null) => void;
    shell.answer('pick_directory', () => new Promise((resolve) => (answerPicker = resolve)));
    renderPage();
    const browse = await screen.findByRole('button', { name: '浏览目录' });
    expect(screen.getByRole('button', { name: '使用默认' })).toBeDisabled();
    expect(screen.getByRole('textbox', { name: '项目产出目录' })).toHaveAttribute('placeholder', '系统默认目录');
    expect(await screen.findByText('新项目将使用默认 projects 目录：/tmp/qv-home/projects')).toBeInTheDocument();

    await user.click(browse);
    expect(browse).toBeDisabled();
    answerPicker(null);
    await waitFor(() => expect(browse).toBeEnabled());
    expect(shell.callsOf('save_settings')).toEqual([]);

    await user.click(browse);
    answerPicker('D:\\Work\\');
    await waitFor(() => expect(shell.callsOf('save_settings')).toEqual([{ settings: { ...stored, projectStorageDir: 'D:\\Work\\' } }]));
    // The folder the native side answers once the choice is saved, not one worked out on the page.
    expect(await screen.findByText('新项目将保存到：D:\\Work\\projects')).toBeInTheDocument();
    expect(screen.getByRole('textbox', { name: '项目产出目录' })).toHaveValue('D:\\Work\\');
    expect(shell.callsOf('pick_directory')).toEqual([{ defaultPath: undefined }, { defaultPath: undefined }]);
  });

  it('starts the picker at the stored directory, goes back to the default, and shows a picker failure', async () => {
    const user = userEvent.setup();
    current = { ...stored, projectStorageDir: '/data/Projects' };
    shell.answer('pick_directory', () => {
      throw 'no portal';
    });
    renderPage();
    expect(await screen.findByText('新项目将保存到：/data/Projects')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '浏览目录' }));
    expect(await screen.findByText('选择项目产出目录失败：no portal')).toBeInTheDocument();
    expect(shell.callsOf('pick_directory')).toEqual([{ defaultPath: '/data/Projects' }]);
    await user.click(screen.getByRole('button', { name: '使用默认' }));
    await waitFor(() => expect(shell.callsOf('save_settings')).toEqual([{ settings: { ...stored, projectStorageDir: null } }]));
    expect(await screen.findByText('新项目将使用默认 projects 目录：/tmp/qv-home/projects')).toBeInTheDocument();
  });

  it('says so when the projects folder cannot be read, in English too', async () => {
    shell.answer('get_projects_root', () => {
      throw 'settings service unavailable';
    });
    renderPage({}, 'en-US');
    expect(await screen.findByText('The projects folder could not be read: settings service unavailable')).toBeInTheDocument();
  });

  it('shows why the settings cannot be read, and About still works', async () => {
    const user = userEvent.setup();
    shell.answer('get_settings', () => {
      throw 'settings.json is damaged';
    });
    renderPage({}, 'en-US');
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to read settings: settings.json is damaged');
    await user.click(screen.getByRole('tab', { name: 'About' }));
    expect(await screen.findByText('Version v3.3.2')).toBeInTheDocument();
  });
});

describe('AboutSection', () => {
  it('shows the name and version from the shell', async () => {
    renderAbout();
    expect(screen.getByRole('status')).toHaveTextContent('加载中...');
    expect(await screen.findByText('QuorVel Studio')).toBeInTheDocument();
    expect(screen.getByText('版本 v3.3.2')).toBeInTheDocument();
    expect(shell.callsOf('plugin:app|name')).toHaveLength(1);
    expect(shell.callsOf('plugin:app|version')).toHaveLength(1);
  });

  it.each([
    ['the name', 'plugin:app|name'],
    ['the version', 'plugin:app|version'],
  ])('shows both as unknown when %s cannot be read', async (_name, command) => {
    shell.answer(command, () => {
      throw 'not available';
    });
    renderAbout({}, 'en-US');
    expect(await screen.findByText('Version Unknown')).toBeInTheDocument();
    expect(screen.queryByText('QuorVel Studio')).not.toBeInTheDocument();
    expect(screen.queryByText(/3\.3\.2/)).not.toBeInTheDocument();
  });

  it('opens the release notes page, and says so when it cannot', async () => {
    const user = userEvent.setup();
    shell.answer('open_external', true);
    renderAbout();
    await user.click(screen.getByRole('button', { name: '更新日志' }));
    expect(shell.callsOf('open_external')).toEqual([{ url: 'https://www.quorvel.cn/' }]);
    shell.answer('open_external', () => {
      throw 'no browser';
    });
    await user.click(screen.getByRole('button', { name: '更新日志' }));
    expect(await screen.findByText('打开更新日志失败')).toBeInTheDocument();
  });

  it.each([
    ['both parts, English', '[zh]修复[/zh][en]Fixes[/en]', 'en-US', 'Fixes'],
    ['both parts, Chinese', '[zh]修复[/zh][en]Fixes[/en]', 'zh-CN', '修复'],
    ['only Chinese, English interface', '[zh]修复[/zh]', 'en-US', '修复'],
    ['no markers', 'Faster exports', 'zh-CN', 'Faster exports'],
  ] as const)('shows the release notes in the interface language: %s', async (_name, notes, language, shown) => {
    renderAbout({ updateInfo: { availableVersion: '3.4.0', notes }, canInstallUpdate: true, onInstallUpdate: () => undefined }, language);
    const card = (await screen.findByText(language === 'en-US' ? 'New version available: 3.4.0' : '检测到新版本：3.4.0')).parentElement!;
    expect(within(card).getByText(shown)).toBeInTheDocument();
  });

  it('offers the check and the installation only when they can run', async () => {
    const user = userEvent.setup();
    const calls: string[] = [];
    const controls = {
      updateInfo: { availableVersion: '3.4.0', notes: '' },
      onCheckUpdate: () => calls.push('check'),
      onInstallUpdate: () => calls.push('install'),
    };
    const view = renderAbout({ ...controls, canInstallUpdate: false });
    expect(screen.getByRole('button', { name: '更新到 v3.4.0' })).toBeDisabled();
    expect(screen.queryByText('更新说明')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '检查更新' }));
    view.rerender(
      <Screen language="zh-CN">
        <AboutSection {...controls} canInstallUpdate />
      </Screen>,
    );
    await user.click(screen.getByRole('button', { name: '更新到 v3.4.0' }));
    expect(calls).toEqual(['check', 'install']);
    view.rerender(
      <Screen language="zh-CN">
        <AboutSection {...controls} canInstallUpdate isInstallingUpdate />
      </Screen>,
    );
    expect(screen.getByRole('button', { name: '更新中...' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '检查更新' })).toBeDisabled();
    view.rerender(
      <Screen language="zh-CN">
        <AboutSection {...controls} canInstallUpdate isCheckingUpdate />
      </Screen>,
    );
    expect(screen.getByRole('button', { name: '检查中...' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '更新到 v3.4.0' })).toBeDisabled();
  });
});
