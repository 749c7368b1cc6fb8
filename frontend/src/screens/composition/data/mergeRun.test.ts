import { describe, expect, it, vi } from 'vitest';
import type { SubmitTaskOptions, TaskRecord } from '../../../services/cloud-tasks';
import { projectFileNotThere, type Project } from '../../../services/projects';
import type { EpisodeEntry } from '../model/episodes';
import { SYNTHESIS_LOG } from '../model/logs';
import { defaultMergeOptions, type MergeOptions } from '../model/options';
import { selectAll, selectionForMode } from '../model/selection';
import { startMergeRun, type MergeEnv, type MergeRunInput } from './mergeRun';
import type { SubtitleTaskClient } from './subtitleRun';

// The merge run on a fake project, fake media commands and a fake task service: what it asks the
// media side to do, in which order and how many at once, and what it tells the user.

const ROOT = '/projects/demo';

interface Deferred {
  promise: Promise<void>;
  release(): void;
}
const deferred = (): Deferred => {
  let release = () => {};
  const promise = new Promise<void>((resolve) => (release = resolve));
  return { promise, release };
};
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

interface FakeOptions {
  sizes?: Record<string, [number, number]>;
  failPreprocess?: (input: string) => boolean;
  concatAnswer?: (output: string) => boolean;
  /** Held until released: preprocessing of inputs matching. */
  holdPreprocess?: (input: string) => Deferred | null;
  /** Held until released: joins into outputs matching. */
  holdConcat?: (output: string) => Deferred | null;
  files?: Record<string, string>;
  failRecognitionOf?: string;
}

function fakeEnv(fake: FakeOptions = {}) {
  const calls: { command: string; args: unknown[] }[] = [];
  const writes: Record<string, string> = {};
  const files: Record<string, string> = { ...fake.files };
  const notices: { kind: string; text: string }[] = [];
  const statuses: { state: string; message: string; detail?: string; percent?: number }[] = [];
  const logs: { level: string; message: string; payload?: unknown }[] = [];
  const opened: string[] = [];
  let cancel: (() => void) | null = null;
  const activeClips = new Set<string>();
  let mostClipsAtOnce = 0;
  const project = { id: 'p-1', projectPath: ROOT, scriptLanguage: '中文' } as unknown as Project;

  const client: SubtitleTaskClient = {
    async upload_file(path) {
      calls.push({ command: 'upload', args: [path] });
      await tick();
      return `https://cloud/uploads/${path.split('/').pop()}`;
    },
    async submit_task_auto(options: SubmitTaskOptions): Promise<TaskRecord> {
      calls.push({ command: 'recognize', args: [options] });
      await tick();
      const url = String((options.input_params?.audioUrls as string[])[0]);
      if (fake.failRecognitionOf && url.endsWith(fake.failRecognitionOf))
        return { status: 'FAILED', errorMessage: 'ASR service unavailable' };
      return { status: 'SUCCESS', resultData: { resultUrl: `${url}.transcript.json` } };
    },
    async submit_reference_chat_task(options) {
      calls.push({ command: 'draft', args: [options] });
      await tick();
      return '```srt\n1\n00:00:00,000 --> 00:00:01,000\n雨停了。\n```';
    },
  };

  const env: MergeEnv = {
    media: {
      async getVideoDimensions(path) {
        calls.push({ command: 'probe', args: [path] });
        const name = path.split('/').pop() ?? '';
        const [width, height] = fake.sizes?.[name] ?? [1080, 1920];
        return { width, height };
      },
      async preprocessVideoForConcat(input, output, options) {
        calls.push({ command: 'preprocess', args: [input, output, options] });
        await (fake.holdPreprocess?.(input)?.promise ?? tick());
        activeClips.delete(input);
        if (fake.failPreprocess?.(input)) throw new Error('ffmpeg exited with 1');
        return output;
      },
      async concatVideos(videoFiles, output) {
        calls.push({ command: 'concat', args: [videoFiles, output] });
        await (fake.holdConcat?.(output)?.promise ?? tick());
        calls.push({ command: 'concat-done', args: [output] });
        return fake.concatAnswer ? fake.concatAnswer(output) : true;
      },
      async applyVideoLabel(input, output, options) {
        calls.push({ command: 'label', args: [input, output, options] });
        return output;
      },
      async getDuration(path) {
        // The first step of a clip's subtitles: the clip is in flight until it is preprocessed.
        activeClips.add(path);
        mostClipsAtOnce = Math.max(mostClipsAtOnce, activeClips.size);
        calls.push({ command: 'duration', args: [path] });
        return { duration: 3 };
      },
    },
    store: {
      get: async () => project,
      listProjectDirectories: async () => [],
      listProjectFiles: async (_id, dir) =>
        Object.keys(files)
          .filter((path) => path.startsWith(`${dir}/`) && !path.slice(dir.length + 1).includes('/'))
          .map((path) => path.slice(dir.length + 1)),
      readProjectTextFile: async (_id, path) => {
        if (!(path in files)) throw projectFileNotThere(path);
        return files[path];
      },
      writeProjectTextFile: async (_id, path, content) => {
        writes[path] = content;
        files[path] = content;
        return true;
      },
      downloadFile: async (_id, path, url) => {
        files[path] = JSON.stringify({ url });
        return `${ROOT}/${path}`;
      },
    },
    taskService: async () => client,
    status: {
      idle: (message, detail) => void statuses.push({ state: 'idle', message, detail }),
      running: (message, detail, progress) => void statuses.push({ state: 'running', message, detail, percent: progress?.completed }),
      success: (message, detail, progress) => void statuses.push({ state: 'success', message, detail, percent: progress?.completed }),
      warning: (message, detail, progress) => void statuses.push({ state: 'warning', message, detail, percent: progress?.completed }),
      error: (message, detail) => void statuses.push({ state: 'error', message, detail }),
    },
    notices: {
      success: (text) => void notices.push({ kind: 'success', text }),
      info: (text) => void notices.push({ kind: 'info', text }),
      warning: (text) => void notices.push({ kind: 'warning', text }),
      error: (text) => void notices.push({ kind: 'error', text }),
    },
    openPath: async (path) => void opened.push(path),
    log: {
      info: (message, payload) => void logs.push({ level: 'info', message, payload }),
      warn: (message, payload) => void logs.push({ level: 'warn', message, payload }),
      error: (message, payload) => void logs.push({ level: 'error', message, payload }),
    },
    now: () => 1700000000000,
    onProjectCancellation: (_id, handler) => {
      cancel = handler;
      return () => (cancel = null);
    },
  };
  const of = (command: string) => calls.filter((call) => call.command === command).map((call) => call.args);
  return {
    env,
    of,
    writes,
    notices,
    statuses,
    logs,
    opened,
    cancelProject: () => cancel?.(),
    mostClipsAtOnce: () => mostClipsAtOnce,
  };
}

const groupEntry = (episode: string, files: string[], merged = false): EpisodeEntry => ({
  episode,
  folder: episode,
  files,
  merged,
  mergedFile: merged ? `${episode}.mp4` : null,
});

function runInput(entries: EpisodeEntry[], options: Partial<MergeOptions> = {}, extra: Partial<MergeRunInput> = {}): MergeRunInput {
  return {
    projectId: 'p-1',
    mode: 'episode-groups',
    language: 'zh',
    entries,
    selection: selectAll(entries),
    options: { ...defaultMergeOptions('zh'), ...options },
    reload: vi.fn(),
    ...extra,
  };
}

const clip = (episode: string, file: string) => `${ROOT}/output/videos/${episode}/${file}`;

describe('the size check', () => {
  it('stops on an episode of mixed sizes before anything is written, naming each size with its files', async () => {
    const fake = fakeEnv({ sizes: { 'GROUP02_5s.mp4': [720, 1280] } });
    const entries = [groupEntry('EP01', ['GROUP01_5s.mp4']), groupEntry('EP02', ['GROUP01_5s.mp4', 'GROUP02_5s.mp4', 'GROUP03_5s.mp4'])];
    const input = runInput(entries, { addSubtitles: true });
    const result = await startMergeRun(fake.env, input).result;

    const mixed = 'EP02 所选视频片段分辨率不一致，请统一后再合成。1080×1920：GROUP01_5s.mp4、GROUP03_5s.mp4；720×1280：GROUP02_5s.mp4';
    expect(result).toEqual({ outcome: 'failed', done: 0, total: 2, error: mixed });
    expect(fake.of('probe')).toHaveLength(4);
    for (const command of ['upload', 'preprocess', 'concat', 'label']) expect(fake.of(command)).toEqual([]);
    expect(fake.writes).toEqual({});
    expect(fake.notices).toEqual([{ kind: 'error', text: `视频合成失败：${mixed}` }]);
    expect(fake.statuses.at(-1)).toMatchObject({ state: 'error', message: '视频合成失败', detail: mixed });
    expect(fake.logs.map((line) => line.message)).toEqual([SYNTHESIS_LOG.started, SYNTHESIS_LOG.failed]);
    expect(input.reload).not.toHaveBeenCalled();
  });

  it('stops on a probe that fails or answers no usable size', async () => {
    const broken = fakeEnv({ sizes: { 'GROUP02.mp4': [Number.NaN, 1920] } });
    const unreadable = await startMergeRun(broken.env, runInput([groupEntry('EP01', ['GROUP01.mp4', 'GROUP02.mp4'])])).result;
    expect(unreadable.error).toBe('EP01 无法读取视频片段 GROUP02.mp4 的分辨率');

    const failing = fakeEnv();
    failing.env.media.getVideoDimensions = async () => Promise.reject(new Error('moov atom not found'));
    const failed = await startMergeRun(failing.env, runInput([groupEntry('EP03', ['GROUP01.mp4'])])).result;
    expect(failed.error).toBe('读取 EP03 视频片段 GROUP01.mp4 的分辨率失败：moov atom not found');
    expect(failing.of('preprocess')).toEqual([]);
  });
});

describe('merging episodes', () => {
  it('re-encodes every clip to the episode size, joins them into the final file, reloads and opens the merged folder', async () => {
    const fake = fakeEnv({ sizes: { 'GROUP01.mp4': [1080.4, 1919.6], 'GROUP02.mp4': [1080, 1920] } });
    const input = runInput([groupEntry('EP01', ['GROUP01.mp4', 'GROUP02.mp4'])], { addLabel: true, labelText: '   ' });
    const result = await startMergeRun(fake.env, input).result;

    expect(result).toEqual({ outcome: 'completed', done: 1, total: 1 });
    const preprocessed = fake.of('preprocess');
    expect(preprocessed.map(([source]) => source)).toEqual([clip('EP01', 'GROUP01.mp4'), clip('EP01', 'GROUP02.mp4')]);
    expect(preprocessed[0][1]).toBe(`${ROOT}/output/merged_videos/.tmp/EP01_GROUP01_processed_source_1700000000000.mp4`);
    expect(preprocessed[0][2]).toEqual({ targetWidth: 1080, targetHeight: 1920 });
    // A blank label is no label: the join is the final file.
    expect(fake.of('concat')).toEqual([[preprocessed.map(([, output]) => output), `${ROOT}/output/merged_videos/EP01.mp4`]]);
    expect(fake.of('label')).toEqual([]);
    expect(fake.notices).toEqual([{ kind: 'success', text: '视频合成完成：1/1 集' }]);
    expect(fake.statuses.at(-1)).toEqual({ state: 'success', message: '视频合成完成', detail: '1/1 集合成完成', percent: 100 });
    expect(fake.statuses[0]).toMatchObject({ state: 'running', message: '正在合成 EP01', detail: '1/1｜2 个片段' });
    expect(input.reload).toHaveBeenCalledTimes(1);
    expect(fake.opened).toEqual([`${ROOT}/output/merged_videos`]);
  });

  it('uses the source clip when its preprocessing fails, and labels the join into the final file', async () => {
    const fake = fakeEnv({ failPreprocess: (input) => input.endsWith('GROUP02.mp4') });
    const input = runInput([groupEntry('EP01', ['GROUP01.mp4', 'GROUP02.mp4', 'GROUP03.mp4'])], {
      addLabel: true,
      labelText: ' 故事纯属虚构 ',
      labelFontSize: 22,
    });
    expect((await startMergeRun(fake.env, input).result).outcome).toBe('completed-with-warnings');

    const [[joined, concatOutput]] = fake.of('concat') as [string[], string][];
    expect(joined[1]).toBe(clip('EP01', 'GROUP02.mp4'));
    expect(joined[0]).toMatch(/\.tmp\/EP01_GROUP01_processed_source_\d+\.mp4$/);
    expect(joined[2]).toMatch(/\.tmp\/EP01_GROUP03_processed_source_\d+\.mp4$/);
    expect(concatOutput).toBe(`${ROOT}/output/merged_videos/.tmp/EP01_label_source_1700000000000.mp4`);
    expect(fake.of('label')).toEqual([[concatOutput, `${ROOT}/output/merged_videos/EP01.mp4`, { text: '故事纯属虚构', fontSize: 22 }]]);
    expect(fake.logs.filter((line) => line.level === 'warn').map((line) => line.message)).toEqual([SYNTHESIS_LOG.preprocessFailed]);
  });

  it.each([
    [
      'zh',
      '视频合成完成：2/2 集，但以下片段未按要求处理：EP01：GROUP02.mp4（未加字幕，按原尺寸合入）；EP02：GROUP04.mp4（按原尺寸合入）、GROUP06.mp4（未加字幕）',
      '视频合成完成，部分片段未按要求处理',
    ],
    [
      'en',
      'Video merge complete: 2/2 episodes, but these clips were not processed as asked: EP01: GROUP02.mp4 (without subtitles, at its own size); EP02: GROUP04.mp4 (at its own size), GROUP06.mp4 (without subtitles)',
      'Video merge complete, but some clips were not processed as asked',
    ],
  ] as const)(
    'in %s, merges every episode but ends with a warning naming the clips that went in other than asked',
    async (language, toast, status) => {
      // Every clip has lines but EP02 GROUP04; EP02 GROUP06's recognition fails; EP01 GROUP02 (with
      // its subtitles made) and EP02 GROUP04 fail to re-encode and go in as they are.
      const lines = ['EP01_SC01', 'EP01_SC02', 'EP02_SC05', 'EP02_SC06'];
      const voiceFile = JSON.stringify({ chapters: [{ scenes: lines.map((id) => ({ scene_number: id, voice_content: '走吧。' })) }] });
      const index = JSON.stringify(
        Object.fromEntries(lines.map((id) => [id, `output/videos/${id.slice(0, 4)}/GROUP0${id.slice(-1)}.mp4`])),
      );
      const fake = fakeEnv({
        files: { 'assets/script/voice_scenes_out_part01.json': voiceFile, 'output/videos/reference_to_video_clip_index.json': index },
        failRecognitionOf: 'GROUP06.mp4',
        failPreprocess: (input) => input === clip('EP01', 'GROUP02.mp4') || input === clip('EP02', 'GROUP04.mp4'),
      });
      const entries = [
        groupEntry('EP01', ['GROUP01.mp4', 'GROUP02.mp4']),
        groupEntry('EP02', ['GROUP04.mp4', 'GROUP05.mp4', 'GROUP06.mp4']),
      ];
      const input = runInput(entries, { addSubtitles: true }, { language });
      const result = await startMergeRun(fake.env, input).result;

      expect(result).toMatchObject({ outcome: 'completed-with-warnings', done: 2, total: 2 });
      expect(fake.of('concat')).toHaveLength(2);
      expect(fake.notices).toEqual([{ kind: 'warning', text: toast }]);
      expect(fake.statuses.at(-1)).toMatchObject({ state: 'warning', message: status, percent: 100 });
      expect(fake.statuses.at(-1)?.detail).toContain('GROUP06.mp4');
      expect(fake.statuses.filter((s) => s.state === 'success')).toEqual([]);
      // The run still ends as a completed one: the list is read again and the folder opened.
      expect(input.reload).toHaveBeenCalledTimes(1);
      expect(fake.opened).toEqual([`${ROOT}/output/merged_videos`]);
    },
  );

  it('fails with "{EPISODE} 合成失败" when a join answers false, keeping the episodes merged before and not reloading', async () => {
    const fake = fakeEnv({ concatAnswer: (output) => !output.endsWith('EP02.mp4') });
    const entries = [groupEntry('EP01', ['GROUP01.mp4']), groupEntry('EP02', ['GROUP01.mp4']), groupEntry('EP03', ['GROUP01.mp4'])];
    const input = runInput(entries);
    const result = await startMergeRun(fake.env, input).result;

    expect(result).toEqual({ outcome: 'failed', done: 1, total: 3, error: 'EP02 合成失败' });
    expect(fake.of('concat').map(([, output]) => output)).toEqual([
      `${ROOT}/output/merged_videos/EP01.mp4`,
      `${ROOT}/output/merged_videos/EP02.mp4`,
    ]);
    expect(fake.notices).toEqual([{ kind: 'error', text: '视频合成失败：EP02 合成失败' }]);
    expect(fake.statuses.at(-1)).toMatchObject({ state: 'error', message: '视频合成失败' });
    expect(input.reload).not.toHaveBeenCalled();
    expect(fake.opened).toEqual([]);
  });

  it.each([
    ['nothing selected', false, { kind: 'warning', text: '请至少选择一个视频文件' }, { state: 'error', message: '视频合成未启动' }],
    [
      'only merged episodes with skip on',
      true,
      { kind: 'info', text: '所选分片均已合成，已全部跳过' },
      { state: 'idle', message: '没有需要合成的分片' },
    ],
  ])('does not start with %s', async (_, anySelected, notice, status) => {
    const fake = fakeEnv();
    const entries = [groupEntry('EP01', ['GROUP01.mp4'], true)];
    const input = runInput(entries, {}, anySelected ? {} : { selection: selectionForMode(entries, 'EP09') });
    const result = await startMergeRun(fake.env, input).result;
    expect(result.outcome).toBe(anySelected ? 'skipped' : 'not-started');
    expect(fake.notices).toEqual([notice]);
    expect(fake.statuses).toEqual([expect.objectContaining(status)]);
    expect(fake.of('probe')).toEqual([]);
  });
});

describe('subtitles', () => {
  const voiceFile = JSON.stringify({
    chapters: [
      {
        scenes: [
          { scene_number: 'EP01_SC01', voice_content: '雨停了。' },
          { scene_number: 'EP01_SC02', voice_content: '我们走吧！' },
          { scene_number: 'EP01_SC03', voice_content: '走。' },
          { scene_number: 'EP01_SC04', voice_content: '好。' },
          { scene_number: 'EP01_SC05', voice_content: '无对白。' },
        ],
      },
    ],
  });
  const index = JSON.stringify({
    EP01_SC01: 'output/videos/EP01/GROUP01.mp4',
    EP01_SC02: 'output/videos/EP01/GROUP02.mp4',
    EP01_SC03: 'output/videos/EP01/GROUP03.mp4',
    EP01_SC04: 'output/videos/EP01/GROUP04.mp4',
    EP01_SC05: 'output/videos/EP01/GROUP05.mp4',
  });
  const files = {
    'assets/script/voice_scenes_out_part01.json': voiceFile,
    'output/videos/reference_to_video_clip_index.json': index,
  };
  const clips = ['GROUP01.mp4', 'GROUP02.mp4', 'GROUP03.mp4', 'GROUP04.mp4', 'GROUP05.mp4'];

  it('makes at most two clips at once; a clip without lines or whose recognition fails goes on without subtitles', async () => {
    const fake = fakeEnv({ files, failRecognitionOf: 'GROUP03.mp4' });
    const input = runInput([groupEntry('EP01', clips)], { addSubtitles: true, subtitleFontSize: 18 });
    const result = await startMergeRun(fake.env, input).result;

    // GROUP03 went in without the subtitles asked for; GROUP05 had nothing to say.
    expect(result).toMatchObject({
      outcome: 'completed-with-warnings',
      shortfalls: [{ episode: 'EP01', file: 'GROUP03.mp4', withoutSubtitles: true, sourceSize: false }],
    });
    expect(fake.mostClipsAtOnce()).toBe(2);
    // GROUP05 has only "无对白。": no task at all.
    expect(fake.of('upload').map(([path]) => path)).toEqual(clips.slice(0, 4).map((file) => clip('EP01', file)));
    const options = new Map(fake.of('preprocess').map(([source, output, opts]) => [String(source).split('/').pop(), { output, opts }]));
    for (const file of ['GROUP01.mp4', 'GROUP02.mp4', 'GROUP04.mp4']) {
      expect(options.get(file)?.opts).toEqual({
        srtFile: expect.stringMatching(new RegExp(`^${ROOT}/output/merged_videos/\\.tmp/EP01_${file.slice(0, 7)}_subtitle_\\d+\\.srt$`)),
        fontSize: 18,
        subtitleMaxWidthRatio: 0.9,
        targetWidth: 1080,
        targetHeight: 1920,
      });
    }
    for (const file of ['GROUP03.mp4', 'GROUP05.mp4']) expect(options.get(file)?.opts).toEqual({ targetWidth: 1080, targetHeight: 1920 });
    expect(options.get('GROUP01.mp4')?.output).toMatch(/EP01_GROUP01_subtitle_source_\d+\.mp4$/);
    expect(fake.logs.filter((line) => line.level === 'warn')).toEqual([
      {
        level: 'warn',
        message: SYNTHESIS_LOG.subtitleFailed,
        payload: expect.objectContaining({ file: 'GROUP03.mp4', error: 'ASR service unavailable' }),
      },
    ]);
    expect(fake.logs.find((line) => line.message === SYNTHESIS_LOG.subtitlesApplied)?.payload).toMatchObject({ count: 3 });
    expect(fake.of('concat')[0][1]).toBe(`${ROOT}/output/merged_videos/EP01.mp4`);

    // A Chinese project's codes; the clip's own shot only.
    expect(fake.of('recognize')[0][0]).toMatchObject({
      project_code: 'P1',
      task_code: 'asr_bailian_transcription_v2_cn',
      input_params: { audioUrls: ['https://cloud/uploads/GROUP01.mp4'] },
      sleep_after_submit: 2,
      poll_interval: 2,
    });
    expect(JSON.parse(fake.writes['output/subtitles/meta/EP01/GROUP01.json'])).toMatchObject({
      videoPath: 'output/videos/EP01/GROUP01.mp4',
      asrTaskCode: 'asr_bailian_transcription_v2_cn',
      srtTaskCode: 'llm_srt_cn',
      sceneIds: ['EP01_SC01'],
      language: 'zh',
    });
    expect(fake.writes['output/subtitles/meta/EP01/GROUP03.json']).toBeUndefined();
  });

  it.each([
    ['a storyboard', 'assets/script/voice_scenes_out_part01.json'],
    ['the clip index', 'output/videos/reference_to_video_clip_index.json'],
  ])('%s that is there but cannot be read stops the run, naming it, before any subtitle task or join', async (_case, locked) => {
    const fake = fakeEnv({ files });
    const read = fake.env.store.readProjectTextFile;
    fake.env.store.readProjectTextFile = async (id, path) => {
      if (path === locked) throw new Error('拒绝访问');
      return read(id, path);
    };
    const input = runInput([groupEntry('EP01', clips)], { addSubtitles: true });
    const result = await startMergeRun(fake.env, input).result;
    expect(result).toMatchObject({ outcome: 'failed', error: `${locked} 无法读取，字幕所需的台词不全：拒绝访问` });
    expect(fake.of('upload')).toEqual([]);
    expect(fake.of('concat')).toEqual([]);
  });

  it('a storyboard that does not parse stops the run the same way, naming it', async () => {
    const fake = fakeEnv({ files: { ...files, 'assets/script/voice_scenes_out_part01.json': '{"chapters": [' } });
    const input = runInput([groupEntry('EP01', clips)], { addSubtitles: true });
    const result = await startMergeRun(fake.env, input).result;
    expect(result).toMatchObject({
      outcome: 'failed',
      error: expect.stringContaining('assets/script/voice_scenes_out_part01.json') as string,
    });
    expect(fake.of('upload')).toEqual([]);
    expect(fake.of('concat')).toEqual([]);
  });

  it('keeps the join as it is when no clip got subtitles', async () => {
    const fake = fakeEnv({ files: {} });
    const input = runInput([groupEntry('EP01', ['GROUP01.mp4'])], { addSubtitles: true });
    expect((await startMergeRun(fake.env, input).result).outcome).toBe('completed');
    expect(fake.of('upload')).toEqual([]);
    expect(fake.logs.map((line) => line.message)).toContain(SYNTHESIS_LOG.subtitlesEmpty);
  });
});

describe('stopping', () => {
  it.each([
    ['the stop button', (run: { stop(): void }) => run.stop()],
    ['the project being cancelled', (_: unknown, fake: ReturnType<typeof fakeEnv>) => fake.cancelProject()],
  ])('by %s leaves the merging state at once and ends the run at its next check', async (_, requestStop) => {
    const held = deferred();
    const files = Array.from({ length: 8 }, (__, i) => `GROUP0${i + 1}.mp4`);
    const fake = fakeEnv({ holdPreprocess: () => held });
    const onStopRequested = vi.fn();
    const input = runInput([groupEntry('EP01', files), groupEntry('EP02', ['GROUP01.mp4'])], {}, { onStopRequested });
    const run = startMergeRun(fake.env, input);
    await vi.waitFor(() => expect(fake.of('preprocess')).toHaveLength(6));

    requestStop(run, fake);
    expect(onStopRequested).toHaveBeenCalledTimes(1);
    expect(run.isStopped()).toBe(true);
    expect(fake.statuses.at(-1)).toMatchObject({ state: 'idle', message: '已请求停止当前视频合成任务' });
    expect(fake.notices).toEqual([{ kind: 'info', text: '已请求停止当前视频合成任务' }]);

    // The running commands finish; the clips not begun are skipped and nothing is joined.
    held.release();
    expect(await run.result).toEqual({ outcome: 'stopped', done: 0, total: 2 });
    expect(fake.of('preprocess')).toHaveLength(6);
    expect(fake.of('concat')).toEqual([]);
    expect(fake.notices.at(-1)).toEqual({ kind: 'info', text: '已停止当前视频合成任务' });
    expect(fake.statuses.at(-1)).toMatchObject({ state: 'idle', message: '已停止当前视频合成任务' });
    expect(input.reload).not.toHaveBeenCalled();
  });
});

describe('a stop while a media command runs', () => {
  it('stops the progress steps with the stop: the line never shows merging again', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      const held = deferred();
      const fake = fakeEnv({ holdPreprocess: () => held });
      const run = startMergeRun(fake.env, runInput([groupEntry('EP01', ['GROUP01.mp4'])]));
      await vi.waitFor(() => expect(fake.of('preprocess')).toHaveLength(1));
      vi.advanceTimersByTime(2 * 1200);
      expect(fake.statuses.filter((s) => s.state === 'running').length).toBeGreaterThan(1);

      run.stop();
      const atStop = fake.statuses.length;
      vi.advanceTimersByTime(10 * 1200);
      expect(fake.statuses.slice(atStop)).toEqual([]);
      expect(vi.getTimerCount()).toBe(0);
      held.release();
      expect((await run.result).outcome).toBe('stopped');
      expect(fake.statuses.slice(atStop).filter((s) => s.state === 'running')).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a new merge of the episode waits, saying so, until the stopped one has written its file', async () => {
    const joining = deferred();
    const first = fakeEnv({ holdConcat: () => joining });
    const stopped = startMergeRun(first.env, runInput([groupEntry('EP01', ['GROUP01.mp4'])], { skipMerged: false }));
    await vi.waitFor(() => expect(first.of('concat')).toHaveLength(1));
    stopped.stop();

    const second = fakeEnv();
    const next = startMergeRun(second.env, runInput([groupEntry('EP01', ['GROUP01.mp4'])], { skipMerged: false }));
    const waiting = 'EP01 的上一次合成仍在写入文件，等待其结束后再合成';
    await vi.waitFor(() => expect(second.notices).toContainEqual({ kind: 'info', text: waiting }));
    expect(second.statuses.at(-1)).toMatchObject({ state: 'running', message: waiting });
    await tick();
    expect(second.of('preprocess')).toEqual([]);
    expect(second.of('concat')).toEqual([]);

    joining.release();
    expect(await stopped.result).toMatchObject({ outcome: 'stopped' });
    expect(await next.result).toEqual({ outcome: 'completed', done: 1, total: 1 });
    expect(second.of('concat')).toHaveLength(1);
    expect(first.of('concat-done')).toHaveLength(1);
  });

  it('merges of other episodes, or of one after the other, do not wait', async () => {
    const a = fakeEnv();
    const b = fakeEnv();
    const [one, two] = [
      startMergeRun(a.env, runInput([groupEntry('EP01', ['GROUP01.mp4'])], { skipMerged: false })),
      startMergeRun(b.env, runInput([groupEntry('EP02', ['GROUP01.mp4'])], { skipMerged: false })),
    ];
    expect((await one.result).outcome).toBe('completed');
    expect((await two.result).outcome).toBe('completed');
    const again = fakeEnv();
    expect((await startMergeRun(again.env, runInput([groupEntry('EP01', ['GROUP01.mp4'])], { skipMerged: false })).result).outcome).toBe(
      'completed',
    );
    expect([...a.notices, ...b.notices, ...again.notices].filter((n) => n.text.includes('上一次合成'))).toEqual([]);
  });
});
