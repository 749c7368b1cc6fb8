import { expect } from 'vitest';
import { PROJECT_DIR, type AnyDamagedRunRow, type DamageableProject, type DamagedRunRow } from '../../../test/damagedRuns';
import { loadImageTasks, type LoadedImageTasks } from '../data/imageTasks';
import {
  eraseVideoSubtitles,
  loadVideoTasks,
  type LoadedVideoTasks,
  type VideoTaskClient,
  type VideoTaskContext,
  type VideoTaskStore,
} from '../data/videoTasks';
import { TaskSlots } from '../model/runningTasks';
import { taskStamp } from '../model/taskTime';
import { subtitleRemovalTarget, videoTaskView } from '../model/videoRecords';

// The free generation sections' runs against damaged inputs, on the project in memory: the loads
// that write recovered task records, and the subtitle removal that writes a task's record back.
// A new generation decides from no file of the project: it writes a record and a result under a
// name of its own, from the prompt and the pictures and clips the user picked.

const SECTION_ID = 'premium-pipeline-free-video';
const NOW = new Date(2026, 11, 17, 12, 0, 0, 0);
const minutesAgo = (minutes: number) => taskStamp(new Date(NOW.getTime() - minutes * 60_000));

const RECORDS = 'task_records';
const STALE_IMAGE = `task_${minutesAgo(20)}`;
const STALE_IMAGE_PATH = `${RECORDS}/${STALE_IMAGE}.json`;
const DONE_VIDEO = 'task_done';
const DONE_VIDEO_PATH = `${RECORDS}/${DONE_VIDEO}.json`;
const STALE_VIDEO = `task_${minutesAgo(60)}`;
const STALE_VIDEO_PATH = `${RECORDS}/${STALE_VIDEO}.json`;

const imageRecord = (fields: Record<string, unknown>) =>
  JSON.stringify({ task_type: 'free_image_generation', task_id: STALE_IMAGE, timestamp: minutesAgo(20), params: {}, ...fields });
const videoRecord = (taskId: string, fields: Record<string, unknown>) =>
  JSON.stringify({ task_type: 'free_video_generation', task_id: taskId, params: { prompt: '雨夜', duration: 5 }, ...fields });

const FILES: Record<string, string> = {
  [STALE_IMAGE_PATH]: imageRecord({ status: 'running' }),
  [DONE_VIDEO_PATH]: videoRecord(DONE_VIDEO, { status: 'success', timestamp: 'S1', video_path: 'videos/clip.mp4' }),
  [STALE_VIDEO_PATH]: videoRecord(STALE_VIDEO, { status: 'running', timestamp: minutesAgo(60) }),
  'videos/clip.mp4': 'clip',
};

const parsed = (project: DamageableProject, path: string) => JSON.parse(project.files[path]) as Record<string, unknown>;

// ---- images -------------------------------------------------------------------------------------

interface ImageWorld {
  project: DamageableProject;
  loaded: LoadedImageTasks | null;
  told: string[];
}

const imageRecordsRow: DamagedRunRow<ImageWorld> = {
  run: 'free-image-records',
  name: 'open the free image section (a stale running record)',
  files: FILES,
  decidesFrom: [
    {
      path: RECORDS,
      folder: true,
      skip: { changed: 'the load is the run: it lists the folder when it starts' },
    },
    {
      path: STALE_IMAGE_PATH,
      changed: {
        apply: (p) => void (p.files[STALE_IMAGE_PATH] = imageRecord({ status: 'running', prompt_note: 'edited elsewhere' })),
        used: (_, p) => expect(parsed(p, STALE_IMAGE_PATH)).toMatchObject({ status: 'cancelled', prompt_note: 'edited elsewhere' }),
      },
    },
  ],
  setup: (project) => ({ project, loaded: null, told: [] }),
  // As the section does: a load that fails is told.
  press: async (w) => {
    try {
      w.loaded = await loadImageTasks({
        projectId: w.project.project.id,
        sectionId: 'free-image',
        store: w.project,
        now: () => NOW.getTime(),
      });
    } catch (error) {
      w.told.push(String(error));
    }
  },
  told: (w) => [...w.told, ...(w.loaded?.displayFallbacks ?? []).map((f) => `${f.path}: ${f.reason}`)].join('\n'),
  sent: () => 0,
};

const imageGenerationRow: DamagedRunRow<ImageWorld> = {
  run: 'free-image-generation',
  name: 'generate a free image',
  files: {},
  decidesFrom: [],
  setup: (project) => ({ project, loaded: null, told: [] }),
  press: () => {},
  told: (w) => w.told.join('\n'),
  sent: () => 0,
};

// ---- videos -------------------------------------------------------------------------------------

interface VideoWorld {
  project: DamageableProject;
  ctx: VideoTaskContext;
  loaded: LoadedVideoTasks | null;
  told: string[];
  sent: string[];
}

function videoStore(project: DamageableProject): VideoTaskStore {
  const id = project.project.id;
  return {
    listRecordFiles: () => project.listProjectFiles(id, RECORDS, 'json'),
    readText: (path) => project.readProjectTextFile(id, path),
    writeText: async (path, content) => void (await project.writeProjectTextFile(id, path, content)),
    copyIn: async (source, path) => void (await project.copyLocalFileToProject(id, source, path)),
    download: async (path, url) => void (await project.downloadFile(id, path, url)),
  };
}

function videoWorld(project: DamageableProject): VideoWorld {
  const w = { project, loaded: null, told: [], sent: [] } as unknown as VideoWorld;
  const say = (message: string, detail?: string) => void w.told.push(`${message} ${detail ?? ''}`);
  const client: VideoTaskClient = {
    get_task_status: async (taskNo) => (w.sent.push(`status ${taskNo}`), { taskNo, status: 'running' }),
    wait_for_completion: async (taskNo) => (w.sent.push(`wait ${taskNo}`), { taskNo, status: 'running' }),
    upload_file: async (path) => (w.sent.push(`upload ${path}`), `https://cloud.test/${path}`),
    submit_task_auto: async () => (w.sent.push('submit'), { status: 'success' }),
    smart_erase_video: async (options) => (w.sent.push(`erase ${String(options.video_path)}`), 'https://cloud.test/erased.mp4'),
    generateReferenceVideo: async () => (w.sent.push('generate'), 'https://cloud.test/new.mp4'),
  };
  w.ctx = {
    projectId: project.project.id,
    projectPath: PROJECT_DIR,
    projectName: 'demo',
    sectionId: SECTION_ID,
    store: videoStore(project),
    client: async () => client,
    duration: async () => 5,
    totalSeconds: async () => 5,
    now: () => NOW,
    stamp: () => taskStamp(NOW),
    slots: new TaskSlots(),
    cancel: { generation: false, erase: false },
    t: (key, values) => `${key} ${values ? JSON.stringify(values) : ''}`,
    status: { running: () => {}, success: say, warning: say, error: say },
    notices: { success: say, warning: say, error: say },
    onRecord: () => {},
    every: () => () => {},
  };
  return w;
}

const videoTold = (w: VideoWorld) => [...w.told, ...(w.loaded?.displayFallbacks ?? []).map((f) => `${f.path}: ${f.reason}`)].join('\n');

// As the section does: a load that fails is told.
async function loadVideos(w: VideoWorld) {
  try {
    w.loaded = await loadVideoTasks(w.ctx);
  } catch (error) {
    w.told.push(String(error));
  }
}

const videoRecordsRow: DamagedRunRow<VideoWorld> = {
  run: 'free-video-records',
  name: 'open the free video section (a stale running record)',
  files: FILES,
  decidesFrom: [
    { path: RECORDS, folder: true, skip: { changed: 'the load is the run: it lists the folder when it starts' } },
    {
      path: STALE_VIDEO_PATH,
      changed: {
        apply: (p) =>
          void (p.files[STALE_VIDEO_PATH] = videoRecord(STALE_VIDEO, {
            status: 'running',
            timestamp: minutesAgo(60),
            note: 'edited elsewhere',
          })),
        used: (_, p) => expect(parsed(p, STALE_VIDEO_PATH)).toMatchObject({ status: 'cancelled', note: 'edited elsewhere' }),
      },
    },
  ],
  setup: videoWorld,
  press: loadVideos,
  told: videoTold,
  sent: (w) => w.sent.length,
};

const videoGenerationRow: DamagedRunRow<VideoWorld> = {
  run: 'free-video-generation',
  name: 'generate a free video',
  files: {},
  decidesFrom: [],
  setup: videoWorld,
  press: () => {},
  told: videoTold,
  sent: (w) => w.sent.length,
};

const eraseRow: DamagedRunRow<VideoWorld> = {
  run: 'free-video-erase',
  name: "remove a finished video's subtitles",
  files: FILES,
  decidesFrom: [
    {
      path: DONE_VIDEO_PATH,
      changed: {
        // The record changed in another window after the page loaded: the write-back keeps that.
        apply: (p) =>
          void (p.files[DONE_VIDEO_PATH] = videoRecord(DONE_VIDEO, {
            status: 'success',
            timestamp: 'S1',
            video_path: 'videos/clip.mp4',
            note: 'edited elsewhere',
          })),
        used: (_, p) => expect(parsed(p, DONE_VIDEO_PATH)).toMatchObject({ status: 'success', note: 'edited elsewhere' }),
      },
    },
  ],
  setup: videoWorld,
  load: loadVideos,
  // The card's "remove subtitles" with the record the page shows; a record the page could not show has no card.
  press: async (w) => {
    const entry = w.loaded?.records.find((item) => item.fileName === `${DONE_VIDEO}.json`);
    if (!entry) return;
    const target = subtitleRemovalTarget(videoTaskView(entry.record, entry.fileName), PROJECT_DIR);
    if (!target.ok) throw new Error(`no target: ${target.refusal}`);
    await eraseVideoSubtitles(w.ctx, { task_id: DONE_VIDEO, ...entry.record }, target.relative);
  },
  told: videoTold,
  sent: (w) => w.sent.length,
};

export const rows: AnyDamagedRunRow[] = [imageGenerationRow, imageRecordsRow, videoGenerationRow, videoRecordsRow, eraseRow];
