import { describe, expect, it } from 'vitest';
import { projectFileNotThere } from '../../../services/projects';
import { applyRenumbering, loadScriptFiles, overwriteScriptFile, saveScriptFile, type ScriptFileStore } from './scriptFiles';

// A project folder in memory, answering as the project store does: a file that is not there with
// the store's own text, a folder that is not there as empty. A write can be made to fail by its count.
function memoryStore(
  files: Record<string, string>,
  options: { failWrite?: number; listFails?: string; partsListFail?: string; readFails?: string } = {},
) {
  const disk = new Map(Object.entries(files));
  const calls: string[] = [];
  let writes = 0;
  const inFolder = (dir: string) => [...disk.keys()].filter((p) => p.startsWith(`${dir}/`)).map((p) => p.slice(dir.length + 1));
  const store: ScriptFileStore = {
    listProjectTextFiles: async (_id, dir) => {
      if (options.partsListFail) throw options.partsListFail;
      return inFolder(dir).filter((n) => n.endsWith('.txt'));
    },
    readProjectTextFile: async (_id, path) => {
      if (path === options.readFails) throw 'Too many levels of symbolic links (os error 40)';
      const text = disk.get(path);
      if (text === undefined) throw projectFileNotThere(path);
      return text;
    },
    writeProjectTextFile: async (_id, path, content) => {
      writes += 1;
      calls.push(`write ${path}`);
      if (writes === options.failWrite) throw '磁盘已满';
      disk.set(path, content);
      return true;
    },
    listProjectFiles: async (_id, dir) => {
      if (options.listFails) throw options.listFails;
      return inFolder(dir);
    },
    deleteProjectFiles: async (_id, paths) => {
      calls.push(`delete ${paths.join(', ')}`);
      for (const p of paths) disk.delete(p);
      return paths.length;
    },
  };
  return { store, disk, calls };
}

const folder = {
  'assets/pre_clipped/猫_part01.txt': '一',
  'assets/pre_clipped/猫_part02.txt': '二',
  'assets/pre_clipped/猫_part03.txt': '三',
  'assets/pre_clipped/猫_part04.txt': '四',
  'assets/pre_clipped/猫_背景信息.txt': '背景',
  'assets/script/voice_scenes_out_part01.json': '{}',
  'assets/script/voice_scenes_out_part02.json': '{}',
  'assets/script/storyboard_part04.json': '{}',
};

describe('loading the part folder', () => {
  it('reads every file, sorted, with its measure', async () => {
    const { store } = memoryStore(folder);
    const files = await loadScriptFiles('p-1', store);
    expect(files.map((f) => [f.name, f.content, f.wordCount])).toEqual([
      ['猫_背景信息.txt', '背景', 2],
      ['猫_part01.txt', '一', 1],
      ['猫_part02.txt', '二', 1],
      ['猫_part03.txt', '三', 1],
      ['猫_part04.txt', '四', 1],
    ]);
  });
});

describe('applyRenumbering', () => {
  const plan = () => new Set(['猫_part02.txt']);

  it('writes the kept files first and deletes in one call afterwards', async () => {
    const { store, disk, calls } = memoryStore(folder);
    const result = await applyRenumbering('p-1', plan(), store);
    expect(calls).toEqual([
      'write assets/pre_clipped/猫_part02.txt',
      'write assets/pre_clipped/猫_part03.txt',
      'delete assets/script/voice_scenes_out_part02.json, assets/script/storyboard_part04.json, assets/pre_clipped/猫_part04.txt',
    ]);
    expect(Object.fromEntries(disk)).toEqual({
      'assets/pre_clipped/猫_part01.txt': '一',
      'assets/pre_clipped/猫_part02.txt': '三',
      'assets/pre_clipped/猫_part03.txt': '四',
      'assets/pre_clipped/猫_背景信息.txt': '背景',
      'assets/script/voice_scenes_out_part01.json': '{}',
    });
    expect(result).toEqual({ deleted: 1, kept: 3, downstream: ['voice_scenes_out_part02.json', 'storyboard_part04.json'] });
  });

  it('a failing second write deletes nothing and leaves every kept text on disk', async () => {
    const { store, disk, calls } = memoryStore(folder, { failWrite: 2 });
    await expect(applyRenumbering('p-1', plan(), store)).rejects.toBe('磁盘已满');
    expect(calls).toEqual(['write assets/pre_clipped/猫_part02.txt', 'write assets/pre_clipped/猫_part03.txt']);
    const texts = [...disk.values()];
    for (const kept of ['一', '三', '四']) expect(texts).toContain(kept);
    expect(disk.has('assets/script/voice_scenes_out_part02.json')).toBe(true);
  });

  it('takes a downstream folder that is not there as empty', async () => {
    const withoutDownstream = Object.fromEntries(Object.entries(folder).filter(([path]) => !path.startsWith('assets/script/')));
    const { store, calls } = memoryStore(withoutDownstream);
    await applyRenumbering('p-1', plan(), store);
    expect(calls.at(-1)).toBe('delete assets/pre_clipped/猫_part04.txt');
  });

  it('a downstream folder that cannot be listed stops before anything is written or deleted', async () => {
    const { store, disk, calls } = memoryStore(folder, { listFails: '读取项目目录失败: assets/script: Permission denied' });
    await expect(applyRenumbering('p-1', plan(), store)).rejects.toThrow('assets/script');
    expect(calls).toEqual([]);
    expect(Object.fromEntries(disk)).toEqual(folder);
  });

  it('renumbers the parts as they are on disk when it runs: a part changed or added since the page loaded is kept as it is', async () => {
    const { store, disk } = memoryStore(folder);
    disk.set('assets/pre_clipped/猫_part03.txt', '三（改）');
    disk.set('assets/pre_clipped/猫_part05.txt', '五');
    await applyRenumbering('p-1', plan(), store);
    const parts = Object.fromEntries([...disk].filter(([path]) => path.startsWith('assets/pre_clipped/') && path.includes('_part')));
    expect(parts).toEqual({
      'assets/pre_clipped/猫_part01.txt': '一',
      'assets/pre_clipped/猫_part02.txt': '三（改）',
      'assets/pre_clipped/猫_part03.txt': '四',
      'assets/pre_clipped/猫_part04.txt': '五',
    });
  });

  it.each([
    ['the part folder does not list', { partsListFail: 'Permission denied (os error 13)' }, 'assets/pre_clipped'],
    ['a part cannot be read', { readFails: 'assets/pre_clipped/猫_part03.txt' }, 'assets/pre_clipped/猫_part03.txt'],
  ])('stops before any write or deletion when %s, naming it', async (_case, options, named) => {
    const { store, disk, calls } = memoryStore(folder, options);
    await expect(applyRenumbering('p-1', plan(), store)).rejects.toThrow(named);
    expect(calls).toEqual([]);
    expect(Object.fromEntries(disk)).toEqual(folder);
  });
});

describe('saving the open file', () => {
  const PART = 'assets/pre_clipped/猫_part01.txt';
  const opened = '一';

  it.each([
    ['unchanged since it was opened', '一', { outcome: 'saved' }, '一改'],
    ['changed on disk to the very text being saved', '一改', { outcome: 'saved' }, '一改'],
    ['changed on disk since it was opened', '一\n外面加的一段', { outcome: 'changed', onDisk: '一\n外面加的一段' }, '一\n外面加的一段'],
    ['gone from disk', undefined, { outcome: 'gone' }, undefined],
  ])('a file %s', async (_case, onDisk, outcome, after) => {
    const files: Record<string, string> = onDisk === undefined ? {} : { [PART]: onDisk };
    const { store, disk, calls } = memoryStore(files);
    await expect(saveScriptFile('p-1', '猫_part01.txt', '一改', opened, store)).resolves.toMatchObject(outcome);
    expect(disk.get(PART)).toBe(after);
    if (outcome.outcome !== 'saved') expect(calls).toEqual([]);
  });

  it('a file that cannot be read stops the save, naming it, before anything is written', async () => {
    const { store, disk, calls } = memoryStore({ [PART]: '一' }, { readFails: PART });
    await expect(saveScriptFile('p-1', '猫_part01.txt', '一改', opened, store)).rejects.toThrow(PART);
    expect(calls).toEqual([]);
    expect(disk.get(PART)).toBe('一');
  });
});

describe('writing mine over a file changed on disk', () => {
  const PART = 'assets/pre_clipped/猫_part01.txt';
  const at = () => new Date(2026, 11, 26, 7, 5, 9);
  const COPY = 'assets/pre_clipped/猫_part01.on-disk-20261226-070509.txt';

  it('keeps what the file holds when it writes as a copy beside it, written first', async () => {
    // The file changed again after the question: the copy keeps the newest text.
    const { store, disk, calls } = memoryStore({ [PART]: '一\n又改了一次' });
    const result = await overwriteScriptFile('p-1', '猫_part01.txt', '我的', store, at);
    expect(calls).toEqual([`write ${COPY}`, `write ${PART}`]);
    expect(disk.get(PART)).toBe('我的');
    expect(disk.get(COPY)).toBe('一\n又改了一次');
    expect(result).toMatchObject({
      file: { name: '猫_part01.txt', content: '我的' },
      copy: { name: '猫_part01.on-disk-20261226-070509.txt' },
    });
  });

  it.each([
    ['a copy of that name is there', { [COPY]: '更早的副本' }, 'assets/pre_clipped/猫_part01.on-disk-20261226-070509-2.txt'],
    [
      'copies of both names are there',
      { [COPY]: 'a', 'assets/pre_clipped/猫_part01.on-disk-20261226-070509-2.txt': 'b' },
      'assets/pre_clipped/猫_part01.on-disk-20261226-070509-3.txt',
    ],
  ])('never writes over another file: when %s the copy takes the next number', async (_case, others, copy) => {
    const { store, disk } = memoryStore({ [PART]: '外面的', ...others });
    await overwriteScriptFile('p-1', '猫_part01.txt', '我的', store, at);
    expect(disk.get(copy)).toBe('外面的');
    for (const [path, text] of Object.entries(others)) expect(disk.get(path)).toBe(text);
  });

  it('a file gone by then is written anew, with no copy', async () => {
    const { store, calls } = memoryStore({});
    await expect(overwriteScriptFile('p-1', '猫_part01.txt', '我的', store, at)).resolves.toMatchObject({ copy: null });
    expect(calls).toEqual([`write ${PART}`]);
  });

  it.each([
    ['the file cannot be read when it writes', { readFails: PART }, PART, []],
    ['the copy cannot be written', { failWrite: 1 }, '磁盘已满', [`write ${COPY}`]],
  ])('leaves the file as it was when %s', async (_case, options, named, written) => {
    const { store, disk, calls } = memoryStore({ [PART]: '外面的' }, options);
    await expect(overwriteScriptFile('p-1', '猫_part01.txt', '我的', store, at)).rejects.toThrow(named);
    expect(calls).toEqual(written);
    expect(Object.fromEntries(disk)).toEqual({ [PART]: '外面的' });
  });
});
