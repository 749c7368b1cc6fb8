/// <reference types="node" />
// The scene, prop and shot picture runs against the real fake cloud over a project folder on
// disk: recognition writes a part's scene-prop list from the reply to that part, each location
// and prop gets its picture recorded in the list, and a shot picture goes out with its reference
// pictures uploaded. A failed picture task ends the run with the cloud's text, leaving that prop
// without a picture.
import { describe, expect, it } from 'vitest';
import { createClientConfigService } from '../../../services/client-config';
import { ffprobe, withFakeCloudAndPage } from '../../../services/cloud-tasks/integration/harness';
import { projectStore } from '../../../services/projects';
import { availableFiles, pendingAssets, readPictureModelOptions, SCENE_PROPS_MODEL_GROUP, SHOT_IMAGE_MODEL_GROUP } from '../model/pictures';
import {
  listAvailableFiles,
  loadScenePropLists,
  loadShotViews,
  loadStoryboards,
  runAssetImages,
  runRecognition,
  runShotPictures,
  type PictureEnv,
} from '../data/pictures';
import { diskProject, makePicture, type DiskProject } from './projectOnDisk';

const env = withFakeCloudAndPage();

const LIST_PATH = 'assets/script/scene_props_step1_part01.json';
const SCENE_MAP = { EP01_SC01: { scene: { name: '码头', 场景描述: '清晨' }, props: [{ name: 'a/b' }], characters: ['阿青'] } };

function setUp() {
  const disk = diskProject(env.cloud, env.page);
  disk.write(
    'assets/script/voice_scenes_out_part01.json',
    JSON.stringify({ scenes: [{ scene_number: 'EP01_SC01', 画面描述: '阿青站在码头', 配音内容: '雨停了' }] }),
  );
  const pictures: PictureEnv = { store: projectStore, client: async () => disk.client() };
  const statuses: string[] = [];
  const control = { isStopped: () => false, onStatus: (text: string) => void statuses.push(text) };
  return { disk, pictures, control };
}

async function model(group: string) {
  const items = await createClientConfigService({ baseUrl: env.cloud.baseUrl, getAppVersion: async () => '3.3.2' }).getConfigItems({
    region: 'CN',
    language: 'zh-CN',
    group,
  });
  return readPictureModelOptions(items)[0];
}

async function pending(disk: DiskProject) {
  const lists = await loadScenePropLists(projectStore, disk.project.id);
  const available = await listAvailableFiles(projectStore, disk.project.id, 'legacy');
  const sceneOf = new Map(lists.flatMap((list) => list.file.items.map((item) => [item, item.sceneId] as const)));
  return pendingAssets(
    lists.map((list) => ({ part: list.part, items: list.file.items })),
    new Set([1]),
    available,
    true,
  ).map((asset) => ({
    ...asset,
    sceneId: [...sceneOf].find(([item]) => [...item.scenes, ...item.props].some((a) => a.name === asset.asset.name))?.[1] ?? 'EP01_SC01',
  }));
}

describe('picture runs on the fake cloud', () => {
  it('recognises a part, draws its location and prop into the list, then the shot with its references uploaded', async () => {
    await env.cloud.control('rules', {
      taskCode: 'scene_props_step1_ref2v_mode',
      input: '分片：EP01',
      result: { text: '```json\n' + JSON.stringify(SCENE_MAP) + '\n```' },
    });
    const { disk, pictures, control } = setUp();
    const parts = await loadStoryboards(projectStore, disk.project.id);
    const recognised = await runRecognition(pictures, {
      ...control,
      projectId: disk.project.id,
      language: 'zh',
      parts,
      listedParts: new Set(),
      overwrite: false,
    });
    expect(recognised).toEqual({ kind: 'done', count: 1 });
    const [recognition] = await env.cloud.requests('/member/task/submit');
    expect(recognition.userMessage).toContain('阿青站在码头');
    // The list keeps the scene-map form, two-space without a closing line break.
    expect(disk.read(LIST_PATH).endsWith('}')).toBe(true);
    expect(Object.keys(JSON.parse(disk.read(LIST_PATH)))).toEqual(['EP01_SC01']);

    // The pictures answer at submit; the polled path is the recognition's above.
    await env.cloud.control('rules', { type: 'nano_image', sync: true });
    const propsModel = await model(SCENE_PROPS_MODEL_GROUP);
    expect(propsModel).toMatchObject({ service: 'nano_image', taskCode: 'nanobanana_image' });
    const drawn = await runAssetImages(pictures, {
      ...control,
      projectId: disk.project.id,
      projectPath: disk.root,
      language: 'zh',
      model: propsModel,
      mode: 'keep_desc_regen_image',
      pending: await pending(disk),
    });
    expect(drawn).toEqual({ kind: 'done', count: 2 });
    expect(disk.list('assets/sceneandprops')).toEqual(['prop_a_b.png', 'scene_码头.png']);
    expect((await ffprobe(`${disk.root}/assets/sceneandprops/prop_a_b.png`)).streams[0]).toMatchObject({ width: 1280, height: 720 });
    const list = JSON.parse(disk.read(LIST_PATH));
    expect(list.EP01_SC01.props[0]).toMatchObject({ name: 'a/b', image_path: 'assets/sceneandprops/prop_a_b.png' });
    expect(list.EP01_SC01.scene).toMatchObject({ name: '码头', image_name: 'scene_码头.png' });

    await makePicture(`${disk.root}/assets/characters/阿青.png`);
    const { shots } = await loadShotViews(projectStore, disk.project.id, 'legacy');
    expect(shots[0].missing).toEqual([]);
    await env.cloud.control('reset');
    await env.cloud.control('rules', { type: 'nano_image', sync: true });
    const shotModel = await model(SHOT_IMAGE_MODEL_GROUP);
    const made: string[] = [];
    const outcome = await runShotPictures(pictures, {
      ...control,
      projectId: disk.project.id,
      projectPath: disk.root,
      language: 'zh',
      model: shotModel,
      size: { width: 640, height: 360, aspectRatio: '16:9' },
      styleDescription: '水彩',
      editedPrompts: new Map(),
      shots,
      onDrawn: (id) => void made.push(id),
    });
    expect(outcome).toEqual({ kind: 'done', count: 1 });
    expect(made).toEqual(['EP01_SC01']);
    expect((await ffprobe(`${disk.root}/assets/env/EP01_SC01.png`)).streams[0]).toMatchObject({ width: 640, height: 360 });
    // Every reference went up, and the task names the uploads.
    const uploads = await env.cloud.requests('/member/task/upload');
    expect(uploads.map((u) => u.parts?.find((p) => p.name === 'file')?.fileName).sort()).toEqual(
      ['阿青.png', 'prop_a_b.png', 'scene_码头.png'].sort(),
    );
    const [shotTask] = await env.cloud.requests('/member/task/submit');
    const sent = JSON.stringify(shotTask.json?.inputParams);
    for (const name of ['prop_a_b.png', encodeURIComponent('scene_码头.png')]) expect(sent).toContain(name);
  });

  it('a failed picture task ends the run with the cloud text; the prop keeps no picture and its list entry none', async () => {
    await env.cloud.control('rules', {
      type: 'nano_image',
      input: 'a/b',
      times: 1,
      reads: 0,
      status: 'FAILED',
      errorMessage: '图片生成失败',
    });
    const { disk, pictures, control } = setUp();
    disk.write(LIST_PATH, JSON.stringify(SCENE_MAP, null, 2));
    const run = runAssetImages(pictures, {
      ...control,
      projectId: disk.project.id,
      projectPath: disk.root,
      language: 'zh',
      model: await model(SCENE_PROPS_MODEL_GROUP),
      mode: 'keep_desc_regen_image',
      pending: await pending(disk),
    });
    await expect(run).rejects.toThrow('图片生成失败');
    expect(disk.exists('assets/sceneandprops/prop_a_b.png')).toBe(false);
    const list = JSON.parse(disk.read(LIST_PATH));
    expect(list.EP01_SC01.props[0].image_path ?? '').toBe('');
    // The location before it was drawn and recorded.
    expect(list.EP01_SC01.scene.image_path).toBe('assets/sceneandprops/scene_码头.png');
    expect(availableFiles({ 'assets/sceneandprops': disk.list('assets/sceneandprops') }).size).toBe(1);
  });
});
