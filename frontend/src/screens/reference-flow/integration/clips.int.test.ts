/// <reference types="node" />
// Shot clips and lip sync against the real fake cloud over a project folder on disk, with real
// FFmpeg media: the clip services come from the configuration group ("wanvideo…" services run the
// wanvideo task, others the generic image-to-video task), each clip is asked for its line's
// length rounded up (3.2 s → 4 s, 1.5 s → 2 s); face detection runs on each clip's first frame with
// the lip-sync option's code, and lip sync takes the face-session task where the chosen face has a
// session and a face id, else the standard one.
import { mkdirSync, writeFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { createClientConfigService } from '../../../services/client-config';
import { ffprobe, withFakeCloudAndPage } from '../../../services/cloud-tasks/integration/harness';
import { projectStore } from '../../../services/projects';
import { LIP_SYNC_SERVICE_GROUP, readLipSyncOptions, readVideoServiceOptions } from '../model/clips';
import { loadClipScenes, runClipGeneration, type ClipMedia } from '../data/clips';
import { loadLipSyncScenes, runFaceDetection, runLipSync } from '../data/lipSync';
import { diskProject, extractFirstFrame, ffmpeg, makeClip, makePicture, type DiskProject } from './projectOnDisk';

const env = withFakeCloudAndPage();

async function configItems(group: string) {
  return createClientConfigService({ baseUrl: env.cloud.baseUrl, getAppVersion: async () => '3.3.2' }).getConfigItems({
    region: 'CN',
    language: 'zh-CN',
    group,
  });
}

/** The native media functions, done here with FFmpeg on the project's real files. */
const media = (disk: DiskProject): ClipMedia => ({
  getAudioDurationFromFilename: async (name) => Number((await ffprobe(`${disk.root}/assets/audios/${name}`)).format.duration),
  extractFirstFrame,
});

async function setUp() {
  const disk = diskProject(env.cloud, env.page, { projectMode: '解说模式' });
  disk.write(
    'assets/script/voice_scenes_out_part01.json',
    JSON.stringify({
      scenes: [
        { scene_number: 'EP01_SC01', scene_description: '码头清晨', narrator_instructions: '阿青', voice_content: '雨停了。' },
        { scene_number: 'EP01_SC02', scene_description: '船头', narrator_instructions: '老周', voice_content: '走吧。' },
      ],
    }),
  );
  await makePicture(`${disk.root}/assets/env/EP01_SC01.png`);
  await makePicture(`${disk.root}/assets/env/EP01_SC02.png`);
  const tone = (seconds: string) => ['-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`, '-ar', '24000', '-ac', '1'];
  await ffmpeg(`${disk.root}/assets/audios/EP01_SC01_3.20s.wav`, ...tone('3.2'));
  await ffmpeg(`${disk.root}/assets/audios/EP01_SC02_1.50s.wav`, ...tone('1.5'));
  return disk;
}

const noReport = () => undefined;

describe('shot clips on the fake cloud', () => {
  it('runs a "wanvideo" service on the wanvideo task and any other on the generic task, each clip as long as its line rounded up', async () => {
    await env.cloud.control('rules', [
      { type: 'bailian_video', sync: true },
      { type: 'comfyui_image_to_video', sync: true },
    ]);
    const disk = await setUp();
    const items = await configItems('ref_video_clip_model_dropdown');
    const [wan, generic] = readVideoServiceOptions(items, '720P');
    expect([wan.service, generic.service]).toEqual(['wanvideo_i2v', 'comfy_i2v']);
    // Only the generic service offers 1080P.
    expect(readVideoServiceOptions(items, '1080P').map((o) => o.service)).toEqual(['comfy_i2v']);

    const { project, scenes } = await loadClipScenes(projectStore, media(disk), disk.project.id);
    disk.write('output/videos/first_frames/EP01_SC01.jpg', 'an old poster');
    const base = { projectId: disk.project.id, project, targets: scenes, mode: 'narration' as const, stop: { stopped: false } };
    const tasks = () => disk.client();
    expect(
      await runClipGeneration({ store: projectStore, tasks: tasks() }, { ...base, option: wan, resolution: '720P', report: noReport }),
    ).toEqual({
      made: 2,
      stopped: false,
    });
    expect(
      await runClipGeneration({ store: projectStore, tasks: tasks() }, { ...base, option: generic, resolution: '720P', report: noReport }),
    ).toEqual({ made: 2, stopped: false });

    const sent = (await env.cloud.requests('/member/task/submit')).map(
      (r) => r.json as { taskCode: string; inputParams: Record<string, unknown> },
    );
    expect(sent.map((s) => [s.taskCode, s.inputParams.type, s.inputParams.durationSeconds])).toEqual([
      ['wan_video_i2v_720p', 'bailian_video', 4],
      ['wan_video_i2v_720p', 'bailian_video', 2],
      ['comfyui_image_to_video', 'comfyui_image_to_video', 4],
      ['comfyui_image_to_video', 'comfyui_image_to_video', 2],
    ]);
    expect(sent[0].inputParams).toMatchObject({ resolution: '720P', aspectRatio: '16:9', width: 1280, height: 720 });
    expect(String(sent[0].inputParams.prompt)).toContain('码头清晨');
    expect(String(sent[0].inputParams.imageFile)).toMatch(/\/files\/uploads\/.*EP01_SC01\.png$/);
    // The clips are real, and the regenerated clip's poster is gone so it is extracted again.
    expect((await ffprobe(`${disk.root}/output/videos/EP01_SC02.mp4`)).streams.map((s) => s.codec_type)).toContain('video');
    expect(disk.exists('output/videos/first_frames/EP01_SC01.jpg')).toBe(false);
  });
});

describe('lip sync on the fake cloud', () => {
  it('detects faces with the option code and lip-syncs with the face session where there is one, else the standard task', async () => {
    await env.cloud.control('rules', [
      { type: 'face_detect', sync: true },
      { type: 'common_speech_to_video', sync: true },
      { type: 'kling_identify_face_video', sync: true },
    ]);
    await env.cloud.control('rules', {
      type: 'face_detect',
      input: 'EP01_SC02_first_frame',
      sync: true,
      result: {
        json: {
          detail: [
            {
              imageUrl: { $media: { media: 'image', format: 'jpeg', width: 96, height: 96 } },
              confidence: 0.97,
              sessionId: 'sess-EP01_SC02',
              faceId: 'face-0',
            },
          ],
          totalCount: 1,
        },
      },
    });
    const disk = await setUp();
    await makeClip(`${disk.root}/output/videos/EP01_SC01.mp4`);
    await makeClip(`${disk.root}/output/videos/EP01_SC02.mp4`);
    // Crops of an earlier detection that found more faces.
    for (const name of ['face_0.jpg', 'face_1.jpg', 'face_2.jpg']) {
      mkdirSync(`${disk.root}/assets/s2v_faces/EP01_SC01`, { recursive: true });
      writeFileSync(`${disk.root}/assets/s2v_faces/EP01_SC01/${name}`, 'old');
    }
    const [option] = readLipSyncOptions(await configItems(LIP_SYNC_SERVICE_GROUP));
    expect(option).toMatchObject({ service: 's2v_face', task_code: 's2v_face_rec_and_match' });

    const lipEnv = { store: projectStore, media: media(disk), tasks: disk.client() };
    const loaded = await loadLipSyncScenes(projectStore, media(disk), disk.project.id, 'zh');
    expect(loaded.scenes.map((s) => s.sceneId)).toEqual(['EP01_SC01', 'EP01_SC02']);
    const base = { projectId: disk.project.id, project: loaded.project, option, stop: { stopped: false }, report: noReport };
    expect(await runFaceDetection(lipEnv, { ...base, targets: loaded.scenes })).toEqual({ detected: 2, stopped: false });

    const detections = (await env.cloud.requests('/member/task/submit')).map(
      (r) => r.json as { taskCode: string; inputParams: Record<string, unknown> },
    );
    expect(detections.map((d) => [d.taskCode, d.inputParams.type, d.inputParams.minConfidence])).toEqual([
      ['s2v_face_rec_and_match', 'face_detect', 0.5],
      ['s2v_face_rec_and_match', 'face_detect', 0.5],
    ]);
    expect(disk.list('assets/s2v_faces/EP01_SC01')).toEqual(['face_0.jpg']);
    expect((await ffprobe(`${disk.root}/assets/s2v_faces/EP01_SC02/face_0.jpg`)).streams[0]).toMatchObject({ width: 96, height: 96 });
    const faceData = disk.read('assets/s2v_faces/identify_face_data.json');
    expect(faceData).not.toContain('\n');
    expect(JSON.parse(faceData).EP01_SC02.faces[0]).toMatchObject({ sessionId: 'sess-EP01_SC02', faceId: 'face-0' });

    await env.cloud.control('reset');
    await env.cloud.control('rules', [
      { type: 'common_speech_to_video', sync: true },
      { type: 'kling_identify_face_video', sync: true },
    ]);
    const ready = await loadLipSyncScenes(projectStore, media(disk), disk.project.id, 'zh');
    expect(await runLipSync(lipEnv, { ...base, targets: ready.scenes })).toEqual({ made: 2, stopped: false });
    const syncs = (await env.cloud.requests('/member/task/submit')).map(
      (r) => r.json as { taskCode: string; inputParams: Record<string, unknown> },
    );
    expect(syncs.map((s) => [s.taskCode, s.inputParams.type, s.inputParams.sessionId, s.inputParams.faceId])).toEqual([
      ['s2v_generate', 'common_speech_to_video', undefined, undefined],
      ['s2v_kling_identify_face_video', 'kling_identify_face_video', 'sess-EP01_SC02', 'face-0'],
    ]);
    expect(String(syncs[0].inputParams.audioFile)).toMatch(/EP01_SC01_3\.20s\.wav$/);
    for (const id of ['EP01_SC01', 'EP01_SC02']) {
      expect((await ffprobe(`${disk.root}/output/videos/${id}_s2v.mp4`)).streams.map((s) => s.codec_type)).toContain('video');
    }
  });
});
