import { expect } from 'vitest';
import type { DamageableProject, AnyDamagedRunRow, DecidedInput } from '../../../test/damagedRuns';
import { GROUPED_PROJECT_FILES } from '../model/fixtures/groupedProject';
import { STORYBOARD_PROJECT_FILES } from '../model/fixtures/storyboardProject';
import { REDRAW_PROJECT_TYPE } from '../../../services/projects';
import { readShots, shotDraft, type ShotRecord } from '../model/shots';
import { generateRedrawTargets } from '../data/generation';
import type { ImportFlowEnv, StoryboardChatClient } from '../data/importEnv';
import { importAllEpisodes, importEpisode } from '../data/importFlow';
import { createImportStateStore } from '../data/importState';
import { correctEpisodeDialogue } from '../data/srtFlow';
import {
  designWardrobes,
  generateWardrobePictures,
  saveWardrobeReason,
  type WardrobeFlowEnv,
  type WardrobeTaskClient,
} from '../data/wardrobeFlow';
import { IGNORE_LIST_PATH } from '../model/shots';
import { createNewAssetController, type NewAssetController, type NewAssetTaskClient } from '../data/newAssetFlow';
import { newAssetCandidates, type NewAssetCandidate } from '../model/newAssets';
import { readIgnoreList } from '../data/ignoreList';
import { readKindList } from '../../assets';
import { flowEnv, scriptedClient, storyboardReply, testProject, type Recorded } from '../data/flowTestkit';
import { generateStoryboards, syncDialogueLocations } from '../data/generation';
import { adoptOptimisation, createOptimiseState, loadOptimisationResults, runOptimisation, type OptimiseEnv } from '../data/optimise';
import {
  deleteShotConfirmed,
  insertShotNextTo,
  newShotDraft,
  removeShotReference,
  saveBatchReferences,
  saveShot,
  type ShotFlowEnv,
} from '../data/shotFlow';

// The storyboard page's runs against damaged inputs: each row drives the flow a button calls on
// an in-memory project, the page's side (toasts, status lines) recorded as what it told.

const DIR = 'assets/script';
const SB1 = `${DIR}/voice_scenes_out_part01.json`;
const SB1_SHORT = `${DIR}/voice_scenes_out_part1.json`;
const SB2 = `${DIR}/voice_scenes_out_part02.json`;
const WARDROBE1 = `${DIR}/wardrobe_part01.json`;
const GROUPS1 = `${DIR}/video_group_part01.json`;
const PROMPTS1 = `${DIR}/video_group_prompt_part01.json`;
const CONFIRMATION = `${DIR}/video_group_confirmation.json`;
const CLIPS = 'output/videos/reference_to_video_clip_index.json';
const CHARACTERS = `${DIR}/step1_out.json`;
const PART1 = 'assets/pre_clipped/雨夜_part01.txt';
const OPT1 = `${DIR}/opt_part01.json`;

const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;
const parsed = (project: DamageableProject, path: string) => JSON.parse(project.files[path]) as Record<string, unknown>;
/** The shot titles of a storyboard file. */
const titles = (text: string) =>
  ((JSON.parse(text) as { chapters: { scenes: { scene_title?: string }[] }[] }).chapters ?? []).flatMap((c) =>
    c.scenes.map((s) => s.scene_title),
  );

/** A storyboard file with one shot's title changed on disk: the change a run must keep. */
function retitle(project: DamageableProject, path: string, index: number, title: string) {
  const value = JSON.parse(project.files[path]) as { chapters: { scenes: { scene_title?: string }[] }[] };
  value.chapters[0].scenes[index].scene_title = title;
  project.files[path] = json(value);
}

/** The episode's storyboard moved to its one-digit name on disk: a run that lists now writes there. */
function renameStoryboard(project: DamageableProject) {
  project.files[SB1_SHORT] = project.files[SB1];
  delete project.files[SB1];
}

const toldOf = (recorded: Pick<Recorded, 'toasts' | 'statuses'>) =>
  [...recorded.toasts.map(([, text]) => text), ...recorded.statuses.map(([, message, detail]) => `${message} ${detail}`)].join('\n');

// ---- shot edits -------------------------------------------------------------------------------

interface ShotWorld {
  project: DamageableProject;
  env: ShotFlowEnv;
  recorded: Recorded;
  shots: ShotRecord[];
}

function shotWorld(project: DamageableProject): ShotWorld {
  const { env: base, recorded } = flowEnv(project, scriptedClient(() => '').client);
  const world: ShotWorld = {
    project,
    recorded,
    shots: [],
    env: {
      ...base,
      status: { success: base.status.success, error: base.status.error },
      syncDialogueLocations: () => syncDialogueLocations(base),
      setPageOperation: () => undefined,
      confirm: async () => true,
      now: () => 1_800_000_000_000,
    },
  };
  return world;
}

/** The page's load: the shots of every storyboard that parses (what the cards show). */
function loadShots(world: ShotWorld) {
  world.shots = Object.keys(world.project.files)
    .filter((path) => /^assets\/script\/voice_scenes_out_part\d+\.json$/.test(path))
    .flatMap((path) => {
      try {
        return readShots(path.slice(DIR.length + 1), world.project.files[path]);
      } catch {
        return [];
      }
    });
}

/** The shot's card: as the page loaded it, else (its storyboard did not read then) as it was last shown. */
function shot(world: ShotWorld, id: string): ShotRecord {
  const found =
    world.shots.find((s) => s.sceneId === id) ??
    readShots('voice_scenes_out_part01.json', GROUPED_PROJECT_FILES[SB1]).find((s) => s.sceneId === id);
  if (!found) throw new Error(`no shot ${id} in the fixture`);
  return found;
}

/** The storyboards' folder: listed when a change runs, so the one-digit file on disk is the one changed. */
const storyboardFolder = (check: (project: DamageableProject) => void): DecidedInput<ShotWorld> => ({
  path: DIR,
  folder: true,
  changed: { apply: renameStoryboard, used: (_, project) => check(project) },
});

/** Episode 1's storyboard: a title changed on disk after the load stays in what the run writes. */
const storyboardFile = (path = SB1): DecidedInput<ShotWorld> => ({
  path,
  changed: {
    // The last shot stays through every edit of the rows (saves, inserts, deletions of earlier shots).
    apply: (project) => retitle(project, path, 2, '盘上改过的标题'),
    used: (_, project) => expect(titles(project.files[path])).toContain('盘上改过的标题'),
  },
});

const shotRow = (
  run: string,
  name: string,
  press: (world: ShotWorld) => Promise<unknown>,
  extra: DecidedInput<ShotWorld>[] = [],
): AnyDamagedRunRow => ({
  run,
  name,
  files: GROUPED_PROJECT_FILES,
  decidesFrom: [
    storyboardFolder((project) => expect(project.files[SB1_SHORT]).not.toBe(GROUPED_PROJECT_FILES[SB1])),
    storyboardFile(),
    ...extra,
  ],
  setup: shotWorld,
  load: loadShots,
  press: (world: ShotWorld) => press(world).then(() => undefined),
  told: (world: ShotWorld) => toldOf(world.recorded),
  sent: () => 0,
});

/** A file a renumbering carries along: read before the storyboard changes, then changed as it is on disk. */
const renumberedFile = (path: string, apply: (project: DamageableProject) => void, used: (project: DamageableProject) => void) => ({
  path,
  changed: { apply, used: (_: ShotWorld, project: DamageableProject) => used(project) },
});

const renumberInputs = (): DecidedInput<ShotWorld>[] => [
  renumberedFile(
    WARDROBE1,
    (project) => {
      const value = parsed(project, WARDROBE1);
      value.note = '盘上的备注';
      project.files[WARDROBE1] = json(value);
    },
    (project) => expect(parsed(project, WARDROBE1).note).toBe('盘上的备注'),
  ),
  renumberedFile(
    CLIPS,
    (project) => {
      project.files[CLIPS] = json({ ...parsed(project, CLIPS), EP02_SC09: 'output/videos/later.mp4' });
    },
    (project) => expect(parsed(project, CLIPS).EP02_SC09).toBe('output/videos/later.mp4'),
  ),
  renumberedFile(
    CONFIRMATION,
    (project) => {
      project.files[CONFIRMATION] = json({ ...parsed(project, CONFIRMATION), selected_video_service_value: 'later' });
    },
    (project) => {
      expect(parsed(project, CONFIRMATION).selected_video_service_value).toBe('later');
      expect(parsed(project, CONFIRMATION).needs_regroup_parts).toEqual([1]);
    },
  ),
];

const SAVED_WITHOUT_GROUPS =
  'by design the shot is saved without its groups: the prompts are held back and the group file named (shotFlow.test)';

const shotRows: AnyDamagedRunRow[] = [
  shotRow(
    'storyboard-shot-save',
    'shot editor: save EP01_SC02',
    (w) => saveShot(w.env, shot(w, 'EP01_SC02'), { ...shotDraft(shot(w, 'EP01_SC02')), videoDescription: '新的视频描述' }),
    [
      {
        path: GROUPS1,
        skip: {
          'not-json': SAVED_WITHOUT_GROUPS,
          unreadable: SAVED_WITHOUT_GROUPS,
        },
        changed: {
          // A group file changed to leave the shot out: its prompt is not patched.
          apply: (project) => void (project.files[GROUPS1] = json({ '1': ['EP01_SC01'], '2': ['EP01_SC03'] })),
          used: (_, project) => expect(project.files[PROMPTS1]).toBe(GROUPED_PROJECT_FILES[PROMPTS1]),
        },
      },
      {
        path: PROMPTS1,
        skip: {
          'not-json': SAVED_WITHOUT_GROUPS,
          unreadable: SAVED_WITHOUT_GROUPS,
        },
        changed: {
          // Another group's prompt changed since the load stays as it is on disk beside the patched one.
          apply: (project) => void (project.files[PROMPTS1] = json({ ...parsed(project, PROMPTS1), '2': '盘上改过的提示词' })),
          used: (_, project) => {
            expect(parsed(project, PROMPTS1)['2']).toBe('盘上改过的提示词');
            expect(project.files[PROMPTS1]).toContain('新的视频描述');
          },
        },
      },
    ],
  ),
  shotRow(
    'storyboard-shot-insert',
    'shot card: insert after EP01_SC01',
    (w) => insertShotNextTo(w.env, shot(w, 'EP01_SC01'), 'after', { ...newShotDraft(), videoDescription: '插入的分镜' }),
    renumberInputs(),
  ),
  shotRow(
    'storyboard-shot-delete',
    'shot card: delete EP01_SC01',
    (w) => deleteShotConfirmed(w.env, shot(w, 'EP01_SC01')),
    renumberInputs(),
  ),
  shotRow('storyboard-reference-remove', 'shot editor: remove the reference 林晚 of EP01_SC02', (w) =>
    removeShotReference(w.env, shot(w, 'EP01_SC02'), 'characters', '林晚', '角色'),
  ),
  shotRow(
    'storyboard-batch-references',
    'batch references: add 旧怀表 to EP01_SC01, EP01_SC02 and EP02_SC01',
    (w) =>
      saveBatchReferences(
        w.env,
        [shot(w, 'EP01_SC01'), shot(w, 'EP01_SC02'), { partNum: 2, sceneId: 'EP02_SC01' }],
        [{ kind: 'prop', name: '旧怀表' } as never],
        [],
      ),
    [
      {
        path: SB2,
        changed: {
          apply: (project) => retitle(project, SB2, 1, '盘上改过的标题'),
          used: (_, project) => {
            expect(titles(project.files[SB2])).toContain('盘上改过的标题');
            expect(project.files[SB2]).toContain('旧怀表');
          },
        },
      },
    ],
  ),
];

// ---- the dialogue-location sync ---------------------------------------------------------------

const syncRow: AnyDamagedRunRow = {
  run: 'storyboard-dialogue-sync',
  name: 'dialogue locations after a storyboard change',
  files: STORYBOARD_PROJECT_FILES,
  decidesFrom: [
    {
      path: DIR,
      folder: true,
      changed: {
        // A storyboard added since the load speaks for its episode.
        apply: (project) => {
          project.files[`${DIR}/voice_scenes_out_part03.json`] = json({
            chapters: [{ scenes: [{ scene_number: 'EP03_SC01', narrator_instructions: '陈默', voice_type: '张嘴说话' }] }],
          });
        },
        used: (_, project) => expect(JSON.stringify(parsed(project, CHARACTERS))).toContain('EP03'),
      },
    },
    storyboardFile() as DecidedInput<never>,
    {
      path: CHARACTERS,
      changed: {
        apply: (project) => {
          const value = parsed(project, CHARACTERS) as { characters: Record<string, unknown>[] };
          value.characters[0].note = '盘上的备注';
          project.files[CHARACTERS] = json(value);
        },
        used: (_, project) => expect(JSON.stringify(parsed(project, CHARACTERS))).toContain('盘上的备注'),
      },
    },
  ],
  setup: (project: DamageableProject) => flowEnv(project, scriptedClient(() => '').client),
  press: ({ env }: ReturnType<typeof flowEnv>) => syncDialogueLocations(env).then(() => undefined),
  told: ({ recorded }: ReturnType<typeof flowEnv>) => toldOf(recorded),
  sent: () => 0,
};
// The character list a sync writes: a changed title in a storyboard is not what it uses, so the
// storyboard's own change check is the one above it (who speaks where) through the folder.
(syncRow.decidesFrom[1] as DecidedInput<ReturnType<typeof flowEnv>>).changed = {
  apply: (project) => {
    const value = JSON.parse(project.files[SB1]) as { chapters: { scenes: Record<string, unknown>[] }[] };
    value.chapters[0].scenes[0].narrator_instructions = '新来的人';
    value.chapters[0].scenes[0].voice_type = '张嘴说话';
    project.files[SB1] = json(value);
    const list = parsed(project, CHARACTERS) as { characters: Record<string, unknown>[] };
    list.characters.push({ name: '新来的人' });
    project.files[CHARACTERS] = json(list);
  },
  used: (_, project) => expect(JSON.stringify(parsed(project, CHARACTERS))).toMatch(/新来的人[^}]*是：EP01/),
};

// ---- generation -------------------------------------------------------------------------------

interface TaskWorld {
  project: DamageableProject;
  env: OptimiseEnv;
  recorded: Recorded;
  scripted: ReturnType<typeof scriptedClient>;
}

function taskWorld(project: DamageableProject, reply: () => string): TaskWorld {
  const scripted = scriptedClient(reply);
  const { env, recorded } = flowEnv(project, scripted.client);
  return { project, scripted, recorded, env: { ...env, optimise: createOptimiseState() } };
}

const taskTold = (world: TaskWorld) => {
  const rows = Object.values(world.env.optimise.getSnapshot().tasks).map((task) => task.message);
  return [toldOf(world.recorded), ...rows].join('\n');
};

const GENERATION_FILES = { ...STORYBOARD_PROJECT_FILES, [PART1]: '第1集剧本：林晚回到老宅。' };

const generationRow = (overwrite: boolean): AnyDamagedRunRow => ({
  run: 'storyboard-generate',
  name: `generate EP01 with overwrite ${overwrite ? 'on' : 'off'}`,
  files: GENERATION_FILES,
  decidesFrom: [
    {
      path: 'assets/pre_clipped',
      folder: true,
      changed: {
        apply: (project) => void (project.files['assets/pre_clipped/雨夜_part03.txt'] = '第3集剧本'),
        used: (world: TaskWorld) => expect(world.scripted.calls.map((call) => call.content).join('\n')).toContain('第3集剧本'),
      },
    },
    {
      path: PART1,
      changed: {
        apply: (project) => void (project.files[PART1] = '盘上改过的剧本'),
        // Without overwrite EP01's storyboard is kept and its part never sent.
        used: (world: TaskWorld) =>
          overwrite
            ? expect(world.scripted.calls.map((call) => call.content).join('\n')).toContain('盘上改过的剧本')
            : expect(world.scripted.calls.map((call) => call.content).join('\n')).not.toContain('盘上改过的剧本'),
      },
    },
    {
      path: DIR,
      folder: true,
      changed: {
        apply: renameStoryboard,
        used: (_, project) => {
          expect(project.files).not.toHaveProperty([SB1]);
          if (overwrite) expect(project.files[SB1_SHORT]).not.toBe(STORYBOARD_PROJECT_FILES[SB1]);
        },
      },
    },
    {
      path: SB1,
      skip: overwrite
        ? {
            'not-json':
              'with overwrite on, a storyboard that does not parse is replaced as the user asked, its bytes kept (generation.test)',
          }
        : {},
      changed: {
        apply: (project) => retitle(project, SB1, 0, '盘上改过的标题'),
        used: (world: TaskWorld, project) =>
          overwrite
            ? expect(titles(project.files[SB1])).not.toContain('盘上改过的标题')
            : expect(world.recorded.replaced.map(([, content]) => content).join('')).toContain('盘上改过的标题'),
      },
    },
    {
      path: CHARACTERS,
      changed: {
        apply: (project) => {
          const value = parsed(project, CHARACTERS) as { characters: Record<string, unknown>[] };
          value.characters.push({ name: '盘上新角色' });
          project.files[CHARACTERS] = json(value);
        },
        used: (world: TaskWorld) => {
          if (overwrite) expect(world.scripted.calls.map((call) => call.content).join('\n')).toContain('盘上新角色');
        },
      },
    },
  ],
  setup: (project: DamageableProject) => taskWorld(project, () => storyboardReply(2)),
  press: (world: TaskWorld) => generateStoryboards(world.env, { episodes: [1, 3], style: 'premium', overwrite }).then(() => undefined),
  told: taskTold,
  sent: (world: TaskWorld) => world.scripted.calls.length,
});

// ---- optimisation -----------------------------------------------------------------------------

const OPT_RESULT = json({ opt_summary: '补全台词', chapters: [{ scenes: [{ scene_number: 'EP01_SC01', scene_title: '优化后的标题' }] }] });
const OPTIMISE_FILES = { ...STORYBOARD_PROJECT_FILES, [PART1]: '第1集剧本：林晚回到老宅。', [OPT1]: OPT_RESULT };

const optimiseRow: AnyDamagedRunRow = {
  run: 'storyboard-optimise',
  name: 'optimise EP01, skipping optimised ones',
  files: GENERATION_FILES,
  decidesFrom: [
    {
      path: 'assets/pre_clipped',
      folder: true,
      changed: {
        apply: (project) => {
          project.files['assets/pre_clipped/雨夜_part1.txt'] = project.files[PART1];
          delete project.files[PART1];
        },
        used: (world: TaskWorld) => expect(world.scripted.calls).toHaveLength(1),
      },
    },
    {
      path: PART1,
      changed: {
        apply: (project) => void (project.files[PART1] = '盘上改过的剧本'),
        used: (world: TaskWorld) => expect(world.scripted.calls[0]?.content).toContain('盘上改过的剧本'),
      },
    },
    {
      path: DIR,
      folder: true,
      changed: {
        apply: renameStoryboard,
        used: (world: TaskWorld) => expect(world.scripted.calls).toHaveLength(1),
      },
    },
    {
      path: SB1,
      changed: {
        apply: (project) => retitle(project, SB1, 0, '盘上改过的标题'),
        used: (world: TaskWorld) => expect(world.scripted.calls[0]?.content).toContain('盘上改过的标题'),
      },
    },
  ],
  setup: (project: DamageableProject) => taskWorld(project, () => OPT_RESULT),
  load: (world: TaskWorld) => loadOptimisationResults(world.env, [{ episode: 1 }, { episode: 2 }]),
  press: (world: TaskWorld) => runOptimisation(world.env, { episodes: [1], skipExisting: true, autoApply: false }).then(() => undefined),
  told: taskTold,
  sent: (world: TaskWorld) => world.scripted.calls.length,
};

const optimiseOverResultRow: AnyDamagedRunRow = {
  ...optimiseRow,
  name: 'optimise EP01 that has a stored result, skipping optimised ones',
  files: OPTIMISE_FILES,
  decidesFrom: [
    {
      path: OPT1,
      changed: {
        // A result removed since the dialog loaded is optimised again, not skipped.
        apply: (project) => void delete project.files[OPT1],
        used: (world: TaskWorld) => expect(world.scripted.calls).toHaveLength(1),
      },
    },
  ],
};

const adoptRow: AnyDamagedRunRow = {
  run: 'storyboard-optimise-adopt',
  name: 'adopt the optimised EP01',
  files: OPTIMISE_FILES,
  decidesFrom: [
    {
      path: DIR,
      folder: true,
      changed: {
        apply: renameStoryboard,
        used: (_, project) => {
          expect(titles(project.files[SB1_SHORT])).toContain('优化后的标题');
          expect(project.files[`${DIR}/history/voice_scenes_out_part1_opted.json`]).toBe(STORYBOARD_PROJECT_FILES[SB1]);
        },
      },
    },
    {
      path: SB1,
      changed: {
        apply: (project) => retitle(project, SB1, 0, '盘上改过的标题'),
        used: (_, project) =>
          expect(titles(project.files[`${DIR}/history/voice_scenes_out_part01_opted.json`])).toContain('盘上改过的标题'),
      },
    },
    {
      path: OPT1,
      changed: {
        apply: (project) => void (project.files[OPT1] = OPT_RESULT.replace('优化后的标题', '盘上的新结果')),
        used: (_, project) => expect(titles(project.files[SB1])).toContain('盘上的新结果'),
      },
    },
  ],
  setup: (project: DamageableProject) => taskWorld(project, () => ''),
  load: async (world: TaskWorld) => {
    // The dialog shows a result it could read; adopting reads it again.
    const shown = world.project.files[OPT1];
    await loadOptimisationResults(world.env, [{ episode: 1 }]);
    if (!world.env.optimise.getSnapshot().results[1]?.isValid && shown !== undefined) {
      world.env.optimise.setResult(1, { fileName: 'opt_part01.json', content: OPT_RESULT, summary: '', isApplied: false, isValid: true });
    }
  },
  press: (world: TaskWorld) => adoptOptimisation(world.env, 1).then(() => undefined),
  told: taskTold,
  sent: (world: TaskWorld) => world.scripted.calls.length,
};

// ---- import and subtitles ---------------------------------------------------------------------

interface ImportWorld {
  project: DamageableProject;
  env: ImportFlowEnv;
  recorded: Recorded;
  prompts: string[];
}

const IMPORTED = { chapters: [{ scenes: [{ scene_number: 'X1', scene_title: '导入的镜头', narrator_instructions: '林晚' }] }] };

/** The import and SRT flows' world: the user's own files behind a reader, one task stub that answers a storyboard. */
function importWorld(project: DamageableProject, redraw = false): ImportWorld {
  const { env: base, recorded } = flowEnv(
    project,
    scriptedClient(() => '').client,
    testProject(redraw ? { projectType: REDRAW_PROJECT_TYPE } : {}),
  );
  const prompts: string[] = [];
  const client: StoryboardChatClient = {
    async scene_breakdown_import_task(options) {
      prompts.push(String(options.content));
      return { taskNo: 'T-1', status: 'SUCCESS', resultData: { content: JSON.stringify(IMPORTED) } };
    },
    extract_chat_response: () => JSON.stringify(IMPORTED),
    get_task_status: async () => ({}),
  };
  const state = createImportStateStore();
  state.choose('import', 1, '/home/me/第1集.txt');
  state.choose('import', 3, '/home/me/第3集.txt');
  state.choose('srt', 1, '/home/me/成片.srt');
  const env: ImportFlowEnv = {
    ...base,
    taskClient: async () => client,
    syncDialogueLocations: async () => void (await syncDialogueLocations(base)),
    status: { running: base.status.running, success: base.status.success, error: base.status.error },
    state,
    sourceFiles: {
      select: async () => null,
      read: async (path) => (path.endsWith('.srt') ? '1\n00:00:01,000 --> 00:00:02,000\n你好\n' : `用户的剧本 ${path}`),
    },
    getProject: (id) => project.get(id),
    confirm: async () => true,
    isGenerating: () => false,
  };
  return { project, env, recorded, prompts };
}

const importTold = (world: ImportWorld) => {
  const { importRows, srtRows } = world.env.state.get();
  const rowTexts = [...importRows.values(), ...srtRows.values()].map((row) => row.statusText);
  return [toldOf(world.recorded), ...rowTexts].join('\n');
};

const importInputs = (): DecidedInput<ImportWorld>[] => [
  {
    path: DIR,
    folder: true,
    changed: { apply: renameStoryboard, used: (_, project) => expect(titles(project.files[SB1_SHORT])).toContain('导入的镜头') },
  },
  {
    path: SB1,
    changed: {
      // The storyboard the task starts from is the one on disk when it starts: the result lands on it.
      apply: (project) => retitle(project, SB1, 0, '盘上改过的标题'),
      used: (world, project) => {
        expect(importTold(world)).not.toMatch(/失败|changed/);
        expect(titles(project.files[SB1])).toContain('导入的镜头');
      },
    },
  },
  {
    path: 'assets/pre_clipped',
    folder: true,
    changed: {
      // A part gone since the load: the imported text becomes the episode's part.
      apply: (project) => void delete project.files[PART1],
      used: (_, project) => expect(Object.values(project.files)).toContain('用户的剧本 /home/me/第1集.txt'),
    },
  },
  {
    path: CHARACTERS,
    changed: {
      apply: (project) => {
        const value = parsed(project, CHARACTERS) as { characters: Record<string, unknown>[] };
        value.characters.push({ name: '盘上新角色' });
        project.files[CHARACTERS] = json(value);
      },
      used: (world) => expect(world.prompts.join('\n')).toContain('盘上新角色'),
    },
  },
];

const EACH_EPISODE_ALONE =
  'each episode imports on its own: a damaged EP01 fails alone, named on its row, while EP03 imports (the one-episode row checks EP01 sends and writes nothing)';

const importRows: AnyDamagedRunRow[] = [
  {
    run: 'storyboard-import-episode',
    name: 'import EP01 from its chosen file',
    files: GENERATION_FILES,
    decidesFrom: importInputs(),
    setup: (project: DamageableProject) => importWorld(project),
    press: (world: ImportWorld) => importEpisode(world.env, 1),
    told: importTold,
    sent: (world: ImportWorld) => world.prompts.length,
  },
  {
    run: 'storyboard-import-all',
    name: 'import every chosen episode (EP01 and EP03)',
    files: GENERATION_FILES,
    decidesFrom: importInputs().map((input) =>
      input.path === CHARACTERS || input.path === 'assets/pre_clipped' || input.path === DIR
        ? input
        : {
            ...input,
            skip: {
              'not-json': EACH_EPISODE_ALONE,
              unreadable: EACH_EPISODE_ALONE,
            },
          },
    ),
    setup: (project: DamageableProject) => importWorld(project),
    press: (world: ImportWorld) => importAllEpisodes(world.env),
    told: importTold,
    sent: (world: ImportWorld) => world.prompts.length,
  },
];

const SOURCE_SHOT = 'redraw/source_shot/source_shot_1雨夜.json';
const REDRAW_FILES = { ...STORYBOARD_PROJECT_FILES, [SOURCE_SHOT]: json({ shots: ['a', 'b'] }) };

const srtRow: AnyDamagedRunRow = {
  run: 'storyboard-srt-correct',
  name: 'correct EP01 from its chosen SRT file',
  files: REDRAW_FILES,
  decidesFrom: [
    {
      path: DIR,
      folder: true,
      changed: { apply: renameStoryboard, used: (_, project) => expect(titles(project.files[SB1_SHORT])).toContain('导入的镜头') },
    },
    {
      path: SB1,
      changed: {
        apply: (project) => retitle(project, SB1, 0, '盘上改过的标题'),
        used: (world) => expect(world.prompts.join('\n')).toContain('盘上改过的标题'),
      },
    },
    {
      path: 'redraw/source_shot',
      folder: true,
      changed: {
        apply: (project) => void (project.files['redraw/source_shot/source_shot_2雨夜.json'] = json({ shots: ['later'] })),
        used: (world) => expect(world.prompts.join('\n')).toContain('later'),
      },
    },
    {
      path: SOURCE_SHOT,
      changed: {
        apply: (project) => void (project.files[SOURCE_SHOT] = json({ shots: ['盘上的镜头'] })),
        used: (world) => expect(world.prompts.join('\n')).toContain('盘上的镜头'),
      },
    },
  ],
  setup: (project: DamageableProject) => importWorld(project, true),
  press: (world: ImportWorld) => correctEpisodeDialogue(world.env, 1),
  told: importTold,
  sent: (world: ImportWorld) => world.prompts.length,
};

const redrawRow: AnyDamagedRunRow = {
  run: 'storyboard-redraw-targets',
  name: 'generate the target storyboard of source 1雨夜',
  files: REDRAW_FILES,
  decidesFrom: [
    {
      path: SB1,
      skip: {
        'not-json':
          'the user agreed to regenerate the existing storyboard: one that does not parse is replaced with its bytes kept (generation.test)',
      },
      changed: {
        apply: (project) => retitle(project, SB1, 0, '盘上改过的标题'),
        used: (_, project) => expect(titles(project.files[SB1])).not.toContain('盘上改过的标题'),
      },
    },
    {
      path: 'redraw/source_shot',
      folder: true,
      changed: {
        apply: (project) => void (project.files['redraw/source_shot/source_shot_1雨夜_part2.json'] = json({ shots: ['later'] })),
        used: (world: TaskWorld) => expect(world.scripted.calls.map((call) => call.content).join('\n')).toContain('later'),
      },
    },
    {
      path: SOURCE_SHOT,
      changed: {
        apply: (project) => void (project.files[SOURCE_SHOT] = json({ shots: ['盘上的镜头'] })),
        used: (world: TaskWorld) => expect(world.scripted.calls.map((call) => call.content).join('\n')).toContain('盘上的镜头'),
      },
    },
    {
      path: DIR,
      folder: true,
      changed: {
        apply: renameStoryboard,
        used: (_, project) => expect(project.files[SB1_SHORT]).not.toBe(STORYBOARD_PROJECT_FILES[SB1]),
      },
    },
    {
      path: 'redraw/source_assets/step1_out.json',
      changed: {
        apply: (project) => void (project.files['redraw/source_assets/step1_out.json'] = json({ characters: [{ name: '原片角色' }] })),
        used: (world: TaskWorld) => expect(world.scripted.calls.map((call) => call.content).join('\n')).toContain('原片角色'),
      },
    },
  ],
  setup: (project: DamageableProject) => {
    const scripted = scriptedClient(() => storyboardReply(2));
    const { env, recorded } = flowEnv(project, scripted.client, testProject({ projectType: REDRAW_PROJECT_TYPE }));
    return { project, scripted, recorded, env: { ...env, optimise: createOptimiseState(), confirm: async () => true } };
  },
  press: (world: TaskWorld) => generateRedrawTargets(world.env as never, ['1雨夜']).then(() => undefined),
  told: taskTold,
  sent: (world: TaskWorld) => world.scripted.calls.length,
};

// ---- wardrobes --------------------------------------------------------------------------------

interface WardrobeWorld {
  project: DamageableProject;
  env: WardrobeFlowEnv;
  recorded: Recorded;
  designs: string[];
  images: string[];
}

const TURNAROUND = 'assets/characters/multi-view/林晚_三视图.png';
const OUTFIT_PICTURE = 'assets/wardrobe/EP01/林晚_EP01_SC02_EP01_SC03.jpg';

/** The fixture with every speaking character listed (a design waits for unlisted ones), 林晚's turnaround, no outfit picture drawn yet. */
const WARDROBE_FILES = {
  ...Object.fromEntries(Object.entries(STORYBOARD_PROJECT_FILES).filter(([path]) => path !== OUTFIT_PICTURE)),
  [CHARACTERS]: json({
    characters: [
      ...(JSON.parse(STORYBOARD_PROJECT_FILES[CHARACTERS]) as { characters: unknown[] }).characters,
      { name: '周叔' },
      { name: '阿哲' },
    ],
  }),
  [TURNAROUND]: 'PNG',
};

function wardrobeWorld(project: DamageableProject): WardrobeWorld {
  const { env: base, recorded } = flowEnv(project, scriptedClient(() => '').client);
  const designs: string[] = [];
  const images: string[] = [];
  const client: WardrobeTaskClient = {
    async design_wardrobe(options) {
      designs.push(String(options.content));
      return JSON.stringify({ character_wardrobe: [{ name: '林晚', from_sc: 'EP02_SC01', to_sc: 'EP02_SC01', clothing: '白裙' }] });
    },
    async image_auto_generate(options) {
      images.push(JSON.stringify(options));
      return 'https://cdn.test/outfit.jpg';
    },
  };
  const env: WardrobeFlowEnv = {
    ...base,
    store: project,
    client: async () => client,
    imageModel: () => ({ name: 'Seed', subtitle: '', description: '', service: 'seedream', task_code: 'runninghub_seed' }),
  };
  return { project, env, recorded, designs, images };
}

const wardrobeRow = (
  run: string,
  name: string,
  press: (world: WardrobeWorld) => Promise<unknown>,
  decidesFrom: DecidedInput<WardrobeWorld>[],
): AnyDamagedRunRow => ({
  run,
  name,
  files: WARDROBE_FILES,
  decidesFrom,
  setup: wardrobeWorld,
  press: (world: WardrobeWorld) => press(world).then(() => undefined),
  told: (world: WardrobeWorld) => toldOf(world.recorded),
  sent: (world: WardrobeWorld) => world.designs.length + world.images.length,
});

const wardrobeFileInput = (used: (world: WardrobeWorld, project: DamageableProject) => void): DecidedInput<WardrobeWorld> => ({
  path: WARDROBE1,
  changed: {
    apply: (project) => {
      const value = parsed(project, WARDROBE1) as { character_wardrobe: Record<string, unknown>[] };
      value.character_wardrobe[0].clothing = '盘上改过的衣着';
      project.files[WARDROBE1] = json(value);
    },
    used,
  },
});

const wardrobeRows: AnyDamagedRunRow[] = [
  wardrobeRow('storyboard-wardrobe-reason', "save EP01's wardrobe reason", (w) => saveWardrobeReason(w.env, 1, '换上雨衣'), [
    {
      path: DIR,
      folder: true,
      changed: { apply: renameStoryboard, used: (_, project) => expect(project.files[SB1_SHORT]).toContain('换上雨衣') },
    },
    {
      path: SB1,
      changed: {
        apply: (project) => retitle(project, SB1, 0, '盘上改过的标题'),
        used: (_, project) => {
          expect(titles(project.files[SB1])).toContain('盘上改过的标题');
          expect(project.files[SB1]).toContain('换上雨衣');
        },
      },
    },
  ]),
  wardrobeRow(
    'storyboard-wardrobe-design',
    'design the outfits of EP01 and EP02, skipping designed ones',
    (w) => designWardrobes(w.env, [1, 2], true),
    [
      { path: DIR, folder: true, changed: { apply: renameStoryboard, used: (world) => expect(world.designs).toHaveLength(1) } },
      {
        path: `${DIR}/voice_scenes_out_part02.json`,
        changed: {
          apply: (project) => retitle(project, `${DIR}/voice_scenes_out_part02.json`, 0, '盘上改过的标题'),
          used: (world) => expect(world.designs.join('\n')).toContain('盘上改过的标题'),
        },
      },
      wardrobeFileInput((world) => expect(world.designs).toHaveLength(1)),
      {
        path: CHARACTERS,
        changed: {
          apply: (project) => {
            const value = parsed(project, CHARACTERS) as { characters: Record<string, unknown>[] };
            value.characters[1].clothing = '盘上改过的衣着';
            project.files[CHARACTERS] = json(value);
          },
          used: (world) => expect(world.designs.join('\n')).toContain('盘上改过的衣着'),
        },
      },
      {
        path: IGNORE_LIST_PATH,
        changed: {
          // A name ignored since the load is not designed for.
          apply: (project) => void (project.files[IGNORE_LIST_PATH] = json({ character: ['林晚'], scene: [], prop: [] })),
          used: (world) => expect(world.designs.join('\n')).not.toMatch(/林晚[：:]/),
        },
      },
    ],
  ),
  wardrobeRow(
    'storyboard-wardrobe-pictures',
    "draw EP01's outfit pictures, skipping drawn ones",
    (w) => generateWardrobePictures(w.env, [1], true),
    [
      wardrobeFileInput((world) => expect(world.images.join('\n')).toContain('盘上改过的衣着')),
      {
        path: 'assets/wardrobe/EP01',
        folder: true,
        changed: {
          // A picture drawn since the load is not drawn again.
          apply: (project) => void (project.files[OUTFIT_PICTURE] = 'JPG'),
          used: (world) => expect(world.images).toHaveLength(0),
        },
      },
      {
        path: 'assets/characters/multi-view',
        folder: true,
        changed: {
          // The turnaround gone since the load: nothing is drawn, and the outfit is named as missing one.
          apply: (project) => void delete project.files[TURNAROUND],
          used: (world) => {
            expect(world.images).toHaveLength(0);
            expect(toldOf(world.recorded)).toContain('EP01-林晚');
          },
        },
      },
      {
        path: CHARACTERS,
        changed: {
          apply: (project) => {
            const value = parsed(project, CHARACTERS) as { characters: Record<string, unknown>[] };
            value.characters[1].description = '盘上改过的描述';
            project.files[CHARACTERS] = json(value);
          },
          used: (world) => expect(world.images).toHaveLength(1),
        },
      },
    ],
  ),
];

// ---- new assets -------------------------------------------------------------------------------

interface NewAssetWorld {
  project: DamageableProject;
  controller: NewAssetController;
  recorded: Recorded;
  candidates: NewAssetCandidate[];
  tasks: string[];
}

const LIST_KEYS = { character: 'characters', scene: 'sets', prop: 'props' } as const;

function newAssetWorld(project: DamageableProject): NewAssetWorld {
  const { env: base, recorded } = flowEnv(project, scriptedClient(() => '').client);
  const tasks: string[] = [];
  const design = (kind: keyof typeof LIST_KEYS) => async (options: { content: unknown }) => {
    const content = String(options.content);
    tasks.push(content);
    const name = /新(?:角色|场景|道具)“(.+?)”/.exec(content)?.[1] ?? '';
    return JSON.stringify({ [LIST_KEYS[kind]]: [{ name, description: `${name}的设计` }] });
  };
  const client: NewAssetTaskClient = {
    add_character: design('character'),
    add_set: design('scene'),
    add_prop: design('prop'),
    async image_auto_generate(options) {
      tasks.push(JSON.stringify(options));
      return 'https://cdn.test/picture.jpg';
    },
  };
  const world: NewAssetWorld = { project, recorded, candidates: [], tasks, controller: undefined as never };
  world.controller = createNewAssetController(
    () => ({
      ...base,
      store: project,
      client: async () => client,
      imageModelOptions: () => [{ name: 'Seed', subtitle: '', description: '', service: 'seedream', task_code: 'runninghub_seed' }],
    }),
    () => world.candidates,
  );
  return world;
}

/** The page's load: the candidates of the storyboards, lists and ignore list that read (what the dialog shows). */
async function loadCandidates(world: NewAssetWorld) {
  const shots = Object.keys(world.project.files)
    .filter((path) => /^assets\/script\/voice_scenes_out_part\d+\.json$/.test(path))
    .flatMap((path) => {
      try {
        return readShots(path.slice(DIR.length + 1), world.project.files[path]);
      } catch {
        return [];
      }
    });
  const shown = <T>(read: () => Promise<T>, fallback: T) => read().catch(() => fallback);
  const [characters, scenes, props] = await Promise.all(
    (['character', 'scene', 'prop'] as const).map((kind) => shown(() => readKindList(world.project, 'p', kind), [])),
  );
  const ignores = await shown(() => readIgnoreList(world.project, 'p'), {
    character: new Set<string>(),
    scene: new Set<string>(),
    prop: new Set<string>(),
  });
  world.candidates = newAssetCandidates(shots, { characters, scenes, props }, ignores, { includeIgnored: true });
}

const candidate = (world: NewAssetWorld, name: string) =>
  world.candidates.find((c) => c.name === name) ??
  ({
    key: `character:${name}`,
    kind: 'character',
    name,
    isAdded: false,
    hasDesign: false,
    isIgnored: false,
    partNumbers: [1],
    sceneNumbers: [],
    partSceneCounts: {},
  } as unknown as NewAssetCandidate);

const listChange = (path: string, used: (world: NewAssetWorld, project: DamageableProject) => void): DecidedInput<NewAssetWorld> => ({
  path,
  changed: {
    apply: (project) => {
      const value = parsed(project, path) as Record<string, Record<string, unknown>[]>;
      const key = Object.keys(value).find((k) => Array.isArray(value[k])) ?? 'characters';
      value[key] = [...(value[key] ?? []), { name: '盘上新加的' }];
      project.files[path] = json(value);
    },
    used,
  },
});

/** The run's change landed on the list as it is on disk: the entry added since the load stays beside 周叔. */
const keepsDiskEntry = (_: NewAssetWorld, project: DamageableProject) => {
  expect(project.files[CHARACTERS]).toContain('盘上新加的');
  expect(project.files[CHARACTERS]).toContain('周叔');
};

const ignoreListInput = (used: (world: NewAssetWorld, project: DamageableProject) => void): DecidedInput<NewAssetWorld> => ({
  path: IGNORE_LIST_PATH,
  changed: { apply: (project) => void (project.files[IGNORE_LIST_PATH] = json({ character: ['盘上忽略的'], scene: [], prop: [] })), used },
});

const keepsDiskIgnore = (_: NewAssetWorld, project: DamageableProject) => expect(project.files[IGNORE_LIST_PATH]).toContain('盘上忽略的');
/** The ignore list as it is on disk, with 周叔 added to it. */
const ignoresOnDisk = (world: NewAssetWorld, project: DamageableProject) => {
  keepsDiskIgnore(world, project);
  expect(project.files[IGNORE_LIST_PATH]).toContain('周叔');
};

const newAssetRow = (
  run: string,
  name: string,
  press: (world: NewAssetWorld) => Promise<unknown>,
  decidesFrom: DecidedInput<NewAssetWorld>[],
): AnyDamagedRunRow => ({
  run,
  name,
  files: WARDROBE_FILES_WITHOUT_NEW,
  decidesFrom,
  setup: newAssetWorld,
  load: loadCandidates,
  press: (world: NewAssetWorld) => press(world).then(() => undefined),
  told: (world: NewAssetWorld) => toldOf(world.recorded),
  sent: (world: NewAssetWorld) => world.tasks.length,
});

/** The fixture as it is: 周叔 and 阿哲 speak in the storyboards without being listed. */
const WARDROBE_FILES_WITHOUT_NEW = { ...STORYBOARD_PROJECT_FILES, [IGNORE_LIST_PATH]: json({ character: [], scene: [], prop: [] }) };

const newAssetRows: AnyDamagedRunRow[] = [
  newAssetRow('storyboard-new-assets-ignore', 'new assets: ignore 周叔', (w) => w.controller.ignore([candidate(w, '周叔')]), [
    ignoreListInput(ignoresOnDisk),
  ]),
  newAssetRow('storyboard-new-assets-ignore', 'new assets: ignore the names used once', (w) => w.controller.ignoreOneOff(null), [
    ignoreListInput((_, project) => {
      expect(project.files[IGNORE_LIST_PATH]).toContain('盘上忽略的');
      expect(project.files[IGNORE_LIST_PATH]).not.toBe(json({ character: ['盘上忽略的'], scene: [], prop: [] }));
    }),
    {
      path: DIR,
      folder: true,
      changed: {
        apply: renameStoryboard,
        used: (_, project) => expect(project.files[IGNORE_LIST_PATH]).not.toBe(WARDROBE_FILES_WITHOUT_NEW[IGNORE_LIST_PATH]),
      },
    },
    {
      path: SB1,
      changed: {
        // A name used once in a shot added since the load is ignored with the others.
        apply: (project) => {
          const value = JSON.parse(project.files[SB1]) as { chapters: { scenes: Record<string, unknown>[] }[] };
          value.chapters[0].scenes.push({
            scene_number: 'EP01_SC09',
            scene_title: '路人',
            narrator_instructions: '路人甲',
            characters: ['路人甲'],
          });
          project.files[SB1] = json(value);
        },
        used: (_, project) => expect(project.files[IGNORE_LIST_PATH]).toContain('路人甲'),
      },
    },
    {
      path: CHARACTERS,
      changed: {
        // 周叔, used once, listed since the load: no longer a new name, so not ignored.
        apply: (project) => {
          const value = parsed(project, CHARACTERS) as { characters: Record<string, unknown>[] };
          value.characters.push({ name: '周叔' });
          project.files[CHARACTERS] = json(value);
        },
        used: (_, project) => {
          expect(project.files[IGNORE_LIST_PATH]).not.toContain('周叔');
          expect(project.files[IGNORE_LIST_PATH]).toContain('天台');
        },
      },
    },
  ]),
  newAssetRow('storyboard-new-assets-add-only', 'new assets: add 周叔 only', (w) => w.controller.addOnly([candidate(w, '周叔')]), [
    listChange(CHARACTERS, keepsDiskEntry),
    ignoreListInput(keepsDiskIgnore),
  ]),
  newAssetRow('storyboard-new-assets-design', 'new assets: add and design 周叔', (w) => w.controller.design([candidate(w, '周叔')]), [
    listChange(CHARACTERS, keepsDiskEntry),
    ignoreListInput(keepsDiskIgnore),
    { path: DIR, folder: true, changed: { apply: renameStoryboard, used: (world) => expect(world.tasks).toHaveLength(1) } },
    {
      path: SB1,
      changed: {
        apply: (project) => {
          const value = JSON.parse(project.files[SB1]) as { chapters: { scenes: Record<string, unknown>[] }[] };
          value.chapters[0].scenes.push({
            scene_number: 'EP01_SC09',
            scene_title: '周叔出场',
            narrator_instructions: '周叔',
            characters: ['周叔'],
          });
          project.files[SB1] = json(value);
        },
        used: (world) => expect(world.tasks.join('\n')).toContain('EP01_SC09'),
      },
    },
  ]),
  newAssetRow(
    'storyboard-new-assets-add-all',
    'new assets: add all and generate (周叔)',
    (w) => w.controller.addAllAndGenerate([candidate(w, '周叔')]),
    [
      listChange(CHARACTERS, keepsDiskEntry),
      ignoreListInput(keepsDiskIgnore),
      { path: DIR, folder: true, changed: { apply: renameStoryboard, used: (world) => expect(world.tasks.length).toBeGreaterThan(0) } },
    ],
  ),
  newAssetRow(
    'storyboard-new-assets-images',
    "new assets: draw 林晚's main picture",
    (w) => w.controller.generateImages('character', [{ ...candidate(w, '林晚'), isAdded: true, hasDesign: true }]),
    [
      {
        path: CHARACTERS,
        changed: {
          apply: (project) => {
            const value = parsed(project, CHARACTERS) as { characters: Record<string, unknown>[] };
            value.characters[1].description = '盘上改过的描述';
            project.files[CHARACTERS] = json(value);
          },
          used: (world) => expect(world.tasks.join('\n')).toContain('盘上改过的描述'),
        },
      },
      {
        path: 'assets/characters',
        folder: true,
        changed: {
          // A main picture drawn since the load is not drawn again.
          apply: (project) => void (project.files['assets/characters/林晚.png'] = 'PNG'),
          used: (world) => expect(world.tasks).toHaveLength(0),
        },
      },
    ],
  ),
];

export const rows: AnyDamagedRunRow[] = [
  ...newAssetRows,
  ...wardrobeRows,
  ...shotRows,
  syncRow,
  generationRow(false),
  generationRow(true),
  optimiseRow,
  optimiseOverResultRow,
  adoptRow,
  ...importRows,
  srtRow,
  redrawRow,
];
