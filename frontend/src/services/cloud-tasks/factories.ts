import { authApi } from '../native';
import { projectStore } from '../projects';
import type { TaskServiceOptions } from './options';
import { TaskService } from './taskService';
import { ThrottledTaskService, type ThrottledTaskServiceOptions } from './throttled';

// Task clients are made fresh for each use from the current session, so a sign-in, a sign-out
// or a changed API address is seen by the next operation without anything to reset.

export async function resolveTaskServiceOptions(options: TaskServiceOptions = {}): Promise<TaskServiceOptions> {
  const [session, baseUrl] = await Promise.all([authApi.getState(), authApi.getBaseUrl()]);
  return {
    ...options,
    baseUrl: options.baseUrl ?? baseUrl,
    authToken: 'authToken' in options ? options.authToken : (session?.token ?? null),
    projectFileStore: options.projectFileStore ?? {
      readProjectTextFile: projectStore.readProjectTextFile,
      writeProjectTextFile: projectStore.writeProjectTextFile,
    },
  };
}

export async function createTaskService(options: TaskServiceOptions = {}): Promise<TaskService> {
  return new TaskService(await resolveTaskServiceOptions(options));
}

export async function createThrottledTaskService(options: ThrottledTaskServiceOptions = {}): Promise<ThrottledTaskService> {
  const resolved = await resolveTaskServiceOptions(options);
  return new ThrottledTaskService({ ...resolved, taskService: options.taskService ?? new TaskService(resolved) });
}
