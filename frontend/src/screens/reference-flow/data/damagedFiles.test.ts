import { describe, expect, it } from 'vitest';
import { projectFileNotThere } from '../../../services/projects';
import { recordAssetImage, type PictureStore } from './pictures';
import { saveFaceSelection } from './lipSync';
import { addCharacter, type WardrobeStore } from './wardrobe';
import type { ClipFileStore } from './clips';

// The project files these sections change and write back whole: a file with one comma taken out
// makes the action fail with its name and keeps every byte; the valid file keeps its other entries.

function memoryStore(files: Record<string, string>) {
  const writes: string[] = [];
  const store = {
    readProjectTextFile: async (_id: string, path: string) => {
      if (!(path in files)) throw projectFileNotThere(path);
      return files[path];
    },
    writeProjectTextFile: async (_id: string, path: string, content: string) => {
      writes.push(path);
      files[path] = content;
      return true;
    },
    listProjectFiles: async (_id: string, dir: string) =>
      Object.keys(files)
        .filter((path) => path.startsWith(`${dir}/`))
        .map((path) => path.slice(dir.length + 1)),
  };
  return { store, writes };
}

const CASES = [
  {
    name: 'a hand-made character',
    path: 'assets/script/step1_out.json',
    valid: '{"characters": [{"name": "林夏"}, {"name": "周沉"}]}',
    act: (store: unknown) =>
      addCharacter(store as WardrobeStore, 'p', { name: '阿梅', background: '', description: '', clothing: '' }, 'zh'),
    kept: (text: string) => (JSON.parse(text) as { characters: { name: string }[] }).characters.map((c) => c.name),
    expected: ['林夏', '周沉', '阿梅'],
  },
  {
    name: "a scene's picture in its list",
    path: 'assets/script/scene_props_step1_part01.json',
    valid: '{"items": [{"scene_id": "EP01_SC01", "scenes": [{"name": "码头"}], "props": [{"name": "旧信"}]}]}',
    act: (store: unknown) =>
      recordAssetImage(store as PictureStore, 'p', {
        part: 1,
        sceneId: 'EP01_SC01',
        kind: 'scene',
        name: '码头',
        relativePath: 'assets/sceneandprops/scene_码头.png',
      }),
    kept: (text: string) => {
      const [item] = (JSON.parse(text) as { items: { scenes: { image_path?: string }[]; props: { name: string }[] }[] }).items;
      return [item.scenes[0].image_path, item.props[0].name];
    },
    expected: ['assets/sceneandprops/scene_码头.png', '旧信'],
  },
  {
    name: "a shot's chosen face",
    path: 'assets/s2v_faces/face_selection.json',
    valid: '{"EP01_SC01": 1, "EP01_SC02": 0}',
    act: (store: unknown) => saveFaceSelection(store as ClipFileStore, 'p', 'ep01_sc03', 2),
    kept: (text: string) => JSON.parse(text) as unknown,
    expected: { EP01_SC01: 1, EP01_SC02: 0, EP01_SC03: 2 },
  },
];

describe('files changed and written back whole', () => {
  it.each(CASES)('$name: a damaged file fails naming it and keeps its bytes; the valid one keeps its other entries', async (c) => {
    const damaged = c.valid.replace(',', '');
    expect(() => JSON.parse(damaged) as unknown).toThrow();
    const broken = memoryStore({ [c.path]: damaged });
    await expect(c.act(broken.store)).rejects.toThrow(c.path);
    expect(broken.writes).toEqual([]);

    const good = memoryStore({ [c.path]: c.valid });
    await c.act(good.store);
    expect(c.kept(await good.store.readProjectTextFile('p', c.path))).toEqual(c.expected);
  });
});
