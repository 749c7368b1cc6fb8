import { render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { Providers, RootPage, createQueryClient } from './App';
import { createI18n } from './i18n';

function renderRoot(invoke: (command: string, args?: Record<string, unknown>) => Promise<unknown>, language?: 'en') {
  window.__QUORVEL_INTERNALS__ = { invoke: vi.fn(invoke) };
  const queryClient = createQueryClient();
  queryClient.setDefaultOptions({ queries: { retry: false } });
  render(
    <Providers queryClient={queryClient} i18n={createI18n(language === 'en' ? 'en-US' : 'zh-CN')}>
      <RootPage />
    </Providers>,
  );
  return window.__QUORVEL_INTERNALS__.invoke;
}

describe('root page', () => {
  it('shows the product name and a clean start', async () => {
    const invoke = renderRoot(async () => null);
    expect(screen.getByRole('heading', { name: 'QuorVel Studio' })).toBeInTheDocument();
    expect(screen.getByRole('img', { name: 'QuorVel Studio 图标' })).toBeInTheDocument();
    expect(await screen.findByRole('status')).toHaveTextContent('启动正常');
    expect(invoke).toHaveBeenCalledWith('get_init_error', {});
  });

  it('shows the start-up error record', async () => {
    renderRoot(async () => ({ path: 'C:/data/settings.json', error: '配置文件损坏' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('启动时出错：配置文件损坏（C:/data/settings.json）');
  });

  it('shows the native failure text unchanged, in English when the language is English', async () => {
    renderRoot(async () => {
      throw new Error('数据库不可用');
    }, 'en');
    expect(await screen.findByRole('alert')).toHaveTextContent('Cannot read the start-up state: 数据库不可用');
    expect(screen.getByRole('button', { name: 'Check for updates' })).toBeInTheDocument();
  });

  it('refuses an answer of the wrong shape', async () => {
    renderRoot(async () => ({ path: 42 }));
    expect(await screen.findByRole('alert')).toHaveTextContent('无法读取启动状态');
  });
});
