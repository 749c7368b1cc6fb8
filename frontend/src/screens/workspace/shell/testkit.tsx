import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { Toaster } from 'sonner';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import type { Project } from '../../../services/projects';
import { ThemeProvider } from '../../../services/theme';
import type { FakeShell } from '../../../shell/testing';
import { QuorVelAuthContext, type QuorVelAuthValue } from '../../auth';
import { WorkspaceShell } from '../WorkspaceShell';
import type { SectionScreenComponents } from './sectionScreens';

// Test support for the workspace window: a project behind the fake shell's project commands,
// a signed-in session, and the providers the root puts around the window.

export function workspaceProject(overrides: Partial<Project> = {}): Project {
  return {
    id: 'p-1',
    projectName: '猫咪冒险记',
    projectType: '精品流程--流水线模式',
    projectMode: '剧情模式',
    videoResolution: { width: 1280, height: 720, aspectRatio: '16:9', description: '横屏16:9' },
    style: { name: '国漫写实' },
    scriptLanguage: '中文剧本',
    redrawTarget: '',
    redrawStylePrompt: '',
    characterReferenceImageMode: '',
    projectPath: '/home/u/QuorVel/projects/p-1',
    createdAt: '2024-05-01 10:00:00',
    updatedAt: '2024-05-02 11:00:00',
    ...overrides,
  };
}

export function signedInSession(overrides: Partial<QuorVelAuthValue> = {}): QuorVelAuthValue {
  return {
    authStatus: 'authenticated',
    isAuthenticated: true,
    token: 'tok',
    userInfo: { username: 'lin_yi' },
    region: 'CN',
    uiLanguage: 'zh-CN',
    distributionLanguage: 'zh-CN',
    username: 'lin_yi',
    rememberedUsername: '',
    rememberedPhone: '',
    login: async () => {
      throw new Error('not in this test');
    },
    loginWithPhone: async () => {
      throw new Error('not in this test');
    },
    logout: async () => undefined,
    refreshSession: async () => undefined,
    setRememberedUsername: () => undefined,
    ...overrides,
  };
}

/** The commands every workspace window makes, answered as a healthy program would. */
export function answerWorkspace(shell: FakeShell, project: Project | null, balance: unknown = { totalAvailableCredits: 12800 }) {
  let current = project;
  shell
    .answer('app_log', null)
    .answer('set_window_theme', null)
    .answer('get_project', () => current)
    .answer('list_projects', () => (current ? [current] : []))
    .answer('resource_get_status', { ready: true })
    .answer('quorvel_member_get_balance', balance)
    .answer('plugin:window|set_title', null)
    .answer('plugin:window|set_min_size', null)
    .answer('plugin:window|unminimize', null)
    .answer('plugin:window|show', null)
    .answer('plugin:window|set_focus', null)
    .answer('center_project_workspace_window_title', null);
  return {
    /** What the next read of the project answers (null: the project is gone). */
    setProject(next: Project | null) {
      current = next;
    },
  };
}

export interface RenderOptions {
  session?: QuorVelAuthValue;
  screens?: SectionScreenComponents;
  language?: 'zh-CN' | 'en-US';
}

export function renderWorkspace(projectId: string, { session = signedInSession(), screens, language = 'zh-CN' }: RenderOptions = {}) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const ui = (node: ReactNode) => (
    <QueryClientProvider client={client}>
      <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
        <ThemeProvider>
          <QuorVelAuthContext.Provider value={session}>{node}</QuorVelAuthContext.Provider>
          <Toaster />
        </ThemeProvider>
      </UiLanguageProvider>
    </QueryClientProvider>
  );
  return { ...render(ui(<WorkspaceShell projectId={projectId} screens={screens} />)), client };
}

// Deliveries of the fake shell may start further ones; wait until none is left.
export async function settle(shell: FakeShell) {
  for (let i = 0; i < 4; i += 1) await act(() => shell.flush());
}
