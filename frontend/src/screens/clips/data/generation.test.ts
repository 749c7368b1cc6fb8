import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { TaskService } from '../../../services/cloud-tasks';
import { createFakeTaskApi, type FakeRequest, type FakeTaskApi } from '../../../services/cloud-tasks/testing/fakeTaskApi';
import { projectFileNotThere, projectStore } from '../../../services/projects';
import { requestProjectCancellation, workspaceTaskRegistry } from '../../../services/workspace-tasks';
import { claimEpisodes } from '../../groups';
import { installFakeShell, type FakeShell } from '../../../shell/testing';
import { videoFailureText } from '../../groups';
import { CLIP_FAILURE_INDEX_PATH, CLIP_INDEX_PATH, CLIP_LAST_FRAME_INDEX_PATH } from '../model/indexes';
import { clearSnapshot, getSnapshot, runtimeKey, updateSnapshot } from '../runtime/snapshots';
import {
  GENERATION_ACTION_ID,
  removeSubtitles,
  startGeneration,
  subtitleRemovalActionId,
  stopGeneration,
  type GenerationEnv,
  type RunGroup,
  type RunReporter,
  type RunRequest,
} from './generation';
import { updateClipIndex } from './indexes';

// A project of files kept in memory behind the fake shell (each read and write takes a moment, so
// unserialised writers would overlap), and a cloud whose video tasks answer when the test lets
// them, counting how many run at once.

const PROJECT = 'proj-1';
const DIR = '/p';
const tick = () => new Promise((resolve) => setTimeout(resolve, 1));

let shell: FakeShell;
let api: FakeTaskApi;
let files: Map<string, string>;
let failingDownloads: Set<string>;
/** Moves out of this folder fail (the new clip cannot be moved into place). */
let failingMovesFrom: string | null;
let inFlight: number;
let maxInFlight: number;
let gates: Array<() => void>;
let hold: boolean;
let answers: Record<string, Record<string, unknown> | string>;
let notices: string[];
let statuses: string[];
let sectionId = 0;

const videoBody = (request: FakeRequest) => request.body as { taskCode: string; inputParams: Record<string, unknown> };

function installProject() {
  files = new Map();
  failingDownloads = new Set();
  failingMovesFrom = null;
  shell
    .answer('read_project_text_file', async ({ relativePath }) => {
      await tick();
      const text = files.get(String(relativePath));
      if (text === undefined) throw projectFileNotThere(String(relativePath));
      return text;
    })
    .answer('write_project_text_file', async ({ relativePath, content }) => {
      await tick();
      files.set(String(relativePath), String(content));
      return true;
    })
    .answer('download_project_file', async ({ relativePath, url }) => {
      await tick();
      if (failingDownloads.has(String(url))) throw '下载失败';
      files.set(String(relativePath), `bytes of ${String(url)}`);
      return `${DIR}/${String(relativePath)}`;
    })
    .answer('move_project_file', ({ sourceRelativePath, targetRelativePath }) => {
      if (failingMovesFrom && String(sourceRelativePath).startsWith(failingMovesFrom)) throw '目标文件被占用';
      const bytes = files.get(String(sourceRelativePath));
      if (bytes === undefined || files.has(String(targetRelativePath))) return false;
      files.delete(String(sourceRelativePath));
      files.set(String(targetRelativePath), bytes);
      return true;
    })
    .answer('list_project_files', ({ relativeDir, extension }) =>
      [...files.keys()]
        .filter((path) => path.startsWith(`${String(relativeDir)}/`) && !path.slice(String(relativeDir).length + 1).includes('/'))
        .filter((path) => !extension || path.endsWith(`.${String(extension)}`))
        .map((path) => path.slice(String(relativeDir).length + 1)),
    )
    .answer('media_get_file_modified_time_ms', ({ path }) => (files.has(String(path).slice(DIR.length + 1)) ? 1000 : null))
    .answer('media_extract_last_frame', ({ videoFile, outputImage }) => {
      files.set(String(outputImage).slice(DIR.length + 1), `frame of ${String(videoFile)}`);
      return outputImage;
    });
}

function installCloud() {
  let numbers = 0;
  api.submit(async (request) => {
    inFlight += 1;
    maxInFlight = Math.max(maxInFlight, inFlight);
    try {
      if (hold) await new Promise<void>((resolve) => gates.push(resolve));
      else await tick();
      const prompt = String(videoBody(request).inputParams.prompt);
      const failure = answers[prompt] ?? null;
      numbers += 1;
      const data =
        typeof failure === 'string'
          ? { taskNo: `T${numbers}`, status: 'FAILED', executionMode: 'SYNC', errorMessage: failure }
          : {
              taskNo: `T${numbers}`,
              status: 'SUCCESS',
              executionMode: 'SYNC',
              resultData: failure ?? {
                videoUrl: `https://cdn.test/${encodeURIComponent(prompt)}.mp4`,
                lastFrameUrl: `https://cdn.test/${encodeURIComponent(prompt)}.png`,
              },
            };
      return { body: { code: 200, data } };
    } finally {
      inFlight -= 1;
    }
  });
}

const release = async () => {
  while (gates.length === 0) await tick();
  gates.shift()!();
};

beforeEach(() => {
  shell = installFakeShell().answer('app_log', true);
  api = createFakeTaskApi();
  inFlight = 0;
  maxInFlight = 0;
  gates = [];
  hold = false;
  answers = {};
  notices = [];
  statuses = [];
  sectionId += 1;
  installProject();
  installCloud();
});

afterEach(() => clearSnapshot(runtimeKey(PROJECT, `section-${sectionId}`)));

const group = (partNum: number, order: number, extra: Partial<RunGroup> = {}): RunGroup => {
  const ep = `EP${String(partNum).padStart(2, '0')}`;
  const sceneIds = [`${ep}_SC${order}1`, `${ep}_SC${order}2`];
  return {
    id: `${ep}-${order}`,
    partNum,
    order,
    title: `${ep} 第${order}组`,
    rewrittenPrompt: `${ep}-${order}`,
    sceneIds,
    scenes: sceneIds.map((sceneId) => ({ sceneId, videoPath: '', duration: 6 })),
    missingReferenceLines: [],
    ...extra,
  };
};

const tailsSeen: Record<string, string> = {};
const announced: string[][] = [];

function env(extra: Partial<GenerationEnv> = {}): GenerationEnv {
  const report: RunReporter = {
    status: (status) => statuses.push([status.message, status.detail].filter(Boolean).join(' | ')),
    notice: (notice) => notices.push(notice.text),
  };
  return {
    projectId: PROJECT,
    sectionId: `section-${sectionId}`,
    projectPath: DIR,
    projectName: '测试项目',
    language: 'zh',
    service: new TaskService({ baseUrl: api.baseUrl, authToken: 'tok', fetchImpl: api.fetch }),
    store: projectStore,
    report,
    assemble: (target, tail) => {
      tailsSeen[target.id] = tail;
      return { prompt: target.rewrittenPrompt, imagePaths: [], videoPaths: [], audioPaths: [], whitelistPaths: [] };
    },
    announce: (detail) => announced.push(detail.changedFiles ?? []),
    ...extra,
  };
}

const request = (targets: RunGroup[], extra: Partial<RunRequest<RunGroup>> = {}): RunRequest<RunGroup> => ({
  targets,
  allGroups: targets,
  mismatchedEpisodes: [],
  unsavedEpisodes: [],
  model: { taskCode: 'my_ref2v', mode: 'std', profileId: 'standard-15s' },
  autoWhitelist: true,
  tailFrame: false,
  skipExisting: true,
  preparationDone: true,
  ...extra,
});

const json = (path: string) => JSON.parse(files.get(path) ?? '{}') as Record<string, unknown>;
const submittedPrompts = () => api.submissions().map((body) => String((body.inputParams as Record<string, unknown>).prompt));

describe('a generation run', () => {
  it('with every group done and skip existing on, reports nothing to generate', async () => {
    const done = group(1, 1, { scenes: [{ sceneId: 'EP01_SC11', videoPath: 'output/videos/EP01/GROUP01_12s.mp4' }] });
    expect(await startGeneration(env(), request([done]))).toEqual({ kind: 'stopped-before-start' });
    expect(notices).toEqual(['当前没有可生成的分组任务']);
    expect(api.submissions()).toHaveLength(0);
  });

  it('sends the named options and stores the clip, its index, last frame and the announcement', async () => {
    const outcome = await startGeneration(env(), request([group(1, 1)]));
    expect(outcome).toMatchObject({ kind: 'finished', completed: 1, total: 1, stopped: false });
    expect(api.submissions()[0]).toMatchObject({
      projectCode: 'PROJ1',
      taskCode: 'my_ref2v',
      inputParams: { type: 'bailian_video', prompt: 'EP01-1', mode: 'std', durationSeconds: 12, aspectRatio: '16:9', generateAudio: true },
    });
    expect(files.get('output/videos/EP01/GROUP01_12s.mp4')).toBe('bytes of https://cdn.test/EP01-1.mp4');
    expect(json(CLIP_INDEX_PATH)).toEqual({
      EP01_SC11: 'output/videos/EP01/GROUP01_12s.mp4',
      EP01_SC12: 'output/videos/EP01/GROUP01_12s.mp4',
    });
    expect(files.get('output/videos/last_frames/EP01/GROUP01_12s_last_frame.png')).toBe('bytes of https://cdn.test/EP01-1.png');
    expect(json(CLIP_LAST_FRAME_INDEX_PATH)['EP01-1']).toMatchObject({
      lastFrameUrl: 'https://cdn.test/EP01-1.png',
      videoPath: 'output/videos/EP01/GROUP01_12s.mp4',
      localPath: 'output/videos/last_frames/EP01/GROUP01_12s_last_frame.png',
    });
    expect([...files.keys()].filter((path) => path.startsWith('output/videos/.tmp/'))).toEqual([]);
    expect(announced.flat()).toEqual(expect.arrayContaining([CLIP_INDEX_PATH, CLIP_LAST_FRAME_INDEX_PATH]));
    expect(notices.at(-1)).toBe('视频片段生成完成');
    expect(getSnapshot(runtimeKey(PROJECT, `section-${sectionId}`))).toBeNull();
  });

  it('clears a recorded failure of a group that now succeeds, keeping the others', async () => {
    files.set(CLIP_FAILURE_INDEX_PATH, JSON.stringify({ 'EP01-1': { errorMessage: 'old' }, 'EP07-1': 'other' }));
    await startGeneration(env(), request([group(1, 1)]));
    expect(json(CLIP_FAILURE_INDEX_PATH)).toEqual({ 'EP07-1': { errorMessage: 'other', updatedAt: 0 } });
  });

  it('with 8 tasks running and 5 new groups starts only 2 at once, the rest as workers free up', async () => {
    const key = runtimeKey(PROJECT, `section-${sectionId}`);
    updateSnapshot(key, { activeGroupTasks: Array.from({ length: 8 }, (_, i) => ({ groupId: `EP09-${i}`, type: 'video', startedAt: i })) });
    hold = true;
    const run = startGeneration(env(), request([1, 2, 3, 4, 5].map((order) => group(1, order))));
    for (let i = 0; i < 5; i += 1) {
      // Two tasks are held at once whenever two groups are left; only then is one let go.
      while (gates.length < Math.min(2, 5 - i)) await tick();
      await release();
    }
    expect(await run).toMatchObject({ completed: 5, total: 5 });
    expect(maxInFlight).toBe(2);
    expect(statuses).toContain('开始生成视频 | 1/5 第一组 EP01 · 并发 9/10');
  });

  it('records the clip path for the shots when the result has no http(s) video', async () => {
    answers = { 'EP02-3': { videoUrl: 'oss://bucket/clip.mp4', lastFrameUrl: '' } };
    await startGeneration(env(), request([group(2, 3)]));
    expect(json(CLIP_INDEX_PATH)).toEqual({
      EP02_SC31: 'output/videos/EP02/GROUP03_12s.mp4',
      EP02_SC32: 'output/videos/EP02/GROUP03_12s.mp4',
    });
    expect(files.has('output/videos/EP02/GROUP03_12s.mp4')).toBe(false);
  });

  it.each([
    ['is not there', () => null, '视频已生成，但无法定位本地文件以截取尾帧'],
    [
      'is answered "not there" by the store',
      () => {
        throw projectFileNotThere('output/videos/EP04/GROUP01_12s.mp4');
      },
      '视频已生成，但无法定位本地文件以截取尾帧',
    ],
    [
      'is there but cannot be read',
      () => {
        throw '读取文件修改时间失败: Permission denied';
      },
      '视频已生成，但本地文件无法读取，未能截取尾帧：读取文件修改时间失败: Permission denied',
    ],
  ])('in tail-frame mode, a clip whose last frame must be taken locally and that %s says so', async (_case, answer, message) => {
    answers = { 'EP04-1': { videoUrl: 'https://cdn.test/d.mp4', lastFrameUrl: '' } };
    shell.answer('media_get_file_modified_time_ms', answer);
    await startGeneration(env(), request([group(4, 1)], { tailFrame: true }));
    expect(json(CLIP_FAILURE_INDEX_PATH)['EP04-1']).toMatchObject({ errorMessage: message });
    expect(shell.callsOf('media_extract_last_frame')).toEqual([]);
  });

  it('in tail-frame mode chains each episode: a failure ends its episode, others go on; the last frame feeds the next group', async () => {
    // EP02-1 succeeds, EP02-2 fails, EP03 runs its two groups.
    answers = { 'EP02-1': { videoUrl: 'https://cdn.test/a.mp4', lastFrameUrl: '' }, 'EP02-2': 'boom' };
    files.set(
      CLIP_LAST_FRAME_INDEX_PATH,
      JSON.stringify({
        'EP03-0': { lastFrameUrl: 'https://cdn.test/prev.png', localPath: 'output/videos/last_frames/EP03/GROUP00_6s_last_frame.png' },
      }),
    );
    const groups = [group(2, 1), group(2, 2), group(2, 3), group(3, 1), group(3, 2)];
    const all = [...groups, group(3, 0)];
    hold = false;
    const outcome = await startGeneration(env(), request(groups, { tailFrame: true, allGroups: all }));
    expect(outcome).toMatchObject({ completed: 3, total: 5 });
    expect(submittedPrompts().sort()).toEqual(['EP02-1', 'EP02-2', 'EP03-1', 'EP03-2']);
    // EP03-1 continues from the stored last frame of the group before it, as a local file.
    expect(tailsSeen['EP03-1']).toBe(`${DIR}/output/videos/last_frames/EP03/GROUP00_6s_last_frame.png`);
    // EP02-1 had no last-frame URL: its frame was taken from the local clip.
    expect(tailsSeen['EP02-2']).toBe(`${DIR}/output/videos/last_frames/EP02/GROUP01_12s_last_frame.jpg`);
    expect(files.has('output/videos/last_frames/EP02/GROUP01_12s_last_frame.jpg')).toBe(true);
    expect(json(CLIP_FAILURE_INDEX_PATH)['EP02-2']).toMatchObject({ errorMessage: expect.stringContaining('boom') });
    expect(notices.at(-1)).toMatch(/^视频片段生成完成，2 个分组未完成：EP02 第2组：.*boom/);
  });

  it('regeneration archives the old clip to history _v1 (then _v2) only once the new one is downloaded', async () => {
    files.set('output/videos/EP01/GROUP03_12s.mp4', 'old');
    files.set('output/videos/EP01/history/GROUP03_12s_v1.mp4', 'older');
    const target = group(1, 3, { scenes: [{ sceneId: 'EP01_SC31', videoPath: 'output/videos/EP01/GROUP03_12s.mp4', duration: 12 }] });
    await startGeneration(env(), request([target], { skipExisting: false }));
    expect(files.get('output/videos/EP01/history/GROUP03_12s_v2.mp4')).toBe('old');
    expect(files.get('output/videos/EP01/GROUP03_12s.mp4')).toBe('bytes of https://cdn.test/EP01-3.mp4');
    const order = shell.calls
      .map((call) => call.command)
      .filter((command) => command === 'download_project_file' || command === 'move_project_file');
    expect(order.slice(0, 3)).toEqual(['download_project_file', 'move_project_file', 'move_project_file']);
  });

  it('a failed download leaves the clip and the index untouched and records the failure', async () => {
    files.set('output/videos/EP01/GROUP01_12s.mp4', 'old');
    files.set(CLIP_INDEX_PATH, JSON.stringify({ EP01_SC11: 'output/videos/EP01/GROUP01_12s.mp4' }, null, 2));
    failingDownloads.add('https://cdn.test/EP01-1.mp4');
    const before = files.get(CLIP_INDEX_PATH);
    await startGeneration(env(), request([group(1, 1)], { skipExisting: false }));
    expect(files.get('output/videos/EP01/GROUP01_12s.mp4')).toBe('old');
    expect(files.get(CLIP_INDEX_PATH)).toBe(before);
    expect([...files.keys()].some((path) => path.includes('/history/'))).toBe(false);
    expect(json(CLIP_FAILURE_INDEX_PATH)['EP01-1']).toMatchObject({ errorMessage: '下载失败' });
  });

  it('a failed move of the new clip into place puts the archived clip back; the index keeps naming it', async () => {
    const clip = 'output/videos/EP01/GROUP01_12s.mp4';
    files.set(clip, 'old');
    files.set(CLIP_INDEX_PATH, JSON.stringify({ EP01_SC11: clip, EP01_SC12: clip }, null, 2));
    const index = files.get(CLIP_INDEX_PATH);
    failingMovesFrom = 'output/videos/.tmp/';
    const target = group(1, 1, {
      scenes: [
        { sceneId: 'EP01_SC11', videoPath: clip, duration: 6 },
        { sceneId: 'EP01_SC12', videoPath: clip, duration: 6 },
      ],
    });
    const outcome = await startGeneration(env(), request([target], { skipExisting: false }));
    expect(outcome).toMatchObject({ kind: 'finished', completed: 0 });
    expect(files.get(clip)).toBe('old');
    expect([...files.keys()].filter((path) => path.includes('/history/'))).toEqual([]);
    expect(files.get(CLIP_INDEX_PATH)).toBe(index);
    expect(String((json(CLIP_FAILURE_INDEX_PATH)['EP01-1'] as { errorMessage: string }).errorMessage)).toMatch(
      /^新视频未能移入，已恢复原视频：目标文件被占用/,
    );
  });

  it('is one registry job of the section while it runs; a project cancellation stops it wherever the user is', async () => {
    hold = true;
    const e = env();
    const run = startGeneration(e, request([group(1, 1), group(1, 2)], { tailFrame: true }));
    while (gates.length === 0) await tick();
    expect(workspaceTaskRegistry.getByAction(PROJECT, e.sectionId, GENERATION_ACTION_ID)?.status).toBe('running');
    requestProjectCancellation(PROJECT);
    gates.shift()!();
    expect(await run).toMatchObject({ stopped: true, completed: 0 });
    expect(api.submissions()).toHaveLength(1);
    expect([...files.keys()]).toEqual([]);
    expect(workspaceTaskRegistry.getByAction(PROJECT, e.sectionId, GENERATION_ACTION_ID)?.status).toBe('cancelled');
  });

  it('a damaged clip index fails the run before any cloud task, naming the file and leaving it as it is', async () => {
    files.set(CLIP_INDEX_PATH, '{"EP01_SC11": "output/videos/EP01/GROUP01_12s.mp4",}');
    await startGeneration(env(), request([group(1, 1)]));
    expect(api.submissions()).toHaveLength(0);
    expect(notices.at(-1)).toContain(CLIP_INDEX_PATH);
    expect(files.get(CLIP_INDEX_PATH)).toBe('{"EP01_SC11": "output/videos/EP01/GROUP01_12s.mp4",}');
  });

  it('after a stop writes nothing and starts no more groups', async () => {
    hold = true;
    const e = env();
    const run = startGeneration(
      e,
      request(
        [1, 2, 3].map((order) => group(1, order)),
        { tailFrame: true },
      ),
    );
    while (gates.length === 0) await tick();
    stopGeneration(e);
    gates.shift()!();
    const outcome = await run;
    expect(outcome).toMatchObject({ stopped: true, completed: 0 });
    expect(api.submissions()).toHaveLength(1);
    expect([...files.keys()]).toEqual([]);
    expect(notices).toEqual(['已请求停止当前视频片段生成', '视频片段生成已停止，已完成 0/3 个分组']);
    // Nothing runs or waits any more: the snapshot is gone.
    expect(getSnapshot(runtimeKey(PROJECT, `section-${sectionId}`))).toBeNull();
  });

  it('parallel workers and another writer of the clip index lose no entry', async () => {
    const groups = [1, 2, 3, 4].map((order) => group(1, order));
    await Promise.all([
      startGeneration(env(), request(groups)),
      updateClipIndex(projectStore, PROJECT, DIR, { EP05_SC01: 'output/videos/EP05/GROUP01_6s.mp4' }),
    ]);
    expect(Object.keys(json(CLIP_INDEX_PATH)).sort()).toEqual(
      ['EP01_SC11', 'EP01_SC12', 'EP01_SC21', 'EP01_SC22', 'EP01_SC31', 'EP01_SC32', 'EP01_SC41', 'EP01_SC42', 'EP05_SC01'].sort(),
    );
    expect(Object.keys(json(CLIP_LAST_FRAME_INDEX_PATH))).toHaveLength(4);
  });

  it('a platform refusal shows on the card with its request id', async () => {
    const raw = 'PolicyViolation: the request was blocked, request id: abc123';
    answers = { 'EP01-1': raw };
    const failures: Array<[string, string]> = [];
    const e = env();
    e.report.groupFailure = (groupId, message) => failures.push([groupId, message]);
    await startGeneration(e, request([group(1, 1)]));
    const stored = String((json(CLIP_FAILURE_INDEX_PATH)['EP01-1'] as { errorMessage: string }).errorMessage);
    expect(failures.at(-1)).toEqual(['EP01-1', stored]);
    expect(videoFailureText(stored, 'zh')).toMatch(/ 请求 ID：abc123$/);
    expect(notices.at(-1)).toMatch(/ 请求 ID：abc123$/);
  });
});

describe('subtitle removal', () => {
  it('downloads the cleaned clip over its own path and points every shot at it', async () => {
    files.set('output/videos/EP01/GROUP01_12s.mp4', 'with subtitles');
    files.set(CLIP_INDEX_PATH, JSON.stringify({ EP01_SC11: 'output/videos/EP01/GROUP01_12s.mp4' }));
    api.file(`${DIR}/output/videos/EP01/GROUP01_12s.mp4`, 'with subtitles', 'video/mp4');
    api.submit({ taskNo: 'E1', status: 'SUCCESS', executionMode: 'SYNC', resultData: { videoUrl: 'https://cdn.test/clean.mp4' } });
    const target = group(1, 1, {
      scenes: [
        { sceneId: 'EP01_SC11', videoPath: 'output/videos/EP01/GROUP01_12s.mp4', duration: 6 },
        { sceneId: 'EP01_SC12', videoPath: '', duration: 6 },
      ],
    });
    const done = await removeSubtitles({ ...env(), groupTitle: 'EP01 · 第一组', profileId: 'standard-15s' }, target);
    expect(notices).toEqual(['EP01 · 第一组 去字幕完成']);
    expect(done).toBe(true);
    expect(files.get('output/videos/EP01/GROUP01_12s.mp4')).toBe('bytes of https://cdn.test/clean.mp4');
    expect(json(CLIP_INDEX_PATH)).toEqual({
      EP01_SC11: 'output/videos/EP01/GROUP01_12s.mp4',
      EP01_SC12: 'output/videos/EP01/GROUP01_12s.mp4',
    });
    expect(api.submissions()[0]).toMatchObject({ taskCode: 'ai_smart_erase' });
    expect(notices).toEqual(['EP01 · 第一组 去字幕完成']);
  });

  it('a project cancellation stops a running removal: nothing downloaded, reported as stopped, never as done', async () => {
    const clip = 'output/videos/EP01/GROUP01_12s.mp4';
    files.set(clip, 'with subtitles');
    files.set(CLIP_INDEX_PATH, JSON.stringify({ EP01_SC11: clip }));
    api.file(`${DIR}/${clip}`, 'with subtitles', 'video/mp4');
    api.submit({ taskNo: 'E2', status: 'RUNNING' });
    api.statuses({ taskNo: 'E2', status: 'RUNNING', progress: 40 });
    const e = env({ service: new TaskService({ baseUrl: api.baseUrl, authToken: 'tok', fetchImpl: api.fetch, pollInterval: 0.1 }) });
    const target = group(1, 1, { scenes: [{ sceneId: 'EP01_SC11', videoPath: clip, duration: 6 }] });
    const removal = removeSubtitles({ ...e, groupTitle: 'EP01 · 第一组', profileId: 'standard-15s' }, target);
    const job = () => workspaceTaskRegistry.getByAction(PROJECT, e.sectionId, subtitleRemovalActionId(target.id));
    while (api.requestsTo(/^\/member\/task\/status\//).length === 0) await tick();
    expect(job()?.status).toBe('running');
    // A second removal of the group is refused while this one runs.
    expect(await removeSubtitles({ ...e, groupTitle: 'EP01 · 第一组', profileId: 'standard-15s' }, target)).toBe(false);
    expect(api.submissions()).toHaveLength(1);

    requestProjectCancellation(PROJECT);
    expect(await removal).toBe(false);
    expect(files.get(clip)).toBe('with subtitles');
    expect(files.get(CLIP_INDEX_PATH)).toBe(JSON.stringify({ EP01_SC11: clip }));
    expect(notices).toEqual(['EP01 · 第一组 正在去字幕，请等待完成', '已停止 EP01 · 第一组 的去字幕，原视频未改动']);
    expect(statuses.at(-1)).toBe('已停止去字幕');
    expect(job()?.status).toBe('cancelled');
    expect(getSnapshot(runtimeKey(PROJECT, e.sectionId))).toBeNull();
  });

  it('needs a clip', async () => {
    expect(await removeSubtitles({ ...env(), groupTitle: 'x', profileId: 'standard-15s' }, group(1, 1))).toBe(false);
    expect(notices).toEqual(['当前分组暂无可处理视频，请先生成']);
  });
});

describe('one episode, one writer of its groups', () => {
  it('a run refuses episodes whose groups are being saved or regrouped, and holds its own against them', async () => {
    const editing = claimEpisodes(PROJECT, [1], 'editing');
    expect(editing.ok).toBe(true);
    expect(await startGeneration(env(), request([group(1, 1)]))).toEqual({ kind: 'stopped-before-start' });
    expect(notices).toEqual(['EP01 正在保存分组，请等待完成后再“生成视频”']);
    expect(api.submissions()).toHaveLength(0);
    if (editing.ok) editing.release();

    hold = true;
    const run = startGeneration(env(), request([group(1, 1)]));
    while (gates.length === 0) await tick();
    const grouping = claimEpisodes(PROJECT, [2, 1], 'grouping');
    expect(grouping).toMatchObject({ ok: false, episodes: [1], message: 'EP01 正在生成视频片段，请等待完成后再“AI 帮我分组”' });
    // A second run may add groups of the same episode beside it.
    const beside = claimEpisodes(PROJECT, [1], 'generation');
    expect(beside.ok).toBe(true);
    if (beside.ok) beside.release();
    gates.shift()!();
    await run;
    const after = claimEpisodes(PROJECT, [1], 'editing');
    expect(after.ok).toBe(true);
    if (after.ok) after.release();
  });
});
