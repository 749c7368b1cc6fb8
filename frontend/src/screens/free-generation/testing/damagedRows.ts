import { expect } from 'vitest';
import { PROJECT_DIR, type AnyDamagedRunRow, type DamageableProject, type DamagedRunRow } from '../../../test/damagedRuns';
import type { FreeVideoModelOption, ImageModelOption } from '../../workspace';
import { generateImage, loadImageTasks, type GenerateImageOutcome, type LoadedImageTasks } from '../data/imageTasks';
import {
  eraseVideoSubtitles,
  generateVideoTask,
  loadVideoTasks,
  type LoadedVideoTasks,
  type VideoTaskClient,
  type VideoTaskContext,
  type VideoTaskStore,
} from '../data/videoTasks';
import { imageTaskIdentity, referenceCopyPath } from '../model/imageRecords';
import { TaskSlots } from '../model/runningTasks';
import { taskStamp } from '../model/taskTime';
import { subtitleRemovalTarget, videoOutputPath, videoRecordPath, videoTaskId, videoTaskView } from '../model/videoRecords';

// The free generation sections' runs against damaged inputs, on the project in memory: the loads
// that write recovered task records, and the subtitle removal that writes a task's record back.
// A new generation decides from no file of the project: it writes a record and a result under a
// name of its own, from the prompt and the pictures and clips the user picked, and is pressed with
// every file of the project damaged to show it.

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
  'images/free_image_old.png': 'picture',
};

/** A picture the user picked from outside the project. */
const PICKED = '/home/u/pics/face.png';
/** A picture of the project picked as a reference: copied as the other, never read. */
const PICKED_IN_PROJECT = `${PROJECT_DIR}/images/free_image_old.png`;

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

interface ImageGenerationWorld extends ImageWorld {
  /** What each image task was sent. */
  sent: { prompt: string; images: string[] }[];
  outcome: GenerateImageOutcome | null;
}

const IMAGE_MODEL: ImageModelOption = { name: 'Nano', subtitle: '', description: '', service: 'nano_image', task_code: 'nanobanana_image' };
const IMAGE_TASK = imageTaskIdentity(NOW);

// "生成" as the section calls it: the prompt, the mode, the ratio and the pictures on screen.
const imageGenerationRow: DamagedRunRow<ImageGenerationWorld> = {
  run: 'free-image-generation',
  name: 'generate a free image from two picked pictures',
  files: FILES,
  decidesFrom: [],
  readsNone: {
    why: 'the task is sent the prompt and the pictures the user picked; the record and the picture get a new name',
    did: (w, p) => {
      // Both pictures go in as copies of their own beside the record.
      const copies = [PICKED, PICKED_IN_PROJECT].map((path, i) => `${PROJECT_DIR}/${referenceCopyPath(IMAGE_TASK.taskId, i + 1, path)}`);
      expect(w.sent).toEqual([{ prompt: '雨夜的街道', images: copies }]);
      expect(w.outcome?.kind).toBe('success');
      expect(parsed(p, IMAGE_TASK.recordPath)).toMatchObject({ status: 'success', task_id: IMAGE_TASK.taskId });
      expect(p.files[IMAGE_TASK.imagePath]).toBe('downloaded https://cloud.test/image.png');
    },
  },
  setup: (project) => ({ project, loaded: null, told: [], sent: [], outcome: null }),
  press: async (w) => {
    w.outcome = await generateImage({
      projectId: w.project.project.id,
      sectionId: 'free-image',
      prompt: '雨夜的街道',
      mode: 'image_to_image',
      aspectRatio: '16:9',
      model: IMAGE_MODEL,
      references: [PICKED, PICKED_IN_PROJECT],
      slots: new TaskSlots(),
      isCancelled: () => false,
      clearCancelled: () => {},
      store: w.project,
      client: async () => ({
        image_auto_generate: async (options) => {
          w.sent.push({ prompt: options.prompt, images: [...(options.image_paths ?? [])] });
          return 'https://cloud.test/image.png';
        },
      }),
      now: () => NOW,
      status: {
        running: () => {},
        success: () => {},
        warning: (m, d) => void w.told.push(`${m} ${d ?? ''}`),
        error: (m, d) => void w.told.push(`${m} ${d ?? ''}`),
      },
    });
  },
  told: (w) => w.told.join('\n'),
  sent: (w) => w.sent.length,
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
    generateReferenceVideo: async (options) => (
      w.sent.push(`generate ${options.prompt} ${(options.image_paths ?? []).join(' ')}`),
      'https://cloud.test/new.mp4'
    ),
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

const VIDEO_MODEL: FreeVideoModelOption = {
  name: 'Model A',
  subtitle: '',
  description: '',
  task_code: 'r2v_other_cn',
  profile_id: 'standard-15s',
  request_type: 'bailian_video',
  service: '',
  type: '',
};
const VIDEO_TASK = videoTaskId(taskStamp(NOW));

// "生成" as the section calls it: the prompt, the mode, the ratio, the length and the reference lists on screen.
const videoGenerationRow: DamagedRunRow<VideoWorld> = {
  run: 'free-video-generation',
  name: 'generate a free video from a picked picture and a project clip',
  files: FILES,
  decidesFrom: [],
  readsNone: {
    why: 'the task is sent the prompt and the references the user picked; the record and the video get a new name',
    did: (w, p) => {
      expect(w.sent).toEqual([
        `generate 雨夜的海边 ${PICKED_IN_PROJECT} ${PROJECT_DIR}/${String(p.calls.find((c) => c.name === 'copyLocalFileToProject')?.args[2])}`,
      ]);
      expect(parsed(p, videoRecordPath(VIDEO_TASK))).toMatchObject({ status: 'success', video_path: videoOutputPath(taskStamp(NOW)) });
      expect(p.files[videoOutputPath(taskStamp(NOW))]).toBe('downloaded https://cloud.test/new.mp4');
    },
  },
  setup: videoWorld,
  press: (w) =>
    generateVideoTask(w.ctx, {
      prompt: '雨夜的海边',
      mode: 'reference_image',
      aspectRatio: '16:9',
      duration: 5,
      model: VIDEO_MODEL,
      lists: { whitelist: [], images: [PICKED_IN_PROJECT, PICKED], videos: [], audios: [] },
    }).then(() => undefined),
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
