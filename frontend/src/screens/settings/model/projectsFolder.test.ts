import { describe, expect, it } from 'vitest';
import { projectsFolderPath } from './projectsFolder';

describe('projectsFolderPath', () => {
  it.each([
    ['a projects folder in another case is used as it is', 'D:\\Work\\Projects', 'D:\\Work\\Projects'],
    ['a trailing backslash is dropped before projects is added', 'D:\\Work\\', 'D:\\Work/projects'],
    ['a POSIX folder with a trailing slash', '/home/u/videos/', '/home/u/videos/projects'],
    ['an upper-case POSIX projects folder', '/data/PROJECTS', '/data/PROJECTS'],
    ['several trailing separators', '/data/out//\\', '/data/out/projects'],
    ['a folder merely ending in "projects" is not one', '/data/myprojects', '/data/myprojects/projects'],
  ])('%s', (_name, directory, expected) => {
    expect(projectsFolderPath(directory)).toBe(expected);
  });
});
