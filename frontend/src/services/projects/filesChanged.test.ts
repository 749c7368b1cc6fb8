import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../../shell/testing';
import { FILES_CHANGED_DELAY_MS, PROJECT_FILES_CHANGED_EVENT } from './filesChanged';
import { projectStore } from './projectStore';

afterEach(() => vi.useRealTimers());

const announced = (shell: ReturnType<typeof installFakeShell>) =>
  shell.callsOf('plugin:event|emit').filter((c) => c.event === PROJECT_FILES_CHANGED_EVENT);

describe('a page that changes a project’s files', () => {
  it('in a browser tells every window once for a burst of writes, failed ones included', async () => {
    vi.useFakeTimers();
    const shell = installFakeShell({ frontDoor: 'browser' })
      .answer('write_project_text_file', true)
      .answer('delete_project_files', () => Promise.reject('EACCES'))
      .answer('read_project_text_file', 'x');
    await projectStore.writeProjectTextFile('p1', 'assets/pre_clipped/a_part1.txt', 'a');
    await projectStore.writeProjectTextFile('p1', 'assets/pre_clipped/a_part2.txt', 'b');
    await expect(projectStore.deleteProjectFiles('p2', ['x.png'])).rejects.toBe('EACCES');
    // A read changes nothing.
    await projectStore.readProjectTextFile('p3', 'a.txt');
    expect(announced(shell)).toEqual([]);
    await vi.advanceTimersByTimeAsync(FILES_CHANGED_DELAY_MS);
    expect(announced(shell).map((c) => c.payload)).toEqual([{ projectId: 'p1' }, { projectId: 'p2' }]);
    // A later write is told again.
    await projectStore.writeProjectTextFile('p1', 'assets/pre_clipped/a_part3.txt', 'c');
    await vi.advanceTimersByTimeAsync(FILES_CHANGED_DELAY_MS);
    expect(announced(shell)).toHaveLength(3);
  });

  it('on the desktop tells nothing: the list hears its window’s focus', async () => {
    vi.useFakeTimers();
    const shell = installFakeShell().answer('write_project_text_file', true);
    await projectStore.writeProjectTextFile('p1', 'a.txt', 'a');
    await vi.advanceTimersByTimeAsync(FILES_CHANGED_DELAY_MS);
    expect(announced(shell)).toEqual([]);
  });
});
