/// <reference types="node" />
// The wardrobe section's three runs against the real fake cloud, over a project folder on disk:
// the character list from the storyboards, one costume design per part (its reply chosen by the
// part's label) and one picture per costume with the image model the configuration group offers.
// A failed picture task stops the run with the cloud's text; a malformed design reply leaves the
// part's wardrobe file as it was.
import { describe, expect, it } from 'vitest';
import { createClientConfigService } from '../../../services/client-config';
import { ffprobe, withFakeCloudAndPage } from '../../../services/cloud-tasks/integration/harness';
import { projectStore } from '../../../services/projects';
import { readWardrobeEntries, readWardrobeModelOptions, type CostumeView } from '../model/wardrobe';
import { designCostumes, drawCostumes, generateCharacterList, type WardrobeRunEnv } from '../data/wardrobe';
import { diskProject } from './projectOnDisk';

const env = withFakeCloudAndPage();

const fenced = (value: unknown) => '```json\n' + JSON.stringify(value) + '\n```';
const STORYBOARD_2 = { use_default_clothing: false, scenes: [{ scene_number: 'EP02_SC07', 配音内容: '走吧' }] };
const STORYBOARD_3 = { use_default_clothing: false, scenes: [{ scene_number: 'EP03_SC01', 配音内容: '回来了' }] };

function setUp() {
  const disk = diskProject(env.cloud, env.page);
  disk.write('assets/script/voice_scenes_out_part02.json', JSON.stringify(STORYBOARD_2));
  disk.write('assets/script/voice_scenes_out_part03.json', JSON.stringify(STORYBOARD_3));
  const statuses: [string, string, string | undefined][] = [];
  const say = (state: string) => (message: string, detail?: string) => void statuses.push([state, message, detail]);
  const run: WardrobeRunEnv = {
    store: projectStore,
    projectId: disk.project.id,
    language: 'zh',
    client: async () => disk.client(),
    status: { idle: say('idle'), running: say('running'), success: say('success'), warning: say('warning'), error: say('error') },
    stopped: () => false,
  };
  return { disk, run, statuses };
}

async function imageModel() {
  const items = await createClientConfigService({ baseUrl: env.cloud.baseUrl, getAppVersion: async () => '3.3.2' }).getConfigItems({
    region: 'CN',
    language: 'zh-CN',
    group: 'ref_character_image_model_dropdown',
  });
  return readWardrobeModelOptions(items)[0];
}

describe('wardrobe runs on the fake cloud', () => {
  it('writes the character list from every storyboard, then designs each part from its own reply', async () => {
    await env.cloud.control('rules', [
      { taskCode: 'character_design', input: 'EP03_SC01', result: { text: fenced({ characters: [{ name: '林夕', 外貌: '短发' }] }) } },
      {
        taskCode: 'character_wardrobe_ref_mode',
        input: 'EP02',
        sync: true,
        result: { text: fenced({ character_wardrobe: [{ name: '林夕', to_sc: 'EP02_SC07', clothing: '雨衣' }] }) },
      },
      {
        taskCode: 'character_wardrobe_ref_mode',
        input: 'EP03',
        sync: true,
        result: { text: fenced({ character_wardrobe: [{ name: '林夕', from_sc: 'EP03_SC01', clothing: '校服' }] }) },
      },
    ]);
    const { disk, run } = setUp();
    expect(await generateCharacterList(run)).toBe('done');
    const list = JSON.parse(disk.read('assets/script/step1_out.json'));
    expect(JSON.stringify(list)).toContain('林夕');
    const [identify] = await env.cloud.requests('/member/task/submit');
    expect(identify.json?.taskCode).toBe('character_design');
    expect(identify.userMessage).toContain('EP02_SC07');

    expect(await designCostumes(run, [2, 3])).toBe('done');
    const part2 = readWardrobeEntries(JSON.parse(disk.read('assets/script/wardrobe_part02.json')), 2);
    const part3 = readWardrobeEntries(JSON.parse(disk.read('assets/script/wardrobe_part03.json')), 3);
    expect(part2.map((e) => [e.clothing, e.imagePath])).toEqual([['雨衣', 'assets/wardrobe/EP02/林夕_EP02_SC07_EP02_SC07.jpg']]);
    expect(part3.map((e) => e.clothing)).toEqual(['校服']);
  });

  it('a malformed design reply fails the run and leaves the wardrobe file unchanged', async () => {
    await env.cloud.control('rules', { taskCode: 'character_wardrobe_ref_mode', times: 1, result: { text: '抱歉，{无法' } });
    const { disk, run, statuses } = setUp();
    const before = JSON.stringify({ character_wardrobe: [{ name: '林夕', to_sc: 'EP02_SC07' }] });
    disk.write('assets/script/wardrobe_part02.json', before);
    expect(await designCostumes(run, [2])).toBe('failed');
    expect(disk.read('assets/script/wardrobe_part02.json')).toBe(before);
    expect(statuses.at(-1)?.[0]).toBe('error');
  });

  it('draws each costume with the offered image model into its picture path; a failed picture task stops with the cloud text', async () => {
    const model = await imageModel();
    expect(model).toMatchObject({ service: 'nano_image', task_code: 'nanobanana_image' });
    const { disk, run, statuses } = setUp();
    const costume = (name: string, part: number, scene: string): CostumeView => ({
      ...readWardrobeEntries([{ name, to_sc: scene, clothing: '雨衣' }], part)[0],
      missing: true,
    });
    const costumes = [costume('林夕', 2, 'EP02_SC07'), costume('阿青', 3, 'EP03_SC01')];
    const run1 = await drawCostumes(run, { costumes, descriptions: new Map([['林夕', '短发']]), model, resolution: null });
    expect(run1).toBe('done');
    const picture = await ffprobe(`${disk.root}/assets/wardrobe/EP02/林夕_EP02_SC07_EP02_SC07.jpg`);
    expect(picture.streams[0].codec_type).toBe('video');
    expect(disk.exists('assets/wardrobe/EP03/阿青_EP03_SC01_EP03_SC01.jpg')).toBe(true);
    const submits = await env.cloud.requests('/member/task/submit');
    expect(submits.map((s) => s.json?.taskCode)).toEqual(['nanobanana_image', 'nanobanana_image']);
    expect(submits[0].json?.inputParams).toMatchObject({ type: 'nano_image', width: 1280, height: 720 });
    expect(String((submits[0].json?.inputParams as { prompt: string }).prompt)).toContain('角色基础外貌：短发');

    await env.cloud.control('reset');
    await env.cloud.control('rules', {
      type: 'nano_image',
      input: '阿青',
      times: 1,
      reads: 0,
      status: 'FAILED',
      errorMessage: '图片生成失败',
    });
    const again = [costume('阿青', 4, 'EP04_SC01'), costume('林夕', 4, 'EP04_SC02')];
    expect(await drawCostumes(run, { costumes: again, descriptions: new Map(), model, resolution: null })).toBe('failed');
    expect(statuses.at(-1)?.[0]).toBe('error');
    expect(statuses.at(-1)?.[2]).toContain('图片生成失败');
    expect(disk.list('assets/wardrobe/EP04')).toEqual([]);
  });
});
