import { describe, expect, it } from 'vitest';
import {
  currentRecord,
  mergeRunningEntries,
  mergeTaskRecord,
  newRecordId,
  parseRequestLog,
  parseTasksFile,
  readTaskRecord,
  recordsOfGroupValue,
  runningEntriesOf,
  stoppedWithoutTaskNumber,
  supplementCount,
  taskNumberOf,
  type RunningEntry,
} from './taskRecords';

const KEY = 'EP01::EP01_SC01|EP01_SC02';
const group = { groupKey: KEY, title: '第一组', sceneIds: ['EP01_SC01', 'EP01_SC02'] };
const record = (id: string, fields: Record<string, unknown>) => readTaskRecord(id, { status: 'success', ...fields });

describe('task records', () => {
  it('reads a flat value of an older version as the record "legacy" and updates it in place', () => {
    const file = parseTasksFile(JSON.stringify({ [KEY]: { status: 'running', task_id: 'T9', created_at: '2025-01-01 10:00:00' } }));
    const records = recordsOfGroupValue(file[KEY]);
    expect(Object.keys(records)).toEqual(['legacy']);
    expect(records.legacy).toMatchObject({ status: 'running', task_no: 'T9', task_record_id: 'legacy' });

    const next = mergeTaskRecord(file, group, { status: 'success', output_path: 'out/a.mp4' }, undefined, '2025-01-02 08:00:00');
    const value = next[KEY] as Record<string, unknown>;
    expect(Object.keys(value.tasks as object)).toEqual(['legacy']);
    expect((value.tasks as Record<string, Record<string, unknown>>).legacy).toMatchObject({
      status: 'success',
      task_id: 'T9',
      created_at: '2025-01-01 10:00:00',
      updated_at: '2025-01-02 08:00:00',
      group_key: KEY,
      scene_ids: group.sceneIds,
    });
    expect(value).toMatchObject({ status: 'success', output_path: 'out/a.mp4', group_title: '第一组', updated_at: '2025-01-02 08:00:00' });
  });

  it('ignores values without tasks or status, and files that are no object', () => {
    expect(recordsOfGroupValue({ group_key: KEY })).toEqual({});
    expect(parseTasksFile('[1]')).toEqual({});
    expect(parseTasksFile('{oops')).toEqual({});
    expect(parseTasksFile(JSON.stringify({ a: 1, b: {} }))).toEqual({ b: {} });
  });

  it('shows a group with two running records and a newer success as running, the latest running one', () => {
    const records = [
      record('a', { status: 'running', updated_at: '2025-01-01 10:00:00' }),
      record('b', { status: 'running', created_at: '2025-01-01 11:00:00' }),
      record('c', { status: 'success', updated_at: '2025-01-02 09:00:00', output_path: 'x.mp4' }),
    ];
    expect(currentRecord(records)?.task_record_id).toBe('b');
    expect(currentRecord(records.slice(2))?.task_record_id).toBe('c');
    expect(currentRecord([])).toBeNull();
  });

  it.each([
    [{ status: 'success', output_path: 'x.mp4', selected_scene_ids: ['EP01_SC01', 'EP01_SC02'] }, 2],
    [{ status: 'success', output_path: 'x.mp4', selected_scene_ids: [] }, 1],
    [{ status: 'success', output_path: '' }, 0],
    [{ status: 'failed', output_path: 'x.mp4', selected_scene_ids: ['EP01_SC01'] }, 0],
  ])('counts revised shots of %j as %i', (fields, count) => {
    expect(supplementCount(record('r', fields))).toBe(count);
  });

  it.each([
    [{ task_no: 'A', taskNo: 'B' }, 'A'],
    [{ task_no: ' ', taskNo: 'B' }, 'B'],
    [{ task_id: 'C', taskId: 'D' }, 'C'],
    [{ taskId: 42 }, '42'],
    [{}, ''],
  ])('task number of %j is %j', (fields, no) => {
    expect(taskNumberOf(fields)).toBe(no);
  });

  it('adds a new record beside the others and makes it current when it runs', () => {
    let file = mergeTaskRecord({}, group, { status: 'success', output_path: 'a.mp4' }, 'task_a', '2025-01-01 10:00:00');
    file = mergeTaskRecord(file, group, { status: 'running', status_text: '正在补镜头生成视频' }, 'task_b', '2025-01-01 09:00:00');
    expect(Object.keys((file[KEY] as Record<string, unknown>).tasks as object)).toEqual(['task_a', 'task_b']);
    expect(file[KEY]).toMatchObject({ status: 'running', task_record_id: 'task_b' });
    file = mergeTaskRecord(file, group, { status: 'failed' }, 'task_b', '2025-01-01 11:00:00');
    expect(file[KEY]).toMatchObject({ status: 'failed', task_record_id: 'task_b', created_at: '2025-01-01 09:00:00' });
  });

  it('gives record ids of the two forms', () => {
    expect(newRecordId()).toMatch(/^task_[0-9a-f]{32}$/);
    const saved = globalThis.crypto.randomUUID;
    try {
      Object.defineProperty(globalThis.crypto, 'randomUUID', { value: undefined, configurable: true });
      expect(newRecordId(1700000000000)).toMatch(/^task_1700000000000_[0-9a-z]{8}$/);
    } finally {
      Object.defineProperty(globalThis.crypto, 'randomUUID', { value: saved, configurable: true });
    }
  });
});

describe('running entries', () => {
  const file = parseTasksFile(
    JSON.stringify({
      [KEY]: {
        tasks: {
          t1: { status: 'running', task_no: 'N1', selected_scene_ids: ['EP01_SC01'], updated_at: '2025-01-01 10:00:00' },
          t2: { status: 'success' },
        },
      },
      'EP02::EP02_SC01': { status: 'running' },
    }),
  );

  it('lists the running records, legacy ones included', () => {
    expect(runningEntriesOf(file)).toEqual([
      {
        id: `${KEY}::task::t1`,
        recordId: 't1',
        groupKey: KEY,
        status: 'running',
        statusText: '',
        outputPath: '',
        taskNo: 'N1',
        selectedSceneIds: ['EP01_SC01'],
        updatedAt: '2025-01-01 10:00:00',
      },
      expect.objectContaining({ id: 'EP02::EP02_SC01::task::legacy', taskNo: '' }),
    ]);
  });

  it('keeps the window’s own entries over the file’s and at most ten', () => {
    const own: RunningEntry = { ...runningEntriesOf(file)[0], statusText: 'mine' };
    const merged = mergeRunningEntries(runningEntriesOf(file), [own]);
    expect(merged.map((entry) => [entry.id, entry.statusText])).toEqual([
      [`${KEY}::task::t1`, 'mine'],
      ['EP02::EP02_SC01::task::legacy', ''],
    ]);
    const many = Array.from({ length: 12 }, (_, i) => ({ ...own, id: `e${i}` }));
    expect(mergeRunningEntries(many, [])).toHaveLength(10);
  });
});

describe('a running record without a task number', () => {
  it('is ended cancelled with the texts of both languages', () => {
    const file = parseTasksFile(JSON.stringify({ [KEY]: { tasks: { t: { status: 'running', created_at: '2025-01-01 10:00:00' } } } }));
    const [entry] = runningEntriesOf(file);
    expect(entry.taskNo).toBe('');
    const next = mergeTaskRecord(file, group, stoppedWithoutTaskNumber(), entry.recordId, '2025-01-03 00:00:00');
    expect(next[KEY]).toMatchObject({ status: 'cancelled', status_text: '已停止：缺少任务编号，无法恢复查询' });
    expect(runningEntriesOf(next)).toEqual([]);
    expect(stoppedWithoutTaskNumber('en')).toEqual({
      status: 'cancelled',
      status_text: 'Stopped: task number is missing, so polling cannot resume',
      error: 'Task number is missing; local generation state was stopped after reopening the workspace.',
    });
  });
});

describe('request log', () => {
  it.each([[null], [''], ['{"a":1}'], ['nope']])('reads %j as empty', (content) => {
    expect(parseRequestLog(content)).toEqual([]);
  });
});
