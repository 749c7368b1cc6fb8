import { expect } from 'vitest';
import { errorText } from '../../../lib/errorText';
import { createWorkspaceTaskRegistry } from '../../../services/workspace-tasks';
import { installFakeShell } from '../../../shell/testing';
import type { DamageableProject, DamagedRunRow } from '../../../test/damagedRuns';
import { generateSupplementVideo, type SupplementEnv, type SupplementTaskClient } from '../supplement/data/generate';
import { removeSupplementSubtitles, type SubtitleEnv } from '../supplement/data/subtitles';
import { REQUESTS_PATH, TASKS_PATH } from '../supplement/model/files';
import type { SupplementGroup, SupplementScene } from '../supplement/model/groups';
import type { SupplementModelOption } from '../supplement/model/modelOptions';
import { mergeTaskRecord, parseTasksFile, recordsOfGroupValue, tasksFileText, type RunningEntry } from '../supplement/model/taskRecords';

// The supplementary shots' generation and subtitle removal against damaged inputs: the dialog's
// flows on the project in memory and a cloud that finishes every task at once.

const KEY = 'EP01::EP01_SC01|EP01_SC02';
const SUPPLEMENT_DIR = 'output/videos/reference_video_clips/EP01/supplement';
const REVISION = `${SUPPLEMENT_DIR}/cur.mp4`;
const scene = (sceneId: string, duration: number) => ({ sceneId, duration }) as SupplementScene;
const GROUP: SupplementGroup = {
  id: 'EP01-1',
  order: 1,
  title: '第一组',
  partNum: 1,
  sceneIds: ['EP01_SC01', 'EP01_SC02'],
  summary: '',
  scenes: [scene('EP01_SC01', 2), scene('EP01_SC02', 3)],
  sourceVideoPath: '',
  status: '',
  statusText: '',
  outputPath: '',
  taskNo: '',
  supplementCount: 0,
  profileId: 'standard-15s',
};
const KLING: SupplementModelOption = {
  name: '可灵 Omni',
  service: 'kling_omni_video',
  task_code: 'r2v_kling_30_omni_cn',
  profileId: 'standard-15s',
  request_type: 'kling_omni_video',
  type: '',
};

interface SupplementWorld {
  project: DamageableProject;
  env: SupplementEnv & SubtitleEnv;
  told: string[];
  sent: number;
}

const TASKS = tasksFileText(
  mergeTaskRecord(
    {},
    { groupKey: KEY, title: '第一组', sceneIds: GROUP.sceneIds },
    { status: 'success', output_path: REVISION, task_no: 'T0' },
    'task_a',
    '2025-01-01 00:00:00',
  ),
);

function supplementWorld(project: DamageableProject): SupplementWorld {
  installFakeShell().answer('app_log', true);
  const told: string[] = [];
  const running: RunningEntry[] = [];
  const world = { project, told, sent: 0 } as SupplementWorld;
  const client: SupplementTaskClient = {
    upload_file: async (path) => `https://up.example/${path}`,
    submit_task_auto: async (options) => {
      world.sent += 1;
      await options.on_submitted?.({ taskNo: 'T1', status: 'RUNNING', progress: 3 });
      return { taskNo: 'T1', status: 'SUCCESS', resultData: { videoUrl: 'https://cdn.example/v.mp4' } };
    },
    smart_erase_video: async () => {
      world.sent += 1;
      return 'https://cdn.example/erased.mp4';
    },
    generateReferenceVideo: async () => {
      world.sent += 1;
      return 'https://cdn.example/ref.mp4';
    },
  };
  const line = (message: string, detail?: string) => void told.push(`${message} ${detail ?? ''}`);
  world.env = {
    projectId: 'p',
    projectPath: '/p/demo',
    language: 'zh',
    store: project,
    client: async () => client,
    mediaDuration: async () => 2.4,
    runningEntries: () => running,
    addRunningEntry: (entry) => running.push(entry),
    removeRunningEntry: (id) =>
      void running.splice(
        running.findIndex((entry) => entry.id === id),
        1,
      ),
    sectionId: 'premium-pipeline-supplement',
    registry: createWorkspaceTaskRegistry({ dispatch: () => undefined }),
    status: { running: () => undefined, success: line, warning: line, error: line },
    notices: { success: line, info: line, warning: line, error: line },
    updateCard: () => undefined,
    reloadGroups: () => undefined,
    now: () => new Date(2025, 0, 2, 3, 4, 5),
    newRecordId: () => 'task_b',
    timing: { sleepAfterSubmit: 0, pollInterval: 0 },
    confirm: () => true,
  };
  return world;
}

const common = {
  setup: supplementWorld,
  told: (world: SupplementWorld) => world.told.join('\n'),
  sent: (world: SupplementWorld) => world.sent,
};

const recordsOf = (project: DamageableProject) => recordsOfGroupValue(parseTasksFile(project.files[TASKS_PATH])[KEY]);
const keptByHand = (path: string) => ({
  apply: (project: DamageableProject) => {
    const text = project.files[path];
    const value: unknown = JSON.parse(text);
    project.files[path] = JSON.stringify(Array.isArray(value) ? [...value, { by: 'hand' }] : { ...(value as object), by_hand: {} });
  },
  used: (_world: SupplementWorld, project: DamageableProject) => expect(project.files[path]).toMatch(/by_hand|"by"/),
});

const generation: DamagedRunRow<SupplementWorld> = {
  ...common,
  run: 'supplement-generate:',
  name: 'a supplementary shot generated with Kling',
  files: { [TASKS_PATH]: TASKS, [REQUESTS_PATH]: '[]' },
  decidesFrom: [
    {
      path: TASKS_PATH,
      changed: {
        apply: (project) =>
          void (project.files[TASKS_PATH] = tasksFileText(
            mergeTaskRecord(
              parseTasksFile(project.files[TASKS_PATH]),
              { groupKey: KEY, title: '第一组', sceneIds: GROUP.sceneIds },
              { status: 'failed' },
              'task_c',
              '2025-01-01 00:01:00',
            ),
          )),
        used: (_world, project) => expect(Object.keys(recordsOf(project)).sort()).toEqual(['task_a', 'task_b', 'task_c']),
      },
    },
    { path: REQUESTS_PATH, changed: keptByHand(REQUESTS_PATH) },
  ],
  press: async (world) => {
    try {
      await generateSupplementVideo(world.env, GROUP, {
        selectedSceneIds: GROUP.sceneIds,
        prompt: '补镜头',
        references: [],
        model: KLING,
        durationSeconds: 5,
        contextVideos: [],
      });
    } catch (error) {
      world.told.push(errorText(error));
    }
  },
};

const erase: DamagedRunRow<SupplementWorld> = {
  ...common,
  run: 'supplement-erase:',
  name: "a supplementary shot's subtitle removal",
  files: { [TASKS_PATH]: TASKS, [REVISION]: 'clip' },
  decidesFrom: [
    {
      path: TASKS_PATH,
      changed: {
        apply: (project) =>
          void (project.files[TASKS_PATH] = tasksFileText(
            mergeTaskRecord(
              parseTasksFile(project.files[TASKS_PATH]),
              { groupKey: KEY, title: '第一组', sceneIds: GROUP.sceneIds },
              { note: '手写' },
              'task_a',
              '2025-01-01 00:01:00',
            ),
          )),
        used: (_world, project) => expect(recordsOf(project).task_a).toMatchObject({ status: 'success' }),
      },
    },
    {
      path: SUPPLEMENT_DIR,
      folder: true,
      changed: {
        // Removed since the dialog listed it: nothing is paid for.
        apply: (project) => void delete project.files[REVISION],
        used: (world) => expect(world.sent).toBe(0),
      },
    },
  ],
  press: async (world) => {
    await removeSupplementSubtitles(world.env, GROUP, {
      id: REVISION,
      path: REVISION,
      title: 'SC01',
      sceneIds: GROUP.sceneIds,
      isCurrentOutput: true,
      status: 'success',
      fileReady: true,
    });
  },
};

export const supplementRows = [generation, erase];
