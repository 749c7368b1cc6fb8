import { expect } from 'vitest';
import type { DamagedRunRow } from '../../../test/damagedRuns';
import {
  CLIP_INDEX,
  CONFIRMATION,
  GROUPS_01,
  PAGE_FILES,
  pageShot,
  PROMPTS_01,
  STORYBOARD_01,
  closePage,
  pageLoaded,
  pageTold,
  pageWorld,
  pressOnPage,
  type PageWorld,
} from './pageWorld';

// "开始生成" on the video clips section page: EP01 confirmed with two groups, the run asks the
// cloud for each group's clip (the fake refuses every one).

const json = (value: unknown) => JSON.stringify(value, null, 2);

const generation: DamagedRunRow<PageWorld> = {
  run: 'video-clip-generation',
  name: '"开始生成" over the confirmed episodes',
  files: PAGE_FILES,
  decidesFrom: [
    {
      // EP01 made one group on disk since the page loaded: the page's second group is not asked for.
      path: GROUPS_01,
      changed: {
        apply: (project) => void (project.files[GROUPS_01] = json({ '1': ['EP01_SC01', 'EP01_SC02', 'EP01_SC03'] })),
        used: (world) => expect(world.sent).toEqual(['两人对视']),
      },
    },
    {
      path: STORYBOARD_01,
      changed: {
        // The second group's shot is gone from the storyboard since the page loaded: it is not asked for.
        apply: (project) => void (project.files[STORYBOARD_01] = json({ scenes: [pageShot('EP01_SC01', 3), pageShot('EP01_SC02', 2)] })),
        used: (world) => expect(world.sent).toEqual(['两人对视']),
      },
    },
    {
      path: PROMPTS_01,
      changed: {
        apply: (project) => void (project.files[PROMPTS_01] = json({ '2': { prompt: '人物离开房间', updated_at: 2 } })),
        used: (world) => expect(world.sent.some((prompt) => prompt.includes('人物离开房间'))).toBe(true),
      },
    },
    {
      path: CONFIRMATION,
      changed: {
        // EP01 regrouped elsewhere and not saved: the run asks to save it first and sends nothing.
        apply: (project) =>
          void (project.files[CONFIRMATION] = json({
            parts: { '1': { current_signature: 'new', current_mode: 'AI 帮我分组', current_generated_at: 9 } },
          })),
        used: (world) => expect(world.sent).toEqual([]),
      },
    },
    {
      path: CLIP_INDEX,
      skip: { changed: '"跳过已有" is off: the index only names clips the run would skip' },
    },
  ],
  setup: pageWorld,
  load: pageLoaded,
  press: (world) => pressOnPage(world, '开始生成'),
  told: pageTold,
  sent: (world) => world.sent.length,
  teardown: closePage,
};

const CLIP_02 = 'output/videos/EP01/GROUP02_4s.mp4';
const OTHER_CLIP = 'output/videos/EP01/GROUP02_4s_v2.mp4';

// "去字幕" on the card of EP01's second group, which has a clip.
const subtitleRemoval: DamagedRunRow<PageWorld> = {
  ...generation,
  run: 'video-clip-remove-subtitles:',
  name: '"去字幕" on a card with a clip',
  files: { ...PAGE_FILES, [CLIP_INDEX]: json({ EP01_SC03: CLIP_02 }), [CLIP_02]: 'clip', [OTHER_CLIP]: 'clip' },
  decidesFrom: [
    {
      path: CLIP_INDEX,
      changed: {
        // The clip was made again since the page loaded: the new one is cleaned.
        apply: (project) => void (project.files[CLIP_INDEX] = json({ EP01_SC03: OTHER_CLIP })),
        used: (world, project) => {
          expect(world.sent).toEqual([`erase /p/demo/${OTHER_CLIP}`]);
          expect(project.files[OTHER_CLIP]).toBe('downloaded https://cdn.test/erased.mp4');
        },
      },
    },
  ],
  press: (world) => pressOnPage(world, '去字幕', { groupId: 'EP01-2', confirm: '确定' }),
};

// "重新生成视频" on the card of EP01's second group.
const regeneration: DamagedRunRow<PageWorld> = {
  ...generation,
  name: '"重新生成视频" on a card',
  decidesFrom: [
    {
      path: GROUPS_01,
      changed: {
        // Regrouped on disk since the page loaded: the card's group is gone and nothing is asked for.
        apply: (project) => void (project.files[GROUPS_01] = json({ '1': ['EP01_SC01', 'EP01_SC02', 'EP01_SC03'] })),
        used: (world) => {
          expect(world.sent).toEqual([]);
          expect(pageTold(world)).toContain('已不在分组文件中');
        },
      },
    },
    {
      path: PROMPTS_01,
      changed: {
        apply: (project) => void (project.files[PROMPTS_01] = json({ '2': { prompt: '人物离开房间', updated_at: 2 } })),
        used: (world) => expect(world.sent).toEqual(['人物离开房间']),
      },
    },
  ],
  press: (world) => pressOnPage(world, '重新生成视频', { groupId: 'EP01-2', confirm: '确定' }),
};

export const generationRows = [generation, regeneration, subtitleRemoval];
