import { expect } from 'vitest';
import type { AnyDamagedRunRow, DamageableProject, DamagedRunRow } from '../../../test/damagedRuns';
import { editorRows } from './editorRows';
import { flowRows } from './flowRows';
import { generationRows } from './generationRows';
import { supplementRows } from './supplementRows';
import { groupingWorld, loadGrouping, pressAiGrouping, storyboardText, type GroupingWorld } from './world';

// The runs of the video clips section against damaged inputs: each row presses what the button
// calls, on the project in memory and the fake cloud.

const STORYBOARD_01 = 'assets/script/voice_scenes_out_part01.json';
const GROUPS_01 = 'assets/script/video_group_part01.json';
const PROMPTS_01 = 'assets/script/video_group_prompt_part01.json';
const CONFIRMATION = 'assets/script/video_group_confirmation.json';

/** EP01's groups as the user made them by hand. */
const HAND_MADE = JSON.stringify({ '1': { group: ['EP01_SC01'] }, '2': { group: ['EP01_SC02', 'EP01_SC03', 'EP01_SC04'] } });

const told = (world: GroupingWorld) => world.log.join('\n');
const sent = (world: GroupingWorld) => world.api.submissions().length;

const EMPTIED = (project: DamageableProject) => void (project.files[GROUPS_01] = '{}');
const PAIRS_OF_FOUR = { '1': { group: ['EP01_SC01', 'EP01_SC02'] }, '2': { group: ['EP01_SC03', 'EP01_SC04'] } };

const groupingRow = (skipGrouped: boolean, decidesFrom: DamagedRunRow<GroupingWorld>['decidesFrom']): DamagedRunRow<GroupingWorld> => ({
  run: 'video-clip-ai-grouping',
  name: `"AI 帮我分组" on EP01, ${skipGrouped ? 'skipping' : 'not skipping'} grouped episodes`,
  files: {
    [STORYBOARD_01]: storyboardText(1, 4),
    [GROUPS_01]: HAND_MADE,
    [PROMPTS_01]: '{}',
    [CONFIRMATION]: '{}',
  },
  decidesFrom,
  setup: (project) => groupingWorld(project),
  load: loadGrouping,
  press: (world) => pressAiGrouping(world, [1], skipGrouped),
  told,
  sent,
  teardown: (world) => world.hook.unmount(),
});

// "跳过已分组": which episodes are grouped is read from their group files when the run starts.
const skippingGrouped = groupingRow(true, [
  {
    // Hand-made groups that lost a comma are the user's: nothing is paid for or written over them.
    path: GROUPS_01,
    changed: {
      // Emptied since the page showed EP01 grouped: the run groups it.
      apply: EMPTIED,
      used: (world, project) => {
        expect(sent(world)).toBe(1);
        expect(JSON.parse(project.files[GROUPS_01])).toEqual(PAIRS_OF_FOUR);
      },
    },
  },
  {
    path: PROMPTS_01,
    changed: { apply: EMPTIED, used: (_world, project) => expect(Object.keys(JSON.parse(project.files[PROMPTS_01]))).toEqual(['1', '2']) },
  },
]);

// Every chosen episode is grouped again: the storyboard and the confirmation are read as they are.
const regrouping = groupingRow(false, [
  {
    path: GROUPS_01,
    changed: {
      apply: (project) =>
        void (project.files[GROUPS_01] = JSON.stringify({ '1': { group: ['EP01_SC01', 'EP01_SC02', 'EP01_SC03', 'EP01_SC04'] } })),
      used: (_world, project) => expect(JSON.parse(project.files[GROUPS_01])).toEqual(PAIRS_OF_FOUR),
    },
  },
  {
    path: STORYBOARD_01,
    changed: {
      apply: (project) => void (project.files[STORYBOARD_01] = storyboardText(1, 6)),
      used: (_world, project) => expect(JSON.parse(project.files[GROUPS_01])['3']).toEqual({ group: ['EP01_SC05', 'EP01_SC06'] }),
    },
  },
  {
    path: CONFIRMATION,
    changed: {
      apply: (project) => void (project.files[CONFIRMATION] = JSON.stringify({ selected_video_service_value: 'sd', kept: true })),
      used: (_world, project) =>
        expect(JSON.parse(project.files[CONFIRMATION])).toMatchObject({ kept: true, selected_video_service_value: 'sd' }),
    },
  },
]);

export const rows: AnyDamagedRunRow[] = [skippingGrouped, regrouping, ...flowRows, ...generationRows, ...supplementRows, ...editorRows];
