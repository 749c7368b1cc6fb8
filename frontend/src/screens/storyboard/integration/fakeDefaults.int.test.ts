// The fake cloud's own answers to the storyboard section's tasks, with no reply scripted, read
// by the section's own readers: a part's storyboard built from the identified lists names only
// those assets; built before identification, its names become new assets the design task
// completes; and the subtitle correction brings the cues into the target storyboard.
import { describe, expect, it } from 'vitest';
import { parseAiJson } from '../../../lib/aiJson';
import { TaskService, ThrottledTaskService } from '../../../services/cloud-tasks';
import { withFakeCloudAndPage } from '../../../services/cloud-tasks/integration/harness';
import { extractAssets, type AssetKind, type AssetRecord } from '../../assets';
import { taskCodeFor } from '../../workspace';
import { runStoryboardChatTask, type ImportFlowEnv } from '../data/importEnv';
import { normaliseEpisodePayload } from '../model/edits';
import { designedEntry, designPrompt, newAssetCandidates } from '../model/newAssets';
import {
  roleProfile,
  sceneAnchor,
  srtCorrectionPrompt,
  storyboardGenerationTaskCode,
  storyboardReoutputPrompt,
  type RoleProfile,
  type SceneAnchor,
} from '../model/prompts';
import { readShots, storyboardFileName, type ShotRecord } from '../model/shots';

const env = withFakeCloudAndPage();

const client = () => new ThrottledTaskService({ baseUrl: `${env.cloud.baseUrl}/`, authToken: env.cloud.token, min_request_interval: 0 });
const quick = { project_code: 'P1', poll_interval: 0.05, sleep_after_submit: 0 };

const PART = [
  '场景：雨巷',
  '道具：铜怀表',
  '林舟：“雨停了，我们走吧！”',
  '沈月：再等等。',
  '雨停了，林舟走出巷口。沈月攥着铜怀表，跟在后面。',
].join('\n');
const PART_FILE = '雨巷旧事_part02.txt';
const NO_IGNORES = { character: new Set<string>(), scene: new Set<string>(), prop: new Set<string>() };

async function identified(kind: AssetKind): Promise<AssetRecord[]> {
  const code = { character: 'character_design_new', scene: 'set_design', prop: 'prop_design' }[kind];
  return extractAssets(kind, await client().generate_assets_characters({ ...quick, content: PART, task_code: code }));
}

// One part's storyboard as generation writes it: the reply parsed and renumbered from its episode.
async function generate(roles: RoleProfile[], scenes: SceneAnchor[], props: string[], projectMode: string): Promise<ShotRecord[]> {
  const content = storyboardReoutputPrompt({ partFileName: PART_FILE, partText: PART, roles, scenes, props });
  const task_code = storyboardGenerationTaskCode('premium-pipeline', { projectMode, scriptLanguage: '中文剧本', taskLanguage: 'zh' });
  const reply = await client().generate_assets_characters({ ...quick, content, task_code });
  const payload = normaliseEpisodePayload(parseAiJson(reply), 2);
  return readShots(storyboardFileName(2), JSON.stringify(payload));
}

describe('storyboards on the fake cloud', () => {
  it.each(['剧情模式', '解说模式'])('generates a %s part that names only the identified assets', async (projectMode) => {
    const [characters, scenes, props] = await Promise.all((['character', 'scene', 'prop'] as const).map(identified));
    const shots = await generate(
      characters.map(roleProfile),
      scenes.map(sceneAnchor),
      props.map((p) => String(p.name)),
      projectMode,
    );

    expect(shots.map((shot) => shot.sceneId)).toEqual(['EP02_SC01', 'EP02_SC02', 'EP02_SC03', 'EP02_SC04']);
    expect(shots.map((shot) => shot.voiceContent)).toEqual([
      '雨停了，我们走吧！',
      '再等等。',
      '雨停了，林舟走出巷口。',
      '沈月攥着铜怀表，跟在后面。',
    ]);
    expect(shots.map((shot) => shot.narratorInstructions)).toEqual(['林舟', '沈月', '旁白', '旁白']);
    expect(shots.every((shot) => shot.duration >= 2 && shot.duration <= 5)).toBe(true);
    expect(shots[3]).toMatchObject({ characters: ['沈月'], scenes: ['雨巷'], props: ['铜怀表'] });
    // Every name is in its list: nothing is left for new-asset processing but the pictures.
    const candidates = newAssetCandidates(shots, { characters, scenes, props }, NO_IGNORES);
    expect(candidates.filter((candidate) => !candidate.isAdded)).toEqual([]);
  });

  it('generates a part before identification, and designs each new asset its shots name', async () => {
    const shots = await generate([], [], [], '剧情模式');
    const candidates = newAssetCandidates(shots, { characters: [], scenes: [], props: [] }, NO_IGNORES);
    expect(candidates.map((candidate) => candidate.key)).toEqual(['character:林舟', 'scene:雨巷', 'character:沈月', 'prop:铜怀表']);

    for (const candidate of candidates) {
      const content = designPrompt(candidate.kind, candidate.name, shots);
      const options = {
        ...quick,
        content,
        task_code: taskCodeFor(candidate.kind === 'character' ? 'addCharacter' : candidate.kind === 'scene' ? 'addScene' : 'addProp', 'zh'),
      };
      const service = client();
      const reply =
        candidate.kind === 'character'
          ? await service.add_character(options)
          : candidate.kind === 'scene'
            ? await service.add_set(options)
            : await service.add_prop(options);
      const entry = designedEntry(parseAiJson(reply), candidate.kind, candidate.name);
      expect(entry.name).toBe(candidate.name);
      expect(String(entry.description)).toContain(candidate.name);
      if (candidate.kind !== 'character') expect(entry.scene_number).toEqual(candidate.sceneNumbers);
      if (candidate.kind === 'scene') expect(entry.group).toBe(candidate.name);
    }
  });
});

describe('subtitle correction on the fake cloud', () => {
  it('puts the SRT cues into the target storyboard, shot by shot', async () => {
    const target = {
      chapters: [
        {
          chapter_number: 1,
          scenes: [
            { scene_number: 'EP01_SC01', voice_content: '旧一' },
            { scene_number: 'EP01_SC02', voice_content: '旧二' },
          ],
        },
      ],
    };
    const prompt = srtCorrectionPrompt({
      episode: 1,
      srtFileName: 'ep01.srt',
      srtText: '1\n00:00:00,000 --> 00:00:01,200\n雨停了。\n\n2\n00:00:01,200 --> 00:00:02,800\n我们走吧！\n',
      sourceShotFiles: [{ relativePath: 'redraw/source_shot/source_shot_ep01.json', content: '{"scenes":[]}' }],
      targetFileName: storyboardFileName(1),
      targetStoryboard: JSON.stringify(target, null, 2),
    });
    const flow = {
      projectId: 'p-1',
      taskClient: async () => new TaskService({ baseUrl: `${env.cloud.baseUrl}/`, authToken: env.cloud.token }),
      isCancelled: () => false,
    } as unknown as ImportFlowEnv;
    const reply = await runStoryboardChatTask(flow, {
      prompt,
      taskCode: taskCodeFor('storyboardFromSubtitles', 'zh'),
      failedText: 'failed',
      emptyText: 'empty',
      unreadText: (error) => `unread: ${error}`,
      onProgress: () => undefined,
    });
    const shots = readShots(storyboardFileName(1), JSON.stringify(normaliseEpisodePayload(parseAiJson(reply), 1)));
    expect(shots.map((shot) => [shot.sceneId, shot.voiceContent])).toEqual([
      ['EP01_SC01', '雨停了。'],
      ['EP01_SC02', '我们走吧！'],
    ]);
  });
});
