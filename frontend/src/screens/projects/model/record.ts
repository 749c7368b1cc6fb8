import {
  MANUAL_PROJECT_TYPE,
  REDRAW_PROJECT_TYPE,
  type Project,
  type ProjectInput,
  type ProjectResolution,
  type ProjectStyle,
} from '../../../services/projects';

// The project configuration the form edits: defaults, the production flows that change which
// fields count, the options the cloud offers for each field, the visual styles, and the shape
// that goes to the native project store.

export { MANUAL_PROJECT_TYPE, REDRAW_PROJECT_TYPE };
/** Code of the configuration item whose type makes a redraw project whatever its value reads. */
export const REDRAW_CONFIG_CODE = 'Redraw Mode';
/** Three spellings of the one pipeline flow that older projects and configurations still carry. */
export const PIPELINE_PROJECT_TYPES: readonly string[] = ['精品流程-流水线模式', '精品流程-流水线模式V2', '精品流程--流水线模式'];

export const STORY_MODE_CODE = 'story';
export const STORY_MODE_VALUE = '剧情模式';

export const isPipelineType = (type: string) => PIPELINE_PROJECT_TYPES.includes(type);
export const isManualType = (type: string) => type === MANUAL_PROJECT_TYPE;

export function isRedrawProject(type: string, typeOptions: readonly ProjectDropdownOption[] = []): boolean {
  if (type === REDRAW_PROJECT_TYPE) return true;
  return typeOptions.some((option) => option.value === type && option.code === REDRAW_CONFIG_CODE);
}

/** The style the form holds: a project's style, or a whole listed style option once one is chosen. */
export type FormStyle = ProjectStyle & Partial<Omit<StyleOption, 'name'>>;

export interface ProjectFormValues extends Omit<ProjectInput, 'style'> {
  style: FormStyle;
}

export const DEFAULT_RESOLUTION: ProjectResolution = {
  name: '1280_720',
  width: 1280,
  height: 720,
  aspectRatio: '16:9',
  description: '横屏16:9',
};

export function defaultProjectForm(firstStyle?: StyleOption): ProjectFormValues {
  return {
    projectName: '',
    projectType: '文生图',
    projectMode: '解说模式',
    videoResolution: { ...DEFAULT_RESOLUTION },
    style: firstStyle ? { ...firstStyle } : { name: '' },
    scriptLanguage: '中文剧本',
    redrawTarget: '',
    redrawStylePrompt: '',
  };
}

export function projectFormFromProject(project: Project): ProjectFormValues {
  return {
    projectName: project.projectName ?? '',
    projectType: project.projectType ?? '',
    projectMode: project.projectMode ?? '',
    videoResolution: { ...project.videoResolution },
    style: readProjectStyle(project.style),
    scriptLanguage: project.scriptLanguage ?? '',
    redrawTarget: project.redrawTarget ?? '',
    redrawStylePrompt: project.redrawStylePrompt ?? '',
  };
}

// Older project files spell the picture fields in snake_case.
function readProjectStyle(style: unknown): FormStyle {
  const record = isObject(style) ? style : {};
  const text = (value: unknown) => (typeof value === 'string' ? value : undefined);
  const { img_path: _snakePath, img_url: _snakeUrl, ...rest } = record;
  const out: FormStyle = { ...(rest as Partial<FormStyle>), name: text(record.name) ?? '' };
  const imgPath = text(record.imgPath) ?? text(record.img_path);
  const imgUrl = text(record.imgUrl) ?? text(record.img_url);
  if (imgPath !== undefined) out.imgPath = imgPath;
  if (imgUrl !== undefined) out.imgUrl = imgUrl;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Options from the cloud's configuration items

export interface ProjectDropdownOption {
  code: string;
  title: string;
  value: string;
  description?: string;
}

export interface ResolutionOption extends ProjectDropdownOption {
  resolution: ProjectResolution;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

// The item's value may still be the JSON text of an object when only one language carried it.
function valueObject(value: unknown): Record<string, unknown> | null {
  if (isObject(value)) return value;
  if (typeof value !== 'string') return null;
  try {
    const parsed: unknown = JSON.parse(value);
    return isObject(parsed) ? parsed : null;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: an option value that is not JSON shows no details
    return null;
  }
}

export function readDropdownOption(item: unknown): ProjectDropdownOption | null {
  if (!isObject(item)) return null;
  const inner = valueObject(item.value);
  const value = trimmed(inner?.value);
  const title = trimmed(item.title);
  if (!value || !title) return null;
  const option: ProjectDropdownOption = { code: trimmed(item.code), title, value };
  const description = trimmed(item.subtitle);
  if (description) option.description = description;
  return option;
}

const finiteNumber = (value: unknown): number | null => {
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  if (typeof value === 'string' && value.trim() !== '' && Number.isFinite(Number(value))) return Number(value);
  return null;
};

export function readResolutionOption(item: unknown): ResolutionOption | null {
  const option = readDropdownOption(item);
  if (!option) return null;
  const inner = valueObject((item as Record<string, unknown>).value);
  const width = finiteNumber(inner?.width);
  const height = finiteNumber(inner?.height);
  if (width === null || height === null) return null;
  return {
    ...option,
    resolution: { name: `${width}_${height}`, width, height, aspectRatio: option.value, description: option.title },
  };
}

export const readDropdownOptions = (items: readonly unknown[] | undefined) =>
  (items ?? []).map(readDropdownOption).filter((option): option is ProjectDropdownOption => option !== null);

export const readResolutionOptions = (items: readonly unknown[] | undefined) =>
  (items ?? []).map(readResolutionOption).filter((option): option is ResolutionOption => option !== null);

export interface ProjectFormOptions {
  types: ProjectDropdownOption[];
  modes: ProjectDropdownOption[];
  languages: ProjectDropdownOption[];
  resolutions: ResolutionOption[];
}

export const sameSize = (a: Partial<ProjectResolution> | undefined, b: Partial<ProjectResolution> | undefined) =>
  !!a && !!b && a.width === b.width && a.height === b.height;

// ---------------------------------------------------------------------------------------------
// Visual styles

export const STYLE_PALETTE: readonly string[] = ['#E3F2FD', '#FFF8E1', '#FCE4EC', '#E0F2F1', '#F3E5F5', '#EEEEEE'];

export interface StyleOption {
  id?: string;
  name: string;
  description?: string;
  imgUrl?: string;
  imgPath?: string;
  sourceType?: string;
  bgColor: string;
  isCustom: boolean;
  isLocalOverride: boolean;
  originalName?: string;
}

// The first of the keys that holds a non-empty text, trimmed.
function firstText(record: Record<string, unknown>, ...keys: string[]): string | undefined {
  for (const key of keys) {
    const text = trimmed(record[key]);
    if (text) return text;
  }
  return undefined;
}

export function readStyleOption(entry: unknown, index: number): StyleOption | null {
  if (!isObject(entry)) return null;
  const name = firstText(entry, 'name');
  if (!name) return null;
  const rawId = entry.id;
  const id = typeof rawId === 'number' && Number.isFinite(rawId) ? String(rawId) : trimmed(rawId) || undefined;
  const sourceType = firstText(entry, 'sourceType', 'source_type');
  const style: StyleOption = {
    name,
    bgColor: firstText(entry, 'bgColor', 'bg_color') ?? STYLE_PALETTE[((index % 6) + 6) % 6],
    isCustom: sourceType?.toUpperCase() === 'CUSTOM',
    isLocalOverride: entry.isLocalOverride === true || entry.is_local_override === true,
  };
  const optional: [keyof StyleOption, string | undefined][] = [
    ['id', id],
    ['description', firstText(entry, 'description')],
    ['imgUrl', firstText(entry, 'imgUrl', 'img_url')],
    ['imgPath', firstText(entry, 'imgPath', 'img_path')],
    ['sourceType', sourceType],
    ['originalName', firstText(entry, 'originalName', 'original_name')],
  ];
  for (const [key, value] of optional) if (value !== undefined) (style as unknown as Record<string, unknown>)[key] = value;
  return style;
}

// The user's own styles come first as they were received, then the others newest first (the
// service lists them oldest first).
export function listStyleOptions(selectStyleData: unknown): StyleOption[] {
  const entries = isObject(selectStyleData) && Array.isArray(selectStyleData.styles) ? selectStyleData.styles : [];
  const styles = entries.map(readStyleOption).filter((style): style is StyleOption => style !== null);
  return [...styles.filter((style) => style.isCustom), ...styles.filter((style) => !style.isCustom).reverse()];
}

const httpUrl = /^https?:\/\//i;
export const isHttpUrl = (text: string) => httpUrl.test(text.trim());
const isLocalAbsolutePath = (text: string) => text.startsWith('/') || /^[a-zA-Z]:[\\/]/.test(text) || text.startsWith('\\\\');

/** The style's picture: the first of its local path and address that the page can show. */
export function stylePicture(style: Pick<StyleOption, 'imgPath' | 'imgUrl'>): { src: string; local: boolean } | null {
  for (const candidate of [style.imgPath, style.imgUrl]) {
    const text = candidate?.trim() ?? '';
    if (isHttpUrl(text)) return { src: text, local: false };
    if (text && isLocalAbsolutePath(text)) return { src: text, local: true };
  }
  return null;
}

export const DEFAULT_CARD_COLOR = '#f5f5f5';
export const DARK_LABEL_TEXT = '#0f172a';
export const LIGHT_LABEL_TEXT = '#f8fafc';

function rgbChannels(color: string): [number, number, number] | null {
  const text = color.trim();
  const hex = /^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.exec(text);
  if (hex) {
    let digits = hex[1];
    if (digits.length <= 4) digits = [...digits].map((d) => d + d).join('');
    return [0, 2, 4].map((at) => parseInt(digits.slice(at, at + 2), 16)) as [number, number, number];
  }
  const rgb = /^rgba?\(\s*(\d+(?:\.\d+)?)\s*[, ]\s*(\d+(?:\.\d+)?)\s*[, ]\s*(\d+(?:\.\d+)?)\s*(?:[,/]\s*[\d.]+%?\s*)?\)$/i.exec(text);
  if (rgb) {
    const channels = [rgb[1], rgb[2], rgb[3]].map(Number);
    if (channels.every((c) => c <= 255)) return channels as [number, number, number];
  }
  return null;
}

/** Relative luminance of an sRGB colour, or null when the colour cannot be read. */
export function relativeLuminance(color: string): number | null {
  const channels = rgbChannels(color);
  if (!channels) return null;
  const [r, g, b] = channels.map((value) => {
    const c = value / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// Text on the card's label band: dark on light colours and on colours we cannot read.
export function labelTextColor(background: string): string {
  const luminance = relativeLuminance(background);
  return luminance === null || luminance > 0.42 ? DARK_LABEL_TEXT : LIGHT_LABEL_TEXT;
}

// ---------------------------------------------------------------------------------------------
// Redraw presets

export interface RedrawPreset {
  id: string;
  key: string;
  target: string;
  prompt: string;
}

export const REDRAW_PRESET_KEYS: readonly { id: string; key: string }[] = [
  { id: 'english-western-live-action', key: 'englishWesternLiveAction' },
  { id: 'spanish-live-action', key: 'spanishLiveAction' },
  { id: 'chinese-2d-anime', key: 'chinese2dAnime' },
  { id: 'chinese-3d-realistic-impasto', key: 'chinese3dRealisticImpasto' },
];

export function redrawPresets(t: (key: string, options?: { defaultValue: string }) => string): RedrawPreset[] {
  return REDRAW_PRESET_KEYS.map(({ id, key }) => ({
    id,
    key,
    target: t(`projects.form.redrawPresets.${key}.target`),
    prompt: t(`projects.form.redrawPresets.${key}.prompt`, { defaultValue: t('projects.form.redrawPromptPlaceholder') }),
  }));
}

export const CUSTOM_REDRAW_PRESET = 'custom';

/** The preset whose target and prompt both match the form, else the custom chip. */
export function pressedRedrawPreset(presets: readonly RedrawPreset[], target: string, prompt: string): string {
  return presets.find((preset) => preset.target === target && preset.prompt === prompt)?.id ?? CUSTOM_REDRAW_PRESET;
}

// ---------------------------------------------------------------------------------------------
// Rules that keep the form consistent

// A pipeline project is told as a story; any other flow keeps the narrative mode it had.
export function modeForType(type: string, currentMode: string, modes: readonly ProjectDropdownOption[]): string {
  if (!isPipelineType(type)) return currentMode;
  const story = modes.find((mode) => mode.code === STORY_MODE_CODE) ?? modes.find((mode) => mode.value === STORY_MODE_VALUE);
  return story?.value ?? currentMode;
}

/** A new project's values made to fit the offered options (all four lists non-empty). */
export function fitFormToOptions(form: ProjectFormValues, options: ProjectFormOptions): ProjectFormValues {
  const listed = (list: readonly ProjectDropdownOption[], value: string) => list.some((option) => option.value === value);
  const typeListed = listed(options.types, form.projectType);
  const modeListed = listed(options.modes, form.projectMode);
  const languageListed = listed(options.languages, form.scriptLanguage);
  const resolutionListed = options.resolutions.some((option) => sameSize(option.resolution, form.videoResolution));
  let next = form;
  if (!typeListed || !modeListed || !languageListed || !resolutionListed) {
    const projectType = typeListed ? form.projectType : options.types[0].value;
    const baseMode = modeListed ? form.projectMode : options.modes[0].value;
    next = {
      ...form,
      projectType,
      projectMode: modeForType(projectType, baseMode, options.modes),
      scriptLanguage: languageListed ? form.scriptLanguage : options.languages[0].value,
      videoResolution: resolutionListed ? form.videoResolution : { ...options.resolutions[0].resolution },
    };
  }
  if (!isManualType(next.projectType) && !listed(options.modes, next.projectMode)) {
    next = { ...next, projectMode: options.modes[0].value };
  }
  return next;
}

/** A new project's style made to be one of the listed styles. */
export function fitFormToStyles(form: ProjectFormValues, styles: readonly StyleOption[]): ProjectFormValues {
  if (styles.length === 0 || styles.some((style) => style.name === form.style.name)) return form;
  return { ...form, style: { ...styles[0] } };
}

/** The style the form moves to once `removed` is gone: the first other listed one, else none. */
export function styleAfterRemoval(styles: readonly StyleOption[], removed: StyleOption): FormStyle {
  const isRemoved = (style: StyleOption) =>
    style === removed ||
    (style.isCustom && (removed.id !== undefined ? style.id === removed.id : style.id === undefined && style.name === removed.name));
  const other = styles.find((style) => !isRemoved(style));
  return other ? { ...other } : { name: '' };
}

export const LEGACY_CODES = {
  type: 'legacy_project_type',
  mode: 'legacy_project_mode',
  language: 'legacy_script_language',
  resolution: 'legacy_resolution',
} as const;

// An edited project keeps values the configuration no longer offers: each is offered at the
// end of its grid, marked as such, so saving other changes does not silently replace it.
export function withLegacyOptions(options: ProjectFormOptions, project: Project, legacyMark: string): ProjectFormOptions {
  const withValue = (list: ProjectDropdownOption[], value: string, code: string) =>
    !value || list.some((option) => option.value === value) ? list : [...list, { code, value, title: `${value} (${legacyMark})` }];
  const resolution = project.videoResolution;
  const resolutions =
    !resolution || options.resolutions.some((option) => sameSize(option.resolution, resolution))
      ? options.resolutions
      : [
          ...options.resolutions,
          {
            code: LEGACY_CODES.resolution,
            value: resolution.aspectRatio ?? '',
            title: `${resolution.description?.trim() || `${resolution.width} × ${resolution.height}`} (${legacyMark})`,
            resolution: { ...resolution },
          },
        ];
  return {
    types: withValue(options.types, project.projectType, LEGACY_CODES.type),
    modes: withValue(options.modes, project.projectMode, LEGACY_CODES.mode),
    languages: withValue(options.languages, project.scriptLanguage, LEGACY_CODES.language),
    resolutions,
  };
}

// ---------------------------------------------------------------------------------------------
// Submit

export type SubmitProblem = 'name' | 'name-invalid' | 'name-too-long' | 'style' | 'options';

/** What the project store refuses in a project name: the characters it holds, and a leading dot. */
export interface RefusedName {
  /** The refused characters of the name, each once, in order; control characters as U+XXXX. */
  characters: string[];
  leadingDot: boolean;
}

// The project store makes the name a folder name: it refuses path separators, a drive colon,
// control characters and a name that starts with a dot.
const REFUSED_CHARACTER = /[/\\:\u0000-\u001f\u007f-\u009f]/u;

const shownCharacter = (ch: string) => (/[/\\:]/.test(ch) ? ch : `U+${ch.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0')}`);

/** What the store would refuse in `name` (trimmed), or null when it takes the name. */
export function refusedProjectName(name: string): RefusedName | null {
  const trimmed = name.trim();
  const characters = [...new Set(Array.from(trimmed).filter((ch) => REFUSED_CHARACTER.test(ch)))].map(shownCharacter);
  const leadingDot = trimmed.startsWith('.');
  return characters.length > 0 || leadingDot ? { characters, leadingDot } : null;
}

// The name is the project's folder name, and a folder name holds at most 255 bytes of UTF-8 on
// the systems the studio runs on: 255 Latin letters, but only 85 Chinese characters.
export const PROJECT_NAME_MAX_BYTES = 255;

/** A name too long to be a folder name: its length, and how many characters must go from its end. */
export interface OverlongName {
  characters: number;
  bytes: number;
  /** The fewest characters to remove from the end for the rest to fit. */
  over: number;
}

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

/** How far `name` (trimmed) is over the folder name limit, or null when it fits. */
export function overlongProjectName(name: string): OverlongName | null {
  const characters = Array.from(name.trim());
  const bytes = utf8Length(name.trim());
  if (bytes <= PROJECT_NAME_MAX_BYTES) return null;
  let over = 0;
  for (let excess = bytes - PROJECT_NAME_MAX_BYTES; excess > 0; over += 1) {
    excess -= utf8Length(characters[characters.length - 1 - over]);
  }
  return { characters: characters.length, bytes, over };
}

export interface SubmitContext {
  styleGridShown: boolean;
  optionsReady: boolean;
  redraw: boolean;
}

/** The record sent to the project store, or the first reason it cannot be sent yet. */
export function projectInputForSubmit(
  form: ProjectFormValues,
  context: SubmitContext,
): { input: ProjectInput; problem?: undefined } | { problem: SubmitProblem; input?: undefined; refused?: RefusedName } {
  const projectName = form.projectName.trim();
  if (!projectName) return { problem: 'name' };
  const refused = refusedProjectName(projectName);
  if (refused) return { problem: 'name-invalid', refused };
  if (overlongProjectName(projectName)) return { problem: 'name-too-long' };
  const styleName = (form.style.name ?? '').trim();
  if (context.styleGridShown && !styleName) return { problem: 'style' };
  if (!context.optionsReady) return { problem: 'options' };
  const style: FormStyle = { ...form.style, name: styleName };
  const description = (form.style.description ?? '').trim();
  if (description) style.description = description;
  else delete style.description;
  return {
    input: {
      projectName,
      projectType: form.projectType,
      projectMode: form.projectMode,
      videoResolution: form.videoResolution,
      style,
      scriptLanguage: form.scriptLanguage,
      redrawTarget: context.redraw ? form.redrawTarget.trim() : '',
      redrawStylePrompt: context.redraw ? form.redrawStylePrompt : '',
    },
  };
}
