import { describe, expect, it } from 'vitest';
import { isKlingOmniTaskCode, readSupplementModelOptions, SUPPLEMENT_MODEL_GROUP } from './modelOptions';

describe('clip revision models', () => {
  const items = [
    { code: 'kling', title: '可灵 Omni', value: '{"service":"kling_omni_video","taskCode":"r2v_kling_30_omni_cn"}' },
    {
      code: 'wan',
      title: '万相 3.0',
      value: { service: 'bailian_video', task_code: 'r2v_bailian_wan_30_cn', assetEnabled: false, type: 'video' },
    },
    {
      code: 'seedance',
      value: { title: 'Seedance', service: 'bailian_video', taskCode: 'r2v_seedance_custom_cn', requestType: 'seedance_req' },
      extra: { profileId: 'seedance-2.5-30s', type: 'extra_type', asset_group_enabled: 1, assetTaskCode: 'extra_asset' },
      assetTaskCode: 'item_asset',
    },
    { code: 'named_by_code', value: { service: 's', taskCode: 'c', profile_id: 'nonsense' } },
    { code: 'no_task_code', title: '缺任务', value: { service: 'bailian_video' } },
    { code: 'no_service', title: '缺服务', value: { taskCode: 'x' } },
  ];

  it('reads name, service, task code, profile, request type, type and whitelisting; skips items missing service or code', () => {
    const options = readSupplementModelOptions(items);
    expect(options.map((o) => [o.name, o.service, o.task_code, o.profileId, o.request_type, o.type])).toEqual([
      ['可灵 Omni', 'kling_omni_video', 'r2v_kling_30_omni_cn', 'standard-15s', 'kling_omni_video', ''],
      ['万相 3.0', 'bailian_video', 'r2v_bailian_wan_30_cn', 'wan3-30s-1055', 'bailian_video', 'video'],
      ['Seedance', 'bailian_video', 'r2v_seedance_custom_cn', 'seedance-2.5-30s', 'seedance_req', 'extra_type'],
      ['named_by_code', 's', 'c', 'standard-15s', 's', ''],
    ]);
    expect(options[0].assetEnabled).toBeUndefined();
    expect(options[1].assetEnabled).toBe(false);
    // The item's own setting wins over the extra's; the extra fills what the others leave open.
    expect(options[2]).toMatchObject({ assetGroupEnabled: true, assetTaskCode: 'item_asset' });
  });

  it('takes the list from an object holding it under the group code', () => {
    expect(readSupplementModelOptions({ [SUPPLEMENT_MODEL_GROUP]: items.slice(0, 1) }).map((o) => o.name)).toEqual(['可灵 Omni']);
    expect(readSupplementModelOptions(null)).toEqual([]);
  });

  it.each([
    ['r2v_kling_30_omni_cn', true],
    ['r2v_kling_30_omni_en', true],
    ['t2v_kling_omni_video', true],
    ['r2v_kling_30_cn', false],
    ['r2v_bailian_wan_30_cn', false],
  ])('%s runs as a Kling omni task: %s', (code, kling) => {
    expect(isKlingOmniTaskCode(code)).toBe(kling);
  });
});
