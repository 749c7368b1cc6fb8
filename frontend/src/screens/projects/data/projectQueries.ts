import { useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { projectStore, type Project, type ProjectInput } from '../../../services/projects';
import { emit, listen } from '../../../shell';

// The project list and single projects as cached queries, and the changes to them as
// mutations. Every change is announced to all windows with `projects-changed`, so the main
// window and open workspaces show the same projects.

export const PROJECTS_CHANGED_EVENT = 'projects-changed';

export type ProjectChangeAction = 'create' | 'update' | 'delete';
export interface ProjectsChangedPayload {
  projectId: string;
  action: ProjectChangeAction;
}

export const projectKeys = {
  list: ['projects'] as const,
  detail: (projectId: string) => ['project', projectId] as const,
};

export const MISSING_PROJECT_ID = '缺少项目 ID';

export function useProjectsQuery() {
  return useQuery({ queryKey: projectKeys.list, queryFn: projectStore.list });
}

export function useProjectQuery(projectId: string | null | undefined) {
  return useQuery({
    queryKey: projectKeys.detail(projectId ?? ''),
    queryFn: () => projectStore.get(projectId as string),
    enabled: !!projectId,
  });
}

// An announcement that cannot be sent loses nothing here: this window's caches are already
// fresh, and other windows refetch when they regain focus.
// eslint-disable-next-line quorvel/no-failure-as-value -- not a read: an announcement that cannot be sent loses nothing (see above)
const announce = (payload: ProjectsChangedPayload) => emit(PROJECTS_CHANGED_EVENT, payload).catch(() => undefined);

const refetchList = (client: QueryClient) => client.invalidateQueries({ queryKey: projectKeys.list, exact: true });

// While mounted, refetches the list on every project change anywhere, and the given project
// when a change names it.
export function useProjectsChangedListener(projectId?: string | null) {
  const client = useQueryClient();
  useEffect(() => {
    let active = true;
    let unlisten: (() => void) | undefined;
    void listen<ProjectsChangedPayload | null>(PROJECTS_CHANGED_EVENT, (event) => {
      void refetchList(client);
      if (projectId && event.payload?.projectId === projectId) {
        void client.invalidateQueries({ queryKey: projectKeys.detail(projectId), exact: true });
      }
    })
      .then((stop) => {
        if (active) unlisten = stop;
        else stop();
      })
      // Display only: without the listener the list refetches when the window regains focus
      .catch(() => undefined);
    return () => {
      active = false;
      unlisten?.();
    };
  }, [client, projectId]);
}

export function useCreateProject() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (input: ProjectInput) => projectStore.create(input),
    onSuccess: async (project: Project) => {
      await refetchList(client);
      await announce({ projectId: project.id, action: 'create' });
    },
  });
}

/** An edit of the project record: the record to store and, where the edit was made from a record read earlier, that record. */
export interface ProjectUpdate {
  input: ProjectInput;
  base?: ProjectInput;
}

export function useUpdateProject(projectId: string | null | undefined) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ input, base }: ProjectUpdate) => {
      if (!projectId) return Promise.reject(new Error(MISSING_PROJECT_ID));
      return projectStore.update(projectId, input, base);
    },
    onSuccess: async () => {
      if (!projectId) return;
      await Promise.all([refetchList(client), client.invalidateQueries({ queryKey: projectKeys.detail(projectId), exact: true })]);
      await announce({ projectId, action: 'update' });
    },
  });
}

export function useDeleteProject() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (projectId: string) => projectStore.remove(projectId),
    onSuccess: async (_deleted: boolean, projectId: string) => {
      await refetchList(client);
      client.removeQueries({ queryKey: projectKeys.detail(projectId), exact: true });
      await announce({ projectId, action: 'delete' });
    },
  });
}
