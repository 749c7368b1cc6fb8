import { act, render, screen, waitFor } from '@testing-library/react';
import { QueryClient, useQuery } from '@tanstack/react-query';
import { describe, expect, it } from 'vitest';
import { createI18n } from '../i18n';
import { installFakeShell, type FakeShell } from '../shell/testing';
import { Providers } from './Providers';
import { RootPage } from './RootPage';
import { createQueryClient, watchWindowFocus } from './queryClient';

function renderRoot(shell: FakeShell, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  shell.answer('set_window_theme', null);
  const queryClient = createQueryClient();
  queryClient.setDefaultOptions({ queries: { retry: false } });
  render(
    <Providers queryClient={queryClient} i18n={createI18n(language)}>
      <RootPage />
    </Providers>,
  );
  return shell;
}

describe('root page', () => {
  it('shows the product name and a clean start', async () => {
    const shell = renderRoot(installFakeShell().answer('get_init_error', null));
    expect(screen.getByRole('heading', { name: 'QuorVel Studio' })).toBeInTheDocument();
    expect(screen.getByRole('img', { name: 'QuorVel Studio 图标' })).toBeInTheDocument();
    expect(await screen.findByText('启动正常')).toBeInTheDocument();
    expect(shell.callsOf('get_init_error')).toEqual([{}]);
  });

  it('shows the start-up error record', async () => {
    renderRoot(installFakeShell().answer('get_init_error', { path: 'C:/data/settings.json', error: '配置文件损坏' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('启动时出错：配置文件损坏（C:/data/settings.json）');
  });

  it('shows the native failure text unchanged, in English when the language is English', async () => {
    renderRoot(
      installFakeShell().answer('get_init_error', () => {
        throw '数据库不可用';
      }),
      'en-US',
    );
    expect(await screen.findByRole('alert')).toHaveTextContent('Cannot read the start-up state: 数据库不可用');
  });

  it('refuses an answer of the wrong shape', async () => {
    renderRoot(installFakeShell().answer('get_init_error', { path: 42 }));
    expect(await screen.findByRole('alert')).toHaveTextContent('无法读取启动状态');
  });
});

describe('query cache', () => {
  it('reads once more after a failure, and again when the desktop window regains focus', async () => {
    watchWindowFocus();
    let reads = 0;
    const shell = installFakeShell().answer('set_window_theme', null).answer('read_something', () => {
      reads += 1;
      if (reads === 1) throw 'busy';
      return reads;
    });
    const client = createQueryClient();
    client.setDefaultOptions({ queries: { ...client.getDefaultOptions().queries, retryDelay: 0 } });
    function Reader() {
      const q = useQuery({ queryKey: ['something'], queryFn: () => shell.internals.invoke('read_something') });
      return <p>{q.isSuccess ? `value ${String(q.data)}` : 'waiting'}</p>;
    }
    render(
      <Providers queryClient={client} i18n={createI18n('zh-CN')}>
        <Reader />
      </Providers>,
    );
    expect(await screen.findByText('value 2')).toBeInTheDocument();
    // The page stays visible: only the window's focus event says it came back.
    act(() => void window.dispatchEvent(new Event('focus')));
    expect(await screen.findByText('value 3')).toBeInTheDocument();
    await waitFor(() => expect(reads).toBe(3));
  });

  it('never retries a write', () => {
    expect(createQueryClient().getDefaultOptions().mutations?.retry).toBe(false);
    expect(new QueryClient().getDefaultOptions().queries?.staleTime).toBeUndefined();
    expect(createQueryClient().getDefaultOptions().queries?.staleTime).toBe(0);
  });
});
