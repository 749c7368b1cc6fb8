// The task client against the real fake cloud: pictures, clips and speech come back at the size
// asked and ffprobe reads them; uploads and the error-log upload arrive byte for byte; chat
// messages survive the Base64 round trip; configuration values are read.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { TaskService, type TaskServiceOptions } from '..';
import { ffprobe, withFakeCloudAndPage } from './harness';

const env = withFakeCloudAndPage();

const client = (options: TaskServiceOptions = {}) =>
  new TaskService({ baseUrl: `${env.cloud.baseUrl}/`, authToken: env.cloud.token, timeout: 20, ...options });
// Polling fast, no pause after submitting: the fake answers at once.
const quick = { project_code: 'P1', poll_interval: 0.1, sleep_after_submit: 0 };

const md5 = (bytes: Uint8Array) => createHash('md5').update(bytes).digest('hex');

async function saved(service: TaskService, url: string, name: string): Promise<string> {
  const bytes = await service.download_file(url);
  expect(bytes).toBeInstanceOf(Uint8Array);
  const path = join(env.page.dir, name);
  writeFileSync(path, bytes as Uint8Array);
  return path;
}

describe('media results', () => {
  it('makes a picture of the asked size, the same bytes for the same request', async () => {
    const service = client();
    const url = await service.image_auto_generate({ ...quick, service_name: 'nano_image', prompt: '一只猫', width: 96, height: 64 });
    const probe = await ffprobe(await saved(service, url, 'cat.png'));
    expect(probe.streams[0]).toMatchObject({ codec_name: 'png', width: 96, height: 64 });

    const again = await service.image_auto_generate({ ...quick, service_name: 'seedream', prompt: '一只猫', width: 96, height: 64 });
    expect(md5((await service.download_file(again)) as Uint8Array)).toBe(md5(readFileSync(join(env.page.dir, 'cat.png'))));

    const [submit] = await env.cloud.requests('/member/task/submit');
    expect(submit.json?.inputParams).toMatchObject({ type: 'nano_image', mode: 'generate', prompt: '一只猫', width: 96, height: 64 });
    expect(submit.headers).toMatchObject({
      authorization: `Bearer ${env.cloud.token}`,
      'quorvel-client-version': '2.1.0.3',
      'content-type': 'application/json',
    });
  });

  it('uploads the source picture and makes a clip with sound and a last frame', async () => {
    const service = client();
    const picture = await service.image_auto_generate({ ...quick, service_name: 'nano_image', prompt: 'p', width: 64, height: 64 });
    const source = await saved(service, picture, '角色 A.png');

    const clip = await service.comfy_i2v_generate_video({
      ...quick,
      prompt: '镜头推进',
      image_path: source,
      duration_seconds: 2,
      width: 160,
      height: 90,
    });
    const video = await ffprobe(await saved(service, clip.videoUrl, 'clip.mp4'));
    expect(video.streams.find((s) => s.codec_type === 'video')).toMatchObject({ width: 160, height: 90 });
    expect(video.streams.some((s) => s.codec_type === 'audio')).toBe(true);
    expect(Number(video.format.duration)).toBeCloseTo(2, 0);
    const last = await ffprobe(await saved(service, clip.lastFrameUrl, 'last.png'));
    expect(last.streams[0]).toMatchObject({ codec_name: 'png', width: 160, height: 90 });

    // The picture went up first, byte for byte, and the task names its address.
    const [upload] = await env.cloud.requests('/member/task/upload');
    const file = upload.parts?.find((p) => p.name === 'file');
    expect(file).toMatchObject({ fileName: '角色 A.png', contentType: 'image/png', md5: md5(readFileSync(source)) });
    expect(upload.parts?.find((p) => p.name === 'overwrite')?.value).toBe('true');
    const submits = await env.cloud.requests('/member/task/submit');
    const { imageFile } = submits[1].json?.inputParams as { imageFile: string };
    expect(imageFile.startsWith(`${env.cloud.baseUrl}/files/uploads/`)).toBe(true);
    expect(md5((await service.download_file(imageFile)) as Uint8Array)).toBe(md5(readFileSync(source)));
  });

  it('makes speech as 24 kHz WAV, by address and by file id', async () => {
    const service = client();
    const data = (await service.tts_generate_single_voice({ ...quick, voice_name: 'zh_female_narrator', text: '你好' })) as Record<
      string,
      string
    >;
    const speech = await ffprobe(await saved(service, data.audioUrl, 'voice.wav'));
    expect(speech.streams[0]).toMatchObject({ codec_name: 'pcm_s16le', sample_rate: '24000', channels: 1 });

    const preview = await service.tts_preview_voice({
      ...quick,
      voice_name: 'zh_female_narrator',
      text: '试听',
      save_path: 'voices/a.wav',
    });
    expect(preview).toMatch(new RegExp(`^${env.cloud.baseUrl}/member/task/download/F\\d+$`));
    const byId = await ffprobe(await saved(service, preview, 'preview.wav'));
    expect(byId.streams[0]).toMatchObject({ codec_name: 'pcm_s16le', sample_rate: '24000' });

    const voices = (await service.tts_get_available_voices(quick)) as { voiceName: string }[];
    expect(voices.map((v) => v.voiceName)).toContain('zh_female_narrator');
    expect(await service.tts_health_check(quick)).toBe(true);
  });
});

describe('text, files and configuration', () => {
  it('echoes a chat message through its Base64 form', async () => {
    const reply = await client().submit_chat_text_result({ ...quick, task_code: 'character_design', content: '林黛玉，十七岁 🌸' });
    expect(reply).toBe('[character_design] 林黛玉，十七岁 🌸');
    const [submit] = await env.cloud.requests('/member/task/submit');
    expect(submit.userMessage).toBe('林黛玉，十七岁 🌸');
  });

  it('uploads a file under a prefix and the error log with its description', async () => {
    const service = client();
    const path = join(env.page.dir, 'notes.txt');
    writeFileSync(path, '第一集');
    const url = await service.upload_file(path, 'file', 'assets/scripts');
    expect(url).toMatch(new RegExp(`^${env.cloud.baseUrl}/files/uploads/assets/scripts/\\d+-notes\\.txt$`));
    expect(new TextDecoder().decode((await service.download_file(url)) as Uint8Array)).toBe('第一集');
    const [upload] = await env.cloud.requests('/member/task/upload');
    expect(upload.query.path).toBe('assets/scripts');

    const zip = join(env.page.dir, 'logs.zip');
    writeFileSync(zip, Buffer.from('PK\x05\x06' + '\0'.repeat(18), 'binary'));
    await expect(service.upload_error_log('点击生成后崩溃', zip)).resolves.toBe(true);
    const [errorLog] = await env.cloud.requests('/member/task/errorLog');
    expect(errorLog.parts).toEqual([
      expect.objectContaining({ name: 'detail', value: '点击生成后崩溃' }),
      expect.objectContaining({ name: 'file', fileName: 'logs.zip', size: 22, md5: md5(readFileSync(zip)) }),
    ]);
    expect(errorLog.headers['content-type']).toMatch(/^multipart\/form-data; boundary=/);
  });

  it('reads configuration values and fails on a key the cloud does not have', async () => {
    const service = client();
    await expect(service.get_config('select_style')).resolves.toMatchObject({
      video_resolutions: [expect.objectContaining({ width: 1280 })],
    });
    await expect(service.get_config('theme')).resolves.toBe('dark');
    await expect(service.get_config('no_such_key')).rejects.toThrow('配置不存在: no_such_key');
  });
});
