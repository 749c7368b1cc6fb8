import { describe, expect, it } from 'vitest';
import { fakeAssetStore, writesOf } from '../../../../test/assetStore';
import { claimEpisodes, groupSignature, readEpisodeGroupState, readGroupShots, type GroupReferenceContext } from '../../../groups';
import { saveEditedGroups, type SaveEditedGroupsEnv } from './saveEditedGroups';

// Saving the groups editor over an in-memory project: what is refused, written and kept.

const storyboard = (episode: number, shots: number) =>
  JSON.stringify({
    chapters: [{ scenes: Array.from({ length: shots }, (_, i) => ({ scene_number: `EP0${episode}_SC0${i + 1}`, duration: 3 })) }],
  });

const SHOTS = [
  ...readGroupShots('voice_scenes_out_part01.json', storyboard(1, 4), {}, ''),
  ...readGroupShots('voice_scenes_out_part02.json', storyboard(2, 2), {}, ''),
];

const EP01_OLD = { '1': { group: ['EP01_SC01', 'EP01_SC02'] }, '2': { group: ['EP01_SC03', 'EP01_SC04'] } };
const EP02 = { '1': { group: ['EP02_SC01', 'EP02_SC02'] } };
const MANUAL = {
  prompt: '我改过的提示词',
  reference_asset_infos: [{ path: 'assets/a.png' }],
  reference_selection_manual: true,
  updated_at: 5,
};

const state = (signature: string, generatedAt: number) => ({
  current_signature: signature,
  current_mode: '凑足 15 秒一组',
  current_profile_id: 'standard-15s',
  current_generated_at: generatedAt,
  confirmed_signature: signature,
  confirmed_mode: '凑足 15 秒一组',
  confirmed_profile_id: 'standard-15s',
  confirmed_generated_at: generatedAt,
  confirmed_at: generatedAt,
});

async function setup() {
  const store = fakeAssetStore({
    'assets/script/video_group_part01.json': JSON.stringify(EP01_OLD),
    'assets/script/video_group_part02.json': JSON.stringify(EP02),
    'assets/script/video_group_prompt_part01.json': JSON.stringify({ '1': MANUAL }),
    'assets/script/video_group_prompt_part02.json': JSON.stringify({ '1': MANUAL }),
    'assets/script/video_group_confirmation.json': JSON.stringify({
      selected_video_service_value: 'sd',
      parts: { '1': state(await groupSignature(EP01_OLD), 111), '2': state(await groupSignature(EP02), 222) },
      needs_regroup_parts: [],
    }),
  });
  const log = { toasts: [] as string[], statuses: [] as string[][], announced: [] as string[][], reloads: 0 };
  const env: SaveEditedGroupsEnv = {
    projectId: 'p-1',
    language: 'zh',
    profile: 'standard-15s',
    store,
    sectionStates: {},
    seeding: {
      referenceContext: async () => ({ projectPath: '/projects/p-1' }) as unknown as GroupReferenceContext,
      systemPromptOf: (group) => `系统 ${group.sceneIds.join(',')}`,
    },
    status: {
      success: (m, d) => void log.statuses.push(['success', m, d ?? '']),
      error: (m, d) => void log.statuses.push(['error', m, d ?? '']),
    },
    notify: { success: (t) => void log.toasts.push(t), error: (t) => void log.toasts.push(t) },
    announce: (paths) => void log.announced.push([...paths]),
    reload: () => void (log.reloads += 1),
    now: () => 9_000_000,
  };
  return { store, env, log };
}

const json = (text: string | undefined) => JSON.parse(text ?? 'null') as Record<string, Record<string, unknown>>;

describe('saving the groups editor', () => {
  it('refreshes a changed episode and keeps an unchanged one’s overrides and production time', async () => {
    const { store, env, log } = await setup();
    const text = [
      'EP01',
      '第1组：EP01_SC01',
      '第2组：EP01_SC02、EP01_SC03、EP01_SC04',
      '',
      'EP02',
      '第1组（6秒）：EP02_SC01、EP02_SC02',
    ].join('\n');

    const result = await saveEditedGroups(env, [1, 2], SHOTS, text);

    expect(result).toEqual({ outcome: 'saved', changed: [1], unchanged: [2] });
    expect(json(store.files['assets/script/video_group_part01.json'])).toEqual({
      '1': { group: ['EP01_SC01'] },
      '2': { group: ['EP01_SC02', 'EP01_SC03', 'EP01_SC04'] },
    });
    expect(json(store.files['assets/script/video_group_prompt_part02.json'])['1']).toEqual(MANUAL);
    expect(json(store.files['assets/script/video_group_prompt_part01.json'])).toEqual({
      '1': { prompt: '系统 EP01_SC01', reference_asset_infos: [], reference_selection_manual: false, updated_at: 9000 },
      '2': { prompt: '系统 EP01_SC02,EP01_SC03,EP01_SC04', reference_asset_infos: [], reference_selection_manual: false, updated_at: 9000 },
    });
    const parts = json(store.files['assets/script/video_group_confirmation.json']).parts as Record<string, Record<string, unknown>>;
    expect(parts['2']).toEqual({ ...state(await groupSignature(EP02), 222), confirmed_at: 9000 });
    const signature = await groupSignature(json(store.files['assets/script/video_group_part01.json']));
    expect(parts['1']).toEqual({ ...state(signature, 111), confirmed_at: 9000 });
    expect(log.toasts).toEqual(['分组已保存']);
    expect(log.statuses).toEqual([['success', '分组已保存', 'EP01 EP02']]);
    expect(log.announced[0]).toContain('assets/script/video_group_prompt_part02.json');
    expect(log.reloads).toBe(1);
  });

  it('a file the seeded references need that cannot be read stops the save before any file is written, naming it', async () => {
    const { store, env, log } = await setup();
    const before = { ...store.files };
    const unreadable = '项目文件 assets/characters/voices/character_voice_mapping.json 无法读取，未做修改：Permission denied';
    env.seeding = { ...env.seeding, referenceContext: () => Promise.reject(new Error(unreadable)) };

    const result = await saveEditedGroups(
      env,
      [1],
      SHOTS,
      ['EP01', '第1组：EP01_SC01', '第2组：EP01_SC02、EP01_SC03、EP01_SC04'].join('\n'),
    );

    expect(result).toEqual({ outcome: 'failed', errors: [`确认失败：${unreadable}`] });
    expect(writesOf(store)).toEqual([]);
    expect(store.files).toEqual(before);
    expect(log.toasts).toEqual([`保存分组失败：${unreadable}`]);
  });

  it('takes the section’s mode and time first, and the AI mode and now when neither has them', async () => {
    const { store, env } = await setup();
    store.files['assets/script/video_group_confirmation.json'] = '{}';
    env.sectionStates = { 2: readEpisodeGroupState({ current_mode: '每个分镜一组', current_generated_at: 42 }) };
    const text = 'EP01\n第1组：EP01_SC01、EP01_SC02、EP01_SC03、EP01_SC04\nEP02\n第1组：EP02_SC01、EP02_SC02';

    expect((await saveEditedGroups(env, [1, 2], SHOTS, text)).outcome).toBe('saved');

    const parts = json(store.files['assets/script/video_group_confirmation.json']).parts as Record<string, Record<string, unknown>>;
    expect(parts['1']).toMatchObject({ current_mode: 'AI 帮我分组', confirmed_mode: 'AI 帮我分组', current_generated_at: 9000 });
    expect(parts['2']).toMatchObject({ current_mode: '每个分镜一组', current_generated_at: 42, confirmed_generated_at: 42 });
  });

  it.each([
    ['shots that are not consecutive', 'EP01\n第1组：EP01_SC01、EP01_SC03\n第2组：EP01_SC02、EP01_SC04', 'EP01 第1组的分镜不是连续分镜。'],
    ['a shot left out', 'EP01\n第1组：EP01_SC01、EP01_SC02、EP01_SC03', 'EP01 还有未分组分镜：EP01_SC04'],
  ])('writes nothing for %s', async (_name, text, error) => {
    const { store, env, log } = await setup();
    const result = await saveEditedGroups(env, [1], SHOTS, text);
    expect(result.outcome).toBe('invalid');
    expect(result.outcome === 'invalid' && result.errors).toContain(error);
    expect(writesOf(store)).toEqual([]);
    expect(log.toasts).toEqual([]);
  });

  it('shows at most the first four errors, and refuses no episodes', async () => {
    const { env } = await setup();
    const text = 'x1\nEP01\nbad\n第1组：EP01_SC09\n第1组：\nEP07';
    const result = await saveEditedGroups(env, [1], SHOTS, text);
    expect(result.outcome === 'invalid' && result.errors).toHaveLength(4);
    expect(await saveEditedGroups(env, [], SHOTS, 'EP01')).toEqual({ outcome: 'invalid', errors: ['当前没有可保存的分组'] });
  });

  it('reports a failed write in the dialog, a toast and the status', async () => {
    const { store, env, log } = await setup();
    store.writeProjectTextFile = async () => {
      throw new Error('磁盘已满');
    };
    const text = 'EP02\n第1组：EP02_SC01、EP02_SC02';
    expect(await saveEditedGroups(env, [2], SHOTS, text)).toEqual({ outcome: 'failed', errors: ['确认失败：磁盘已满'] });
    expect(log.toasts).toEqual(['保存分组失败：磁盘已满']);
    expect(log.statuses).toEqual([['error', '保存分组失败', '磁盘已满']]);
  });

  it.each([
    ['clips are being generated', 'generation' as const, 'EP01 正在生成视频片段，请等待完成后再“编辑分组”'],
    ['the AI is grouping it', 'grouping' as const, 'EP01 正在进行 AI 分组，请等待完成后再“编辑分组”'],
  ])('is refused while %s for an episode it saves, writing nothing', async (_name, job, message) => {
    const { store, env, log } = await setup();
    const before = { ...store.files };
    const other = claimEpisodes('p-1', [1], job);
    try {
      const text = 'EP01\n第1组：EP01_SC01、EP01_SC02、EP01_SC03、EP01_SC04';
      expect(await saveEditedGroups(env, [1], SHOTS, text)).toEqual({ outcome: 'failed', errors: [message] });
      expect(writesOf(store)).toEqual([]);
      expect(store.files).toEqual(before);
      expect(log.toasts).toEqual([message]);
    } finally {
      if (other.ok) other.release();
    }
    // Once the other job is done the save goes through.
    expect((await saveEditedGroups(env, [2], SHOTS, 'EP02\n第1组：EP02_SC01、EP02_SC02')).outcome).toBe('saved');
  });

  it('a damaged confirmation file fails the save before any group file is written, and stays as it is', async () => {
    const { store, env, log } = await setup();
    const damaged = '{"parts": {"1": {}},}';
    store.files['assets/script/video_group_confirmation.json'] = damaged;
    const text = 'EP02\n第1组：EP02_SC01、EP02_SC02';
    const result = await saveEditedGroups(env, [2], SHOTS, text);
    expect(result.outcome).toBe('failed');
    expect(log.toasts[0]).toContain('assets/script/video_group_confirmation.json');
    expect(writesOf(store)).toEqual([]);
    expect(store.files['assets/script/video_group_confirmation.json']).toBe(damaged);
  });
});
