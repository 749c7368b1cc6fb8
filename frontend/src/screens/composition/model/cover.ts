// The cover of a finished video: a title set into a base picture by an image-editing task,
// optionally in the type style of a reference cover. Everything here is pure: output names and
// sizes, the prompt templates and how the prompt follows the form, the model's service, and the
// checks made before anything is submitted.

export type LanguageMode = 'zh' | 'en';

/** Where generated covers are written and listed, relative to the project folder. */
export const COVER_RESULTS_DIR = 'output/images/cover_images';

export const COVER_ASPECT_RATIOS = ['16:9', '9:16', '4:3', '3:4'] as const;
export type CoverAspectRatio = (typeof COVER_ASPECT_RATIOS)[number];
export const DEFAULT_COVER_ASPECT_RATIO: CoverAspectRatio = '16:9';

/** What the picker offers for the base and the reference image. */
export const COVER_IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'bmp', 'webp'] as const;

// ---------------------------------------------------------------------------------------------
// Files

const two = (value: number) => String(value).padStart(2, '0');

/** "cover_YYYYMMDD_HHMMSS.png" in local time: names sort by the moment they were made. */
export function coverFileName(date: Date): string {
  const day = `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}`;
  const time = `${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`;
  return `cover_${day}_${time}.png`;
}

export const coverOutputPath = (date: Date) => `${COVER_RESULTS_DIR}/${coverFileName(date)}`;

const LISTED_COVER = /\.(?:png|jpe?g|webp)$/i;

/** The pictures of the results folder, newest (greatest name) first. */
export function listedCovers(names: readonly string[]): string[] {
  return names.filter((name) => LISTED_COVER.test(name)).sort((a, b) => (a < b ? 1 : a > b ? -1 : 0));
}

/** The last segment of a path, either separator. */
export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/).filter(Boolean);
  return parts.at(-1) ?? path;
}

export const isDownloadableUrl = (value: unknown): value is string => typeof value === 'string' && /^https?:\/\/\S+$/i.test(value.trim());

// ---------------------------------------------------------------------------------------------
// Size

export interface CoverSize {
  width: number;
  height: number;
}

const COVER_SHORT_SIDE = 1440;
const UNREADABLE_RATIO_SIZE: CoverSize = { width: 2560, height: 1440 };

/**
 * The pixel size for "w:h": the short side 1440, the long one in proportion. A landscape
 * width is made even (encoders want even sides); an unreadable ratio gives 2560×1440.
 */
export function coverSize(aspectRatio: string): CoverSize {
  const match = /^\s*(\d+)\s*:\s*(\d+)\s*$/.exec(aspectRatio ?? '');
  const w = match ? Number(match[1]) : 0;
  const h = match ? Number(match[2]) : 0;
  if (!(w > 0 && h > 0)) return { ...UNREADABLE_RATIO_SIZE };
  if (w >= h) {
    const width = Math.round((COVER_SHORT_SIDE * w) / h);
    return { width: width % 2 === 1 ? width + 1 : width, height: COVER_SHORT_SIDE };
  }
  return { width: COVER_SHORT_SIDE, height: Math.round((COVER_SHORT_SIDE * h) / w) };
}

// ---------------------------------------------------------------------------------------------
// Prompt templates

const TITLE = '{title}';

export const TITLE_PLACEHOLDER: Record<LanguageMode, string> = {
  zh: '这里填入标题',
  en: 'Enter the title here',
};

// The design brief, used when no reference cover is given.
export const COVER_BRIEF_TEMPLATE: Record<LanguageMode, string> = {
  zh: [
    `为图片制作封面，封面标题：“${TITLE}”，必须符合以下设计标准：`,
    '1. 寻找留白，安放标题：先通读整幅画面，找出天然的留白或信息量低的区域，例如天空、墙面、阴影、虚化的背景或大面积的纯色区域，把标题放进这些位置，让画面的视觉引导线自然地把视线带到标题上。标题绝不能遮挡人物的面部和眼睛，也不能压住关键动作和重要道具。主体偏向画面一侧时，把标题放在与主体呈对角的另一侧，让画面重心保持平衡；主体居中且四周空间充足时，也可以让标题居中，与主体形成稳定的对称构图。标题与画面边缘之间要留出足够的安全距离，避免在裁切或缩放时被切掉；如果画面中找不到合适的留白，宁可缩小字号，也不要让文字压在主体上。',
    '2. 强化对比，确保可读：画面细节繁杂时，在标题下方铺一层柔和的渐变遮罩，让文字从背景中浮现出来，同时不破坏整体氛围。遵循明暗相反的原则：浅色背景上用深色文字，深色背景上用浅色文字。必要时对标题背后的局部区域做轻微的模糊或压暗处理，保证封面缩小成缩略图时标题依然一眼可读。遮罩、描边和投影都只是辅助手段，力度以刚好看清为准，不要出现突兀的色块、厚重的黑边或廉价的发光效果，更不能让处理痕迹抢走画面本身的光彩。',
    '3. 字图融合，风格统一：标题的颜色直接取自画面本身，从画面的高光和暗部中提取色彩，让文字和画面属于同一套色彩体系，而不是另起炉灶。字体要贴合作品的类型：科幻、悬疑题材选用几何感强的无衬线字体；史诗、古风题材选用带有雕刻感的衬线字体或纤细的宋体；动作、热血题材选用带有手工质感、做旧或破损效果的字体。字号、字重和字距要服务于标题的情绪，主标题醒目，层次清楚。同一张封面上使用的字体不超过两种，笔画粗细与画面的硬朗或柔和程度相呼应，整体看上去像是专门为这部作品设计的标题，而不是随手套用的模板。',
    '4. 质感与光影，自然融入：文字要像真实存在于场景之中，受到与画面一致的光源照射，亮面、暗面和投影的方向都要与场景光线吻合。可以适度加入细微的颗粒、纹理或图层混合效果，让文字和画面的质感统一，避免生硬的“贴上去”的感觉。在暗调画面中，文字可以带一点来自环境光的微弱反光或边缘光；在明亮的画面中，文字可以与阳光、雾气、烟尘或景深虚化产生自然的互动，仿佛拍摄时就已存在于场景之中。最终的封面应当主次分明、标题醒目、氛围完整，达到可以直接发布的成片水准。',
  ].join('\n'),
  en: [
    `Create a cover image from the uploaded image. Cover title: "${TITLE}". Follow these design standards:`,
    '1. Find negative space for the title: read the whole picture first and look for natural empty or low-detail areas such as sky, walls, shadows, blurred background or large plain surfaces, and place the title there. The title must never cover faces or eyes, key actions or important props. When the subject sits to one side, put the title on the diagonally opposite side so the frame stays balanced; when the subject is centred with room around it, the title may be centred too for a calm, symmetrical layout.',
    '2. Strengthen contrast so the title reads: on a busy picture, lay a soft gradient mask under the title so the letters lift off the background without breaking the mood. Use dark text on light areas and light text on dark areas. Where needed, slightly blur or darken the area right behind the title so it still reads at a glance when the cover is shown as a small thumbnail.',
    '3. Integrate type and image: take the title colours from the picture itself, from its highlights and its shadows, so the lettering belongs to the same palette. Match the typeface to the genre: a geometric sans serif for science fiction and suspense, an engraved serif or a slender Song style for epic or classical stories, hand-made distressed or worn lettering for action. Size, weight and spacing serve the mood of the title, with a clear hierarchy.',
    "4. Blend texture and light: the text should look as if it stands in the scene, lit by the same light source, its highlights, shades and cast shadows following the scene's lighting. Add a little grain, texture or blending so the letters share the picture's surface and never look pasted on. The finished cover has a clear focus, a striking title and an intact atmosphere, ready to publish.",
  ].join('\n'),
};

// Used when a reference cover is given: image 1 is the base, image 2 the reference.
export const REFERENCE_COVER_TEMPLATE: Record<LanguageMode, string> = {
  zh: `参考图片2的文字风格和位置为图片1生成精美封面，封面标题为：“${TITLE}”。`,
  en: `Use image 2 as the reference for typography style and title placement, then create a polished cover from image 1. Cover title: "${TITLE}".`,
};

export function fillCoverTemplate(template: string, title: string, language: LanguageMode): string {
  const shown = title.trim() || TITLE_PLACEHOLDER[language];
  return template.split(TITLE).join(shown);
}

export interface PromptContext {
  title: string;
  hasReference: boolean;
  language: LanguageMode;
}

/** The template the form calls for: the reference template with a reference, else the brief. */
export function autoCoverPrompt({ title, hasReference, language }: PromptContext): string {
  const template = hasReference ? REFERENCE_COVER_TEMPLATE[language] : COVER_BRIEF_TEMPLATE[language];
  return fillCoverTemplate(template, title, language);
}

// ---------------------------------------------------------------------------------------------
// The form: title, prompt and its mode, the two pictures and the ratio. The prompt is the
// template's (`auto`) until the user edits it (`custom`).

export type PromptMode = 'auto' | 'custom';

export interface CoverImage {
  path: string;
  /** The last path segment. */
  name: string;
  /** What the page loads to show it. */
  previewUrl?: string;
}

export type ImageSlot = 'base' | 'reference';

export interface CoverForm {
  title: string;
  prompt: string;
  promptMode: PromptMode;
  base: CoverImage | null;
  reference: CoverImage | null;
  aspectRatio: CoverAspectRatio;
}

export const initialCoverForm = (): CoverForm => ({
  title: '',
  prompt: '',
  promptMode: 'auto',
  base: null,
  reference: null,
  aspectRatio: DEFAULT_COVER_ASPECT_RATIO,
});

export type CoverFormAction =
  | { type: 'title'; title: string; language: LanguageMode }
  /** The project's name, taken only while the title is empty. */
  | { type: 'defaultTitle'; title: string; language: LanguageMode }
  | { type: 'prompt'; prompt: string }
  | { type: 'image'; slot: ImageSlot; image: CoverImage | null; language: LanguageMode }
  | { type: 'aspectRatio'; aspectRatio: CoverAspectRatio };

const contextOf = (form: CoverForm, language: LanguageMode): PromptContext => ({
  title: form.title,
  hasReference: form.reference !== null,
  language,
});

const withTemplate = (form: CoverForm, language: LanguageMode): CoverForm => ({
  ...form,
  prompt: autoCoverPrompt(contextOf(form, language)),
});

// A title change keeps a template the form put in up to date; nothing is put in before the
// first picture (the prompt's placeholder says so), and an edited prompt is the user's.
function followTitle(form: CoverForm, language: LanguageMode): CoverForm {
  return form.promptMode === 'auto' && form.prompt.trim() !== '' ? withTemplate(form, language) : form;
}

export function coverFormReducer(form: CoverForm, action: CoverFormAction): CoverForm {
  switch (action.type) {
    case 'title':
      return followTitle({ ...form, title: action.title }, action.language);
    case 'defaultTitle':
      return form.title.trim() === '' && action.title.trim() !== '' ? followTitle({ ...form, title: action.title }, action.language) : form;
    case 'prompt':
      return { ...form, prompt: action.prompt, promptMode: 'custom' };
    case 'aspectRatio':
      return { ...form, aspectRatio: action.aspectRatio };
    case 'image': {
      const next = { ...form, [action.slot]: action.image };
      // Removing the reference brings the brief back only to a prompt the form still owns;
      // choosing either picture or removing the base also fills an empty prompt.
      const removingReference = action.slot === 'reference' && action.image === null;
      const apply = removingReference ? form.promptMode === 'auto' : form.promptMode === 'auto' || form.prompt.trim() === '';
      return apply ? withTemplate(next, action.language) : next;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Model and checks

export interface CoverModelOption {
  name: string;
  service: string;
  task_code: string;
}

export interface CoverService {
  /** The service the image task is dispatched by. */
  service_name: 'seedream' | 'nanobanana' | 'nano_image';
  task_code: string;
  /** What the status bar calls the task. */
  taskName: string;
}

export const INCOMPLETE_MODEL_MESSAGE = 'Cover image model configuration is incomplete.';
export const UNSUPPORTED_SERVICE_MESSAGE = 'Unsupported cover image service: ';

/** The service a cover model runs on; throws for a model that cannot make covers. */
export function coverService(option: CoverModelOption): CoverService {
  const service = (option.service ?? '').trim().toLowerCase();
  const task_code = (option.task_code ?? '').trim();
  if (!service || !task_code) throw new Error(INCOMPLETE_MODEL_MESSAGE);
  const taskName = (option.name ?? '').trim() || service;
  if (service === 'runninghub_image') return { service_name: 'seedream', task_code, taskName };
  if (service === 'seedream' || service === 'nanobanana' || service === 'nano_image') {
    return { service_name: service, task_code, taskName };
  }
  throw new Error(UNSUPPORTED_SERVICE_MESSAGE + service);
}

export type CoverCheck = 'title' | 'image' | 'baseWithReference' | 'prompt' | 'model';

/** The first thing missing before a cover can be asked for, in the order the user is told. */
export function coverCheck(input: {
  title: string;
  base: CoverImage | null;
  reference: CoverImage | null;
  prompt: string;
  hasModel: boolean;
}): CoverCheck | null {
  if (input.title.trim() === '') return 'title';
  if (!input.base && !input.reference) return 'image';
  if (input.reference && !input.base) return 'baseWithReference';
  if (input.prompt.trim() === '') return 'prompt';
  if (!input.hasModel) return 'model';
  return null;
}

/** The pictures sent to the task: the base first, then the reference. */
export const coverImagePaths = (base: CoverImage | null, reference: CoverImage | null): string[] =>
  [base?.path, reference?.path].filter((path): path is string => typeof path === 'string' && path.trim() !== '');

/** What the status bar shows while the task runs: the task's own progress, held below 100 %. */
export function coverTaskPercent(progress: unknown): number {
  const value = typeof progress === 'string' && progress.trim() !== '' ? Number(progress) : progress;
  const reported = typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 45;
  return Math.min(95, reported);
}
