import { describe, expect, it } from 'vitest';
import { isProjectFileNotThere, projectFileNotThere } from './notThere';
import {
  DamagedProjectFileError,
  objectShape,
  readForDisplay,
  readProjectTextForDisplay,
  readProjectJsonFile,
  readProjectJsonFileSettled,
  readProjectTextIfReadable,
  readProjectTextIfThere,
  type ProjectTextReader,
} from './projectJsonFile';

const failingWith = (failure: unknown): ProjectTextReader => ({
  readProjectTextFile: async () => {
    throw failure;
  },
});

const objectFile = { empty: () => ({}) as Record<string, unknown>, shape: objectShape };

describe('"not there"', () => {
  it.each([
    ['the native answer', '项目文本文件不存在: assets/script/sets.json', true],
    ['the native answer in English', 'The project text file does not exist: assets/script/sets.json', true],
    ['the native answer as an Error', new Error('项目文本文件不存在: a.json'), true],
    ['a test store’s answer', projectFileNotThere('a.json'), true],
    ['a test store’s answer in English', projectFileNotThere('a.json', 'en-US'), true],
    ['no such project', '项目不存在', false],
    ['no such project, with its id', '项目不存在: p-1', false],
    ['a failure whose path contains "not found"', '读取项目文本文件失败: assets/not found/a.json: Permission denied', false],
    ['a failure naming a file that "does not exist" inside its path', '读取项目文本文件失败: does not exist/a.json: I/O error', false],
    ['the answer text inside another failure', '写入失败：项目文本文件不存在: a.json', false],
    ['an older test store’s text', '文件不存在', false],
    ['ENOENT', new Error('ENOENT: no such file or directory'), false],
    ['nothing', undefined, false],
  ])('%s → %s', (_name, failure, expected) => {
    expect(isProjectFileNotThere(failure)).toBe(expected);
  });

  it('only the exact answer reads as the empty value; anything else is an error naming the file', async () => {
    const missing = failingWith('项目文本文件不存在: m.json');
    await expect(readProjectJsonFile(missing, 'p', 'm.json', objectFile)).resolves.toEqual({});
    await expect(readProjectTextIfThere(missing, 'p', 'm.json')).resolves.toBeNull();
    await expect(readProjectTextIfReadable(missing, 'p', 'm.json')).resolves.toBe('');

    for (const failure of ['项目不存在', '读取项目文本文件失败: not found/m.json: Permission denied']) {
      const store = failingWith(failure);
      const read = readProjectJsonFile(store, 'p', 'm.json', objectFile);
      await expect(read).rejects.toBeInstanceOf(DamagedProjectFileError);
      await expect(read).rejects.toThrow(/m\.json/);
      await expect(readProjectTextIfThere(store, 'p', 'm.json')).rejects.toBe(failure);
      await expect(readProjectTextIfReadable(store, 'p', 'm.json')).resolves.toBeNull();
    }
  });

  it('a settled read answers the error it would throw; the display read only what is shown', async () => {
    const settled = await readProjectJsonFileSettled(failingWith('项目不存在'), 'p', 'm.json', objectFile);
    expect(settled.ok).toBe(false);
    if (!settled.ok) expect(settled.error.relativePath).toBe('m.json');
    await expect(readProjectJsonFileSettled(failingWith(projectFileNotThere('m.json')), 'p', 'm.json', objectFile)).resolves.toEqual({
      ok: true,
      value: {},
    });
    const told: unknown[] = [];
    await expect(
      readForDisplay(() => Promise.reject(new Error('项目不存在')), ['shown'], {
        path: 'assets/script',
        tell: (fallback) => told.push(fallback),
      }),
    ).resolves.toEqual(['shown']);
    // The fallback is never silent: what it stands for is told, naming the folder.
    expect(told).toEqual([{ path: 'assets/script', reason: '项目不存在' }]);
    // A text file that is simply not there is shown empty without a word; one that does not read is told.
    told.length = 0;
    const tell = (fallback: unknown) => told.push(fallback);
    await expect(readProjectTextForDisplay(failingWith(projectFileNotThere('a.txt')), 'p', 'a.txt', tell)).resolves.toBe('');
    expect(told).toEqual([]);
    await expect(readProjectTextForDisplay(failingWith(new Error('权限不足')), 'p', 'a.txt', tell)).resolves.toBe('');
    expect(told).toEqual([{ path: 'a.txt', reason: '权限不足' }]);
  });
});
