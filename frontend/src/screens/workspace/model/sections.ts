import builtInTexts from '../../../i18n/families/workspace.zh.json';

// The work sections of a project's workspace: which sections a production flow offers, in
// which order, which screen renders each, and the texts that introduce them.

export type SectionComponentKey =
  | 'script-import-tab'
  | 'reference-to-image-tab'
  | 'premium-pipeline-tab'
  | 'redraw-video-import-tab'
  | 'premium-handdraw-reference-video'
  | 'premium-handdraw-free-image'
  | 'premium-handdraw-cover';

export interface WorkspaceSection {
  id: string;
  /** Built-in Chinese title; the localised list replaces it. */
  title: string;
  /** Absent: the section has no screen of its own and the workspace shows its placeholder. */
  componentKey?: SectionComponentKey;
  icon: string;
  description: string;
  tips: [string, string];
  /** Key prefix of the section's title, description and tips. */
  textKey: string;
  /** Key of the title when it does not live under `textKey`. */
  titleKey?: string;
}

type Translate = (key: string, options?: { defaultValue?: string }) => string;

const TEXT_ROOT = 'projects.sections.';

function builtIn(key: string): string {
  let node: unknown = builtInTexts;
  for (const part of key.split('.')) {
    node = node && typeof node === 'object' ? (node as Record<string, unknown>)[part] : undefined;
  }
  return typeof node === 'string' ? node : '';
}

type Entry = [id: string, icon: string, textKey: string, componentKey?: SectionComponentKey, title?: string];

function section([id, icon, textKey, componentKey, title]: Entry, titleKey?: string): WorkspaceSection {
  const prefix = `${TEXT_ROOT}${textKey}`;
  return {
    id,
    title: title ?? builtIn(titleKey ?? `${prefix}.title`),
    ...(componentKey ? { componentKey } : {}),
    icon,
    description: builtIn(`${prefix}.description`),
    tips: [builtIn(`${prefix}.tip1`), builtIn(`${prefix}.tip2`)],
    textKey: prefix,
    ...(titleKey ? { titleKey } : {}),
  };
}

const SCRIPT: SectionComponentKey = 'script-import-tab';
const REFERENCE: SectionComponentKey = 'reference-to-image-tab';
const PIPELINE: SectionComponentKey = 'premium-pipeline-tab';

const TEXT_TO_IMAGE = (
  [
    ['text-image-script', '📝', 'script', SCRIPT],
    ['text-image-scene-script', '🎬', 'textToImage.sceneScript', REFERENCE],
    ['text-image-character', '👤', 'textToImage.character', REFERENCE],
    ['text-image', '🖼️', 'textToImage.sceneImage', REFERENCE],
    ['text-image-voice', '🎭', 'textToImage.voice', REFERENCE],
    ['text-image-tts', '🔊', 'textToImage.tts', REFERENCE],
    ['text-image-video-clips', '🎬', 'textToImage.videoClips', REFERENCE],
    ['text-image-lip-sync', '🎬', 'textToImage.lipSync', REFERENCE],
    ['text-image-video-merge', '🎞️', 'textToImage.videoMerge', REFERENCE],
    ['text-image-cover', '🖼️', 'textToImage.cover', PIPELINE],
  ] satisfies Entry[]
).map((entry) => section(entry));

const REFERENCE_IMAGE = (
  [
    ['reference-image-script', '📝', 'referenceImage.script', SCRIPT],
    ['reference-image-scene-script', '🎬', 'referenceImage.sceneScript', REFERENCE],
    ['reference-image-character', '👗', 'referenceImage.character', REFERENCE],
    ['reference-image-scene-props', '🗂️', 'referenceImage.sceneProps', REFERENCE],
    ['reference-image-storyboard-image', '🏞️', 'referenceImage.storyboardImage', REFERENCE],
    ['reference-image-voice', '🎭', 'referenceImage.voice', REFERENCE],
    ['reference-image-tts', '🔊', 'referenceImage.tts', REFERENCE],
    ['reference-image-video-clips', '🎬', 'referenceImage.videoClips', REFERENCE],
    ['reference-image-lip-sync', '🎤', 'referenceImage.lipSync', REFERENCE],
    ['reference-image-video-merge', '🎞️', 'referenceImage.videoMerge', REFERENCE],
    ['reference-image-cover', '🖼️', 'referenceImage.cover', PIPELINE],
  ] satisfies Entry[]
).map((entry) => section(entry));

const REFERENCE_IMAGE_NEW = (
  [
    ['reference-image-new-script', '📝', 'referenceImageNew.script', SCRIPT],
    ['reference-image-new-assets', '🧱', 'referenceImageNew.assets', PIPELINE],
    ['reference-image-new-storyboard', '🗺️', 'referenceImageNew.storyboard', PIPELINE],
    ['reference-image-new-storyboard-image', '🏞️', 'referenceImageNew.storyboardImage', REFERENCE],
    ['reference-image-new-voice', '🎭', 'referenceImageNew.voice', REFERENCE],
    ['reference-image-new-tts', '🔊', 'referenceImageNew.tts', REFERENCE],
    ['reference-image-new-video-clips', '🎬', 'referenceImageNew.videoClips', REFERENCE],
    ['reference-image-new-lip-sync', '🎤', 'referenceImageNew.lipSync', REFERENCE],
    ['reference-image-new-video-merge', '🎞️', 'referenceImageNew.videoMerge', REFERENCE],
    ['reference-image-new-cover', '🖼️', 'referenceImageNew.cover', PIPELINE],
  ] satisfies Entry[]
).map((entry) => section(entry));

const MANUAL = [
  section(['premium-handdraw-reference-video', '📼', 'referenceVideo', 'premium-handdraw-reference-video']),
  section(
    ['premium-handdraw-free-image', '🖼️', 'premiumPipeline.freeImage', 'premium-handdraw-free-image'],
    'projects.freeImage.handdrawTitle',
  ),
  section(['premium-handdraw-cover', '🖼️', 'premiumPipeline.cover', 'premium-handdraw-cover']),
];

const GENERIC_HEAD = (
  [
    ['script', '📝', 'script'],
    ['scene-script', '🎬', 'sceneScript'],
    ['character', '👤', 'character'],
    ['scene-image', '🏞️', 'sceneImage'],
    ['cover', '🖼️', 'cover'],
  ] satisfies Entry[]
).map((entry) => section(entry));
const GENERIC_TAIL = (
  [
    ['clip', '🎞️', 'clip'],
    ['lip-sync', '🎤', 'lipSync'],
    ['merge', '🎬', 'merge'],
  ] satisfies Entry[]
).map((entry) => section(entry));

const withScriptScreen = (sections: WorkspaceSection[]) => sections.map((s) => (s.id === 'script' ? { ...s, componentKey: SCRIPT } : s));

const PIPELINE_V1 = withScriptScreen([
  ...GENERIC_HEAD,
  section(['scene-props', '🗂️', 'sceneProps']),
  section(['pipeline-assets', '🏭', 'pipelineAssets']),
  ...GENERIC_TAIL,
]);

const PIPELINE_V2 = [
  ...GENERIC_HEAD,
  section(['pipeline-v2-planning', '🧭', 'pipelineV2Planning']),
  section(['pipeline-v2-assets', '🧬', 'pipelineV2Assets']),
  ...GENERIC_TAIL,
];

const PREMIUM_PIPELINE = (
  [
    ['premium-pipeline-script', '📝', 'premiumPipeline.script', SCRIPT],
    ['premium-pipeline-assets', '🧱', 'premiumPipeline.assets', PIPELINE],
    ['premium-pipeline-storyboard', '🗺️', 'premiumPipeline.storyboard', PIPELINE],
    ['premium-pipeline-video-clips', '🎬', 'premiumPipeline.videoClips', PIPELINE],
    ['premium-pipeline-supplement', '🧩', 'premiumPipeline.supplement', PIPELINE],
    ['premium-pipeline-video-merge', '🎞️', 'premiumPipeline.videoMerge', PIPELINE],
    ['premium-pipeline-free-video', '🎥', 'premiumPipeline.freeVideo', PIPELINE],
    ['premium-pipeline-free-image', '🖼️', 'premiumPipeline.freeImage', PIPELINE],
    ['premium-pipeline-cover', '🖼️', 'premiumPipeline.cover', PIPELINE],
  ] satisfies Entry[]
).map((entry) => section(entry));

const REDRAW = [
  section(['redraw-video-import', '🎞️', 'redraw.videoImport', 'redraw-video-import-tab']),
  ...PREMIUM_PIPELINE.filter((s) => s.id !== 'premium-pipeline-script'),
];

const GENERIC = [...GENERIC_HEAD, section(['voice', '🎭', 'voice']), section(['tts', '🔊', 'tts']), ...GENERIC_TAIL];

const SECTIONS_BY_TYPE: Readonly<Record<string, readonly WorkspaceSection[]>> = {
  文生图: TEXT_TO_IMAGE,
  参考生图: REFERENCE_IMAGE,
  '参考生图-new': REFERENCE_IMAGE_NEW,
  '精品流程-手搓模式': MANUAL,
  '精品流程-流水线模式': PIPELINE_V1,
  '精品流程-流水线模式V2': PIPELINE_V2,
  '精品流程--流水线模式': PREMIUM_PIPELINE,
  转绘模式: REDRAW,
};

const copy = (sections: readonly WorkspaceSection[]) => sections.map((s) => ({ ...s, tips: [...s.tips] as [string, string] }));

// The sections of a project's workspace, by exact type; any other type gets the generic list.
// The mode plays no part today: the manual flow offers the same three sections in every mode.
export function getProjectSections(projectType: string | null | undefined, _projectMode?: string | null): WorkspaceSection[] {
  const own = Object.prototype.hasOwnProperty.call(SECTIONS_BY_TYPE, projectType ?? '') ? SECTIONS_BY_TYPE[projectType as string] : GENERIC;
  return copy(own);
}

// The sections with their title, description and tips in the interface language; the built-in
// Chinese texts stand in for any missing text.
export function localizeSections(sections: readonly WorkspaceSection[], t: Translate): WorkspaceSection[] {
  return sections.map((s) => ({
    ...s,
    title: t(s.titleKey ?? `${s.textKey}.title`, { defaultValue: s.title }),
    description: t(`${s.textKey}.description`, { defaultValue: s.description }),
    tips: [t(`${s.textKey}.tip1`, { defaultValue: s.tips[0] }), t(`${s.textKey}.tip2`, { defaultValue: s.tips[1] })],
  }));
}
