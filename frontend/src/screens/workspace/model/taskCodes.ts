import { distributionProfile } from '../../../services/edition';

// Which cloud task code each AI feature submits. The code's language follows the edition (a
// Chinese edition's service runs Chinese prompts), never the interface language a user picked:
// switching the interface to English must not change what the service is asked to do.

export type LanguageMode = 'zh' | 'en';

/** "en…" (any case, spaces around ignored) is English; everything else, absent included, Chinese. */
export function languageMode(language: string | null | undefined): LanguageMode {
  return typeof language === 'string' && language.trim().toLowerCase().startsWith('en') ? 'en' : 'zh';
}

/** The language of the edition's cloud tasks. */
export const taskLanguageMode = (): LanguageMode => languageMode(distributionProfile.uiLanguage);

/** The interface's own texts that sections write inline: Chinese first, English second. */
export const pickByUiLanguage = <T>(uiLanguage: string | null | undefined, zh: T, en: T): T =>
  languageMode(uiLanguage) === 'en' ? en : zh;

const catalogue = {
  identifyCharacters: { zh: 'character_design_new', en: 'llm_character_design_new_en' },
  identifyScenes: { zh: 'set_design', en: 'llm_set_design_en' },
  identifyProps: { zh: 'prop_design', en: 'llm_prop_design_en' },
  addCharacter: { zh: 'add_character_new', en: 'llm_add_character_new_en' },
  addScene: { zh: 'add_set', en: 'llm_add_set_en' },
  addProp: { zh: 'add_prop', en: 'llm_add_prop_en' },
  storyboardStandard: { zh: 'scene_breakdown_cn_ref2v', en: 'llm_scene_breakdown_ref2v_en' },
  storyboardFast: { zh: 'scene_breakdown_cn_ref2v_tk', en: 'llm_scene_breakdown_ref2v_tk_en' },
  storyboardNarration: { zh: 'llm_storyboard_narration_cn', en: 'llm_storyboard_narration_en' },
  storyboardImport: { zh: 'scene_breakdown_import', en: 'llm_scene_breakdown_import_en' },
  storyboardFromSubtitles: { zh: 'srt_target_storyboard_cn', en: 'srt_target_storyboard_en' },
  storyboardOptimisation: { zh: 'scene_breakdown_cn_ref2v_opt', en: 'scene_breakdown_cn_ref2v_opt' },
  subtitleRecognition: { zh: 'asr_bailian_transcription_v2_cn', en: 'asr_bailian_transcription_en' },
  subtitleDrafting: { zh: 'llm_srt_cn', en: 'llm_srt_en' },
  wardrobeDesign: { zh: 'character_wardrobe_design_new', en: 'llm_character_wardrobe_design_new_en' },
  characterVoiceFromImage: { zh: 'seed_audio_cn', en: 'seed_audio_cn' },
  videoGrouping: { zh: 'video_generation_scene_grouping', en: 'llm_video_generation_scene_grouping_en' },
  referencePromptOptimisation: { zh: 'ref2v_prompt_optimize', en: 'llm_ref2v_prompt_optimize_en' },
  redrawTargetCharacter: { zh: 'character_redraw_target_design_new', en: 'character_redraw_target_design_en' },
  redrawTargetScene: { zh: 'set_redraw_target_design', en: 'set_redraw_target_design_en' },
  redrawTargetProp: { zh: 'prop_redraw_target_design', en: 'prop_redraw_target_design_en' },
  redrawStoryboard: { zh: 'redraw_target_storyboard_cn', en: 'redraw_target_storyboard_en' },
  redrawStoryboardOptimisation: {
    zh: 'scene_breakdown_cn_ref2v_opt_redrew',
    en: 'scene_breakdown_cn_ref2v_opt_redrew',
  },
} as const satisfies Record<string, Record<LanguageMode, string>>;

export type TaskFeature = keyof typeof catalogue;

export const TASK_CODE_CATALOGUE: Readonly<Record<TaskFeature, Readonly<Record<LanguageMode, string>>>> = catalogue;

/** The code a feature submits in the given task language (the edition's unless given). */
export function taskCodeFor(feature: TaskFeature, mode: LanguageMode = taskLanguageMode()): string {
  return catalogue[feature][mode];
}

export const NARRATION_MODE = '解说模式';
export const STORY_MODE = '剧情模式';
export const ENGLISH_SCRIPT = '英文剧本';
export const FAST_SHORT_DRAMA_STYLE = 'fast_short_drama';

export interface StoryboardTaskCodeInput {
  /** The storyboard style; `fast_short_drama` picks the fast breakdown. */
  style?: string | null;
  taskLanguage?: LanguageMode;
  /** The project's narrative mode ("解说模式", "剧情模式"). */
  projectMode?: string | null;
  /** The project's script language ("中文剧本", "英文剧本"). */
  scriptLanguage?: string | null;
}

const text = (value: string | null | undefined) => (typeof value === 'string' ? value.trim() : '');

// An English script is broken down in English whatever the edition: the service reads the
// script's own language there, so the edition's language only decides the rest.
export function storyboardTaskCode(input: StoryboardTaskCodeInput): string {
  const taskLanguage = input.taskLanguage ?? taskLanguageMode();
  const englishScript = text(input.scriptLanguage) === ENGLISH_SCRIPT;
  const fast = text(input.style) === FAST_SHORT_DRAMA_STYLE;
  const mode = text(input.projectMode);
  if (mode === NARRATION_MODE) return catalogue.storyboardNarration[englishScript ? 'en' : 'zh'];
  if (mode === STORY_MODE && englishScript) return fast ? 'scene_breakdown_en_ref2v_tk' : 'scene_breakdown_en_ref2v';
  return fast ? catalogue.storyboardFast[taskLanguage] : catalogue.storyboardStandard[taskLanguage];
}

// Models that take 30-second groups (or three voices in one group) are grouped by their own task.
export function videoGroupingTaskCode(videoModel: string | null | undefined, taskLanguage: LanguageMode = taskLanguageMode()): string {
  switch (text(videoModel)) {
    case 'seedance-2.5-30s':
    case 'wan3-30s-1055':
      return taskLanguage === 'en' ? 'video_generation_scene_grouping_30s_en' : 'video_generation_scene_grouping_30s_cn';
    case 'minimax-h3-cheap-15s':
      return 'video_generation_scene_grouping_three_voices_cn';
    default:
      return catalogue.videoGrouping[taskLanguage];
  }
}
