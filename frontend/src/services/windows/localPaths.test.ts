import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { projectStore } from '../projects';
import { onPathToShow, PATH_HANDED_OVER_EVENT, withoutPathNotice, type PathToShow } from './localPaths';

// The bridge as it answers an opening: the path goes to the listening pages before the answer.
function handingOver(shell: FakeShell, path: string, folder = true) {
  return async () => {
    shell.emit(PATH_HANDED_OVER_EVENT, { path, folder });
    await shell.flush();
    return true;
  };
}

const shownPaths = () => {
  const shown: PathToShow[] = [];
  stops.push(onPathToShow((path) => shown.push(path)));
  return shown;
};
const stops: (() => void)[] = [];
afterEach(() => stops.splice(0).forEach((stop) => stop()));

describe('openings of local paths in a browser', () => {
  it('publish the path the program was handed, for each of the store’s openings, and stop listening', async () => {
    const shell = installFakeShell({ frontDoor: 'browser' });
    shell
      .answer('open_projects_root_directory', handingOver(shell, '/home/u/projects'))
      .answer('open_local_path', (args) => handingOver(shell, String(args.path), false)())
      .answer('open_project_directory', handingOver(shell, '/home/u/projects/前门项目'));
    const shown = shownPaths();
    await expect(projectStore.openProjectsRootDirectory()).resolves.toBe(true);
    await expect(projectStore.openLocalPath('/home/u/projects/a/clip.mp4')).resolves.toBe(true);
    await expect(projectStore.openDirectory('p1')).resolves.toBe(true);
    expect(shown).toEqual([
      { path: '/home/u/projects', folder: true },
      { path: '/home/u/projects/a/clip.mp4', folder: false },
      { path: '/home/u/projects/前门项目', folder: true },
    ]);
    expect(shell.listenerCount(PATH_HANDED_OVER_EVENT)).toBe(0);
    // Heard outside an opening of this page (another tab's), nothing is shown.
    shell.emit(PATH_HANDED_OVER_EVENT, { path: '/elsewhere', folder: true });
    await shell.flush();
    expect(shown).toHaveLength(3);
  });

  it('a failure is the caller’s, as on the desktop, and shows no path', async () => {
    const shell = installFakeShell({ frontDoor: 'browser' }).answer('open_local_path', () =>
      Promise.reject('打开本地路径失败: /gone: No such file or directory'),
    );
    const shown = shownPaths();
    await expect(projectStore.openLocalPath('/gone')).rejects.toBe('打开本地路径失败: /gone: No such file or directory');
    expect(shown).toEqual([]);
    expect(shell.listenerCount(PATH_HANDED_OVER_EVENT)).toBe(0);
  });

  it('an opening the page makes by itself shows nothing, nor does any on the desktop', async () => {
    const browser = installFakeShell({ frontDoor: 'browser' });
    browser.answer('open_local_path', (args) => handingOver(browser, String(args.path))());
    const shown = shownPaths();
    await expect(withoutPathNotice(() => projectStore.openLocalPath('/home/u/merged'))).resolves.toBe(true);
    expect(browser.callsOf('plugin:event|listen')).toEqual([]);

    const desktop = installFakeShell();
    desktop.answer('open_local_path', (args) => handingOver(desktop, String(args.path))());
    await expect(projectStore.openLocalPath('/home/u/merged')).resolves.toBe(true);
    expect(desktop.callsOf('plugin:event|listen')).toEqual([]);
    expect(shown).toEqual([]);
  });
});
