// The fake cloud's own answers to the assets page's design tasks, with no reply scripted, read
// by the page's own readers: identification of every kind in both task languages lists the
// subjects the script names, and a single-asset draft designs the asset its prompt names.
import { describe, expect, it } from 'vitest';
import { ThrottledTaskService } from '../../../services/cloud-tasks';
import { withFakeCloudAndPage } from '../../../services/cloud-tasks/integration/harness';
import { identifyTaskCode } from '../data/identify';
import { addTaskCode } from '../data/edits';
import {
  ASSET_KINDS,
  characterDesignPrompt,
  extractAssets,
  extractOneAsset,
  extractOneCharacter,
  propDesignPrompt,
  sceneDesignPrompt,
  type AssetKind,
} from '../model/records';

const env = withFakeCloudAndPage();

const client = () => new ThrottledTaskService({ baseUrl: `${env.cloud.baseUrl}/`, authToken: env.cloud.token, min_request_interval: 0 });

const SCRIPT = [
  '第一集 雨巷',
  '场景：雨巷',
  '林舟：“雨停了，我们走吧！”',
  '沈月（低声）：再等等。',
  '旁白：那天夜里，雨一直没有停。',
  '道具：铜怀表',
].join('\n');

const PROSE = '雨下了一整夜。天亮时，巷子里空无一人。';

// Polled quickly: the fake ends a task at its second status read.
const quick = { project_code: 'P1', poll_interval: 0.05, sleep_after_submit: 0 };

async function identify(kind: AssetKind, content: string, mode: 'zh' | 'en') {
  const options = { ...quick, content, task_code: identifyTaskCode(kind, mode) };
  const service = client();
  const reply =
    kind === 'character'
      ? await service.generate_assets_characters(options)
      : kind === 'scene'
        ? await service.generate_assets_sets(options)
        : await service.generate_assets_props(options);
  return extractAssets(kind, reply);
}

describe('identification on the fake cloud', () => {
  it.each([
    ['character', 'zh', SCRIPT, ['林舟', '沈月']],
    ['scene', 'zh', SCRIPT, ['雨巷']],
    ['prop', 'zh', SCRIPT, ['铜怀表']],
    ['character', 'en', 'Mei: Wait.\nOld Chen (quietly): The boat is here.', ['Mei', 'Old Chen']],
    ['character', 'zh', PROSE, ['主角']],
    ['scene', 'zh', PROSE, ['主场景']],
    ['prop', 'zh', PROSE, ['随身物品']],
    ['scene', 'en', 'It rained all night.', ['Main Set']],
    ['prop', 'en', 'It rained all night.', ['Keepsake']],
  ] as const)('lists the %s names of a %s script', async (kind, mode, script, names) => {
    const assets = await identify(kind, script, mode);
    expect(assets.map((asset) => asset.name)).toEqual(names);
    for (const asset of assets) {
      expect(String(asset.description)).toContain(String(asset.name));
      if (kind === 'character') expect(asset).toMatchObject({ is_human_shape: 'true', clothing: expect.any(String) });
      if (kind === 'scene') expect(asset).toMatchObject({ group: asset.name, type: mode === 'en' ? 'base' : '基准场景' });
    }
  });

  it('answers all three kinds of the same script at once', async () => {
    const lists = await Promise.all(ASSET_KINDS.map((kind) => identify(kind, SCRIPT, 'zh')));
    expect(lists.map((list) => list.length)).toEqual([2, 1, 1]);
  });
});

describe('single-asset drafts on the fake cloud', () => {
  it.each([
    ['character', characterDesignPrompt],
    ['scene', sceneDesignPrompt],
    ['prop', propDesignPrompt],
  ] as const)('designs the %s its prompt names', async (kind, prompt) => {
    const content = prompt({ name: '老陈', scopeLabel: '整个剧本', scriptText: SCRIPT, draft: { name: '老陈' } });
    const service = client();
    const options = { ...quick, content, task_code: addTaskCode(kind, 'zh') };
    const reply =
      kind === 'character'
        ? await service.add_character(options)
        : kind === 'scene'
          ? await service.add_set(options)
          : await service.add_prop(options);
    const entry = extractOneAsset(kind, reply, '老陈');
    expect(entry?.name).toBe('老陈');
    expect(String(entry?.description)).toContain('老陈');
  });

  it('rewrites one character in English from the whole script', async () => {
    const content = characterDesignPrompt({ name: 'Mei', scopeLabel: '整本剧本', scriptText: 'Mei: Wait.' });
    const reply = await client().generate_assets_characters({ ...quick, content, task_code: addTaskCode('character', 'en') });
    const designed = extractOneCharacter(reply);
    expect(designed).toMatchObject({ name: 'Mei', is_human_shape: 'true' });
    expect(String(designed?.description)).toMatch(/^Mei, /);
  });
});
