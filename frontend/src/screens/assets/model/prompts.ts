import { trimName } from '../../../lib/names';
import { isNonHumanCharacter, type AssetRecord } from './records';

// Prompts of the image tasks that draw asset reference images, and the image sizes they ask
// for. The wording of the long templates is ours; the fixed lines and the structure are what
// the image service's workflows are tuned to.

export interface ImageSize {
  width: number;
  height: number;
  aspectRatio: string;
}

export const DEFAULT_IMAGE_SIZE: ImageSize = { width: 2560, height: 1440, aspectRatio: '16:9' };
export const PORTRAIT_SHEET_SIZE: ImageSize = { width: 2560, height: 1920, aspectRatio: '4:3' };

export const RATIO_RULE = '要生成 16:9 的图，最终图片的宽高比要在 0.4~2.5 之间。';

/** Parts without trailing commas, full stops or blanks, joined with "，". */
export function commaJoin(parts: readonly unknown[]): string {
  return parts
    .map((part) => trimName(part).replace(/[,，.。\s]+$/u, ''))
    .filter(Boolean)
    .join('，');
}

/** Sentences joined with "。" and closed with one; nothing when every part is empty. */
export function sentenceJoin(parts: readonly unknown[]): string {
  const sentences = parts
    .map((part) =>
      trimName(part)
        .replace(/^。+|。+$/g, '')
        .trim(),
    )
    .filter(Boolean);
  return sentences.length > 0 ? `${sentences.join('。')}。` : '';
}

// ---- character reference image mode ---------------------------------------------------------

export type ReferenceImageMode = 'main_only' | 'main_and_three_view';

export function referenceImageMode(project: { characterReferenceImageMode?: string | null } | null | undefined): ReferenceImageMode {
  return trimName(project?.characterReferenceImageMode).toLowerCase() === 'main_only' ? 'main_only' : 'main_and_three_view';
}

export interface CharacterImages {
  mainImagePath?: string;
  threeViewImagePath?: string;
}

/** The image that stands for a character in later references. */
export function representativeImage(images: CharacterImages, mode: ReferenceImageMode): string | undefined {
  if (mode === 'main_only') return images.mainImagePath || undefined;
  return images.threeViewImagePath || images.mainImagePath || undefined;
}

// ---- character main image -------------------------------------------------------------------

/** The clothing the main image shows. */
export const mainImageClothing = (character: AssetRecord) =>
  ['clothing', 'full_body_front', 'landscape_long', 'portrait_long'].map((key) => trimName(character[key])).find(Boolean) ?? '';

const LIVE_ACTION_SHEET = [
  '生成一张 4:3 横版的真人角色设定图，超写实电影摄影质感。',
  '眼睛灵动有神，带有眼神光，焦点清晰落在眼睛上。',
  '画面左半部分：人物正面头部特写，占画面宽度的 50%，头部与肩部比例 1:3，取景从下巴到头顶，所有头发完整入画。',
  '画面右半部分：同一人物的正面全身像与背面全身像并排，大小一致；正面全身像的面部区域留空；九头身比例；使用 100mm 镜头拍摄，无畸变。',
  '相机参数：全画幅电影机，f/8，ISO 100，1/125s，色彩科学为中性电影色彩，肤色真实自然。',
  '负面要求：脸部不要有阴影；不要侧光、逆光、顶光或伦勃朗光；不要纹理背景；不要水印；不要痣。',
  '画面质量：明亮干净，中性白平衡，画面中不要出现任何文字。',
];

const ANIME_SHEET = [
  '生成一张 4:3 横版的角色设定图，3D 动画电影级质感，不要真人，不要 2D 平面画风。',
  '眼睛灵动有神，带有眼神光，焦点清晰落在眼睛上。',
  '画面左半部分：人物正面头部特写，占画面宽度的 50%，头部与肩部比例 1:3，取景从下巴到头顶，所有头发完整入画。',
  '画面右半部分：同一人物的正面全身像与背面全身像并排，大小一致；正面全身像的面部区域留空；九头身比例；无透视畸变。',
  '灯光：无缝哑光浅灰色背景，高调平光，光线均匀柔和。',
  '皮肤：细腻干净的 3D 材质，保留自然的次表面散射。',
  '头发：发丝分明，造型与角色描述一致。',
  '画面要求：人物居中，左右两部分之间不要分隔线，不要边框。',
  '负面要求：不要阴影，不要文字，不要水印，不要多余人物。',
  '画面质量：高清、干净、色彩准确。',
];

const NON_HUMAN_MAIN = `请生成以下非人形主体的图像，不需要多视角或特写，不要用人的形态。${RATIO_RULE}`;
const HUMAN_MAIN = `请你为人物生成一张从头到脚的全身图，一定要正面全身，图中只有一个人，不需要多视角或者特写。光影自然，画面柔和不要有明显的阴影和反光。${RATIO_RULE}`;

export interface ImagePrompt {
  prompt: string;
  size: ImageSize;
}

/**
 * The main image: a portrait sheet for human characters of main-only projects in a live-action
 * or anime style (the sheet has to carry the face close-up a turnaround would give), else a
 * single full-body picture.
 */
export function characterMainImagePrompt(character: AssetRecord, style: string, mainOnly: boolean): ImagePrompt & { sheet: boolean } {
  const styleText = trimName(style);
  const liveAction = styleText.includes('真人');
  const anime = styleText.includes('动漫');
  if (mainOnly && !isNonHumanCharacter(character) && (liveAction || anime)) {
    const [first, ...rest] = liveAction ? LIVE_ACTION_SHEET : ANIME_SHEET;
    const clothing = mainImageClothing(character);
    const lines = [first, `[人物描述：${trimName(character.description)}]`, ...rest, `风格提示词：${styleText}`];
    if (clothing) lines.push(`人物服装：${clothing}`);
    return { prompt: lines.join('\n'), size: PORTRAIT_SHEET_SIZE, sheet: true };
  }
  const instruction = isNonHumanCharacter(character) ? NON_HUMAN_MAIN : HUMAN_MAIN;
  return {
    prompt: commaJoin([instruction, styleText, character.description, mainImageClothing(character)]),
    size: DEFAULT_IMAGE_SIZE,
    sheet: false,
  };
}

// ---- character turnaround -------------------------------------------------------------------

const NON_HUMAN_TURNAROUND = `请为以下角色生成正面，背面和侧面，以及正面大特写，四个视图要横向均匀排列。这个角色是非人形态，四个视图中的细节要统一。图的背景是白色。${RATIO_RULE}`;

const HUMAN_TURNAROUND =
  '请根据所给图片中的人物，生成该人物站立的正面、背面和朝右的侧面全身视图，再加上第四格：正面大特写头像（头部约转向 25 度，但眼睛仍看向前方；这一格必须是特写，绝不能用全身像代替）。' +
  '光线柔和，不要有强烈阴影；背面视图的头发长度与描述一致；四个视图横向并排、间距均匀；侧面视图必须是严格的左侧轮廓、面朝右方；' +
  `背景为纯白色；四个视图中人物的所有细节完全一致。${RATIO_RULE}`;

export function characterTurnaroundPrompt(character: AssetRecord, style: string): ImagePrompt {
  const description = trimName(character.description);
  const prompt = isNonHumanCharacter(character)
    ? sentenceJoin([NON_HUMAN_TURNAROUND, description ? `角色描述：${description}` : '', style])
    : sentenceJoin([HUMAN_TURNAROUND, style]);
  return { prompt, size: DEFAULT_IMAGE_SIZE };
}

// ---- scenes ---------------------------------------------------------------------------------

export const FOUR_VIEW_SHEET = [
  '## 输出要求：场景四视图设定图',
  '生成**一张**场景概念设定图，画面按 2×2 均分为四格，四格描绘的是**同一个场景**：',
  '1. **左上：高位广角总览**——从场景一侧的高处以约 30°~45° 俯角拍摄，展示场景全貌和主要结构。',
  '2. **右上：平视反打视角**——站在场景最远端，平视看回锚点方向，展示与左上相反的一侧。',
  '3. **左下：45° 斜俯全景**——从斜上方 45° 俯视，清楚展示各结构之间的空间关系与动线。',
  '4. **右下：90° 垂直顶视图**——正上方垂直俯视，像一张平面地图，展示完整布局。',
  '## 空间一致性',
  '- 以场景锚点为原点建立固定的世界坐标系；所有结构、出入口、家具和道具相对锚点的前、后、左、右位置在四格中保持不变。',
  '- 四格是同一时刻：光照方向、天气、时间完全相同；几何结构、材质、颜色完全一致。',
  '- 每一格都必须能在其他格中找到对应的结构，不得新增或遗漏主要物体。',
  '## 禁止事项',
  '- 画面中不要出现任何人物。',
  '- 不要出现文字、标签、数字、箭头、图例或水印。',
  '- 四格之间不要画边框或分隔线，直接无缝拼接。',
].join('\n');

export function isDerivedScene(scene: AssetRecord): boolean {
  const type = trimName(scene.type);
  return type.includes('派生') || type.toLowerCase().includes('derived');
}

export function isBaseScene(scene: AssetRecord): boolean {
  const type = trimName(scene.type);
  return type.includes('基准') || type.toLowerCase().includes('base');
}

/** The base scene a derived scene is drawn from: the first base scene of its group. */
export function baseSceneOf(scene: AssetRecord, scenes: readonly AssetRecord[]): AssetRecord | undefined {
  const group = trimName(scene.group);
  if (!group) return undefined;
  return scenes.find((candidate) => isBaseScene(candidate) && (trimName(candidate.group) === group || trimName(candidate.name) === group));
}

const sceneDescription = (scene: AssetRecord) =>
  ['description', 'detail_describe', 'detail_described', 'detail_description', 'detailDescription']
    .map((key) => trimName(scene[key]))
    .find(Boolean) ?? '';

export function sceneImagePrompt(scene: AssetRecord, style: string): ImagePrompt {
  const group = trimName(scene.group);
  const name = trimName(scene.name);
  const parts = [
    trimName(style) ? `画面风格：${trimName(style)}` : '',
    group || name ? `场景名称：${group || name}` : '',
    group && name ? `区域：${name}` : '',
    trimName(scene.type) ? `场景类型：${trimName(scene.type)}` : '',
    trimName(scene.anchor) ? `场景方位：anchor: ${trimName(scene.anchor)}` : '',
    sceneDescription(scene) ? `场景描述：${sceneDescription(scene)}` : '',
    FOUR_VIEW_SHEET,
  ];
  return { prompt: parts.filter(Boolean).join('。'), size: DEFAULT_IMAGE_SIZE };
}

/** A derived scene is drawn from its base scene's image (given as the reference image). */
export function derivedScenePrompt(scene: AssetRecord): ImagePrompt {
  const lines = [`参考图是${trimName(scene.group)}，基于这张图生成一张${trimName(scene.name)}的图片。`];
  if (trimName(scene.status)) lines.push(`派生场景状态：${trimName(scene.status)}。`);
  if (sceneDescription(scene)) lines.push(`需要做出如下调整：${sceneDescription(scene)}。`);
  if (trimName(scene.anchor)) lines.push(`场景方位：${trimName(scene.anchor)}。`);
  lines.push(FOUR_VIEW_SHEET);
  return { prompt: lines.join('\n'), size: DEFAULT_IMAGE_SIZE };
}

// ---- props ----------------------------------------------------------------------------------

const PROP_INSTRUCTION =
  '请你用合理的透视关系，画出道具的全貌，注意景别和机位，只画全景视角，不要出现特写和中景，不要出现背面。不要把道具的规格参数画到图里。画面里不要出现任何人，背景是白色底。';

export function propImagePrompt(prop: AssetRecord, style: string): ImagePrompt {
  const prompt = [
    `画面风格：${trimName(style) || '无特定风格要求'}`,
    `道具名称：${trimName(prop.name) || '-'}`,
    `道具背景：${trimName(prop.background) || trimName(prop.status) || '-'}`,
    `道具描述：${trimName(prop.description) || '-'}`,
    PROP_INSTRUCTION,
  ].join('。');
  return { prompt, size: DEFAULT_IMAGE_SIZE };
}
