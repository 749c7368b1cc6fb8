import { describe, expect, it } from 'vitest';
import { createI18n } from '../../../i18n';
import { getProjectSections, localizeSections } from './sections';

const ids = (type: string | null | undefined, mode?: string) => getProjectSections(type, mode).map((s) => s.id);
const GENERIC = ['script', 'scene-script', 'character', 'scene-image', 'cover', 'voice', 'tts', 'clip', 'lip-sync', 'merge'];
const PREMIUM = [
  'premium-pipeline-script',
  'premium-pipeline-assets',
  'premium-pipeline-storyboard',
  'premium-pipeline-video-clips',
  'premium-pipeline-supplement',
  'premium-pipeline-video-merge',
  'premium-pipeline-free-video',
  'premium-pipeline-free-image',
  'premium-pipeline-cover',
];

describe('workspace sections by project type', () => {
  it.each([
    ['文生图', 10, 'text-image-script', 'text-image-cover'],
    ['参考生图', 11, 'reference-image-script', 'reference-image-cover'],
    ['参考生图-new', 10, 'reference-image-new-script', 'reference-image-new-cover'],
    ['精品流程-流水线模式', 10, 'script', 'merge'],
    ['精品流程-流水线模式V2', 10, 'script', 'merge'],
    ['精品流程--流水线模式', 9, 'premium-pipeline-script', 'premium-pipeline-cover'],
    ['转绘模式', 9, 'redraw-video-import', 'premium-pipeline-cover'],
  ])('%s: %i sections from %s to %s, ids unique, every text present', (type, count, first, last) => {
    const list = getProjectSections(type);
    expect(list).toHaveLength(count);
    expect(list[0].id).toBe(first);
    expect(list.at(-1)!.id).toBe(last);
    expect(new Set(list.map((s) => s.id)).size).toBe(count);
    for (const s of list) {
      expect(
        [s.title, s.description, ...s.tips, s.icon].every((text) => text.length > 0),
        s.id,
      ).toBe(true);
    }
  });

  it.each([[undefined], [null], [''], ['未知流程'], ['toString']])('an unknown or empty type (%s) gets the generic ten', (type) => {
    expect(ids(type)).toEqual(GENERIC);
    expect(getProjectSections(type).every((s) => s.componentKey === undefined)).toBe(true);
  });

  it('a redraw project starts with the video import and has no script import', () => {
    const list = getProjectSections('转绘模式');
    expect(list[0]).toMatchObject({ id: 'redraw-video-import', componentKey: 'redraw-video-import-tab', title: '视频导入' });
    expect(list.map((s) => s.id)).toEqual(['redraw-video-import', ...PREMIUM.slice(1)]);
    expect(list.some((s) => s.componentKey === 'script-import-tab')).toBe(false);
  });

  it.each([['解说模式'], ['剧情模式'], ['其他模式'], [undefined]])('the manual type has exactly three sections in mode %s', (mode) => {
    expect(getProjectSections('精品流程-手搓模式', mode).map((s) => [s.id, s.componentKey, s.title])).toEqual([
      ['premium-handdraw-reference-video', 'premium-handdraw-reference-video', '视频生成'],
      ['premium-handdraw-free-image', 'premium-handdraw-free-image', '图片生成'],
      ['premium-handdraw-cover', 'premium-handdraw-cover', '封面图生成'],
    ]);
  });

  it('gives each flow its screens and built-in titles', () => {
    const byId = (type: string) => Object.fromEntries(getProjectSections(type).map((s) => [s.id, s]));
    const text = byId('文生图');
    expect(text['text-image-script']).toMatchObject({ componentKey: 'script-import-tab', title: '剧本导入' });
    expect(text['text-image']).toMatchObject({ componentKey: 'reference-to-image-tab', title: '分镜图片生成', icon: '🖼️' });
    expect(text['text-image-tts'].title).toBe('TTS语音生成');
    expect(text['text-image-cover'].componentKey).toBe('premium-pipeline-tab');
    expect(byId('参考生图')['reference-image-tts'].title).toBe('TTS 语音生成');
    expect(byId('参考生图')['reference-image-character']).toMatchObject({ title: '角色服装生成', icon: '👗' });
    const fresh = byId('参考生图-new');
    expect(['assets', 'storyboard', 'cover'].map((k) => fresh[`reference-image-new-${k}`].componentKey)).toEqual([
      'premium-pipeline-tab',
      'premium-pipeline-tab',
      'premium-pipeline-tab',
    ]);
    expect(fresh['reference-image-new-voice'].componentKey).toBe('reference-to-image-tab');
    const v1 = getProjectSections('精品流程-流水线模式');
    expect(v1.map((s) => s.id)).toEqual([
      'script',
      'scene-script',
      'character',
      'scene-image',
      'cover',
      'scene-props',
      'pipeline-assets',
      'clip',
      'lip-sync',
      'merge',
    ]);
    expect(v1.filter((s) => s.componentKey).map((s) => [s.id, s.componentKey])).toEqual([['script', 'script-import-tab']]);
    expect(getProjectSections('精品流程-流水线模式V2').every((s) => s.componentKey === undefined)).toBe(true);
    expect(ids('精品流程--流水线模式')).toEqual(PREMIUM);
  });

  it('returns a copy the caller may change', () => {
    const first = getProjectSections('文生图');
    first[0].title = 'changed';
    first[0].tips[0] = 'changed';
    expect(getProjectSections('文生图')[0]).toMatchObject({ title: '剧本导入' });
    expect(getProjectSections('文生图')[0].tips[0]).not.toBe('changed');
  });
});

describe('localizeSections', () => {
  it('replaces title, description and tips from the text table and keeps everything else', () => {
    const en = createI18n('en-US');
    const sections = getProjectSections('精品流程-手搓模式');
    const localized = localizeSections(sections, en.t.bind(en));
    expect(localized.map((s) => s.title)).toEqual(['Video Generation', 'Image Generation', 'Cover Image']);
    expect(localized[1].description).toBe(en.t('projects.sections.premiumPipeline.freeImage.description'));
    expect(localized[2].tips).toEqual([
      en.t('projects.sections.premiumPipeline.cover.tip1'),
      en.t('projects.sections.premiumPipeline.cover.tip2'),
    ]);
    expect(localized.map(({ id, componentKey, icon }) => ({ id, componentKey, icon }))).toEqual(
      sections.map(({ id, componentKey, icon }) => ({ id, componentKey, icon })),
    );
  });

  it('every section of every flow has all four texts in English', () => {
    const en = createI18n('en-US');
    const types = [
      '文生图',
      '参考生图',
      '参考生图-new',
      '精品流程-手搓模式',
      '精品流程-流水线模式',
      '精品流程-流水线模式V2',
      '精品流程--流水线模式',
      '转绘模式',
      '',
    ];
    for (const type of types) {
      for (const s of getProjectSections(type)) {
        for (const key of [s.titleKey ?? `${s.textKey}.title`, `${s.textKey}.description`, `${s.textKey}.tip1`, `${s.textKey}.tip2`]) {
          expect(en.exists(key, { lng: 'en', fallbackLng: false }), `${type} ${key}`).toBe(true);
        }
      }
    }
  });

  it('falls back to the built-in texts when a key is missing', () => {
    const [first] = getProjectSections('文生图');
    const [localized] = localizeSections([first], (_key, options) => options?.defaultValue ?? '');
    expect(localized.title).toBe('剧本导入');
  });
});
