import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import {
  authApi,
  clientConfigApi,
  frontendLog,
  mediaApi,
  memberApi,
  payApi,
  settingsApi,
  styleApi,
  subscriptionApi,
  sumReferenceVideoDuration,
  type AppSettings,
} from '.';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});
afterEach(() => {
  vi.restoreAllMocks();
});

const settings: AppSettings = {
  projectStorageDir: null,
  showInTray: true,
  minimizeToTrayOnClose: false,
  launchOnStartup: false,
  silentStartup: false,
};

type Row = [name: string, call: () => Promise<unknown>, command: string, args: Record<string, unknown>];

// Each wrapper: the command it sends and the exact argument object (keys with an undefined
// value count as left out, as they are once the arguments travel as JSON).
const rows: Row[] = [
  ['settings get', () => settingsApi.get(), 'get_settings', {}],
  ['projects root', () => settingsApi.getProjectsRoot(), 'get_projects_root', {}],
  ['settings save', () => settingsApi.save(settings), 'save_settings', { settings }],
  ['restart', () => settingsApi.restart(), 'restart_app', {}],
  ['check updates', () => settingsApi.checkUpdates(), 'check_for_updates', {}],
  ['open external', () => settingsApi.openExternal('https://a.example/x'), 'open_external', { url: 'https://a.example/x' }],
  ['set auto launch', () => settingsApi.setAutoLaunch(true), 'set_auto_launch', { enabled: true }],
  ['auto launch status', () => settingsApi.getAutoLaunchStatus(), 'get_auto_launch_status', {}],
  ['pick directory', () => settingsApi.pickDirectory('/home/u'), 'pick_directory', { defaultPath: '/home/u' }],
  [
    'login password',
    () => authApi.loginPassword({ username: 'u', password: 'p' }),
    'quorvel_auth_login',
    { payload: { username: 'u', password: 'p' } },
  ],
  ['login sms', () => authApi.sendLoginSmsCode('138'), 'quorvel_auth_send_login_sms_code', { phone: '138' }],
  [
    'login phone',
    () => authApi.loginPhone({ phone: '138', smsCode: '1' }),
    'quorvel_auth_login_phone',
    { payload: { phone: '138', smsCode: '1' } },
  ],
  ['register sms', () => authApi.sendRegisterSmsCode('139'), 'quorvel_auth_send_register_sms_code', { phone: '139' }],
  [
    'register phone',
    () => authApi.registerPhone({ subjectType: 'personal', username: 'u', phone: '1', smsCode: '2', password: 'p', nickname: 'n' }),
    'quorvel_auth_register_phone',
    { payload: { subjectType: 'personal', username: 'u', phone: '1', smsCode: '2', password: 'p', nickname: 'n' } },
  ],
  [
    'register email',
    () => authApi.registerEmail({ email: 'a@b.c', password: 'p', appUrl: 'https://app.example' }),
    'quorvel_auth_register_email',
    { payload: { email: 'a@b.c', password: 'p', appUrl: 'https://app.example' } },
  ],
  ['recharge handoff', () => authApi.createRechargeHandoff(), 'quorvel_auth_create_recharge_handoff', {}],
  ['auth state', () => authApi.getState(), 'quorvel_auth_get_state', {}],
  ['refresh session', () => authApi.refreshSession(), 'quorvel_auth_refresh_session', {}],
  ['logout', () => authApi.logout(), 'quorvel_auth_logout', {}],
  ['validate token', () => authApi.validateToken(), 'quorvel_auth_validate_token', {}],
  ['base url', () => authApi.getBaseUrl(), 'quorvel_get_base_url', {}],
  ['balance', () => memberApi.getBalance(), 'quorvel_member_get_balance', {}],
  ['transactions, defaults', () => memberApi.getTransactions(), 'quorvel_member_get_transactions', { pageNum: 1, pageSize: 10 }],
  [
    'transactions, filters',
    () => memberApi.getTransactions(2, 20, { keyword: 'k', includeRecharge: false }),
    'quorvel_member_get_transactions',
    { pageNum: 2, pageSize: 20, keyword: 'k', includeRecharge: false },
  ],
  ['pricing tips', () => memberApi.getConsumePricingTips(), 'quorvel_member_get_consume_pricing_tips', {}],
  ['voices, default language', () => memberApi.getVoices(), 'quorvel_member_get_voices', { languageCode: 'zh-CN' }],
  ['voices, English', () => memberApi.getVoices('en-US'), 'quorvel_member_get_voices', { languageCode: 'en-US' }],
  [
    'create voice',
    () => memberApi.createVoice({ voiceName: 'v', gender: 'f', voiceGroup: 'g', style: 's', description: 'd', voiceUrl: 'u' }),
    'quorvel_member_create_voice',
    { payload: { voiceName: 'v', gender: 'f', voiceGroup: 'g', style: 's', description: 'd', voiceUrl: 'u' } },
  ],
  [
    'wechat order',
    () => payApi.createWechatQrCode({ memberId: 7, amountYuan: 9.9, subject: 's', planCode: 'p' }),
    'quorvel_pay_create_wechat_qrcode',
    { memberId: 7, amountYuan: 9.9, subject: 's', planCode: 'p' },
  ],
  ['wechat query', () => payApi.queryWechatOrder('O1'), 'quorvel_pay_query_wechat_order', { orderNo: 'O1' }],
  ['products', () => subscriptionApi.listProducts(), 'quorvel_subscription_list_products', {}],
  ['current subscription', () => subscriptionApi.getCurrent(), 'quorvel_subscription_get_current', {}],
  [
    'subscription order',
    () => subscriptionApi.createOrder({ productCode: 'pro', idempotencyKey: 'k' }),
    'quorvel_subscription_create_order',
    { payload: { productCode: 'pro', idempotencyKey: 'k' } },
  ],
  ['get order', () => subscriptionApi.getOrder('O2'), 'quorvel_subscription_get_order', { orderNo: 'O2' }],
  ['list orders, defaults', () => subscriptionApi.listOrders(), 'quorvel_subscription_list_orders', { pageNum: 1, pageSize: 10 }],
  ['list orders', () => subscriptionApi.listOrders(3, 5), 'quorvel_subscription_list_orders', { pageNum: 3, pageSize: 5 }],
  ['close order', () => subscriptionApi.closeOrder('O3'), 'quorvel_subscription_close_order', { orderNo: 'O3' }],
  [
    'config value',
    () => clientConfigApi.get('pay_order_prices', { forceRefresh: true }),
    'quorvel_config_get',
    { configKey: 'pay_order_prices', forceRefresh: true },
  ],
  [
    'select style',
    () => clientConfigApi.getSelectStyle({ forceRefresh: false, region: 'EN' }),
    'quorvel_config_get_select_style',
    { forceRefresh: false, region: 'EN' },
  ],
  ['style list', () => styleApi.list(), 'quorvel_style_list', {}],
  ['style copy', () => styleApi.copyToCustom(5), 'quorvel_style_copy_to_custom', { id: 5 }],
  [
    'style save, local override',
    () => styleApi.saveCustom({ name: 'n', imagePath: '/i.png', isLocalOverride: true, remoteId: 9, originalName: 'o' }),
    'quorvel_style_save_custom',
    { name: 'n', imagePath: '/i.png', isLocalOverride: true, remoteId: 9, originalName: 'o' },
  ],
  ['style delete', () => styleApi.deleteCustom({ name: 'n' }), 'quorvel_style_delete_custom', { name: 'n' }],
  ['tool paths', () => mediaApi.getToolPaths(), 'media_get_tool_paths', {}],
  ['dimensions', () => mediaApi.getVideoDimensions('v.mp4'), 'media_get_video_dimensions', { videoFile: 'v.mp4' }],
  ['metadata', () => mediaApi.getVideoMetadata('v.mp4'), 'media_get_video_metadata', { videoFile: 'v.mp4' }],
  ['duration', () => mediaApi.getDuration('v.mp4'), 'media_get_duration', { path: 'v.mp4' }],
  ['audio duration', () => mediaApi.getAudioDuration('a.wav'), 'media_get_audio_duration', { audioFile: 'a.wav' }],
  ['modified time', () => mediaApi.getFileModifiedTimeMs('f'), 'media_get_file_modified_time_ms', { path: 'f' }],
  ['has audio', () => mediaApi.hasAudioStream('v.mp4'), 'media_has_audio_stream', { videoFile: 'v.mp4' }],
  [
    'extract audio',
    () => mediaApi.extractAudioTrackToWav('v.mp4', 'a.wav'),
    'media_extract_audio_track_to_wav',
    { videoFile: 'v.mp4', outputAudio: 'a.wav' },
  ],
  [
    'side by side',
    () => mediaApi.mergeImagesSideBySide('l.png', 'r.png', 'o.png'),
    'media_merge_images_side_by_side',
    { leftImage: 'l.png', rightImage: 'r.png', outputImage: 'o.png' },
  ],
  [
    'contact sheet',
    () => mediaApi.mergeImagesContactSheet(['a', 'b'], 'o.png'),
    'media_merge_images_contact_sheet',
    { imageFiles: ['a', 'b'], outputImage: 'o.png' },
  ],
  [
    'reference video, default length',
    () => mediaApi.createReferenceVideoFromImageAndAudio('i.png', 'a.wav', 'o.mp4'),
    'media_create_reference_video_from_image_and_audio',
    { imageFile: 'i.png', audioFile: 'a.wav', outputVideo: 'o.mp4', maxDurationSeconds: 4 },
  ],
  [
    'subtitles, options left out',
    () => mediaApi.mergeVideoWithSubtitles('i.mp4', 's.srt', 'o.mp4'),
    'media_merge_video_with_subtitles',
    { inputVideo: 'i.mp4', srtFile: 's.srt', outputVideo: 'o.mp4' },
  ],
  [
    'subtitles, options given',
    () => mediaApi.mergeVideoWithSubtitles('i.mp4', 's.srt', 'o.mp4', { fontSize: 30, subtitleMaxWidthRatio: 0.8 }),
    'media_merge_video_with_subtitles',
    { inputVideo: 'i.mp4', srtFile: 's.srt', outputVideo: 'o.mp4', fontSize: 30, subtitleMaxWidthRatio: 0.8 },
  ],
  [
    'concat preprocess, no options',
    () => mediaApi.preprocessVideoForConcat('i.mp4', 'o.mp4'),
    'media_preprocess_video_for_concat',
    { inputVideo: 'i.mp4', outputVideo: 'o.mp4', srtFile: null, targetWidth: null, targetHeight: null },
  ],
  [
    'concat preprocess, options',
    () => mediaApi.preprocessVideoForConcat('i.mp4', 'o.mp4', { srtFile: 's.srt', fontSize: 20, targetWidth: 720, targetHeight: null }),
    'media_preprocess_video_for_concat',
    { inputVideo: 'i.mp4', outputVideo: 'o.mp4', srtFile: 's.srt', fontSize: 20, targetWidth: 720, targetHeight: null },
  ],
  [
    'segments, no options',
    () => mediaApi.preprocessVideoSegments('i.mp4', 'dir', 'stem'),
    'media_preprocess_video_segments',
    {
      inputVideo: 'i.mp4',
      outputDir: 'dir',
      outputFileStem: 'stem',
      segmentSeconds: 300,
      minSegmentSeconds: null,
      targetWidth: null,
      targetHeight: null,
    },
  ],
  [
    'segments, null seconds take the default',
    () => mediaApi.preprocessVideoSegments('i.mp4', 'dir', 'stem', { segmentSeconds: null, minSegmentSeconds: 5 }),
    'media_preprocess_video_segments',
    {
      inputVideo: 'i.mp4',
      outputDir: 'dir',
      outputFileStem: 'stem',
      segmentSeconds: 300,
      minSegmentSeconds: 5,
      targetWidth: null,
      targetHeight: null,
    },
  ],
  [
    'video label',
    () => mediaApi.applyVideoLabel('i.mp4', 'o.mp4', { text: 'EP01', fontSize: 24 }),
    'media_apply_video_label',
    { inputVideo: 'i.mp4', outputVideo: 'o.mp4', text: 'EP01', fontSize: 24 },
  ],
  ['concat', () => mediaApi.concatVideos(['a', 'b'], 'o.mp4'), 'media_concat_videos', { videoFiles: ['a', 'b'], outputFile: 'o.mp4' }],
  [
    'audio speed, default',
    () => mediaApi.changeAudioSpeed('i.wav', 'o.wav'),
    'media_change_audio_speed',
    { inputAudio: 'i.wav', outputAudio: 'o.wav', speedFactor: 1.25 },
  ],
  [
    'audio speed, explicit null stays null',
    () => mediaApi.changeAudioSpeed('i.wav', 'o.wav', null),
    'media_change_audio_speed',
    { inputAudio: 'i.wav', outputAudio: 'o.wav', speedFactor: null },
  ],
  [
    'pad video, defaults',
    () => mediaApi.padVideoToDuration('v.mp4'),
    'media_pad_video_to_duration',
    { videoFile: 'v.mp4', targetDuration: 2.1, minDuration: 2 },
  ],
  [
    'trim video by audio',
    () => mediaApi.trimVideoByAudioDuration('v.mp4', 'a.wav'),
    'media_trim_video_by_audio_duration',
    { videoFile: 'v.mp4', audioFile: 'a.wav' },
  ],
  [
    'first frame',
    () => mediaApi.extractFirstFrame('v.mp4', 'f.png'),
    'media_extract_first_frame',
    { videoFile: 'v.mp4', outputImage: 'f.png' },
  ],
  ['last frame', () => mediaApi.extractLastFrame('v.mp4'), 'media_extract_last_frame', { videoFile: 'v.mp4' }],
  [
    'pad audio, empty options',
    () => mediaApi.padAudioToMinDuration('a.wav', {}),
    'media_pad_audio_to_min_duration',
    { audioFile: 'a.wav', minDuration: 2.1, fadeOutDuration: 100 },
  ],
  [
    'pad audio, nulls take the defaults',
    () => mediaApi.padAudioToMinDuration('a.wav', { outputAudio: 'o.wav', minDuration: null, fadeOutDuration: null }),
    'media_pad_audio_to_min_duration',
    { audioFile: 'a.wav', outputAudio: 'o.wav', minDuration: 2.1, fadeOutDuration: 100 },
  ],
  [
    'trim audio, default length',
    () => mediaApi.trimAudioToDuration('a.wav'),
    'media_trim_audio_to_duration',
    { audioFile: 'a.wav', maxDuration: 4 },
  ],
  [
    'trim audio, length then output',
    () => mediaApi.trimAudioToDuration('a.wav', 6, 'o.wav'),
    'media_trim_audio_to_duration',
    { audioFile: 'a.wav', outputAudio: 'o.wav', maxDuration: 6 },
  ],
  ['frame count, default fps', () => mediaApi.calculateFrameCount(2), 'media_calculate_frame_count', { durationSeconds: 2, fps: 24 }],
  [
    'duration from file name',
    () => mediaApi.getAudioDurationFromFilename('x_2.5s.wav'),
    'media_get_audio_duration_from_filename',
    { audioFilename: 'x_2.5s.wav' },
  ],
  ['split subtitle, default width', () => mediaApi.splitSubtitleText('t'), 'media_split_subtitle_text', { text: 't', maxChars: 15 }],
  [
    'srt entries, defaults',
    () => mediaApi.generateSrtEntries(['a'], 3),
    'media_generate_srt_entries',
    { segments: ['a'], totalDuration: 3, startIndex: 1, startOffset: 0 },
  ],
];

describe('native command wrappers', () => {
  it.each(rows)('%s', async (_name, call, command, args) => {
    shell.answer(command, 'answer');
    await call();
    expect(shell.calls).toHaveLength(1);
    expect(shell.calls[0].command).toBe(command);
    // Exact: no extra keys with a value, and every expected key present with its value.
    const sent = Object.fromEntries(Object.entries(shell.calls[0].args).filter(([, v]) => v !== undefined));
    expect(sent).toStrictEqual(args);
  });

  it('passes the answer through and a native failure unchanged', async () => {
    shell.answer('media_get_video_metadata', { duration: 2, width: 1, height: 1, fileSizeBytes: 3, frameRate: null });
    await expect(mediaApi.getVideoMetadata('v.mp4')).resolves.toEqual({
      duration: 2,
      width: 1,
      height: 1,
      fileSizeBytes: 3,
      frameRate: null,
    });
    shell.answer('media_get_duration', () => {
      throw 'ffprobe 运行失败';
    });
    await expect(mediaApi.getDuration('v.mp4')).rejects.toBe('ffprobe 运行失败');
  });
});

describe('openExternal', () => {
  it.each([
    ['a mail-to address', 'mailto:a@b.c', 'Unsupported URL scheme'],
    ['a file address', 'file:///etc/passwd', 'Unsupported URL scheme'],
    ['a script address', 'javascript:alert(1)', 'Unsupported URL scheme'],
    ['text that is no URL', 'not a url', 'Invalid URL'],
    ['a relative path', '/docs/a', 'Invalid URL'],
  ])('refuses %s and sends nothing', async (_name, url, message) => {
    await expect(settingsApi.openExternal(url)).rejects.toThrow(message);
    expect(shell.calls).toEqual([]);
  });

  it('passes an HTTPS address written in capitals', async () => {
    shell.answer('open_external', true);
    await settingsApi.openExternal('HTTPS://EXAMPLE.COM/Terms');
    expect(shell.callsOf('open_external')).toEqual([{ url: 'HTTPS://EXAMPLE.COM/Terms' }]);
  });
});

describe('sumReferenceVideoDuration', () => {
  it('probes each path once, counts every listing and skips empty entries', async () => {
    const probe = vi.fn(async () => 1.2);
    await expect(sumReferenceVideoDuration(['a.mp4', ' a.mp4 ', '', '  ', null], probe)).resolves.toBe(3);
    expect(probe).toHaveBeenCalledTimes(1);
    expect(probe).toHaveBeenCalledWith('a.mp4');
  });

  it('probes through the duration command by default', async () => {
    shell.answer('media_get_duration', (args) => ({ duration: args.path === 'a.mp4' ? 2 : 0.5 }));
    await expect(sumReferenceVideoDuration(['a.mp4', 'b.mp4'])).resolves.toBe(3);
    expect(shell.callsOf('media_get_duration')).toEqual([{ path: 'a.mp4' }, { path: 'b.mp4' }]);
  });

  it.each([
    ['an empty list', [], [], 0],
    ['rounding noise does not add a second', ['a', 'b', 'c'], [0.7, 0.1, 0.2], 1],
    ['whole seconds stay whole', ['a', 'b'], [2, 3], 5],
  ])('%s', async (_name, paths, lengths, expected) => {
    const byPath = new Map(paths.map((path, i) => [path, lengths[i]]));
    await expect(sumReferenceVideoDuration(paths, async (path) => byPath.get(path))).resolves.toBe(expected);
  });

  it.each([
    ['negative', -1],
    ['not finite', Number.POSITIVE_INFINITY],
    ['not a number', '2'],
    ['missing', undefined],
  ])('fails on a %s length', async (_name, length) => {
    await expect(sumReferenceVideoDuration(['ok.mp4', 'bad.mp4'], async (p) => (p === 'bad.mp4' ? length : 1))).rejects.toThrow(
      'Invalid reference video duration: bad.mp4',
    );
  });

  it('passes a probe failure through', async () => {
    await expect(
      sumReferenceVideoDuration(['a'], async () => {
        throw new Error('no such file');
      }),
    ).rejects.toThrow('no such file');
  });
});

describe('frontendLog', () => {
  const sentMessage = () => shell.callsOf('app_log')[0].message as string;

  beforeEach(() => {
    shell.answer('app_log', true);
  });

  it('writes the level, the message unchanged without a payload, and the default target', async () => {
    await frontendLog.warn('plain');
    expect(shell.callsOf('app_log')).toEqual([{ level: 'warn', message: 'plain', target: 'frontend' }]);
  });

  it.each(['trace', 'debug', 'info', 'warn', 'error'] as const)('%s writes its own level and target', async (level) => {
    await frontendLog[level]('m', undefined, 'frontend.video-clip');
    expect(shell.callsOf('app_log')).toEqual([{ level, message: 'm', target: 'frontend.video-clip' }]);
  });

  it('redacts credential-like keys at any depth, inside lists too, and keeps the rest', async () => {
    const payload = {
      request: { url: 'https://h/p', headers: { Authorization: 'Bearer abc', accept: 'json' } },
      session: { accessToken: 'tok', user: 'u' },
      attempts: [{ password: 'pw', step: 1 }, { clientSecret: 's', step: 2 }, 'plain'],
      AWS_CREDENTIALS: { key: 'k' },
      when: new Date(0),
    };
    await frontendLog.info('[Task] submit', payload);
    const message = sentMessage();
    expect(message.startsWith('[Task] submit ')).toBe(true);
    expect(JSON.parse(message.slice('[Task] submit '.length))).toEqual({
      request: { url: 'https://h/p', headers: { Authorization: '[REDACTED]', accept: 'json' } },
      session: { accessToken: '[REDACTED]', user: 'u' },
      attempts: [{ password: '[REDACTED]', step: 1 }, { clientSecret: '[REDACTED]', step: 2 }, 'plain'],
      AWS_CREDENTIALS: '[REDACTED]',
      when: '1970-01-01T00:00:00.000Z',
    });
    for (const secret of ['abc', 'tok', 'pw', '"s"', '"k"']) expect(message).not.toContain(secret);
    // The caller's payload is not touched.
    expect(payload.session.accessToken).toBe('tok');
  });

  it('cuts a long payload to 50,000 characters', async () => {
    await frontendLog.info('big', { text: 'x'.repeat(60_000) });
    const message = sentMessage();
    expect(message).toBe(`big ${`{"text":"${'x'.repeat(60_000)}`.slice(0, 50_000)}...[TRUNCATED]`);
  });

  it('keeps a payload of exactly 50,000 characters whole', async () => {
    const text = 'y'.repeat(50_000 - '{"t":""}'.length);
    await frontendLog.info('edge', { t: text });
    expect(sentMessage()).toBe(`edge {"t":"${text}"}`);
  });

  it('notes a payload that cannot be written as JSON', async () => {
    const circular: Record<string, unknown> = { name: 'n' };
    circular.self = circular;
    await frontendLog.error('loop', circular);
    expect(sentMessage()).toMatch(/^loop \[payload stringify failed: .*circular.*\]$/i);
    await frontendLog.error('bigint', { n: 1n });
    expect(shell.callsOf('app_log')[1].message).toMatch(/^bigint \[payload stringify failed: .+\]$/);
  });

  it('writes a shared, non-circular object each time it occurs', async () => {
    const shared = { a: 1 };
    await frontendLog.info('shared', { x: shared, y: [shared] });
    expect(sentMessage()).toBe('shared {"x":{"a":1},"y":[{"a":1}]}');
  });

  it('falls back to the console when app_log fails, and never fails itself', async () => {
    const failure = 'logger gone';
    shell.answer('app_log', () => {
      throw failure;
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    const payload = { step: 1 };
    await expect(frontendLog.error('broke', payload, 'frontend.task-service')).resolves.toBeUndefined();
    await expect(frontendLog.info('fine')).resolves.toBeUndefined();
    expect(error).toHaveBeenCalledWith('[frontend.task-service] broke', payload, failure);
    expect(log).toHaveBeenCalledWith('[frontend] fine', undefined, failure);
  });
});
