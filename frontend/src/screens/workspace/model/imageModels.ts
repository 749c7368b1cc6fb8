import { entriesOf, firstText, objectOf } from './configValues';

// The image models a user may pick for a picture job: cloud-configured lists, one group per use,
// read into options keyed by service, task code and name; and the choice each project keeps
// while the page lives.

export const IMAGE_MODEL_GROUPS = {
  assetImages: 'premium_pipeline_asset_image_model_dropdown',
  freeImages: 'premium_pipeline_free_image_model_dropdown',
  premiumCover: 'premium_pipeline_cover_image_model_dropdown',
  textImageCover: 't2i_cover_image_model_dropdown',
  referenceImageCover: 'ref_cover_image_model_dropdown',
  referenceImageNewCover: 'ref_new_cover_image_model_dropdown',
  imageToImageCharacters: 'i2i_character_dropdown',
  textToImageCharacters: 't2i_character_dropdown',
} as const;

export type ImageModelGroup = (typeof IMAGE_MODEL_GROUPS)[keyof typeof IMAGE_MODEL_GROUPS];

/** The cover of premium pipeline and manual projects unless the section is one of the older flows' covers. */
export function coverImageModelGroup(sectionId: string | null | undefined): ImageModelGroup {
  switch (sectionId) {
    case 'text-image-cover':
      return IMAGE_MODEL_GROUPS.textImageCover;
    case 'reference-image-cover':
      return IMAGE_MODEL_GROUPS.referenceImageCover;
    case 'reference-image-new-cover':
      return IMAGE_MODEL_GROUPS.referenceImageNewCover;
    default:
      return IMAGE_MODEL_GROUPS.premiumCover;
  }
}

// Project types whose character pictures start from reference pictures.
const IMAGE_TO_IMAGE_CHARACTER_TYPES: readonly string[] = [
  '参考生图',
  '参考生图-new',
  '精品流程-流水线模式',
  '精品流程-流水线模式V2',
  '精品流程--流水线模式',
];

export function characterImageModelGroup(projectType: string | null | undefined): ImageModelGroup {
  return IMAGE_TO_IMAGE_CHARACTER_TYPES.includes((projectType ?? '').trim())
    ? IMAGE_MODEL_GROUPS.imageToImageCharacters
    : IMAGE_MODEL_GROUPS.textToImageCharacters;
}

export const UNNAMED_MODEL = '未命名模型';

export interface ImageModelOption {
  name: string;
  subtitle: string;
  /** The same as `subtitle`: what the select shows under the name. */
  description: string;
  service: string;
  task_code: string;
}

export const imageModelKey = (option: Pick<ImageModelOption, 'service' | 'task_code' | 'name'>) =>
  `${option.service}::${option.task_code}::${option.name}`;

/**
 * The options of a configuration reply for a group: a list, or an object holding the list under
 * the group's name, else under one of the two character groups' names. Entries without a
 * service or a task code cannot be submitted and are left out.
 */
export function readImageModelOptions(reply: unknown, group: string, unnamed: string = UNNAMED_MODEL): ImageModelOption[] {
  const options: ImageModelOption[] = [];
  for (const entry of entriesOf(reply, [group, IMAGE_MODEL_GROUPS.textToImageCharacters, IMAGE_MODEL_GROUPS.imageToImageCharacters])) {
    const value = objectOf(entry.value);
    const subtitle = firstText([entry, 'subtitle'], [value, 'subtitle'], [entry, 'desc', 'service_desc', 'note', 'annotation']);
    const name = firstText([entry, 'name', 'title'], [value, 'title'], [entry, 'service']) || unnamed;
    const service = firstText([value, 'service'], [entry, 'service', 'key', 'model_key']);
    const task_code = firstText([value, 'taskCode', 'task_code'], [entry, 'task_code', 'taskCode']);
    if (!service || !task_code) continue;
    options.push({ name, subtitle, description: subtitle, service, task_code });
  }
  return options;
}

// ---------------------------------------------------------------------------------------------
// The choice a project keeps while the page lives: reopening a section offers the model picked
// last time, without writing anything into the project.

const rememberedKeys = new Map<string, string>();

export function rememberedModelKey(projectId: string): string | undefined {
  return rememberedKeys.get(projectId);
}

/** An empty key forgets the project's choice. */
export function rememberModelKey(projectId: string, key: string | null | undefined): void {
  const text = (key ?? '').trim();
  if (text) rememberedKeys.set(projectId, text);
  else rememberedKeys.delete(projectId);
}

/** Tests start each page anew. */
export function forgetRememberedModelKeys(): void {
  rememberedKeys.clear();
}

/** The first of the remembered and the preferred key that is still offered, else the first option's. */
export function initialModelKey(
  options: readonly ImageModelOption[],
  remembered?: string | null,
  preferred?: string | null,
): string | undefined {
  const offered = new Set(options.map(imageModelKey));
  for (const key of [remembered, preferred]) if (key && offered.has(key)) return key;
  return options.length > 0 ? imageModelKey(options[0]) : undefined;
}

/** The option with the key, else the first option (none when nothing is offered). */
export function chosenModelOption(options: readonly ImageModelOption[], key?: string | null): ImageModelOption | undefined {
  return options.find((option) => imageModelKey(option) === key) ?? options[0];
}

// ---------------------------------------------------------------------------------------------
// What a model select shows where no option is: its key in the texts and the Chinese default.

export interface SelectText {
  key: string;
  defaultValue: string;
}

export const MODEL_SELECT_TEXTS = {
  loading: { key: 'workspaceModel.select.loading', defaultValue: '正在获取模型' },
  notLoaded: { key: 'workspaceModel.select.notLoaded', defaultValue: '模型配置未加载' },
} as const satisfies Record<string, SelectText>;

/** The select's placeholder: loading while the list loads, "not loaded" when nothing is chosen. */
export function modelSelectPlaceholder(isLoading: boolean): SelectText {
  return isLoading ? MODEL_SELECT_TEXTS.loading : MODEL_SELECT_TEXTS.notLoaded;
}
