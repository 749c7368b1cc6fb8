import { describe, expect, it } from 'vitest';
import { getProjectSections } from '../model/sections';
import { sectionScreenOf, stampsOf, type SectionScreenDescriptor } from './screens';

// Every section of every project type, with the screen the workspace must give it. Written out
// by hand from the product's table, not derived from the code under test.

const S = (kind: SectionScreenDescriptor['kind'], extra: Record<string, unknown> = {}) => ({ kind, ...extra });
const MODULE = S('module-placeholder');

const PREMIUM_TAIL: [string, ReturnType<typeof S>][] = [
  ['premium-pipeline-assets', S('assets')],
  ['premium-pipeline-storyboard', S('storyboard', { flowVariant: 'premium-pipeline' })],
  ['premium-pipeline-video-clips', S('storyboard-group-videos')],
  ['premium-pipeline-supplement', S('supplementary-shots')],
  ['premium-pipeline-video-merge', S('episode-composition')],
  ['premium-pipeline-free-video', S('free-video', { projectAssetButtons: true })],
  ['premium-pipeline-free-image', S('free-image')],
  ['premium-pipeline-cover', S('cover')],
];

const MANUAL: [string, ReturnType<typeof S>][] = [
  ['premium-handdraw-reference-video', S('free-video', { projectAssetButtons: false })],
  ['premium-handdraw-free-image', S('free-image')],
  ['premium-handdraw-cover', S('cover')],
];

const generic = (ids: string[], script = MODULE): [string, ReturnType<typeof S>][] =>
  ids.map((id) => [id, id === 'script' ? script : MODULE]);

const EXPECTED: [type: string, mode: string | undefined, sections: [string, ReturnType<typeof S>][]][] = [
  [
    '文生图',
    '解说模式',
    [
      ['text-image-script', S('script-import')],
      ['text-image-scene-script', S('storyboard-scripts')],
      ['text-image-character', S('character-wardrobe')],
      ['text-image', S('reference-image-shots', { assetMode: 'legacy' })],
      ['text-image-voice', S('character-voices')],
      ['text-image-tts', S('speech-generation')],
      ['text-image-video-clips', S('narration-video-clips', { flowVariant: 'legacy' })],
      ['text-image-lip-sync', S('lip-sync')],
      ['text-image-video-merge', S('episode-composition', { sourceMode: 'flat-scenes' })],
      ['text-image-cover', S('cover')],
    ],
  ],
  [
    '参考生图',
    '剧情模式',
    [
      ['reference-image-script', S('script-import')],
      ['reference-image-scene-script', S('storyboard-scripts')],
      ['reference-image-character', S('character-wardrobe')],
      ['reference-image-scene-props', S('scene-props')],
      ['reference-image-storyboard-image', S('reference-image-shots', { assetMode: 'legacy' })],
      ['reference-image-voice', S('character-voices')],
      ['reference-image-tts', S('speech-generation')],
      ['reference-image-video-clips', S('narration-video-clips', { flowVariant: 'legacy' })],
      ['reference-image-lip-sync', S('lip-sync')],
      ['reference-image-video-merge', S('episode-composition', { sourceMode: 'flat-scenes' })],
      ['reference-image-cover', S('cover')],
    ],
  ],
  [
    '参考生图-new',
    '解说模式',
    [
      ['reference-image-new-script', S('script-import')],
      ['reference-image-new-assets', S('assets')],
      ['reference-image-new-storyboard', S('storyboard', { flowVariant: 'reference-image-new' })],
      ['reference-image-new-storyboard-image', S('reference-image-shots', { assetMode: 'reference-image-new' })],
      ['reference-image-new-voice', S('character-voices')],
      ['reference-image-new-tts', S('speech-generation')],
      ['reference-image-new-video-clips', S('narration-video-clips', { flowVariant: 'reference-image-new' })],
      ['reference-image-new-lip-sync', S('lip-sync')],
      ['reference-image-new-video-merge', S('episode-composition', { sourceMode: 'flat-scenes' })],
      ['reference-image-new-cover', S('cover')],
    ],
  ],
  ['精品流程-手搓模式', '解说模式', MANUAL],
  ['精品流程-手搓模式', '剧情模式', MANUAL],
  ['精品流程-手搓模式', '其他模式', MANUAL],
  [
    '精品流程-流水线模式',
    '解说模式',
    generic(
      ['script', 'scene-script', 'character', 'scene-image', 'cover', 'scene-props', 'pipeline-assets', 'clip', 'lip-sync', 'merge'],
      S('script-import'),
    ),
  ],
  [
    '精品流程-流水线模式V2',
    '解说模式',
    generic([
      'script',
      'scene-script',
      'character',
      'scene-image',
      'cover',
      'pipeline-v2-planning',
      'pipeline-v2-assets',
      'clip',
      'lip-sync',
      'merge',
    ]),
  ],
  ['精品流程--流水线模式', '剧情模式', [['premium-pipeline-script', S('script-import')], ...PREMIUM_TAIL]],
  ['转绘模式', '剧情模式', [['redraw-video-import', S('redraw-video-import')], ...PREMIUM_TAIL]],
  [
    '未知流程',
    undefined,
    generic(['script', 'scene-script', 'character', 'scene-image', 'cover', 'voice', 'tts', 'clip', 'lip-sync', 'merge']),
  ],
];

describe('the screen of every section', () => {
  it.each(EXPECTED)('%s (%s): every section in order with its screen', (type, mode, expected) => {
    const sections = getProjectSections(type, mode);
    expect(sections.map((section) => [section.id, sectionScreenOf(section)])).toEqual(expected);
  });

  it.each([
    ['reference-to-image-tab', 'reference-image-something-new', S('migration-placeholder')],
    ['premium-pipeline-tab', 'premium-pipeline-something-new', S('section-overview')],
    ['premium-pipeline-tab', 'reference-image-new-voice', S('section-overview')],
    ['reference-to-image-tab', 'premium-pipeline-assets', S('migration-placeholder')],
    ['not-a-screen-kind', 'premium-pipeline-assets', MODULE],
    ['toString', 'premium-pipeline-assets', MODULE],
    [undefined, 'premium-pipeline-assets', MODULE],
  ])('key %s with id %s: the family default', (componentKey, id, expected) => {
    expect(sectionScreenOf({ id, componentKey })).toEqual(expected);
  });

  it.each([
    [S('assets'), ['storyboard']],
    [S('storyboard-group-videos'), ['storyboard', 'video-groups']],
    [S('storyboard', { flowVariant: 'premium-pipeline' }), []],
    [MODULE, []],
  ])('%o is given the stamps %o', (screen, stamps) => {
    expect(stampsOf(screen as SectionScreenDescriptor)).toEqual(stamps);
  });
});
