import { expect } from 'vitest';
import type { AnyDamagedRunRow, DamagedRunRow } from '../../../test/damagedRuns';
import { groupingWorld, loadGrouping, storyboardText, type GroupingWorld } from './world';

// The groups editor's save against damaged inputs: the section's grouping hook saves the edited
// text of EP01 over the project in memory.

const STORYBOARD_01 = 'assets/script/voice_scenes_out_part01.json';
const GROUPS_01 = 'assets/script/video_group_part01.json';
const PROMPTS_01 = 'assets/script/video_group_prompt_part01.json';
const CONFIRMATION = 'assets/script/video_group_confirmation.json';

const EDITED = 'EP01\n第1组：EP01_SC01、EP01_SC02\n第2组：EP01_SC03、EP01_SC04';
const SAVED = { '1': { group: ['EP01_SC01', 'EP01_SC02'] }, '2': { group: ['EP01_SC03', 'EP01_SC04'] } };

interface EditorWorld extends GroupingWorld {
  answer?: unknown;
}

const json = (value: unknown) => JSON.stringify(value, null, 2);
const savedGroups = (_world: EditorWorld, project: { files: Record<string, string> }) =>
  expect(JSON.parse(project.files[GROUPS_01])).toMatchObject(SAVED);

const editorSave: DamagedRunRow<EditorWorld> = {
  run: 'video-clip-groups-save',
  name: "the groups editor's save of EP01",
  files: {
    [STORYBOARD_01]: storyboardText(1, 4),
    [GROUPS_01]: json({ '1': { group: ['EP01_SC01', 'EP01_SC02', 'EP01_SC03', 'EP01_SC04'] } }),
    [PROMPTS_01]: json({ '1': { prompt: '我的提示词' } }),
    [CONFIRMATION]: json({ selected_video_service_value: 'sd' }),
  },
  decidesFrom: [
    {
      // The edited text replaces the groups the user saw; a file damaged on disk is the user's and stays.
      path: GROUPS_01,
      changed: { apply: (project) => void (project.files[GROUPS_01] = json({ '1': { group: ['EP01_SC01'] } })), used: savedGroups },
    },
    {
      path: PROMPTS_01,
      changed: {
        apply: (project) => void (project.files[PROMPTS_01] = json({ '1': { prompt: '别处改的' } })),
        used: (_world, project) => expect(Object.keys(JSON.parse(project.files[PROMPTS_01]))).toEqual(['1', '2']),
      },
    },
    {
      path: CONFIRMATION,
      changed: {
        apply: (project) => void (project.files[CONFIRMATION] = json({ selected_video_service_value: 'sd', kept: true })),
        used: (_world, project) => expect(JSON.parse(project.files[CONFIRMATION])).toMatchObject({ kept: true }),
      },
    },
  ],
  setup: (project) => groupingWorld(project),
  load: loadGrouping,
  press: async (world) => {
    world.answer = await world.hook.result.current.saveEdited([1], world.loaded?.shots ?? [], EDITED);
  },
  told: (world) => [...world.log, JSON.stringify(world.answer ?? null)].join('\n'),
  sent: (world) => world.api.submissions().length,
  teardown: (world) => world.hook.unmount(),
};

export const editorRows: AnyDamagedRunRow[] = [editorSave];
