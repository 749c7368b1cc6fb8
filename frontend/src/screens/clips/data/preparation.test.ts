import { describe, expect, it } from 'vitest';
import { fakeAssetStore } from '../../../test/assetStore';
import {
  buildGroupPromptView,
  groupTitle,
  readEpisodeGroupState,
  readGroupShots,
  type GroupPromptView,
  type GroupReferenceContext,
  type StoredGroup,
} from '../../groups';
import type { ArtifactUpdatedDetail } from '../../workspace';
import { buildGroupRecords, type ClipGroupRecord } from '../model/groupRecords';
import { plansLocalVideos, prepareTargets, type PreparedGroup, type PrepareInput } from './preparation';
import { startGeneration, type GenerationEnv } from './generation';

// The preparation before a run against an in-memory project: ten characters with a main image and
// a voice each, one speaking per shot. A group with seven speakers cannot fit the three audios of
// the standard profile even with three reference videos, so its episode is regrouped; a group with
// four speakers fits once one speaker becomes a local reference video.

const PROJECT_PATH = '/home/u/projects/p1';
const ROLES = ['甲', '乙', '丙', '丁', '戊', '己', '庚', '辛', '壬', '癸'];
const CONFIRMATION = 'assets/script/video_group_confirmation.json';

const context: GroupReferenceContext = {
  projectPath: PROJECT_PATH,
  index: {
    filesByDir: {
      'assets/characters': ROLES.map((role) => `${role}.png`),
      'assets/characters/voices': ROLES.map((role) => `${role}.mp3`),
    },
  },
  voiceSources: {},
  narratorRoles: [],
  ignores: { character: new Set(), scene: new Set(), prop: new Set() },
  wardrobeSpans: [],
  referenceImageMode: 'main_only',
};
const project = { projectPath: PROJECT_PATH, projectType: '', style: { name: '', description: '' } };

/** Shots of an episode: one speaking role each, two seconds long. */
function shotsOf(part: number, speakers: string[]) {
  const tag = `EP${String(part).padStart(2, '0')}`;
  const scenes = speakers.map((role, i) => ({
    scene_number: `${tag}_SC${String(i + 1).padStart(2, '0')}`,
    duration: 2,
    characters: [role],
    voice_content: '台词',
    narrator_instructions: role,
  }));
  return readGroupShots(`voice_scenes_out_part${String(part).padStart(2, '0')}.json`, JSON.stringify({ scenes }), {}, PROJECT_PATH);
}

const stored = (part: number, key: number, ids: string[]): StoredGroup => ({
  id: `EP${String(part).padStart(2, '0')}-${key}`,
  groupKey: String(key),
  order: key,
  partNum: part,
  sceneIds: ids,
  reason: '',
  prompt: '',
});

const toRunGroup = (record: ClipGroupRecord<GroupPromptView>): PreparedGroup => ({
  ...record,
  title: groupTitle(record),
  missingReferenceLines: [],
});

const confirmedState = { current_signature: 's', confirmed_signature: 's', confirmed_at: 1, current_profile_id: 'standard-15s' };

function setup(episodes: Record<number, { speakers: string[]; groups: number[][] }>) {
  const shots = Object.entries(episodes).flatMap(([part, episode]) => shotsOf(Number(part), episode.speakers));
  const groups = Object.entries(episodes).flatMap(([part, episode]) =>
    episode.groups.map((range, i) =>
      stored(
        Number(part),
        i + 1,
        range.map((n) => `EP${String(part).padStart(2, '0')}_SC${String(n).padStart(2, '0')}`),
      ),
    ),
  );
  const states = Object.fromEntries(Object.keys(episodes).map((part) => [Number(part), readEpisodeGroupState(confirmedState)]));
  const records = buildGroupRecords<GroupPromptView>({
    groups,
    shots,
    overrides: {},
    states,
    failures: {},
    notes: undefined,
    context,
    buildView: (group, override, ctx) => buildGroupPromptView(project, group, override, ctx),
  }).map(toRunGroup);
  const store = fakeAssetStore({
    [CONFIRMATION]: JSON.stringify({ parts: Object.fromEntries(Object.keys(episodes).map((p) => [p, confirmedState])) }),
  });
  const announced: ArtifactUpdatedDetail[] = [];
  const input = (over: Partial<PrepareInput<PreparedGroup>> = {}): PrepareInput<PreparedGroup> => ({
    project,
    projectId: 'p1',
    store,
    model: { service: 'bailian', task_code: 'sd_reference', mode: 'std', name: 'SD', profile_id: 'standard-15s' },
    allGroups: records,
    states,
    toRunGroup,
    context,
    shots,
    profile: 'standard-15s',
    language: 'zh',
    tailFrame: false,
    readDuration: () => 4,
    announce: (detail) => announced.push(detail),
    now: () => 1_700_000_000_000,
    ...over,
  });
  return { records, store, announced, input };
}

describe('preparing a run', () => {
  it('plans a local reference video for a group with more speakers than audios, without adjusting', async () => {
    const { records, store, announced, input } = setup({ 1: { speakers: ['甲', '乙', '丙', '丁'], groups: [[1, 2, 3, 4]] } });
    const writes = store.calls.filter((call) => call.name === 'writeProjectTextFile').length;
    const { plan, regrouped } = await prepareTargets(input(), records);
    expect(regrouped).toBeUndefined();
    expect(plan.groupAdjustments).toEqual([]);
    expect(plan.tasks).toHaveLength(1);
    expect(plan.tasks[0]).toMatchObject({ status: 'pending', affectedGroupIds: ['EP01-1'] });
    expect(plan.tasks[0].outputRelativePath).toMatch(/^assets\/characters\/videos\/.+\.mp4$/);
    expect(plan.affectedGroups[0]).toMatchObject({ groupId: 'EP01-1', originalAudioCount: 4, finalAudioCount: 3, maxImageCount: 9 });
    expect(store.calls.filter((call) => call.name === 'writeProjectTextFile')).toHaveLength(writes);
    expect(announced).toEqual([]);
  });

  it('gives a group after the first of its episode one image less in tail-frame mode', async () => {
    const { records, input } = setup({
      1: {
        speakers: ['甲', '乙', '丙', '丁', '戊', '己', '庚', '辛'],
        groups: [
          [1, 2, 3, 4],
          [5, 6, 7, 8],
        ],
      },
    });
    const { plan } = await prepareTargets(input({ tailFrame: true }), records);
    const limits = Object.fromEntries(plan.affectedGroups.map((group) => [group.groupId, group.maxImageCount]));
    expect(limits).toEqual({ 'EP01-1': 9, 'EP01-2': 8 });
  });

  it('saves the adjusted episode as confirmed, announces its files and takes the regrouped groups holding target shots', async () => {
    // EP01-1 has seven speakers; EP02 fits and is not a target.
    const { records, store, announced, input } = setup({
      1: {
        speakers: ['甲', '乙', '丙', '丁', '戊', '己', '庚', '甲', '乙', '丙'],
        groups: [
          [1, 2, 3, 4, 5, 6, 7],
          [8, 9, 10],
        ],
      },
      2: { speakers: ['甲', '乙', '丙'], groups: [[1, 2, 3]] },
    });
    const targets = records.filter((group) => group.id === 'EP01-1');
    const { plan, regrouped } = await prepareTargets(input(), targets);

    expect(plan.groupAdjustments).toHaveLength(1);
    expect(plan.groupAdjustments[0].partNum).toBe(1);
    expect(plan.groupAdjustments[0].summary).toContain('EP01');
    const file = JSON.parse(store.files['assets/script/video_group_part01.json']) as Record<string, { group: string[] }>;
    const written = Object.values(file).map((entry) => entry.group);
    expect(written.flat()).toEqual(Array.from({ length: 10 }, (_, i) => `EP01_SC${String(i + 1).padStart(2, '0')}`));
    expect(written.length).toBeGreaterThan(1);
    const confirmation = JSON.parse(store.files[CONFIRMATION]) as { parts: Record<string, Record<string, unknown>> };
    expect(confirmation.parts['1'].confirmed_signature).toBe(confirmation.parts['1'].current_signature);
    expect(confirmation.parts['1'].confirmed_signature).not.toBe('s');
    expect(confirmation.parts['2']).toEqual(confirmedState);
    expect(store.files['assets/script/video_group_prompt_part01.json']).toBeDefined();
    expect(store.files['assets/script/video_group_prompt_part02.json']).toBeUndefined();
    expect(announced).toEqual([
      {
        projectId: 'p1',
        artifact: 'video-groups',
        changedFiles: ['assets/script/video_group_part01.json', CONFIRMATION, 'assets/script/video_group_prompt_part01.json'],
      },
    ]);

    // The new targets: the new groups that hold one of the seven target shots, with prompts to send.
    const targetShots = new Set(targets[0].sceneIds);
    const expected = written.filter((ids) => ids.some((id) => targetShots.has(id)));
    expect(regrouped?.map((group) => group.sceneIds)).toEqual(expected);
    expect(regrouped?.every((group) => group.rewrittenPrompt.trim() !== '' && group.title.startsWith('EP01'))).toBe(true);
    expect(regrouped?.map((group) => group.id)).toEqual(expected.map((_, i) => `EP01-${i + 1}`));
    // Each new group fits after its local videos: none is left over the audio limit.
    expect(plan.affectedGroups.every((group) => group.finalAudioCount <= 3)).toBe(true);
  });

  it.each([
    ['r2v_happy_horse_10_en', 'standard-15s', false],
    ['r2v_happy_horse_10_cn', 'standard-15s', false],
    ['minimax_cheap', 'minimax-h3-cheap-15s', false],
    ['sd_reference', 'standard-15s', true],
  ] as const)('plans local videos for %s (%s): %s', (task_code, profile_id, expected) => {
    expect(plansLocalVideos({ service: 's', task_code, mode: '', name: '', profile_id })).toBe(expected);
  });
});

describe('a run with preparation', () => {
  const report = () => {
    const notices: { level: string; text: string }[] = [];
    const statuses: { level: string; message: string; detail?: string }[] = [];
    return {
      notices,
      statuses,
      reporter: { notice: (n: (typeof notices)[number]) => notices.push(n), status: (s: (typeof statuses)[number]) => statuses.push(s) },
    };
  };
  const env = (reporter: GenerationEnv['report']): GenerationEnv => ({
    projectId: 'p-prep',
    sectionId: 's',
    projectPath: PROJECT_PATH,
    projectName: null,
    language: 'zh',
    service: {} as GenerationEnv['service'],
    store: fakeAssetStore(),
    report: reporter,
    assemble: () => {
      throw new Error('not reached');
    },
  });
  const settings = { autoWhitelist: true, tailFrame: false, skipExisting: true, mismatchedEpisodes: [], unsavedEpisodes: [] };

  const withPrompts = (records: PreparedGroup[]) => records.map((group) => ({ ...group, rewrittenPrompt: '雨夜' }));

  it('answers the plan for the dialog, with preparation marked done', async () => {
    const { records, input } = setup({ 1: { speakers: ['甲', '乙', '丙', '丁'], groups: [[1, 2, 3, 4]] } });
    const { reporter } = report();
    const outcome = await startGeneration(env(reporter), {
      ...settings,
      model: { taskCode: 'sd_reference', mode: 'std', profileId: 'standard-15s' },
      targets: withPrompts(records),
      allGroups: records,
      prepare: (targets) => prepareTargets(input(), targets),
    });
    expect(outcome.kind).toBe('needs-preparation');
    if (outcome.kind !== 'needs-preparation') return;
    expect(outcome.plan.tasks).toHaveLength(1);
    expect(outcome.targets.map((group) => group.id)).toEqual(['EP01-1']);
    expect(outcome.settings.preparationDone).toBe(true);
  });

  it('shows a preparation error as the optimisation failure and starts nothing', async () => {
    const { records, store, input } = setup({
      1: { speakers: ['甲', '乙', '丙', '丁', '戊', '己', '庚'], groups: [[1, 2, 3, 4, 5, 6, 7]] },
    });
    store.writeProjectTextFile = () => Promise.reject(new Error('磁盘已满'));
    const { reporter, notices, statuses } = report();
    const outcome = await startGeneration(env(reporter), {
      ...settings,
      model: { taskCode: 'sd_reference', mode: 'std', profileId: 'standard-15s' },
      targets: withPrompts(records),
      allGroups: records,
      prepare: (targets) => prepareTargets(input(), targets),
    });
    expect(outcome.kind).toBe('stopped-before-start');
    expect(notices.at(-1)).toEqual({ level: 'error', text: '生成前参考优化失败：磁盘已满' });
    expect(statuses.at(-1)).toMatchObject({ level: 'error', message: '无法完成本次视频生成前的参考优化', detail: '磁盘已满' });
  });

  it('skips preparation for the image-only codes', async () => {
    const { records } = setup({ 1: { speakers: ['甲', '乙', '丙', '丁'], groups: [[1, 2, 3, 4]] } });
    let prepared = 0;
    const { reporter } = report();
    await startGeneration(env(reporter), {
      ...settings,
      model: { taskCode: 'r2v_happy_horse_10_cn', mode: 'std', profileId: 'standard-15s' },
      targets: withPrompts(records),
      allGroups: records,
      prepare: async () => {
        prepared += 1;
        return { plan: { tasks: [], affectedGroups: [], groupAdjustments: [] } };
      },
    }).catch(() => undefined);
    expect(prepared).toBe(0);
  });
});
