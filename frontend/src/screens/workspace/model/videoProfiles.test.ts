import { describe, expect, it } from 'vitest';
import { createI18n } from '../../../i18n';
import { resolveReferenceVideoAssetWhitelistTaskCodes } from '../../../services/reference-media';
import {
  assetConfigOf,
  autoWhitelistByDefault,
  chosenFreeVideoModel,
  clampOutputDuration,
  groupPageProfile,
  outputDurationChoices,
  outputDurationRange,
  profileOfModel,
  profileOfTaskCode,
  profileOfVideoClipKey,
  readAssetFlags,
  readFlag,
  readFreeVideoModelOptions,
  readVideoClipModelOptions,
  referenceLimitsOf,
  showsWhitelistArea,
  supportsFirstLastFrames,
  videoClipModelKey,
  videoModelKind,
  videoModelTooltip,
  videoProfileFolders,
  videoProfileLimits,
  type VideoProfileId,
} from './videoProfiles';

describe('profile of a task code', () => {
  it.each<[string, unknown, VideoProfileId]>([
    ['r2v_minimax_h3_nukoai_cn', undefined, 'minimax-h3-cheap-15s'],
    ['r2v_minimax_h3_tencentcloud_vod_2k_cn', undefined, 'minimax-h3-cheap-15s'],
    ['r2v_minimax_h3_cheap_2k_cn', undefined, 'minimax-h3-cheap-15s'],
    ['r2v_bailian_wan_30_cn', undefined, 'wan3-30s-1055'],
    ['r2v_bailian_wan_30_en', undefined, 'wan3-30s-1055'],
    ['video_globalaiopc_wan30_720P', undefined, 'wan3-30s-1055'],
    ['r2v_seedance_25_volcengine_cn', undefined, 'seedance-2.5-30s'],
    ['r2v_seedance_25_volcengine_en', undefined, 'seedance-2.5-30s'],
    // The "wan" pattern: a word of its own, optionally with its version, then a separator, a digit or the end.
    ['wan3', undefined, 'wan3-30s-1055'],
    ['r2v_wan_x', undefined, 'wan3-30s-1055'],
    ['WAN30-', undefined, 'wan3-30s-1055'],
    ['i2v-Wan25', undefined, 'wan3-30s-1055'],
    ['swan', undefined, 'standard-15s'],
    ['r2v_wanx_cn', undefined, 'standard-15s'],
    ['r2v_happy_horse_10_cn', undefined, 'standard-15s'],
    ['', undefined, 'standard-15s'],
    // An explicit profile id wins only when it is one of the four.
    ['r2v_bailian_wan_30_cn', 'seedance-2.5-30s', 'seedance-2.5-30s'],
    ['anything', ' minimax-h3-cheap-15s ', 'minimax-h3-cheap-15s'],
    ['r2v_bailian_wan_30_cn', 'wan4-60s', 'wan3-30s-1055'],
  ])('%s (explicit %s): %s', (code, explicit, profile) => {
    expect(profileOfTaskCode(code, explicit)).toBe(profile);
  });

  it('consults a free-video model’s name only when the code gives the default', () => {
    expect(profileOfModel('r2v_custom_cn', 'Super SEEDANCE 2.5 Pro')).toBe('seedance-2.5-30s');
    expect(profileOfModel('r2v_custom_cn', 'Seedance 2.0')).toBe('standard-15s');
    expect(profileOfModel('r2v_minimax_h3_cheap_2k_cn', 'seedance 2.5')).toBe('minimax-h3-cheap-15s');
  });
});

describe('limits and durations', () => {
  it('a Wan 3.0 model offers 3..30 s and 10 images, 5 videos, 5 audios', () => {
    const profile = profileOfTaskCode('r2v_bailian_wan_30_cn');
    const range = outputDurationRange(profile);
    expect(range).toEqual({ min: 3, max: 30 });
    expect(outputDurationChoices(range)).toHaveLength(28);
    expect(videoProfileLimits(profile)).toMatchObject({ maxImages: 10, maxVideos: 5, maxAudios: 5 });
  });

  it('a model named Seedance 2.5 in any case with an unknown code gets the 30-second profile', () => {
    const profile = profileOfModel('unknown_code', 'seeDance 2.5 Fast');
    expect(profile).toBe('seedance-2.5-30s');
    expect(videoProfileLimits(profile)).toEqual({
      maxImages: 30,
      maxVideos: 10,
      maxAudios: 10,
      maxTotalVideoSeconds: 30,
      maxTotalAudioSeconds: 30,
    });
    expect(outputDurationRange(profile, 'seeDance 2.5 Fast')).toEqual({ min: 4, max: 30 });
  });

  it('the cheap MiniMax profile refuses any reference video', () => {
    expect(videoProfileLimits('minimax-h3-cheap-15s')).toEqual({
      maxImages: 9,
      maxVideos: 0,
      maxAudios: 3,
      maxTotalVideoSeconds: 0,
      maxTotalAudioSeconds: 15,
    });
  });

  it.each<[unknown, unknown, { min: number; max: number }]>([
    ['standard-15s', undefined, { min: 4, max: 15 }],
    ['minimax-h3-cheap-15s', 'MiniMax', { min: 4, max: 15 }],
    ['seedance-2.5-30s', undefined, { min: 4, max: 30 }],
    ['standard-15s', 'Seedance 2.5', { min: 4, max: 30 }],
    ['unknown', undefined, { min: 4, max: 15 }],
  ])('%s named %s: %o', (profile, name, range) => {
    expect(outputDurationRange(profile, name)).toEqual(range);
  });

  it.each([
    [20, 15],
    [2, 4],
    [10.4, 10],
    ['12', 12],
    ['later', 4],
    [undefined, 4],
  ])('a chosen %s becomes %i in 4..15', (seconds, clamped) => {
    expect(clampOutputDuration(seconds, { min: 4, max: 15 })).toBe(clamped);
  });

  it('unknown profiles have the default limits; only non-default profiles have folders', () => {
    expect(videoProfileLimits('nonsense')).toEqual(videoProfileLimits('standard-15s'));
    expect(videoProfileFolders('standard-15s')).toEqual({ groupScripts: '', videos: '', mergedVideos: '' });
    expect(videoProfileFolders('nonsense')).toEqual({ groupScripts: '', videos: '', mergedVideos: '' });
    expect(videoProfileFolders('wan3-30s-1055')).toEqual({
      groupScripts: 'assets/script/video_group_profiles/wan3-30s-1055',
      videos: 'output/videos/profiles/wan3-30s-1055',
      mergedVideos: 'output/merged_videos/profiles/wan3-30s-1055',
    });
  });
});

describe('flags', () => {
  it.each<[unknown, boolean | undefined]>([
    [true, true],
    [false, false],
    [1, true],
    [0, false],
    [2, undefined],
    ['true', true],
    [' FALSE ', false],
    ['yes', true],
    ['No', false],
    ['y', true],
    ['n', false],
    ['1', true],
    ['0', false],
    ['maybe', undefined],
    ['', undefined],
    [null, undefined],
    [undefined, undefined],
  ])('%o reads as %o', (value, flag) => {
    expect(readFlag(value)).toBe(flag);
  });

  it('takes each flag from the value object first, then the item, under either spelling', () => {
    expect(
      readAssetFlags(
        { asset_enabled: 'maybe', assetGroupEnabled: 0, asset_task_code: ' volc_asset ' },
        { assetEnabled: 'yes', asset_group_enabled: true, assetGroupTaskCode: 'volc_asset_group', asset_task_code: 'item_code' },
      ),
    ).toEqual({ assetEnabled: true, assetGroupEnabled: false, assetGroupTaskCode: 'volc_asset_group', assetTaskCode: 'volc_asset' });
    expect(readAssetFlags(null, { other: 1 })).toEqual({});
  });

  it('hands registration only the keys the model gave, or nothing', () => {
    expect(assetConfigOf({})).toBeUndefined();
    expect(assetConfigOf({ assetEnabled: false })).toBeUndefined();
    const config = assetConfigOf({ assetGroupEnabled: false, assetTaskCode: 'volc_asset' });
    expect(config).toEqual({ asset_group_enabled: false, asset_task_code: 'volc_asset' });
    expect(resolveReferenceVideoAssetWhitelistTaskCodes('sd_reference_transcode', config)).toMatchObject({
      asset_group_enabled: false,
      asset_task_code: 'volc_asset',
      asset_group_task_code: 'sd_asset_group_create',
    });
  });
});

describe('the clip model list of the group pages', () => {
  const reply = [
    {
      title: ' Seedance 2.5 ',
      subtitle: '30 秒',
      value: '{"service":"Bailian_Video","taskCode":"r2v_seedance_25_volcengine_cn","assetEnabled":"yes","asset_group_enabled":1}',
    },
    {
      name: 'Wan',
      service: 'bailian_video',
      video_task_code: 'r2v_custom',
      value: { video_mode: 'first_last_frame' },
      extra: '{"profileId":"wan3-30s-1055"}',
    },
    { key: 'kling_omni_video', taskCode: 'r2v_kling_30_omni_cn', generation_mode: 'text', profile_id: 'nonsense', asset_enabled: 'false' },
    { value: { title: 'From value', service: 's', task_code: 't' }, description: '说明' },
    { title: 'No code', service: 's' },
    { title: 'No service', task_code: 't' },
  ];

  it('reads every spelling, lower-cases the service and drops what cannot be submitted', () => {
    const options = readVideoClipModelOptions(reply);
    expect(options).toEqual([
      {
        name: 'Seedance 2.5',
        subtitle: '30 秒',
        description: '30 秒',
        service: 'bailian_video',
        task_code: 'r2v_seedance_25_volcengine_cn',
        mode: 'reference_image',
        profile_id: 'seedance-2.5-30s',
        assetEnabled: true,
        assetGroupEnabled: true,
      },
      {
        name: 'Wan',
        subtitle: '',
        description: '',
        service: 'bailian_video',
        task_code: 'r2v_custom',
        mode: 'first_last_frame',
        profile_id: 'wan3-30s-1055',
      },
      {
        name: 'kling_omni_video',
        subtitle: '',
        description: '',
        service: 'kling_omni_video',
        task_code: 'r2v_kling_30_omni_cn',
        mode: 'text',
        profile_id: 'standard-15s',
        assetEnabled: false,
      },
      {
        name: 'From value',
        subtitle: '',
        description: '说明',
        service: 's',
        task_code: 't',
        mode: 'reference_image',
        profile_id: 'standard-15s',
      },
    ]);
    expect(readVideoClipModelOptions({ premium_pipeline_video_clip_model_dropdown: reply })).toHaveLength(4);
  });

  it('keys options by service, task code, mode and name; a stored key maps to its option’s profile or its code’s', () => {
    const options = readVideoClipModelOptions(reply);
    expect(videoClipModelKey(options[1])).toBe('bailian_video::r2v_custom::first_last_frame::Wan');
    expect(profileOfVideoClipKey('bailian_video::r2v_custom::first_last_frame::Wan', options)).toBe('wan3-30s-1055');
    // A name of another interface language: the only option with that service, task code and mode.
    expect(profileOfVideoClipKey('bailian_video::r2v_custom::first_last_frame::万象', options)).toBe('wan3-30s-1055');
    // Another mode is another option; two options with the same three parts name none.
    expect(profileOfVideoClipKey('bailian_video::r2v_custom::reference_image::Wan', options)).toBe('standard-15s');
    const twins = [...options, { ...options[1], name: 'Wan fast', profile_id: 'seedance-2.5-30s' as const }];
    expect(profileOfVideoClipKey('bailian_video::r2v_custom::first_last_frame::万象', twins)).toBe('standard-15s');
    expect(profileOfVideoClipKey('bailian_video::r2v_custom::first_last_frame::Wan fast', twins)).toBe('seedance-2.5-30s');
    expect(profileOfVideoClipKey('gone::r2v_minimax_h3_cheap_2k_cn::reference_image::X', options)).toBe('minimax-h3-cheap-15s');
    expect(profileOfVideoClipKey('', options)).toBe('standard-15s');
  });
});

describe('the group page’s profile', () => {
  const selected = 'bailian_video::r2v_bailian_wan_30_cn::reference_image::Wan';
  const episode = { current_signature: 'abc' };
  it.each<[string, unknown, VideoProfileId]>([
    ['no stored state', undefined, 'wan3-30s-1055'],
    ['a state for the same selection', { selected_video_service_value: selected, parts: { 1: episode } }, 'wan3-30s-1055'],
    ['a state without a selection', { parts: { 1: episode } }, 'wan3-30s-1055'],
    ['another selection, nothing grouped yet', { selected_video_service_value: 'x', parts: {}, needs_regroup_parts: [] }, 'wan3-30s-1055'],
    ['another selection with groups', { selected_video_service_value: 'x', parts: { 1: episode } }, 'standard-15s'],
    ['another selection with episodes to regroup', { selected_video_service_value: 'x', needs_regroup_parts: [2] }, 'standard-15s'],
    [
      'another selection with per-profile groups only',
      { selected_video_service_value: 'x', profiles: { 'seedance-2.5-30s': { parts: { 1: episode }, needs_regroup_parts: [] } } },
      'standard-15s',
    ],
    [
      'another selection, but groups for this profile exist',
      { selected_video_service_value: 'x', parts: { 1: episode }, profiles: { 'wan3-30s-1055': { parts: { 1: episode } } } },
      'wan3-30s-1055',
    ],
    ['a state as JSON text', JSON.stringify({ selected_video_service_value: 'x', parts: { 1: episode } }), 'standard-15s'],
  ])('%s', (_name, state, profile) => {
    expect(groupPageProfile(selected, 'wan3-30s-1055', state)).toBe(profile);
  });

  it('groups stored under the selection’s name in another interface language are the selection’s', () => {
    const state = { selected_video_service_value: 'bailian_video::r2v_bailian_wan_30_cn::reference_image::万象', parts: { 1: episode } };
    const wan = {
      name: 'Wan',
      subtitle: '',
      description: '',
      service: 'bailian_video',
      task_code: 'r2v_bailian_wan_30_cn',
      mode: 'reference_image',
      profile_id: 'wan3-30s-1055' as const,
    };
    expect(groupPageProfile(selected, 'wan3-30s-1055', state)).toBe('wan3-30s-1055');
    expect(groupPageProfile(selected, 'wan3-30s-1055', state, [wan])).toBe('wan3-30s-1055');
    // With two options of that service, task code and mode the stored key names neither.
    expect(groupPageProfile(selected, 'wan3-30s-1055', state, [wan, { ...wan, name: 'Wan fast' }])).toBe('standard-15s');
    // Another mode is another selection.
    const otherMode = { ...state, selected_video_service_value: 'bailian_video::r2v_bailian_wan_30_cn::first_last_frame::万象' };
    expect(groupPageProfile(selected, 'wan3-30s-1055', otherMode)).toBe('standard-15s');
  });
});

describe('the free video model list', () => {
  it('reads a list or the object holding it; a task code is required', () => {
    const items = [
      { title: 'Seedance 2.5 Pro', value: { taskCode: 'r2v_custom_cn', requestType: 'volc_video', asset_enabled: 'n' } },
      { service: 'bailian_video', task_code: 'r2v_bailian_wan_30_cn', type: 'bailian_video', subtitle: '万相' },
      { value: '{"task_code":"r2v_happy_horse_10_cn","service":"happy_horse"}', extra: { profile_id: 'minimax-h3-cheap-15s' } },
      { name: 'No code', service: 's' },
    ];
    const options = readFreeVideoModelOptions({ premium_pipeline_free_video_model_dropdown: items });
    expect(options.map((o) => [o.name, o.task_code, o.profile_id, o.request_type, o.service, o.type, o.assetEnabled])).toEqual([
      ['Seedance 2.5 Pro', 'r2v_custom_cn', 'seedance-2.5-30s', 'volc_video', '', '', false],
      ['bailian_video', 'r2v_bailian_wan_30_cn', 'wan3-30s-1055', 'bailian_video', 'bailian_video', 'bailian_video', undefined],
      ['未命名模型', 'r2v_happy_horse_10_cn', 'minimax-h3-cheap-15s', 'happy_horse', 'happy_horse', '', undefined],
    ]);
    expect(readFreeVideoModelOptions(items)).toHaveLength(3);
    expect(readFreeVideoModelOptions([{ task_code: 't' }])[0]).toMatchObject({ request_type: 'bailian_video', name: '未命名模型' });
    expect(chosenFreeVideoModel(options, 'bailian_video')?.task_code).toBe('r2v_bailian_wan_30_cn');
    expect(chosenFreeVideoModel(options, 'gone')?.name).toBe('Seedance 2.5 Pro');
    expect(chosenFreeVideoModel([], 'x')).toBeUndefined();
  });
});

describe('model kinds', () => {
  const happy = { task_code: 'r2v_happy_horse_10_en' };
  const kling = { service: 'Kling_Omni_Video', task_code: 'anything' };
  const klingByCode = { task_code: 't2v_kling_omni_video' };
  const wan = { task_code: 'r2v_bailian_wan_30_cn', service: 'bailian_video' };

  it('tells what the reference areas offer', () => {
    expect([happy, kling, klingByCode, wan, undefined].map(videoModelKind)).toEqual([
      'happy-horse',
      'kling-omni',
      'kling-omni',
      'other',
      'other',
    ]);
    expect([happy, kling, wan].map(showsWhitelistArea)).toEqual([false, false, true]);
    expect([happy, kling, wan].map(supportsFirstLastFrames)).toEqual([false, true, true]);
    expect(referenceLimitsOf(happy)).toEqual({
      maxImages: 9,
      maxVideos: 0,
      maxAudios: 0,
      maxTotalVideoSeconds: 0,
      maxTotalAudioSeconds: 0,
    });
    expect(referenceLimitsOf(wan).maxImages).toBe(10);
    expect(referenceLimitsOf({ ...wan, profile_id: 'minimax-h3-cheap-15s' }).maxVideos).toBe(0);
  });

  it.each([
    ['a Happy Horse model', happy, false],
    ['a Happy Horse model that asks for it', { ...happy, assetEnabled: true }, true],
    ['another model', wan, true],
    ['another model that declines', { ...wan, assetEnabled: false }, false],
  ])('automatic whitelisting for %s: %s', (_name, model, on) => {
    expect(autoWhitelistByDefault(model)).toBe(on);
  });

  it('gives the Happy Horse tooltip or the limits of the model, in both languages', () => {
    const zh = createI18n('zh-CN');
    const en = createI18n('en-US');
    const text = (i18n: typeof zh, model: Parameters<typeof videoModelTooltip>[0]) => {
      const tip = videoModelTooltip(model);
      return i18n.t(tip.key, { defaultValue: tip.defaultValue, ...tip.values });
    };
    expect(text(zh, happy)).toBe('快乐马最多支持 9 张参考图片，不需要报白，不支持音频或视频参考。');
    expect(text(zh, wan)).toBe(
      '当前模型最多支持 10 张图片、5 个视频、5 个音频；所有参考视频总时长不超过 15 秒，所有参考音频总时长不超过 15 秒。',
    );
    expect(text(zh, { task_code: 'r2v_minimax_h3_cheap_2k_cn' })).toContain('0 个视频');
    expect(text(en, wan)).toContain('10 images, 5 videos and 5 audio clips');
    // The built-in default and the Chinese table agree.
    const tip = videoModelTooltip(wan);
    expect(zh.t(tip.key, tip.values)).toBe(zh.t('x.missing', { defaultValue: tip.defaultValue, ...tip.values }));
  });
});
