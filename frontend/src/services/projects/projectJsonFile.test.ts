import { describe, expect, it } from 'vitest';
import {
  DamagedProjectFileError,
  isDamagedJsonRefusal,
  KEEP_FILE,
  listFolderNamingIt,
  objectShape,
  readProjectJsonFile,
  readProjectTextNamingIt,
  updateProjectJsonFile,
  type ProjectTextStore,
} from './projectJsonFile';

function memoryStore(files: Record<string, string>, failures: Record<string, string> = {}) {
  const writes: string[] = [];
  const store: ProjectTextStore = {
    readProjectTextFile: async (_project, path) => {
      if (path in failures) throw failures[path];
      if (!(path in files)) throw `项目文本文件不存在: ${path}`;
      return files[path];
    },
    writeProjectTextFile: async (_project, path, content) => {
      await Promise.resolve();
      writes.push(path);
      files[path] = content;
      return true;
    },
  };
  return { store, files, writes };
}

const objectFile = { empty: () => ({}) as Record<string, unknown>, shape: objectShape };

describe('readProjectJsonFile', () => {
  it.each([
    ['missing', {}, {}, {}],
    ['blank', { 'a.json': ' \n' }, {}, {}],
    ['with a byte-order mark', { 'a.json': '\uFEFF{"x":1}' }, {}, { x: 1 }],
    ['missing, in English', {}, { 'a.json': 'The project text file does not exist: a.json' }, {}],
  ])('reads a %s file', async (_name, files, failures, expected) => {
    const { store } = memoryStore(files, failures);
    await expect(readProjectJsonFile(store, 'p', 'a.json', objectFile)).resolves.toEqual(expected);
  });

  it.each([
    ['not JSON', { 'a.json': '{"x": 1 "y": 2}' }, {}],
    ['of the wrong shape', { 'a.json': '[1, 2]' }, {}],
    ['unreadable', {}, { 'a.json': '读取项目文本文件失败: Permission denied' }],
  ])('refuses a file that is %s, naming it', async (_name, files, failures) => {
    const { store } = memoryStore(files, failures);
    const read = readProjectJsonFile(store, 'p', 'a.json', objectFile);
    await expect(read).rejects.toBeInstanceOf(DamagedProjectFileError);
    await expect(read).rejects.toThrow(/a\.json/);
  });

  it('uses the screen’s own message and the English default', async () => {
    const { store } = memoryStore({ 'v.json': '{' });
    await expect(readProjectJsonFile(store, 'p', 'v.json', { ...objectFile, damagedMessage: '角色音色配置解析失败' })).rejects.toThrow(
      '角色音色配置解析失败',
    );
    await expect(readProjectJsonFile(store, 'p', 'v.json', { ...objectFile, language: 'en-US' })).rejects.toThrow(
      /^The project file v\.json cannot be read and was left unchanged: /,
    );
  });
});

describe('updateProjectJsonFile', () => {
  it('never writes over a damaged file and never calls the change', async () => {
    const damaged = '{"a": 1 "b": 2}';
    const { store, files, writes } = memoryStore({ 'm.json': damaged });
    let called = false;
    await expect(
      updateProjectJsonFile(store, 'p', 'm.json', objectFile, (current) => {
        called = true;
        return { ...current, c: 3 };
      }),
    ).rejects.toBeInstanceOf(DamagedProjectFileError);
    expect(called).toBe(false);
    expect(writes).toEqual([]);
    expect(files['m.json']).toBe(damaged);
  });

  it('applies each change to the file as it is when written, two-space JSON, keeping untouched files', async () => {
    const { store, files, writes } = memoryStore({ 'm.json': '{"a":1}' });
    await Promise.all([
      updateProjectJsonFile(store, 'p', 'm.json', objectFile, (current) => ({ ...current, b: 2 })),
      updateProjectJsonFile(store, 'p', 'm.json', objectFile, (current) => ({ ...current, c: 3 })),
    ]);
    expect(JSON.parse(files['m.json'])).toEqual({ a: 1, b: 2, c: 3 });
    expect(files['m.json']).toBe(JSON.stringify({ a: 1, b: 2, c: 3 }, null, 2));
    await expect(updateProjectJsonFile(store, 'p', 'm.json', objectFile, () => KEEP_FILE)).resolves.toEqual({ a: 1, b: 2, c: 3 });
    expect(writes).toHaveLength(2);
  });
});

describe('isDamagedJsonRefusal', () => {
  it.each([
    ['the native refusal', '项目文件 output/EP01/groups.json 已存在但不是有效的 JSON，未被覆盖', true],
    [
      'the native refusal in English',
      'The project file output/EP01/groups.json exists but is not valid JSON and was not written over',
      true,
    ],
    ['the refusal as an Error, a path with blanks', new Error('项目文件 my groups/a b.json 已存在但不是有效的 JSON，未被覆盖'), true],
    ['a failed write', '写入项目文本文件失败: output/a.json: Permission denied', false],
    ['the app-side damaged-file message', '项目文件 a.json 无法读取，未做修改：Unexpected token', false],
    ['the refusal inside another text', '保存失败：项目文件 a.json 已存在但不是有效的 JSON，未被覆盖', false],
    ['"not there"', '项目文本文件不存在: a.json', false],
    ['nothing', undefined, false],
  ])('%s → %s', (_name, failure, expected) => {
    expect(isDamagedJsonRefusal(failure)).toBe(expected);
  });
});

describe('reads and listings that name the path', () => {
  const refusal = new Error('拒绝访问');
  it.each([
    ['the store text, the folder before it', undefined, 'assets/script: 拒绝访问'],
    ["the caller's message", (error: unknown) => `无法列出 assets/script（${String(error)}）`, '无法列出 assets/script（Error: 拒绝访问）'],
  ])('a listing that fails rejects with %s, the failure as its cause', async (_name, message, expected) => {
    const failed = listFolderNamingIt('assets/script', () => Promise.reject(refusal), message);
    await expect(failed).rejects.toThrow(expected);
    await expect(failed).rejects.toMatchObject({ cause: refusal });
    await expect(listFolderNamingIt('assets/script', async () => ['a.json'], message)).resolves.toEqual(['a.json']);
  });

  it('a read that fails, "not there" too, names the file once', async () => {
    const { store } = memoryStore({ 'a.json': '{}' }, { 'b.json': '拒绝访问' });
    await expect(readProjectTextNamingIt(store, 'p', 'a.json')).resolves.toBe('{}');
    await expect(readProjectTextNamingIt(store, 'p', 'b.json')).rejects.toThrow(/^b\.json: 拒绝访问$/);
    await expect(readProjectTextNamingIt(store, 'p', 'c.json')).rejects.toThrow(/^项目文本文件不存在: c\.json$/);
  });
});
