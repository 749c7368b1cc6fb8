import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { listActiveRemoteTasks, removeActiveRemoteTask, TaskService } from '../../../services/cloud-tasks';
import { createFakeTaskApi, type FakeRequest, type FakeTaskApi } from '../../../services/cloud-tasks/testing/fakeTaskApi';
import { installFakeShell } from '../../../shell/testing';
import { CLIP_PROJECT_DIR, fakeClipMedia, fakeClipStore, type FakeClipStore } from '../../../test/clipStore';
import { clipRunTargets, lipSyncRunTargets, type VideoServiceOption } from '../model/clips';
import { loadClipScenes, MissingAudioError, runClipGeneration, type ClipRunReport } from './clips';
import { loadLipSyncScenes, runFaceDetection, runLipSync, saveFaceSelection } from './lipSync';

// The two sections' runs over a small project in memory and the cloud's task API answering from
// scripted results: which task each shot gets, with what, and which files land or go.

const json = (value: unknown) => JSON.stringify(value, null, 2);
const shot = (id: string, extra: Record<string, unknown> = {}) => ({ scene_number: id, scene_description: `画面 ${id}`, ...extra });

let api: FakeTaskApi;
// The result each submitted task finishes with, by its task number.
let results: Map<string, Record<string, unknown>>;
let answerFor: (inputs: Record<string, unknown>) => Record<string, unknown>;

beforeEach(() => {
  installFakeShell().answer('app_log', true);
  api = createFakeTaskApi();
  for (const file of ['assets/env/EP01_SC01.png', 'assets/env/EP01_SC02.png', 'assets/s2v_faces/EP01_SC01_first_frame.jpg']) {
    api.file(`${CLIP_PROJECT_DIR}/${file}`, 'x', 'image/png');
  }
  for (const file of ['output/videos/EP01_SC01.mp4', 'output/videos/EP01_SC02.mp4'])
    api.file(`${CLIP_PROJECT_DIR}/${file}`, 'v', 'video/mp4');
  for (const file of ['assets/audios/EP01_SC01_3.20s.wav', 'assets/audios/EP01_SC02.wav'])
    api.file(`${CLIP_PROJECT_DIR}/${file}`, 'a', 'audio/wav');
  api.file(`${CLIP_PROJECT_DIR}/assets/s2v_faces/EP01_SC01/face_0.jpg`, 'f', 'image/jpeg');
  api.file(`${CLIP_PROJECT_DIR}/assets/s2v_faces/EP01_SC02/face_0.jpg`, 'f', 'image/jpeg');
  results = new Map();
  answerFor = () => ({ videoUrl: 'https://cdn.test/clip.mp4' });
  api.submit((request: FakeRequest, count: number) => {
    const taskNo = `T${count}`;
    const body = request.body as { inputParams: Record<string, unknown> };
    results.set(taskNo, answerFor(body.inputParams));
    return { body: { code: 200, data: { taskNo, status: 'PENDING' } } };
  });
  api.route('GET', /^\/member\/task\/status\//, (request: FakeRequest) => {
    const taskNo = request.path.split('/').pop() ?? '';
    return { body: { code: 200, data: { taskNo, status: 'SUCCESS', progress: 100, resultData: results.get(taskNo) } } };
  });
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  for (const task of listActiveRemoteTasks()) removeActiveRemoteTask(task.taskNo);
});

const tasks = () => new TaskService({ baseUrl: api.baseUrl, authToken: 't', fetchImpl: api.fetch });

async function settle<T>(promise: Promise<T>): Promise<T> {
  let outcome: { value?: T; error?: unknown } = {};
  promise.then(
    (value) => (outcome = { value }),
    (error: unknown) => (outcome = { error }),
  );
  await vi.runAllTimersAsync();
  if ('error' in outcome) throw outcome.error;
  return outcome.value as T;
}

const submitted = () => api.submissions().map((body) => ({ taskCode: body.taskCode, ...(body.inputParams as Record<string, unknown>) }));

function clipProject(extra: Record<string, string> = {}): FakeClipStore {
  return fakeClipStore({
    'assets/script/voice_scenes_out_part01.json': json({
      chapters: [
        {
          scenes: [
            shot('EP01_SC01', { narrator_instructions: '林夏', voice_content: '走吧' }),
            shot('EP01_SC02', { narrator_instructions: '旁白', voice_content: '那一夜' }),
            shot('EP01_SC03', { narrator_instructions: '阿哲', voice_type: '内心os' }),
          ],
        },
      ],
    }),
    'assets/env/EP01_SC01.png': 'png',
    'assets/env/EP01_SC02.png': 'png',
    'assets/env/EP01_SC03.png': 'png',
    'assets/audios/EP01_SC01_3.20s.wav': 'wav',
    'assets/audios/EP01_SC02_1.50s.wav': 'wav',
    ...extra,
  });
}

const WAN: VideoServiceOption = { name: '万相', service: 'wanvideo_i2v', task_code: 'wan_code', subtitle: '', supported_sizes: ['720P'] };
const GENERIC: VideoServiceOption = { name: 'Comfy', service: 'comfy', task_code: 'comfy_code', subtitle: '', supported_sizes: [] };

describe('clip generation', () => {
  it.each([
    ['wanvideo', WAN, 'bailian_video', { resolution: '720P', aspectRatio: '16:9' }],
    ['generic', GENERIC, 'comfyui_image_to_video', {}],
  ])('a %s service: clip lengths from the audio, downloads into output/videos', async (_name, option, type, extra) => {
    const store = clipProject();
    const media = fakeClipMedia(store);
    const { project, scenes } = await loadClipScenes(store, media, 'p');
    const targets = clipRunTargets(scenes, { mode: 'narration', target: 'batch', skipExisting: true });
    expect(targets.map((scene) => scene.sceneId)).toEqual(['EP01_SC01', 'EP01_SC02']);
    const reports: ClipRunReport[] = [];
    const run = runClipGeneration(
      { store, tasks: tasks() },
      {
        projectId: 'p',
        project,
        targets,
        mode: 'narration',
        option,
        resolution: '720P',
        stop: { stopped: false },
        report: (r) => reports.push(r),
      },
    );
    await expect(settle(run)).resolves.toEqual({ made: 2, stopped: false });
    expect(submitted()).toEqual([
      expect.objectContaining({
        taskCode: option.task_code,
        type,
        durationSeconds: 4,
        width: 1280,
        height: 720,
        prompt: '画面 EP01_SC01',
        ...extra,
      }),
      expect.objectContaining({ taskCode: option.task_code, type, durationSeconds: 2 }),
    ]);
    expect(store.files['output/videos/EP01_SC01.mp4']).toBe('downloaded https://cdn.test/clip.mp4');
    expect(reports).toContainEqual({ kind: 'shot', index: 2, count: 2, sceneId: 'EP01_SC02', percent: 48 });
    expect(reports).toContainEqual({ kind: 'task', label: 'T1', percent: 95 });
  });

  it('a narration shot without an audio length fails the run with its id', async () => {
    const store = clipProject({ 'assets/audios/EP01_SC03.wav': 'wav' });
    const media = fakeClipMedia(store);
    const { project, scenes } = await loadClipScenes(store, media, 'p');
    const targets = scenes.filter((scene) => scene.sceneId === 'EP01_SC03');
    const run = runClipGeneration(
      { store, tasks: tasks() },
      {
        projectId: 'p',
        project,
        targets,
        mode: 'narration',
        option: GENERIC,
        resolution: '720P',
        stop: { stopped: false },
        report: () => {},
      },
    );
    await expect(settle(run)).rejects.toEqual(new MissingAudioError('EP01_SC03'));
    expect(api.submissions()).toEqual([]);
  });

  it('a storyboard part that does not parse fails both loads naming it, so no shot of it is left out unnoticed', async () => {
    const store = clipProject({ 'assets/script/voice_scenes_out_part02.json': '{"chapters": [' });
    const media = fakeClipMedia(store);
    await expect(loadClipScenes(store, media, 'p', 'en')).rejects.toThrow('assets/script/voice_scenes_out_part02.json');
    await expect(loadLipSyncScenes(store, media, 'p', 'en')).rejects.toThrow('assets/script/voice_scenes_out_part02.json');
    expect(store.calls.filter((call) => call.name === 'writeProjectTextFile')).toEqual([]);
  });

  it('a regenerated clip loses its old poster; a stop before the next shot ends the run', async () => {
    const store = clipProject({ 'output/videos/EP01_SC01.mp4': 'old', 'output/videos/first_frames/EP01_SC01.jpg': 'old poster' });
    const media = fakeClipMedia(store);
    const { project, scenes } = await loadClipScenes(store, media, 'p');
    const stop = { stopped: false };
    const run = runClipGeneration(
      { store, tasks: tasks() },
      {
        projectId: 'p',
        project,
        targets: scenes.slice(0, 2),
        mode: 'story',
        option: GENERIC,
        resolution: '720P',
        stop,
        report: (report) => {
          if (report.kind === 'task') stop.stopped = true;
        },
      },
    );
    await expect(settle(run)).resolves.toEqual({ made: 0, stopped: true });
    expect(api.submissions()).toHaveLength(1);

    stop.stopped = false;
    const again = runClipGeneration(
      { store, tasks: tasks() },
      { projectId: 'p', project, targets: scenes.slice(0, 1), mode: 'story', option: GENERIC, resolution: '720P', stop, report: () => {} },
    );
    await expect(settle(again)).resolves.toEqual({ made: 1, stopped: false });
    expect(store.files['output/videos/first_frames/EP01_SC01.jpg']).toBeUndefined();
  });
});

describe('lip sync', () => {
  const option = { name: '对口型', service: 'face', task_code: 'face_code' };

  function lipProject(extra: Record<string, string> = {}) {
    return clipProject({
      'output/videos/EP01_SC01.mp4': 'clip',
      'output/videos/EP01_SC02.mp4': 'clip',
      'output/videos/EP01_SC03.mp4': 'clip',
      ...extra,
    });
  }

  it('lists only speaking shots with a clip; deleted.json leaves a shot out and is never written', async () => {
    const deleted = '{"deleted":["EP01_SC01"]}';
    const store = lipProject({ 'assets/s2v_faces/deleted.json': deleted });
    const media = fakeClipMedia(store);
    expect((await loadLipSyncScenes(store, media, 'p', 'zh')).scenes).toEqual([]);
    delete store.files['assets/s2v_faces/deleted.json'];
    const loaded = await loadLipSyncScenes(store, media, 'p', 'zh');
    expect(loaded.scenes.map((scene) => [scene.sceneId, scene.voiceRole, scene.audioPath, scene.missingReasons])).toEqual([
      ['EP01_SC01', '林夏', 'assets/audios/EP01_SC01_3.20s.wav', ['未识别人脸']],
    ]);
    expect(store.calls.filter((call) => call.name === 'writeProjectTextFile')).toEqual([]);
  });

  it('a deleted.json that does not parse fails the load naming it: the shots it leaves out never come back unnoticed', async () => {
    const store = lipProject({ 'assets/s2v_faces/deleted.json': '{"deleted":["EP01_SC01"' });
    await expect(loadLipSyncScenes(store, fakeClipMedia(store), 'p', 'en')).rejects.toThrow('assets/s2v_faces/deleted.json');
    expect(store.files['assets/s2v_faces/deleted.json']).toBe('{"deleted":["EP01_SC01"');
  });

  it('detection: faces downloaded, stale crops removed, out-of-range choice kept, files compact', async () => {
    const store = lipProject({
      'assets/s2v_faces/EP01_SC01/face_0.jpg': 'old',
      'assets/s2v_faces/EP01_SC01/face_1.jpg': 'old',
      'assets/s2v_faces/EP01_SC01/face_2.jpg': 'old',
      'assets/s2v_faces/face_selection.json': '{"EP01_SC01":1}',
    });
    const media = fakeClipMedia(store);
    answerFor = () => ({
      detail: [{ imageUrl: 'https://cdn.test/f0.jpg', sessionId: 's1', faceId: 'f1' }, { faceUrl: 'https://cdn.test/f1.jpg' }],
      selectedIndex: 3,
    });
    const loaded = await loadLipSyncScenes(store, media, 'p', 'zh');
    const run = runFaceDetection(
      { store, media, tasks: tasks() },
      { projectId: 'p', project: loaded.project, targets: loaded.scenes, option, stop: { stopped: false }, report: () => {} },
    );
    await expect(settle(run)).resolves.toEqual({ detected: 1, stopped: false });
    expect(submitted()).toEqual([
      expect.objectContaining({ taskCode: 'face_code', type: 'face_detect', minConfidence: 0.5, description: '林夏' }),
    ]);
    expect(media.frames).toEqual([
      [`${CLIP_PROJECT_DIR}/output/videos/EP01_SC01.mp4`, `${CLIP_PROJECT_DIR}/assets/s2v_faces/EP01_SC01_first_frame.jpg`],
    ]);
    expect(store.files['assets/s2v_faces/EP01_SC01/face_1.jpg']).toBe('downloaded https://cdn.test/f1.jpg');
    expect(store.files['assets/s2v_faces/EP01_SC01/face_2.jpg']).toBeUndefined();
    expect(store.files['assets/s2v_faces/face_selection.json']).toBe('{"EP01_SC01":1}');
    expect(JSON.parse(store.files['assets/s2v_faces/identify_face_data.json'])).toEqual({
      EP01_SC01: {
        faces: [
          { imageUrl: 'https://cdn.test/f0.jpg', sessionId: 's1', faceId: 'f1', localPath: 'assets/s2v_faces/EP01_SC01/face_0.jpg' },
          { faceUrl: 'https://cdn.test/f1.jpg', localPath: 'assets/s2v_faces/EP01_SC01/face_1.jpg' },
        ],
        totalCount: 2,
      },
    });
    expect(store.files['assets/s2v_faces/identify_face_data.json']).not.toContain('\n');
  });

  it.each([
    ['a face with a session', 0, 's2v_kling_identify_face_video', { sessionId: 's1', faceId: 'f1' }],
    ['a face without one', 1, 's2v_generate', {}],
  ])('generation with %s', async (_name, index, taskCode, ids) => {
    const faceData = {
      EP01_SC01: {
        faces: [
          { session_id: 's1', face_id: 'f1', localPath: 'assets/s2v_faces/EP01_SC01/face_0.jpg' },
          { localPath: 'assets/s2v_faces/EP01_SC01/face_1.jpg' },
        ],
        totalCount: 2,
      },
    };
    const store = lipProject({
      'assets/s2v_faces/EP01_SC01/face_0.jpg': 'f',
      'assets/s2v_faces/EP01_SC01/face_1.jpg': 'f',
      'assets/s2v_faces/identify_face_data.json': JSON.stringify(faceData),
    });
    api.file(`${CLIP_PROJECT_DIR}/assets/s2v_faces/EP01_SC01/face_1.jpg`, 'f', 'image/jpeg');
    const media = fakeClipMedia(store);
    await saveFaceSelection(store, 'p', 'ep01_sc01', index);
    expect(store.files['assets/s2v_faces/face_selection.json']).toBe(`{"EP01_SC01":${index}}`);
    const loaded = await loadLipSyncScenes(store, media, 'p', 'zh');
    const targets = lipSyncRunTargets(loaded.scenes, { ticked: new Set(), part: 'all', skipExisting: true });
    const run = runLipSync(
      { store, media, tasks: tasks() },
      { projectId: 'p', project: loaded.project, targets, option, stop: { stopped: false }, report: () => {} },
    );
    await expect(settle(run)).resolves.toEqual({ made: 1, stopped: false });
    const [body] = submitted();
    expect(body).toMatchObject({ taskCode, durationSeconds: 3.2, width: 1280, height: 720, fps: 24, ...ids });
    if (!('sessionId' in ids)) expect(body).not.toHaveProperty('sessionId');
    expect(store.files['output/videos/EP01_SC01_s2v.mp4']).toBe('downloaded https://cdn.test/clip.mp4');
  });
});
