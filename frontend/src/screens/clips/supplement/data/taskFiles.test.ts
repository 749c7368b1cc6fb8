import { describe, expect, it } from 'vitest';
import { fakeAssetStore } from '../../../../test/assetStore';
import { REQUESTS_PATH, TASKS_PATH } from '../model/files';
import { currentRecord, parseTasksFile, recordsOfGroupValue, type SupplementRequestEntry } from '../model/taskRecords';
import { appendSupplementRequest, loadTasksFile, markTaskRecord, writeTaskRecord } from './taskFiles';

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

  it('keeps entries of the file that are no group through every kind of rewrite', async () => {
    const others = { version: 2, note: '手改', list: [1, 'a'], none: null };
    const store = fakeAssetStore({
      [TASKS_PATH]: JSON.stringify({
        ...others,
        [groupOne.groupKey]: { tasks: { task_a: { status: 'success', output_path: 'a.mp4', updated_at: '2025-01-01 10:00:00' } } },
      }),
    });
    await writeTaskRecord(store, {
      projectId: 'p1',
      projectPath: PROJECT,
      group: groupTwo,
      fields: { status: 'running' },
      recordId: 'task_b',
    });
    expect(
      await markTaskRecord(store, {
        projectId: 'p1',
        projectPath: PROJECT,
        group: groupOne,
        recordId: 'task_a',
        outputPath: 'a.mp4',
        fields: { status_text: '已去字幕：a.mp4' },
      }),
    ).toBe(true);
    const written = JSON.parse(store.files[TASKS_PATH]) as Record<string, unknown>;
    expect(written).toMatchObject(others);
    expect(Object.keys(written)).toEqual(['version', 'note', 'list', 'none', groupOne.groupKey, groupTwo.groupKey]);
    expect(recordsOfGroupValue(written[groupOne.groupKey]).task_a.status_text).toBe('已去字幕：a.mp4');
    expect(recordsOfGroupValue(written[groupTwo.groupKey]).task_b.status).toBe('running');
  });

  it('starts a missing tasks file empty, and a failed write does not stop the next', async () => {
    const store = fakeAssetStore();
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

  // A hand edit with one comma taken out, or a file of another form: every other group's records
  // are in it, so nothing is written over it and the change fails naming the file.
  const damagedTasks = [
    ['one comma taken out', '{"EP01::EP01_SC09": {"status": "success"} "EP01::EP01_SC10": {"status": "failed"}}'],
    ['a list', '[{"status": "success"}]'],
  ];

  it.each(damagedTasks)('a tasks file with %s is never written over', async (_case, text) => {
    const store = fakeAssetStore({ [TASKS_PATH]: text });
    const write = (recordId: string) =>
      writeTaskRecord(store, { projectId: 'p1', projectPath: PROJECT, group: groupOne, fields: { status: 'running' }, recordId });
    const outcomes = await Promise.allSettled([write('task_a'), write('task_b')]);
    for (const outcome of outcomes)
      expect(outcome).toMatchObject({ status: 'rejected', reason: { message: expect.stringContaining(TASKS_PATH) } });
    await expect(loadTasksFile(store, 'p1')).rejects.toThrow(TASKS_PATH);
    await expect(
      markTaskRecord(store, {
        projectId: 'p1',
        projectPath: PROJECT,
        group: groupOne,
        recordId: 'task_a',
        outputPath: 'a.mp4',
        fields: {},
      }),
    ).rejects.toThrow(TASKS_PATH);
    expect(store.files[TASKS_PATH]).toBe(text);
    expect(store.calls.filter((call) => call.name === 'writeProjectTextFile')).toHaveLength(0);
  });

  it('appends requests made at the same time to a missing log', async () => {
    const store = fakeAssetStore();
    await Promise.all([appendSupplementRequest(store, 'p1', entry('task_a')), appendSupplementRequest(store, 'p1', entry('task_b'))]);
    const log = JSON.parse(store.files[REQUESTS_PATH]) as SupplementRequestEntry[];
    expect(log.map((item) => item.task_record_id)).toEqual(['task_a', 'task_b']);
    expect(store.files[REQUESTS_PATH]).toBe(JSON.stringify(log, null, 2));
  });

  it.each([
    ['one comma taken out', '[{"task_record_id": "task_x"} {"task_record_id": "task_y"}]'],
    ['an object', '{"old": true}'],
  ])('a request log with %s is refused with its name and left as it is', async (_case, text) => {
    const store = fakeAssetStore({ [REQUESTS_PATH]: text });
    await expect(appendSupplementRequest(store, 'p1', entry('task_a'), 'en')).rejects.toThrow(`The project file ${REQUESTS_PATH}`);
    expect(store.files[REQUESTS_PATH]).toBe(text);
  });

  it('marks the record a job started for by its id, else by its output, whichever record is current now', async () => {
    const output = 'output/videos/reference_video_clips/EP01/supplement/old.mp4';
    const record = (status: string, output_path: string, updated_at: string) => ({ status, output_path, updated_at });
    const start = JSON.stringify({
      [groupOne.groupKey]: {
        tasks: {
          task_old: record('success', output, '2025-01-01 10:00:00'),
          task_new: record('success', 'output/videos/reference_video_clips/EP01/supplement/new.mp4', '2099-01-01 10:00:00'),
        },
      },
    });
    const fields = { status: 'success', status_text: '已去字幕：old.mp4' };
    const mark = (store: ReturnType<typeof fakeAssetStore>, recordId: string, outputPath: string) =>
      markTaskRecord(store, { projectId: 'p1', projectPath: PROJECT, group: groupOne, recordId, outputPath, fields });
    for (const [recordId, outputPath, changed] of [
      ['task_old', output, true],
      ['task_gone', `${PROJECT}/${output}`, true],
      ['task_gone', 'output/elsewhere.mp4', false],
    ] as const) {
      const store = fakeAssetStore({ [TASKS_PATH]: start });
      expect(await mark(store, recordId, outputPath)).toBe(changed);
      const records = recordsOfGroupValue(parseTasksFile(store.files[TASKS_PATH])[groupOne.groupKey]);
      expect(records.task_old.status_text).toBe(changed ? '已去字幕：old.mp4' : '');
      expect(records.task_new.status_text).toBe('');
      expect(Object.keys(records).sort()).toEqual(['task_new', 'task_old']);
      if (!changed) expect(store.files[TASKS_PATH]).toBe(start);
    }
  });

  // A subtitle removal marks the record it started for once the cloud is done. Whether that record
  // is still the group's current output is decided on the file as it is then: a generation of the
  // group that finished (or started) meanwhile stays current, and the removal's record is only noted.
  const CUR = 'output/videos/reference_video_clips/EP01/supplement/cur.mp4';
  const NEW = 'output/videos/reference_video_clips/EP01/supplement/new.mp4';
  const removedRecord = { status: 'success', output_path: CUR, created_at: '2025-01-01 09:00:00', updated_at: '2025-01-01 10:00:00' };
  it.each([
    ['still current', {}, 'task_a', '2025-01-03 08:00:00'],
    [
      'after a newer generation finished',
      { task_b: { status: 'success', output_path: NEW, updated_at: '2025-01-02 10:00:00' } },
      'task_b',
      '2025-01-01 10:00:00',
    ],
    [
      'while a newer generation runs',
      { task_b: { status: 'running', output_path: NEW, updated_at: '2025-01-01 08:00:00' } },
      'task_b',
      '2025-01-01 10:00:00',
    ],
  ])('a removal marks its record %s, and the current record stays the newest', async (_case, newer, current, updatedAt) => {
    const store = fakeAssetStore({
      [TASKS_PATH]: JSON.stringify({ [groupOne.groupKey]: { ...removedRecord, tasks: { task_a: removedRecord, ...newer } } }),
    });
    const fields = { status: 'success', status_text: '已去字幕：cur.mp4' };
    const marked = await markTaskRecord(store, {
      projectId: 'p1',
      projectPath: PROJECT,
      group: groupOne,
      recordId: 'task_a',
      outputPath: `${PROJECT}/${CUR}`,
      fields,
      now: '2025-01-03 08:00:00',
    });
    expect(marked).toBe(true);
    const value = parseTasksFile(store.files[TASKS_PATH])[groupOne.groupKey] as Record<string, unknown>;
    const records = recordsOfGroupValue(value);
    expect(records.task_a).toMatchObject({ ...fields, output_path: CUR, created_at: '2025-01-01 09:00:00', updated_at: updatedAt });
    expect(currentRecord(Object.values(records))?.task_record_id).toBe(current);
    // The group's own fields are those of its current record: the card shows the newer clip.
    expect(value.output_path).toBe(current === 'task_a' ? CUR : NEW);
    if (current === 'task_a') expect(value.status_text).toBe('已去字幕：cur.mp4');
    else expect(value.status_text).not.toBe('已去字幕：cur.mp4');
  });
});
