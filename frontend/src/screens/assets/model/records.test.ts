import { describe, expect, it } from 'vitest';
import {
  addFormTitle,
  assetListPath,
  assetSlotKey,
  characterDesignPrompt,
  characterGender,
  emptyAddFormValues,
  extractAssets,
  extractOneAsset,
  extractOneCharacter,
  formatProjectJson,
  formValuesOf,
  looseName,
  mergeIdentifiedAssets,
  normaliseScene,
  normaliseShotRef,
  propDesignPrompt,
  recordFromAddForm,
  sceneDesignPrompt,
  sourceBatchInput,
  sourceShotBatches,
  sourceShotCodeLanguage,
  sourceShotEpisode,
  sourceShotTaskCode,
  shotInRange,
  shotSortKey,
  upsertAssetRecord,
} from './records';

describe('list files', () => {
  it('regular and redraw source lists, written with two spaces and a closing line break', () => {
    expect(assetListPath('character')).toBe('assets/script/step1_out.json');
    expect(assetListPath('scene', true)).toBe('redraw/source_assets/sets.json');
    expect(formatProjectJson({ props: [] })).toBe('{\n  "props": []\n}\n');
  });
});

describe('scene normalisation', () => {
  it.each([
    ['an alias fills an empty description', { name: 'a', description: ' ', detail_description: 'D' }, { name: 'a', description: 'D' }],
    ['the description wins and aliases go', { name: 'a', description: 'X', detailDescription: 'D' }, { name: 'a', description: 'X' }],
    ['the first non-empty alias', { detail_describe: '', detail_described: 'B' }, { description: 'B' }],
  ])('%s', (_name, scene, expected) => {
    expect(normaliseScene(scene)).toEqual(expected);
  });
});

describe('reading AI replies', () => {
  it.each([
    ['nested data/result', { data: { result: { characters: [{ name: '林月' }] } } }, ['林月']],
    ['an empty characters list stops', { characters: [], data: { characters: [{ name: 'x' }] } }, []],
    ['a bare record counts as its list', { name: '独角兽' }, ['独角兽']],
  ])('characters: %s', (_name, reply, names) => {
    expect(extractAssets('character', reply).map((c) => c.name)).toEqual(names);
  });

  it('scenes are normalised, also a bare scene record in a fenced reply', () => {
    expect(extractAssets('scene', '```json\n{"group": "宫殿", "detail_description": "金色"}\n```')).toEqual([
      { group: '宫殿', description: '金色' },
    ]);
  });

  it('one asset: by name, a scene also by its group, else the first', () => {
    const reply = {
      sets: [
        { group: '宫殿', name: '大殿' },
        { group: '宫殿', name: '后院' },
      ],
    };
    expect(extractOneAsset('scene', reply, '后院')?.name).toBe('后院');
    expect(extractOneAsset('scene', reply, '宫殿')?.name).toBe('大殿');
    expect(extractOneAsset('scene', reply, '没有')?.name).toBe('大殿');
    expect(extractOneAsset('prop', { props: [] })).toBeNull();
  });

  it('one character: a single-entry list, else the named object itself', () => {
    expect(extractOneCharacter({ characters: [{ name: 'a' }] })?.name).toBe('a');
    expect(extractOneCharacter({ name: 'b', characters: [{ name: 'x' }, { name: 'y' }] })?.name).toBe('b');
    expect(extractOneCharacter({ characters: [{ name: 'x' }, { name: 'y' }] })).toBeNull();
  });

  it.each([
    [{ name: ' a ', title: 'b' }, 'a'],
    [{ 名称: '林月' }, '林月'],
    [{ sceneName: '宫殿' }, '宫殿'],
    [' 直接 ', '直接'],
    [{ other: 1 }, ''],
  ])('loose name of %j', (value, name) => {
    expect(looseName(value)).toBe(name);
  });
});

describe('merging identified assets', () => {
  const narrator = { name: '旁白', is_system_narrator: true };
  it('replacing keeps the system narrator first and drops identified copies of it', () => {
    const merged = mergeIdentifiedAssets([{ name: '旧' }, narrator], [{ name: '林月' }, { name: '旁白' }], false);
    expect(merged).toEqual([narrator, { name: '林月' }]);
  });

  it('keeping copies only the merge fields into same-named entries and appends the rest once', () => {
    const existing = [{ name: '林月', description: '旧', clothing: '旧衣' }];
    const identified = [
      { name: ' 林月 ', description: '新', background: '新背景' },
      { name: '阿青', description: 'x' },
      { name: '阿青', description: 'y' },
    ];
    expect(mergeIdentifiedAssets(existing, identified, true, ['description'])).toEqual([
      { name: '林月', description: '新', clothing: '旧衣' },
      { name: '阿青', description: 'y' },
    ]);
    expect(mergeIdentifiedAssets([], identified.slice(1, 2), true)).toEqual([{ name: '阿青', description: 'x' }]);
  });

  it('upsert replaces by the name or the previous name, else appends', () => {
    const list = [{ name: '旧名', v: 1 }, { name: '别的' }];
    expect(upsertAssetRecord('prop', list, { name: '新名', v: 2 }, '旧名')).toEqual({
      list: [{ name: '新名', v: 2 }, { name: '别的' }],
      replaced: true,
    });
    const appended = upsertAssetRecord('scene', list, { name: '宫殿', detail_describe: 'D' });
    expect(appended.replaced).toBe(false);
    expect(appended.list[2]).toEqual({ name: '宫殿', description: 'D' });
  });
});

describe('forms', () => {
  it('titles and the empty character form in both languages', () => {
    expect(addFormTitle('character', 'zh')).toBe('新增角色');
    expect(addFormTitle('prop', 'zh')).toBe('添加道具');
    expect(addFormTitle('scene', 'en')).toBe('Add Scene');
    expect(emptyAddFormValues('character', 'en').voice_required).toBe('Pending storyboard');
  });

  it('records from the add form: name required, shot ids split, optional scene fields only when set', () => {
    expect(() => recordFromAddForm('prop', { name: '  ' }, 'zh')).toThrow('请先填写道具名称');
    expect(() => recordFromAddForm('scene', {}, 'en')).toThrow('Please enter a Scene name');
    expect(
      recordFromAddForm(
        'scene',
        { name: '大殿', scene_number: 'EP01_SC01，EP01_SC02、EP01_SC03\nEP01_SC04 ', type: '', description: 'd' },
        'zh',
      ),
    ).toEqual({
      name: '大殿',
      scene_number: ['EP01_SC01', 'EP01_SC02', 'EP01_SC03', 'EP01_SC04'],
      description: 'd',
    });
    expect(recordFromAddForm('character', { name: '林月' }, 'zh')).toMatchObject({ is_human_shape: 'true', 是否需要配音: '待分镜' });
  });

  it('form values from records: clothing fallbacks, shot lists, object anchors', () => {
    expect(formValuesOf('character', { name: 'a', full_body_back: '斗篷' }, 'zh').clothing).toBe('斗篷');
    const scene = formValuesOf('scene', { name: 'a', sceneNumber: ['EP01_SC01', 'EP01_SC02'], anchor: { x: 1 } }, 'zh');
    expect(scene.scene_number).toBe('EP01_SC01\nEP01_SC02');
    expect(scene.anchor).toBe('');
  });
});

describe('single-asset design prompts', () => {
  it('a fresh character design covers the whole script and appends the extra requirement', () => {
    const prompt = characterDesignPrompt({ name: ' 林月 ', scopeLabel: '整本剧本', scriptText: '剧本', requirement: '更年轻' });
    expect(prompt).toContain('设计角色“林月”');
    expect(prompt).toContain('"is_human_shape": "true"');
    expect(prompt).toContain('不要参考任何之前的草稿');
    expect(prompt).toMatch(/附加要求：更年轻\n/);
  });

  it('a character draft is given as JSON with the current scope', () => {
    const prompt = characterDesignPrompt({
      name: '林月',
      scopeLabel: 'EP01',
      scriptText: '剧本',
      draft: { name: '林月', background: '农家女' },
    });
    expect(prompt).toContain('范围：EP01');
    expect(prompt).toContain('"background": "农家女"');
  });

  it('scenes decide base or derived with the list, else get their draft; user needs after a blank line', () => {
    const withList = sceneDesignPrompt({
      name: '雨夜',
      scopeLabel: 'x',
      scriptText: 's',
      sceneListText: '{"sets": []}',
      requirement: '更暗',
    });
    expect(withList).toContain('基准场景的 group 填写它自己的名称');
    expect(withList.endsWith('\n\n用户需求：更暗')).toBe(true);
    const withDraft = sceneDesignPrompt({ name: '雨夜', scopeLabel: 'x', scriptText: 's', draft: { name: '雨夜', group: '' } });
    expect(withDraft).toContain('绝不能用它替换 name');
    expect(withDraft).not.toContain('"group"');
    expect(propDesignPrompt({ name: '剑', scopeLabel: 'x', scriptText: 's' })).toContain('"scene_number": ""');
  });
});

describe('characters', () => {
  it.each([
    [{ gender: '男性' }, 'male'],
    [{ description: 'A young female warrior' }, 'female'],
    [{ sex: 'Male' }, 'male'],
    [{ description: '女性，二十岁' }, 'female'],
    [{ gender: '男性', is_human_shape: '非人形' }, 'other'],
    [{ gender: 'male', isHumanShape: false }, 'other'],
    [{ description: `${'很'.repeat(40)}女性` }, 'other'],
  ])('gender of %j', (record, gender) => {
    expect(characterGender(record)).toBe(gender);
  });

  it('slot keys use the lower-cased file-safe name', () => {
    expect(assetSlotKey('character', 'main', 'Lin:Yue')).toBe('character:main:lin_yue');
  });
});

describe('shot ids', () => {
  it.each([
    ['SC5', 2, 'EP02_SC05'],
    ['ep7_sc3', 1, 'EP07_SC03'],
    ['x-EP12_SC104', 1, 'EP12_SC104'],
    ['4', 3, 'EP03_SC04'],
    ['开场', 3, '开场'],
  ])('%s in episode %i is %s', (reference, episode, id) => {
    expect(normaliseShotRef(reference, episode)).toBe(id);
  });

  it.each([
    ['EP2_SC08', 'EP02_SC10', 'EP02_SC03', true],
    ['EP2_SC12', 'EP02_SC13', 'EP02_SC10', true],
    ['EP2_SC12', 'EP02_SC10', 'EP02_SC03', false],
    ['EP03_SC01', 'EP02_SC10', 'EP03_SC02', true],
    ['EP02_SC05', 'EP02_SC05', '', true],
    ['开场', '开场', 'EP01_SC02', true],
    ['开场', 'EP01_SC01', 'EP01_SC02', false],
  ])('%s within %s–%s: %s', (shot, from, to, inside) => {
    expect(shotInRange(shot, from, to)).toBe(inside);
  });

  it('sorts by episode, then shot, ids without numbers last', () => {
    const ids = ['EP10_SC01', '开场', 'EP02_SC12', 'EP2_SC3'];
    expect([...ids].sort((a, b) => shotSortKey(a).localeCompare(shotSortKey(b)))).toEqual(['EP2_SC3', 'EP02_SC12', 'EP10_SC01', '开场']);
  });
});

describe('redraw source identification', () => {
  const files = (episodes: number) =>
    Array.from({ length: episodes }, (_, i) => [`source_shot_ep${i + 1}_part01.json`, `source_shot_ep${i + 1}_part02.json`]).flat();

  it.each([
    [12, ['EP1-EP10', 'EP11-EP12']],
    [23, ['EP1-EP10', 'EP11-EP20', 'EP21-EP23']],
    [11, ['EP1-EP10', 'EP11']],
  ])('%i episodes make batches %j', (count, labels) => {
    const batches = sourceShotBatches(files(count));
    expect(batches.map((b) => b.label)).toEqual(labels);
    expect(batches[0].episodes[0].files).toEqual(['source_shot_ep1_part01.json', 'source_shot_ep1_part02.json']);
  });

  it('episode names keep other names as they are', () => {
    expect(sourceShotEpisode('source_shot_prologue.json')).toBe('prologue');
    expect(sourceShotEpisode('redraw/source_shot/source_shot_Ep03.json')).toBe('EP03');
  });

  it('the batch input strips clothing or descriptions at every level', () => {
    const input = sourceBatchInput(
      'character',
      [{ name: 'a', clothing: 'x', looks: { clothing: 'y', hair: 'z' } }],
      [{ path: 'redraw/source_shot/source_shot_ep1.json', content: '  {"shots": []}\n' }],
    );
    expect(input).toBe(
      '【已识别资产 existing_assets】\n{\n  "characters": [\n    {\n      "name": "a",\n      "looks": {\n        "hair": "z"\n      }\n    }\n  ]\n}\n\n' +
        '【当前批次原片分镜 source_shots】\n原片分镜文件（redraw/source_shot/source_shot_ep1.json）：\n{"shots": []}\n',
    );
    expect(sourceBatchInput('prop', [{ name: 'p', description: 'd' }], [])).not.toContain('"description"');
  });

  it.each([
    ['character_design_new', 'character_source_shot_design_new'],
    ['llm_set_design_en', 'llm_set_source_shot_design_en'],
    ['voice_match', 'voice_match_source_shot'],
    ['', 'source_shot'],
  ])('task code %s gives %s', (code, expected) => {
    expect(sourceShotTaskCode(code)).toBe(expected);
  });

  it.each([
    ['英文剧本', 'en'],
    ['English', 'en'],
    ['en', 'en'],
    ['中文剧本', 'zh'],
    ['', 'zh'],
  ])('script language %s uses %s codes', (language, mode) => {
    expect(sourceShotCodeLanguage(language)).toBe(mode);
  });
});
