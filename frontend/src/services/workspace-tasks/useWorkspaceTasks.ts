import { useCallback, useSyncExternalStore } from 'react';
import { workspaceTaskRegistry, type WorkspaceTask, type WorkspaceTaskRegistry } from './registry';

type Store = Pick<WorkspaceTaskRegistry, 'subscribe' | 'getAll' | 'getByAction'>;

// One job of the window, re-read on every change of the registry: the task or undefined.
export function useWorkspaceTaskByAction(
  projectId: string,
  sectionId: string,
  actionId: string,
  registry: Store = workspaceTaskRegistry,
): WorkspaceTask | undefined {
  const read = useCallback(() => registry.getByAction(projectId, sectionId, actionId), [registry, projectId, sectionId, actionId]);
  return useSyncExternalStore(registry.subscribe, read, read);
}

// Every job of the window, for status bars and busy rules.
export function useWorkspaceTasks(registry: Store = workspaceTaskRegistry): readonly WorkspaceTask[] {
  return useSyncExternalStore(registry.subscribe, registry.getAll, registry.getAll);
}
