import { describe, expect, it } from 'vitest';
import type { TaskRecord } from '../../../../services/cloud-tasks';
import { syncedSuccessFields, syncFailureOutcome, syncOutcome, syncVideoUrl, type SyncOutcome } from './sync';

const PROJECT = '/home/u/projects/p1';
const OUT = 'output/videos/reference_video_clips/EP01/supplement/EP01_SC01_supplement.mp4';
const URL = 'https://cdn.example.test/v.mp4';
const entry = { outputPath: OUT };
const ended = (status: string, message: string): SyncOutcome => ({
  kind: 'ended',
  fields: { status, status_text: message, error: message },
});

describe('sync of a running clip revision', () => {
  it.each<[string, TaskRecord, SyncOutcome, string?]>([
    ['a running task', { status: 'running' }, { kind: 'running' }],
    ['an empty status', { status: '' }, { kind: 'running' }],
    [
      'the URL in resultData.videos[0]',
      { status: 'SUCCESS', resultData: { videos: [{ url: URL }] } },
      { kind: 'download', url: URL, outputPath: OUT },
    ],
    [
      'the URL in a JSON text result',
      { status: 'completed', resultData: JSON.stringify({ video_url: URL }) },
      { kind: 'download', url: URL, outputPath: OUT },
    ],
    ['success without a URL', { status: 'success', resultData: { videos: [] } }, ended('failed', '远端任务已完成，但未返回视频 URL')],
    [
      'success with a URL that is no web address',
      { status: 'success', resultUrl: 'file:///etc/passwd' },
      ended('failed', '远端任务已完成，但未返回视频 URL'),
    ],
    ['success without an output path', { status: 'success', videoUrl: URL }, ended('failed', '远端任务已完成，但本地缺少输出路径'), ''],
    [
      'success with an output path outside the project',
      { status: 'success', videoUrl: URL },
      ended('failed', '远端任务已完成，但本地缺少输出路径'),
      '/etc/x.mp4',
    ],
    ['failed with a message', { status: 'failed', errorMessage: '内容审核未通过' }, ended('failed', '内容审核未通过')],
    ['failed without a message', { status: 'error' }, ended('failed', '远端任务已结束：error')],
    ['cancelled', { status: ' Cancelled ' }, ended('cancelled', '远端任务已结束：Cancelled')],
    ['canceled', { status: 'canceled' }, ended('cancelled', '远端任务已结束：canceled')],
    ['timeout', { status: 'timeout' }, ended('failed', '远端任务已结束：timeout')],
    ['timed_out', { status: 'timed_out', errorMessage: '任务超时' }, ended('failed', '任务超时')],
  ])('%s', (_, answer, outcome, outputPath = OUT) => {
    expect(syncOutcome({ outputPath }, answer, PROJECT)).toEqual(outcome);
  });

  it('takes the first non-empty URL in the key order', () => {
    const result = { url: 'https://r/url', videos: [{ videoUrl: 'https://v/0' }], files: [{ url: 'https://f/0' }] };
    expect(syncVideoUrl({ resultData: { ...result, video_url: ' ', resultUrl: 'https://r/resultUrl' }, videoUrl: 'https://t/v' })).toBe(
      'https://r/resultUrl',
    );
    expect(syncVideoUrl({ resultData: { videos: [{}], files: [{ url: 'https://f/0' }] }, resultUrl: 'https://t/r' })).toBe('https://t/r');
    expect(
      syncVideoUrl({ resultData: { videos: [{ video_url: '' }, { resultUrl: 'https://v/1' }], files: [{ url: 'https://f/0' }] } }),
    ).toBe('https://v/1');
    expect(syncVideoUrl({ resultData: { items: [{ url: 'https://i/0' }] } })).toBe('https://i/0');
  });

  it('makes the record succeed with the downloaded file, in either language', () => {
    expect(syncedSuccessFields(OUT, 'T1')).toEqual({
      status: 'success',
      status_text: '已完成：EP01_SC01_supplement.mp4',
      task_no: 'T1',
      output_path: OUT,
      error: '',
    });
    expect(syncedSuccessFields(OUT, 'T1', 'en').status_text).toBe('Completed: EP01_SC01_supplement.mp4');
    expect(syncOutcome(entry, { status: 'failed' }, PROJECT, 'en')).toEqual(ended('failed', 'Remote task ended: failed'));
  });

  it.each<[string, unknown, SyncOutcome]>([
    ['a 404 answer', Object.assign(new Error('请求失败 (404)'), { status: 404 }), ended('failed', '请求失败 (404)')],
    ['"task not found"', new Error('task not found: T1'), ended('failed', 'task not found: T1')],
    ['a network failure', new Error('connect ECONNREFUSED'), { kind: 'running', warning: 'connect ECONNREFUSED' }],
    ['a server error', new Error('服务器错误 (500)'), { kind: 'running', warning: '服务器错误 (500)' }],
  ])('a status read failing with %s', (_, error, outcome) => {
    expect(syncFailureOutcome(error)).toEqual(outcome);
  });
});
