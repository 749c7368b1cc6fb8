import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SeedAudioOptions } from '../../../services/cloud-tasks';
import { requestProjectCancellation } from '../../../services/workspace-tasks';
import type { AssetItem } from '../model/items';
import { getAssetsActivity } from '../model/registries';
import { fakeAssetStore, testItem } from '../../../test/assetStore';
import { VOICE_MAPPING_PATH } from '../model/voiceMapping';
import {
  applyNarratorVoice,
  createVoiceSession,
  generateVoices,
  prepareNarratorOptions,
  updateVoiceMapping,
  uploadReferenceVideo,
  uploadVoice,
  type VoiceContext,
  type VoiceMedia,
} from './voices';

const PROJECT = 'abc-def';
const ROOT = '/projects/p';
const rel = (path: string) => (path.startsWith(`${ROOT}/`) ? path.slice(ROOT.length + 1) : path);

afterEach(() => vi.useRealTimers());

function memoryStore(initial: Record<string, string>) {
  const base = fakeAssetStore(initial);
  return Object.assign(base, {
    async deleteProjectFiles(projectId: string, paths: string[]) {
      base.calls.push({ name: 'deleteProjectFiles', args: [projectId, paths] });
      for (const path of paths) delete base.files[path];
      return paths.length;
    },
    async downloadFile(projectId: string, relativePath: string, url: string) {
      base.calls.push({ name: 'downloadFile', args: [projectId, relativePath, url] });
      base.files[relativePath] = `from ${url}`;
      return `${ROOT}/${relativePath}`;
    },
  });
}

/** Media on the memory store: lengths by source (picked path or URL), cuts land on 4 s. */
function fakeMedia(store: ReturnType<typeof memoryStore>, lengths: Record<string, number>, times: Record<string, number> = {}) {
  const cut = new Set<string>();
  const failing = new Set<string>();
  const log = (name: string, ...args: unknown[]) => store.calls.push({ name, args });
  const lengthOf = (path: string): number => {
    const key = rel(path);
    if (cut.has(key)) return 4;
    const content = store.files[key];
    if (content?.startsWith('copy of ')) return lengthOf(content.slice('copy of '.length));
    if (content?.startsWith('from ')) return lengths[content.slice('from '.length)] ?? 0;
    if (content?.startsWith('sound of ')) return lengths[content] ?? 3;
    return lengths[path] ?? 0;
  };
  const step = (name: string, output: string, content: string) => {
    log(name, rel(output));
    if (failing.has(name)) throw new Error(`${name} 失败`);
    store.files[rel(output)] = content;
  };
  const media: VoiceMedia = {
    audioDuration: async (path) => lengthOf(path),
    duration: async (path) => lengthOf(path),
    hasAudioStream: async (path) => {
      log('hasAudioStream', path);
      return !path.includes('silent');
    },
    trimAudio: async (path) => {
      log('trimAudio', rel(path));
      cut.add(rel(path));
    },
    extractAudioToWav: async (video, output) => step('extractAudioToWav', output, `sound of ${rel(video)}`),
    extractFirstFrame: async (video, output) => step('extractFirstFrame', output, `frame of ${rel(video)}`),
    referenceVideo: async (image, audio, output, seconds) => {
      log('referenceVideo', rel(image), rel(audio), rel(output), seconds);
      store.files[rel(output)] = 'local video';
    },
    modifiedTimeMs: async (path) => times[rel(path)] ?? null,
  };
  return { media, failing, cut };
}

interface Job {
  options: SeedAudioOptions;
  resolve(value: string): void;
  reject(error: Error): void;
}

function fakeClient(answer?: (options: SeedAudioOptions) => string) {
  const open: Job[] = [];
  const all: SeedAudioOptions[] = [];
  const client = {
    submit_seed_audio_task(options: SeedAudioOptions) {
      all.push(options);
      if (answer) return Promise.resolve(answer(options));
      return new Promise<string>((resolve, reject) => open.push({ options, resolve, reject }));
    },
  };
  return { factory: async () => client, open, all };
}

function setup(
  files: Record<string, string> = {},
  lengths: Record<string, number> = {},
  extra: Partial<VoiceContext> & { times?: Record<string, number>; answer?: (o: SeedAudioOptions) => string } = {},
) {
  const { pickFile: pick, times, answer, ...rest } = extra;
  const store = memoryStore(files);
  const { media, failing, cut } = fakeMedia(store, lengths, times);
  const client = fakeClient(answer);
  const said: string[] = [];
  const statuses: string[] = [];
  const status = {
    running: (m: string, d?: string, p?: { completed: number } | null) =>
      void statuses.push(`running:${m}:${d ?? ''}:${p?.completed ?? ''}`),
    idle: (m: string, d?: string) => void statuses.push(`idle:${m}:${d ?? ''}`),
    success: (m: string, d?: string) => void statuses.push(`success:${m}:${d ?? ''}`),
    warning: (m: string, d?: string) => void statuses.push(`warning:${m}:${d ?? ''}`),
    error: (m: string, d?: string) => void statuses.push(`error:${m}:${d ?? ''}`),
  };
  const picks: string[] = [];
  const context: VoiceContext = {
    projectId: PROJECT,
    projectPath: ROOT,
    language: 'zh',
    store,
    media,
    client: client.factory,
    notify: {
      info: (t) => void said.push(`info:${t}`),
      warning: (t) => void said.push(`warning:${t}`),
      success: (t) => void said.push(`success:${t}`),
      error: (t) => void said.push(`error:${t}`),
    },
    status,
    confirm: async () => true,
    pickFile: async (options) => {
      picks.push(options.title);
      return pick ? pick(options) : null;
    },
    reload: async () => undefined,
    session: createVoiceSession(),
    now: () => Date.UTC(2026, 11, 17, 8),
    ...rest,
  };
  return { store, media, failing, cut, client, said, statuses, picks, context };
}

const picking = (path: string) => ({ pickFile: async () => path });
const mappingOf = (files: Record<string, string>) =>
  JSON.parse(files[VOICE_MAPPING_PATH]) as {
    character_voice_mapping: Record<string, Record<string, unknown>>;
    config_info: Record<string, string>;
  };
const character = (name: string, media: Partial<AssetItem> = {}) =>
  testItem('character', { name }, { imagePath: `assets/characters/${name}.png`, ...media });
const narrator = (media: Partial<AssetItem> = {}) => testItem('character', { name: '旁白', is_system_narrator: true }, media);
const deletions = (store: ReturnType<typeof memoryStore>) =>
  store.calls.filter((c) => c.name === 'deleteProjectFiles').flatMap((c) => c.args[1] as string[]);

describe('voice mapping', () => {
  it('updates run one after another on the fresh file, narrator first, voice_name dropped, UTC date', async () => {
    const { store, context } = setup({
      [VOICE_MAPPING_PATH]: JSON.stringify({
        character_voice_mapping: { 乙: { voice_source: '参考视频音色', voice_name: 'old', speed: 1 } },
        extra: 1,
      }),
    });
    const now = () => Date.UTC(2026, 0, 2, 23, 30);
    await Promise.all([
      updateVoiceMapping(store, PROJECT, (m) => ({ ...m, 甲: { voice_source: '音色文件' } }), now),
      updateVoiceMapping(store, PROJECT, (m) => ({ ...m, 旁白: { voice_source: '音色文件' } }), now),
    ]);
    const written = mappingOf(store.files);
    expect(Object.keys(written.character_voice_mapping)).toEqual(['旁白', '甲', '乙']);
    expect(written.character_voice_mapping.乙).toEqual({ voice_source: '参考视频音色', speed: 1 });
    expect(written.config_info.created_date).toBe('2026-01-02');
    expect(JSON.parse(store.files[VOICE_MAPPING_PATH]).extra).toBe(1);
    expect(store.files[VOICE_MAPPING_PATH].endsWith('}\n')).toBe(true);
    void context;
  });

  it.each([
    ['one comma missing', '{"character_voice_mapping": {"乙": {"voice_source": "音色文件"} "丙": {}}}'],
    ['not JSON at all', '{oops'],
    ['a mapping that is no object', '{"character_voice_mapping": ["乙"]}'],
  ])('a mapping file with %s is never overwritten: the change fails naming it', async (_case, text) => {
    const { store } = setup({ [VOICE_MAPPING_PATH]: text });
    await expect(updateVoiceMapping(store, PROJECT, (m) => ({ ...m, 甲: { voice_source: '音色文件' } }))).rejects.toThrow(
      VOICE_MAPPING_PATH,
    );
    expect(store.files[VOICE_MAPPING_PATH]).toBe(text);
  });

  it('a missing mapping is written with the one entry; a valid one keeps its others', async () => {
    const empty = setup({});
    await updateVoiceMapping(empty.store, PROJECT, (m) => ({ ...m, 甲: { voice_source: '音色文件' } }));
    expect(Object.keys(mappingOf(empty.store.files).character_voice_mapping)).toEqual(['甲']);
    const full = setup({
      [VOICE_MAPPING_PATH]: JSON.stringify({ character_voice_mapping: { 乙: { voice_source: '音色文件' } }, note: 'x' }),
    });
    await updateVoiceMapping(full.store, PROJECT, (m) => ({ ...m, 甲: { voice_source: '音色文件' } }));
    expect(Object.keys(mappingOf(full.store.files).character_voice_mapping)).toEqual(['甲', '乙']);
    expect((JSON.parse(full.store.files[VOICE_MAPPING_PATH]) as { note: string }).note).toBe('x');
  });

  it('a mapping that exists but cannot be read is never overwritten', async () => {
    const locked = setup({ [VOICE_MAPPING_PATH]: '{}' });
    locked.store.readProjectTextFile = async () => {
      throw new Error('被占用');
    };
    await expect(updateVoiceMapping(locked.store, PROJECT, (m) => ({ ...m, 甲: { voice_source: '音色文件' } }))).rejects.toThrow('被占用');
    expect(locked.store.files[VOICE_MAPPING_PATH]).toBe('{}');
  });
});

describe('uploading a voice file', () => {
  const files = {
    'assets/characters/甲.png': 'img',
    'assets/characters/multi-view/甲_three_view.png': 'tv',
    'assets/characters/voices/甲.mp3': 'old',
    'assets/characters/voices/甲_from_ref_video.wav': 'old sound',
    [VOICE_MAPPING_PATH]: JSON.stringify({ character_voice_mapping: { 甲: { voice_source: '音色文件', voice_prompt: 'p' } } }),
  };

  it('a 16 s wav is refused before anything is copied; an ogg is refused before it is probed', async () => {
    const long = setup(files, { '/home/u/long.wav': 16 }, picking('/home/u/long.wav'));
    expect(await uploadVoice(long.context, character('甲', { threeViewImagePath: 'assets/characters/multi-view/甲_three_view.png' }))).toBe(
      false,
    );
    expect(long.said).toEqual(['error:添加音色失败：音色文件时长需在 2 到 15 秒之间，当前约 16.00 秒']);
    expect(long.picks).toEqual(['选择 甲 的音色文件']);
    expect(long.store.calls.some((c) => c.name === 'copyLocalFileToProject')).toBe(false);

    const ogg = setup(files, {}, picking('/home/u/a.ogg'));
    expect(await uploadVoice(ogg.context, character('甲'))).toBe(false);
    expect(ogg.said).toEqual(['error:添加音色失败：仅支持上传 wav 或 mp3 文件']);
  });

  it('a 10 s wav is copied, cut to 4 s, replaces the other variants and gets a local reference video from the turnaround', async () => {
    const { store, said, statuses, context } = setup(files, { '/home/u/ten.wav': 10 }, picking('/home/u/ten.wav'));
    context.session!.set('甲', { status: 'error', error: '任务失败' });
    const ok = await uploadVoice(context, character('甲', { threeViewImagePath: 'assets/characters/multi-view/甲_three_view.png' }));
    expect(ok).toBe(true);
    expect(store.files['assets/characters/voices/甲.wav']).toBe('copy of /home/u/ten.wav');
    expect(store.calls.find((c) => c.name === 'trimAudio')?.args).toEqual(['assets/characters/voices/甲.wav']);
    expect(deletions(store).sort()).toEqual(['assets/characters/voices/甲.mp3', 'assets/characters/voices/甲_from_ref_video.wav']);
    expect(store.calls.find((c) => c.name === 'referenceVideo')?.args).toEqual([
      'assets/characters/multi-view/甲_three_view.png',
      'assets/characters/voices/甲.wav',
      'assets/characters/videos/甲_local_voice_reference.mp4',
      4,
    ]);
    expect(store.files['assets/characters/videos/thumbnails/甲_local_voice_reference.jpg']).toBe(
      'frame of assets/characters/videos/甲_local_voice_reference.mp4',
    );
    expect(mappingOf(store.files).character_voice_mapping.甲).toEqual({ voice_source: '音色文件' });
    expect(said).toEqual(['success:已为角色“甲”添加音色']);
    expect(statuses).toContain('success:角色音色已上传:甲');
    expect(context.session!.states().get('甲')).toEqual({ status: 'success' });
  });

  it('a damaged mapping stops the upload before any voice file is copied or deleted', async () => {
    const damaged = '{"character_voice_mapping": {"甲": {"voice_source": "音色文件"} }';
    const { store, said, context } = setup(
      { ...files, [VOICE_MAPPING_PATH]: damaged },
      { '/home/u/ten.wav': 10 },
      picking('/home/u/ten.wav'),
    );
    const ok = await uploadVoice(context, character('甲', { threeViewImagePath: 'assets/characters/multi-view/甲_three_view.png' }));
    expect(ok).toBe(false);
    expect(store.files[VOICE_MAPPING_PATH]).toBe(damaged);
    expect(store.files['assets/characters/voices/甲.mp3']).toBe('old');
    expect(store.calls.some((c) => c.name === 'copyLocalFileToProject')).toBe(false);
    expect(said).toHaveLength(1);
    expect(said[0]).toMatch(/^error:.*character_voice_mapping\.json/);
  });

  it('marks the section busy with its id while it runs', async () => {
    let during: string[] = [];
    const { context } = setup({}, { '/home/u/a.wav': 3 }, { ...picking('/home/u/a.wav'), sectionId: 'assets' });
    context.reload = async () => void (during = [...(getAssetsActivity(PROJECT, 'assets')?.runningActions ?? [])]);
    await uploadVoice(context, character('甲'));
    expect(during).toEqual(['character-upload-voice']);
    expect(getAssetsActivity(PROJECT, 'assets')?.runningActions.size ?? 0).toBe(0);
  });

  it('a character without pictures gets the voice with a warning; the narrator loses its local reference video', async () => {
    const bare = setup({}, { '/home/u/a.mp3': 3 }, picking('/home/u/a.mp3'));
    expect(await uploadVoice(bare.context, testItem('character', { name: '乙' }))).toBe(true);
    expect(bare.said).toEqual(['warning:已为角色“乙”添加音色；乙：缺少角色主图或三视图，未能合成角色参考视频']);
    expect(bare.store.calls.some((c) => c.name === 'trimAudio')).toBe(false);

    const n = setup(
      {
        'assets/characters/videos/旁白_local_voice_reference.mp4': 'v',
        'assets/characters/videos/thumbnails/旁白_local_voice_reference.jpg': 't',
      },
      { '/home/u/n.wav': 5 },
      picking('/home/u/n.wav'),
    );
    expect(await uploadVoice(n.context, narrator())).toBe(true);
    expect(n.store.calls.some((c) => c.name === 'referenceVideo')).toBe(false);
    expect(deletions(n.store).sort()).toEqual([
      'assets/characters/videos/thumbnails/旁白_local_voice_reference.jpg',
      'assets/characters/videos/旁白_local_voice_reference.mp4',
    ]);
  });
});

describe('uploading a reference video', () => {
  it.each([
    ['/home/u/a.mov', {}, '仅支持上传 mp4 视频', []],
    ['/home/u/zero.mp4', { '/home/u/zero.mp4': 0 }, '参考视频读取失败，请确认文件是有效的 mp4 视频', []],
    ['/home/u/long.mp4', { '/home/u/long.mp4': 4.6 }, '参考视频时长不能超过 4.5 秒，当前约 4.60 秒', []],
    ['/home/u/silent.mp4', { '/home/u/silent.mp4': 3 }, '参考视频未检测到音频流', ['hasAudioStream']],
  ])('%s is refused in its order with nothing written', async (path, lengths, text, probes) => {
    const { store, said, context } = setup({}, lengths, picking(path));
    expect(await uploadReferenceVideo(context, character('甲'))).toBe(false);
    expect(said).toEqual([`error:添加参考视频失败：${text}`]);
    expect(store.calls.filter((c) => c.name === 'hasAudioStream').map((c) => c.name)).toEqual(probes);
    expect(store.calls.some((c) => ['copyLocalFileToProject', 'deleteProjectFiles', 'writeProjectTextFile'].includes(c.name))).toBe(false);
  });

  const withVoice = {
    'assets/characters/甲.png': 'img',
    'assets/characters/voices/甲.wav': 'old voice',
    'assets/characters/videos/甲_local_voice_reference.mp4': 'local',
    [VOICE_MAPPING_PATH]: JSON.stringify({ character_voice_mapping: { 甲: { voice_source: '音色文件', voice_prompt: '提示' } } }),
  };

  it('asks first, writes the video, sound and thumbnail, and only then removes the old voice and references', async () => {
    const asked: string[] = [];
    const { store, said, context } = setup(
      withVoice,
      { '/home/u/ok.mp4': 4 },
      {
        ...picking('/home/u/ok.mp4'),
        confirm: async (text) => {
          asked.push(text);
          return true;
        },
      },
    );
    expect(await uploadReferenceVideo(context, character('甲'))).toBe(true);
    expect(asked).toEqual(['角色“甲”当前的音色将失效，仍然添加参考视频吗？']);
    const order = store.calls
      .map((c) => c.name)
      .filter((n) => ['copyLocalFileToProject', 'extractAudioToWav', 'extractFirstFrame', 'deleteProjectFiles'].includes(n));
    expect(order).toEqual(['copyLocalFileToProject', 'extractAudioToWav', 'extractFirstFrame', 'deleteProjectFiles']);
    expect(deletions(store).sort()).toEqual(['assets/characters/videos/甲_local_voice_reference.mp4', 'assets/characters/voices/甲.wav']);
    expect(store.files['assets/characters/videos/甲.mp4']).toBe('copy of /home/u/ok.mp4');
    expect(store.files['assets/characters/voices/甲_from_ref_video.wav']).toBe('sound of assets/characters/videos/甲.mp4');
    expect(store.files['assets/characters/videos/thumbnails/甲.jpg']).toBeDefined();
    expect(mappingOf(store.files).character_voice_mapping.甲).toEqual({ voice_source: '参考视频音色', voice_prompt: '提示' });
    expect(said).toEqual(['success:已为角色“甲”添加参考视频']);
  });

  it('a failing step keeps the old voice and mapping and removes what it had written', async () => {
    const { store, failing, said, context } = setup(withVoice, { '/home/u/ok.mp4': 4 }, picking('/home/u/ok.mp4'));
    failing.add('extractFirstFrame');
    expect(await uploadReferenceVideo(context, character('甲'))).toBe(false);
    expect(said).toEqual(['error:添加参考视频失败：extractFirstFrame 失败']);
    expect(store.files['assets/characters/voices/甲.wav']).toBe('old voice');
    expect(store.files['assets/characters/videos/甲_local_voice_reference.mp4']).toBe('local');
    expect(store.files['assets/characters/videos/甲.mp4']).toBeUndefined();
    expect(store.files['assets/characters/voices/甲_from_ref_video.wav']).toBeUndefined();
    expect(mappingOf(store.files).character_voice_mapping.甲.voice_source).toBe('音色文件');
  });

  it('declining the question picks nothing', async () => {
    const { picks, context } = setup(withVoice, {}, { ...picking('/home/u/ok.mp4'), confirm: async () => false });
    expect(await uploadReferenceVideo(context, character('甲'))).toBe(false);
    expect(picks).toEqual([]);
  });
});

describe('the narrator voice', () => {
  it('prepares the original generated voice, offers it first, and applies a voice from inside the project only', async () => {
    const { store, said, context } = setup({
      'assets/characters/voices/旁白.mp3': 'mine',
      'assets/characters/voices/旁白_original_generated.wav': 'stale original',
      'assets/characters/voices/乙.wav': 'b',
      'assets/characters/videos/旁白_local_voice_reference.mp4': 'v',
    });
    const options = await prepareNarratorOptions(context, narrator(), [
      narrator({ voicePath: 'assets/characters/voices/旁白.mp3' }),
      testItem('character', { name: '乙' }, { voicePath: 'assets/characters/voices/乙.wav' }),
      testItem('character', { name: '甲' }),
    ]);
    // The existing original is kept as found.
    expect(options.map((o) => [o.label, o.path])).toEqual([
      ['旁白原生成音色', 'assets/characters/voices/旁白_original_generated.wav'],
      ['乙', 'assets/characters/voices/乙.wav'],
    ]);
    expect(await applyNarratorVoice(context, narrator(), options[1])).toBe(true);
    expect(store.files['assets/characters/voices/旁白.wav']).toBe(`copy of ${ROOT}/assets/characters/voices/乙.wav`);
    expect(deletions(store).sort()).toEqual([
      'assets/characters/videos/旁白_local_voice_reference.mp4',
      'assets/characters/voices/旁白.mp3',
    ]);
    expect(mappingOf(store.files).character_voice_mapping.旁白).toEqual({ voice_source: '音色文件' });
    expect(said).toEqual(['success:已将“乙”的音色用于旁白']);

    expect(await applyNarratorVoice(context, narrator(), { value: 'x', label: 'x', path: '/etc/passwd.wav' })).toBe(false);
    expect(said.at(-1)).toBe('error:修改旁白音色失败：选中的音色文件无效');
  });

  it('copies the narrator voice to its original when none exists', async () => {
    const { store, context } = setup({ 'assets/characters/voices/旁白.mp3': 'mine' });
    const options = await prepareNarratorOptions(context, narrator(), []);
    expect(options).toEqual([
      { value: '__original_generated__', label: '旁白原生成音色', path: 'assets/characters/voices/旁白_original_generated.mp3' },
    ]);
    expect(store.files['assets/characters/voices/旁白_original_generated.mp3']).toBe(`copy of ${ROOT}/assets/characters/voices/旁白.mp3`);
  });
});

describe('voice generation', () => {
  // A run finds the characters' pictures and voices again when it starts: a card's media are
  // files of the project set up last.
  let last: ReturnType<typeof setup> | null = null;
  const setupRun = (...args: Parameters<typeof setup>) => (last = setup(...args));
  const withImage = (name: string, media: Partial<AssetItem> = {}) => {
    const item = character(name, media);
    for (const path of [item.imagePath, item.threeViewImagePath, item.voicePath]) if (path && last) last.store.files[path] ??= 'media';
    return item;
  };

  it('refuses in order: nothing checked, everything skipped, already running, a full queue', async () => {
    const { said, context } = setupRun();
    const a = withImage('甲', { voicePath: 'assets/characters/voices/甲.wav' });
    const b = withImage('乙');
    const counts = new Map([
      ['甲', 2],
      ['乙', 0],
    ]);
    await generateVoices(context, undefined, new Map(), { checked: [] });
    await generateVoices(context, undefined, new Map(), { checked: [a], sceneCounts: counts });
    await generateVoices(context, undefined, new Map(), { checked: [b], sceneCounts: counts });
    await generateVoices(context, undefined, new Map(), { checked: [a, b], sceneCounts: counts });
    expect(said).toEqual([
      'warning:请先勾选需要生成音色的角色。',
      'info:所选角色均已有音色，无需生成。',
      'info:所选角色均没有台词，无需生成音色。',
      'info:所选角色均符合跳过条件，无需生成音色。',
    ]);
  });

  it('skips on nothing it could not see: unread storyboards keep the silent in, a voice folder that does not list now stops "skip existing"', async () => {
    const { said, client, context } = setupRun();
    const silent = withImage('乙');
    const counts = new Map([['乙', 0]]);
    const unreadStoryboards = ['assets/script/voice_scenes_out_part02.json：Permission denied'];
    const run = generateVoices(context, undefined, new Map(), { checked: [silent], sceneCounts: counts, unreadStoryboards });
    await vi.waitFor(() => expect(client.open).toHaveLength(1));
    expect(said[0]).toBe(`warning:以下分镜未能读取，未按“跳过没有台词的角色”跳过任何角色：${unreadStoryboards[0]}`);
    client.open[0].resolve('https://cdn.test/v.wav');
    expect(await run).not.toBeNull();

    // The page listed the voices; at run time the folder does not list: who has a voice is not known.
    said.length = 0;
    const sent = client.all.length;
    last!.store.failing.add('assets/characters/voices');
    expect(await generateVoices(context, undefined, new Map(), { checked: [silent], sceneCounts: new Map([['乙', 3]]) })).toBeNull();
    expect(client.all).toHaveLength(sent);
    expect(said).toEqual(['error:角色音色生成失败：assets/characters/voices: 列目录失败']);
  });

  it('five run at once; the same character again or a sixth is refused while they run', async () => {
    const { said, client, context } = setupRun();
    const five = ['一', '二', '三', '四', '五'].map((n) => withImage(n));
    const run = generateVoices(context, five, new Map());
    await vi.waitFor(() => expect(client.open).toHaveLength(5));
    expect([...context.session!.states().values()].every((s) => s.status === 'running')).toBe(true);
    await generateVoices(context, [five[0]], new Map());
    await generateVoices(context, [withImage('六')], new Map());
    expect(said).toEqual(['info:所选角色音色正在生成中，请稍候。', 'warning:当前已经有 5 个音色在生成中。']);
    expect(client.all).toHaveLength(5);
    for (const job of client.open) job.reject(new Error('任务失败'));
    await run;
    expect(context.session!.states().get('一')).toEqual({ status: 'error', error: '任务失败' });
  });

  it('closing the project stops running tasks and submits none of the waiting ones', async () => {
    const { client, context } = setupRun();
    const six = ['一', '二', '三', '四', '五', '六'].map((n) => withImage(n));
    const run = generateVoices(context, six, new Map());
    await vi.waitFor(() => expect(client.open).toHaveLength(5));
    expect(context.session!.states().get('六')).toEqual({ status: 'queued' });
    requestProjectCancellation(PROJECT);
    expect(client.open.every((job) => job.options.check_cancelled_callback?.() === true)).toBe(true);
    for (const job of client.open) job.reject(new Error('任务已被用户取消'));
    await run;
    expect(client.all).toHaveLength(5);
    expect(context.session!.states().get('六')).toEqual({ status: 'error', error: '任务已被用户取消' });
  });

  it('finds pictures and voices again when it starts: a stale card is not skipped, and a folder that does not list sends nothing', async () => {
    const { said, client, context, store } = setupRun();
    // The card says 甲 has a voice; the file is gone since: "skip existing" does not skip it.
    const stale = character('甲', { voicePath: 'assets/characters/voices/甲.wav' });
    store.files['assets/characters/甲.png'] = 'picture';
    const run = generateVoices(context, undefined, new Map(), { checked: [stale], sceneCounts: new Map([['甲', 1]]) });
    await vi.waitFor(() => expect(client.open).toHaveLength(1));
    client.open[0].resolve('https://cdn.test/v.wav');
    expect(await run).not.toBeNull();

    said.length = 0;
    const sent = client.all.length;
    store.failing.add('assets/characters/voices');
    expect(await generateVoices(context, [character('乙')], new Map())).toBeNull();
    expect(client.all).toHaveLength(sent);
    expect(said).toEqual([expect.stringMatching(/^error:角色音色生成失败：.*assets\/characters\/voices/)]);
  });

  it('characters without pictures get the error state and the warning; nothing left goes idle', async () => {
    const { said, statuses, context } = setupRun();
    await generateVoices(context, [testItem('character', { name: '甲' }), testItem('character', { name: '乙' })], new Map());
    expect(said).toEqual(['warning:以下选中角色缺少主图/三视图：甲、乙。请至少为角色生成或添加一张图。']);
    expect(statuses).toEqual(['idle:暂无可生成音色的角色:']);
    expect(context.session!.states().get('甲')).toEqual({ status: 'error', error: '请先生成角色主图或三视图。' });
  });

  it('reports progress every 1.5 s with max(3, done share, time towards 95 % over two minutes)', async () => {
    vi.useFakeTimers();
    let clock = 0;
    const { statuses, client, context } = setupRun({}, {}, { now: () => clock });
    const run = generateVoices(context, [withImage('甲'), withImage('乙')], new Map());
    await vi.advanceTimersByTimeAsync(0);
    expect(statuses).toEqual(['running:生成音色:已提交 2 个音色生成任务:3']);
    clock = 1500;
    await vi.advanceTimersByTimeAsync(1500);
    expect(statuses.at(-1)).toBe('running:生成音色:生成中 0/2:3');
    clock = 60_000;
    await vi.advanceTimersByTimeAsync(1500);
    expect(statuses.at(-1)).toBe('running:生成音色:生成中 0/2:48');
    client.open[0].reject(new Error('x'));
    clock = 61_500;
    await vi.advanceTimersByTimeAsync(1500);
    expect(statuses.at(-1)).toBe('running:生成音色:生成中 1/2:50');
    client.open[1].reject(new Error('y'));
    await run;
    expect(statuses.at(-1)).toBe('success:角色音色生成完成:成功 0｜警告 2');
  });

  it('downloads onto the name with the URL extension (mp3 when none), cuts to 4 s and records the prompt', async () => {
    const answers = ['https://cdn.test/a/voice.wav?sig=1', 'https://cdn.test/b/voice'];
    const { store, client, said, context } = setupRun(
      { 'assets/characters/voices/甲.mp3': 'old' },
      { 'https://cdn.test/a/voice.wav?sig=1': 6, 'https://cdn.test/b/voice': 3 },
      { answer: () => answers.shift() as string },
    );
    const result = await generateVoices(
      context,
      [withImage('甲'), withImage('乙', { threeViewImagePath: 'assets/characters/multi-view/乙_three_view.png' })],
      new Map([['甲', '低沉的嗓音']]),
    );
    expect(result).toEqual({ successes: 2, warnings: [] });
    expect(store.files['assets/characters/voices/甲.wav']).toBe('from https://cdn.test/a/voice.wav?sig=1');
    expect(store.files['assets/characters/voices/乙.mp3']).toBe('from https://cdn.test/b/voice');
    expect(store.files['assets/characters/voices/甲.mp3']).toBeUndefined();
    expect(store.calls.filter((c) => c.name === 'trimAudio').map((c) => c.args[0])).toEqual(['assets/characters/voices/甲.wav']);
    const [first, second] = client.all;
    expect(first).toMatchObject({
      project_code: 'ABCDEF',
      task_code: 'seed_audio_cn',
      prompt: '低沉的嗓音',
      image_paths: [`${ROOT}/assets/characters/甲.png`],
      video_paths: [],
      audio_paths: [],
      duration_seconds: 4,
      timeout: 1000,
    });
    expect(second.image_paths).toEqual([`${ROOT}/assets/characters/multi-view/乙_three_view.png`]);
    expect(second.prompt).toBe('请为角色生成一个 3 秒的音色。角色名：乙，用很快的语速说出:我是乙，我是乙。');
    const mapping = mappingOf(store.files).character_voice_mapping;
    expect(mapping.甲).toEqual({ voice_source: '音色文件', voice_prompt: '低沉的嗓音' });
    expect(said).toEqual(['success:角色音色生成完成']);
    expect(context.session!.states().get('乙')).toEqual({ status: 'success' });
  });

  it('the narrator: no reference image, an original generated copy, no local reference video', async () => {
    const { store, client, context } = setupRun(
      {
        'assets/characters/voices/旁白_original_generated.wav': 'older original',
        'assets/characters/videos/旁白_local_voice_reference.mp4': 'v',
      },
      { 'https://cdn.test/n.mp3': 3 },
      { answer: () => 'https://cdn.test/n.mp3' },
    );
    await generateVoices(context, [narrator()], new Map());
    expect(client.all[0].image_paths).toEqual([]);
    expect(client.all[0].prompt).toContain('旁白');
    expect(store.files['assets/characters/voices/旁白_original_generated.mp3']).toBe(`copy of ${ROOT}/assets/characters/voices/旁白.mp3`);
    expect(store.files['assets/characters/voices/旁白_original_generated.wav']).toBeUndefined();
    expect(store.files['assets/characters/videos/旁白_local_voice_reference.mp4']).toBeUndefined();
    expect(store.calls.some((c) => c.name === 'referenceVideo')).toBe(false);
  });

  it('a reference video newer than the voice is left as it is', async () => {
    const { store, context } = setupRun(
      { 'assets/characters/videos/甲.mp4': 'uploaded' },
      { 'https://cdn.test/a.wav': 3 },
      {
        answer: () => 'https://cdn.test/a.wav',
        times: { 'assets/characters/voices/甲.wav': 1000, 'assets/characters/videos/甲.mp4': 2000 },
      },
    );
    await generateVoices(context, [withImage('甲')], new Map());
    expect(store.calls.some((c) => c.name === 'referenceVideo')).toBe(false);

    const older = setupRun(
      { 'assets/characters/videos/甲.mp4': 'uploaded' },
      { 'https://cdn.test/a.wav': 3 },
      {
        answer: () => 'https://cdn.test/a.wav',
        times: { 'assets/characters/voices/甲.wav': 3000, 'assets/characters/videos/甲.mp4': 2000 },
      },
    );
    await generateVoices(older.context, [withImage('甲')], new Map());
    expect(older.store.calls.some((c) => c.name === 'referenceVideo')).toBe(true);
  });

  it('a local result path is copied only from inside the project', async () => {
    const outside = setupRun({}, {}, { answer: () => '/tmp/evil.wav' });
    const result = await generateVoices(outside.context, [withImage('甲')], new Map());
    expect(result).toEqual({ successes: 0, warnings: ['甲：音色生成结果路径无效：/tmp/evil.wav'] });
    expect(outside.said).toEqual(['warning:甲：音色生成结果路径无效：/tmp/evil.wav']);
    expect(outside.store.calls.some((c) => c.name === 'copyLocalFileToProject')).toBe(false);

    const inside = setupRun({ 'cache/out.wav': 'made' }, { [`${ROOT}/cache/out.wav`]: 3 }, { answer: () => `${ROOT}/cache/out.wav` });
    inside.store.files['cache/out.wav'] = 'made';
    const ok = await generateVoices(inside.context, [withImage('甲')], new Map());
    expect(ok?.successes).toBe(1);
    expect(inside.store.files['assets/characters/voices/甲.wav']).toBe(`copy of ${ROOT}/cache/out.wav`);
  });

  it('a result whose length reads as zero fails that character alone; reference failures are warnings', async () => {
    const answers: Record<string, string> = { 甲: 'https://cdn.test/zero.wav', 乙: 'https://cdn.test/ok.wav' };
    const { failing, said, context } = setupRun(
      {},
      { 'https://cdn.test/zero.wav': 0, 'https://cdn.test/ok.wav': 3 },
      { answer: (o) => answers[o.prompt.includes('甲') ? '甲' : '乙'] },
    );
    failing.add('extractFirstFrame');
    const result = await generateVoices(context, [withImage('甲'), withImage('乙')], new Map());
    expect(result?.successes).toBe(1);
    expect(result?.warnings).toEqual(['甲：生成的音色文件时长无效', '乙：角色参考视频更新失败，extractFirstFrame 失败']);
    expect(said).toEqual([
      'warning:部分音色已生成，但参考视频需要检查：甲：生成的音色文件时长无效；乙：角色参考视频更新失败，extractFirstFrame 失败',
    ]);
  });
});
