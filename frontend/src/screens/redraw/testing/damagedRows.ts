import { expect } from 'vitest';
import type { SubmitTaskOptions, TaskRecord } from '../../../services/cloud-tasks';
import type { Project, ProjectInput } from '../../../services/projects';
import { PROJECT_DIR, type AnyDamagedRunRow, type DamageableProject, type DamagedRunRow } from '../../../test/damagedRuns';
import { runAnalysisWorkflow, runDialogueAnalysis, runVideoUnderstanding, type AnalysisDeps } from '../data/analysisRun';
import { deleteEpisode } from '../data/deleteRun';
import { runVideoImport, type ImportServices } from '../data/importRun';
import { saveVideoOrder } from '../data/reorderRun';
import { saveStylePrompt, saveTargetAndRegenerate } from '../data/stylePrompt';
import { readVideoListForDisplay, refreshVideoMetadata, type LoadedVideoList } from '../data/videoList';
import {
  METADATA_CACHE_PATH,
  REORDER_TEMP_PREFIX,
  SPLIT_RECORDS_PATH,
  VIDEO_ORDER_PATH,
  makeSplitRecord,
  parseSplitRecords,
  parseVideoOrder,
  splitRecordsText,
  videoOrderText,
  type Episode,
} from '../model/videoImport';
import { runContext, type RunReports } from './redrawRuns';

// The video import section's runs against damaged inputs: each presses the flow its button calls,
// on the project in memory, with the page's list loaded first.

interface World {
  project: DamageableProject;
  reports: RunReports;
  list: LoadedVideoList | null;
  /** Cloud calls: uploads and submitted tasks. */
  sent: { kind: string; content: string }[];
}

const episodeFiles = (n: number) => {
  const stem = `EP0${n}`;
  return {
    [`redraw/videos/${stem}.mp4`]: `video ${n}`,
    [`redraw/asr/${stem}.json`]: `{"text": "台词 ${n}", "words": [1]}`,
    [`redraw/asr_audio/${stem}.wav`]: `wav ${n}`,
    [`redraw/analysis/${stem}.json`]: `{"shots": [${n}]}`,
    [`redraw/source_shot/source_shot_${stem}.json`]: `{"shots": ["source ${n}"]}`,
  };
};

const record = (stem: string, names: string[], nowMs: number) =>
  makeSplitRecord({
    sourcePath: `/src/${stem}.mp4`,
    outputStem: stem,
    size: { width: 854, height: 480 },
    sourceDuration: 10,
    videoFileNames: names,
    nowMs,
  });

const RECORDS = splitRecordsText(
  [record('EP01', ['EP01.mp4', 'EP02.mp4'], 1), record('EP03', ['EP03.mp4'], 2)],
  '2026-01-01T00:00:00.000Z',
);
const ORDER = videoOrderText(['EP01.mp4', 'EP02.mp4', 'EP03.mp4'], '2026-01-01T00:00:00.000Z');

const FILES: Record<string, string> = {
  ...episodeFiles(1),
  ...episodeFiles(2),
  ...episodeFiles(3),
  [SPLIT_RECORDS_PATH]: RECORDS,
  [VIDEO_ORDER_PATH]: ORDER,
};

/** A split record added in another window after the page loaded. */
const addRecord = (project: DamageableProject) => {
  const records = parseSplitRecords(project.files[SPLIT_RECORDS_PATH]);
  project.files[SPLIT_RECORDS_PATH] = splitRecordsText([...records, record('EP09', ['EP09.mp4'], 9)], '2026-01-02T00:00:00.000Z');
};
const recordKept = (project: DamageableProject) =>
  expect(parseSplitRecords(project.files[SPLIT_RECORDS_PATH]).map((r) => r.outputStem)).toContain('EP09');

function world(project: DamageableProject): World {
  return { project, reports: runContext(project.project.id, { projectPath: PROJECT_DIR }), list: null, sent: [] };
}

// As the section does: a list that cannot be loaded is told, and the page shows no episodes.
const loadList = async (w: World) => {
  try {
    w.list = await readVideoListForDisplay({ projectId: w.project.project.id, projectPath: PROJECT_DIR, store: w.project });
  } catch (error) {
    w.reports.context.notices.error(String(error));
  }
};

const toldOf = (w: World) =>
  [
    ...w.reports.toasts.map((toast) => toast.text),
    ...w.reports.statuses.map((status) => JSON.stringify(status)),
    ...(w.list?.displayFallbacks ?? []).map((fallback) => `${fallback.path}: ${fallback.reason}`),
  ].join('\n');

const loadedEpisode = (w: World, fileName: string): Episode => {
  const found = w.list?.episodes.find((e) => e.fileName === fileName);
  if (!found) throw new Error(`${fileName} is not in the loaded list`);
  return found;
};

// A store whose chosen moves fail, as a file held open by another program does.
function withFailingMoves(project: DamageableProject, fails: (from: string, to: string) => boolean): DamageableProject {
  const move = project.moveProjectFile.bind(project);
  return {
    ...project,
    moveProjectFile: async (projectId, from, to) => {
      if (fails(from, to)) {
        project.calls.push({ name: 'moveProjectFile', args: [projectId, from, to] });
        throw new Error('文件被另一个程序占用');
      }
      return move(projectId, from, to);
    },
  };
}

const NOW = 1_767_000_000_000;

// The loaded order with EP03 first: EP03→EP01, EP01→EP02, EP02→EP03.
const reorder = (w: World, store: DamageableProject = w.project) =>
  saveVideoOrder({ ...w.reports.context, order: ['EP03.mp4', 'EP01.mp4', 'EP02.mp4'] }, { store, now: () => NOW });

const reorderRow: DamagedRunRow<World> = {
  run: 'redraw-video-reorder',
  name: 'finish sorting with EP03 first',
  files: FILES,
  decidesFrom: [
    {
      path: 'redraw/videos',
      folder: true,
      changed: {
        // EP02 deleted in another window: the order the page shows cannot be saved.
        apply: (p) => void delete p.files['redraw/videos/EP02.mp4'],
        used: (w, p) => {
          expect(toldOf(w)).toContain('EP02.mp4');
          expect(p.changes().filter((c) => c.name === 'moveProjectFile')).toEqual([]);
        },
      },
    },
    {
      path: 'redraw/asr',
      folder: true,
      changed: {
        // EP01's recognition deleted in another window after the page loaded: the others still move.
        apply: (p) => void delete p.files['redraw/asr/EP01.json'],
        used: (_, p) => {
          expect(p.files['redraw/asr/EP01.json']).toContain('台词 3');
          expect(p.files['redraw/asr/EP03.json']).toContain('台词 2');
          expect(p.files['redraw/asr/EP02.json']).toBeUndefined();
        },
      },
    },
    { path: 'redraw/asr_audio', folder: true, skip: { changed: 'the same listing as the recognitions, shown by redraw/asr' } },
    { path: 'redraw/analysis', folder: true, skip: { changed: 'the same listing as the recognitions, shown by redraw/asr' } },
    { path: 'redraw/source_shot', folder: true, skip: { changed: 'the same listing as the recognitions, shown by redraw/asr' } },
    { path: SPLIT_RECORDS_PATH, changed: { apply: addRecord, used: (_, p) => recordKept(p) } },
    {
      path: VIDEO_ORDER_PATH,
      skip: { changed: "the file is written with the user's new order; what it held is only checked to be one the run may replace" },
    },
  ],
  setup: world,
  load: loadList,
  press: async (w) => void (await reorder(w)),
  told: toldOf,
  sent: () => 0,
};

// The video of EP03 cannot be moved back from its temporary name once the second pass fails:
// the run says where it lies, and claims nothing done.
const stuckUndo = (project: DamageableProject) =>
  withFailingMoves(
    project,
    (from, to) =>
      to === 'redraw/asr_audio/EP03.wav' ||
      (from.includes(REORDER_TEMP_PREFIX) && from.endsWith('-EP03.mp4') && to === 'redraw/videos/EP03.mp4'),
  );

const reorderUndoRow: DamagedRunRow<World> = {
  run: 'redraw-video-reorder',
  name: 'finish sorting when a file stays locked during the undo',
  files: (() => {
    const files = { ...FILES };
    delete files['redraw/asr_audio/EP02.wav'];
    return files;
  })(),
  decidesFrom: [
    {
      path: 'redraw/asr_audio',
      folder: true,
      changed: {
        // EP02's audio made after the page loaded: its move to EP03.wav fails, and EP03's video cannot go back.
        apply: (p) => void (p.files['redraw/asr_audio/EP02.wav'] = 'wav 2 again'),
        used: (w, p) => {
          const left = Object.keys(p.files).find((path) => path.startsWith(`redraw/videos/${REORDER_TEMP_PREFIX}`));
          expect(left, 'EP03.mp4 is left under its temporary name').toBeDefined();
          const told = w.reports.toasts.map((toast) => toast.text).join('\n');
          expect(told).toContain(`${left}（应为 EP03.mp4）`);
          expect(w.reports.toasts.map((toast) => toast.kind)).not.toContain('success');
        },
      },
    },
  ],
  setup: world,
  load: loadList,
  press: async (w) => void (await reorder(w, stuckUndo(w.project))),
  told: toldOf,
  sent: () => 0,
};

const deleteRow: DamagedRunRow<World> = {
  run: 'redraw-video-delete',
  name: 'delete EP02',
  files: FILES,
  decidesFrom: [
    { path: SPLIT_RECORDS_PATH, changed: { apply: addRecord, used: (_, p) => recordKept(p) } },
    {
      path: VIDEO_ORDER_PATH,
      changed: {
        apply: (p) => void (p.files[VIDEO_ORDER_PATH] = videoOrderText(['EP03.mp4', 'EP02.mp4', 'EP01.mp4'], '2026-01-02T00:00:00.000Z')),
        used: (_, p) => expect(parseVideoOrder(p.files[VIDEO_ORDER_PATH])).toEqual(['EP03.mp4', 'EP01.mp4']),
      },
    },
  ],
  setup: world,
  load: loadList,
  press: async (w) => void (await deleteEpisode({ ...w.reports.context, fileName: 'EP02.mp4' }, w.project)),
  told: toldOf,
  sent: () => 0,
};

// Media commands that "write" one piece per source into the project.
function importServicesOf(w: World): ImportServices {
  const store = { ...w.project, scanLocalVideoFiles: async () => [] };
  return {
    store,
    media: {
      getVideoMetadata: async () => ({ width: 854, height: 480, duration: 10, fileSizeBytes: 1, frameRate: 25 }),
      async preprocessVideoSegments(_input, outputDir, stem) {
        const name = `${stem}_part001.mp4`;
        w.project.files[`redraw/videos/${name}`] = 'piece';
        return [`${outputDir}/${name}`];
      },
    },
    now: () => NOW,
    onProjectCancellation: () => () => {},
  };
}

const importRow: DamagedRunRow<World> = {
  run: 'redraw-video-import',
  name: 'import one video',
  files: FILES,
  decidesFrom: [
    {
      path: 'redraw/videos',
      folder: true,
      changed: {
        // EP04 imported in another window after the page loaded: this import takes EP05.
        apply: (p) => void (p.files['redraw/videos/EP04.mp4'] = 'video 4'),
        used: (_, p) => {
          expect(p.files['redraw/videos/EP04.mp4']).toBe('video 4');
          expect(p.files['redraw/videos/EP05.mp4']).toBe('piece');
        },
      },
    },
    { path: SPLIT_RECORDS_PATH, changed: { apply: addRecord, used: (_, p) => recordKept(p) } },
  ],
  setup: world,
  load: loadList,
  press: async (w) =>
    void (await runVideoImport(
      { ...w.reports.context, paths: ['/src/new.mp4'], confirmLongVideos: async () => true },
      importServicesOf(w),
    )),
  told: toldOf,
  sent: () => 0,
};

const metadataRow: DamagedRunRow<World> = {
  run: 'redraw-metadata-cache',
  name: 'load the episode list (metadata cache)',
  files: { ...FILES, [METADATA_CACHE_PATH]: '{"version": 1, "videos": {}}\n' },
  decidesFrom: [
    {
      path: METADATA_CACHE_PATH,
      skip: { changed: 'the cache holds only what the media tools answer again; the load writes the entries it measured' },
    },
  ],
  setup: world,
  load: loadList,
  press: async (w) => {
    if (!w.list) throw new Error('the list did not load');
    await refreshVideoMetadata({
      projectId: w.project.project.id,
      list: w.list,
      store: w.project,
      media: {
        getFileModifiedTimeMs: async () => 5,
        getVideoMetadata: async () => ({ width: 854, height: 480, duration: 10, fileSizeBytes: 1, frameRate: 25 }),
      },
    });
  },
  told: toldOf,
  sent: () => 0,
};

// ---- analysis -----------------------------------------------------------------------------------

const succeeded = (resultData: unknown): TaskRecord => ({ taskNo: 'T1', status: 'success', resultData });

function analysisDeps(w: World): AnalysisDeps {
  return {
    media: { extractAudioTrackToWav: async () => undefined },
    store: w.project,
    taskService: async () => ({
      async upload_file(path: string) {
        w.sent.push({ kind: 'upload', content: path });
        return `https://cloud.test/u/${path.slice(path.lastIndexOf('/') + 1)}`;
      },
      async submit_task_auto(task: SubmitTaskOptions) {
        w.sent.push({ kind: String(task.task_code), content: JSON.stringify(task.input_params) });
        return succeeded(String(task.task_code).startsWith('asr') ? { text: '你好', words: [1] } : { shots: [1] });
      },
      async submit_assets_desc(chat) {
        w.sent.push({ kind: String(chat.task_code), content: String(chat.content) });
        return '```json\n{"shots": ["merged"]}\n```';
      },
    }),
    onProjectCancellation: () => () => {},
  };
}

const analysisRequest = (w: World) => ({
  ...w.reports.context,
  scriptLanguage: '中文',
  onFilesPresent: () => {},
  deps: analysisDeps(w),
});

const sentTasks = (w: World) => w.sent.length;

const dialogueRow: DamagedRunRow<World> = {
  run: 'redraw-dialogue-analysis',
  name: "EP01's dialogue analysis",
  files: FILES,
  decidesFrom: [
    {
      path: 'redraw/asr/EP01.json',
      readThenWrite: true,
      skip: { changed: "the recognition is made anew from the episode's audio; the file is only checked to be one the run may replace" },
    },
  ],
  setup: world,
  load: loadList,
  press: async (w) => void (await runDialogueAnalysis({ ...analysisRequest(w), episode: loadedEpisode(w, 'EP01.mp4') })),
  told: toldOf,
  sent: sentTasks,
};

const understandingRow: DamagedRunRow<World> = {
  run: 'redraw-video-understanding',
  name: "EP01's video understanding",
  files: FILES,
  decidesFrom: [
    {
      path: 'redraw/asr/EP01.json',
      changed: {
        apply: (p) => void (p.files['redraw/asr/EP01.json'] = '{"text": "改过的台词", "words": [2]}'),
        used: (w) => expect(w.sent.map((s) => s.content).join('\n')).toContain('改过的台词'),
      },
    },
    {
      path: 'redraw/analysis/EP01.json',
      readThenWrite: true,
      skip: { changed: 'the analysis is made anew by the task; the file is only checked to be one the run may replace' },
    },
    {
      path: 'redraw/source_shot/source_shot_EP01.json',
      readThenWrite: true,
      skip: { changed: 'the source storyboard is made anew by the task; the file is only checked to be one the run may replace' },
    },
  ],
  setup: world,
  load: loadList,
  press: async (w) => void (await runVideoUnderstanding({ ...analysisRequest(w), episode: loadedEpisode(w, 'EP01.mp4') })),
  told: toldOf,
  sent: sentTasks,
};

// With EP02's and EP03's results gone, the workflow (skipping completed steps) works on those two.
const workflowFiles = (() => {
  const files = { ...FILES };
  for (const n of [2, 3]) {
    delete files[`redraw/asr/EP0${n}.json`];
    delete files[`redraw/analysis/EP0${n}.json`];
    delete files[`redraw/source_shot/source_shot_EP0${n}.json`];
  }
  return files;
})();

const workflowRow: DamagedRunRow<World> = {
  run: 'redraw-analysis-workflow',
  name: 'start video analysis, skipping completed steps',
  files: workflowFiles,
  decidesFrom: [
    {
      path: 'redraw/asr',
      folder: true,
      changed: {
        // EP02 recognised in another window after the page loaded: only EP03 is recognised again.
        apply: (p) => void (p.files['redraw/asr/EP02.json'] = '{"text": "别处识别", "words": [1]}'),
        used: (w, p) => {
          expect(w.sent.filter((s) => s.kind.startsWith('asr')).length).toBe(1);
          expect(p.files['redraw/asr/EP02.json']).toContain('别处识别');
        },
      },
    },
    {
      path: 'redraw/analysis',
      folder: true,
      skip: { changed: 'the same reading of the folders as redraw/asr, shown there' },
    },
    {
      path: 'redraw/source_shot',
      folder: true,
      changed: {
        // EP02 and EP03 analysed in another window after the page loaded: only recognitions are made.
        apply: (p) => {
          for (const n of [2, 3]) {
            p.files[`redraw/analysis/EP0${n}.json`] = '{"shots": ["elsewhere"]}';
            p.files[`redraw/source_shot/source_shot_EP0${n}.json`] = '{"shots": ["elsewhere"]}';
          }
        },
        used: (w) => expect(w.sent.filter((s) => s.kind === 'upload' && s.content.endsWith('.mp4'))).toEqual([]),
      },
    },
  ],
  setup: world,
  load: loadList,
  press: async (w) => {
    const episodes = (w.list?.order ?? []).map((name) => loadedEpisode(w, name));
    await runAnalysisWorkflow({ ...analysisRequest(w), episodes, skipCompleted: true });
  },
  told: toldOf,
  sent: sentTasks,
};

// ---- the redraw target and style prompt -----------------------------------------------------------

// The project record is the native side's: an update applies the fields changed from `base` to
// the record as it is then.
interface TargetWorld extends World {
  record: Project;
}

function targetWorld(project: DamageableProject): TargetWorld {
  return { ...world(project), record: project.project };
}

const updateProject = (w: TargetWorld) => async (input: ProjectInput, base: ProjectInput) => {
  const current = w.project.project as unknown as Record<string, unknown>;
  for (const [key, value] of Object.entries(input))
    if (JSON.stringify(value) !== JSON.stringify((base as unknown as Record<string, unknown>)[key])) current[key] = value;
  return { ...w.project.project };
};

const targetRequest = (w: TargetWorld) => ({
  projectId: w.project.project.id,
  language: 'zh' as const,
  status: w.reports.context.status,
  notices: w.reports.context.notices,
  project: w.record,
  updateProject: updateProject(w),
  taskService: async () => ({
    async submit_assets_desc(chat: { content?: unknown }) {
      w.sent.push({ kind: 'style-prompt', content: String(chat.content) });
      return 'a style prompt';
    },
  }),
});

// A name given to the project in another window after the page loaded stays.
const renamedElsewhere = {
  apply: (p: DamageableProject) => void (p.project.projectName = 'renamed elsewhere'),
  used: (_: TargetWorld, p: DamageableProject) => expect(p.project.projectName).toBe('renamed elsewhere'),
};
const RECORD_SKIP = {
  'not-json': "the project record is read and written by the native project update, not from this page's files",
  unreadable: "the project record is read and written by the native project update, not from this page's files",
};

const targetRow: DamagedRunRow<TargetWorld> = {
  run: 'redraw-target-save',
  name: 'save the redraw target and regenerate the prompt',
  files: {},
  decidesFrom: [
    {
      path: 'project_config.json',
      skip: RECORD_SKIP,
      changed: {
        apply: renamedElsewhere.apply,
        used: (w, p) => {
          renamedElsewhere.used(w, p);
          expect(p.project.redrawTarget).toBe('西班牙语，真人风格');
          expect(p.project.redrawStylePrompt).toBe('a style prompt');
        },
      },
    },
  ],
  setup: targetWorld,
  press: async (w) => void (await saveTargetAndRegenerate({ ...targetRequest(w), target: '西班牙语，真人风格' })),
  told: toldOf,
  sent: sentTasks,
};

const promptRow: DamagedRunRow<TargetWorld> = {
  run: 'redraw-style-prompt-save',
  name: 'save an edited style prompt',
  files: {},
  decidesFrom: [
    {
      path: 'project_config.json',
      skip: RECORD_SKIP,
      changed: {
        apply: renamedElsewhere.apply,
        used: (w, p) => {
          renamedElsewhere.used(w, p);
          expect(p.project.redrawStylePrompt).toBe('edited prompt');
        },
      },
    },
  ],
  setup: targetWorld,
  press: async (w) => void (await saveStylePrompt({ ...targetRequest(w), prompt: ' edited prompt ' })),
  told: toldOf,
  sent: sentTasks,
};

export const rows: AnyDamagedRunRow[] = [
  importRow,
  reorderRow,
  reorderUndoRow,
  deleteRow,
  metadataRow,
  dialogueRow,
  understandingRow,
  workflowRow,
  targetRow,
  promptRow,
];
