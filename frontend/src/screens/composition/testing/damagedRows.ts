import { expect } from 'vitest';
import type { SubmitTaskOptions, TaskRecord } from '../../../services/cloud-tasks';
import type { AnyDamagedRunRow, DamageableProject, DamagedRunRow } from '../../../test/damagedRuns';
import { loadClipList, type LoadedClipList, type SectionStatus } from '../data/listLoad';
import { startMergeJob } from '../data/mergeJobs';
import type { MergeEnv, MergeRunResult } from '../data/mergeRun';
import type { SubtitleTaskClient } from '../data/subtitleRun';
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
      skip: { changed: 'the transcript is downloaded anew; the file is only checked to be one the run may replace' },
    },
    {
      path: SUBTITLE_RECORD,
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

// The cover is made from the pictures the user picks (local files) and stored under a new name:
// it decides from no file of the project.
const coverRow: DamagedRunRow<World> = {
  run: 'cover-generation',
  name: 'generate a cover',
  files: {},
  decidesFrom: [],
  setup: (project) => world(project),
  press: () => {},
  told: toldOf,
  sent: sentOf,
};

export const rows: AnyDamagedRunRow[] = [subtitleRow, lengthRow, plainRow, coverRow];
