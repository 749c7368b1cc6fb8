import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { formatLocalTimestamp } from '../../lib/localTimestamp';
import { md5Hex } from '../../lib/md5';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { TaskService, type TaskServiceOptions } from '../cloud-tasks';
import { createFakeTaskApi, type FakeRequest, type FakeTaskApi } from '../cloud-tasks/testing/fakeTaskApi';
import { projectFileNotThere, projectStore } from '../projects';
import {
  ASSET_GROUP_FILE,
  ASSET_URI_CACHE_FILE,
  createOrReuseReferenceVideoAssetUri,
  isReadableLocalPath,
  isRealPersonRejection,
  isUsableAssetUriEntry,
  pendingReferenceRegistrations,
  resolveReferenceVideoAssetWhitelistTaskCodes,
  normalizeReferenceVideoAssetPlatformTaskCode,
  s2v_generate_reference_video,
  s2v_generate_reference_video_with_result,
  type AssetRegistrationCodes,
  type ReferenceVideoOptions,
} from '.';

let shell: FakeShell;
let api: FakeTaskApi;
let files: Map<string, string>;
let failWrites: number;
let failReads: Set<string>;
let videoFailures: string[];

const tick = () => new Promise((resolve) => setTimeout(resolve, 1));
const PROJECT = 'proj-1';
const fileKey = (name: string) => `${PROJECT}/${name}`;

// The project store answers from an in-memory project; a read and a write each take a moment,
// so two read-modify-write cycles left to themselves would overlap.
function installProjectFiles() {
  files = new Map();
  failWrites = 0;
  failReads = new Set();
  shell
    .answer('read_project_text_file', async ({ projectId, relativePath }) => {
      await tick();
      if (failReads.has(`${String(projectId)}/${String(relativePath)}`)) throw `读取项目文本文件失败: 拒绝访问: ${String(relativePath)}`;
      const text = files.get(`${String(projectId)}/${String(relativePath)}`);
      if (text === undefined) throw projectFileNotThere(String(relativePath));
      return text;
    })
    .answer('write_project_text_file', async ({ projectId, relativePath, content }) => {
      await tick();
      if (failWrites > 0) {
        failWrites -= 1;
        throw '写入项目文件失败';
      }
      files.set(`${String(projectId)}/${String(relativePath)}`, String(content));
      return true;
    });
}

const inputsOf = (request: FakeRequest) => request.body as { taskCode: string; inputParams: Record<string, unknown> };
const submitted = (taskCode: string) =>
  api
    .requestsTo(/^\/member\/task\/submit$/)
    .map(inputsOf)
    .filter((body) => body.taskCode === taskCode);

// The cloud: groups and assets are made at once; asset URIs name the uploaded file; the video
// task fails with the queued texts first, then succeeds.
function installCloud() {
  let numbers = 0;
  const done = (resultData: unknown, status = 'SUCCESS', errorMessage?: string) => ({
    body: { code: 200, data: { taskNo: `T${(numbers += 1)}`, status, executionMode: 'SYNC', resultData, errorMessage } },
  });
  api.submit((request) => {
    const { taskCode, inputParams } = inputsOf(request);
    if (taskCode.startsWith('sd_asset_group_create')) return done({ groupId: `G-${taskCode}` });
    if (taskCode.startsWith('sd_asset_create')) return done({ asset_uri: `asset://${String(inputParams.url).split('/').pop()}` });
    const failure = videoFailures.shift();
    return failure
      ? done(null, 'FAILED', failure)
      : done({ videoUrl: 'https://cdn.test/clip.mp4', lastFrameUrl: 'https://cdn.test/last.png' });
  });
}

beforeEach(() => {
  shell = installFakeShell().answer('app_log', true);
  api = createFakeTaskApi();
  videoFailures = [];
  installProjectFiles();
  installCloud();
  shell.answer('media_get_duration', ({ path }) => ({ duration: String(path).includes('long') ? 3.1 : 2.4 }));
});

afterEach(() => {
  expect(pendingReferenceRegistrations()).toBe(0);
});

const service = (options: TaskServiceOptions = {}) =>
  new TaskService({
    baseUrl: api.baseUrl,
    authToken: 'tok',
    fetchImpl: api.fetch,
    projectFileStore: { readProjectTextFile: projectStore.readProjectTextFile, writeProjectTextFile: projectStore.writeProjectTextFile },
    ...options,
  });

const generation = (options: Partial<ReferenceVideoOptions> = {}): ReferenceVideoOptions => ({
  project_code: 'PROJ1',
  prompt: '镜头推进',
  task_code: 'sd_reference_transcode',
  cache_project_id: PROJECT,
  auto_asset_whitelist: true,
  ...options,
});

const cacheFile = () =>
  JSON.parse(files.get(fileKey(ASSET_URI_CACHE_FILE)) ?? '{}') as Record<string, Record<string, Record<string, unknown>>>;
const lastVideoInputs = () => submitted('sd_reference_transcode').at(-1)!.inputParams;

describe('task codes', () => {
  it.each([
    ['sd_reference_transcode', 'sd_reference_transcode', 'sd_asset_create', 'sd_asset_group_create'],
    ['sd_reference_fast_transcode', 'sd_reference_transcode', 'sd_asset_create', 'sd_asset_group_create'],
    [
      'sd_reference_linkaihub_transcode',
      'sd_reference_linkaihub_transcode',
      'sd_asset_create_linkaihub',
      'sd_asset_group_create_linkaihub',
    ],
    [
      'sd_reference_fast_linkaihub_transcode',
      'sd_reference_linkaihub_transcode',
      'sd_asset_create_linkaihub',
      'sd_asset_group_create_linkaihub',
    ],
    ['my_ref2v', 'my_ref2v', 'sd_asset_create', 'sd_asset_group_create'],
  ])('%s → platform %s, assets %s, groups %s', (given, platform, asset, group) => {
    expect(normalizeReferenceVideoAssetPlatformTaskCode(given)).toBe(platform);
    expect(resolveReferenceVideoAssetWhitelistTaskCodes(platform)).toEqual({
      asset_group_enabled: true,
      asset_group_task_code: group,
      asset_task_code: asset,
      asset_group_task_code_configured: false,
      asset_task_code_configured: false,
    });
  });

  it('a profile may name its own codes and turn grouping off', () => {
    expect(
      resolveReferenceVideoAssetWhitelistTaskCodes('sd_reference_transcode', {
        asset_group_enabled: 'false',
        asset_group_task_code: ' my_group ',
        asset_task_code: '',
      }),
    ).toEqual({
      asset_group_enabled: false,
      asset_group_task_code: 'my_group',
      asset_task_code: 'sd_asset_create',
      asset_group_task_code_configured: true,
      asset_task_code_configured: false,
    });
  });
});

describe('real-person refusals', () => {
  it.each([
    ['The input image contains a real person', true],
    ['InputVideo detected: Real Person in frame', true],
    ['Real person found in the reference video', true],
    ['输入图片包含真人', true],
    ['参考视频中检测到人脸，无法生成', true],
    ['真实人物出现在参考图像里', true],
    ['参考图片质量较差。检测到真人', false],
    ['真人；参考图片', false],
    ['参考图片\n包含真人', false],
    ['input image too large', false],
    ['', false],
  ])('%s → %s', (text, rejected) => {
    expect(isRealPersonRejection(new Error(text))).toBe(rejected);
  });
});

describe('local reference paths', () => {
  it.each([
    ['/home/u/a.png', true],
    ['C:\\proj\\a.png', true],
    ['D:/proj/a.png', true],
    ['\\\\nas\\share\\a.png', true],
    ['refs/a.png', false],
    ['/home/u/../etc/a.png', false],
    ['C:\\proj\\..\\a.png', false],
    ['\\\\?\\C:\\a.png', false],
    ['/home/u/a\u0000.png', false],
  ])('%s readable: %s', (path, readable) => {
    expect(isReadableLocalPath(path)).toBe(readable);
  });

  it.each(['refs/a.png', '/proj/../secret.png'])('a reference at %s fails before any request', async (path) => {
    await expect(
      s2v_generate_reference_video(service(), generation({ image_paths: ['https://x.test/a.png'], video_paths: [path] })),
    ).rejects.toThrow(`读取本地文件失败: ${path}`);
    expect(api.requests).toHaveLength(0);
    expect(shell.callsOf('media_get_duration')).toHaveLength(0);
  });
});

describe('registration', () => {
  it('sends the project name with the registrations, never with the video task', async () => {
    api.file('/proj/n.png', 'named-bytes', 'image/png');
    await s2v_generate_reference_video_with_result(
      service(),
      generation({ cache_project_id: null, project_name: '项目甲', image_paths: ['/proj/n.png'] }),
    );
    expect(submitted('sd_asset_group_create').map((body) => body.inputParams.projectName)).toEqual(['项目甲']);
    expect(submitted('sd_asset_create').map((body) => body.inputParams.projectName)).toEqual(['项目甲']);
    expect(lastVideoInputs()).not.toHaveProperty('projectName');
  });

  it('registers the same picture under two paths once, in the project group, and remembers it in the project', async () => {
    api.file('/proj/a.png', 'same-bytes', 'image/png').file('/proj/copy-of-a.png', 'same-bytes', 'image/png');
    const result = await s2v_generate_reference_video_with_result(
      service(),
      generation({
        task_code: 'sd_reference_fast_transcode',
        image_paths: [' /proj/a.png ', '/proj/copy-of-a.png', 'https://x.test/remote.png'],
      }),
    );
    expect(result).toMatchObject({ videoUrl: 'https://cdn.test/clip.mp4', lastFrameUrl: 'https://cdn.test/last.png' });
    expect(submitted('sd_asset_group_create').map((body) => body.inputParams)).toEqual([{ type: 'volc_asset_group', name: 'PROJ1' }]);
    expect(submitted('sd_asset_create').map((body) => body.inputParams)).toEqual([
      { type: 'volc_asset', groupId: 'G-sd_asset_group_create', url: 'https://files.test/1/a.png', name: 'PROJ1', assetType: 'Image' },
    ]);
    expect(submitted('sd_reference_fast_transcode').map((body) => body.inputParams)).toEqual([
      {
        type: 'bailian_video',
        prompt: '镜头推进',
        videoUrls: [],
        videoReferenceDuration: 0,
        audioUrls: [],
        imageUrls: ['asset://a.png', 'asset://a.png', 'https://x.test/remote.png'],
        generateAudio: true,
      },
    ]);
    const digest = md5Hex(new TextEncoder().encode('same-bytes'));
    const stored = files.get(fileKey(ASSET_URI_CACHE_FILE))!;
    expect(stored).toBe(JSON.stringify(JSON.parse(stored), null, 2));
    expect(JSON.parse(stored)).toEqual({
      image: {
        [digest]: {
          platform_task_code: 'sd_reference_transcode',
          asset_task_code: 'sd_asset_create',
          asset_group_enabled: true,
          file_name: 'a.png',
          content_md5: digest,
          asset_uri: 'asset://a.png',
          updated_time: expect.stringMatching(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/),
        },
      },
    });
    expect(JSON.parse(files.get(fileKey(ASSET_GROUP_FILE))!)).toEqual({
      platform_task_code: 'sd_reference_transcode',
      asset_group_task_code: 'sd_asset_group_create',
      project_code: 'PROJ1',
      asset_group_id: 'G-sd_asset_group_create',
      asset_group_name: 'PROJ1',
      updated_time: expect.any(String),
    });
    expect(shell.callsOf('app_log').some((args) => String(args.message).includes('reference asset whitelist cache hit'))).toBe(true);
  });

  it.each([
    [599, 0],
    [601, 1],
  ])('a cache entry %i hours old makes %i new registrations', async (hours, registrations) => {
    api.file('/proj/a.png', 'bytes-a', 'image/png');
    const digest = md5Hex(new TextEncoder().encode('bytes-a'));
    files.set(fileKey(ASSET_GROUP_FILE), JSON.stringify({ asset_group_id: 'G-old' }));
    files.set(
      fileKey(ASSET_URI_CACHE_FILE),
      JSON.stringify({
        image: { [digest]: { asset_uri: 'asset://cached', updated_time: formatLocalTimestamp(new Date(Date.now() - hours * 3_600_000)) } },
        video: { other: { asset_uri: 'asset://kept' } },
      }),
    );
    await s2v_generate_reference_video(service(), generation({ image_paths: ['/proj/a.png'] }));
    expect(submitted('sd_asset_create')).toHaveLength(registrations);
    expect(submitted('sd_asset_group_create')).toHaveLength(0);
    expect(lastVideoInputs().imageUrls).toEqual([registrations ? 'asset://a.png' : 'asset://cached']);
    expect(cacheFile().video.other.asset_uri).toBe('asset://kept');
    if (registrations) expect(submitted('sd_asset_create')[0].inputParams.groupId).toBe('G-old');
  });

  it.each<[string, Record<string, unknown>, Partial<AssetRegistrationCodes>, boolean]>([
    ['a fresh entry of the same codes', {}, {}, true],
    ['an entry without a workflow counts as the plain one', { platform_task_code: undefined }, {}, true],
    ['another workflow', { platform_task_code: 'sd_reference_linkaihub_transcode' }, {}, false],
    ['a stored asset task that differs', { asset_task_code: 'other' }, {}, false],
    ['no stored asset task, derived current one', { asset_task_code: '' }, {}, true],
    ['no stored asset task, configured current one', { asset_task_code: '' }, { asset_task_code_configured: true }, false],
    ['registered without a group, wanted in one', { asset_group_enabled: false }, {}, false],
    ['an unreadable time', { updated_time: '2024-02-30 10:00:00' }, {}, false],
    ['no URI', { asset_uri: ' ' }, {}, false],
  ])('cache entry: %s', (_name, change, codes, usable) => {
    const entry = {
      asset_uri: 'asset://x',
      platform_task_code: 'sd_reference_transcode',
      asset_task_code: 'sd_asset_create',
      updated_time: formatLocalTimestamp(),
      ...change,
    };
    const current = {
      platform_task_code: 'sd_reference_transcode',
      asset_task_code: 'sd_asset_create',
      asset_task_code_configured: false,
      asset_group_enabled: true,
      ...codes,
    };
    expect(isUsableAssetUriEntry(entry, current)).toBe(usable);
  });

  it('without grouping registers "direct": no group task, no group id, and a grouped entry is not reused', async () => {
    api.file('/proj/a.png', 'bytes-a', 'image/png');
    const digest = md5Hex(new TextEncoder().encode('bytes-a'));
    files.set(
      fileKey(ASSET_URI_CACHE_FILE),
      JSON.stringify({ image: { [digest]: { asset_uri: 'asset://grouped', updated_time: formatLocalTimestamp() } } }),
    );
    await s2v_generate_reference_video(
      service(),
      generation({ image_paths: ['/proj/a.png'], whitelist_config: { asset_group_enabled: false } }),
    );
    expect(submitted('sd_asset_group_create')).toHaveLength(0);
    expect(submitted('sd_asset_create').map((body) => body.inputParams)).toEqual([
      { type: 'volc_asset', url: 'https://files.test/1/a.png', name: 'PROJ1', assetType: 'Image' },
    ]);
    expect(cacheFile().image[digest]).toMatchObject({ asset_uri: 'asset://a.png', asset_group_enabled: false });
    expect(files.has(fileKey(ASSET_GROUP_FILE))).toBe(false);
  });

  it('uploads audio and unlisted files plainly; listed ones and given URIs go as assets', async () => {
    api
      .file('/proj/voice.wav', 'wav', 'audio/wav')
      .file('/proj/a.png', 'a', 'image/png')
      .file('/proj/b.png', 'b', 'image/png')
      .file('/proj/long.mp4', 'v', 'video/mp4');
    await s2v_generate_reference_video(
      service(),
      generation({
        image_paths: ['/proj/a.png', '/proj/b.png'],
        video_paths: ['/proj/long.mp4', '/proj/long.mp4'],
        audio_paths: ['/proj/voice.wav'],
        asset_whitelist_paths: ['/proj/a.png', '/proj/voice.wav', '/proj/long.mp4'],
        pre_whitelisted_asset_uris: { ' /proj/long.mp4 ': 'asset://given', '/proj/b.png': ' ' },
        duration_seconds: 5,
        aspect_ratio: '9:16',
        mode: 'ref',
      }),
    );
    expect(submitted('sd_asset_create').map((body) => body.inputParams.assetType)).toEqual(['Image']);
    const inputs = lastVideoInputs();
    expect(inputs).toMatchObject({
      imageUrls: ['asset://a.png', expect.stringMatching(/^https:\/\/files\.test\/\d+\/b\.png$/)],
      videoUrls: ['asset://given', 'asset://given'],
      audioUrls: [expect.stringMatching(/^https:\/\/files\.test\/\d+\/voice\.wav$/)],
      videoReferenceDuration: 4,
      durationSeconds: 5,
      aspectRatio: '9:16',
      mode: 'ref',
    });
    expect(shell.callsOf('media_get_duration')).toEqual([{ path: '/proj/long.mp4' }]);
  });

  it('concurrent generations share one group and one registration per file, and the cache keeps every entry', async () => {
    api.file('/proj/a.png', 'bytes-a', 'image/png').file('/proj/b.png', 'bytes-b', 'image/png').file('/proj/c.png', 'bytes-c', 'image/png');
    await Promise.all([
      s2v_generate_reference_video(service(), generation({ image_paths: ['/proj/a.png'] })),
      s2v_generate_reference_video(service(), generation({ image_paths: ['/proj/b.png', '/proj/a.png'] })),
      s2v_generate_reference_video(service(), generation({ image_paths: ['/proj/c.png'] })),
    ]);
    expect(submitted('sd_asset_group_create')).toHaveLength(1);
    expect(
      submitted('sd_asset_create')
        .map((body) => body.inputParams.url)
        .sort(),
    ).toEqual([expect.stringMatching(/a\.png$/), expect.stringMatching(/b\.png$/), expect.stringMatching(/c\.png$/)]);
    expect(
      Object.values(cacheFile().image)
        .map((entry) => entry.asset_uri)
        .sort(),
    ).toEqual(['asset://a.png', 'asset://b.png', 'asset://c.png']);
  });

  it('a failed cache write fails its own registration only; the next one still writes', async () => {
    api.file('/proj/a.png', 'bytes-a', 'image/png').file('/proj/b.png', 'bytes-b', 'image/png');
    files.set(fileKey(ASSET_GROUP_FILE), JSON.stringify({ asset_group_id: 'G-old' }));
    failWrites = 1;
    const codes = {
      platform_task_code: 'sd_reference_transcode',
      asset_task_code: 'sd_asset_create',
      asset_task_code_configured: false,
      asset_group_enabled: true,
    };
    const register = (path: string) =>
      createOrReuseReferenceVideoAssetUri(service(), {
        ...codes,
        project_code: 'PROJ1',
        cache_project_id: PROJECT,
        media_path: path,
        media_type: 'image',
        asset_type: 'Image',
      });
    const [first, second] = await Promise.allSettled([register('/proj/a.png'), register('/proj/b.png')]);
    expect(first).toMatchObject({ status: 'rejected', reason: '写入项目文件失败' });
    expect(second).toMatchObject({ status: 'fulfilled', value: 'asset://b.png' });
    expect(Object.values(cacheFile().image).map((entry) => entry.asset_uri)).toEqual(['asset://b.png']);
  });

  // The group record may name the project's group and every asset registered in it: one that does
  // not read or parse is never taken for "no group", so no group task runs and the record stays.
  it.each([
    ['damaged', () => files.set(fileKey(ASSET_GROUP_FILE), '{"asset_group_id": "G-old",')],
    ['unreadable', () => failReads.add(fileKey(ASSET_GROUP_FILE))],
  ])('a %s group record refuses the generation before any cloud task and stays as it is', async (_, arrange) => {
    api.file('/proj/a.png', 'bytes-a', 'image/png');
    files.set(fileKey(ASSET_GROUP_FILE), '{"asset_group_id": "G-old",');
    arrange();
    const before = files.get(fileKey(ASSET_GROUP_FILE));
    await expect(s2v_generate_reference_video(service(), generation({ image_paths: ['/proj/a.png'] }))).rejects.toThrow(ASSET_GROUP_FILE);
    expect(submitted('sd_asset_group_create')).toHaveLength(0);
    expect(submitted('sd_asset_create')).toHaveLength(0);
    expect(api.requestsTo(/^\/member\/task\/submit$/)).toHaveLength(0);
    expect(files.get(fileKey(ASSET_GROUP_FILE))).toBe(before);
  });

  it('a group record that is not there is "no group": one is made and recorded', async () => {
    api.file('/proj/a.png', 'bytes-a', 'image/png');
    await s2v_generate_reference_video(service(), generation({ image_paths: ['/proj/a.png'] }));
    expect(submitted('sd_asset_group_create')).toHaveLength(1);
    expect(JSON.parse(files.get(fileKey(ASSET_GROUP_FILE))!)).toMatchObject({
      asset_group_id: 'G-sd_asset_group_create',
      platform_task_code: 'sd_reference_transcode',
    });
    expect(lastVideoInputs().imageUrls).toEqual(['asset://a.png']);
  });

  it('a damaged URI cache refuses the registration and stays', async () => {
    const damaged = '{"image": {"x": {"asset_uri": "asset://mine"}}';
    files.set(fileKey(ASSET_URI_CACHE_FILE), damaged);
    api.file('/proj/b.png', 'bytes-b', 'image/png');
    const registered = submitted('sd_asset_create').length;
    await expect(
      createOrReuseReferenceVideoAssetUri(service(), {
        platform_task_code: 'sd_reference_transcode',
        asset_task_code: 'sd_asset_create',
        asset_task_code_configured: false,
        asset_group_enabled: true,
        project_code: 'PROJ1',
        cache_project_id: PROJECT,
        media_path: '/proj/b.png',
        media_type: 'image',
        asset_type: 'Image',
      }),
    ).rejects.toThrow(ASSET_URI_CACHE_FILE);
    // Refused before the file is registered again: the cache that could not be read may hold it.
    expect(submitted('sd_asset_create')).toHaveLength(registered);
    expect(files.get(fileKey(ASSET_URI_CACHE_FILE))).toBe(damaged);
  });
});

describe('real-person retry', () => {
  const five = ['/proj/i1.png', '/proj/i2.png', '/proj/i3.png'];
  const clips = ['/proj/v1.mp4', '/proj/long.mp4'];
  const installFive = () => {
    for (const path of [...five, ...clips]) api.file(path, `bytes of ${path}`, path.endsWith('.png') ? 'image/png' : 'video/mp4');
  };

  it('is not tried with the auto-whitelist off: the refusal is rethrown at once', async () => {
    installFive();
    videoFailures = ['The input image contains a real person'];
    await expect(
      s2v_generate_reference_video(
        service(),
        generation({ auto_asset_whitelist: false, image_paths: five, video_paths: clips, asset_whitelist_paths: [five[0]] }),
      ),
    ).rejects.toThrow('The input image contains a real person');
    expect(submitted('sd_reference_transcode')).toHaveLength(1);
    expect(submitted('sd_asset_create')).toHaveLength(0);
  });

  it.each([
    ['with a project', PROJECT],
    ['without a project', null],
  ])('%s, sends all five pictures and clips as assets on the retry, the listed two registered once', async (_name, projectId) => {
    installFive();
    videoFailures = ['参考图片中检测到真人，请更换素材'];
    const result = await s2v_generate_reference_video_with_result(
      service(),
      generation({ cache_project_id: projectId, image_paths: five, video_paths: clips, asset_whitelist_paths: [five[0], clips[0]] }),
    );
    expect(result.videoUrl).toBe('https://cdn.test/clip.mp4');
    const [first, retry] = submitted('sd_reference_transcode').map((body) => body.inputParams);
    expect(first.imageUrls).toEqual(['asset://i1.png', expect.stringMatching(/^https:/), expect.stringMatching(/^https:/)]);
    expect(retry).toMatchObject({
      imageUrls: ['asset://i1.png', 'asset://i2.png', 'asset://i3.png'],
      videoUrls: ['asset://v1.mp4', 'asset://long.mp4'],
      videoReferenceDuration: 6,
    });
    expect(submitted('sd_asset_create')).toHaveLength(5);
    expect(submitted('sd_asset_group_create')).toHaveLength(1);
    expect(shell.callsOf('app_log').filter((args) => String(args.message).includes('real-person reference rejected'))).toHaveLength(1);
  });

  it.each([
    ['a second refusal', ['Real person in the reference image', 'Real person in the reference image'], undefined, 2],
    ['a refusal without a whitelist list (everything was registered)', ['Real person in the reference image'], null, 1],
    ['another failure', ['quota exceeded'], undefined, 1],
  ])('%s is rethrown', async (_name, failures, list, submissions) => {
    installFive();
    videoFailures = [...failures];
    const whitelist = list === null ? null : [five[0]];
    await expect(
      s2v_generate_reference_video(service(), generation({ image_paths: five, video_paths: clips, asset_whitelist_paths: whitelist })),
    ).rejects.toThrow(failures[0]);
    expect(submitted('sd_reference_transcode')).toHaveLength(submissions);
  });

  it('is not tried once the caller cancelled', async () => {
    installFive();
    videoFailures = ['The input video contains a real person'];
    await expect(
      s2v_generate_reference_video(
        service(),
        generation({ image_paths: five, asset_whitelist_paths: [], check_cancelled_callback: () => true }),
      ),
    ).rejects.toThrow('The input video contains a real person');
    expect(submitted('sd_reference_transcode')).toHaveLength(1);
  });
});
