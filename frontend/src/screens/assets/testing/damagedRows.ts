import { expect } from 'vitest';
import { createWorkspaceTaskRegistry } from '../../../services/workspace-tasks';
import type { AnyDamagedRunRow, DamageableProject, DamagedRunRow } from '../../../test/damagedRuns';
import { identifyAssets, type DesignRequest, type IdentifyEnv, type IdentifyKind } from '../data/identify';
import {
  regenerateSingleAssetImage,
  resetImageState,
  runAssetImageBatch,
  uploadAssetImage,
  type BatchInput,
  type ImageContext,
  type ImageStatus,
  type Notifier,
} from '../data/images';
import { loadRunCards } from '../data/runCards';
import { loadAssetsPageData } from '../data/loadAssets';
import { extractSourceAssets, generateTargetAssets, resetSourceAssetProgress, type RedrawEnv } from '../data/redrawAssets';
import { runOneClick } from '../model/oneClick';
import { generateDraft, rewriteCharacter, saveEdit, saveNew, saveWardrobe, type EditContext } from '../data/edits';
import { FULL_SCRIPT_SCOPE } from '../model/records';
import { designWardrobe, loadEpisodeContext, saveWardrobe as addWardrobe, type EpisodeShotContext } from '../model/wardrobe';
import {
  applyNarratorVoice,
  prepareNarratorOptions,
  createVoiceSession,
  generateVoices,
  uploadReferenceVideo,
  uploadVoice,
  type VoiceContext,
  type VoiceMedia,
} from '../data/voices';
import { resetAssetsActivity } from '../model/registries';
import type { ImageAutoOptions } from '../../../services/cloud-tasks';
import {
  deleteCharacter,
  deleteSceneOrProp,
  deleteSourceAsset,
  deleteWardrobe,
  mergeCharacters,
  mergeSceneOrProp,
  mergeSourceAsset,
  type RemovalContext,
} from '../data/removal';
import { testItem } from '../../../test/assetStore';
import type { AssetItem } from '../model/items';
import { VOICE_MAPPING_PATH } from '../model/voiceMapping';

// The assets runs against damaged inputs: identification, pictures, one-click, deletion and
// merging, edits, wardrobes, voices, uploads and the redraw assets, each driven through the flow
// its button calls on a project in memory.

const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

export const CHARACTERS = 'assets/script/step1_out.json';
export const SETS = 'assets/script/sets.json';
export const PROPS = 'assets/script/props.json';
const SCRIPT_DIR = 'assets/pre_clipped';
const ORIGIN = `${SCRIPT_DIR}/剧本_origin.txt`;

/** What a run told the user: its toasts and its status lines. */
interface Told {
  notes: string[];
  notify: Notifier;
  status: ImageStatus;
  told(): string;
}

function telling(): Told {
  const notes: string[] = [];
  const note = (text: string) => void notes.push(text);
  const line = (text: string, detail?: string) => void notes.push(detail ? `${text} ${detail}` : text);
  return {
    notes,
    notify: { info: note, success: note, warning: note, error: note },
    status: { running: line, idle: line, success: line, warning: line, error: line },
    told: () => notes.join('\n'),
  };
}

// ---- identification ---------------------------------------------------------------------------

interface IdentifyWorld extends Told {
  env: IdentifyEnv;
  requests: DesignRequest[];
}

const identifyFiles = {
  [ORIGIN]: '整本剧本：林月行医。',
  [CHARACTERS]: json({ characters: [{ name: '林月', description: '医女' }] }),
  [SETS]: json({ sets: [{ name: '医馆' }] }),
  [PROPS]: json({ props: [{ name: '药箱' }] }),
};

const REPLIES: Record<string, string> = {
  character: json({ characters: [{ name: '沈舟', description: '书生' }] }),
  scene: json({ sets: [{ name: '渡口' }] }),
  prop: json({ props: [{ name: '折扇' }] }),
};

function identifyRow(kind: IdentifyKind): DamagedRunRow<IdentifyWorld> {
  const kinds = kind === 'all' ? (['character', 'scene', 'prop'] as const) : [kind];
  const listOf = { character: CHARACTERS, scene: SETS, prop: PROPS } as const;
  const keyOf = { character: 'characters', scene: 'sets', prop: 'props' } as const;
  return {
    run: kind === 'all' ? 'identify-all' : 'identify-',
    name: kind === 'all' ? 'identify all' : `identify ${kind}`,
    files: identifyFiles,
    decidesFrom: [
      {
        path: SCRIPT_DIR,
        folder: true,
        changed: {
          apply: (p) => {
            delete p.files[ORIGIN];
            p.files[`${SCRIPT_DIR}/剧本_part01.txt`] = '第一集：沈舟渡江。';
          },
          used: (world) => expect(world.requests.map((r) => r.content)).toContain('第一集：沈舟渡江。'),
        },
      },
      {
        path: ORIGIN,
        changed: {
          apply: (p) => void (p.files[ORIGIN] = '改过的剧本'),
          used: (world) => expect(world.requests.map((r) => r.content)).toContain('改过的剧本'),
        },
      },
      ...kinds.map((k) => ({
        path: listOf[k],
        changed: {
          apply: (p: DamageableProject) => void (p.files[listOf[k]] = json({ [keyOf[k]]: [{ name: '改后' }], note: 'kept' })),
          used: (_: IdentifyWorld, p: DamageableProject) => {
            const written = JSON.parse(p.files[listOf[k]]) as Record<string, { name: string }[] | string>;
            expect(written.note).toBe('kept');
            expect((written[keyOf[k]] as { name: string }[]).map((e) => e.name)).toContain('改后');
          },
        },
      })),
    ],
    setup: (project) => {
      const told = telling();
      const requests: DesignRequest[] = [];
      const env: IdentifyEnv = {
        store: project,
        projectId: project.project.id,
        sectionId: 'premium-pipeline-assets',
        project: { projectType: '高级流水线' },
        keep: true,
        language: 'zh',
        registry: createWorkspaceTaskRegistry({ dispatch: () => undefined }),
        operation: async (request) => {
          requests.push(request);
          return REPLIES[request.kind];
        },
        taskLanguage: 'zh',
        notify: told.notify,
      };
      return { ...told, env, requests };
    },
    press: async (world) => void (await identifyAssets(kind, world.env)),
    told: (world) => world.told(),
    sent: (world) => world.requests.length,
  };
}

// ---- deletion and merging ---------------------------------------------------------------------

interface RemovalWorld extends Told {
  ctx: RemovalContext;
}

const STORYBOARD = 'assets/script/voice_scenes_out_part01.json';
const ROLES = 'assets/script/roles.json';
const VIDEO_GROUP = 'assets/script/video_group_part01.json';
const SOURCE_SETS = 'redraw/source_assets/sets.json';
const SOURCE_SHOT = 'redraw/source_shot/source_shot_01.json';

const storyboard = (characters: string[], scene: string, prop: string) =>
  json({
    chapters: [
      {
        title: '第一章',
        scenes: [
          {
            scene_number: 'EP01_SC01',
            characters,
            scene,
            props: [prop],
            narrator_instructions: characters.join('、'),
            voice_content: '走吧',
          },
        ],
      },
    ],
  });

const removalFiles: Record<string, string> = {
  [CHARACTERS]: json({ characters: [{ name: '林月' }, { name: '沈舟' }] }),
  [SETS]: json({ sets: [{ name: '医馆' }, { name: '渡口' }] }),
  [PROPS]: json({ props: [{ name: '药箱' }, { name: '折扇' }] }),
  [VOICE_MAPPING_PATH]: json({ character_voice_mapping: { 林月: { voice_file: 'assets/characters/voices/林月.wav' } } }),
  [STORYBOARD]: storyboard(['林月', '沈舟'], '医馆', '药箱'),
  'assets/characters/林月.png': 'png',
  'assets/scene/scene_医馆.jpg': 'jpg',
  [ROLES]: json({ roles: [{ name: '林月' }, { name: '沈舟' }] }),
  [VIDEO_GROUP]: json({ groups: [{ prompt: '沈舟在医馆等林月' }] }),
};

const WARDROBE_FILE = 'assets/script/wardrobe_part01.json';
const WARDROBE_ENTRY = { name: '林月', from_sc: 'EP01_SC01', to_sc: 'EP01_SC02', clothing: '红裙' };
const WARDROBE_STEM = '林月_EP01_SC01_EP01_SC02';
const sourceFiles: Record<string, string> = {
  ...removalFiles,
  [SOURCE_SETS]: json({ sets: [{ name: '医馆' }, { name: '渡口' }] }),
  [SOURCE_SHOT]: json({ shots: [{ scene: '医馆' }] }),
};

function removalWorld(project: DamageableProject): RemovalWorld {
  const told = telling();
  return {
    ...told,
    ctx: {
      projectId: project.project.id,
      projectPath: project.project.projectPath,
      language: 'zh',
      store: project,
      notify: told.notify,
      status: told.status,
      confirm: async () => true,
      announce: () => undefined,
      now: () => new Date('2026-12-26T00:00:00Z'),
    },
  };
}

// The list entry a change on disk adds at the top, so the chosen card's entry moves down one.
const listChanged = (path: string, key: string, added: string) => ({
  apply: (p: DamageableProject) => {
    const list = JSON.parse(p.files[path]) as Record<string, { name: string }[]>;
    p.files[path] = json({ ...list, [key]: [{ name: added }, ...list[key]] });
  },
  used: (_: RemovalWorld, p: DamageableProject) =>
    expect((JSON.parse(p.files[path]) as Record<string, { name: string }[]>)[key].map((e) => e.name)).toContain(added),
});

const storyboardChanged = (check: (text: string) => void) => ({
  apply: (p: DamageableProject) => void (p.files[STORYBOARD] = p.files[STORYBOARD].replace('走吧', '改过的台词')),
  used: (_: RemovalWorld, p: DamageableProject) => {
    expect(p.files[STORYBOARD]).toContain('改过的台词');
    check(p.files[STORYBOARD]);
  },
});

type RemovalPress = (ctx: RemovalContext) => Promise<unknown>;

function removalRow(
  run: string,
  name: string,
  press: RemovalPress,
  decidesFrom: DamagedRunRow<RemovalWorld>['decidesFrom'],
  files: Record<string, string> = removalFiles,
): DamagedRunRow<RemovalWorld> {
  return {
    run,
    name,
    files,
    decidesFrom,
    setup: removalWorld,
    press: async (world) => void (await press(world.ctx)),
    told: (world) => world.told(),
    sent: () => 0,
  };
}

const character = (name: string, index: number): AssetItem => testItem('character', { name }, {}, index);
const scene = (name: string, index: number): AssetItem => testItem('scene', { name }, {}, index);
const scriptFolder = (check: (p: DamageableProject) => void) => ({
  path: 'assets/script',
  folder: true,
  changed: {
    apply: (p: DamageableProject) => void (p.files['assets/script/voice_scenes_out_part02.json'] = storyboard(['林月'], '医馆', '药箱')),
    used: (_: RemovalWorld, p: DamageableProject) => check(p),
  },
});

const removalRows: DamagedRunRow<RemovalWorld>[] = [
  removalRow('asset-delete-character', 'delete a character', (ctx) => deleteCharacter(ctx, { item: character('林月', 0) }), [
    { path: CHARACTERS, changed: listChanged(CHARACTERS, 'characters', '新角色') },
    {
      path: VOICE_MAPPING_PATH,
      changed: {
        apply: (p) => void (p.files[VOICE_MAPPING_PATH] = json({ character_voice_mapping: { 林月: {}, 沈舟: { voice_file: 'x.wav' } } })),
        used: (_, p) => expect(Object.keys(JSON.parse(p.files[VOICE_MAPPING_PATH]).character_voice_mapping)).toEqual(['沈舟']),
      },
    },
    scriptFolder((p) => expect(p.files['assets/script/voice_scenes_out_part02.json']).not.toContain('"林月"')),
    { path: STORYBOARD, changed: storyboardChanged((text) => expect(text).not.toContain('"林月"')) },
    {
      path: 'assets/characters',
      folder: true,
      changed: {
        apply: (p) => void (p.files['assets/characters/林月.jpg'] = 'jpg'),
        used: (_, p) => expect(p.files['assets/characters/林月.jpg']).toBeUndefined(),
      },
    },
  ]),
  removalRow('asset-delete-scene-prop', 'delete a scene', (ctx) => deleteSceneOrProp(ctx, { item: scene('医馆', 0) }), [
    { path: SETS, changed: listChanged(SETS, 'sets', '新场景') },
    scriptFolder((p) => expect(p.files['assets/script/voice_scenes_out_part02.json']).not.toContain('医馆')),
    { path: STORYBOARD, changed: storyboardChanged((text) => expect(text).not.toContain('医馆')) },
    {
      path: 'assets/scene',
      folder: true,
      changed: {
        apply: (p) => void (p.files['assets/scene/scene_医馆.png'] = 'png'),
        used: (_, p) => expect(p.files['assets/scene/scene_医馆.png']).toBeUndefined(),
      },
    },
  ]),
  removalRow(
    'asset-merge-scene-prop',
    'merge a scene into another',
    (ctx) => mergeSceneOrProp(ctx, { item: scene('医馆', 0), target: scene('渡口', 1) }),
    [
      { path: SETS, changed: listChanged(SETS, 'sets', '新场景') },
      { path: CHARACTERS, skip: { changed: 'read only for the names a replacement keeps, which the other lists hold as well' } },
      scriptFolder((p) => expect(p.files['assets/script/voice_scenes_out_part02.json']).toContain('渡口')),
      { path: STORYBOARD, changed: storyboardChanged((text) => expect(text).toContain('渡口')) },
      {
        path: VIDEO_GROUP,
        changed: {
          apply: (p) => void (p.files[VIDEO_GROUP] = json({ groups: [{ prompt: '医馆里新来一人' }] })),
          used: (_, p) => expect(p.files[VIDEO_GROUP]).toContain('渡口里新来一人'),
        },
      },
    ],
  ),
  removalRow(
    'asset-merge-characters',
    'merge a character into another',
    (ctx) => mergeCharacters(ctx, { item: character('沈舟', 1), target: character('林月', 0) }),
    [
      { path: CHARACTERS, changed: listChanged(CHARACTERS, 'characters', '新角色') },
      {
        path: VOICE_MAPPING_PATH,
        changed: {
          apply: (p) =>
            void (p.files[VOICE_MAPPING_PATH] = json({ character_voice_mapping: { 林月: { voice_file: 'new.wav' }, 沈舟: {} } })),
          used: (_, p) => expect(JSON.parse(p.files[VOICE_MAPPING_PATH]).character_voice_mapping.林月.voice_file).toBe('new.wav'),
        },
      },
      scriptFolder((p) => expect(p.files['assets/script/voice_scenes_out_part02.json']).toBeDefined()),
      { path: STORYBOARD, changed: storyboardChanged((text) => expect(text).not.toContain('"沈舟"')) },
      {
        path: ROLES,
        changed: {
          apply: (p) => void (p.files[ROLES] = json({ roles: [{ name: '沈舟' }, { name: '林月' }], note: 'kept' })),
          used: (_, p) => expect(JSON.parse(p.files[ROLES])).toMatchObject({ note: 'kept' }),
        },
      },
      {
        path: VIDEO_GROUP,
        changed: {
          apply: (p) => void (p.files[VIDEO_GROUP] = json({ groups: [{ prompt: '沈舟独自渡江' }] })),
          used: (_, p) => expect(p.files[VIDEO_GROUP]).toContain('林月独自渡江'),
        },
      },
    ],
  ),
  removalRow(
    'asset-delete-wardrobe',
    'delete a wardrobe',
    (ctx) =>
      deleteWardrobe(
        ctx,
        testItem('wardrobe', { ...WARDROBE_ENTRY, part_num: 1, wardrobe_file_name: 'wardrobe_part01.json', wardrobe_entry_index: 0 }),
      ),
    [
      scriptFolder((p) => expect(JSON.parse(p.files[WARDROBE_FILE]).character_wardrobe).toEqual([])),
      {
        path: WARDROBE_FILE,
        changed: {
          apply: (p) => void (p.files[WARDROBE_FILE] = json({ title: '改后', character_wardrobe: [WARDROBE_ENTRY] })),
          used: (_, p) => expect(JSON.parse(p.files[WARDROBE_FILE])).toEqual({ title: '改后', character_wardrobe: [] }),
        },
      },
      {
        path: 'assets/wardrobe/EP01',
        folder: true,
        changed: {
          apply: (p) => void (p.files[`assets/wardrobe/EP01/${WARDROBE_STEM}.jpg`] = 'jpg'),
          used: (_, p) => expect(p.files[`assets/wardrobe/EP01/${WARDROBE_STEM}.jpg`]).toBeUndefined(),
        },
      },
    ],
    {
      ...removalFiles,
      [WARDROBE_FILE]: json({ title: 'x', character_wardrobe: [WARDROBE_ENTRY] }),
      [`assets/wardrobe/EP01/${WARDROBE_STEM}.png`]: 'png',
    },
  ),
  removalRow(
    'asset-delete-source',
    'delete a source asset',
    (ctx) => deleteSourceAsset(ctx, scene('医馆', 0)),
    [{ path: SOURCE_SETS, changed: listChanged(SOURCE_SETS, 'sets', '新场景') }],
    sourceFiles,
  ),
  removalRow(
    'asset-merge-source',
    'merge a source asset into another',
    (ctx) =>
      mergeSourceAsset(ctx, {
        item: testItem('scene', { name: '医馆' }, { id: 'source-only-source-scene-医馆-0' }, 0),
        target: scene('渡口', 1),
      }),
    [
      { path: SOURCE_SETS, changed: listChanged(SOURCE_SETS, 'sets', '新场景') },
      {
        path: 'redraw/source_shot',
        folder: true,
        changed: {
          apply: (p) => void (p.files['redraw/source_shot/source_shot_02.json'] = json({ shots: [{ scene: '医馆' }] })),
          used: (_, p) => expect(p.files['redraw/source_shot/source_shot_02.json']).toContain('渡口'),
        },
      },
      {
        path: SOURCE_SHOT,
        changed: {
          apply: (p) => void (p.files[SOURCE_SHOT] = json({ shots: [{ scene: '医馆', note: '改后' }] })),
          used: (_, p) => expect(JSON.parse(p.files[SOURCE_SHOT])).toEqual({ shots: [{ scene: '渡口', note: '改后' }] }),
        },
      },
    ],
    sourceFiles,
  ),
];

// ---- pictures -----------------------------------------------------------------------------------

interface ImageWorld extends Told {
  context: ImageContext;
  project: DamageableProject;
  submitted: ImageAutoOptions[];
}

const imageFiles: Record<string, string> = {
  [CHARACTERS]: json({
    characters: [
      { name: '林月', description: '医女' },
      { name: '沈舟', description: '书生' },
    ],
  }),
  [SETS]: json({ sets: [{ name: '医馆' }] }),
  'assets/characters/林月.png': 'png',
};

function imageWorld(project: DamageableProject): ImageWorld {
  resetAssetsActivity();
  resetImageState();
  const told = telling();
  const submitted: ImageAutoOptions[] = [];
  return {
    ...told,
    project,
    submitted,
    context: {
      projectId: project.project.id,
      sectionId: 'premium-pipeline-assets',
      projectPath: project.project.projectPath,
      model: { name: 'Seed', subtitle: '', description: '', service: 'seedream', task_code: 'runninghub_seed' },
      language: 'zh',
      store: project,
      client: async () => ({
        image_auto_generate: async (options: ImageAutoOptions) => {
          submitted.push(options);
          return 'https://cdn.test/pic.png';
        },
      }),
      notify: told.notify,
      status: told.status,
      reload: async () => undefined,
    },
  };
}

const readCards = (world: ImageWorld) => () => loadRunCards({ store: world.project, projectId: world.project.project.id, language: 'zh' });
const drawn = (world: ImageWorld) => world.submitted.map((options) => String(options.output_filename));

const characterListChanged = {
  apply: (p: DamageableProject) =>
    void (p.files[CHARACTERS] = json({ characters: [{ name: '林月' }, { name: '沈舟' }, { name: '新角色', description: '后加' }] })),
  used: (world: ImageWorld) => expect(drawn(world).some((path) => path.includes('新角色'))).toBe(true),
};
const characterFolderChanged = {
  apply: (p: DamageableProject) => void (p.files['assets/characters/沈舟.jpg'] = 'jpg'),
  used: (world: ImageWorld) => expect(drawn(world).some((path) => path.includes('沈舟'))).toBe(false),
};

function imageRow(
  run: string,
  name: string,
  press: (world: ImageWorld) => Promise<unknown>,
  decidesFrom: DamagedRunRow<ImageWorld>['decidesFrom'],
): DamagedRunRow<ImageWorld> {
  return {
    run,
    name,
    files: imageFiles,
    decidesFrom,
    setup: imageWorld,
    press: async (world) => void (await press(world)),
    told: (world) => world.told(),
    sent: (world) => world.submitted.length,
    teardown: () => resetAssetsActivity(),
  };
}

const batch = (kind: BatchInput['kind']) => (world: ImageWorld) =>
  runAssetImageBatch(world.context, { kind, skipExisting: true, cards: readCards(world) });

const imageRows: DamagedRunRow<ImageWorld>[] = [
  imageRow('asset-pictures-batch', 'draw the missing character pictures', batch('character'), [
    { path: CHARACTERS, changed: characterListChanged },
    { path: 'assets/characters', folder: true, changed: characterFolderChanged },
  ]),
  imageRow('asset-pictures-batch', 'draw every missing picture', batch('all'), [
    {
      path: SETS,
      changed: {
        apply: (p) => void (p.files[SETS] = json({ sets: [{ name: '医馆' }, { name: '渡口' }] })),
        used: (world) => expect(drawn(world).some((path) => path.includes('渡口'))).toBe(true),
      },
    },
    {
      path: PROPS,
      changed: {
        apply: (p) => void (p.files[PROPS] = json({ props: [{ name: '折扇' }] })),
        used: (world) => expect(drawn(world).some((path) => path.includes('折扇'))).toBe(true),
      },
    },
  ]),
  imageRow(
    'asset-picture-regenerate',
    'regenerate one portrait',
    (world) =>
      regenerateSingleAssetImage(world.context, {
        action: 'regeneratePortrait',
        item: testItem('character', { name: '沈舟' }, {}, 1),
        mainOnly: false,
        otherBusy: false,
        cards: readCards(world),
      }),
    [
      {
        path: CHARACTERS,
        changed: {
          apply: (p) => void (p.files[CHARACTERS] = json({ characters: [{ name: '林月' }, { name: '沈舟', description: '改后的书生' }] })),
          used: (world) => expect(world.submitted.map((o) => String(o.prompt)).join('\n')).toContain('改后的书生'),
        },
      },
      {
        path: 'assets/characters',
        folder: true,
        changed: {
          apply: (p) => void (p.files['assets/characters/沈舟.webp'] = 'old webp'),
          used: (_, p) => expect(p.files['assets/characters/沈舟.webp']).toBeUndefined(),
        },
      },
    ],
  ),
  imageRow(
    'asset-picture-upload',
    'upload a portrait',
    (world) =>
      uploadAssetImage(world.context, {
        action: 'uploadPortrait',
        item: testItem('character', { name: '沈舟' }, {}, 1),
        mainOnly: false,
        pickFile: async () => '/home/user/沈舟.png',
      }),
    [
      {
        path: 'assets/characters',
        folder: true,
        changed: {
          apply: (p) => void (p.files['assets/characters/沈舟.webp'] = 'old webp'),
          used: (_, p) => expect(p.files['assets/characters/沈舟.webp']).toBeUndefined(),
        },
      },
    ],
  ),
];

// ---- voices -------------------------------------------------------------------------------------

interface VoiceWorld extends Told {
  context: VoiceContext;
  submitted: unknown[];
}

const voiceFiles: Record<string, string> = {
  [CHARACTERS]: json({ characters: [{ name: '林月', description: '医女' }, { name: '沈舟' }] }),
  [VOICE_MAPPING_PATH]: json({ character_voice_mapping: { 沈舟: { voice_file: 'assets/characters/voices/沈舟.wav' } } }),
  'assets/characters/林月.png': 'png',
  'assets/characters/voices/沈舟.wav': 'wav',
};

// Media tools that answer as a short clip with sound would, and write nothing themselves.
const quietMedia: VoiceMedia = {
  audioDuration: async () => 3,
  duration: async () => 3,
  hasAudioStream: async () => true,
  trimAudio: async () => undefined,
  extractAudioToWav: async () => undefined,
  extractFirstFrame: async () => undefined,
  referenceVideo: async () => undefined,
  modifiedTimeMs: async () => null,
};

function voiceWorld(project: DamageableProject): VoiceWorld {
  resetAssetsActivity();
  const told = telling();
  const submitted: unknown[] = [];
  return {
    ...told,
    submitted,
    context: {
      projectId: project.project.id,
      sectionId: 'premium-pipeline-assets',
      projectPath: project.project.projectPath,
      language: 'zh',
      store: project,
      media: quietMedia,
      client: async () => ({
        submit_seed_audio_task: async (options) => {
          submitted.push(options);
          return 'https://cdn.test/voice.wav';
        },
      }),
      notify: told.notify,
      status: told.status,
      confirm: async () => true,
      pickFile: async (options) => (options.filters?.[0]?.extensions.includes('mp4') ? '/home/user/ref.mp4' : '/home/user/voice.wav'),
      reload: async () => undefined,
      session: createVoiceSession(),
      now: () => Date.parse('2026-12-26T00:00:00Z'),
    },
  };
}

const mappingChanged = {
  apply: (p: DamageableProject) =>
    void (p.files[VOICE_MAPPING_PATH] = json({ character_voice_mapping: { 沈舟: { voice_file: 'assets/characters/voices/沈舟.mp3' } } })),
  used: (_: VoiceWorld, p: DamageableProject) => {
    const mapping = JSON.parse(p.files[VOICE_MAPPING_PATH]).character_voice_mapping as Record<string, { voice_file?: string }>;
    expect(mapping.沈舟?.voice_file).toBe('assets/characters/voices/沈舟.mp3');
    expect(Object.keys(mapping)).toContain('林月');
  },
};

function voiceRow(
  run: string,
  name: string,
  press: (context: VoiceContext) => Promise<unknown>,
  decidesFrom: DamagedRunRow<VoiceWorld>['decidesFrom'],
): DamagedRunRow<VoiceWorld> {
  return {
    run,
    name,
    files: voiceFiles,
    decidesFrom,
    setup: voiceWorld,
    press: async (world) => {
      try {
        await press(world.context);
      } catch (error) {
        // The panel tells what the narrator dialog could not prepare (a batch that fails as a
        // whole has told it already).
        world.notes.push(String(error));
      }
    },
    told: (world) => world.told(),
    sent: (world) => world.submitted.length,
    teardown: () => resetAssetsActivity(),
  };
}

const linYue = () => testItem('character', { name: '林月' }, {}, 0);
// A voice of 林月 that came after the page loaded: a batch that skips existing voices leaves
// 林月 out; a regeneration replaces it.
const voiceFolderInputs = (skipsExisting: boolean): DamagedRunRow<VoiceWorld>['decidesFrom'] => [
  { path: VOICE_MAPPING_PATH, changed: mappingChanged },
  {
    path: 'assets/characters/voices',
    folder: true,
    changed: {
      apply: (p) => void (p.files['assets/characters/voices/林月.mp3'] = 'old mp3'),
      used: (world, p) =>
        skipsExisting ? expect(world.submitted).toHaveLength(0) : expect(p.files['assets/characters/voices/林月.mp3']).toBeUndefined(),
    },
  },
  {
    path: 'assets/characters',
    folder: true,
    changed: {
      // The picture went after the page loaded: the voice is not drawn from a picture not there.
      apply: (p) => void delete p.files['assets/characters/林月.png'],
      used: (world) => expect(world.submitted).toHaveLength(0),
    },
  },
];

const voicesFolderReplaced = {
  path: 'assets/characters/voices',
  folder: true,
  changed: {
    apply: (p: DamageableProject) => void (p.files['assets/characters/voices/旁白.mp3'] = 'old mp3'),
    used: (_: VoiceWorld, p: DamageableProject) => expect(p.files['assets/characters/voices/旁白.mp3']).toBeUndefined(),
  },
};

const narrator = () =>
  testItem('character', { name: '旁白', is_system_narrator: true }, { voicePath: 'assets/characters/voices/旁白.wav' }, 2);

const voiceRows: DamagedRunRow<VoiceWorld>[] = [
  voiceRow(
    'asset-narrator-options',
    'open the narrator voice dialog (its original voice is kept aside first)',
    (context) => prepareNarratorOptions(context, narrator(), [linYue(), narrator()]),
    [
      {
        path: 'assets/characters/voices',
        folder: true,
        changed: {
          apply: (p) => void (p.files['assets/characters/voices/旁白.wav'] = 'narrator wav'),
          used: (_, p) => expect(Object.keys(p.files).some((path) => /旁白_original_generated\.wav$/.test(path))).toBe(true),
        },
      },
    ],
  ),
  voiceRow(
    'asset-narrator-voice',
    "use another character's voice for the narrator",
    (context) =>
      applyNarratorVoice(context, testItem('character', { name: '旁白', is_system_narrator: true }, {}, 2), {
        value: '沈舟',
        label: '沈舟',
        path: `${context.projectPath}/assets/characters/voices/沈舟.wav`,
      }),
    [
      {
        path: VOICE_MAPPING_PATH,
        changed: {
          apply: mappingChanged.apply,
          used: (_, p) => {
            const mapping = JSON.parse(p.files[VOICE_MAPPING_PATH]).character_voice_mapping as Record<string, { voice_file?: string }>;
            expect(mapping.沈舟?.voice_file).toBe('assets/characters/voices/沈舟.mp3');
            expect(Object.keys(mapping)).toContain('旁白');
          },
        },
      },
      voicesFolderReplaced,
    ],
  ),
  voiceRow(
    'asset-voices-batch',
    'generate the checked voices',
    (context) => generateVoices(context, undefined, new Map(), { checked: [linYue()], skipExisting: true, skipWithoutDialogue: false }),
    voiceFolderInputs(true),
  ),
  voiceRow(
    'asset-voice-regenerate',
    'regenerate one voice',
    (context) => generateVoices(context, [linYue()], new Map([['林月', '温柔']])),
    voiceFolderInputs(false),
  ),
  voiceRow('asset-voice-upload', 'upload a voice file', (context) => uploadVoice(context, linYue()), [
    { path: VOICE_MAPPING_PATH, changed: mappingChanged },
    {
      path: 'assets/characters/voices',
      folder: true,
      changed: {
        apply: (p) => void (p.files['assets/characters/voices/林月.mp3'] = 'old mp3'),
        used: (_, p) => expect(p.files['assets/characters/voices/林月.mp3']).toBeUndefined(),
      },
    },
  ]),
  voiceRow('asset-reference-video-upload', 'add a reference video', (context) => uploadReferenceVideo(context, linYue()), [
    { path: VOICE_MAPPING_PATH, changed: mappingChanged },
    {
      path: 'assets/characters/voices',
      folder: true,
      changed: {
        apply: (p) => void (p.files['assets/characters/voices/林月.mp3'] = 'old mp3'),
        used: (_, p) => expect(p.files['assets/characters/voices/林月.mp3']).toBeUndefined(),
      },
    },
  ]),
];

// ---- adding and editing ---------------------------------------------------------------------------

interface EditWorld extends Told {
  context: EditContext;
  sent: string[];
}

const editFiles: Record<string, string> = {
  ...removalFiles,
  [ORIGIN]: '整本剧本：林月行医，沈舟渡江。',
  [WARDROBE_FILE]: json({ title: 'x', character_wardrobe: [WARDROBE_ENTRY] }),
};

function editWorld(project: DamageableProject): EditWorld {
  const told = telling();
  const sent: string[] = [];
  const answer = (reply: string) => async (options: { content?: unknown }) => {
    sent.push(String(options.content));
    return reply;
  };
  return {
    ...told,
    sent,
    context: {
      projectId: project.project.id,
      projectPath: project.project.projectPath,
      language: 'zh',
      store: project,
      client: async () => ({
        add_character: answer(json({ characters: [{ name: '新角色', description: '草稿' }] })),
        add_set: answer(json({ sets: [{ name: '新场景', description: '草稿' }] })),
        add_prop: answer(json({ props: [{ name: '新道具', description: '草稿' }] })),
        generate_assets_characters: answer(json({ characters: [{ name: '林月', description: 'AI 改过' }] })),
      }),
      notify: told.notify,
      status: told.status,
      taskLanguage: 'zh',
      reload: async () => undefined,
      now: () => Date.parse('2026-12-26T00:00:00Z'),
    },
  };
}

function editRow(
  run: string,
  name: string,
  press: (context: EditContext) => Promise<unknown>,
  decidesFrom: DamagedRunRow<EditWorld>['decidesFrom'],
): DamagedRunRow<EditWorld> {
  return {
    run,
    name,
    files: editFiles,
    decidesFrom,
    setup: editWorld,
    press: async (world) => void (await press(world.context)),
    told: (world) => world.told(),
    sent: (world) => world.sent.length,
  };
}

const entryNamed = (p: DamageableProject, path: string, key: string, name: string) =>
  (JSON.parse(p.files[path]) as Record<string, Record<string, unknown>[]>)[key].find((entry) => entry.name === name);

const editRows: DamagedRunRow<EditWorld>[] = [
  editRow('asset-add', 'add a scene', (context) => saveNew(context, 'scene', { name: '渡船', description: '一条小船' }), [
    { path: SETS, changed: listChanged(SETS, 'sets', '新场景') as never },
  ]),
  editRow('asset-edit', 'edit a scene', (context) => saveEdit(context, scene('渡口', 1), { name: '渡口', description: '改过的描述' }), [
    {
      path: SETS,
      changed: {
        // 渡口 moved to the top after the page loaded: the edit lands on 渡口 where it is now.
        apply: (p) => void (p.files[SETS] = json({ sets: [{ name: '渡口' }, { name: '医馆' }] })),
        used: (_, p) => {
          expect(entryNamed(p, SETS, 'sets', '渡口')?.description).toBe('改过的描述');
          expect(entryNamed(p, SETS, 'sets', '医馆')?.description).toBeUndefined();
        },
      },
    },
  ]),
  editRow('asset-rename', 'rename a character', (context) => saveEdit(context, character('沈舟', 1), { name: '沈渡' }), [
    {
      path: CHARACTERS,
      changed: {
        apply: (p) => void (p.files[CHARACTERS] = json({ characters: [{ name: '沈舟' }, { name: '林月' }] })),
        used: (_, p) =>
          expect((JSON.parse(p.files[CHARACTERS]).characters as { name: string }[]).map((e) => e.name)).toEqual(['沈渡', '林月']),
      },
    },
    {
      path: VOICE_MAPPING_PATH,
      changed: {
        apply: (p) => void (p.files[VOICE_MAPPING_PATH] = json({ character_voice_mapping: { 沈舟: { voice_file: 'later.wav' } } })),
        used: (_, p) => expect(JSON.parse(p.files[VOICE_MAPPING_PATH]).character_voice_mapping.沈渡?.voice_file).toBe('later.wav'),
      },
    },
    {
      path: 'assets/characters',
      folder: true,
      changed: {
        apply: (p) => void (p.files['assets/characters/沈舟.png'] = 'png'),
        used: (_, p) => {
          expect(p.files['assets/characters/沈渡.png']).toContain('沈舟.png');
          expect(p.files['assets/characters/沈舟.png']).toBeUndefined();
        },
      },
    },
    {
      path: WARDROBE_FILE,
      changed: {
        apply: (p) => void (p.files[WARDROBE_FILE] = json({ title: 'x', character_wardrobe: [{ ...WARDROBE_ENTRY, name: '沈舟' }] })),
        used: (_, p) => expect(JSON.parse(p.files[WARDROBE_FILE]).character_wardrobe[0].name).toBe('沈渡'),
      },
    },
  ]),
  editRow(
    'asset-draft',
    'AI draft of a scene',
    (context) => generateDraft(context, { kind: 'scene', values: { name: '新场景' }, scope: FULL_SCRIPT_SCOPE }),
    [
      {
        path: ORIGIN,
        changed: {
          apply: (p) => void (p.files[ORIGIN] = '改过的剧本'),
          used: (world) => expect(world.sent.join('\n')).toContain('改过的剧本'),
        },
      },
      {
        path: SETS,
        changed: {
          apply: (p) => void (p.files[SETS] = json({ sets: [{ name: '后加的场景' }] })),
          used: (world) => expect(world.sent.join('\n')).toContain('后加的场景'),
        },
      },
    ],
  ),
  editRow('asset-character-rewrite', 'AI refine a character', (context) => rewriteCharacter(context, character('林月', 0), '更年轻'), [
    {
      path: ORIGIN,
      changed: {
        apply: (p) => void (p.files[ORIGIN] = '改过的剧本'),
        used: (world) => expect(world.sent.join('\n')).toContain('改过的剧本'),
      },
    },
    {
      path: CHARACTERS,
      changed: {
        apply: (p) => void (p.files[CHARACTERS] = json({ characters: [{ name: '沈舟' }, { name: '林月', age: '十八' }] })),
        used: (_, p) => expect(entryNamed(p, CHARACTERS, 'characters', '林月')).toMatchObject({ age: '十八', description: 'AI 改过' }),
      },
    },
  ]),
  editRow(
    'asset-wardrobe-edit',
    'edit a wardrobe',
    (context) =>
      saveWardrobe(
        context,
        testItem('wardrobe', { ...WARDROBE_ENTRY, part_num: 1, wardrobe_file_name: 'wardrobe_part01.json', wardrobe_entry_index: 0 }),
        {
          clothing: '青衫',
        },
      ),
    [
      {
        path: WARDROBE_FILE,
        changed: {
          apply: (p) => void (p.files[WARDROBE_FILE] = json({ title: '改后', character_wardrobe: [WARDROBE_ENTRY] })),
          used: (_, p) =>
            expect(JSON.parse(p.files[WARDROBE_FILE])).toMatchObject({ title: '改后', character_wardrobe: [{ clothing: '青衫' }] }),
        },
      },
    ],
  ),
];

// ---- adding a wardrobe ------------------------------------------------------------------------------

interface WardrobeWorld extends Told {
  project: DamageableProject;
  episode: EpisodeShotContext | null;
  sent: string[];
  error: string;
}

const PART_SCRIPT = `${SCRIPT_DIR}/剧本_part01.txt`;
const wardrobeFiles: Record<string, string> = {
  [PART_SCRIPT]: '第一集：林月换上青衣。',
  [STORYBOARD]: storyboard(['林月'], '医馆', '药箱'),
  [WARDROBE_FILE]: json({ title: 'x', character_wardrobe: [{ ...WARDROBE_ENTRY, from_sc: 'EP01_SC02', to_sc: 'EP01_SC02' }] }),
};
const wardrobeDraft = {
  name: '林月',
  fromSc: 'EP01_SC01',
  toSc: 'EP01_SC01',
  requirement: '青衣',
  redesignReason: '入宫',
  clothing: '青衣',
};

function wardrobeRow(
  run: string,
  name: string,
  press: (world: WardrobeWorld) => Promise<unknown>,
  decidesFrom: DamagedRunRow<WardrobeWorld>['decidesFrom'],
): DamagedRunRow<WardrobeWorld> {
  return {
    run,
    name,
    files: wardrobeFiles,
    decidesFrom,
    setup: (project) => ({ ...telling(), project, episode: null, sent: [], error: '' }),
    // The dialog loads the episodes when it opens.
    load: async (world) => {
      try {
        const tell = (fallback: { path: string; reason: string }) => void (world.error += `\n${fallback.path}：${fallback.reason}`);
        world.episode = (await loadEpisodeContext(world.project, world.project.project.id, tell))[0] ?? null;
      } catch (error) {
        world.error = String(error);
      }
    },
    press: async (world) => {
      try {
        await press(world);
      } catch (error) {
        world.error += `\n${String(error)}`;
      }
    },
    told: (world) => world.error,
    sent: (world) => world.sent.length,
  };
}

const wardrobeRows: DamagedRunRow<WardrobeWorld>[] = [
  wardrobeRow(
    'asset-wardrobe-design',
    'AI design of a new wardrobe',
    (world) =>
      designWardrobe({
        store: world.project,
        projectId: world.project.project.id,
        projectCode: 'P',
        part: 1,
        draft: wardrobeDraft,
        language: 'zh',
        taskCode: 'wardrobe_design',
        timeoutSeconds: 300,
        client: async () => ({
          design_wardrobe: async (options) => {
            world.sent.push(options.content);
            return json({ redesign_reason: '入宫', clothing: '青衣' });
          },
        }),
      }),
    [
      {
        path: SCRIPT_DIR,
        folder: true,
        skip: { changed: "the folder only names the episode's script, whose change on disk is its own input" },
      },
      {
        path: PART_SCRIPT,
        changed: {
          apply: (p) => void (p.files[PART_SCRIPT] = '改过的第一集'),
          used: (world) => expect(world.sent.join('\n')).toContain('改过的第一集'),
        },
      },
      {
        path: STORYBOARD,
        changed: {
          apply: (p) => void (p.files[STORYBOARD] = storyboard(['林月'], '后改的场景', '药箱')),
          used: (world) => expect(world.sent.join('\n')).toContain('后改的场景'),
        },
      },
    ],
  ),
  wardrobeRow(
    'asset-wardrobe-add',
    'add a wardrobe',
    async (world) => {
      await addWardrobe({
        store: world.project,
        projectId: world.project.project.id,
        projectPath: world.project.project.projectPath,
        draft: wardrobeDraft,
        episode: world.episode,
        method: 'ai',
        chosen: null,
        language: 'zh',
      });
    },
    [
      {
        path: STORYBOARD,
        changed: {
          // The episode's shots were renumbered after the dialog loaded: the range is checked on them.
          apply: (p) => void (p.files[STORYBOARD] = p.files[STORYBOARD].replace('EP01_SC01', 'EP01_SC07')),
          used: (world, p) => {
            expect(world.error).toContain('所选分镜不属于当前 EP');
            expect(p.files[WARDROBE_FILE]).not.toContain('"EP01_SC01"');
          },
        },
      },
      {
        path: WARDROBE_FILE,
        changed: {
          apply: (p) =>
            void (p.files[WARDROBE_FILE] = json({
              title: '改后',
              character_wardrobe: [{ name: '沈舟', from_sc: 'EP01_SC01', to_sc: 'EP01_SC01' }],
            })),
          used: (_, p) => {
            const file = JSON.parse(p.files[WARDROBE_FILE]) as { title: string; character_wardrobe: { name: string }[] };
            expect(file.title).toBe('改后');
            expect(file.character_wardrobe.map((e) => e.name)).toEqual(['沈舟', '林月']);
          },
        },
      },
    ],
  ),
];

// ---- redraw: source and target assets, one-click ---------------------------------------------------

interface RedrawWorld extends Told {
  env: RedrawEnv;
  requests: DesignRequest[];
  steps: string[];
  project: DamageableProject;
}

const REDRAW_PROJECT = { projectType: '转绘模式', scriptLanguage: '中文剧本', redrawTarget: '古风', redrawStylePrompt: '水墨' };
const SOURCE_CHARACTERS = 'redraw/source_assets/step1_out.json';
const redrawFiles: Record<string, string> = {
  [SOURCE_SHOT]: json({ shots: [{ shot_id: 'EP01_SC01', description: '林月走进医馆' }] }),
  [SOURCE_CHARACTERS]: json({ characters: [{ name: '林月' }] }),
  [SOURCE_SETS]: json({ sets: [{ name: '医馆' }] }),
  [CHARACTERS]: json({ characters: [{ name: '旧角色' }] }),
  [SETS]: json({ sets: [{ name: '旧场景' }] }),
};

function redrawWorld(project: DamageableProject): RedrawWorld {
  resetSourceAssetProgress();
  resetAssetsActivity();
  Object.assign(project.project, REDRAW_PROJECT);
  const told = telling();
  const requests: DesignRequest[] = [];
  return {
    ...told,
    requests,
    steps: [],
    project,
    env: {
      store: project,
      projectId: project.project.id,
      sectionId: 'redraw-assets',
      project: REDRAW_PROJECT,
      status: told.status as RedrawEnv['status'],
      operation: async (request) => {
        requests.push(request);
        return REPLIES[request.kind];
      },
      taskLanguage: 'zh',
      notify: told.notify,
      reload: async () => undefined,
    },
  };
}

function redrawRow(
  run: string,
  name: string,
  press: (world: RedrawWorld) => Promise<unknown>,
  decidesFrom: DamagedRunRow<RedrawWorld>['decidesFrom'],
): DamagedRunRow<RedrawWorld> {
  return {
    run,
    name,
    files: redrawFiles,
    decidesFrom,
    setup: redrawWorld,
    press: async (world) => void (await press(world)),
    told: (world) => world.told(),
    sent: (world) => world.requests.length + world.steps.length,
    teardown: () => {
      resetSourceAssetProgress();
      resetAssetsActivity();
    },
  };
}

const redrawRows: DamagedRunRow<RedrawWorld>[] = [
  redrawRow('asset-redraw-source', 'extract the source assets', (world) => extractSourceAssets('all', world.env), [
    {
      path: 'redraw/source_shot',
      folder: true,
      changed: {
        apply: (p) =>
          void (p.files['redraw/source_shot/source_shot_02.json'] = json({ shots: [{ shot_id: 'EP02_SC01', description: '后加的镜头' }] })),
        used: (world) => expect(world.requests.map((r) => r.content).join('\n')).toContain('后加的镜头'),
      },
    },
    {
      path: SOURCE_SHOT,
      changed: {
        apply: (p) => void (p.files[SOURCE_SHOT] = json({ shots: [{ shot_id: 'EP01_SC01', description: '改过的镜头' }] })),
        used: (world) => expect(world.requests.map((r) => r.content).join('\n')).toContain('改过的镜头'),
      },
    },
    {
      path: SOURCE_SETS,
      changed: {
        apply: (p) => void (p.files[SOURCE_SETS] = json({ sets: [{ name: '医馆' }], note: 'kept' })),
        used: (_, p) => expect(JSON.parse(p.files[SOURCE_SETS])).toMatchObject({ note: 'kept', sets: [{ name: '渡口' }] }),
      },
    },
  ]),
  redrawRow('asset-redraw-target', 'generate the target assets', (world) => generateTargetAssets('all', world.env), [
    {
      path: SOURCE_SETS,
      changed: {
        apply: (p) => void (p.files[SOURCE_SETS] = json({ sets: [{ name: '后加的原片场景' }] })),
        used: (world) => expect(world.requests.map((r) => r.content).join('\n')).toContain('后加的原片场景'),
      },
    },
    {
      path: SETS,
      changed: {
        apply: (p) => void (p.files[SETS] = json({ sets: [{ name: '旧场景' }], note: 'kept' })),
        used: (_, p) => expect(JSON.parse(p.files[SETS])).toMatchObject({ note: 'kept', sets: [{ name: '渡口' }] }),
      },
    },
    {
      path: CHARACTERS,
      changed: {
        apply: (p) => void (p.files[CHARACTERS] = json({ characters: [{ name: '旧角色' }], note: 'kept' })),
        used: (_, p) => expect(JSON.parse(p.files[CHARACTERS])).toMatchObject({ note: 'kept', characters: [{ name: '沈舟' }] }),
      },
    },
  ]),
  redrawRow(
    'asset-one-click',
    'one-click asset generation, skipping what is done',
    (world) =>
      runOneClick({
        skip: true,
        read: () => loadRunCards({ store: world.project, projectId: world.project.project.id, language: 'zh' }),
        setStep: () => undefined,
        askForStylePrompt: () => world.notes.push('style prompt asked'),
        warning: world.notify.warning,
        missingTargetText: '请先填写转绘目标',
        readFailedText: (error) => `读取失败：${error}`,
        extractSource: async () => {
          world.steps.push('source');
          return 'success';
        },
        generateTarget: async () => void world.steps.push('target'),
        generateImages: async () => void world.steps.push('images'),
        generateVoices: async () => void world.steps.push('voices'),
      }),
    [
      {
        path: SOURCE_CHARACTERS,
        changed: {
          // The source lists emptied after the page loaded: the source step runs again.
          apply: (p) => {
            delete p.files[SOURCE_CHARACTERS];
            delete p.files[SOURCE_SETS];
          },
          used: (world) => expect(world.steps).toContain('source'),
        },
      },
      {
        path: CHARACTERS,
        changed: {
          apply: (p) => {
            delete p.files[CHARACTERS];
            delete p.files[SETS];
          },
          used: (world) => expect(world.steps).toContain('target'),
        },
      },
    ],
  ),
];

// ---- the page's own write --------------------------------------------------------------------------

interface PageWorld {
  project: DamageableProject;
  told: string;
}

// The page writes what it derives from the storyboards (who speaks, where a scene is used) back
// into the lists, and only from the complete set of storyboards.
const pageRow: DamagedRunRow<PageWorld> = {
  run: 'asset-page-derived-fields',
  name: 'open the assets page',
  // Only the character list: the scene and prop lists would take their own derived fields.
  files: {
    [CHARACTERS]: json({ characters: [{ name: '林月' }, { name: '沈舟' }] }),
    [STORYBOARD]: storyboard(['林月'], '医馆', '药箱'),
  },
  decidesFrom: [
    {
      path: 'assets/script',
      folder: true,
      changed: {
        apply: (p) => void (p.files['assets/script/voice_scenes_out_part02.json'] = storyboard(['沈舟'], '医馆', '药箱')),
        used: (_, p) => expect(entryNamed(p, CHARACTERS, 'characters', '沈舟')?.['是否需要配音']).toMatch(/^是：/),
      },
    },
    {
      path: STORYBOARD,
      changed: {
        apply: (p) => void (p.files[STORYBOARD] = storyboard(['林月', '沈舟'], '医馆', '药箱')),
        used: (_, p) => expect(entryNamed(p, CHARACTERS, 'characters', '沈舟')?.['是否需要配音']).toMatch(/^是：/),
      },
    },
    {
      path: CHARACTERS,
      changed: {
        apply: (p) => void (p.files[CHARACTERS] = json({ characters: [{ name: '林月', note: '后加' }] })),
        used: (_, p) =>
          expect(entryNamed(p, CHARACTERS, 'characters', '林月')).toMatchObject({
            note: '后加',
            是否需要配音: expect.stringMatching(/^是：/),
          }),
      },
    },
  ],
  setup: (project) => ({ project, told: '' }),
  press: async (world) => {
    const data = await loadAssetsPageData({ store: world.project, projectId: world.project.project.id, language: 'zh' });
    world.told = JSON.stringify([data.displayFallbacks, data.unreadableLists]);
  },
  told: (world) => world.told,
  sent: () => 0,
};

export const rows: AnyDamagedRunRow[] = [
  identifyRow('all'),
  identifyRow('character'),
  identifyRow('scene'),
  identifyRow('prop'),
  ...removalRows,
  ...imageRows,
  ...voiceRows,
  ...editRows,
  ...wardrobeRows,
  ...redrawRows,
  pageRow,
];
