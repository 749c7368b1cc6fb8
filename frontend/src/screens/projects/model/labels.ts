import type { ProjectResolution } from '../../../services/projects';

// The fixed value sets of a project record and the text keys of their labels. Values the studio
// does not know are shown as they are.

type Translate = (key: string) => string;

export const PROJECT_TYPE_LABEL_KEYS: Readonly<Record<string, string>> = {
  文生图: 'projects.labels.typeTextToImage',
  参考生图: 'projects.labels.typeReferenceToImage',
  '参考生图-new': 'projects.labels.typeReferenceToImageNew',
  '精品流程-手搓模式': 'projects.labels.typePremiumHanddraw',
  '精品流程-流水线模式': 'projects.labels.typePremiumPipeline',
  '精品流程-流水线模式V2': 'projects.labels.typePremiumPipeline',
  '精品流程--流水线模式': 'projects.labels.typePremiumPipeline',
  转绘模式: 'projects.labels.typeRedraw',
};

export const PROJECT_MODE_LABEL_KEYS: Readonly<Record<string, string>> = {
  解说模式: 'projects.labels.modeNarration',
  剧情模式: 'projects.labels.modeStory',
};

export const SCRIPT_LANGUAGE_LABEL_KEYS: Readonly<Record<string, string>> = {
  中文剧本: 'projects.labels.scriptChinese',
  英文剧本: 'projects.labels.scriptEnglish',
};

export const RESOLUTION_LABEL_KEYS: Readonly<Record<string, string>> = {
  '横屏16:9': 'projects.labels.resolution169Landscape',
  '竖屏9:16': 'projects.labels.resolution916Portrait',
  '横屏4:3': 'projects.labels.resolution43Landscape',
  '竖屏3:4': 'projects.labels.resolution34Portrait',
};

export const STYLE_LABEL_KEYS: Readonly<Record<string, string>> = {
  国漫写实: 'projects.labels.styleGuoman',
  轻写实动漫: 'projects.labels.styleLightAnime',
  日系动画: 'projects.labels.styleJapaneseAnime',
  赛博未来: 'projects.labels.styleCyberpunk',
  治愈插画: 'projects.labels.styleHealing',
  电影质感: 'projects.labels.styleCinematic',
};

function labelOf(keys: Readonly<Record<string, string>>, value: string | null | undefined, t: Translate): string {
  const text = value ?? '';
  const key = keys[text];
  return key ? t(key) : text;
}

export const projectTypeLabel = (value: string | null | undefined, t: Translate) => labelOf(PROJECT_TYPE_LABEL_KEYS, value, t);
export const projectModeLabel = (value: string | null | undefined, t: Translate) => labelOf(PROJECT_MODE_LABEL_KEYS, value, t);
export const scriptLanguageLabel = (value: string | null | undefined, t: Translate) => labelOf(SCRIPT_LANGUAGE_LABEL_KEYS, value, t);
export const styleLabel = (value: string | null | undefined, t: Translate) => labelOf(STYLE_LABEL_KEYS, value, t);

// A resolution by its description's label, else its width and height.
export function resolutionLabel(resolution: Partial<ProjectResolution> | null | undefined, t: Translate): string {
  const description = resolution?.description?.trim() ?? '';
  if (description) return labelOf(RESOLUTION_LABEL_KEYS, description, t);
  return `${resolution?.width ?? ''} × ${resolution?.height ?? ''}`;
}

// Texts of the cloud's configuration that it may leave in Chinese for an English page.
export const CONFIG_DESCRIPTION_LABEL_KEYS: Readonly<Record<string, string>> = {
  自由生成: 'projects.labels.descriptionFreeGeneration',
};

const HAN = /\p{Script=Han}/u;

// A configuration option's title or description as an English page shows it: the cloud's text
// unless it is Chinese and the studio has its own label (`local`) for it.
export function configOptionText(text: string | undefined, local: () => string | undefined, english: boolean): string | undefined {
  if (!english || !text || !HAN.test(text)) return text;
  return local() || text;
}

export const configDescriptionLabel = (text: string, t: Translate) => {
  const key = CONFIG_DESCRIPTION_LABEL_KEYS[text.trim()];
  return key ? t(key) : undefined;
};
