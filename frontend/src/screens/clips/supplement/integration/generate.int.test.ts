/// <reference types="node" />
// Clip revisions against the real fake cloud: the model list as the configuration serves it, a
// Kling omni generation from the uploads to the downloaded clip in a project folder on disk, a
// success without a video, and subtitle removal over the revision.
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { createClientConfigService } from '../../../../services/client-config';
import { TaskService } from '../../../../services/cloud-tasks';
import { projectFileNotThere } from '../../../../services/projects';
import { createWorkspaceTaskRegistry } from '../../../../services/workspace-tasks';
import { ffprobe, withFakeCloudAndPage } from '../../../../services/cloud-tasks/integration/harness';
import { generateSupplementVideo, supplementTaskClient, type SupplementEnv } from '../data/generate';
import { removeSupplementSubtitles, type SubtitleEnv } from '../data/subtitles';
import { REQUESTS_PATH, TASKS_PATH } from '../model/files';
import type { SupplementGroup, SupplementScene } from '../model/groups';
import { readSupplementModelOptions, SUPPLEMENT_MODEL_GROUP } from '../model/modelOptions';
import { readReference, type SupplementReference } from '../model/references';
import { parseRequestLog, parseTasksFile, recordsOfGroupValue, type RunningEntry } from '../model/taskRecords';

const env = withFakeCloudAndPage();
const KEY = 'EP01::EP01_SC01|EP01_SC02';

function run(program: string, args: string[]): Promise<void> {
  return new Promise((resolve, reject) =>
    execFile(program, args, (error, _out, stderr) => (error ? reject(new Error(stderr)) : resolve())),
  );
}

async function ffmpeg(output: string, ...args: string[]) {
  mkdirSync(dirname(output), { recursive: true });
  await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args, output]);
}

const md5 = (path: string) => createHash('md5').update(readFileSync(path)).digest('hex');

/** The project's files on disk; a download lands whole or not at all. */
function diskStore(dir: string): SubtitleEnv['store'] {
  const at = (relative: string) => join(dir, relative);
  return {
    async listProjectFiles(_id, relative, extension) {
      if (!existsSync(at(relative))) return [];
      const names = readdirSync(at(relative), { withFileTypes: true })
        .filter((entry) => entry.isFile())
        .map((entry) => entry.name);
      return extension ? names.filter((name) => name.toLowerCase().endsWith(`.${extension.toLowerCase()}`)) : names;
    },
    async readProjectTextFile(_id, relative) {
      if (!existsSync(at(relative))) throw projectFileNotThere(relative);
      return readFileSync(at(relative), 'utf8');
    },
    async writeProjectTextFile(_id, relative, content) {
      mkdirSync(dirname(at(relative)), { recursive: true });
      writeFileSync(at(relative), content);
      return true;
    },
    async downloadFile(_id, relative, url) {
      const response = await fetch(url);
      if (!response.ok) throw new Error(`下载文件失败: HTTP ${response.status}`);
      const bytes = new Uint8Array(await response.arrayBuffer());
      mkdirSync(dirname(at(relative)), { recursive: true });
      writeFileSync(`${at(relative)}.part`, bytes);
      renameSync(`${at(relative)}.part`, at(relative));
      return at(relative);
    },
  };
}

const group: SupplementGroup = {
  id: 'EP01-1',
  order: 1,
  title: '第一组',
  partNum: 1,
  sceneIds: ['EP01_SC01', 'EP01_SC02'],
  summary: '',
  scenes: [{ sceneId: 'EP01_SC01', duration: 0 } as SupplementScene, { sceneId: 'EP01_SC02', duration: 3 } as SupplementScene],
  sourceVideoPath: '',
  status: '',
  statusText: '',
  outputPath: '',
  taskNo: '',
  supplementCount: 0,
  profileId: 'standard-15s',
};

async function models() {
  env.page.shell.answer('quorvel_auth_get_state', { token: env.cloud.token, userInfo: null });
  const items = await createClientConfigService({ baseUrl: env.cloud.baseUrl, getAppVersion: async () => '3.3.2' }).getConfigItems({
    region: 'CN',
    language: 'zh-CN',
    group: SUPPLEMENT_MODEL_GROUP,
  });
  return readSupplementModelOptions(items);
}

function liveEnv() {
  const dir = env.page.dir;
  const running: RunningEntry[] = [];
  const notices: string[] = [];
  const service = new TaskService({ baseUrl: `${env.cloud.baseUrl}/`, authToken: env.cloud.token, timeout: 20 });
  const live: SupplementEnv & SubtitleEnv = {
    projectId: 'ab-12',
    projectPath: dir,
    language: 'zh',
    store: diskStore(dir),
    client: async () => supplementTaskClient(service),
    mediaDuration: async (path) => Number((await ffprobe(path)).format.duration),
    runningEntries: () => running,
    addRunningEntry: (entry) => running.push(entry),
    removeRunningEntry: (id) =>
      running.splice(
        running.findIndex((entry) => entry.id === id),
        1,
      ),
    sectionId: 'premium-pipeline-supplement',
    registry: createWorkspaceTaskRegistry({ dispatch: () => undefined }),
    status: { running: () => undefined, success: () => undefined, warning: () => undefined, error: () => undefined },
    notices: {
      success: (text) => notices.push(text),
      info: (text) => notices.push(text),
      warning: (text) => notices.push(text),
      error: (text) => notices.push(text),
    },
    updateCard: () => undefined,
    reloadGroups: () => undefined,
    timing: { sleepAfterSubmit: 0, pollInterval: 0.1 },
    confirm: () => true,
  };
  return { live, dir, running, notices };
}

async function references(dir: string): Promise<SupplementReference[]> {
  await ffmpeg(join(dir, 'assets/characters/甲.png'), '-f', 'lavfi', '-i', 'testsrc=s=64x48', '-frames:v', '1');
  await ffmpeg(join(dir, 'assets/characters/videos/甲.mp4'), '-f', 'lavfi', '-i', 'testsrc=s=64x48:d=1.5', '-pix_fmt', 'yuv420p');
  return ['assets/characters/甲.png', 'assets/characters/videos/甲.mp4'].map((path) => readReference({ path }, dir) as SupplementReference);
}

describe('clip revisions on the fake cloud', () => {
  it('offers the Kling omni model first and the whitelisting-off model after it', async () => {
    const options = await models();
    expect(options.map((o) => [o.task_code, o.assetEnabled])).toEqual([
      ['r2v_kling_30_omni_cn', undefined],
      ['r2v_bailian_wan_30_cn', false],
    ]);
  });

  it('generates with Kling omni: uploads, submit, poll, download; then removes the subtitles over the same file', async () => {
    const [kling] = await models();
    const { live, dir, running, notices } = liveEnv();
    const refs = await references(dir);
    const outcome = await generateSupplementVideo(live, group, {
      selectedSceneIds: ['EP01_SC02'],
      prompt: '@图片1 走进房间',
      references: refs,
      model: kling,
      durationSeconds: 3,
      contextVideos: [],
    });
    expect(outcome).toMatchObject({ status: 'success', error: '' });
    const output = outcome!.outputPath;
    expect(output).toMatch(
      /^output\/videos\/reference_video_clips\/EP01\/supplement\/EP01_SC02_r2v_kling_30_omni_cn_\d{8}_\d{6}_\w{8}\.mp4$/,
    );
    const probe = await ffprobe(join(dir, output));
    expect(probe.streams.some((s) => s.codec_type === 'video')).toBe(true);
    expect(running).toHaveLength(0);
    expect(notices).toEqual(['补镜头视频生成完成']);

    // Both files went up in order and the task names them by their aliases.
    const uploads = await env.cloud.requests('/member/task/upload');
    expect(uploads.map((u) => u.parts?.find((p) => p.name === 'file')?.md5)).toEqual([
      md5(join(dir, 'assets/characters/甲.png')),
      md5(join(dir, 'assets/characters/videos/甲.mp4')),
    ]);
    const record = recordsOfGroupValue(parseTasksFile(readFileSync(join(dir, TASKS_PATH), 'utf8'))[KEY])[outcome!.recordId];
    expect(record).toMatchObject({ status: 'success', output_path: output, task_no: outcome!.taskNo, model_key: 'r2v_kling_30_omni_cn' });
    const task = await env.cloud.task(outcome!.taskNo);
    expect(task.inputParams).toMatchObject({
      type: 'kling_omni_video',
      prompt: '@图片1 走进房间',
      videoReferenceDuration: 2,
      durationSeconds: 4,
      aspectRatio: '16:9',
    });
    expect((task.inputParams.fileInfos as { Category: string; ObjectId: string }[]).map((f) => [f.Category, f.ObjectId])).toEqual([
      ['Image', '@图片1'],
      ['Video', '@视频1'],
    ]);
    const [logged] = parseRequestLog(readFileSync(join(dir, REQUESTS_PATH), 'utf8')) as Record<string, unknown>[];
    expect(logged).toMatchObject({ task_record_id: outcome!.recordId, duration_seconds: 3, model_config: { task_code: kling.task_code } });

    // Subtitle removal of the current output replaces the file and marks the record.
    writeFileSync(join(dir, output), 'not a clip yet');
    notices.length = 0;
    const done = await removeSupplementSubtitles(live, group, {
      id: output,
      path: output,
      title: 'SC02',
      sceneIds: ['EP01_SC02'],
      isCurrentOutput: true,
      status: 'success',
      fileReady: true,
    });
    expect(done).toBe(true);
    expect((await ffprobe(join(dir, output))).streams.some((s) => s.codec_type === 'video')).toBe(true);
    expect(notices).toEqual(['SC02 · 当前结果 去字幕完成']);
    const [erase] = (await env.cloud.requests('/member/task/submit')).slice(-1);
    expect(erase.json).toMatchObject({ projectCode: 'AB12', taskCode: 'ai_smart_erase' });
    const after = recordsOfGroupValue(parseTasksFile(readFileSync(join(dir, TASKS_PATH), 'utf8'))[KEY])[outcome!.recordId];
    expect(after).toMatchObject({ status: 'success', status_text: `已去字幕：${output.split('/').pop()}` });
  });

  it('a Kling task that succeeds without a video fails its record', async () => {
    const [kling] = await models();
    await env.cloud.control('rules', { type: 'kling_omni_video', times: 1, reads: 0, result: { json: {} } });
    const { live, dir, notices } = liveEnv();
    const outcome = await generateSupplementVideo(live, group, {
      selectedSceneIds: ['EP01_SC01'],
      prompt: '补镜头',
      references: (await references(dir)).slice(0, 1),
      model: kling,
      durationSeconds: 1,
      contextVideos: [],
    });
    expect(outcome).toMatchObject({ status: 'failed', error: '视频生成任务成功但未返回视频URL' });
    const record = recordsOfGroupValue(parseTasksFile(readFileSync(join(dir, TASKS_PATH), 'utf8'))[KEY])[outcome!.recordId];
    expect(record).toMatchObject({ status: 'failed', error: '视频生成任务成功但未返回视频URL', task_no: outcome!.taskNo });
    expect(outcome!.taskNo).not.toBe('');
    expect(notices).toEqual(['补镜头生成失败：视频生成任务成功但未返回视频URL']);
  });
});
