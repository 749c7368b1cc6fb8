import { act, render, screen, waitFor } from '@testing-library/react';
import { QueryClient, useQuery } from '@tanstack/react-query';
import { describe, expect, it } from 'vitest';
import { createI18n } from '../i18n';
import { installFakeShell } from '../shell/testing';
import { Providers } from './Providers';
import { createQueryClient, watchWindowFocus } from './queryClient';

describe('query cache', () => {
  it('reads once more after a failure, and again when the desktop window regains focus', async () => {
    watchWindowFocus();
    let reads = 0;
    const shell = installFakeShell()
      .answer('set_window_theme', null)
      .answer('read_something', () => {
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
