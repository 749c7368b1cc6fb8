// One clip's subtitles against the real fake cloud: the clip goes up, speech recognition runs on
// it, the transcript is stored, the SRT task answers cues for the clip's own storyboard lines
// and the cleaned cues and the run's record land in the project. A recognition or SRT task that
// fails by rule fails the clip, writing nothing.
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { TaskService } from '../../../services/cloud-tasks';
import { projectFileNotThere } from '../../../services/projects';
import { ffprobe, withFakeCloudAndPage } from '../../../services/cloud-tasks/integration/harness';
import { buildClipIndexMap, buildSceneLineMap } from '../model/sceneLines';
import { makeClipSubtitles, type ClipSubtitleInput, type SubtitleEnv } from '../data/subtitleRun';

const env = withFakeCloudAndPage();

const ffmpegProgram = () => (process.env.QUORVEL_FFMPEG_DIR ? join(process.env.QUORVEL_FFMPEG_DIR, 'ffmpeg') : 'ffmpeg');

// A one-second clip of one flat colour with a tone.
function makeClip(path: string): Promise<void> {
  mkdirSync(dirname(path), { recursive: true });
  const args = [
    '-v',
    'error',
    '-y',
    '-f',
    'lavfi',
    '-i',
    'color=c=navy:s=64x64:d=1:r=10',
    '-f',
    'lavfi',
    '-i',
    'sine=frequency=440:duration=1',
    '-shortest',
    '-c:v',
    'libx264',
    '-pix_fmt',
    'yuv420p',
    '-c:a',
    'aac',
    path,
  ];
  return new Promise((resolve, reject) =>
    execFile(ffmpegProgram(), args, (error, _out, stderr) => (error ? reject(new Error(`${error.message} ${stderr}`)) : resolve())),
  );
}

const VOICE_FILE = JSON.stringify({
  chapters: [
    {
      scenes: [
        { scene_number: 'EP01_SC01', voice_content: '雨停了，' },
        { scene_number: 'EP01_SC02', voice_content: '我们走吧！' },
      ],
    },
  ],
});
const VOICE_FILE_2 = JSON.stringify({ chapters: [{ scenes: [{ scene_number: 'EP02_SC01', voice_content: '别回头。' }] }] });

interface Scenario {
  input: ClipSubtitleInput;
  subtitleEnv: SubtitleEnv;
  logs: { message: string; payload: Record<string, unknown> }[];
  file(relative: string): string;
}

async function scenario(): Promise<Scenario> {
  const root = env.page.dir;
  const project = { projectPath: root };
  // Both episodes hold a clip of the same name; only the path tells them apart.
  await makeClip(join(root, 'output/videos/EP01/GROUP01_3s.mp4'));
  const index = {
    EP01_SC01: `${root}/output/videos/EP01/GROUP01_3s.mp4`,
    EP01_SC02: 'output/videos/EP01/GROUP01_3s.mp4',
    EP02_SC01: 'output/videos/EP02/GROUP01_3s.mp4',
  };
  const file = (relative: string) => join(root, relative);
  const logs: Scenario['logs'] = [];
  const subtitleEnv: SubtitleEnv = {
    files: {
      // As the project store answers: a file that is not there is its own answer.
      readText: async (relative) => {
        if (!existsSync(file(relative))) throw projectFileNotThere(relative);
        return readFileSync(file(relative), 'utf8');
      },
      writeText: async (relative, content) => {
        mkdirSync(dirname(file(relative)), { recursive: true });
        writeFileSync(file(relative), content);
      },
      download: async (relative, url) => {
        const response = await fetch(url);
        if (!response.ok) throw new Error(`download ${response.status}`);
        mkdirSync(dirname(file(relative)), { recursive: true });
        writeFileSync(file(relative), new Uint8Array(await response.arrayBuffer()));
      },
      duration: async (path) => Number((await ffprobe(path)).format.duration),
    },
    log: (message, payload) => void logs.push({ message, payload }),
    now: () => Date.now(),
  };
  const input: ClipSubtitleInput = {
    projectId: '6b1d-22aa',
    project,
    client: new TaskService({ baseUrl: `${env.cloud.baseUrl}/`, authToken: env.cloud.token, timeout: 20 }),
    language: 'zh',
    episode: 'EP01',
    fileName: 'GROUP01_3s.mp4',
    absolutePath: file('output/videos/EP01/GROUP01_3s.mp4'),
    relativePath: 'output/videos/EP01/GROUP01_3s.mp4',
    sceneLines: buildSceneLineMap([
      { name: 'voice_scenes_out_part01.json', text: VOICE_FILE },
      { name: 'voice_scenes_out_part02.json', text: VOICE_FILE_2 },
    ]),
    clipIndex: buildClipIndexMap(project, index),
    isCancelled: () => false,
  };
  return { input, subtitleEnv, logs, file };
}

describe("one clip's subtitles", () => {
  it('uploads the clip, recognises its speech and stores the transcript, the cleaned SRT and the record', async () => {
    const { input, subtitleEnv, logs, file } = await scenario();
    const srtPath = await makeClipSubtitles(subtitleEnv, input);

    expect(srtPath).toMatch(new RegExp(`^${env.page.dir}/output/merged_videos/\\.tmp/EP01_GROUP01_3s_subtitle_\\d+\\.srt$`));
    // One cue per line over the clip's length, punctuation gone from the text only.
    expect(readFileSync(srtPath, 'utf8')).toMatch(
      /^1\n00:00:00,000 --> 00:00:00,\d{3}\n雨停了\n\n2\n00:00:00,\d{3} --> 00:00:01,\d{3}\n我们走吧$/,
    );

    const [upload] = await env.cloud.requests('/member/task/upload');
    expect(upload.parts?.find((part) => part.name === 'file')?.fileName).toBe('GROUP01_3s.mp4');
    const submits = await env.cloud.requests('/member/task/submit');
    const recognition = submits.find((request) => request.json?.taskCode === 'asr_bailian_transcription_v2_cn');
    const meta = JSON.parse(readFileSync(file('output/subtitles/meta/EP01/GROUP01_3s.json'), 'utf8')) as Record<string, unknown>;
    expect(recognition?.json).toMatchObject({ projectCode: '6B1D22AA', inputParams: { audioUrls: [meta.videoUrl] } });
    expect(String(meta.videoUrl).startsWith(`${env.cloud.baseUrl}/files/uploads/`)).toBe(true);

    // The transcript as the cloud served it.
    const transcript = JSON.parse(readFileSync(file('output/subtitles/asr/EP01/GROUP01_3s.json'), 'utf8')) as { transcripts: unknown[] };
    expect(transcript.transcripts).toHaveLength(1);

    // Only this episode's shots went to the SRT task, with the clip's probed length.
    const drafting = submits.find((request) => request.json?.taskCode === 'llm_srt_cn');
    const message = JSON.parse(String(drafting?.userMessage)) as { video: { duration: number }; scenes: { sceneId: string }[] };
    expect(message.scenes.map((scene) => scene.sceneId)).toEqual(['EP01_SC01', 'EP01_SC02']);
    expect(message.video.duration).toBeCloseTo(1, 1);

    expect(meta).toMatchObject({
      videoPath: 'output/videos/EP01/GROUP01_3s.mp4',
      asrTaskCode: 'asr_bailian_transcription_v2_cn',
      srtTaskCode: 'llm_srt_cn',
      resultUrl: expect.stringMatching(/\/files\/results\/.+\/transcription\.json$/),
      sceneIds: ['EP01_SC01', 'EP01_SC02'],
      language: 'zh',
    });
    expect(Number.isNaN(Date.parse(String(meta.createdAt)))).toBe(false);
    expect(logs.map((line) => line.payload.sceneIds)).toEqual([['EP01_SC01', 'EP01_SC02']]);
  });

  it.each([
    [
      'recognition failing',
      { taskCode: 'asr_bailian_transcription_v2_cn', times: 1, reads: 0, status: 'FAILED', errorMessage: 'ASR service unavailable' },
      'ASR service unavailable',
      false,
    ],
    [
      'an SRT reply without timing lines',
      { taskCode: 'llm_srt_cn', times: 1, result: { text: '抱歉，无法生成字幕。' } },
      'SRT task completed without valid SRT content',
      true,
    ],
  ])('fails the clip on %s, writing neither SRT nor record', async (_, rule, message, drafted) => {
    await env.cloud.control('rules', rule);
    const { input, subtitleEnv, file } = await scenario();
    await expect(makeClipSubtitles(subtitleEnv, input)).rejects.toThrow(message);

    const submits = await env.cloud.requests('/member/task/submit');
    expect(submits.some((request) => request.json?.taskCode === 'llm_srt_cn')).toBe(drafted);
    expect(existsSync(file('output/subtitles/meta'))).toBe(false);
    expect(existsSync(file('output/merged_videos/.tmp')) && readdirSync(file('output/merged_videos/.tmp')).length > 0).toBe(false);
  });

  it('fails the clip on a recognition result that is not JSON, naming it, before a drafting task is paid for', async () => {
    const { input, subtitleEnv, file } = await scenario();
    const garbled: SubtitleEnv = {
      ...subtitleEnv,
      files: {
        ...subtitleEnv.files,
        download: async (relative) => {
          mkdirSync(dirname(file(relative)), { recursive: true });
          writeFileSync(file(relative), '<html>gateway timeout</html>');
        },
      },
    };
    await expect(makeClipSubtitles(garbled, input)).rejects.toThrow('output/subtitles/asr/EP01/GROUP01_3s.json');

    const submits = await env.cloud.requests('/member/task/submit');
    expect(submits.some((request) => request.json?.taskCode === 'asr_bailian_transcription_v2_cn')).toBe(true);
    expect(submits.some((request) => request.json?.taskCode === 'llm_srt_cn')).toBe(false);
    expect(existsSync(file('output/subtitles/meta'))).toBe(false);
  });
});
