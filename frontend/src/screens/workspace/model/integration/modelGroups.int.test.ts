// The model lists as the real fake cloud serves them, through the real configuration service
// and the readers: what a section would offer in each language.
import { describe, expect, it } from 'vitest';
import { createClientConfigService } from '../../../../services/client-config';
import { withFakeCloudAndPage } from '../../../../services/cloud-tasks/integration/harness';
import { readImageModelOptions } from '../imageModels';
import {
  assetConfigOf,
  autoWhitelistByDefault,
  readFreeVideoModelOptions,
  readVideoClipModelOptions,
  showsWhitelistArea,
  VIDEO_CLIP_MODEL_GROUP,
  FREE_VIDEO_MODEL_GROUP,
} from '../videoProfiles';

const env = withFakeCloudAndPage();

const IMAGE_GROUPS = [
  'premium_pipeline_asset_image_model_dropdown',
  'premium_pipeline_free_image_model_dropdown',
  'premium_pipeline_cover_image_model_dropdown',
  't2i_cover_image_model_dropdown',
  'ref_cover_image_model_dropdown',
  'ref_new_cover_image_model_dropdown',
  'i2i_character_dropdown',
  't2i_character_dropdown',
];

const items = (group: string, language = 'zh-CN') => {
  env.page.shell.answer('quorvel_auth_get_state', { token: env.cloud.token, userInfo: null });
  return createClientConfigService({ baseUrl: env.cloud.baseUrl, getAppVersion: async () => '3.3.2' }).getConfigItems({
    region: 'CN',
    language,
    group,
  });
};

describe('image model groups', () => {
  it.each(IMAGE_GROUPS)('%s offers three models in both languages, never the one without a task code', async (group) => {
    const zh = readImageModelOptions(await items(group), group);
    expect(zh.map((o) => [o.name, o.subtitle, o.service, o.task_code])).toEqual([
      ['NanoBanana 图像', '快速出图', 'nano_image', 'nanobanana_image'],
      ['Seedream 图像', '细节丰富', 'seedream', 'rh_image_generate'],
      ['未命名模型', '通用模型', 'zimage', 'character_image_comfy_zimage'],
    ]);
    const en = readImageModelOptions(await items(group, 'en-US'), group, 'Unnamed model');
    expect(en.map((o) => [o.name, o.subtitle])).toEqual([
      ['NanoBanana Image', 'Fast pictures'],
      ['Seedream Image', 'Rich detail'],
      ['Unnamed model', 'General model'],
    ]);
  });
});

describe('video model groups', () => {
  it('the clip models carry their profiles, kinds and whitelisting flags', async () => {
    const options = readVideoClipModelOptions(await items(VIDEO_CLIP_MODEL_GROUP));
    expect(options.map((o) => [o.name, o.profile_id, showsWhitelistArea(o), autoWhitelistByDefault(o)])).toEqual([
      ['Seedance 2.5', 'seedance-2.5-30s', true, true],
      ['万相 3.0', 'wan3-30s-1055', true, false],
      ['MiniMax H3 经济版', 'minimax-h3-cheap-15s', true, true],
      ['快乐马', 'standard-15s', false, false],
      ['可灵 Omni', 'standard-15s', false, true],
      ['当前生视频服务', 'standard-15s', true, true],
    ]);
    expect(assetConfigOf(options[0])).toEqual({
      asset_group_enabled: true,
      asset_group_task_code: 'volc_asset_group',
      asset_task_code: 'volc_asset',
    });
    expect(assetConfigOf(options[2])).toEqual({ asset_group_enabled: false });
    expect(options[5]).toMatchObject({ service: 'seedance', task_code: 'sd_reference', mode: 'reference_image' });
    expect(readVideoClipModelOptions(await items(VIDEO_CLIP_MODEL_GROUP, 'en-US')).map((o) => o.name)).toEqual([
      'Seedance 2.5',
      'Wan 3.0',
      'MiniMax H3 Economy',
      'Happy Horse',
      'Kling Omni',
      'Current video service',
    ]);
  });

  it('the free video models arrive as an object holding the list', async () => {
    const options = readFreeVideoModelOptions(await items(FREE_VIDEO_MODEL_GROUP));
    expect(options.map((o) => [o.name, o.task_code, o.profile_id, o.request_type, o.assetEnabled])).toEqual([
      ['Seedance 2.5 Pro', 'r2v_seedance_custom_cn', 'seedance-2.5-30s', 'bailian_video', true],
      ['万相 3.0', 'r2v_bailian_wan_30_cn', 'wan3-30s-1055', 'bailian_video', false],
      ['快乐马', 'r2v_happy_horse_10_cn', 'standard-15s', 'bailian_video', true],
      ['可灵 Omni', 't2v_kling_omni_video', 'standard-15s', 'bailian_video', undefined],
    ]);
  });
});
