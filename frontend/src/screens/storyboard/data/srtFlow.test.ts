import { describe, expect, it, vi } from 'vitest';
import { REDRAW_PROJECT_TYPE } from '../../../services/projects';
import { fakeAssetStore } from '../../../test/assetStore';
import { taskCodeFor } from '../../workspace';
import type { ShotRecord } from '../model/shots';
import { chatReply, doneRecord, submittedMessage, testEnv, testProject, type TestEnvOptions } from './importTestkit';
import { currentSrtRows, srtButtonState } from './displayPage';
import { chooseSrtFile, correctEpisodeDialogue, sourceShotNames } from './srtFlow';

// Correcting a redraw episode's dialogue against its subtitles: the button's state, the SRT
// picker, the source shots the prompt carries and in which order, one correction at a time,
// and what the rows and the project show afterwards.

const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

const STORYBOARD = json({ chapters: [{ chapter_number: 1, scenes: [{ scene_number: 'EP01_SC01', voice_content: '你好' }] }] });
const SRT = '1\n00:00:01,000 --> 00:00:02,000\n你好呀\n';

const redraw = testProject({ projectType: REDRAW_PROJECT_TYPE });

function setup(options: Partial<TestEnvOptions> & { files?: Record<string, string> } = {}) {
  return testEnv({
    ...options,
    data: { project: redraw, storyboardFiles: ['voice_scenes_out_part01.json'], ...options.data },
    sources: { '/u/ep1.srt': SRT, ...options.sources },
    store: fakeAssetStore({
      'assets/script/voice_scenes_out_part01.json': STORYBOARD,
      'redraw/source_shot/source_shot_10.json': '{"shots":[10]}',
      'redraw/source_shot/Source_Shot_2.JSON': '{"shots":[2]}',
      'redraw/source_shot/source_shot_3.json': '  ',
      'redraw/source_shot/notes.json': '{"not":"a shot file"}',
      ...options.files,
    }),
  });
}

describe('the SRT button', () => {
  const shot = {} as ShotRecord;
  it.each([
    ['a redraw project with storyboards and shots', redraw, ['voice_scenes_out_part01.json'], [shot], { shown: true, ready: true }],
    ['a redraw project without storyboard files yet', redraw, [], [], { shown: true, ready: false }],
    ['a redraw project whose storyboards hold no shot', redraw, ['voice_scenes_out_part01.json'], [], { shown: true, ready: false }],
    ['any other project', testProject(), ['voice_scenes_out_part01.json'], [shot], { shown: false, ready: true }],
  ])('%s', (_case, project, storyboardFiles, shots, state) => {
    expect(srtButtonState({ project, storyboardFiles, shots })).toEqual(state);
  });
});

describe('choosing an SRT file', () => {
  it('keeps an .srt path (any case) on its row and refuses any other', async () => {
    const { env, picked, toasts } = setup({ picks: ['/u/ep1.txt', '/u/EP1.SRT'] });
    expect(await chooseSrtFile(env, 1)).toBeNull();
    expect(toasts).toEqual([{ kind: 'error', text: '选择 SRT 文件失败：请选择 SRT 文件' }]);
    expect(env.state.row('srt', 1).selectedFilePath).toBe('');
    expect(await chooseSrtFile(env, 1)).toBe('/u/EP1.SRT');
    expect(currentSrtRows(env, env.data())).toEqual([
      { partNum: 1, partFileName: 'voice_scenes_out_part01.json', selectedFilePath: '/u/EP1.SRT', status: 'idle', statusText: '' },
    ]);
    expect(picked[0]).toEqual({ title: '选择 EP01 的 SRT 字幕文件', filter: 'SRT 字幕文件 (*.srt)', extensions: ['srt'] });
  });
});

describe('correcting dialogue', () => {
  it('source shots: "source_shot_*.json" only, in natural order', () => {
    expect(sourceShotNames(['source_shot_10.json', 'source_shot_2.json', 'notes.json', 'Source_Shot_1.JSON', 'source_shot_3.txt'])).toEqual(
      ['Source_Shot_1.JSON', 'source_shot_2.json', 'source_shot_10.json'],
    );
  });

  it('sends subtitles, source shots and the target, then writes the corrected storyboard', async () => {
    const { env, api, store, toasts, statuses } = setup();
    env.state.choose('srt', 1, '/u/ep1.srt');
    const reply = '```json\n{"chapters":[{"scenes":[{"scene_number":"?","voice_content":"你好呀"}]}]}\n```';
    api.submit(doneRecord('S1', 'completed', chatReply(reply)));

    await correctEpisodeDialogue(env, 1);

    const [submission] = api.submissions();
    expect(submission.taskCode).toBe(taskCodeFor('storyboardFromSubtitles'));
    const message = submittedMessage(submission);
    expect(message.startsWith('【目标分镜分片】\npart01（对应 EP01）\n\n【SRT 字幕文件】\nep1.srt\n\n【SRT 字幕内容】\n```srt\n1\n')).toBe(
      true,
    );
    // Empty and foreign files are left out; the rest follow in natural order.
    const order = ['【文件】redraw/source_shot/Source_Shot_2.JSON', '【文件】redraw/source_shot/source_shot_10.json'];
    expect(order.map((line) => message.indexOf(line))).toEqual([...order.map((line) => message.indexOf(line))].sort((a, b) => a - b));
    expect(message).not.toContain('source_shot_3.json');
    expect(message).not.toContain('notes.json');
    expect(message).toContain(`【目标分镜 JSON】\n\`\`\`json\n${STORYBOARD.trim()}\n\`\`\``);

    const written = store.files['assets/script/voice_scenes_out_part01.json'];
    expect(written).toBe(json({ chapters: [{ scenes: [{ scene_number: 'EP01_SC01', voice_content: '你好呀' }], chapter_number: 1 }] }));
    expect(env.replaceEpisodeShots).toHaveBeenCalledWith('voice_scenes_out_part01.json', JSON.stringify(JSON.parse(written)));
    expect(env.syncDialogueLocations).toHaveBeenCalledTimes(1);
    expect(env.reload).toHaveBeenCalledTimes(1);
    expect(env.announce).toHaveBeenCalledWith('storyboard');
    expect(env.state.row('srt', 1)).toMatchObject({ status: 'success', statusText: '已矫正' });
    expect(toasts).toEqual([{ kind: 'success', text: 'EP01 SRT 台词矫正完成' }]);
    expect(statuses[0]).toMatchObject({
      state: 'running',
      message: '开始矫正 EP01 台词',
      detail: 'ep1.srt',
      progress: { completed: 1, total: 100 },
    });
    expect(statuses.at(-1)).toMatchObject({
      state: 'success',
      message: 'SRT 台词矫正完成',
      detail: 'EP01',
      progress: { completed: 100, total: 100 },
    });
    expect(env.state.get().correcting).toBe(false);
  });

  it.each([
    // The page still lists the storyboard; the folder as it is now decides.
    ['no storyboard for the episode', { remove: ['assets/script/voice_scenes_out_part01.json'] }, '请先生成对应的分镜文件'],
    ['a storyboard folder that cannot be listed', { failing: ['assets/script'] }, '无法列出文件夹 assets/script：列目录失败'],
    ['a source-shot folder that cannot be listed', { failing: ['redraw/source_shot'] }, '无法列出文件夹 redraw/source_shot：列目录失败'],
    ['an empty SRT file', { sources: { '/u/ep1.srt': '\n' } }, 'SRT 文件内容为空：ep1.srt'],
    [
      'an empty storyboard',
      { files: { 'assets/script/voice_scenes_out_part01.json': ' ' } },
      '目标分镜文件内容为空：voice_scenes_out_part01.json',
    ],
    [
      'no source shots',
      { files: { 'redraw/source_shot/source_shot_10.json': '', 'redraw/source_shot/Source_Shot_2.JSON': '' } },
      '原片分镜文件内容为空，请先重新完成视频分析',
    ],
    ['a failed task', { status: 'FAILED' }, 'SRT 台词矫正任务执行失败'],
  ])(
    '%s fails on the row and writes nothing',
    async (
      _case,
      variant: Partial<TestEnvOptions> & { files?: Record<string, string>; status?: string; remove?: string[]; failing?: string[] },
      error,
    ) => {
      const { env, api, store, toasts } = setup(variant);
      for (const path of variant.remove ?? []) delete store.files[path];
      for (const dir of variant.failing ?? []) (store as unknown as { failing: Set<string> }).failing.add(dir);
      env.state.choose('srt', 1, '/u/ep1.srt');
      api.submit(doneRecord('S2', variant.status ?? 'SUCCESS', chatReply('{"chapters":[]}')));
      const before = store.files['assets/script/voice_scenes_out_part01.json'];
      await correctEpisodeDialogue(env, 1);
      expect(env.state.row('srt', 1)).toMatchObject({ status: 'error', statusText: error });
      expect(toasts).toEqual([{ kind: 'error', text: `导入 SRT 失败：${error}` }]);
      expect(store.files['assets/script/voice_scenes_out_part01.json']).toBe(before);
      expect(env.state.get().correcting).toBe(false);
    },
  );

  it('finds no source shots without the folder', async () => {
    const { env } = setup();
    env.state.choose('srt', 1, '/u/ep1.srt');
    const listing = env.store.listProjectFiles;
    env.store.listProjectFiles = async (projectId, dir, extension) =>
      dir === 'redraw/source_shot' ? [] : listing(projectId, dir, extension);
    await correctEpisodeDialogue(env, 1);
    expect(env.state.row('srt', 1).statusText).toBe('未找到原片分镜文件，请先完成视频分析');
  });

  it('runs one correction at a time, and none in other projects', async () => {
    const { env, api, toasts } = setup();
    env.state.choose('srt', 1, '/u/ep1.srt');
    let release = () => {};
    api.submit(async () => {
      await new Promise<void>((resolve) => (release = resolve));
      return { body: { code: 200, data: doneRecord('S', 'SUCCESS', chatReply('{"chapters":[]}')) } };
    });
    const first = correctEpisodeDialogue(env, 1);
    await vi.waitFor(() => expect(api.submissions()).toHaveLength(1));
    expect(env.state.get().correcting).toBe(true);
    await correctEpisodeDialogue(env, 1);
    expect(toasts).toEqual([{ kind: 'info', text: '当前已有分镜任务在执行' }]);
    release();
    await first;
    expect(api.submissions()).toHaveLength(1);

    const other = setup({ data: { project: testProject() } });
    other.env.state.choose('srt', 1, '/u/ep1.srt');
    await correctEpisodeDialogue(other.env, 1);
    expect(other.api.requests).toHaveLength(0);
    expect(other.env.state.row('srt', 1).status).toBe('idle');
  });

  it('is refused while an import runs', async () => {
    const { env, toasts } = setup();
    env.state.setImporting(true);
    env.state.choose('srt', 1, '/u/ep1.srt');
    await correctEpisodeDialogue(env, 1);
    expect(toasts.map((toast) => toast.text)).toEqual(['当前已有分镜任务在执行']);
    expect(env.state.row('srt', 1).status).toBe('idle');
  });
});

describe('the storyboard as it is when the correction ends', () => {
  const PATH = 'assets/script/voice_scenes_out_part01.json';
  const REPLY = '```json\n{"chapters":[{"chapter_number":1,"scenes":[{"scene_number":"EP01_SC01","voice_content":"你好呀"}]}]}\n```';

  /** Runs a correction whose task answers only once `meanwhile` has changed the project. */
  async function correctWhile(meanwhile: (files: Record<string, string>) => void, files: Record<string, string> = {}) {
    const kit = setup({ files });
    kit.env.state.choose('srt', 1, '/u/ep1.srt');
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    kit.api.submit(async () => {
      await held;
      return { body: { code: 200, data: doneRecord('S3', 'SUCCESS', chatReply(REPLY)) } };
    });
    const run = correctEpisodeDialogue(kit.env, 1);
    await vi.waitFor(() => expect(kit.api.submissions()).toHaveLength(1));
    meanwhile(kit.store.files);
    release();
    await run;
    return kit;
  }
  const edit = (files: Record<string, string>, change: (shot: Record<string, unknown>, root: Record<string, unknown>) => void) => {
    const root = JSON.parse(files[PATH]) as { chapters: { scenes: Record<string, unknown>[] }[] };
    change(root.chapters[0].scenes[0], root);
    files[PATH] = json(root);
  };

  it('an edit made while the task ran stays beside the corrected dialogue', async () => {
    const { store, toasts, env } = await correctWhile((files) =>
      edit(files, (shot, root) => {
        shot.video_description = '镜头推近';
        root.user_change_clothing_reason = '淋雨';
      }),
    );
    expect(JSON.parse(store.files[PATH])).toEqual({
      chapters: [{ chapter_number: 1, scenes: [{ scene_number: 'EP01_SC01', voice_content: '你好呀', video_description: '镜头推近' }] }],
      user_change_clothing_reason: '淋雨',
    });
    expect(toasts).toEqual([{ kind: 'success', text: 'EP01 SRT 台词矫正完成' }]);
    expect(env.replaceEpisodeShots).toHaveBeenCalledWith('voice_scenes_out_part01.json', JSON.stringify(JSON.parse(store.files[PATH])));
  });

  it('an edit of the same line writes nothing and says so', async () => {
    let edited = '';
    const { store, toasts, env } = await correctWhile((files) => {
      edit(files, (shot) => void (shot.voice_content = '你好，我回来了'));
      edited = files[PATH];
    });
    expect(store.files[PATH]).toBe(edited);
    const error = '分镜文件 voice_scenes_out_part01.json 在任务运行期间已被修改，与本次结果冲突，未写入';
    expect(env.state.row('srt', 1)).toMatchObject({ status: 'error', statusText: error });
    expect(toasts).toEqual([{ kind: 'error', text: `导入 SRT 失败：${error}` }]);
  });

  it('a storyboard that does not parse is neither sent nor written over', async () => {
    const damaged = STORYBOARD.replace(',', '');
    const { env, api, store, toasts } = setup({ files: { [PATH]: damaged } });
    env.state.choose('srt', 1, '/u/ep1.srt');
    await correctEpisodeDialogue(env, 1);
    expect(api.submissions()).toHaveLength(0);
    expect(store.files[PATH]).toBe(damaged);
    expect(toasts).toHaveLength(1);
    expect(toasts[0].kind).toBe('error');
    expect(toasts[0].text).toContain(PATH);
  });
});
