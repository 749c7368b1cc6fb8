import { describe, expect, it } from 'vitest';
import { groupPromptOverrideJson, type ReferenceAssetInfo } from '../../../groups';
import {
  buildEditorList,
  canMove,
  countsHeader,
  editorLimits,
  editorSections,
  limitText,
  moveItem,
  openEditor,
  optimiseRefusal,
  promptToSave,
  referenceCounts,
  referenceKey,
  savedOverride,
  setEnabled,
  setSearch,
  showMore,
  applyNewPlan,
  restoreSystem,
  neighbourGroups,
  openRefusal,
  type EditorReferenceSource,
  type PromptEditorState,
} from './promptEditor';

const ref = (
  name: string,
  media: ReferenceAssetInfo['media_type'] = 'image',
  fields: Partial<ReferenceAssetInfo> & { runtimeTailFrame?: boolean } = {},
): ReferenceAssetInfo & { runtimeTailFrame?: boolean } => ({
  kind: 'character',
  name,
  path: `assets/characters/${name}.${media === 'image' ? 'png' : media === 'video' ? 'mp4' : 'wav'}`,
  reference_type: '',
  reference_subtype: '',
  media_type: media,
  reference_media_type: media,
  image_token: '',
  requires_asset: true,
  ...fields,
});

const STANDARD = { maxImages: 9, maxVideos: 3, maxAudios: 3 };
const source = (
  adopted: ReturnType<typeof ref>[],
  notAdopted: ReturnType<typeof ref>[] = [],
  fixedImageCount = 0,
): EditorReferenceSource => ({
  adopted,
  notAdopted,
  fixedImageCount,
});
const open = (src: EditorReferenceSource, prompt = '正文', manual = false) => openEditor({ source: src, prompt, manual }, 'zh');
const names = (state: PromptEditorState) => state.items.map((item) => `${item.enabled ? '+' : '-'}${item.name}`);
const key = (state: PromptEditorState, name: string) => referenceKey(state.items.find((item) => item.name === name)!);

describe('the reference list', () => {
  it('puts enabled references first, keeps each file once by media type and path, and never lists the tail frame', () => {
    const list = buildEditorList(
      [
        ref('甲'),
        ref('尾帧', 'image', { runtimeTailFrame: true, path: 'last_frames/EP01/GROUP01.png' }),
        ref('上一个视频的尾帧', 'image', { reference_subtype: '上一个视频的尾帧', path: 'https://cdn.test/last.png' }),
        ref('乙声音', 'audio'),
      ],
      [
        ref('甲复本', 'image', { path: 'Assets\\Characters\\甲.PNG' }),
        ref('丙'),
        ref('甲视频', 'video', { path: 'assets/characters/甲.png' }),
      ],
    );
    expect(list.map((item) => [item.name, item.enabled, item.image_token])).toEqual([
      ['甲', true, 'image_1'],
      ['乙声音', true, 'audio_1'],
      ['丙', false, ''],
      // Same path, other media type: a different item.
      ['甲视频', false, ''],
    ]);
  });

  it('opens with the reference line of the enabled items and the prompt without its reference line', () => {
    const state = open(source([ref('甲'), ref('乙')], [ref('丙')]), '参考信息说明：图片1是（角色：旧）\n不要字幕\n镜头推进');
    expect(state.referenceText).toBe('参考信息说明：图片1是（角色：甲）；图片2是（角色：乙）');
    expect(state.body).toBe('不要字幕\n镜头推进');
    expect([state.touched, state.manual, state.search, state.shown]).toEqual([false, false, '', 24]);
  });

  it('ticking moves an item to the end of the enabled part, unticking to the start of the rest, tokens follow', () => {
    let state = open(source([ref('甲'), ref('乙'), ref('丁')], [ref('丙'), ref('戊')]));
    state = setEnabled(state, key(state, '戊'), true, 'zh');
    expect(names(state)).toEqual(['+甲', '+乙', '+丁', '+戊', '-丙']);
    state = setEnabled(state, key(state, '甲'), false, 'zh');
    expect(names(state)).toEqual(['+乙', '+丁', '+戊', '-甲', '-丙']);
    expect(state.items.filter((item) => item.enabled).map((item) => item.image_token)).toEqual(['image_1', 'image_2', 'image_3']);
    expect(state.referenceText).toBe('参考信息说明：图片1是（角色：乙）；图片2是（角色：丁）；图片3是（角色：戊）');
    expect([state.manual, state.touched]).toEqual([true, true]);
  });

  it('moves only between neighbours of the same state, and not while searching', () => {
    let state = open(source([ref('甲'), ref('乙')], [ref('丙'), ref('丁')]));
    // Moving the last enabled item down would cross into the not-selected part.
    expect(canMove(state, key(state, '乙'), 1)).toBe(false);
    expect(moveItem(state, key(state, '乙'), 1, 'zh')).toBe(state);
    expect(canMove(state, key(state, '丙'), -1)).toBe(false);
    expect(canMove(state, key(state, '甲'), -1)).toBe(false);
    expect(canMove(state, key(state, '丁'), 1)).toBe(false);
    state = moveItem(state, key(state, '乙'), -1, 'zh');
    expect(names(state)).toEqual(['+乙', '+甲', '-丙', '-丁']);
    expect(state.referenceText).toBe('参考信息说明：图片1是（角色：乙）；图片2是（角色：甲）');
    expect(state.touched).toBe(true);
    state = moveItem(state, key(state, '丙'), 1, 'zh');
    expect(names(state)).toEqual(['+乙', '+甲', '-丁', '-丙']);
    const searching = setSearch(state, '甲');
    expect(canMove(searching, key(searching, '乙'), 1)).toBe(false);
  });

  it('a new plan replaces the list of an untouched editor only, keeping the body', () => {
    const state = { ...open(source([ref('甲')])), body: '改过的正文' };
    const next = applyNewPlan(state, source([ref('乙')], [], 1), 'zh');
    expect([names(next), next.body, next.fixedImageCount, next.touched]).toEqual([['+乙'], '改过的正文', 1, false]);
    const touched = setEnabled(state, key(state, '甲'), false, 'zh');
    expect(applyNewPlan(touched, source([ref('乙')]), 'zh')).toBe(touched);
  });

  it('restoring the system prompt takes the system list and prompt, clears manual and sets touched', () => {
    const state = setEnabled(open(source([ref('甲')], [ref('乙')]), '正文', true), referenceKey(ref('乙')), true, 'zh');
    const restored = restoreSystem(state, source([ref('丙')], [ref('甲')]), '参考信息说明：图片1是（角色：丙）\n系统正文', 'zh');
    expect([names(restored), restored.referenceText, restored.body, restored.manual, restored.touched]).toEqual([
      ['+丙', '-甲'],
      '参考信息说明：图片1是（角色：丙）',
      '系统正文',
      false,
      true,
    ]);
  });
});

describe('search and paging', () => {
  const state = open(
    source(
      [ref('林舟'), ref('客厅', 'image', { kind: 'scene', path: 'assets/scenes/living_room.png' })],
      [
        ref('林舟声音', 'audio', { reference_subtype: '角色说话声音' }),
        ref('雨伞', 'image', { kind: 'prop', path: 'assets/props/Umbrella_v2.png' }),
        ref('远景', 'video', { kind: 'other', path: 'https://cdn.test/far.mp4' }),
      ],
    ),
  );
  const found = (search: string, language: 'zh' | 'en' = 'zh') => {
    const sections = editorSections(setSearch(state, search), language);
    return [...sections.enabled, ...sections.disabled].map((item) => item.name);
  };

  it.each([
    ['name', '林舟', ['林舟', '林舟声音']],
    ['category label', '场景', ['客厅']],
    ['category label in English, any case', 'PROP', ['雨伞'], 'en'],
    ['media type label', '音频', ['林舟声音']],
    ['raw media type', 'video', ['远景']],
    ['subtype', '说话', ['林舟声音']],
    ['file name, any case', 'umbrella', ['雨伞']],
    ['path', 'cdn.test', ['远景']],
    ['nothing', '不存在', []],
    ['blank', '  ', ['林舟', '客厅', '林舟声音', '雨伞', '远景']],
  ] as [string, string, string[], ('zh' | 'en')?][])('matches by %s', (_what, search, expected, language = 'zh') => {
    expect(found(search, language)).toEqual(expected);
  });

  it('shows 24 not-selected items, then 24 more per step, and a new search starts over', () => {
    const many = open(
      source(
        [ref('主角')],
        Array.from({ length: 60 }, (_, i) => ref(`配角${i}`)),
      ),
    );
    const first = editorSections(many, 'zh');
    expect([first.enabled.length, first.disabled.length, first.disabledTotal, first.remaining]).toEqual([1, 24, 60, 36]);
    const second = editorSections(showMore(many), 'zh');
    expect([second.disabled.length, second.remaining]).toEqual([48, 12]);
    const third = editorSections(showMore(showMore(many)), 'zh');
    expect([third.disabled.length, third.remaining]).toEqual([60, 0]);
    expect(setSearch(showMore(many), '配角').shown).toBe(24);
  });
});

describe('limits', () => {
  it('unticking the only image of a group with a reserved tail-frame slot still counts one image', () => {
    const state = open(source([ref('甲'), ref('甲声音', 'audio')], [], 1));
    const unticked = setEnabled(state, key(state, '甲'), false, 'zh');
    expect(referenceCounts(unticked)).toEqual({ images: 1, videos: 0, audios: 1 });
    expect(countsHeader(referenceCounts(unticked), STANDARD, 'zh')).toBe('图片 1/9 · 视频 0/3 · 音频 1/3');
    expect(countsHeader(referenceCounts(unticked), STANDARD, 'en')).toBe('Images 1/9 · Videos 0/3 · Audios 1/3');
  });

  it.each([
    ['within every limit', { images: 9, videos: 3, audios: 3 }, STANDARD, 'zh', ''],
    ['too many images', { images: 10, videos: 0, audios: 0 }, STANDARD, 'zh', '参考文件超出限制：图片 10/9'],
    ['images and audios', { images: 10, videos: 1, audios: 4 }, STANDARD, 'zh', '参考文件超出限制：图片 10/9、音频 4/3'],
    ['in English', { images: 10, videos: 4, audios: 4 }, STANDARD, 'en', 'Reference limits exceeded: images 10/9, videos 4/3, audios 4/3'],
    [
      'a video for a model without video',
      { images: 1, videos: 1, audios: 0 },
      editorLimits(STANDARD, false),
      'zh',
      '参考文件超出限制：视频 1/0',
    ],
  ] as const)('%s', (_what, counts, limits, language, expected) => {
    expect(limitText(counts, limits, language)).toBe(expected);
  });

  it('optimising is refused with the limit text first, then for an empty body', () => {
    const nine = Array.from({ length: 9 }, (_, i) => ref(`角色${i}`));
    const over = open(source(nine, [], 1), '镜头推进');
    expect(optimiseRefusal(over, STANDARD, 'zh')).toBe('参考文件超出限制：图片 10/9');
    const fits = setEnabled(over, key(over, '角色0'), false, 'zh');
    expect(optimiseRefusal(fits, STANDARD, 'zh')).toBe('');
    expect(optimiseRefusal({ ...fits, body: ' \n' }, STANDARD, 'zh')).toBe('当前视频提示词正文不能为空');
  });
});

describe('saving', () => {
  it('puts the reference line of the enabled items in front of a body without one', () => {
    const state = { ...open(source([ref('甲')])), referenceText: '', body: '镜头推进' };
    expect(promptToSave(state, 'zh')).toBe('参考信息说明：图片1是（角色：甲）\n镜头推进');
  });

  it('a body that already holds a reference line keeps it and gets no second one', () => {
    const state = { ...open(source([ref('甲')])), referenceText: '', body: '参考信息说明：图片1是（我自己的说明）\n镜头推进' };
    expect(promptToSave(state, 'zh')).toBe('参考信息说明：图片1是（我自己的说明）\n镜头推进');
    const both = { ...state, referenceText: '参考信息说明：图片1是（角色：甲）' };
    expect(promptToSave(both, 'zh').match(/参考信息说明：/g)).toHaveLength(1);
  });

  it('nothing to save gives an empty prompt', () => {
    expect(promptToSave({ ...open(source([])), referenceText: '', body: '  ' }, 'zh')).toBe('');
  });

  it('stores local paths relative to the project, keeps addresses, seconds, and the touched flag only when true', () => {
    const references = [
      ref('甲', 'image', { path: '/home/u/projects/p1/assets/characters/甲.png' }),
      ref('远景', 'video', { path: 'https://cdn.test/far.mp4' }),
    ];
    const override = savedOverride(
      { prompt: 'p', references, manual: true, touched: false, now: 1_700_000_000_987 },
      { projectPath: '/home/u/projects/p1' },
    );
    expect(override.referenceAssetInfos?.map((info) => (info as ReferenceAssetInfo).path)).toEqual([
      'assets/characters/甲.png',
      'https://cdn.test/far.mp4',
    ]);
    expect(override.updatedAt).toBe(1_700_000_000);
    const json = groupPromptOverrideJson(override);
    expect(Object.keys(json)).toEqual(['prompt', 'reference_asset_infos', 'reference_selection_manual', 'updated_at']);
    expect(groupPromptOverrideJson({ ...override, referenceSelectionTouched: true }).reference_selection_touched).toBe(true);
  });
});

describe('opening and stepping', () => {
  it('refuses a group of an unconfirmed episode', () => {
    expect(openRefusal(false, 3, 'zh')).toBe('请先保存 EP03 的分组方案，再编辑分组提示词');
    expect(openRefusal(false, 3, 'en')).toBe('Save EP03 groups before editing the prompt');
    expect(openRefusal(true, 3, 'zh')).toBe('');
  });

  it('steps through the groups of confirmed episodes by episode and order', () => {
    const groups = [
      { episode: 2, order: 1, id: 'EP02-1' },
      { episode: 1, order: 2, id: 'EP01-2' },
      { episode: 3, order: 1, id: 'EP03-1' },
      { episode: 1, order: 1, id: 'EP01-1' },
    ];
    const confirmed = (episode: number) => episode !== 2;
    const around = (episode: number, order: number) => {
      const found = neighbourGroups(groups, confirmed, { episode, order });
      return [found.previous?.id ?? null, found.next?.id ?? null];
    };
    expect(around(1, 1)).toEqual([null, 'EP01-2']);
    expect(around(1, 2)).toEqual(['EP01-1', 'EP03-1']);
    expect(around(3, 1)).toEqual(['EP01-2', null]);
    expect(around(2, 1)).toEqual([null, null]);
  });
});
