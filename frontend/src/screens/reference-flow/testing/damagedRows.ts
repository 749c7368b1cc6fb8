import { expect } from 'vitest';
import { installFakeShell, type FakeShell } from '../../../shell/testing';
import { PROJECT_DIR, serveProject, type AnyDamagedRunRow, type DamageableProject, type DamagedRunRow } from '../../../test/damagedRuns';
import { errorText } from '../../../lib/errorText';
import { loadVoiceSection } from '../data/loadVoices';
import { matchAndSaveVoices, saveCharacterVoice } from '../data/voices';
import { generateSpeech, loadSpeechSection, type SpeechSectionData } from '../data/voicesSpeech';
import { FALLBACK_VOICES, VOICE_REQUIRED_KEY, voiceMappingOfDocument } from '../model/voices';
import { generateChosenClips, type ClipMedia, type ClipTasks } from '../data/clips';
import { detectChosenFaces, lipSyncChosen, saveFaceSelection, type LipSyncTasks } from '../data/lipSync';
import { ALL_PARTS as CLIPS_ALL_PARTS } from '../model/clips';
import {
  drawChosenShotPictures,
  generateChosenAssetImages,
  recognizeChosenParts,
  uploadAssetImage,
  type PictureEnv,
} from '../data/pictures';
import { reportRunOutcome, runBreakdown, saveShot, type ScriptsEnv, type ScriptsNotices } from '../data/scripts';
import { addCharacter, designSelectedCostumes, drawSelectedCostumes, generateCharacterList, type WardrobeRunEnv } from '../data/wardrobe';
import { REGEN_DESC_AND_IMAGE } from '../model/wardrobe';
import { statusLog } from '../integration/statusLog';
import { partLabel } from '../model/scripts';

// The runs of the reference-image sections against damaged inputs: each row presses the flow a
// section's button calls, on the project in memory and a stub of the cloud client that counts
// what it was sent, and gathers every status line and notice the run gave.

const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

/** What a run told the user: its status lines and notices, kept from the press on (`reset`). */
function told() {
  const log = statusLog();
  const notices: string[] = [];
  return {
    status: log.status,
    notices,
    reset() {
      log.calls.length = 0;
      notices.length = 0;
    },
    text: () => [...log.calls.map((call) => call.slice(1).join(' ')), ...notices].join('\n'),
  };
}

type Said = ReturnType<typeof told>;

const noticesOf = (into: string[]): ScriptsNotices => ({
  success: (text) => void into.push(text),
  info: (text) => void into.push(text),
  warning: (text) => void into.push(text),
  error: (text) => void into.push(text),
});

// ---- Storyboard scripts: "开始分拆" ----

const PART_TEXT = 'assets/pre_clipped/剧本_part1.txt';
const ONE_DIGIT = 'assets/script/voice_scenes_out_part1.json';
const TWO_DIGIT = 'assets/script/voice_scenes_out_part01.json';

interface BreakdownWorld {
  project: DamageableProject;
  env: ScriptsEnv;
  said: Said;
  /** The texts of the breakdown tasks sent. */
  sent: string[];
}

function breakdownRow(name: string, overwrite: boolean): DamagedRunRow<BreakdownWorld> {
  const written = (project: DamageableProject) => project.changes().map((call) => call.args[1]);
  return {
    run: 'storyboard-scripts-breakdown',
    name,
    files: {
      [PART_TEXT]: '第一集：雨夜',
      'assets/pre_clipped/剧本_part2.txt': '第二集：天亮',
      // Written by an older version, with the one-digit name.
      [ONE_DIGIT]: json({ scenes: [{ scene_id: 'EP01_SC01', scene_title: '手改的标题' }] }),
    },
    decidesFrom: [
      {
        path: 'assets/pre_clipped',
        folder: true,
        changed: {
          // The part is renamed and rewritten after the page loaded: the run breaks down the file there now.
          apply: (p) => {
            delete p.files[PART_TEXT];
            p.files['assets/pre_clipped/剧本_part01.txt'] = '第一集：改过的雨夜';
            if (!overwrite) delete p.files[ONE_DIGIT];
          },
          used: (w) => expect(w.sent).toEqual(['第一集：改过的雨夜']),
        },
      },
      {
        path: 'assets/script',
        folder: true,
        changed: {
          // The one-digit storyboard is gone: the run writes the two-digit one.
          apply: (p) => void delete p.files[ONE_DIGIT],
          used: (w, p) => {
            expect(w.sent).toHaveLength(1);
            expect(written(p)).toEqual([TWO_DIGIT]);
          },
        },
      },
      {
        path: ONE_DIGIT,
        changed: overwrite
          ? {
              // Overwriting writes over the storyboard that is there, under its own name.
              apply: (p) => void (p.files[ONE_DIGIT] = json({ scenes: [] })),
              used: (w, p) => {
                expect(w.sent).toHaveLength(1);
                expect(written(p)).toEqual([ONE_DIGIT]);
                expect(p.files[TWO_DIGIT]).toBeUndefined();
              },
            }
          : {
              // Emptied after the page loaded: the run makes it, under the name that is there.
              apply: (p) => void (p.files[ONE_DIGIT] = ''),
              used: (w, p) => {
                expect(w.sent).toHaveLength(1);
                expect(written(p)).toEqual([ONE_DIGIT]);
              },
            },
      },
      {
        path: PART_TEXT,
        changed: {
          apply: (p) => void (p.files[PART_TEXT] = '第一集：改过的雨夜'),
          used: (w) => expect(w.sent).toEqual(overwrite ? ['第一集：改过的雨夜'] : []),
        },
      },
    ],
    setup: (project) => {
      const said = told();
      return {
        project,
        said,
        sent: [],
        env: { projectId: 'p', store: project, status: said.status, notices: noticesOf(said.notices), language: 'zh' },
      };
    },
    // As "开始分拆" does: a run that could not start is told as its failure.
    press: async (w) => {
      w.said.reset();
      const result = await runBreakdown(w.env, {
        choice: partLabel(1),
        overwrite,
        client: async () => ({
          submit_chat_text_result: async (options) => {
            w.sent.push(String(options.content));
            return JSON.stringify({ scenes: [{ scene_number: '1', scene_title: '雨夜' }] });
          },
        }),
        isStopped: () => false,
      }).catch((error: unknown) => void w.said.notices.push(errorText(error)));
      if (result) reportRunOutcome(w.env, result);
    },
    told: (w) => w.said.text(),
    sent: (w) => w.sent.length,
  };
}

// ---- Storyboard scripts: saving an edited shot ----

interface ScriptsWorld {
  project: DamageableProject;
  env: ScriptsEnv;
  said: Said;
}

const scriptsWorld = (project: DamageableProject): ScriptsWorld => {
  const said = told();
  return { project, said, env: { projectId: 'p', store: project, status: said.status, notices: noticesOf(said.notices), language: 'zh' } };
};

const shotSaveRow: DamagedRunRow<ScriptsWorld> = {
  run: 'storyboard-script-shot-save',
  name: 'saving shot EP01_SC02 of the storyboard scripts',
  files: {
    [TWO_DIGIT]: json({
      scenes: [
        { scene_id: 'EP01_SC01', scene_title: '雨夜' },
        { scene_id: 'EP01_SC02', scene_title: '码头' },
      ],
    }),
  },
  decidesFrom: [
    {
      path: TWO_DIGIT,
      changed: {
        // Another shot was edited since the page loaded: the save keeps that edit.
        apply: (p) =>
          void (p.files[TWO_DIGIT] = json({ scenes: [{ scene_id: 'EP01_SC01', scene_title: '改过' }, { scene_id: 'EP01_SC02' }] })),
        used: (_, p) => {
          const saved = JSON.parse(p.files[TWO_DIGIT]) as { scenes: { scene_title: string }[] };
          expect(saved.scenes.map((shot) => shot.scene_title)).toEqual(['改过', '新标题']);
        },
      },
    },
  ],
  setup: scriptsWorld,
  press: async (w) => {
    w.said.reset();
    const form = {
      title: '新标题',
      duration: '4',
      sceneDescription: '',
      videoDescription: '',
      narrator: '',
      voiceContent: '',
      characters: '',
      scenes: '',
      props: '',
    };
    await saveShot(w.env, TWO_DIGIT, 'EP01_SC02', form);
  },
  told: (w) => w.said.text(),
  sent: () => 0,
};

// ---- Character costumes ----

const CHARACTER_LIST = 'assets/script/step1_out.json';
const WARDROBE_ONE_DIGIT = 'assets/script/wardrobe_part1.json';
const COSTUME_MODEL = { name: '模型', service: 'svc', task_code: 'img' };

interface WardrobeWorld {
  project: DamageableProject;
  env: WardrobeRunEnv;
  said: Said;
  /** The contents of the tasks sent. */
  sent: string[];
}

function wardrobeWorld(project: DamageableProject): WardrobeWorld {
  const said = told();
  const sent: string[] = [];
  const answer = (options: { content?: unknown; prompt?: unknown }, reply: string) => {
    sent.push(String(options.content ?? options.prompt));
    return Promise.resolve(reply);
  };
  return {
    project,
    said,
    sent,
    env: {
      store: project,
      projectId: 'p',
      language: 'zh',
      client: async () => ({
        submit_character_appearance_desc: (options) => answer(options, '{"characters":[{"name":"林夕"}]}'),
        design_wardrobe: (options) => answer(options, '{"character_wardrobe":[{"name":"林夕","from_sc":"EP01_SC01"}]}'),
        image_auto_generate: (options) => answer(options, 'https://cdn.test/costume.png'),
      }),
      status: said.status,
      stopped: () => false,
    },
  };
}

const wardrobeFiles = {
  [ONE_DIGIT]: json({ use_default_clothing: false, scenes: [{ scene_id: 'EP01_SC01' }] }),
  [CHARACTER_LIST]: json({ characters: [{ name: '林夕', description: '短发' }] }),
  [WARDROBE_ONE_DIGIT]: json({ character_wardrobe: [{ name: '林夕', from_sc: 'EP01_SC01', clothing: '雨衣' }] }),
};

const wardrobeBase = {
  files: wardrobeFiles,
  setup: wardrobeWorld,
  told: (w: WardrobeWorld) => w.said.text(),
  sent: (w: WardrobeWorld) => w.sent.length,
};

/** The project files the run changed, by their paths (a copy and a move by their target). */
const changedFiles = (p: DamageableProject) =>
  p.changes().map((call) => (call.name === 'copyLocalFileToProject' || call.name === 'moveProjectFile' ? call.args[2] : call.args[1]));

const wardrobeCharactersRow: DamagedRunRow<WardrobeWorld> = {
  ...wardrobeBase,
  run: 'wardrobe-characters',
  name: 'the character list from the storyboards ("开始生成")',
  decidesFrom: [
    {
      path: 'assets/script',
      folder: true,
      changed: {
        apply: (p) => void (p.files['assets/script/voice_scenes_out_part02.json'] = json({ scenes: [{ scene_id: 'EP02_SC01' }] })),
        used: (w) => expect(w.sent[0]).toContain('EP02_SC01'),
      },
    },
    {
      path: ONE_DIGIT,
      changed: {
        apply: (p) => void (p.files[ONE_DIGIT] = json({ scenes: [{ scene_id: 'EP01_SC09' }] })),
        used: (w) => expect(w.sent[0]).toContain('EP01_SC09'),
      },
    },
    {
      path: CHARACTER_LIST,
      changed: {
        // The list is replaced whole after a good answer, whatever it held.
        apply: (p) => void (p.files[CHARACTER_LIST] = json({ characters: [] })),
        used: (_, p) => expect(JSON.parse(p.files[CHARACTER_LIST])).toEqual({ characters: [{ name: '林夕' }] }),
      },
    },
  ],
  press: async (w) => {
    w.said.reset();
    await generateCharacterList(w.env);
  },
};

const wardrobeDesignRow: DamagedRunRow<WardrobeWorld> = {
  ...wardrobeBase,
  run: 'wardrobe-design',
  name: 'designing the costumes of part 1, designed parts not skipped',
  decidesFrom: [
    {
      path: 'assets/script',
      folder: true,
      changed: {
        // The part's design is gone: the run writes the two-digit file.
        apply: (p) => void delete p.files[WARDROBE_ONE_DIGIT],
        used: (_, p) => expect(changedFiles(p)).toEqual(['assets/script/wardrobe_part01.json']),
      },
    },
    {
      path: ONE_DIGIT,
      changed: {
        apply: (p) => void (p.files[ONE_DIGIT] = json({ scenes: [{ scene_id: 'EP01_SC09' }] })),
        used: (w) => expect(w.sent[0]).toContain('EP01_SC09'),
      },
    },
    {
      path: WARDROBE_ONE_DIGIT,
      changed: {
        // Written over under the name it has.
        apply: (p) => void (p.files[WARDROBE_ONE_DIGIT] = json({ character_wardrobe: [] })),
        used: (_, p) => expect(changedFiles(p)).toEqual([WARDROBE_ONE_DIGIT]),
      },
    },
    {
      path: CHARACTER_LIST,
      changed: {
        apply: (p) => void (p.files[CHARACTER_LIST] = json({ characters: [{ name: '林夕' }, { name: '阿青' }] })),
        used: (w) => expect(w.sent).toHaveLength(1),
      },
    },
  ],
  press: async (w) => {
    w.said.reset();
    await designSelectedCostumes(w.env, { selected: [1], options: { skipDesigned: false, strategy: REGEN_DESC_AND_IMAGE } });
  },
};

const wardrobeImagesRow: DamagedRunRow<WardrobeWorld> = {
  ...wardrobeBase,
  run: 'wardrobe-images',
  name: 'drawing the missing costume pictures of part 1',
  decidesFrom: [
    {
      path: WARDROBE_ONE_DIGIT,
      changed: {
        // The costume was redesigned since the page loaded: the picture is of the new one.
        apply: (p) =>
          void (p.files[WARDROBE_ONE_DIGIT] = json({ character_wardrobe: [{ name: '林夕', from_sc: 'EP01_SC01', clothing: '西装' }] })),
        used: (w) => expect(w.sent[0]).toContain('西装'),
      },
    },
    {
      path: 'assets/script',
      folder: true,
      changed: {
        // The part's design is listed under the two-digit name now: its costumes are the ones drawn.
        apply: (p) => {
          delete p.files[WARDROBE_ONE_DIGIT];
          p.files['assets/script/wardrobe_part01.json'] = json({
            character_wardrobe: [{ name: '林夕', from_sc: 'EP01_SC01', clothing: '旗袍' }],
          });
        },
        used: (w) => expect(w.sent[0]).toContain('旗袍'),
      },
    },
    {
      path: 'assets/wardrobe/EP01',
      folder: true,
      changed: {
        // Drawn meanwhile: skipped now.
        apply: (p) => void (p.files['assets/wardrobe/EP01/林夕_EP01_SC01_EP01_SC01.jpg'] = 'jpg'),
        used: (w, p) => {
          expect(w.sent).toEqual([]);
          expect(changedFiles(p)).toEqual([]);
        },
      },
    },
    {
      path: CHARACTER_LIST,
      changed: {
        apply: (p) => void (p.files[CHARACTER_LIST] = json({ characters: [{ name: '林夕', description: '长发' }] })),
        used: (w) => expect(w.sent[0]).toContain('长发'),
      },
    },
  ],
  press: async (w) => {
    w.said.reset();
    await drawSelectedCostumes(w.env, { selected: [1], skipExisting: true, model: COSTUME_MODEL, resolution: null });
  },
};

const addCharacterRow: DamagedRunRow<WardrobeWorld> = {
  ...wardrobeBase,
  run: 'wardrobe-add-character',
  name: 'adding the character 阿青 by hand',
  decidesFrom: [
    {
      path: CHARACTER_LIST,
      changed: {
        apply: (p) => void (p.files[CHARACTER_LIST] = json({ characters: [{ name: '林夕' }, { name: '老周' }] })),
        used: (_, p) =>
          expect((JSON.parse(p.files[CHARACTER_LIST]) as { characters: { name: string }[] }).characters.map((c) => c.name)).toEqual([
            '林夕',
            '老周',
            '阿青',
          ]),
      },
    },
  ],
  press: async (w) => {
    w.said.reset();
    // As the dialog's save does: the name, or the error, is told.
    try {
      w.said.notices.push(await addCharacter(w.project, 'p', { name: '阿青', background: '', description: '', clothing: '' }, 'zh'));
    } catch (error) {
      w.said.notices.push(errorText(error));
    }
  },
};

// ---- Scenes, props and shot pictures ----

const LIST_ONE_DIGIT = 'assets/script/scene_props_step1_part1.json';
const PICTURES = 'assets/sceneandprops';
const PICTURE_MODEL = { name: '模型', service: 'svc', taskCode: 'img' };

interface PicturesWorld {
  project: DamageableProject;
  env: PictureEnv;
  said: Said;
  /** Each task's options, as JSON. */
  sent: string[];
}

const picturesFiles = {
  [TWO_DIGIT]: json({ scenes: [{ scene_id: 'EP01_SC01', scene_description: '雨夜码头', characters: ['林夕'], sets: ['码头'] }] }),
  // Written by an older version, with the one-digit name.
  [LIST_ONE_DIGIT]: json({ items: [{ scene_id: 'EP01_SC01', roles: ['林夕'], scenes: [{ name: '码头' }], props: [{ name: '灯笼' }] }] }),
  [`${PICTURES}/scene_码头.png`]: 'png',
  [`${PICTURES}/prop_伞.png`]: 'png',
  'assets/characters/林夕.png': 'png',
};

function picturesWorld(project: DamageableProject): PicturesWorld {
  const said = told();
  const sent: string[] = [];
  const reply = json({ items: [{ scene_id: 'EP01_SC01', roles: ['林夕'], scenes: [{ name: '码头' }], props: [{ name: '伞' }] }] });
  return {
    project,
    said,
    sent,
    env: {
      store: project,
      client: async () => ({
        submit_chat_text_result: async (options) => (sent.push(JSON.stringify(options)), reply),
        image_auto_generate: async (options) => (sent.push(JSON.stringify(options)), 'https://cdn.test/picture.png'),
      }),
    },
  };
}

/** Presses a run of the picture sections, telling its failure as the section does. */
const pressPictures = (body: (w: PicturesWorld) => Promise<unknown>) => async (w: PicturesWorld) => {
  w.said.reset();
  try {
    await body(w);
  } catch (error) {
    w.said.notices.push(errorText(error));
  }
};

const control = (w: PicturesWorld) => ({ isStopped: () => false, onStatus: (text: string) => void w.said.notices.push(text) });

const picturesBase = {
  files: picturesFiles,
  setup: picturesWorld,
  told: (w: PicturesWorld) => w.said.text(),
  sent: (w: PicturesWorld) => w.sent.length,
};

const recognitionRow: DamagedRunRow<PicturesWorld> = {
  ...picturesBase,
  run: 'scene-props-recognition',
  name: 'recognising the scenes and props of part 1, overwriting',
  decidesFrom: [
    {
      path: TWO_DIGIT,
      changed: {
        apply: (p) => void (p.files[TWO_DIGIT] = json({ scenes: [{ scene_id: 'EP01_SC01', scene_description: '改过的码头' }] })),
        used: (w) => expect(w.sent[0]).toContain('改过的码头'),
      },
    },
    {
      path: LIST_ONE_DIGIT,
      changed: {
        // Written over under the name it has, not beside it.
        apply: (p) => void (p.files[LIST_ONE_DIGIT] = json({ items: [] })),
        used: (_, p) => expect(changedFiles(p)).toEqual([LIST_ONE_DIGIT]),
      },
    },
    {
      path: 'assets/script',
      folder: true,
      changed: {
        apply: (p) => void delete p.files[LIST_ONE_DIGIT],
        used: (_, p) => expect(changedFiles(p)).toEqual(['assets/script/scene_props_step1_part01.json']),
      },
    },
  ],
  press: pressPictures((w) => recognizeChosenParts(w.env, { projectId: 'p', language: 'zh', part: '1', overwrite: true, ...control(w) })),
};

const assetImagesRow: DamagedRunRow<PicturesWorld> = {
  ...picturesBase,
  run: 'scene-props-pictures',
  name: 'drawing the missing scene and prop pictures of part 1',
  decidesFrom: [
    {
      path: LIST_ONE_DIGIT,
      changed: {
        // The list names another prop now: that one is drawn, and recorded in the same file.
        apply: (p) =>
          void (p.files[LIST_ONE_DIGIT] = json({
            items: [{ scene_id: 'EP01_SC01', scenes: [{ name: '码头' }], props: [{ name: '竹篮' }] }],
          })),
        used: (w, p) => {
          expect(w.sent).toHaveLength(1);
          expect(w.sent[0]).toContain('竹篮');
          expect(changedFiles(p)).toEqual([`${PICTURES}/prop_竹篮.png`, LIST_ONE_DIGIT]);
        },
      },
    },
    {
      path: PICTURES,
      folder: true,
      changed: {
        // Drawn meanwhile: skipped now.
        apply: (p) => void (p.files[`${PICTURES}/prop_灯笼.png`] = 'png'),
        used: (w) => expect(w.sent).toEqual([]),
      },
    },
  ],
  press: pressPictures((w) =>
    generateChosenAssetImages(w.env, {
      projectId: 'p',
      projectPath: PROJECT_DIR,
      language: 'zh',
      model: PICTURE_MODEL,
      mode: 'keep_desc_regen_image',
      parts: new Set([1]),
      skipExisting: true,
      ...control(w),
    }),
  ),
};

const uploadRow: DamagedRunRow<PicturesWorld> = {
  ...picturesBase,
  run: 'scene-props-upload',
  name: 'uploading a picture for the prop 灯笼 of EP01_SC01',
  decidesFrom: [
    {
      path: LIST_ONE_DIGIT,
      changed: {
        apply: (p) =>
          void (p.files[LIST_ONE_DIGIT] = json({ items: [{ scene_id: 'EP01_SC01', props: [{ name: '灯笼' }, { name: '竹篮' }] }] })),
        used: (_, p) => {
          const list = JSON.parse(p.files[LIST_ONE_DIGIT]) as { items: { props: { name: string; image_path: string }[] }[] };
          expect(list.items[0].props.map((prop) => [prop.name, prop.image_path])).toEqual([
            ['灯笼', `${PICTURES}/prop_灯笼.png`],
            ['竹篮', ''],
          ]);
        },
      },
    },
    {
      path: 'assets/script',
      folder: true,
      changed: {
        // A list of the part under the two-digit name now: the picture is recorded there.
        apply: (p) => {
          p.files['assets/script/scene_props_step1_part01.json'] = p.files[LIST_ONE_DIGIT];
          delete p.files[LIST_ONE_DIGIT];
        },
        used: (_, p) => expect(changedFiles(p)).toEqual([`${PICTURES}/prop_灯笼.png`, 'assets/script/scene_props_step1_part01.json']),
      },
    },
  ],
  press: pressPictures((w) =>
    uploadAssetImage(w.project, 'p', '/home/u/lamp.png', {
      part: 1,
      sceneId: 'EP01_SC01',
      kind: 'prop',
      name: '灯笼',
      relativePath: `${PICTURES}/prop_灯笼.png`,
    }),
  ),
};

const shotPicturesRow: DamagedRunRow<PicturesWorld> = {
  ...picturesBase,
  run: 'shot-pictures',
  name: 'drawing the picture of shot EP01_SC01',
  decidesFrom: [
    {
      path: TWO_DIGIT,
      changed: {
        apply: (p) =>
          void (p.files[TWO_DIGIT] = json({ scenes: [{ scene_id: 'EP01_SC01', scene_description: '改过的码头', sets: ['码头'] }] })),
        used: (w) => expect(w.sent[0]).toContain('改过的码头'),
      },
    },
    {
      path: LIST_ONE_DIGIT,
      changed: {
        // The shot needs the umbrella now, whose picture is there: it goes with the task.
        apply: (p) =>
          void (p.files[LIST_ONE_DIGIT] = json({
            items: [{ scene_id: 'EP01_SC01', scenes: [{ name: '码头' }], props: [{ name: '伞' }] }],
          })),
        used: (w) => expect(w.sent[0]).toContain(`${PICTURES}/prop_伞.png`),
      },
    },
    {
      path: PICTURES,
      folder: true,
      changed: {
        apply: (p) => void (p.files[`${PICTURES}/prop_灯笼.png`] = 'png'),
        used: (w) => expect(w.sent[0]).toContain(`${PICTURES}/prop_灯笼.png`),
      },
    },
    {
      path: 'assets/env',
      folder: true,
      changed: {
        // Drawn meanwhile: skipped now.
        apply: (p) => void (p.files['assets/env/EP01_SC01.png'] = 'png'),
        used: (w, p) => {
          expect(w.sent).toEqual([]);
          expect(changedFiles(p)).toEqual([]);
        },
      },
    },
  ],
  press: pressPictures((w) =>
    drawChosenShotPictures(w.env, {
      projectId: 'p',
      projectPath: PROJECT_DIR,
      language: 'zh',
      model: PICTURE_MODEL,
      size: { width: 1280, height: 720, aspectRatio: '16:9' },
      styleDescription: '',
      editedPrompts: new Map(),
      mode: 'legacy',
      sceneIds: ['EP01_SC01'],
      skipExisting: true,
      allowMissing: true,
      onDrawn: () => {},
      ...control(w),
    }),
  ),
};

// ---- Shot clips and lip sync ----

const FACE_SELECTION = 'assets/s2v_faces/face_selection.json';
const FACE_DATA = 'assets/s2v_faces/identify_face_data.json';
const DELETED = 'assets/s2v_faces/deleted.json';

interface ClipsWorld {
  project: DamageableProject;
  said: Said;
  /** Each task's options, as JSON. */
  sent: string[];
  media: ClipMedia;
  tasks: ClipTasks & LipSyncTasks;
}

const clipsFiles = {
  [TWO_DIGIT]: json({
    scenes: [{ scene_id: 'EP01_SC01', scene_description: '雨夜码头', narrator_instructions: '林夕', voice_content: '我回来了' }],
  }),
  'assets/env/EP01_SC01.png': 'png',
  'assets/audios/EP01_SC01.wav': 'wav',
  'output/videos/EP01_SC01.mp4': 'mp4',
  'assets/s2v_faces/EP01_SC01/face_0.jpg': 'jpg',
  [FACE_SELECTION]: json({ EP01_SC01: 0 }),
  [FACE_DATA]: json({ EP01_SC01: { faces: [{ localPath: 'assets/s2v_faces/EP01_SC01/face_0.jpg' }], totalCount: 1 } }),
  [DELETED]: json([]),
};

function clipsWorld(project: DamageableProject): ClipsWorld {
  const said = told();
  const sent: string[] = [];
  const video = (options: unknown) => (sent.push(JSON.stringify(options)), Promise.resolve({ videoUrl: 'https://cdn.test/clip.mp4' }));
  return {
    project,
    said,
    sent,
    media: { getAudioDurationFromFilename: async () => 3, extractFirstFrame: async (_video, output) => output ?? '' },
    tasks: {
      comfy_i2v_generate_video: video,
      wan_video_generate_video: video,
      s2v_generate_video: video,
      kling_s2v_generate_video: video,
      s2v_detect_faces: (options: unknown) => (
        sent.push(JSON.stringify(options)),
        Promise.resolve({ detail: [{ imageUrl: 'https://cdn.test/face.jpg' }], selectedIndex: 0 })
      ),
    } as unknown as ClipTasks & LipSyncTasks,
  };
}

const pressClips = (body: (w: ClipsWorld) => Promise<unknown>) => async (w: ClipsWorld) => {
  w.said.reset();
  try {
    await body(w);
  } catch (error) {
    w.said.notices.push(errorText(error));
  }
};

const clipsBase = { files: clipsFiles, setup: clipsWorld, told: (w: ClipsWorld) => w.said.text(), sent: (w: ClipsWorld) => w.sent.length };
const clipOption = { name: '视频', service: 'default_i2v', task_code: 'comfyui_image_to_video', subtitle: '', supported_sizes: [] };
/** The clip run of every shot with existing clips skipped: decided from the clips folder as it is. */
const clipSkippingRow = (base: DamagedRunRow<ClipsWorld>): DamagedRunRow<ClipsWorld> => ({
  ...base,
  name: 'making the narration clips still missing',
  files: { ...clipsFiles, 'output/videos/EP01_SC02.mp4': 'mp4' },
  press: pressClipRun(true),
  decidesFrom: [
    {
      path: 'output/videos',
      folder: true,
      changed: {
        // Made meanwhile: skipped now.
        apply: (p) => void (p.files['output/videos/EP01_SC01.mp4'] = 'mp4'),
        used: (w) => expect(w.sent).toEqual([]),
      },
    },
  ],
});

const lipSyncOption = { name: '口型', service: 's2v', task_code: 's2v' };
const report = () => {};

const pressClipRun = (skipExisting: boolean) =>
  pressClips((w) =>
    generateChosenClips(
      { store: w.project, media: w.media, tasks: w.tasks },
      {
        projectId: 'p',
        target: 'batch',
        skipExisting,
        mode: 'narration',
        option: clipOption,
        resolution: '720P',
        stop: { stopped: false },
        report,
      },
    ),
  );

const clipRow: DamagedRunRow<ClipsWorld> = {
  ...clipsBase,
  run: 'narration-clip-generation',
  name: 'making the narration clips of every shot, existing ones not skipped',
  decidesFrom: [
    {
      path: TWO_DIGIT,
      changed: {
        apply: (p) => void (p.files[TWO_DIGIT] = json({ scenes: [{ scene_id: 'EP01_SC01', scene_description: '改过的码头' }] })),
        used: (w) => expect(w.sent[0]).toContain('改过的码头'),
      },
    },
    {
      path: 'assets/audios',
      folder: true,
      changed: {
        // The line was taken away: a narration clip without audio is not made.
        apply: (p) => void delete p.files['assets/audios/EP01_SC01.wav'],
        used: (w) => expect(w.sent).toEqual([]),
      },
    },
    {
      path: 'assets/env',
      folder: true,
      changed: {
        apply: (p) => {
          delete p.files['assets/env/EP01_SC01.png'];
          p.files['assets/env/EP01_SC01.jpg'] = 'jpg';
        },
        used: (w) => expect(w.sent[0]).toContain('assets/env/EP01_SC01.jpg'),
      },
    },
  ],
  press: pressClipRun(false),
};

/** The face files and folders both lip-sync jobs decide from. */
const faceInputs = (changedUsed: (w: ClipsWorld, p: DamageableProject) => void) => [
  {
    path: DELETED,
    changed: {
      // The shot was removed from the list since the page loaded: nothing is made for it.
      apply: (p: DamageableProject) => void (p.files[DELETED] = json(['EP01_SC01'])),
      used: (w: ClipsWorld) => expect(w.sent).toEqual([]),
    },
  },
  {
    path: FACE_SELECTION,
    changed: { apply: (p: DamageableProject) => void (p.files[FACE_SELECTION] = json({ EP01_SC01: 0 })), used: changedUsed },
  },
  {
    path: FACE_DATA,
    changed: { apply: (p: DamageableProject) => void (p.files[FACE_DATA] = json({})), used: changedUsed },
  },
  {
    path: 'output/videos',
    folder: true,
    changed: {
      // The shot's clip is gone: there is nothing to lip-sync or detect in.
      apply: (p: DamageableProject) => void delete p.files['output/videos/EP01_SC01.mp4'],
      used: (w: ClipsWorld) => expect(w.sent).toEqual([]),
    },
  },
];

const faceDetectionRow: DamagedRunRow<ClipsWorld> = {
  ...clipsBase,
  run: 'lip-sync-face-detection',
  name: 'detecting the faces of every shot, detected ones not skipped',
  decidesFrom: [
    ...faceInputs((w) => expect(w.sent).toHaveLength(1)),
    {
      path: TWO_DIGIT,
      changed: {
        // The shot is narration now: not lip-synced, so no face is looked for.
        apply: (p) =>
          void (p.files[TWO_DIGIT] = json({ scenes: [{ scene_id: 'EP01_SC01', narrator_instructions: '旁白', voice_content: '雨停了' }] })),
        used: (w) => expect(w.sent).toEqual([]),
      },
    },
  ],
  press: pressClips((w) =>
    detectChosenFaces(
      { store: w.project, media: w.media, tasks: w.tasks },
      {
        projectId: 'p',
        part: CLIPS_ALL_PARTS,
        skipExisting: false,
        language: 'zh',
        option: lipSyncOption,
        stop: { stopped: false },
        report,
      },
    ),
  ),
};

const lipSyncRow: DamagedRunRow<ClipsWorld> = {
  ...clipsBase,
  run: 'lip-sync-generation',
  name: 'lip-syncing shot EP01_SC01',
  decidesFrom: [
    ...faceInputs((w) => expect(w.sent).toHaveLength(1)),
    {
      path: 'assets/s2v_faces/EP01_SC01',
      folder: true,
      changed: {
        // Another face was found meanwhile and chosen: it goes with the task.
        apply: (p) => {
          p.files['assets/s2v_faces/EP01_SC01/face_1.jpg'] = 'jpg';
          p.files[FACE_SELECTION] = json({ EP01_SC01: 1 });
        },
        used: (w) => expect(w.sent[0]).toContain('face_1.jpg'),
      },
    },
  ],
  press: pressClips((w) =>
    lipSyncChosen(
      { store: w.project, media: w.media, tasks: w.tasks },
      {
        projectId: 'p',
        card: 'EP01_SC01',
        ticked: new Set(),
        part: CLIPS_ALL_PARTS,
        skipExisting: false,
        language: 'zh',
        option: lipSyncOption,
        stop: { stopped: false },
        report,
      },
    ),
  ),
};

const faceChoiceRow: DamagedRunRow<ClipsWorld> = {
  ...clipsBase,
  run: 'lip-sync-face-choice',
  name: 'choosing the second face of EP01_SC01',
  decidesFrom: [
    {
      path: FACE_SELECTION,
      changed: {
        apply: (p) => void (p.files[FACE_SELECTION] = json({ EP01_SC01: 0, EP01_SC02: 2 })),
        used: (_, p) => expect(JSON.parse(p.files[FACE_SELECTION])).toEqual({ EP01_SC01: 1, EP01_SC02: 2 }),
      },
    },
  ],
  press: pressClips((w) => saveFaceSelection(w.project, 'p', 'EP01_SC01', 1)),
};

// ---- Character voices and speech (over the fake shell: these flows use the project store itself) ----

const STEP1 = 'assets/script/step1_out.json';
const MAPPING = 'assets/script/character_voice_mapping.json';
const LIBRARY = 'assets/script/voice_library.json';
const AUDIOS = 'assets/audios';
const ONLINE_VOICE = { voice_name: '女声-温柔', voice_group: '解说类_推荐', gender: 'female' };

interface VoicesWorld {
  project: DamageableProject;
  shell: FakeShell;
  said: Said;
  /** Each task's options, as JSON. */
  sent: string[];
  /** The speech section as the page loaded it. */
  speech?: SpeechSectionData;
}

const voicesFiles = {
  [TWO_DIGIT]: json({ scenes: [{ scene_id: 'EP01_SC01', narrator_instructions: '林夕', voice_content: '我回来了' }] }),
  [STEP1]: json({
    characters: [
      { name: '林夕', [VOICE_REQUIRED_KEY]: '是' },
      { name: '老周', [VOICE_REQUIRED_KEY]: '否' },
    ],
  }),
  [MAPPING]: json({ 林夕: { voice_name: '女声-温柔', speed: 1 } }),
  [LIBRARY]: json({ voices: { '女声-温柔': ONLINE_VOICE } }),
};

function voicesWorld(project: DamageableProject): VoicesWorld {
  const shell = serveProject(installFakeShell().answer('app_log', null), project).answer('quorvel_member_get_voices', () => ({
    voices: [ONLINE_VOICE],
  }));
  return { project, shell, said: told(), sent: [] };
}

const voicesBase = {
  files: voicesFiles,
  setup: voicesWorld,
  told: (w: VoicesWorld) => w.said.text(),
  sent: (w: VoicesWorld) => w.sent.length,
  teardown: (w: VoicesWorld) => w.shell.uninstall(),
};

const pressVoices = (body: (w: VoicesWorld) => Promise<unknown>) => async (w: VoicesWorld) => {
  w.said.reset();
  try {
    await body(w);
  } catch (error) {
    w.said.notices.push(errorText(error));
  }
};

const flagsOf = (p: DamageableProject) =>
  Object.fromEntries(
    (JSON.parse(p.files[STEP1]) as { characters: Record<string, string>[] }).characters.map((c) => [c.name, c[VOICE_REQUIRED_KEY]]),
  );

const voicesLoadRow: DamagedRunRow<VoicesWorld> = {
  ...voicesBase,
  run: 'character-voices-load',
  name: 'opening the character voices (needs-voice flags from the storyboards, the voice library copy)',
  decidesFrom: [
    {
      path: 'assets/script',
      folder: true,
      changed: {
        apply: (p) =>
          void (p.files['assets/script/voice_scenes_out_part02.json'] = json({
            scenes: [{ narrator_instructions: '老周', voice_content: '走吧' }],
          })),
        used: (_, p) => expect(flagsOf(p)).toEqual({ 林夕: '是', 老周: '是' }),
      },
    },
    {
      path: TWO_DIGIT,
      changed: {
        apply: (p) => void (p.files[TWO_DIGIT] = json({ scenes: [{ narrator_instructions: '老周', voice_content: '走吧' }] })),
        used: (_, p) => expect(flagsOf(p)).toEqual({ 林夕: '否', 老周: '是' }),
      },
    },
    {
      path: STEP1,
      changed: {
        apply: (p) => void (p.files[STEP1] = json({ characters: [{ name: '林夕', [VOICE_REQUIRED_KEY]: '否' }, { name: '阿青' }] })),
        used: (_, p) => expect(flagsOf(p)).toEqual({ 林夕: '是', 阿青: '否' }),
      },
    },
    {
      path: LIBRARY,
      changed: {
        apply: (p) => void (p.files[LIBRARY] = json({ voices: {} })),
        used: (_, p) => expect(Object.keys((JSON.parse(p.files[LIBRARY]) as { voices: object }).voices)).toEqual(['女声-温柔']),
      },
    },
  ],
  press: pressVoices(async (w) => {
    const data = await loadVoiceSection('p');
    // What the section names on screen.
    for (const fallback of data.displayFallbacks) w.said.notices.push(`${fallback.path}: ${fallback.reason}`);
  }),
};

const voiceSaveRow: DamagedRunRow<VoicesWorld> = {
  ...voicesBase,
  run: 'character-voice-save',
  name: "saving 老周's voice",
  decidesFrom: [
    {
      path: MAPPING,
      changed: {
        apply: (p) => void (p.files[MAPPING] = json({ 林夕: { voice_name: '少女-甜美', speed: 1 } })),
        used: (_, p) =>
          expect(voiceMappingOfDocument(JSON.parse(p.files[MAPPING]))).toEqual({
            林夕: { voice_name: '少女-甜美', speed: 1 },
            老周: { voice_name: '男声-浑厚', speed: 1 },
          }),
      },
    },
  ],
  press: pressVoices(() => saveCharacterVoice('p', '老周', { voice_name: '男声-浑厚', speed: 1 })),
};

const voiceMatchRow: DamagedRunRow<VoicesWorld> = {
  ...voicesBase,
  run: 'character-voices-ai-match',
  name: 'AI voice match, replacing the saved mapping',
  decidesFrom: [
    {
      path: STEP1,
      changed: {
        apply: (p) => void (p.files[STEP1] = json({ characters: [{ name: '阿青', [VOICE_REQUIRED_KEY]: '是' }] })),
        used: (w) => expect(w.sent[0]).toContain('阿青'),
      },
    },
    {
      path: MAPPING,
      changed: {
        // Replaced whole by the answer, as asked.
        apply: (p) => void (p.files[MAPPING] = json({ 老周: { voice_name: '男声-浑厚', speed: 1 } })),
        used: (_, p) => expect(Object.keys(voiceMappingOfDocument(JSON.parse(p.files[MAPPING])))).toEqual(['林夕']),
      },
    },
  ],
  press: pressVoices((w) =>
    matchAndSaveVoices({
      projectId: 'p',
      library: FALLBACK_VOICES,
      mode: '剧情模式',
      language: 'zh',
      client: async () => ({
        submit_voice_match: async (options) => {
          w.sent.push(JSON.stringify(options));
          return { result: JSON.stringify({ 林夕: '少女-甜美', 阿青: '少女-甜美' }) };
        },
      }),
    }),
  ),
};

const speechRow: DamagedRunRow<VoicesWorld> = {
  ...voicesBase,
  run: 'speech-generation',
  name: 'voicing every line, generated ones skipped',
  decidesFrom: [
    {
      path: TWO_DIGIT,
      changed: {
        apply: (p) =>
          void (p.files[TWO_DIGIT] = json({
            scenes: [{ scene_id: 'EP01_SC01', narrator_instructions: '林夕', voice_content: '我又回来了' }],
          })),
        used: (w) => expect(w.sent[0]).toContain('我又回来了'),
      },
    },
    {
      path: MAPPING,
      changed: {
        apply: (p) => void (p.files[MAPPING] = json({ 林夕: { voice_name: '少女-甜美', speed: 1 } })),
        used: (w) => expect(w.sent[0]).toContain('少女-甜美'),
      },
    },
    {
      path: AUDIOS,
      folder: true,
      changed: {
        // Voiced meanwhile: skipped now.
        apply: (p) => void (p.files[`${AUDIOS}/EP01_SC01_2.00s.wav`] = 'wav'),
        used: (w, p) => {
          expect(w.sent).toEqual([]);
          expect(changedFiles(p)).toEqual([]);
        },
      },
    },
    {
      path: 'assets/script',
      folder: true,
      changed: {
        // The storyboard is gone: its line is not voiced.
        apply: (p) => void delete p.files[TWO_DIGIT],
        used: (w) => expect(w.sent).toEqual([]),
      },
    },
  ],
  load: async (w) => {
    try {
      w.speech = await loadSpeechSection('p');
    } catch {
      // The section shows its load failure; the run is not offered lines then.
      w.speech = undefined;
    }
  },
  press: pressVoices(async (w) => {
    await generateSpeech({
      project: { id: 'p', scriptLanguage: '' },
      scenes: w.speech?.items ?? [],
      skipGenerated: true,
      stopped: () => false,
      client: async () => ({
        tts_generate_single_voice: async (options) => {
          w.sent.push(JSON.stringify(options));
          return { url: 'https://cdn.test/line.wav', duration: 2 };
        },
      }),
    });
  }),
};

export const rows: AnyDamagedRunRow[] = [
  breakdownRow('storyboard breakdown of part01 without overwriting', false),
  breakdownRow('storyboard breakdown of part01, overwriting', true),
  shotSaveRow,
  wardrobeCharactersRow,
  wardrobeDesignRow,
  wardrobeImagesRow,
  addCharacterRow,
  recognitionRow,
  assetImagesRow,
  uploadRow,
  shotPicturesRow,
  clipRow,
  clipSkippingRow(clipRow),
  faceDetectionRow,
  lipSyncRow,
  faceChoiceRow,
  voicesLoadRow,
  voiceSaveRow,
  voiceMatchRow,
  speechRow,
];
