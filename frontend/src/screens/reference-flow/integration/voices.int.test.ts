/// <reference types="node" />
// Character voices and speech against the real fake cloud over a project folder on disk: the
// voice library comes from the cloud (the built-in list when the cloud answers 5xx), the AI match
// keeps only voices the library has, and speech saves each line as `<shot>_<seconds>s.wav` with
// the length the cloud states. A malformed match reply changes no file; a stop asked while a line
// is being voiced lets that line finish and voices no other.
import { describe, expect, it } from 'vitest';
import { ffprobe, withFakeCloudAndPage } from '../../../services/cloud-tasks/integration/harness';
import { FALLBACK_VOICES, VOICE_LIBRARY_PATH, VOICE_MAPPING_PATH } from '../model/voices';
import { loadVoiceSection } from '../data/loadVoices';
import { matchVoices, saveCharacterVoice } from '../data/voices';
import { generateSpeech, loadSpeechSection } from '../data/voicesSpeech';
import { diskProject, until } from './projectOnDisk';

const env = withFakeCloudAndPage();

const LINE_1 = '雨停了，我们走吧。';
const LINE_2 = '等等我！';

function setUp() {
  const disk = diskProject(env.cloud, env.page, { projectMode: '剧情模式' });
  disk.write(
    'assets/script/step1_out.json',
    JSON.stringify(
      {
        characters: [
          { name: '阿青', description: '少女', 是否需要配音: '是' },
          { name: '老周', description: '老渔夫' },
        ],
      },
      null,
      2,
    ),
  );
  disk.write(
    'assets/script/voice_scenes_out_part01.json',
    JSON.stringify({
      scenes: [
        { scene_number: 'EP01_SC01', narrator_instructions: '阿青', voice_content: LINE_1 },
        { scene_number: 'EP01_SC02', narrator_instructions: '老周', voice_content: LINE_2 },
      ],
    }),
  );
  return disk;
}

describe('character voices on the fake cloud', () => {
  it('loads the library from the cloud and keeps a copy; a 5xx list falls back and says why', async () => {
    const disk = setUp();
    const online = await loadVoiceSection(disk.project.id);
    expect(online.libraryError).toBeNull();
    const names = online.library.map((v) => v.voice_name);
    expect(names).toEqual(expect.arrayContaining(['旁白-女-星辰-保留情感', '少女-清甜', '童声-活泼']));
    expect(online.characters.map((c) => c.name)).toEqual(['阿青', '老周']);
    expect(disk.read(VOICE_LIBRARY_PATH)).toContain('少女-清甜');

    // A 5xx list: the copy kept serves; without one, the built-in list.
    await env.cloud.control('faults', { method: 'GET', path: '/member/voice/list', status: 503, msg: '服务暂不可用', times: 2 });
    const cached = await loadVoiceSection(disk.project.id);
    expect(cached.libraryError).toContain('服务暂不可用');
    expect(cached.library.map((v) => v.voice_name)).toEqual(names);
    disk.write(VOICE_LIBRARY_PATH, '');
    const offline = await loadVoiceSection(disk.project.id);
    expect(offline.libraryError).toContain('服务暂不可用');
    expect(offline.library).toEqual([...FALLBACK_VOICES]);
  });

  it('the AI match maps known voices only; a malformed reply throws and leaves the mapping file as it was', async () => {
    await env.cloud.control('rules', {
      taskCode: 'voice_match',
      times: 1,
      result: { text: '```json\n{"阿青": "少女-清甜", "老周": "不存在的音色"}\n```' },
    });
    const disk = setUp();
    const { library, mode } = await loadVoiceSection(disk.project.id);
    const mapping = await matchVoices({ projectId: disk.project.id, library, mode, language: 'zh' });
    expect(mapping).toEqual({ 阿青: { voice_name: '少女-清甜', speed: expect.any(Number) } });
    const [match] = await env.cloud.requests('/member/task/submit');
    expect(match.json?.taskCode).toBe('voice_match');
    expect(match.userMessage).toContain('老周');

    await saveCharacterVoice(disk.project.id, '阿青', { voice_name: '少女-清甜', speed: 1 });
    const before = disk.read(VOICE_MAPPING_PATH);
    await env.cloud.control('rules', { taskCode: 'voice_match', times: 1, result: { text: '抱歉，{无法' } });
    await expect(matchVoices({ projectId: disk.project.id, library, mode, language: 'en' })).rejects.toThrow('AI returned invalid JSON');
    expect(disk.read(VOICE_MAPPING_PATH)).toBe(before);
  });
});

describe('speech on the fake cloud', () => {
  async function speechSetUp() {
    const disk = setUp();
    await saveCharacterVoice(disk.project.id, '阿青', { voice_name: '少女-清甜', speed: 1.25 });
    await saveCharacterVoice(disk.project.id, '老周', { voice_name: '老者-沙哑', speed: 1 });
    const data = await loadSpeechSection(disk.project.id);
    return { disk, data };
  }

  it('saves each line under the length the cloud states, replacing the older take', async () => {
    await env.cloud.control('rules', { type: 'tts_single_voice', input: LINE_2, result: { media: 'audio', durationSeconds: 1.5 } });
    const { disk, data } = await speechSetUp();
    disk.write('assets/audios/EP01_SC01_9.00s.wav', 'old take');
    const saved: string[] = [];
    const result = await generateSpeech({
      project: data.project,
      scenes: data.items,
      stopped: () => false,
      onSaved: (_scene, path) => void saved.push(path),
      client: async () => disk.client(),
    });
    expect(result).toEqual({ generated: 2, stopped: false });
    expect(saved).toEqual(['assets/audios/EP01_SC01_3.20s.wav', 'assets/audios/EP01_SC02_1.50s.wav']);
    expect(disk.list('assets/audios')).toEqual(['EP01_SC01_3.20s.wav', 'EP01_SC02_1.50s.wav']);
    const probe = await ffprobe(`${disk.root}/assets/audios/EP01_SC02_1.50s.wav`);
    expect(Number(probe.format.duration)).toBeCloseTo(1.5, 2);
    const tasks = (await env.cloud.requests('/member/task/submit')).map((r) => r.json?.inputParams as Record<string, unknown>);
    expect(tasks.map((t) => [t.type, t.voiceName, t.text])).toEqual([
      ['tts_single_voice', '少女-清甜', LINE_1],
      ['tts_single_voice', '老者-沙哑', LINE_2],
    ]);
    expect(tasks[0].speed).toBe(1.3);
  });

  it('a stop while a slow line is voiced lets that line finish and starts no other', async () => {
    await env.cloud.control('rules', { type: 'tts_single_voice', hold: true });
    const { disk, data } = await speechSetUp();
    let stopped = false;
    const run = generateSpeech({
      project: data.project,
      scenes: data.items,
      stopped: () => stopped,
      client: async () => disk.client(),
    });
    const [held] = await until(
      () => env.cloud.requests('/member/task/submit'),
      (requests) => requests.length > 0,
    );
    stopped = true;
    const taskNo = (
      await until(
        async () => (await fetch(`${env.cloud.baseUrl}/__fake/tasks`).then((r) => r.json())) as { taskNo: string; statusReads: number }[],
        (tasks) => tasks.length > 0 && tasks[0].statusReads > 0,
      )
    )[0].taskNo;
    await env.cloud.control(`tasks/${taskNo}`, { status: 'SUCCESS' });
    expect(await run).toEqual({ generated: 1, stopped: true });
    expect(held.json?.inputParams).toMatchObject({ text: LINE_1 });
    expect(disk.list('assets/audios')).toEqual(['EP01_SC01_3.20s.wav']);
    expect(await env.cloud.requests('/member/task/submit')).toHaveLength(1);
  });
});
