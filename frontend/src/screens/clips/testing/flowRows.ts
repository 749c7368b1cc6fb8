import { act, waitFor, type RenderHookResult } from '@testing-library/react';
import { expect } from 'vitest';
import { errorText } from '../../../lib/errorText';
import { createFakeTaskApi } from '../../../services/cloud-tasks/testing/fakeTaskApi';
import { installFakeShell } from '../../../shell/testing';
import { serveProject, type DamageableProject, type DamagedRunRow } from '../../../test/damagedRuns';
import { videoClipModelKey, type VideoClipModelOption } from '../../workspace';
import { clearLegacyMigrationAsked, useLegacyMigration } from '../section/LegacyMigrationDialog';
import { useModelChoice } from '../section/useModelChoice';
import { selectionSaves } from '../supplement/data/savedSelections';
import { createSupplementUploadEnv, uploadSupplementReferences } from '../supplement/data/uploads';
import { TASKS_PATH, supplementPromptsPath, supplementReferencesPath } from '../supplement/model/files';
import { mergeTaskRecord, parseTasksFile, tasksFileText } from '../supplement/model/taskRecords';
import {
  CLIP_INDEX,
  CLOUD_REWRITE,
  CONFIRMATION,
  GROUPS_01,
  PAGE_FILES,
  PROMPTS_01,
  STORYBOARD_01,
  closePage,
  pageLoaded,
  pageShot,
  pageTold,
  pageWorld,
  pressCardAction,
  pressInEditor,
  type PageWorld,
} from './pageWorld';
import { renderWithToasts, toastCount, toastTexts, unmountWithToasts } from './hookWorld';
import { MODEL, statusLog } from './world';
import {
  closeSupplementPage,
  pressSupplementPoll,
  supplementPageLoaded,
  supplementPageTold,
  supplementPageWorld,
  type SupplementPageWorld,
} from './supplementPage';

// Rows of the section's and the group dialog's runs, each pressing what its button calls: a card's
// prompt actions and the prompt editor on the section page, the section's model and migration
// hooks, the clip revision page's poll, and the saves and upload the group dialog is given, on the
// project in memory (and the fake cloud where a run sends a task).

export interface FlowWorld {
  project: DamageableProject;
  told: string[];
  api: ReturnType<typeof createFakeTaskApi>;
}

const LAST_FRAMES = 'output/videos/reference_to_video_clip_last_frame_index.json';
const LEGACY_DIR = 'output/videos/profiles/seedance-2.5-30s';
const SHOTS = ['EP01_SC01', 'EP01_SC02'];

function flowWorld(project: DamageableProject): FlowWorld {
  installFakeShell().answer('app_log', true);
  const api = createFakeTaskApi().submit(() => ({
    body: { code: 200, data: { taskNo: 'T', status: 'SUCCESS', executionMode: 'SYNC', resultData: { content: '新的提示词' } } },
  }));
  return { project, told: [], api };
}

/** Runs the flow as its handler does: a rejection is what the screen shows. */
async function attempt(world: FlowWorld, work: () => Promise<unknown>) {
  try {
    await work();
  } catch (error) {
    world.told.push(errorText(error));
  }
}

const common = {
  setup: flowWorld,
  told: (world: FlowWorld) => world.told.join('\n'),
  sent: (world: FlowWorld) => world.api.submissions().length,
};

const json = (value: unknown) => JSON.stringify(value, null, 2);
const kept = (path: string) => ({
  apply: (project: DamageableProject) =>
    void (project.files[path] = json({ ...JSON.parse(project.files[path] || '{}'), kept: { by: 'hand' } })),
  used: (_world: unknown, project: DamageableProject) => expect(JSON.parse(project.files[path])).toHaveProperty('kept'),
});

interface ModelChoiceWorld {
  project: DamageableProject;
  hook: RenderHookResult<ReturnType<typeof useModelChoice>, unknown>;
}

const OTHER_MODEL: VideoClipModelOption = { ...MODEL, name: 'Other', service: 'other', task_code: 'video_generation_other' };
const MODELS = { options: [MODEL, OTHER_MODEL], isLoading: false, error: null };

// The bar's model choice: the section's model hook, its choice changed to the second option.
const modelChoice: DamagedRunRow<ModelChoiceWorld> = {
  run: 'video-clip-model-choice',
  name: 'choosing the video model',
  files: { [CONFIRMATION]: json({ selected_video_service_value: videoClipModelKey(MODEL) }) },
  decidesFrom: [
    {
      path: CONFIRMATION,
      changed: {
        apply: kept(CONFIRMATION).apply,
        used: (_world, project) =>
          expect(JSON.parse(project.files[CONFIRMATION])).toEqual({
            selected_video_service_value: videoClipModelKey(OTHER_MODEL),
            kept: { by: 'hand' },
          }),
      },
    },
  ],
  setup: (project) => {
    installFakeShell().answer('app_log', true);
    const hook = renderWithToasts(() => useModelChoice({ projectId: 'p', language: 'zh', store: project, models: MODELS }));
    return { project, hook };
  },
  load: (world) => waitFor(() => expect(world.hook.result.current.choice).not.toBeNull()),
  press: async (world) => {
    const from = world.project.calls.length;
    const toasts = toastCount();
    act(() => world.hook.result.current.changeModel(videoClipModelKey(OTHER_MODEL)));
    // The choice is stored in the background: the run has ended once it wrote or said why not.
    await waitFor(() => expect(world.project.changes(from).length > 0 || toastCount() > toasts).toBe(true));
  },
  told: () => toastTexts(),
  sent: () => 0,
  teardown: (world) => unmountWithToasts(world.hook),
};

// The prompt runs of a card, pressed on the section page (EP01 with two groups).
const promptsOf = (project: DamageableProject) => JSON.parse(project.files[PROMPTS_01]) as Record<string, { prompt?: string }>;
const pageRow = {
  files: PAGE_FILES,
  setup: pageWorld,
  load: pageLoaded,
  told: pageTold,
  sent: (world: PageWorld) => world.sent.length + world.api.submissions().length,
  teardown: closePage,
};
/** The other group's prompt, changed on disk since the page loaded: the run keeps it. */
const otherPromptKept = {
  apply: (project: DamageableProject) =>
    void (project.files[PROMPTS_01] = json({ ...JSON.parse(project.files[PROMPTS_01]), '2': { prompt: '别处改的', updated_at: 2 } })),
  used: (_world: PageWorld, project: DamageableProject) => expect(promptsOf(project)['2'].prompt).toBe('别处改的'),
};

/** Both groups' prompts, changed on disk since the page loaded. */
const bothPromptsChanged = (project: DamageableProject) =>
  void (project.files[PROMPTS_01] = json({
    '1': { prompt: '别处改的一', updated_at: 2 },
    '2': { prompt: '别处改的二', updated_at: 2 },
  }));

const promptSave: DamagedRunRow<PageWorld> = {
  ...pageRow,
  run: 'video-clip-prompt-save',
  name: "the prompt editor's save on a card",
  decidesFrom: [
    {
      // The editor opens on the prompt as saved now, and the save keeps every other group's.
      path: PROMPTS_01,
      changed: {
        apply: bothPromptsChanged,
        used: (_world, project) => {
          expect(promptsOf(project)['1'].prompt).toContain('别处改的一');
          expect(promptsOf(project)['2'].prompt).toBe('别处改的二');
        },
      },
    },
  ],
  press: (world) => pressInEditor(world, 'EP01-1', '保存提示词'),
};

const promptRestore: DamagedRunRow<PageWorld> = {
  ...pageRow,
  run: 'video-clip-prompt-restore',
  name: '"恢复系统提示词" on a card',
  decidesFrom: [
    {
      // Regrouped since the page loaded: the key now holds SC01 alone, and its system prompt is written.
      path: GROUPS_01,
      changed: {
        apply: (project) => void (project.files[GROUPS_01] = json({ '1': ['EP01_SC01'], '2': ['EP01_SC02', 'EP01_SC03'] })),
        used: (_world, project) => {
          expect(promptsOf(project)['1'].prompt).toContain('EP01_SC01');
          expect(promptsOf(project)['1'].prompt).not.toContain('EP01_SC02');
        },
      },
    },
    {
      path: STORYBOARD_01,
      changed: {
        apply: (project) =>
          void (project.files[STORYBOARD_01] = json({
            scenes: [{ ...pageShot('EP01_SC01', 3), visual_description: '雨夜追车' }, pageShot('EP01_SC02', 2), pageShot('EP01_SC03', 4)],
          })),
        used: (_world, project) => expect(promptsOf(project)['1'].prompt).toContain('雨夜追车'),
      },
    },
    {
      path: PROMPTS_01,
      changed: {
        apply: otherPromptKept.apply,
        used: (world, project) => {
          otherPromptKept.used(world, project);
          expect(promptsOf(project)['1'].prompt).not.toBe('两人对视');
        },
      },
    },
  ],
  press: (world) => pressCardAction(world, 'EP01-1', '恢复系统提示词'),
};

/** The messages of the text tasks sent, decoded. */
const sentMessages = (world: PageWorld) =>
  world.api.submissions().map((body) => {
    const params = (body as { inputParams?: { userMessage?: string } }).inputParams;
    return Buffer.from(params?.userMessage ?? '', 'base64').toString('utf8');
  });

const promptOptimise: DamagedRunRow<PageWorld> = {
  ...pageRow,
  run: 'video-clip-prompt-optimise',
  name: 'optimising a prompt in the editor',
  decidesFrom: [
    {
      // The body sent is the prompt as saved now (the editor opens on it); the rewrite is stored
      // over the file as it is then.
      path: PROMPTS_01,
      changed: {
        apply: bothPromptsChanged,
        used: (world, project) => {
          expect(sentMessages(world).join('\n')).toContain('别处改的一');
          expect(promptsOf(project)['1'].prompt).toContain(CLOUD_REWRITE);
          expect(promptsOf(project)['2'].prompt).toBe('别处改的二');
        },
      },
    },
  ],
  press: (world) => pressInEditor(world, 'EP01-1', '优化提示词', '确认优化'),
};

interface MigrationWorld {
  project: DamageableProject;
  lines: string[];
  hook: RenderHookResult<ReturnType<typeof useLegacyMigration>, unknown>;
}

// The section's offer to move a profile's legacy clips, and its "迁移到统一目录".
const legacyMigration: DamagedRunRow<MigrationWorld> = {
  setup: (project) => {
    installFakeShell().answer('app_log', true);
    clearLegacyMigrationAsked();
    const { publisher, lines } = statusLog('p');
    const hook = renderWithToasts(() =>
      useLegacyMigration({
        store: project,
        projectId: 'p',
        projectPath: '/p/demo',
        profileId: 'seedance-2.5-30s',
        ready: true,
        language: 'zh',
        status: publisher,
        setBusy: () => undefined,
        reload: () => undefined,
      }),
    );
    return { project, lines, hook };
  },
  told: (world) => [...world.lines, toastTexts()].join('\n'),
  sent: () => 0,
  teardown: (world) => unmountWithToasts(world.hook),
  run: 'video-clip-legacy-migration',
  name: "moving a profile's legacy clips into the shared folders",
  files: {
    [`${LEGACY_DIR}/EP01-1.mp4`]: 'clip',
    [CLIP_INDEX]: json({ 'EP01-1': `${LEGACY_DIR}/EP01-1.mp4` }),
    [LAST_FRAMES]: '{}',
  },
  decidesFrom: [
    {
      path: LEGACY_DIR,
      folder: true,
      changed: {
        apply: (project) => void (project.files[`${LEGACY_DIR}/EP01-2.mp4`] = 'clip'),
        // Added since the dialog asked: the move lists the folder when it runs and takes it too.
        used: (_world, project) => {
          expect(project.files['output/videos/EP01-1.mp4']).toBe('clip');
          expect(project.files['output/videos/EP01-2.mp4']).toBe('clip');
        },
      },
    },
    {
      path: CLIP_INDEX,
      changed: {
        apply: (project) =>
          void (project.files[CLIP_INDEX] = json({ ...JSON.parse(project.files[CLIP_INDEX]), 'EP02-1': 'output/videos/EP02-1.mp4' })),
        used: (_world, project) =>
          expect(JSON.parse(project.files[CLIP_INDEX])).toEqual({
            'EP01-1': 'output/videos/EP01-1.mp4',
            'EP02-1': 'output/videos/EP02-1.mp4',
          }),
      },
    },
    { path: LAST_FRAMES, changed: kept(LAST_FRAMES) },
  ],
  // The offer: the folders listed when the section shows, a dialog counting what was found.
  load: (world) => waitFor(() => expect(world.hook.result.current.files !== null || toastCount() > 0).toBe(true), { timeout: 10_000 }),
  press: (world) =>
    act(async () => {
      await world.hook.result.current.migrate();
    }),
};

// The saves the group dialog is given, on the project (the dialog's host gives them the project store).
const dialogSaves = (world: FlowWorld) => selectionSaves(world.project, { projectId: 'p', projectPath: '/p/demo', language: 'zh' });

const selectionReferences: DamagedRunRow<FlowWorld> = {
  ...common,
  run: 'supplement-selection-save',
  name: "a supplementary selection's references saved",
  files: { [supplementReferencesPath(SHOTS)]: json({ other: { references: [] } }) },
  decidesFrom: [{ path: supplementReferencesPath(SHOTS), changed: kept(supplementReferencesPath(SHOTS)) }],
  press: (world) => attempt(world, () => dialogSaves(world).saveReferences(SHOTS, [])),
};

const selectionPrompt: DamagedRunRow<FlowWorld> = {
  ...common,
  run: 'supplement-selection-save',
  name: "a supplementary selection's prompt saved",
  files: { [supplementPromptsPath(SHOTS)]: json({ other: { prompt: '别的' } }) },
  decidesFrom: [{ path: supplementPromptsPath(SHOTS), changed: kept(supplementPromptsPath(SHOTS)) }],
  press: (world) => attempt(world, () => dialogSaves(world).savePrompt(SHOTS, '补镜头提示词')),
};

const SUPPLEMENT_KEY = 'EP01::EP01_SC01|EP01_SC02';
const SUPPLEMENT_OUT = 'output/videos/reference_video_clips/EP01/supplement/EP01_SC01_m_20250101_100000_abcd1234.mp4';
const runningTasks = (recordId = 'task_a') =>
  tasksFileText(
    mergeTaskRecord(
      {},
      { groupKey: SUPPLEMENT_KEY, title: '第一组', sceneIds: SHOTS },
      { status: 'running', status_text: '正在补镜头生成视频', output_path: SUPPLEMENT_OUT, task_no: 'T1', selected_scene_ids: SHOTS },
      recordId,
      '2025-01-01 10:00:00',
    ),
  );

// The poll of the supplementary tasks another window started, as the section page runs it after
// its load: a finished clip is downloaded and its record ended.
const supplementSync: DamagedRunRow<SupplementPageWorld> = {
  run: 'supplement-sync',
  name: "the poll of another window's supplementary tasks",
  files: {
    [TASKS_PATH]: runningTasks(),
    [STORYBOARD_01]: json({ scenes: [pageShot('EP01_SC01', 3), pageShot('EP01_SC02', 2)] }),
    [GROUPS_01]: json({ '1': { group: SHOTS } }),
  },
  decidesFrom: [
    {
      path: TASKS_PATH,
      changed: {
        // Ended in another window since the page loaded: nothing is downloaded again.
        apply: (project) =>
          void (project.files[TASKS_PATH] = tasksFileText(
            mergeTaskRecord(
              parseTasksFile(project.files[TASKS_PATH]),
              { groupKey: SUPPLEMENT_KEY, title: '第一组', sceneIds: SHOTS },
              { status: 'success' },
              'task_a',
              '2025-01-01 10:01:00',
            ),
          )),
        used: (_world, project) => expect(project.calls.filter((call) => call.name === 'downloadFile')).toEqual([]),
      },
    },
  ],
  setup: (project) =>
    supplementPageWorld(project, {
      get_task_status: async () => ({ status: 'SUCCESS', resultData: { videos: [{ url: 'https://cdn.example.test/clip.mp4' }] } }),
    }),
  load: supplementPageLoaded,
  press: pressSupplementPoll,
  told: supplementPageTold,
  sent: () => 0,
  teardown: closeSupplementPage,
};

// "上传本地文件" in the group dialog: the files the user picks in the native dialog are copied in
// under names made of the time and their position. No project file is read and no folder listed,
// so nothing there decides anything.
const supplementUpload: DamagedRunRow<FlowWorld> = {
  ...common,
  setup: (project) => {
    const world = flowWorld(project);
    serveProject(installFakeShell().answer('app_log', true), project).answer('plugin:dialog|open', ['/home/u/a.png']);
    return world;
  },
  run: 'supplement-upload',
  name: "a supplementary selection's uploaded references",
  files: { [TASKS_PATH]: runningTasks(), [GROUPS_01]: json({ '1': { group: SHOTS } }) },
  decidesFrom: [],
  readsNone: {
    why: 'the files the user picks are copied in under new names; no project file is read and no folder listed',
    did: (_world, project) =>
      expect(project.calls.filter((call) => call.name === 'copyLocalFileToProject').map((call) => call.args[1])).toEqual(['/home/u/a.png']),
  },
  // The dialog's upload, with the env it is given: the project store and the native dialog.
  press: (world) => attempt(world, () => uploadSupplementReferences(createSupplementUploadEnv(), 'p', 'references', 'zh')),
};

export const flowRows = [
  supplementSync,
  supplementUpload,
  modelChoice,
  promptSave,
  promptRestore,
  promptOptimise,
  legacyMigration,
  selectionReferences,
  selectionPrompt,
];
