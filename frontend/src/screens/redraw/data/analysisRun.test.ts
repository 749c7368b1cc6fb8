import { describe, expect, it, vi } from 'vitest';
import type { SubmitTaskOptions, TaskRecord } from '../../../services/cloud-tasks';
import { fakeAssetStore, type FakeAssetStore } from '../../../test/assetStore';
import type { SectionStatusPublisher } from '../../workspace';
import { emptyRecognition, type EpisodeAnalysisFiles } from '../model/analysis';
import type { Episode } from '../model/videoImport';
import {
  analysisStatusKey,
  runAnalysisWorkflow,
  runDialogueAnalysis,
  runVideoUnderstanding,
  type AnalysisDeps,
  type AnalysisRequest,
  type AnalysisTaskClient,
} from './analysisRun';
import { beginRedrawJob, getRedrawRuntime } from './runtime';

const PROJECT_PATH = '/projects/p1';
let projectCounter = 0;
const newProject = () => `analysis-run-${++projectCounter}`;

const episode = (n: number): Episode => {
  const fileName = `EP${String(n).padStart(2, '0')}.mp4`;
  return {
    fileName,
    relativePath: `redraw/videos/${fileName}`,
    absolutePath: `${PROJECT_PATH}/redraw/videos/${fileName}`,
    originalFileName: fileName,
    fileSizeBytes: null,
    duration: null,
  };
};

interface StatusEntry {
  state: string;
  message: string;
  detail?: string;
  taskKey?: string;
}

function recordingStatus(into: StatusEntry[]): SectionStatusPublisher {
  const shortcut =
    (state: string) => (message: string, detail?: string, _progress?: unknown, forceOrTaskKey?: boolean | string, taskKey?: string) =>
      void into.push({ state, message, detail, taskKey: typeof forceOrTaskKey === 'string' ? forceOrTaskKey : taskKey });
  return {
    publish: (report) => void into.push(report),
    idle: shortcut('idle'),
    running: shortcut('running'),
    success: shortcut('success'),
    warning: shortcut('warning'),
    error: shortcut('error'),
  };
}

/** How the fake cloud ends a task: by task code and the file the input came from. */
type Decide = (taskCode: string, file: string) => TaskRecord | Promise<TaskRecord>;

const succeeded = (resultData: unknown): TaskRecord => ({ taskNo: 'T1', status: 'success', resultData });

interface Harness {
  request: AnalysisRequest;
  store: FakeAssetStore;
  statuses: StatusEntry[];
  toasts: { kind: string; text: string }[];
  present: { fileName: string; present: Partial<EpisodeAnalysisFiles> }[];
  submitted: { taskCode: string; file: string; inputParams: Record<string, unknown> }[];
  extracted: string[];
  cancel(): void;
}

function harness(options: { decide?: Decide; files?: Record<string, string>; answer?: string; extraction?: Promise<void> } = {}): Harness {
  const projectId = newProject();
  const store = fakeAssetStore(options.files ?? {});
  const statuses: StatusEntry[] = [];
  const toasts: Harness['toasts'] = [];
  const present: Harness['present'] = [];
  const submitted: Harness['submitted'] = [];
  const extracted: string[] = [];
  const cancelHandlers: (() => void)[] = [];
  const decide: Decide = options.decide ?? ((code) => succeeded(code.startsWith('asr') ? { text: '你好', words: [1] } : { shots: [1] }));
  const fileOf = (url: string) => url.slice(url.lastIndexOf('/') + 1).replace(/\.\w+$/, '');
  const client: AnalysisTaskClient = {
    upload_file: async (path) => `https://cloud.test/u/${path.slice(path.lastIndexOf('/') + 1)}`,
    async submit_task_auto(task: SubmitTaskOptions) {
      const params = task.input_params ?? {};
      const url = String(((params.audioUrls ?? params.videoUrls) as string[])[0]);
      const file = fileOf(url);
      submitted.push({ taskCode: String(task.task_code), file, inputParams: params });
      return decide(String(task.task_code), file);
    },
    async submit_assets_desc(chat) {
      submitted.push({ taskCode: String(chat.task_code), file: '', inputParams: { content: chat.content } });
      return options.answer ?? '```json\n{"shots": ["merged"]}\n```';
    },
  };
  const deps: AnalysisDeps = {
    media: {
      async extractAudioTrackToWav(_video, audio) {
        extracted.push(audio);
        await options.extraction;
      },
    },
    store: {
      listProjectFiles: (id, dir, extension) => store.listProjectFiles(id, dir, extension),
      readProjectTextFile: (id, path) => store.readProjectTextFile(id, path),
      writeProjectTextFile: (id, path, content) => store.writeProjectTextFile(id, path, content),
      async downloadFile(_id, path, url) {
        if (url.includes('broken')) throw new Error('连接被重置');
        store.files[path] = `{"from": "${url}"}`;
      },
    },
    taskService: async () => client,
    onProjectCancellation: (_id, handler) => {
      cancelHandlers.push(handler);
      return () => undefined;
    },
  };
  const request: AnalysisRequest = {
    projectId,
    projectPath: PROJECT_PATH,
    language: 'zh',
    status: recordingStatus(statuses),
    notices: {
      success: (text) => void toasts.push({ kind: 'success', text }),
      info: (text) => void toasts.push({ kind: 'info', text }),
      warning: (text) => void toasts.push({ kind: 'warning', text }),
      error: (text) => void toasts.push({ kind: 'error', text }),
    },
    scriptLanguage: '中文',
    onFilesPresent: (fileName, files) => void present.push({ fileName, present: files }),
    deps,
  };
  return { request, store, statuses, toasts, present, submitted, extracted, cancel: () => cancelHandlers.forEach((h) => h()) };
}

describe('the project lock', () => {
  it('refuses every analysis run while another job holds the lock, and frees it after a run', async () => {
    const h = harness();
    const held = beginRedrawJob(h.request.projectId, 'import')!;
    const runs = [
      runDialogueAnalysis({ ...h.request, episode: episode(1) }),
      runVideoUnderstanding({ ...h.request, episode: episode(1) }),
      runAnalysisWorkflow({ ...h.request, episodes: [episode(1)], skipCompleted: true }),
    ];
    for (const outcome of await Promise.all(runs)) expect(outcome).toEqual({ kind: 'busy' });
    expect(h.submitted).toEqual([]);
    held.finish();

    const first = runDialogueAnalysis({ ...h.request, episode: episode(1) });
    expect(await first).toEqual({ kind: 'done', failed: 0 });
    expect(getRedrawRuntime(h.request.projectId).job).toBeNull();
  });

  it("lets one episode's stage run beside another's, but not beside itself or any other job", async () => {
    let release = () => undefined as void;
    const h = harness({ extraction: new Promise<void>((resolve) => (release = resolve)) });
    const { projectId } = h.request;
    const first = runDialogueAnalysis({ ...h.request, episode: episode(1) });
    const second = runDialogueAnalysis({ ...h.request, episode: episode(2) });
    const understanding = runVideoUnderstanding({ ...h.request, episode: episode(3) });
    expect(getRedrawRuntime(projectId)).toMatchObject({ job: 'analysis', episodeAnalysis: true });
    // The same episode again, the workflow, and the jobs that move or add files are refused.
    expect(await runVideoUnderstanding({ ...h.request, episode: episode(1) })).toEqual({ kind: 'busy' });
    expect(await runAnalysisWorkflow({ ...h.request, episodes: [episode(4)], skipCompleted: true })).toEqual({
      kind: 'busy',
    });
    for (const job of ['import', 'ordering', 'deletion'] as const) expect(beginRedrawJob(projectId, job)).toBeNull();

    release();
    expect(await Promise.all([first, second, understanding])).toEqual([
      { kind: 'done', failed: 0 },
      { kind: 'done', failed: 0 },
      // EP03 has no recognition file yet: its own failure, not the lock's.
      { kind: 'done', failed: 1 },
    ]);
    expect(
      h.submitted
        .filter((t) => t.taskCode.startsWith('asr'))
        .map((t) => t.file)
        .sort(),
    ).toEqual(['EP01', 'EP02']);
    // The last one out frees the lock.
    expect(getRedrawRuntime(projectId)).toMatchObject({ job: null, episodeAnalysis: false });
    const next = beginRedrawJob(projectId, 'import');
    expect(next).not.toBeNull();
    next!.finish();
  });
});

describe('dialogue analysis of one episode', () => {
  it('extracts the audio into the project, recognises it and stores the result by address or payload', async () => {
    const h = harness({
      decide: (_code, file) =>
        file === 'EP01'
          ? { taskNo: 'T1', status: 'SUCCESS', resultData: { resultUrl: 'https://cloud.test/r/EP01.json' } }
          : succeeded({ data: { text: '嗨' } }),
    });
    await runDialogueAnalysis({ ...h.request, episode: episode(1) });
    await runDialogueAnalysis({ ...h.request, episode: episode(2) });

    expect(h.extracted).toEqual([`${PROJECT_PATH}/redraw/asr_audio/EP01.wav`, `${PROJECT_PATH}/redraw/asr_audio/EP02.wav`]);
    expect(h.submitted[0]).toMatchObject({
      taskCode: 'asr_bailian_transcription_v2_cn',
      inputParams: { audioUrls: ['https://cloud.test/u/EP01.wav'] },
    });
    expect(h.store.files['redraw/asr/EP01.json']).toBe('{"from": "https://cloud.test/r/EP01.json"}');
    expect(h.store.files['redraw/asr/EP02.json']).toBe('{\n  "text": "嗨"\n}\n');
    expect(h.present).toEqual([
      { fileName: 'EP01.mp4', present: { asr: true } },
      { fileName: 'EP02.mp4', present: { asr: true } },
    ]);
    // Each file has its own status entry.
    expect(h.statuses.filter((s) => s.state === 'success').map((s) => s.taskKey)).toEqual([
      analysisStatusKey('asr', 'EP01.mp4'),
      analysisStatusKey('asr', 'EP02.mp4'),
    ]);
  });

  it.each([
    ['a failed task naming no words', { taskNo: 'T', status: 'failed', record: { detail: { reason: 'ASR_RESPONSE_HAVE_NO_WORDS' } } }],
    ['a thrown failure naming no words', new Error('task failed: ASR_RESPONSE_HAVE_NO_WORDS')],
  ])('%s stores the empty recognition as a success', async (_name, end) => {
    const h = harness({
      decide: () => {
        if (end instanceof Error) throw end;
        return end;
      },
    });
    expect(await runDialogueAnalysis({ ...h.request, episode: episode(1) })).toEqual({ kind: 'done', failed: 0 });
    expect(JSON.parse(h.store.files['redraw/asr/EP01.json'])).toEqual(emptyRecognition());
    expect(getRedrawRuntime(h.request.projectId).errors).toEqual({});
  });

  it('records a failure under the file, shows it in its status entry and clears it when the stage runs again', async () => {
    let attempt = 0;
    const h = harness({
      decide: () => {
        attempt += 1;
        if (attempt === 1) return { taskNo: 'T', status: 'failed', errorMessage: '音频过长' };
        if (attempt === 2) return { taskNo: 'T', status: 'failed' };
        if (attempt === 3) return succeeded({ url: 'https://cloud.test/broken.json' });
        return succeeded({ text: 'ok' });
      },
    });
    const run = () => runDialogueAnalysis({ ...h.request, episode: episode(3) });
    const errorOf = () => getRedrawRuntime(h.request.projectId).errors['asr:EP03.mp4'];

    expect(await run()).toEqual({ kind: 'done', failed: 1 });
    expect(errorOf()).toBe('音频过长');
    expect(h.statuses.at(-1)).toEqual({
      state: 'error',
      message: '语音识别失败',
      detail: 'EP03.mp4：音频过长',
      taskKey: analysisStatusKey('asr', 'EP03.mp4'),
    });

    await run();
    expect(errorOf()).toBe('语音识别服务处理失败');

    // A result that cannot be downloaded is told as such.
    await run();
    expect(errorOf()).toBe('语音识别结果下载失败：连接被重置');
    // Its title once in the status entry: the detail names the file and the cause.
    expect(h.statuses.at(-1)).toMatchObject({ state: 'error', message: '语音识别结果下载失败', detail: 'EP03.mp4：连接被重置' });

    expect(await run()).toEqual({ kind: 'done', failed: 0 });
    expect(errorOf()).toBeUndefined();
    expect(getRedrawRuntime(h.request.projectId).asrRunning.size).toBe(0);
  });
});

describe('video understanding of one episode', () => {
  const spokenAsr = { 'redraw/asr/EP01.json': '{"text": "你好"}' };

  it('sends the project-relative video path, asks for the source shot with both results and stores it', async () => {
    const h = harness({ files: spokenAsr });
    expect(await runVideoUnderstanding({ ...h.request, episode: episode(1) })).toEqual({ kind: 'done', failed: 0 });

    expect(h.submitted[0]).toMatchObject({
      taskCode: 'video_analyze_cn',
      inputParams: { videoUrls: ['https://cloud.test/u/EP01.mp4'], prompt: '本地地址：videos/EP01.mp4' },
    });
    expect(h.submitted[1].taskCode).toBe('source_shot_part_cn');
    expect(String(h.submitted[1].inputParams.content)).toBe(
      'ASR结果（redraw/asr/EP01.json）：\n{"text": "你好"}\n\n视频分析结果（redraw/analysis/EP01.json）：\n{\n  "shots": [\n    1\n  ]\n}',
    );
    expect(JSON.parse(h.store.files['redraw/source_shot/source_shot_EP01.json'])).toEqual({ shots: ['merged'] });
    expect(h.present).toEqual([{ fileName: 'EP01.mp4', present: { analysis: true, sourceShot: true } }]);
    expect(h.toasts).toEqual([{ kind: 'success', text: 'EP01.mp4 视频分析完成' }]);
  });

  it('keeps the analysis as the source shot of a silent episode, without a language-model task', async () => {
    const h = harness({
      files: { 'redraw/asr/EP01.json': '' },
      decide: () => ({ taskNo: 'T', status: 'COMPLETED', resultData: { result_url: 'https://cloud.test/r/a.json' } }),
    });
    await runVideoUnderstanding({ ...h.request, episode: episode(1) });
    expect(h.submitted.map((s) => s.taskCode)).toEqual(['video_analyze_cn']);
    expect(JSON.parse(h.store.files['redraw/source_shot/source_shot_EP01.json'])).toEqual({ from: 'https://cloud.test/r/a.json' });
  });

  it.each([
    ['no recognition file', {}, '', '未找到语音识别结果：redraw/asr/EP01.json，请先完成语音识别'],
    ['an empty source-shot answer', spokenAsr, '   ', '原片分镜生成结果为空'],
  ])('fails with %s, recording the error for the stage and the source shot', async (_name, initial, answer, message) => {
    const h = harness({ files: initial, answer });
    expect(await runVideoUnderstanding({ ...h.request, episode: episode(1) })).toEqual({ kind: 'done', failed: 1 });
    expect(getRedrawRuntime(h.request.projectId).errors).toEqual({ 'analysis:EP01.mp4': message });
    expect(h.store.files['redraw/source_shot/source_shot_EP01.json']).toBeUndefined();
    expect(h.statuses.at(-1)).toMatchObject({ state: 'error', message: '视频分析失败', detail: `EP01.mp4：${message}` });
    expect(h.toasts).toEqual([{ kind: 'error', text: '视频分析失败' }]);
  });

  it('uses the English task codes for an English script', async () => {
    const h = harness({ files: spokenAsr });
    await runVideoUnderstanding({ ...h.request, scriptLanguage: 'English', episode: episode(1) });
    expect(h.submitted.map((s) => s.taskCode)).toEqual(['video_analyze_en', 'source_shot_part_en']);
  });
});

describe('the analysis workflow', () => {
  // EP01 new, EP02 recognised, EP03 complete, EP04 new and failing recognition.
  const episodes = [1, 2, 3, 4].map(episode);
  // What the folders hold when the run starts (the run lists them itself).
  const initial = {
    'redraw/asr/EP02.json': '{"text": "二"}',
    'redraw/asr/EP03.json': '{"text": "三"}',
    'redraw/analysis/EP03.json': '{"v": "三"}',
    'redraw/source_shot/source_shot_EP03.json': '{"shots": ["三"]}',
  };
  const failingEp04: Decide = (code, file) =>
    file === 'EP04'
      ? { taskNo: 'T', status: 'failed', errorMessage: '无法识别' }
      : succeeded(code.startsWith('asr') ? { text: file } : { v: file });

  it.each([
    { skipCompleted: true, asr: ['EP01', 'EP04'], video: ['EP01', 'EP02'] },
    { skipCompleted: false, asr: ['EP01', 'EP02', 'EP03', 'EP04'], video: ['EP01', 'EP02', 'EP03'] },
  ])(
    'skip $skipCompleted: recognises $asr, analyses $video; a failed recognition is not analysed',
    async ({ skipCompleted, asr, video }) => {
      const h = harness({ files: initial, decide: failingEp04 });
      const outcome = await runAnalysisWorkflow({ ...h.request, episodes, skipCompleted });

      expect(outcome).toEqual({ kind: 'done', failed: 1 });
      expect(h.submitted.filter((s) => s.taskCode.startsWith('asr')).map((s) => s.file)).toEqual(asr);
      expect(h.submitted.filter((s) => s.taskCode === 'video_analyze_cn').map((s) => s.file)).toEqual(video);
      const workflow = h.statuses.filter((s) => s.taskKey === 'redraw-analysis-workflow');
      expect(workflow.map((s) => [s.state, s.detail])).toEqual([
        ['running', `正在进行 ${asr.length} 集视频的台词分析`],
        ['running', `正在进行 ${video.length} 集视频的视频理解`],
        ['error', '1 集视频分析未完成，请查看对应错误'],
      ]);
      expect(h.toasts).toEqual([{ kind: 'error', text: '1 集视频分析未完成' }]);
      expect(getRedrawRuntime(h.request.projectId)).toMatchObject({ job: null, errors: { 'asr:EP04.mp4': '无法识别' } });
    },
  );

  it('summarises a clean run, skips when everything is done and warns without episodes', async () => {
    const h = harness({ files: initial });
    await runAnalysisWorkflow({ ...h.request, episodes: episodes.slice(0, 2), skipCompleted: true });
    expect(h.statuses.at(-1)).toMatchObject({ state: 'success', detail: '已完成 2 集视频的全部分析' });
    expect(h.toasts.at(-1)).toEqual({ kind: 'success', text: '视频分析完成' });

    for (const stem of ['EP01', 'EP02', 'EP03', 'EP04']) {
      h.store.files[`redraw/asr/${stem}.json`] ??= '{}';
      h.store.files[`redraw/analysis/${stem}.json`] ??= '{}';
      h.store.files[`redraw/source_shot/source_shot_${stem}.json`] ??= '{}';
    }
    expect(await runAnalysisWorkflow({ ...h.request, episodes, skipCompleted: true })).toEqual({ kind: 'done', failed: 0 });
    expect(h.toasts.at(-1)).toEqual({ kind: 'success', text: '所有视频均已完成，已跳过' });

    expect(await runAnalysisWorkflow({ ...h.request, episodes: [], skipCompleted: true })).toEqual({ kind: 'nothing' });
    expect(h.toasts.at(-1)).toEqual({ kind: 'warning', text: '请先导入转绘视频' });
  });

  it('reads which steps are done when it starts: an analysis folder that cannot be listed sends nothing and is named', async () => {
    const h = harness({ files: initial });
    h.store.failing.add('redraw/analysis');
    const outcome = await runAnalysisWorkflow({ ...h.request, episodes, skipCompleted: true });
    expect(outcome).toMatchObject({ kind: 'unlisted', message: expect.stringContaining('redraw/analysis') });
    expect(h.submitted).toEqual([]);
    expect(h.extracted).toEqual([]);
    expect(h.store.files).toEqual(initial);
    expect(h.toasts).toEqual([{ kind: 'error', text: expect.stringContaining('redraw/analysis') }]);
    expect(getRedrawRuntime(h.request.projectId)).toMatchObject({ job: null });
  });

  it('stops when the project is cancelled, recording no errors and leaving the rest untouched', async () => {
    let h: Harness | null = null;
    h = harness({
      decide: (_code, file) => {
        // The window closes while the first recognition is in the cloud.
        if (file === 'EP01') h!.cancel();
        return succeeded({ text: file });
      },
    });
    const outcome = await runAnalysisWorkflow({ ...h.request, episodes: [episode(1)], skipCompleted: true });
    expect(outcome).toEqual({ kind: 'done', failed: 0, cancelled: true });
    expect(h.submitted.map((s) => s.taskCode)).toEqual(['asr_bailian_transcription_v2_cn']);
    expect(h.store.files['redraw/asr/EP01.json']).toBeUndefined();
    expect(getRedrawRuntime(h.request.projectId)).toMatchObject({ job: null, errors: {} });
    expect(h.toasts).toEqual([]);
  });

  it('never starts the preparations still waiting for a slot once the project is cancelled', async () => {
    let release = () => undefined as void;
    const extraction = new Promise<void>((resolve) => (release = resolve));
    const h = harness({ extraction });
    const episodes = Array.from({ length: 12 }, (_, i) => episode(i + 1));
    const run = runAnalysisWorkflow({ ...h.request, episodes, skipCompleted: true });
    await vi.waitFor(() => expect(h.extracted).toHaveLength(10));
    h.cancel();
    release();
    expect(await run).toEqual({ kind: 'done', failed: 0, cancelled: true });
    // Ten were extracting when the window closed; the other two never began, and nothing was sent.
    expect(h.extracted).toHaveLength(10);
    expect(h.submitted).toEqual([]);
    expect(getRedrawRuntime(h.request.projectId)).toMatchObject({ job: null, errors: {} });
    expect(getRedrawRuntime(h.request.projectId).asrRunning.size).toBe(0);
  });
});
