import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { installFakeShell } from '../../../shell/testing';
import { testProject } from '../projectTreeTestkit';
import { MISSING_PROJECT_ID, useProjectQuery, useProjectsChangedListener, useProjectsQuery, useUpdateProject } from './projectQueries';

function wrapper() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

describe('project queries', () => {
  it('refetches the list on any change and the project only when the change names it', async () => {
    const shell = installFakeShell()
      .answer('list_projects', [])
      .answer('get_project', ({ projectId }) => testProject(String(projectId)));
    renderHook(
      () => {
        useProjectsQuery();
        useProjectQuery('p1');
        useProjectsChangedListener('p1');
      },
      { wrapper: wrapper() },
    );
    await waitFor(() => expect(shell.listenerCount('projects-changed')).toBe(1));
    await waitFor(() => expect(shell.callsOf('get_project')).toHaveLength(1));
    shell.emit('projects-changed', { projectId: 'p2', action: 'update' });
    await waitFor(() => expect(shell.callsOf('list_projects')).toHaveLength(2));
    expect(shell.callsOf('get_project')).toHaveLength(1);
    shell.emit('projects-changed', { projectId: 'p1', action: 'update' });
    await waitFor(() => expect(shell.callsOf('get_project')).toHaveLength(2));
    expect(shell.callsOf('list_projects')).toHaveLength(3);
  });

  it('asks for no project without an id, and an unbound update fails before the store', async () => {
    const shell = installFakeShell().answer('list_projects', []);
    const { result } = renderHook(() => ({ project: useProjectQuery(''), update: useUpdateProject(undefined) }), {
      wrapper: wrapper(),
    });
    await act(async () => {
      await expect(result.current.update.mutateAsync({ input: testProject('x') })).rejects.toThrow(MISSING_PROJECT_ID);
    });
    expect(shell.callsOf('get_project')).toEqual([]);
    expect(shell.callsOf('update_project')).toEqual([]);
  });

  it('an update refetches and announces the change', async () => {
    const project = testProject('p1');
    const shell = installFakeShell().answer('update_project', project).answer('list_projects', [project]);
    const announced: unknown[] = [];
    await shell.internals.listen!('projects-changed', (event) => void announced.push(event.payload));
    const { result } = renderHook(() => useUpdateProject('p1'), { wrapper: wrapper() });
    await act(() => result.current.mutateAsync({ input: project }));
    await shell.flush();
    expect(shell.callsOf('update_project')[0]).toMatchObject({ projectId: 'p1' });
    expect(shell.callsOf('update_project')[0]).not.toHaveProperty('base');
    expect(announced).toEqual([{ projectId: 'p1', action: 'update' }]);
    // An edit made from an earlier record sends that record as its base, and is announced too
    // (the announcement is delivered after the mutation settles: flushed before it is read).
    await act(() => result.current.mutateAsync({ input: { ...project, projectMode: '剧情模式' }, base: project }));
    await shell.flush();
    expect(shell.callsOf('update_project')[1]).toMatchObject({ projectId: 'p1', input: { projectMode: '剧情模式' }, base: project });
    expect(announced).toEqual([
      { projectId: 'p1', action: 'update' },
      { projectId: 'p1', action: 'update' },
    ]);
  });
});
