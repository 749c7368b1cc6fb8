import { expect, vi } from 'vitest';
import type { SubmitTaskOptions, TaskRecord } from '../../../services/cloud-tasks';
import { createFakeTaskApi, type FakeTaskApi } from '../../../services/cloud-tasks/testing/fakeTaskApi';
import { installFakeShell } from '../../../shell/testing';
import { serveProject, type AnyDamagedRunRow, type DamageableProject, type DamagedRunRow } from '../../../test/damagedRuns';
import { generateCover } from '../data/coverFiles';
import { loadClipList, type LoadedClipList, type SectionStatus } from '../data/listLoad';
import { startMergeJob } from '../data/mergeJobs';
import type { MergeEnv, MergeRunResult } from '../data/mergeRun';
import type { SubtitleTaskClient } from '../data/subtitleRun';
import { COVER_RESULTS_DIR, coverImagePaths, coverOutputPath, coverService, coverSize } from '../model/cover';
import { defaultMergeOptions, type MergeOptions } from '../model/options';
import { selectAll } from '../model/selection';

// The merge section's runs against damaged inputs: "开始合成" in the flat-scenes layout, pressed
// through the workspace job the button starts, on the project in memory, with the clip list loaded
// first. With subtitles on, the storyboard lines and the clip index decide which clips get paid
// subtitle tasks.

const SECTION_ID = 'reference-image-video-merge';
const SCRIPT = 'assets/script';
const VOICE_FILE = `${SCRIPT}/voice_scenes_out_part01.json`;
const CLIPS = 'output/videos';
const CLIP_INDEX = `${CLIPS}/reference_to_video_clip_index.json`;
const MERGED = 'output/merged_videos';
const TRANSCRIPT = 'output/subtitles/asr/EP01/EP01_SC01.json';
const SUBTITLE_RECORD = 'output/subtitles/meta/EP01/EP01_SC01.json';

const voiceFile = (lines: Record<string, string>) =>
  JSON.stringify({
    chapters: [{ scenes: Object.entries(lines).map(([scene, line]) => ({ scene_number: scene, voice_content: line })) }],
  });

const FILES: Record<string, string> = {
  [`${CLIPS}/EP01_SC01.mp4`]: 'clip',
  [`${CLIPS}/EP01_SC02.mp4`]: 'clip',
  [`${CLIPS}/EP02_SC01.mp4`]: 'clip',
  [CLIP_INDEX]: JSON.stringify({ EP01_SC01: `${CLIPS}/EP01_SC01.mp4`, EP01_SC02: `${CLIPS}/EP01_SC02.mp4` }),
  [VOICE_FILE]: voiceFile({ EP01_SC01: '雨停了', EP01_SC02: '我们走吧', EP02_SC01: '天亮了' }),
  // What an earlier run with subtitles left.
  [TRANSCRIPT]: '{"sentences": []}',
  [SUBTITLE_RECORD]: '{"videoPath": "output/videos/EP01_SC01.mp4"}',
};

interface World {
  project: DamageableProject;
  env: MergeEnv;
  list: LoadedClipList | null;
  told: string[];
  /** Cloud calls: uploads and the two subtitle tasks, with what each carried. */
  sent: { kind: string; content: string }[];
  /** Joins the media side made, by output file. */
  joined: string[];
  result: MergeRunResult | null;
}

interface WorldOptions {
  /** Clips (by file name) whose length cannot be read. */
  lengthUnreadable?: string[];
}

function world(project: DamageableProject, options: WorldOptions = {}): World {
  const w: World = { project, env: null as unknown as MergeEnv, list: null, told: [], sent: [], joined: [], result: null };
  const say = (state: string) => (message: string, detail?: string) => void w.told.push(`${state}: ${message} ${detail ?? ''}`);
  const status: SectionStatus = {
    idle: say('idle'),
    running: () => {},
    success: say('success'),
    warning: say('warning'),
    error: say('error'),
  };
  const client: SubtitleTaskClient = {
    async upload_file(path) {
      w.sent.push({ kind: 'upload', content: path });
      return `https://cloud.test/u/${path.slice(path.lastIndexOf('/') + 1)}`;
    },
    async submit_task_auto(task: SubmitTaskOptions): Promise<TaskRecord> {
      w.sent.push({ kind: 'recognition', content: JSON.stringify(task.input_params) });
      return { status: 'success', resultData: { resultUrl: 'https://cloud.test/asr.json' } };
    },
    async submit_reference_chat_task(chat) {
      w.sent.push({ kind: 'drafting', content: String(chat.content) });
      return '1\n00:00:00,000 --> 00:00:01,000\n字幕';
    },
  };
  // A downloaded transcript is JSON, as the recognition answers it.
  const store = {
    ...project,
    downloadFile: async (projectId: string, path: string, url: string) => {
      const written = await project.downloadFile(projectId, path, url);
      project.files[path] = '{"sentences": [{"text": "字幕"}]}';
      return written;
    },
  };
  w.env = {
    media: {
      getVideoDimensions: async () => ({ width: 1280, height: 720 }),
      preprocessVideoForConcat: async (_input, output) => output,
      async concatVideos(_files, output) {
        w.joined.push(output);
        return true;
      },
      applyVideoLabel: async (_input, output) => output,
      async getDuration(path) {
        if (options.lengthUnreadable?.some((name) => path.endsWith(`/${name}`))) throw new Error('moov atom not found');
        return { duration: 3 };
      },
    },
    store,
    taskService: async () => client,
    status,
    notices: {
      success: (text) => void w.told.push(text),
      info: (text) => void w.told.push(text),
      warning: (text) => void w.told.push(text),
      error: (text) => void w.told.push(text),
    },
    openPath: async () => undefined,
    log: { info: () => {}, warn: (message, payload) => void w.told.push(`${message} ${JSON.stringify(payload)}`), error: () => {} },
    now: () => 1_767_000_000_000,
    onProjectCancellation: () => () => {},
  };
  return w;
}

// As the section does: a list that cannot be loaded is told, and the page shows no clips.
async function loadList(w: World) {
  try {
    w.list = await loadClipList({
      projectId: w.project.project.id,
      mode: 'flat-scenes',
      language: 'zh',
      status: w.env.status,
      store: w.project,
    });
  } catch (error) {
    w.told.push(String(error));
  }
}

const merge = (options: Partial<MergeOptions>) => async (w: World) => {
  const entries = w.list?.entries ?? [];
  const started = startMergeJob(w.env, {
    projectId: w.project.project.id,
    sectionId: SECTION_ID,
    mode: 'flat-scenes',
    language: 'zh',
    entries,
    selection: selectAll(entries),
    options: { ...defaultMergeOptions('zh'), ...options },
  });
  if (started.kind === 'started') w.result = await started.result;
};

const toldOf = (w: World) => w.told.join('\n');
const sentOf = (w: World) => w.sent.length;
const drafts = (w: World) => w.sent.filter((call) => call.kind === 'drafting').map((call) => call.content);

const subtitleRow: DamagedRunRow<World> = {
  run: 'video-merge',
  name: 'merge with subtitles',
  files: FILES,
  decidesFrom: [
    {
      path: SCRIPT,
      folder: true,
      changed: {
        // The storyboard removed in another window after the page loaded: no clip has lines, no task is paid.
        apply: (p) => void delete p.files[VOICE_FILE],
        used: (w) => {
          expect(w.sent).toEqual([]);
          expect(w.joined.length).toBe(2);
        },
      },
    },
    {
      path: VOICE_FILE,
      changed: {
        apply: (p) => void (p.files[VOICE_FILE] = voiceFile({ EP01_SC01: '改过的台词', EP01_SC02: '我们走吧', EP02_SC01: '天亮了' })),
        used: (w) => expect(drafts(w).join('\n')).toContain('改过的台词'),
      },
    },
    {
      path: CLIPS,
      folder: true,
      changed: {
        // The clip index deleted after the page loaded: each clip finds its line by its own name.
        apply: (p) => void delete p.files[CLIP_INDEX],
        used: (w) => expect(drafts(w).length).toBe(3),
      },
    },
    {
      path: CLIP_INDEX,
      changed: {
        // The index now gives EP01_SC01's clip the lines of both shots.
        apply: (p) =>
          void (p.files[CLIP_INDEX] = JSON.stringify({ EP01_SC01: `${CLIPS}/EP01_SC01.mp4`, EP01_SC02: `${CLIPS}/EP01_SC01.mp4` })),
        used: (w) => expect(drafts(w).find((draft) => draft.includes('EP01_SC01.mp4'))).toContain('我们走吧'),
      },
    },
    {
      path: TRANSCRIPT,
      readThenWrite: true,
      skip: { changed: 'the transcript is downloaded anew; the file is only checked to be one the run may replace' },
    },
    {
      path: SUBTITLE_RECORD,
      readThenWrite: true,
      skip: { changed: "the clip's subtitle record is made anew; the file is only checked to be one the run may replace" },
    },
    {
      path: MERGED,
      folder: true,
      changed: {
        // EP01 merged in another window after the page loaded: "skip merged" skips it.
        apply: (p) => void (p.files[`${MERGED}/EP01.mp4`] = 'merged'),
        used: (w) => {
          expect(w.joined.map((path) => path.slice(path.lastIndexOf('/') + 1))).toEqual(['EP02.mp4']);
          expect(w.sent.map((call) => call.content).join('\n')).not.toContain('EP01_');
        },
      },
    },
  ],
  setup: (project) => world(project),
  load: loadList,
  press: merge({ addSubtitles: true }),
  told: toldOf,
  sent: sentOf,
};

// A clip whose length cannot be read gets no subtitles and nothing is paid for it; the run says which.
const lengthRow: DamagedRunRow<World> = {
  run: 'video-merge',
  name: 'merge with subtitles, one clip without a readable length',
  files: FILES,
  decidesFrom: [
    {
      path: VOICE_FILE,
      changed: {
        apply: (p) => void (p.files[VOICE_FILE] = voiceFile({ EP01_SC01: '雨停了', EP01_SC02: '改过的台词', EP02_SC01: '天亮了' })),
        used: (w) => {
          expect(w.sent.map((call) => call.content).join('\n')).not.toContain('EP01_SC02');
          expect(drafts(w).length).toBe(2);
          expect(w.result?.outcome).toBe('completed-with-warnings');
          expect(w.told.filter((text) => !text.startsWith('[')).join('\n')).toContain('EP01_SC02.mp4');
        },
      },
    },
  ],
  setup: (project) => world(project, { lengthUnreadable: ['EP01_SC02.mp4'] }),
  load: loadList,
  press: merge({ addSubtitles: true }),
  told: toldOf,
  sent: sentOf,
};

const plainRow: DamagedRunRow<World> = {
  run: 'video-merge',
  name: 'merge without subtitles, skipping merged episodes',
  files: { ...FILES, [`${MERGED}/EP02.mp4`]: 'merged' },
  decidesFrom: [
    {
      path: MERGED,
      folder: true,
      changed: {
        apply: (p) => void (p.files[`${MERGED}/EP01.mp4`] = 'merged'),
        used: (w) => {
          expect(w.joined).toEqual([]);
          expect(w.result?.outcome).toBe('skipped');
        },
      },
    },
  ],
  setup: (project) => world(project),
  load: loadList,
  press: merge({ addSubtitles: false }),
  told: toldOf,
  sent: sentOf,
};

// ---- the cover ----------------------------------------------------------------------------------

interface CoverWorld {
  project: DamageableProject;
  api: FakeTaskApi;
  told: string[];
}

const BASE_PICTURE = '/home/u/pics/frame.png';
const REFERENCE_PICTURE = '/home/u/pics/style.jpg';
const COVER_PATH = coverOutputPath(new Date(2026, 11, 17, 12, 0, 0));
const COVER_URL = 'https://cdn.test/cover.png';

function coverWorld(project: DamageableProject): CoverWorld {
  const api = createFakeTaskApi()
    .file(BASE_PICTURE, 'PNG', 'image/png')
    .file(REFERENCE_PICTURE, 'JPG', 'image/jpeg')
    .submit({ taskNo: 'T1', status: 'SUCCESS', executionMode: 'SYNC', progress: 100, resultData: { url: COVER_URL } });
  vi.stubGlobal('fetch', api.fetch);
  serveProject(
    installFakeShell()
      .answer('app_log', null)
      .answer('quorvel_get_base_url', api.baseUrl)
      .answer('quorvel_auth_get_state', { token: 'tok', userInfo: null }),
    project,
  );
  return { project, api, told: [] };
}

// "生成封面" as the section calls it once its checks pass: the picked base and reference pictures,
// the prompt, the ratio and the chosen model.
const coverRow: DamagedRunRow<CoverWorld> = {
  run: 'cover-generation',
  name: 'generate a cover from two picked pictures',
  files: { ...FILES, [`${COVER_RESULTS_DIR}/cover_20240101_080000.png`]: 'cover' },
  decidesFrom: [],
  readsNone: {
    why: 'the task is sent the prompt and the pictures the user picked; the cover is stored under a new name',
    did: (w, p) => {
      const [task] = w.api.submissions();
      expect(w.api.submissions()).toHaveLength(1);
      expect(task.inputParams).toMatchObject({
        prompt: '星空下的旅人',
        imageUrls: [expect.stringMatching(/frame\.png$/), expect.stringMatching(/style\.jpg$/)],
      });
      expect(p.files[COVER_PATH]).toBe(`downloaded ${COVER_URL}`);
    },
  },
  setup: coverWorld,
  press: async (w) => {
    try {
      await generateCover({
        projectId: w.project.project.id,
        service: coverService({ name: 'Nano 图像', service: 'nano_image', task_code: 'nanobanana_image' }),
        prompt: '星空下的旅人',
        size: coverSize('16:9'),
        aspectRatio: '16:9',
        imagePaths: coverImagePaths({ path: BASE_PICTURE, name: 'frame.png' }, { path: REFERENCE_PICTURE, name: 'style.jpg' }),
        outputPath: COVER_PATH,
        isCancelled: () => false,
        onProgress: () => {},
        noUrlMessage: 'no url',
      });
    } catch (error) {
      w.told.push(String(error));
    }
  },
  told: (w) => w.told.join('\n'),
  sent: (w) => w.api.submissions().length,
  teardown: () => void vi.unstubAllGlobals(),
};

export const rows: AnyDamagedRunRow[] = [subtitleRow, lengthRow, plainRow, coverRow];
