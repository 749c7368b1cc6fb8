/// <reference types="node" />
// A clip revision left running when its window closed, followed against the real fake cloud: while
// the cloud holds the task a round changes nothing; once it is released the next round downloads
// the clip into the project and ends the record; a task number the cloud no longer knows ends its
// record failed with the cloud's answer.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { projectFileNotThere } from '../../../../services/projects';
import { TaskService } from '../../../../services/cloud-tasks';
import { ffprobe, withFakeCloudAndPage } from '../../../../services/cloud-tasks/integration/harness';
import { TASKS_PATH } from '../model/files';
import type { SupplementGroup } from '../model/groups';
import { mergeTaskRecord, parseTasksFile, recordsOfGroupValue, runningEntriesOf, tasksFileText } from '../model/taskRecords';
import { createSupplementSyncFlight, syncSupplementTasks, type SupplementSyncEnv, type SupplementSyncStore } from '../data/syncRunning';

const env = withFakeCloudAndPage();

const KEY = 'EP01::EP01_SC01|EP01_SC02';
const OUT = 'output/videos/reference_video_clips/EP01/supplement/EP01_SC01_r2v_kling_30_omni_cn_20250101_100000_abcd1234.mp4';
const group = { id: 'EP01-1', order: 1, title: '第一组', partNum: 1, sceneIds: ['EP01_SC01', 'EP01_SC02'] } as SupplementGroup;

/** The project's files in the page's folder; downloads fetch the address as the native download does. */
function projectStoreIn(root: string): SupplementSyncStore {
  const at = (path: string) => join(root, path);
  return {
    readProjectTextFile: async (_id, path) => {
      if (!existsSync(at(path))) throw projectFileNotThere(path);
      return readFileSync(at(path), 'utf8');
    },
    writeProjectTextFile: async (_id, path, content) => {
      mkdirSync(dirname(at(path)), { recursive: true });
      writeFileSync(at(path), content);
      return true;
    },
    downloadFile: async (_id, path, url) => {
      const response = await fetch(url);
      if (!response.ok) throw new Error(`下载文件失败: HTTP ${response.status}`);
      mkdirSync(dirname(at(path)), { recursive: true });
      writeFileSync(at(path), new Uint8Array(await response.arrayBuffer()));
      return at(path);
    },
  };
}

async function submitHeld(): Promise<string> {
  await env.cloud.control('rules', { type: 'kling_omni_video', hold: true, progress: 40 });
  const response = await fetch(`${env.cloud.baseUrl}/member/task/submit`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${env.cloud.token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({
      projectCode: 'P1',
      taskCode: 'r2v_kling_30_omni_cn',
      inputParams: { type: 'kling_omni_video', prompt: '补镜头', durationSeconds: 1, width: 160, height: 90 },
    }),
  });
  const { data } = (await response.json()) as { data: { taskNo: string } };
  return data.taskNo;
}

function setUp(taskNo: string) {
  const store = projectStoreIn(env.page.dir);
  const file = mergeTaskRecord(
    {},
    { groupKey: KEY, title: group.title, sceneIds: group.sceneIds },
    { status: 'running', status_text: '正在补镜头生成视频', output_path: OUT, task_no: taskNo, selected_scene_ids: ['EP01_SC01'] },
    'task_a',
  );
  mkdirSync(dirname(join(env.page.dir, TASKS_PATH)), { recursive: true });
  writeFileSync(join(env.page.dir, TASKS_PATH), tasksFileText(file));
  const warnings: string[] = [];
  const synced: string[] = [];
  const sync: SupplementSyncEnv = {
    projectId: 'p1',
    projectPath: env.page.dir,
    language: 'zh',
    store,
    client: async () => new TaskService({ baseUrl: `${env.cloud.baseUrl}/`, authToken: env.cloud.token, timeout: 20 }),
    status: { success: (_m, detail = '') => synced.push(detail), warning: (_m, detail = '') => warnings.push(detail) },
    ownEntries: [],
    inFlight: createSupplementSyncFlight(),
  };
  const read = () => parseTasksFile(readFileSync(join(env.page.dir, TASKS_PATH), 'utf8'));
  const round = () => syncSupplementTasks(sync, runningEntriesOf(read()), [group]);
  const record = () => recordsOfGroupValue(read()[KEY]).task_a;
  return { round, record, warnings, synced };
}

describe('a clip revision left running', () => {
  it('stays running while the cloud holds it and is downloaded once released', async () => {
    const taskNo = await submitHeld();
    const { round, record, warnings, synced } = setUp(taskNo);

    await expect(round()).resolves.toBe(false);
    expect(record()).toMatchObject({ status: 'running', task_no: taskNo });

    await env.cloud.control(`tasks/${taskNo}`);
    await expect(round()).resolves.toBe(true);
    expect(record()).toMatchObject({ status: 'success', output_path: OUT, task_no: taskNo, error: '' });
    expect(synced).toEqual([taskNo]);
    expect(warnings).toEqual([]);
    const probe = await ffprobe(join(env.page.dir, OUT));
    expect(probe.streams.find((s) => s.codec_type === 'video')).toMatchObject({ codec_name: 'h264', width: 160, height: 90 });
    // Nothing runs any more: a further round asks nothing.
    const reads = (await env.cloud.task(taskNo)).statusReads;
    await expect(round()).resolves.toBe(false);
    expect((await env.cloud.task(taskNo)).statusReads).toBe(reads);
  });

  it('ends failed when the cloud no longer knows the task', async () => {
    const taskNo = await submitHeld();
    await env.cloud.control('reset');
    const { round, record, warnings } = setUp(taskNo);
    await expect(round()).resolves.toBe(true);
    const ended = record();
    expect(ended.status).toBe('failed');
    expect(ended.status_text).toMatch(/404/);
    expect(ended.error).toBe(ended.status_text);
    expect(warnings).toEqual([]);
  });
});
