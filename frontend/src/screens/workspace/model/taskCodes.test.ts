import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  languageMode,
  pickByUiLanguage,
  storyboardTaskCode,
  TASK_CODE_CATALOGUE,
  taskCodeFor,
  taskLanguageMode,
  videoGroupingTaskCode,
  type LanguageMode,
} from './taskCodes';

// The edition is a build setting; these tests switch its language to try both.
const edition = vi.hoisted(() => ({ uiLanguage: 'zh-CN' }));
vi.mock('../../../services/edition', async (original) => {
  const actual = await original<typeof import('../../../services/edition')>();
  return {
    ...actual,
    distributionProfile: {
      ...actual.distributionProfile,
      get uiLanguage() {
        return edition.uiLanguage;
      },
    },
  };
});

beforeEach(() => {
  edition.uiLanguage = 'zh-CN';
});

describe('language modes', () => {
  it.each([
    ['en-US', 'en'],
    ['en', 'en'],
    [' EN-gb ', 'en'],
    ['zh-CN', 'zh'],
    ['fr-FR', 'zh'],
    ['', 'zh'],
    [null, 'zh'],
    [undefined, 'zh'],
  ])('%s is %s', (language, mode) => {
    expect(languageMode(language)).toBe(mode);
  });

  it('the task language is the edition’s, whatever the interface shows', () => {
    // A Chinese edition with an English interface: the interface texts switch, the task codes do not.
    expect(pickByUiLanguage('en-US', '设计', 'Design')).toBe('Design');
    expect(taskLanguageMode()).toBe('zh');
    expect(taskCodeFor('identifyScenes')).toBe('set_design');
    edition.uiLanguage = 'en-US';
    expect(taskLanguageMode()).toBe('en');
    expect(taskCodeFor('identifyScenes')).toBe('llm_set_design_en');
    expect(pickByUiLanguage('zh-CN', '设计', 'Design')).toBe('设计');
  });
});

describe('the catalogue', () => {
  it.each<[Parameters<typeof taskCodeFor>[0], string, string]>([
    ['identifyCharacters', 'character_design_new', 'llm_character_design_new_en'],
    ['identifyScenes', 'set_design', 'llm_set_design_en'],
    ['identifyProps', 'prop_design', 'llm_prop_design_en'],
    ['addCharacter', 'add_character_new', 'llm_add_character_new_en'],
    ['addScene', 'add_set', 'llm_add_set_en'],
    ['addProp', 'add_prop', 'llm_add_prop_en'],
    ['storyboardStandard', 'scene_breakdown_cn_ref2v', 'llm_scene_breakdown_ref2v_en'],
    ['storyboardFast', 'scene_breakdown_cn_ref2v_tk', 'llm_scene_breakdown_ref2v_tk_en'],
    ['storyboardNarration', 'llm_storyboard_narration_cn', 'llm_storyboard_narration_en'],
    ['storyboardImport', 'scene_breakdown_import', 'llm_scene_breakdown_import_en'],
    ['storyboardFromSubtitles', 'srt_target_storyboard_cn', 'srt_target_storyboard_en'],
    ['storyboardOptimisation', 'scene_breakdown_cn_ref2v_opt', 'scene_breakdown_cn_ref2v_opt'],
    ['subtitleRecognition', 'asr_bailian_transcription_v2_cn', 'asr_bailian_transcription_en'],
    ['subtitleDrafting', 'llm_srt_cn', 'llm_srt_en'],
    ['wardrobeDesign', 'character_wardrobe_design_new', 'llm_character_wardrobe_design_new_en'],
    ['characterVoiceFromImage', 'seed_audio_cn', 'seed_audio_cn'],
    ['videoGrouping', 'video_generation_scene_grouping', 'llm_video_generation_scene_grouping_en'],
    ['referencePromptOptimisation', 'ref2v_prompt_optimize', 'llm_ref2v_prompt_optimize_en'],
    ['redrawTargetCharacter', 'character_redraw_target_design_new', 'character_redraw_target_design_en'],
    ['redrawTargetScene', 'set_redraw_target_design', 'set_redraw_target_design_en'],
    ['redrawTargetProp', 'prop_redraw_target_design', 'prop_redraw_target_design_en'],
    ['redrawStoryboard', 'redraw_target_storyboard_cn', 'redraw_target_storyboard_en'],
    ['redrawStoryboardOptimisation', 'scene_breakdown_cn_ref2v_opt_redrew', 'scene_breakdown_cn_ref2v_opt_redrew'],
  ])('%s: %s / %s', (feature, zh, en) => {
    expect([taskCodeFor(feature, 'zh'), taskCodeFor(feature, 'en')]).toEqual([zh, en]);
  });

  it('has exactly the rows above', () => {
    expect(Object.keys(TASK_CODE_CATALOGUE)).toHaveLength(23);
  });
});

describe('storyboard task code', () => {
  it.each<[string, string | undefined, LanguageMode, string | undefined, string | undefined, string]>([
    // Narration follows the script's language, never the task language.
    ['narration, English script, zh tasks', 'standard', 'zh', '解说模式', '英文剧本', 'llm_storyboard_narration_en'],
    ['narration, English script, en tasks', 'fast_short_drama', 'en', '解说模式', '英文剧本', 'llm_storyboard_narration_en'],
    ['narration, Chinese script, en tasks', 'standard', 'en', '解说模式', '中文剧本', 'llm_storyboard_narration_cn'],
    ['narration, no script language', undefined, 'zh', '解说模式', undefined, 'llm_storyboard_narration_cn'],
    // Story mode with an English script has its own pair, whatever the task language.
    ['story, English script, fast', 'fast_short_drama', 'zh', '剧情模式', '英文剧本', 'scene_breakdown_en_ref2v_tk'],
    ['story, English script, standard', 'cinematic', 'zh', '剧情模式', '英文剧本', 'scene_breakdown_en_ref2v'],
    ['story, English script, en tasks', 'fast_short_drama', 'en', '剧情模式', '英文剧本', 'scene_breakdown_en_ref2v_tk'],
    // Otherwise the task language's fast or standard code.
    ['story, Chinese script, fast', 'fast_short_drama', 'zh', '剧情模式', '中文剧本', 'scene_breakdown_cn_ref2v_tk'],
    ['story, Chinese script, en tasks', 'standard', 'en', '剧情模式', '中文剧本', 'llm_scene_breakdown_ref2v_en'],
    ['no mode, English script, fast', ' fast_short_drama ', 'en', undefined, '英文剧本', 'llm_scene_breakdown_ref2v_tk_en'],
    ['no mode, nothing set', undefined, 'zh', undefined, undefined, 'scene_breakdown_cn_ref2v'],
  ])('%s', (_name, style, taskLanguage, projectMode, scriptLanguage, code) => {
    expect(storyboardTaskCode({ style, taskLanguage, projectMode, scriptLanguage })).toBe(code);
  });

  it('takes the edition’s language when none is given', () => {
    expect(storyboardTaskCode({ style: 'fast_short_drama', projectMode: '剧情模式' })).toBe('scene_breakdown_cn_ref2v_tk');
    edition.uiLanguage = 'en-US';
    expect(storyboardTaskCode({ style: 'fast_short_drama', projectMode: '剧情模式' })).toBe('llm_scene_breakdown_ref2v_tk_en');
  });
});

describe('video grouping task code', () => {
  it.each<[string | undefined, LanguageMode, string]>([
    ['seedance-2.5-30s', 'zh', 'video_generation_scene_grouping_30s_cn'],
    ['seedance-2.5-30s', 'en', 'video_generation_scene_grouping_30s_en'],
    ['wan3-30s-1055', 'zh', 'video_generation_scene_grouping_30s_cn'],
    ['wan3-30s-1055', 'en', 'video_generation_scene_grouping_30s_en'],
    ['minimax-h3-cheap-15s', 'zh', 'video_generation_scene_grouping_three_voices_cn'],
    ['minimax-h3-cheap-15s', 'en', 'video_generation_scene_grouping_three_voices_cn'],
    ['standard-15s', 'zh', 'video_generation_scene_grouping'],
    ['standard-15s', 'en', 'llm_video_generation_scene_grouping_en'],
    [undefined, 'en', 'llm_video_generation_scene_grouping_en'],
    ['Seedance-2.5-30s', 'zh', 'video_generation_scene_grouping'],
  ])('%s in %s: %s', (model, language, code) => {
    expect(videoGroupingTaskCode(model, language)).toBe(code);
  });
});
