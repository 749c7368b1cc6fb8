import { describe, expect, it } from 'vitest';
import {
  afterDownload,
  createVideoStamper,
  isVideoRecord,
  mergeRemoteAnswer,
  NO_VIDEO_URL_TEXT,
  recordOutputPath,
  recordPath,
  REMOTE_FAILED_TEXT,
  shownErrorText,
  subtitleRemovalTarget,
  videoCopyName,
  videoFolderOf,
  videoRefCopyPath,
  videoTaskView,
} from './videoRecords';
import { loadedVideoParams, rememberUnsentVideoInput, resetUnsentVideoInputs, unsentVideoInput } from './videoParams';
import { isStaleRunning, VIDEO_STALE_MS } from './taskTime';

const PROJECT = '/home/u/projects/p1';

describe('video record acceptance', () => {
  it.each([
    ['typed', { task_type: 'free_video_generation' }, true],
    ['typed as an image task', { task_type: 'free_image_generation', video_path: 'videos/a.mp4' }, false],
    ['untyped with a video', { video_path: 'videos/a.mp4' }, true],
    ['untyped with audio files', { params: { audio_files: ['a.mp3'] } }, true],
    ['untyped with whitelist files', { params: { asset_whitelist_files: ['w.png'] } }, true],
    ['untyped with a duration', { params: { duration: 5 } }, true],
    ['untyped with a picture', { image_path: 'x.png', video_path: 'videos/a.mp4', params: { duration: 5 } }, false],
    ['untyped with nothing of a video', { params: { prompt: 'hi', image_files: ['a.png'] } }, false],
    ['not an object', ['x'], false],
  ])('%s', (_name, record, accepted) => {
    expect(isVideoRecord(record)).toBe(accepted);
  });
});

describe('task view', () => {
  it('reads defaults and counts distinct files over every list', () => {
    const view = videoTaskView(
      { params: { duration: 0, image_files: ['a.png', 'b.png'], reference_image_files: ['a.png'], audio_files: ['c.mp3'] } },
      'task_20261217_101010_001_001.json',
    );
    expect(view).toMatchObject({
      taskId: 'task_20261217_101010_001_001',
      createdAt: 'task_20261217_101010_001_001.json',
      status: 'pending',
      mode: 'reference_image',
      aspectRatio: '9:16',
      duration: 5,
      modelName: '默认模型',
      referenceCount: 3,
    });
  });

  it('reads the remote number under its other names and the model name', () => {
    const view = videoTaskView({ task_no: 'T9', params: { model_config: { name: 'Seedance' }, mode: 'first_last_frames' } }, 'x.json');
    expect([view.remoteTaskNo, view.modelName, view.mode]).toEqual(['T9', 'Seedance', 'first_last_frames']);
  });

  it('shows any user-cancel text as the one cancel text', () => {
    expect(shownErrorText({ errorMessage: '用户取消了任务' }, 'x')).toBe('任务已被用户取消');
    expect(shownErrorText({ errorMessage: '' }, '视频生成失败')).toBe('视频生成失败');
    expect(shownErrorText({ errorMessage: 'boom' }, 'x')).toBe('boom');
  });
});

describe('stale running records', () => {
  const now = new Date(2026, 11, 17, 12, 0, 0).getTime();
  const at = (minutesAgo: number) => {
    const date = new Date(now - minutesAgo * 60_000);
    const pad = (n: number) => String(n).padStart(2, '0');
    return `${date.getFullYear()}${pad(date.getMonth() + 1)}${pad(date.getDate())}_${pad(date.getHours())}${pad(date.getMinutes())}${pad(date.getSeconds())}_000_001`;
  };
  it.each([
    [44, false],
    [46, true],
  ])('%i minutes old → stale %s', (minutes, stale) => {
    expect(isStaleRunning({ status: 'running', createdAt: at(minutes), taskId: 't' }, now, VIDEO_STALE_MS)).toBe(stale);
  });
});

describe('stamps and copy names', () => {
  it('adds a per-page counter from 001', () => {
    const stamp = createVideoStamper(() => new Date(2026, 0, 2, 3, 4, 5, 6));
    expect([stamp(), stamp()]).toEqual(['20260102_030405_006_001', '20260102_030405_006_002']);
  });

  it.each([
    ['a<b>c:d"e|f?g*h.png', 'a_b_c_d_e_f_g_h.png'],
    ['\u0001\u0002clip\u001f.mp4', 'clip_.mp4'],
    ['__x__', 'x'],
    ['', 'file'],
    ['???', 'file'],
    ['x'.repeat(120), 'x'.repeat(96)],
  ])('%j → %j', (name, expected) => {
    expect(videoCopyName(name)).toBe(expected);
  });

  it('numbers copies from 00', () => {
    expect(videoRefCopyPath('S', 0, 'C:\\in\\a:b.mp4')).toBe('assets/script/free_video_refs/S_00_a_b.mp4');
  });
});

describe('paths read from records', () => {
  it.each([
    ['videos/a.mp4', { kind: 'local', relative: 'videos/a.mp4' }],
    ['videos\\a.mp4', { kind: 'local', relative: 'videos/a.mp4' }],
    [`${PROJECT}/videos/a.mp4`, { kind: 'local', relative: 'videos/a.mp4' }],
    ['https://cdn.example/v.mp4', { kind: 'url', url: 'https://cdn.example/v.mp4' }],
    ['../outside.mp4', null],
    ['videos/../../outside.mp4', null],
    ['/etc/passwd', null],
    [`${PROJECT}-other/a.mp4`, null],
    [`${PROJECT}/../p2/a.mp4`, null],
    ['file:///etc/passwd', null],
    ['C:/Windows/x.mp4', null],
  ])('%s', (path, expected) => {
    expect(recordPath(PROJECT, path)).toEqual(expected);
  });

  it('falls back to the stamp file for a bad output path', () => {
    expect(recordOutputPath({ output_path: '/etc/cron.d/x', timestamp: 'S1' }, PROJECT, 'NOW')).toBe('videos/reference_video_S1.mp4');
    expect(recordOutputPath({ output_path: '../x.mp4', timestamp: '../../x' }, PROJECT, 'NOW')).toBe('videos/reference_video_NOW.mp4');
    expect(recordOutputPath({ video_path: 'videos/own.mp4' }, PROJECT, 'NOW')).toBe('videos/own.mp4');
  });

  it('opens only folders inside the project and erases only project clips', () => {
    expect(videoFolderOf({ videoPath: 'videos/a.mp4' }, PROJECT)).toBe(`${PROJECT}/videos`);
    expect(videoFolderOf({ videoPath: '/tmp/a.mp4' }, PROJECT)).toBeNull();
    expect(videoFolderOf({ videoPath: 'https://x/a.mp4' }, PROJECT)).toBeNull();
    expect(subtitleRemovalTarget({ videoPath: '' }, PROJECT)).toEqual({ ok: false, refusal: 'noVideo' });
    expect(subtitleRemovalTarget({ videoPath: 'https://x/a.mp4' }, PROJECT)).toEqual({ ok: false, refusal: 'notLocal' });
    expect(subtitleRemovalTarget({ videoPath: '../a.mp4' }, PROJECT)).toEqual({ ok: false, refusal: 'notLocal' });
    expect(subtitleRemovalTarget({ videoPath: `${PROJECT}/videos/a.mp4` }, PROJECT)).toEqual({ ok: true, relative: 'videos/a.mp4' });
  });
});

describe('merging an answer of the cloud', () => {
  const base = { task_id: 'task_S', timestamp: 'S', status: 'running', output_path: 'videos/reference_video_S.mp4' };
  it('asks for the download of a success with an address, then records the file', () => {
    const merged = mergeRemoteAnswer(
      base,
      { taskNo: 'N1', status: 'SUCCESS', resultUrl: 'https://cdn/v.mp4', progress: 100 },
      PROJECT,
      'X',
    );
    expect(merged.download).toEqual({ url: 'https://cdn/v.mp4', target: 'videos/reference_video_S.mp4' });
    expect(merged.record).toMatchObject({
      remote_task_no: 'N1',
      remote_status: 'SUCCESS',
      remote_progress: 100,
      result_url: 'https://cdn/v.mp4',
    });
    expect(afterDownload(merged.record, 'https://cdn/v.mp4', 'videos/reference_video_S.mp4')).toMatchObject({
      status: 'success',
      video_path: 'videos/reference_video_S.mp4',
    });
    expect(afterDownload(merged.record, 'https://cdn/v.mp4', 'videos/reference_video_S.mp4', 'HTTP 500')).toMatchObject({
      status: 'success',
      video_path: 'https://cdn/v.mp4',
      download_error: 'HTTP 500',
    });
  });

  it.each([
    [{ status: 'success' }, 'failed', NO_VIDEO_URL_TEXT],
    [{ status: 'canceled' }, 'cancelled', '任务已被用户取消'],
    [{ status: 'cancelled', errorMessage: 'stopped' }, 'cancelled', 'stopped'],
    [{ status: 'TIMED_OUT' }, 'failed', REMOTE_FAILED_TEXT],
    [{ status: 'failure', errorMessage: 'bad prompt' }, 'failed', 'bad prompt'],
    [{ status: 'processing', progress: '40' }, 'running', undefined],
  ])('%j → %s', (answer, status, error) => {
    const merged = mergeRemoteAnswer(base, { taskNo: 'N1', ...answer }, PROJECT, 'X');
    expect(merged.download).toBeUndefined();
    expect(merged.record.status).toBe(status);
    expect(merged.record.error).toBe(error);
    expect(merged.record.remote_task_no).toBe('N1');
  });
});

describe('load parameters', () => {
  it('rebuilds the lists, the whitelist apart, and drops paths outside the project', () => {
    const loaded = loadedVideoParams(
      {
        params: {
          prompt: 'p',
          mode: 'first_last_frames',
          aspect_ratio: '16:9',
          duration: 8,
          model_config: { name: 'M' },
          image_files: ['assets/w.png', 'assets/a.png', '/etc/secret.png'],
          video_files: ['https://cdn/v.mp4'],
          audio_files: ['../up.mp3'],
          asset_whitelist_files: ['assets/w.png'],
        },
      },
      PROJECT,
    );
    expect(loaded).toMatchObject({
      prompt: 'p',
      mode: 'first_last_frames',
      aspectRatio: '16:9',
      duration: 8,
      modelName: 'M',
      whitelist: [`${PROJECT}/assets/w.png`],
      images: [`${PROJECT}/assets/a.png`],
      videos: ['https://cdn/v.mp4'],
      audios: [],
      dropped: ['/etc/secret.png', '../up.mp3'],
    });
  });

  it('prefers the reference lists of their own', () => {
    const loaded = loadedVideoParams({ params: { image_files: ['a.png', 'b.png'], reference_image_files: ['b.png'] } }, PROJECT);
    expect(loaded.images).toEqual([`${PROJECT}/b.png`]);
  });
});

describe('unsent input memory', () => {
  it('keeps input per project and section and forgets an empty one', () => {
    resetUnsentVideoInputs();
    rememberUnsentVideoInput('p', 's', { prompt: 'hello', lists: 1, hasItems: false });
    expect(unsentVideoInput('p', 's')?.prompt).toBe('hello');
    expect(unsentVideoInput('p', 'other')).toBeUndefined();
    rememberUnsentVideoInput('p', 's', { prompt: ' ', lists: 1, hasItems: false });
    expect(unsentVideoInput('p', 's')).toBeUndefined();
  });
});
