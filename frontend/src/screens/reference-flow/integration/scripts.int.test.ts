/// <reference types="node" />
// Storyboard breakdown against the real fake cloud: each script part goes up as one chat task
// and its reply, chosen by the part's own text, becomes that part's storyboard with the shots
// renumbered into the part's episode. A reply that is no storyboard fails its part and leaves
// the storyboard already on disk as it was.
import { describe, expect, it } from 'vitest';
import { withFakeCloudAndPage } from '../../../services/cloud-tasks/integration/harness';
import { projectStore } from '../../../services/projects';
import { runBreakdown, type ScriptsEnv } from '../data/scripts';
import { ALL_PARTS } from '../model/scripts';
import { diskProject } from './projectOnDisk';
import { statusLog } from './statusLog';

const env = withFakeCloudAndPage();

const PART_1 = '第一集：雨夜，阿青走进码头。';
const PART_2 = '第二集：天亮，阿青离开码头。';
const TASK_CODE = 'scene_breakdown_commentary_ref_mode';

const fenced = (value: unknown) => '```json\n' + JSON.stringify(value) + '\n```';

function setUp() {
  const disk = diskProject(env.cloud, env.page, { projectMode: '解说模式', scriptLanguage: '中文剧本' });
  disk.write('assets/pre_clipped/script_part01.txt', PART_1);
  disk.write('assets/pre_clipped/script_part02.txt', PART_2);
  const notices: string[] = [];
  const scripts: ScriptsEnv = {
    projectId: disk.project.id,
    store: projectStore,
    status: statusLog().status,
    notices: {
      success: (t) => notices.push(t),
      info: (t) => notices.push(t),
      warning: (t) => notices.push(t),
      error: (t) => notices.push(t),
    },
    language: 'zh',
  };
  const run = (overwrite: boolean) =>
    runBreakdown(scripts, {
      choice: ALL_PARTS,
      overwrite,
      client: async () => disk.client(),
      isStopped: () => false,
    });
  return { disk, run };
}

describe('storyboard breakdown on the fake cloud', () => {
  it('writes each part its own storyboard from the reply to its text, shots renumbered from the part on', async () => {
    await env.cloud.control('rules', [
      { taskCode: TASK_CODE, input: '雨夜', result: { text: fenced({ scenes: [{ scene_number: '3', 配音内容: '雨停了' }] }) } },
      {
        taskCode: TASK_CODE,
        input: '天亮',
        result: {
          text:
            '好的：\n' +
            fenced({
              title: '第1集',
              chapters: [
                { title: '上', scenes: [{ scene_number: '12', sets: ['码头'] }] },
                { title: '下', scenes: [{ scene_number: '1' }] },
              ],
            }),
        },
      },
    ]);
    const { disk, run } = setUp();
    expect(await run(true)).toEqual({ generated: 2, skipped: 0, unreadable: [], failures: [], partFileWarnings: [], stopped: false });

    const submits = await env.cloud.requests('/member/task/submit');
    expect(submits.map((s) => [s.json?.taskCode, s.userMessage])).toEqual([
      [TASK_CODE, PART_1],
      [TASK_CODE, PART_2],
    ]);
    expect(submits[0].json?.projectCode).toBe('AB12CD34');

    const first = disk.read('assets/script/voice_scenes_out_part01.json');
    expect(first.endsWith('}\n')).toBe(true);
    expect(JSON.parse(first).scenes[0]).toMatchObject({ scene_number: 'EP01_SC01', 配音内容: '雨停了' });
    const second = JSON.parse(disk.read('assets/script/voice_scenes_out_part02.json'));
    const shots = second.chapters.flatMap((c: { scenes: Record<string, unknown>[] }) => c.scenes);
    // Each chapter is an episode of its own, counted on from the part's.
    expect(shots.map((s: Record<string, unknown>) => s.scene_number)).toEqual(['EP02_SC01', 'EP03_SC01']);
    expect(shots[0].sets).toEqual(['码头']);
  });

  it('a malformed reply fails only its part and leaves that storyboard on disk unchanged', async () => {
    await env.cloud.control('rules', [
      { taskCode: TASK_CODE, input: '天亮', times: 1, result: { text: '抱歉，{无法' } },
      { taskCode: TASK_CODE, input: '雨夜', result: { text: fenced({ scenes: [{ 配音内容: '新的' }] }) } },
    ]);
    const { disk, run } = setUp();
    const before = '{\n  "scenes": [{ "scene_number": "EP02_SC01", "配音内容": "旧的" }]\n}\n';
    disk.write('assets/script/voice_scenes_out_part02.json', before);

    const result = await run(true);
    expect(result.generated).toBe(1);
    expect(result.failures).toHaveLength(1);
    expect(result.failures[0]).toMatch(/^script_part02\.txt: /);
    expect(disk.read('assets/script/voice_scenes_out_part02.json')).toBe(before);
    expect(JSON.parse(disk.read('assets/script/voice_scenes_out_part01.json')).scenes[0].配音内容).toBe('新的');
  });

  it('without overwrite a part that has a storyboard sends nothing', async () => {
    const { disk, run } = setUp();
    disk.write('assets/script/voice_scenes_out_part01.json', '{"scenes":[]}');
    disk.write('assets/script/voice_scenes_out_part02.json', '{"scenes":[]}');
    expect(await run(false)).toMatchObject({ generated: 0, skipped: 2, failures: [] });
    expect(await env.cloud.requests('/member/task/submit')).toEqual([]);
  });
});
