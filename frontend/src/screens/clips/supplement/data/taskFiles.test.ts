import { describe, expect, it } from 'vitest';
import { fakeAssetStore } from '../../../../test/assetStore';
import { REQUESTS_PATH, TASKS_PATH } from '../model/files';
import { parseTasksFile, recordsOfGroupValue, type SupplementRequestEntry } from '../model/taskRecords';
import { appendSupplementRequest, loadTasksFile, writeTaskRecord } from './taskFiles';

const PROJECT = '/home/u/projects/p1';
const groupOne = { groupKey: 'EP01::EP01_SC01|EP01_SC02', title: '第一组', sceneIds: ['EP01_SC01', 'EP01_SC02'] };
const groupTwo = { groupKey: 'EP01::EP01_SC03', title: '第二组', sceneIds: ['EP01_SC03'] };

const entry = (id: string): SupplementRequestEntry => ({
  task_record_id: id,
  group_title: '第一组',
  scene_ids: ['EP01_SC01'],
  selected_scene_ids: ['EP01_SC01'],
  prompt: '',
  reference_images: [],
  context_videos: [],
  model_key: 'm',
  model_config: null,
  duration_seconds: 5,
  aspect_ratio: '16:9',
  generate_audio: true,
  saved_at: '2025-01-01 10:00:00',
});

describe('task files', () => {
  it('lands records written at the same time, each read afresh, into a file kept by others', async () => {
    const store = fakeAssetStore({ [TASKS_PATH]: JSON.stringify({ other: { status: 'success', output_path: 'x.mp4' } }) });
    await Promise.all([
      writeTaskRecord(store, { projectId: 'p1', projectPath: PROJECT, group: groupOne, fields: { status: 'running' }, recordId: 'task_a' }),
      writeTaskRecord(store, { projectId: 'p1', projectPath: PROJECT, group: groupOne, fields: { status: 'running' }, recordId: 'task_b' }),
      writeTaskRecord(store, { projectId: 'p1', projectPath: PROJECT, group: groupTwo, fields: { status: 'failed' }, recordId: 'task_c' }),
    ]);
    const file = parseTasksFile(store.files[TASKS_PATH]);
    expect(Object.keys(file).sort()).toEqual(['EP01::EP01_SC01|EP01_SC02', 'EP01::EP01_SC03', 'other']);
    expect(Object.keys(recordsOfGroupValue(file[groupOne.groupKey])).sort()).toEqual(['task_a', 'task_b']);
    expect(recordsOfGroupValue(file[groupTwo.groupKey]).task_c.status).toBe('failed');
    expect(store.files[TASKS_PATH]).toBe(JSON.stringify(file, null, 2));
    expect(await loadTasksFile(store, 'p1')).toEqual(file);
  });

  it('makes a given output path project-relative and refuses one outside the project', async () => {
    const store = fakeAssetStore();
    const write = (output_path: string, recordId: string) =>
      writeTaskRecord(store, {
        projectId: 'p1',
        projectPath: PROJECT,
        group: groupOne,
        fields: { status: 'success', output_path },
        recordId,
      });
    await write(`${PROJECT}/output/videos/reference_video_clips/EP01/supplement/a.mp4`, 'task_a');
    const file = await write('/etc/elsewhere.mp4', 'task_b');
    const records = recordsOfGroupValue(file[groupOne.groupKey]);
    expect(records.task_a.output_path).toBe('output/videos/reference_video_clips/EP01/supplement/a.mp4');
    expect(records.task_b.output_path).toBe('');
  });

  it('starts over from an unreadable tasks file, and a failed write does not stop the next', async () => {
    const store = fakeAssetStore({ [TASKS_PATH]: '{ not json' });
    const original = store.writeProjectTextFile;
    let fail = true;
    store.writeProjectTextFile = async (...args) => {
      if (fail) {
        fail = false;
        throw new Error('磁盘已满');
      }
      return original(...args);
    };
    const first = writeTaskRecord(store, {
      projectId: 'p1',
      projectPath: PROJECT,
      group: groupOne,
      fields: { status: 'running' },
      recordId: 'task_a',
    });
    const second = writeTaskRecord(store, {
      projectId: 'p1',
      projectPath: PROJECT,
      group: groupTwo,
      fields: { status: 'running' },
      recordId: 'task_b',
    });
    await expect(first).rejects.toThrow('磁盘已满');
    await second;
    expect(Object.keys(parseTasksFile(store.files[TASKS_PATH]))).toEqual([groupTwo.groupKey]);
  });

  it('appends requests made at the same time; a log that is not a list starts empty', async () => {
    const store = fakeAssetStore({ [REQUESTS_PATH]: '{"old": true}' });
    await Promise.all([appendSupplementRequest(store, 'p1', entry('task_a')), appendSupplementRequest(store, 'p1', entry('task_b'))]);
    const log = JSON.parse(store.files[REQUESTS_PATH]) as SupplementRequestEntry[];
    expect(log.map((item) => item.task_record_id)).toEqual(['task_a', 'task_b']);
    expect(store.files[REQUESTS_PATH]).toBe(JSON.stringify(log, null, 2));
  });
});
