import { describe, expect, it } from 'vitest';
import { VOICE_OUTPUTS_MARKER } from './cardTexts';
import { createProjectFileFinder } from './files';
import {
  assetItems,
  categoryCounts,
  categoryLabel,
  composeList,
  effectiveCategory,
  emptyListText,
  isPlaceholderBackground,
  skeletonCount,
  sourceItems,
  storyboardReadiness,
  wardrobeItems,
  writeBackDerivedFields,
  type ItemContext,
} from './items';
import { fakeAssetStore, writesOf } from '../../../test/assetStore';

const voices = new Map<string, Set<string>>([
  [VOICE_OUTPUTS_MARKER, new Set()],
  ['林月', new Set(['EP01'])],
]);

function context(files: Record<string, string> = {}, extra: Partial<ItemContext> = {}): ItemContext {
  return { finder: createProjectFileFinder(fakeAssetStore(files), 'p'), language: 'zh', voices, ...extra };
}

describe('item builders', () => {
  it('characters: names, defaults, media by name or stem, tag and dialogue', async () => {
    const ctx = context(
      {
        'assets/characters/林月.png': '',
        'assets/characters/multi-view/a_b_3view.webp': '',
        'assets/characters/videos/林月.mp4': '',
        'assets/characters/videos/林月_local_voice_reference.mov': '',
        'assets/characters/videos/thumbnails/林月_local_voice_reference.jpg': '',
        'assets/characters/voices/a_b_from_ref_video.m4a': '',
      },
      { modifiedAt: async (path) => (path.endsWith('.mov') ? 2 : 1) },
    );
    const items = await assetItems(
      {
        characters: { characters: [{ name: '林月', gender: '女性', background: '', clothing: '白裙' }, 'x', { name: 'a:b' }, {}] },
        sets: {},
        props: {},
      },
      ctx,
    );
    expect(items.map((i) => i.name)).toEqual(['林月', 'a:b', '未命名角色 3']);
    expect(items.map((i) => i.id)).toEqual(['character-林月-0', 'character-a:b-1', 'character--2']);
    const [lin, ab] = items;
    expect(lin).toMatchObject({
      subtitle: '白裙',
      description: '暂无角色描述',
      imagePath: 'assets/characters/林月.png',
      referenceVideoPath: 'assets/characters/videos/林月_local_voice_reference.mov',
      referenceVideoIsLocal: true,
      referenceVideoThumbnailPath: 'assets/characters/videos/thumbnails/林月_local_voice_reference.jpg',
      tag: 'female',
      hasDialogue: true,
      cardLocationText: '台词位置：1 个分片',
      voiceText: '是：EP01',
    });
    expect(ab).toMatchObject({
      threeViewImagePath: 'assets/characters/multi-view/a_b_3view.webp',
      voicePath: 'assets/characters/voices/a_b_from_ref_video.m4a',
      hasDialogue: false,
    });
  });

  it('scenes and props: defaults, image candidates, usage texts', async () => {
    const ctx = context(
      { 'assets/scene/scene_宫殿.jpg': '', 'assets/props/剑.png': '' },
      {
        sceneCounts: new Map([
          [
            '宫殿',
            new Map([
              ['EP02', 1],
              ['EP01', 4],
            ]),
          ],
        ]),
      },
    );
    const items = await assetItems(
      {
        characters: {},
        sets: { sets: [{ name: '宫殿', type: '基准场景', detail_describe: '金色' }, {}] },
        props: {
          props: [
            { name: '剑', background: '是：EP01、EP02', part_display: 'EP01，共 2 个分镜' },
            { name: '盾', background: '祖传' },
          ],
        },
      },
      ctx,
    );
    expect(items.map((i) => [i.name, i.subtitle, i.description, i.imagePath])).toEqual([
      ['宫殿', '基准场景', '金色', 'assets/scene/scene_宫殿.jpg'],
      ['未命名场景 2', '场景', '暂无场景描述', ''],
      ['剑', '道具', '暂无道具描述', 'assets/props/剑.png'],
      ['盾', '祖传', '暂无道具描述', ''],
    ]);
    expect(items[0]).toMatchObject({ storyboardPartsText: 'EP01，共 4 个分镜；EP02，共 1 个分镜', cardLocationText: '出现位置：2 个分片' });
    expect(items[2].cardLocationText).toBe('出现位置：1 个分片');
  });

  it('the two scene kinds read in the interface language; another type stays as written', async () => {
    const sets = {
      sets: [
        { name: 'a', type: '基准场景' },
        { name: 'b', type: '派生场景' },
        { name: 'c', type: '室内' },
      ],
    };
    const subtitles = async (language: 'zh' | 'en') =>
      (await assetItems({ characters: {}, sets, props: {} }, context({}, { language }))).map((i) => i.subtitle);
    expect(await subtitles('en')).toEqual(['Base scene', 'Derived scene', '室内']);
    expect(await subtitles('zh')).toEqual(['基准场景', '派生场景', '室内']);
  });

  it.each([
    ['待分镜', true],
    ['EP01、EP02', true],
    ['none', true],
    ['祖传宝剑', false],
    ['EP01 的宝剑', false],
  ])('placeholder background %j: %s', (value, placeholder) => {
    expect(isPlaceholderBackground(value)).toBe(placeholder);
  });

  it('wardrobes: outfits numbered per character across files, nameless entries skipped', async () => {
    const ctx = context({
      'assets/wardrobe/EP02/林月_EP02_SC01_EP02_SC01.jpg': '',
      'assets/wardrobe/EP02/videos/林月_EP02_SC01_EP02_SC01_local_voice_reference.mp4': '',
    });
    const items = await wardrobeItems(
      [
        {
          fileName: 'wardrobe_part01.json',
          part: 1,
          entries: [{ name: '林月', from_sc: 'EP01_SC01', to_sc: 'EP01_SC03', reason: '雨' }, { clothing: 'x' }, { name: '阿青' }],
        },
        { fileName: 'wardrobe_part02.json', part: 2, entries: [{ name: ' 林月 ', fromScene: 'EP02_SC01', clothing: '黑衣' }] },
      ],
      ctx,
    );
    expect(items.map((i) => [i.name, i.subtitle, i.description])).toEqual([
      ['林月-套装1', 'EP01｜本套服装适用分镜：EP01_SC01-EP01_SC03', '雨'],
      ['阿青-套装1', 'EP01｜本套服装适用分镜：未知分镜', '当前暂无换装内容'],
      ['林月-套装2', 'EP02｜本套服装适用分镜：EP02_SC01', '黑衣'],
    ]);
    expect(items[2]).toMatchObject({
      id: 'wardrobe-EP02-林月_EP02_SC01_EP02_SC01-2',
      imagePath: 'assets/wardrobe/EP02/林月_EP02_SC01_EP02_SC01.jpg',
      referenceVideoIsLocal: true,
      raw: {
        from_sc: 'EP02_SC01',
        to_sc: 'EP02_SC01',
        part_num: 2,
        wardrobe_file_name: 'wardrobe_part02.json',
        wardrobe_entry_index: 0,
        wardrobe_title: '林月-套装2',
      },
    });
  });
});

describe('the list', () => {
  const characters = (names: string[]) => ({ characters: names.map((name) => ({ name })) });

  it('a redraw project with 2 targets and 5 sources shows 5 character cards and counts 5', async () => {
    const ctx = context();
    const targets = await assetItems({ characters: characters(['阿青', 'X']), sets: {}, props: {} }, ctx);
    const sources = await sourceItems({ characters: characters(['阿青', 'B', 'C', 'D', 'E']), sets: {}, props: {} }, ctx);
    const cards = composeList(targets, 'character', { sources, language: 'zh' });
    expect(cards).toHaveLength(5);
    // By name first, then by list position.
    expect(cards.slice(0, 2).map((c) => [c.item.name, c.source?.name])).toEqual([
      ['阿青', '阿青'],
      ['X', 'B'],
    ]);
    expect(cards.filter((c) => c.sourceOnly).map((c) => [c.id, c.item.subtitle, c.item.description, c.item.imagePath])).toEqual([
      ['source-only-source-character-C-2', '待生成目标资产', '目标资产尚未生成', ''],
      ['source-only-source-character-D-3', '待生成目标资产', '目标资产尚未生成', ''],
      ['source-only-source-character-E-4', '待生成目标资产', '目标资产尚未生成', ''],
    ]);
    expect(categoryCounts(targets, sources).character).toBe(5);
    expect(categoryCounts(targets, sources).all).toBe(5);
    expect(composeList(targets, 'scene', { sources, language: 'zh' })).toEqual([]);
  });

  it('index pairing: a target without a name match takes the source at its position', async () => {
    const ctx = context();
    const targets = await assetItems({ characters: characters(['甲', '乙']), sets: { sets: [{ name: '宫殿' }] }, props: {} }, ctx);
    const sources = await sourceItems(
      { characters: characters(['A', 'B', 'C']), sets: { sets: [{ name: '宫殿' }, { name: '街' }] }, props: {} },
      ctx,
    );
    const cards = composeList(targets, 'all', { sources, language: 'zh' });
    expect(cards.map((c) => [c.item.name, c.source?.name, c.sourceOnly])).toEqual([
      ['甲', 'A', false],
      ['乙', 'B', false],
      ['C', 'C', true],
      ['宫殿', '宫殿', false],
      ['街', '街', true],
    ]);
  });

  it('categories: gender filters, wardrobe episodes, a vanished episode falls back to 换装', async () => {
    const ctx = context();
    const items = [
      ...(await assetItems(
        {
          characters: { characters: [{ name: 'a', gender: '男性' }, { name: 'b', sex: 'female' }, { name: 'c' }] },
          sets: { sets: [{ name: 's' }] },
          props: {},
        },
        ctx,
      )),
      ...(await wardrobeItems(
        [
          { fileName: 'wardrobe_part10.json', part: 10, entries: [{ name: 'a' }] },
          { fileName: 'wardrobe_part02.json', part: 2, entries: [{ name: 'b' }, { name: 'a' }] },
        ],
        ctx,
      )),
    ];
    const counts = categoryCounts(items, null);
    expect(counts).toMatchObject({
      all: 7,
      character: 3,
      'character-male': 1,
      'character-female': 1,
      'character-other': 1,
      scene: 1,
      prop: 0,
      wardrobe: 3,
    });
    expect(counts.wardrobeEpisodes).toEqual([
      { id: 'wardrobe-EP02', label: 'EP02', count: 2 },
      { id: 'wardrobe-EP10', label: 'EP10', count: 1 },
    ]);
    expect(composeList(items, 'wardrobe-EP02', null).map((c) => c.item.name)).toEqual(['b-套装1', 'a-套装2']);
    expect(composeList(items, 'all', null).map((c) => c.item.kind)).toEqual([
      'character',
      'character',
      'character',
      'scene',
      'wardrobe',
      'wardrobe',
      'wardrobe',
    ]);
    const afterDelete = categoryCounts(
      items.filter((i) => i.wardrobePart !== 10),
      null,
    );
    expect(effectiveCategory('wardrobe-EP10', afterDelete)).toBe('wardrobe');
    expect(effectiveCategory('wardrobe-EP02', afterDelete)).toBe('wardrobe-EP02');
    expect(categoryLabel('wardrobe-EP01', 'zh')).toBe('换装 EP01');
    expect(categoryLabel('character-female', 'en')).toBe('Female');
  });

  it('empty texts and skeleton sizes', () => {
    expect(emptyListText('wardrobe-EP01', true, 'zh')).toBe('暂无换装，请先在分镜生成中处理换装');
    expect(emptyListText('character', true, 'zh')).toBe('暂无资产，请先生成原片资产');
    expect(emptyListText('all', false, 'zh')).toBe('暂无资产，请先识别主体');
    expect([0, 10, 40].map(skeletonCount)).toEqual([8, 10, 12]);
  });
});

describe('storyboard readiness', () => {
  const scripts = (n: number) => Array.from({ length: n }, (_, i) => `novel_part${String(i + 1).padStart(2, '0')}.txt`);
  const boards = (parts: number[]) => parts.map((p) => `voice_scenes_out_part${String(p).padStart(2, '0')}.json`);

  it.each([
    [[], [], '分镜脚本：暂未找到剧本分片文件', undefined],
    [scripts(3), [...boards([1, 2, 3]), 'voice_scenes_out_part04_split.json'], '分镜脚本：已齐全（3/3）', undefined],
    [scripts(3), boards([2]), '分镜脚本：缺失 01、03', '剧本分片 3 个，已生成分镜 1 个，缺失 01 03 分片的分镜脚本'],
    [
      scripts(9),
      boards([1]),
      '分镜脚本：缺失 02、03、04、05、06、07等8个分片',
      '剧本分片 9 个，已生成分镜 1 个，缺失 02 03 04 05 06 07 08 09 分片的分镜脚本',
    ],
  ])('%#', (scriptFiles, storyboardFiles, text, title) => {
    expect(storyboardReadiness(scriptFiles, storyboardFiles, 'zh')).toEqual(title ? { text, title } : { text });
  });
});

describe('derived-field write-back', () => {
  const lists = {
    'assets/script/step1_out.json': JSON.stringify({
      characters: [
        { name: '林月', 是否需要配音: '是：EP01' },
        { name: '阿青', 是否需要配音: '否' },
      ],
    }),
    'assets/script/sets.json': JSON.stringify({ version: 1, sets: [{ name: '宫殿', part_display: 'EP01，共 2 个分镜' }, 'stray'] }),
    'assets/script/props.json': JSON.stringify({ props: [] }),
  };
  const sceneCounts = new Map([['宫殿', new Map([['EP01', 2]])]]);
  const noFallback = (fallback: unknown) => {
    throw new Error(`unexpected fallback: ${JSON.stringify(fallback)}`);
  };

  it('no write when nothing changed', async () => {
    const store = fakeAssetStore(lists);
    expect(await writeBackDerivedFields(store, 'p', voices, sceneCounts, new Map(), noFallback)).toEqual([]);
    expect(writesOf(store)).toHaveLength(0);
  });

  it('only the changed list is written, read fresh, other keys and entries kept', async () => {
    const store = fakeAssetStore(lists);
    const counts = new Map([
      [
        '宫殿',
        new Map([
          ['EP01', 2],
          ['EP03', 1],
        ]),
      ],
    ]);
    expect(await writeBackDerivedFields(store, 'p', voices, counts, new Map(), noFallback)).toEqual(['assets/script/sets.json']);
    expect(store.files['assets/script/sets.json']).toBe(
      `${JSON.stringify({ version: 1, sets: [{ name: '宫殿', part_display: 'EP01，共 2 个分镜；EP03，共 1 个分镜' }, 'stray'] }, null, 2)}\n`,
    );
    expect(writesOf(store)).toHaveLength(1);
  });
});
