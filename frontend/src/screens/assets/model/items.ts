import { isJsonObject } from '../../../lib/aiJson';
import { candidateStems, fileSafeName, nameIdentityKey, trimName } from '../../../lib/names';
import { errorText } from '../../../lib/errorText';
import { queueFileWrite } from '../../../lib/writeQueue';
import { objectShape, readProjectJsonFileSettled, type DisplayFallbackSink } from '../../../services/projects';
import {
  appearanceLine,
  cardDialogueLine,
  hasStoryboards as storyboardsExist,
  partDisplayText,
  voiceRequiredText,
  withPartDisplay,
  withVoiceRequired,
  type ShotCounts,
  type VoiceMap,
} from './cardTexts';
import {
  CHARACTER_DIR,
  CHARACTER_THUMBNAIL_DIR,
  CHARACTER_VIDEO_DIR,
  LOCAL_VOICE_REFERENCE_SUFFIX,
  projectFileQueueKey,
  propImageCandidates,
  REF_VIDEO_VOICE_EXTENSIONS,
  SCENE_DIR,
  stemOfPath,
  TURNAROUND_DIR,
  VOICE_DIR,
  type AssetFileStore,
  type ProjectFileFinder,
} from './files';
import {
  assetListPath,
  characterGender,
  episodeLabel,
  formatProjectJson,
  listOfPayload,
  type AssetKind,
  type AssetRecord,
  type CardKind,
  type Gender,
} from './records';
import { assetText, type TextLanguage } from './texts';
import {
  scriptParts,
  storyboardParts,
  wardrobeClothing,
  wardrobeEntryStem,
  wardrobeFrom,
  wardrobeImageDir,
  wardrobeReason,
  wardrobeThumbnailDir,
  wardrobeTitle,
  wardrobeTo,
  wardrobeVideoDir,
  type WardrobeEntry,
} from './wardrobe';

// The assets page's card records: one per character, scene, prop and wardrobe of the project's
// files, with the media found for each, and the list the page shows from them (categories,
// counts, redraw pairing, empty texts).

export interface AssetItem {
  id: string;
  kind: CardKind;
  name: string;
  subtitle: string;
  description: string;
  raw: AssetRecord;
  payloadIndex: number;
  imagePath: string;
  threeViewImagePath: string;
  referenceVideoPath: string;
  referenceVideoThumbnailPath: string;
  referenceVideoIsLocal: boolean;
  voicePath: string;
  cardLocationText: string;
  /** Characters. */
  tag?: Gender;
  hasDialogue?: boolean;
  voiceText?: string;
  /** Scenes and props. */
  storyboardPartsText?: string;
  /** Wardrobes: the episode part and the files' stem. */
  wardrobePart?: number;
  wardrobeStem?: string;
}

export interface ItemContext {
  finder: ProjectFileFinder;
  language: TextLanguage;
  /** Speaking parts per character; carries the storyboards marker when storyboards exist. */
  voices: VoiceMap;
  /** Shots per episode of each scene and prop, by the name's identity key. */
  sceneCounts?: ReadonlyMap<string, ShotCounts>;
  propCounts?: ReadonlyMap<string, ShotCounts>;
  /** Modification time of a project file, to pick the newer reference video. */
  modifiedAt?: (relativePath: string) => Promise<number | undefined>;
  /** Prefix of ids ("source-" for redraw source assets). */
  idPrefix?: string;
}

const emptyMedia = {
  imagePath: '',
  threeViewImagePath: '',
  referenceVideoPath: '',
  referenceVideoThumbnailPath: '',
  referenceVideoIsLocal: false,
  voicePath: '',
};

const text = (record: AssetRecord, key: string) => trimName(record[key]);
const namesOf = (name: string) => candidateStems(name);
const orDefault = (value: string, language: TextLanguage, key: string) => value || assetText(language, key);

async function newerOf(context: ItemContext, paths: string[]): Promise<string> {
  const found = paths.filter(Boolean);
  const modifiedAt = context.modifiedAt;
  if (found.length < 2 || !modifiedAt) return found[0] ?? '';
  // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a time that cannot be read only decides which reference video a card shows
  const times = await Promise.all(found.map((path) => modifiedAt(path).catch(() => undefined)));
  let best = 0;
  for (let i = 1; i < found.length; i += 1) if ((times[i] ?? -Infinity) > (times[best] ?? -Infinity)) best = i;
  return found[best];
}

async function characterVoice(finder: ProjectFileFinder, name: string): Promise<string> {
  const own = await finder.find({ dir: VOICE_DIR, names: namesOf(name), kind: 'audio' });
  if (own) return own;
  return finder.find({
    dir: VOICE_DIR,
    names: namesOf(name).map((n) => `${n}_from_ref_video`),
    kind: 'audio',
    extensions: REF_VIDEO_VOICE_EXTENSIONS,
  });
}

export async function characterItem(record: AssetRecord, index: number, context: ItemContext): Promise<AssetItem> {
  const { finder, language, voices } = context;
  const name = text(record, 'name');
  const stem = fileSafeName(name);
  const turnaroundNames = [
    ...['_three_view', '_three_views', '_3view'].map((s) => `${stem}${s}`),
    ...['_three_view', '_three_views', '_3view', '_三视图'].map((s) => `${name}${s}`),
  ];
  const [imagePath, threeViewImagePath, plainVideo, localVideo, voicePath] = await Promise.all([
    finder.find({ dir: CHARACTER_DIR, names: namesOf(name), kind: 'image' }),
    finder.find({ dir: TURNAROUND_DIR, names: [...new Set(turnaroundNames)], kind: 'image' }),
    finder.find({ dir: CHARACTER_VIDEO_DIR, names: namesOf(name), kind: 'video' }),
    finder.find({ dir: CHARACTER_VIDEO_DIR, names: namesOf(name).map((n) => `${n}${LOCAL_VOICE_REFERENCE_SUFFIX}`), kind: 'video' }),
    characterVoice(finder, name),
  ]);
  const referenceVideoPath = await newerOf(context, [plainVideo, localVideo]);
  const referenceVideoThumbnailPath = referenceVideoPath
    ? await finder.find({ dir: CHARACTER_THUMBNAIL_DIR, names: [stemOfPath(referenceVideoPath)], kind: 'image' })
    : '';
  const speaks = (voices.get(nameIdentityKey(name))?.size ?? 0) > 0;
  return {
    id: `${context.idPrefix ?? ''}character-${name}-${index}`,
    kind: 'character',
    name: name || assetText(language, 'item.unnamed.character', { n: index + 1 }),
    subtitle: orDefault(text(record, 'background') || text(record, 'clothing'), language, 'item.noCharacterBackground'),
    description: orDefault(text(record, 'description'), language, 'item.noCharacterDescription'),
    raw: record,
    payloadIndex: index,
    imagePath,
    threeViewImagePath,
    referenceVideoPath,
    referenceVideoThumbnailPath,
    referenceVideoIsLocal: stemOfPath(referenceVideoPath).endsWith(LOCAL_VOICE_REFERENCE_SUFFIX),
    voicePath,
    cardLocationText: cardDialogueLine(name, voices, language),
    tag: characterGender(record),
    hasDialogue: speaks,
    voiceText: voiceRequiredText(name, voices),
  };
}

function usage(record: AssetRecord, counts: ReadonlyMap<string, ShotCounts> | undefined): ShotCounts | undefined {
  if (!counts) return undefined;
  return counts.get(nameIdentityKey(record.name)) ?? counts.get(nameIdentityKey(record.group));
}

function usageTexts(record: AssetRecord, counts: ShotCounts | undefined, context: ItemContext) {
  return {
    storyboardPartsText: partDisplayText(counts),
    cardLocationText: appearanceLine(
      { hasStoryboards: storyboardsExist(context.voices), partCount: counts?.size ?? 0, storedText: record.part_display },
      context.language,
    ),
  };
}

const SCENE_DESCRIPTION_KEYS = ['description', 'detail_describe', 'detail_described', 'detail_description', 'detailDescription'];

/** A scene's `type` as the card shows it: the two kinds the lists know in the interface language. */
function sceneTypeText(type: string, language: TextLanguage): string {
  if (type === '基准场景') return assetText(language, 'item.sceneTypeBase');
  if (type === '派生场景') return assetText(language, 'item.sceneTypeDerived');
  return orDefault(type, language, 'item.sceneSubtitle');
}

export async function sceneItem(record: AssetRecord, index: number, context: ItemContext): Promise<AssetItem> {
  const { language } = context;
  const name = text(record, 'name');
  const stem = fileSafeName(name);
  const imagePath = await context.finder.find({ dir: SCENE_DIR, names: [...new Set([`scene_${stem}`, name, stem])], kind: 'image' });
  return {
    id: `${context.idPrefix ?? ''}scene-${name}-${index}`,
    kind: 'scene',
    name: name || assetText(language, 'item.unnamed.scene', { n: index + 1 }),
    subtitle: sceneTypeText(text(record, 'type'), language),
    description: orDefault(SCENE_DESCRIPTION_KEYS.map((key) => text(record, key)).find(Boolean) ?? '', language, 'item.noSceneDescription'),
    raw: record,
    payloadIndex: index,
    ...emptyMedia,
    imagePath,
    ...usageTexts(record, usage(record, context.sceneCounts), context),
  };
}

/** A prop background that is only a usage mark ("待分镜", "无", "EP01、EP02") is no background. */
export function isPlaceholderBackground(value: string): boolean {
  const v = value.trim();
  if (!v || v === '待分镜' || v === '无' || v.toLowerCase() === 'none') return true;
  return /^(?:是[：:])?\s*(?:EP\d+[\s、,，;；]*)+$/i.test(v);
}

export async function propItem(record: AssetRecord, index: number, context: ItemContext): Promise<AssetItem> {
  const { language } = context;
  const name = text(record, 'name');
  const candidates = propImageCandidates(name);
  const stem = fileSafeName(name);
  const imagePath = await context.finder.find({ ...candidates, names: [...new Set([`prop_${stem}`, stem, name])] });
  const background = text(record, 'background');
  return {
    id: `${context.idPrefix ?? ''}prop-${name}-${index}`,
    kind: 'prop',
    name: name || assetText(language, 'item.unnamed.prop', { n: index + 1 }),
    subtitle: isPlaceholderBackground(background) ? assetText(language, 'item.propSubtitle') : background,
    description: orDefault(text(record, 'description'), language, 'item.noPropDescription'),
    raw: record,
    payloadIndex: index,
    ...emptyMedia,
    imagePath,
    ...usageTexts(record, usage(record, context.propCounts), context),
  };
}

export interface WardrobeFileEntries {
  fileName: string;
  part: number;
  entries: WardrobeEntry[];
}

/** Wardrobe cards in file order; a character's outfits are numbered across the files. */
export async function wardrobeItems(files: readonly WardrobeFileEntries[], context: ItemContext): Promise<AssetItem[]> {
  const { finder, language } = context;
  const outfitCount = new Map<string, number>();
  const pending: Promise<AssetItem>[] = [];
  for (const file of files) {
    file.entries.forEach((entry, entryIndex) => {
      const role = trimName(entry.name);
      if (!role) return;
      const key = nameIdentityKey(role);
      const n = (outfitCount.get(key) ?? 0) + 1;
      outfitCount.set(key, n);
      pending.push(
        (async () => {
          const from = wardrobeFrom(entry);
          const to = wardrobeTo(entry);
          const stem = wardrobeEntryStem(entry);
          const ep = episodeLabel(file.part);
          const title = wardrobeTitle(role, n, language);
          const range = from ? (from === to ? from : `${from}-${to}`) : assetText(language, 'item.unknownShots');
          const [imagePath, referenceVideoPath, referenceVideoThumbnailPath, voicePath] = await Promise.all([
            finder.find({ dir: wardrobeImageDir(file.part), names: [stem], kind: 'image' }),
            finder.find({ dir: wardrobeVideoDir(file.part), names: [`${stem}${LOCAL_VOICE_REFERENCE_SUFFIX}`], kind: 'video' }),
            finder.find({ dir: wardrobeThumbnailDir(file.part), names: [`${stem}${LOCAL_VOICE_REFERENCE_SUFFIX}`], kind: 'image' }),
            characterVoice(finder, role),
          ]);
          return {
            id: `${context.idPrefix ?? ''}wardrobe-${ep}-${stem}-${n}`,
            kind: 'wardrobe' as const,
            name: title,
            subtitle: assetText(language, 'item.wardrobeSubtitle', { ep, range }),
            description: wardrobeClothing(entry) || wardrobeReason(entry) || assetText(language, 'item.noWardrobeContent'),
            raw: {
              ...entry,
              from_sc: from,
              to_sc: to,
              redesign_reason: wardrobeReason(entry),
              part_num: file.part,
              wardrobe_file_name: file.fileName,
              wardrobe_entry_index: entryIndex,
              wardrobe_title: title,
            },
            payloadIndex: entryIndex,
            imagePath,
            threeViewImagePath: '',
            referenceVideoPath,
            referenceVideoThumbnailPath: referenceVideoPath ? referenceVideoThumbnailPath : '',
            referenceVideoIsLocal: referenceVideoPath !== '',
            voicePath,
            cardLocationText: '',
            wardrobePart: file.part,
            wardrobeStem: stem,
          };
        })(),
      );
    });
  }
  return Promise.all(pending);
}

export interface AssetPayloads {
  characters: unknown;
  sets: unknown;
  props: unknown;
}

/** Cards of the three lists in list order (characters, scenes, props). */
export async function assetItems(payloads: AssetPayloads, context: ItemContext): Promise<AssetItem[]> {
  const build = (kind: AssetKind, payload: unknown, builder: typeof characterItem) =>
    Promise.all(listOfPayload(payload, kind).map((record, index) => builder(record, index, context)));
  const [characters, scenes, props] = await Promise.all([
    build('character', payloads.characters, characterItem),
    build('scene', payloads.sets, sceneItem),
    build('prop', payloads.props, propItem),
  ]);
  return [...characters, ...scenes, ...props];
}

/** Redraw source cards: the same builders, no voice information, ids prefixed "source-". */
export function sourceItems(payloads: AssetPayloads, context: ItemContext): Promise<AssetItem[]> {
  return assetItems(payloads, {
    ...context,
    voices: new Map(),
    sceneCounts: undefined,
    propCounts: undefined,
    modifiedAt: context.modifiedAt,
    idPrefix: 'source-',
  });
}

// ---- the list -------------------------------------------------------------------------------

export type AssetCategory = string;

export const BASE_CATEGORIES = [
  'all',
  'character',
  'character-male',
  'character-female',
  'character-other',
  'scene',
  'prop',
  'wardrobe',
] as const;

const episodeOf = (item: AssetItem) => episodeLabel(item.wardrobePart ?? 0);

function matchesCategory(item: AssetItem, category: AssetCategory): boolean {
  if (category === 'all') return true;
  if (category.startsWith('character-')) return item.kind === 'character' && item.tag === category.slice('character-'.length);
  if (category.startsWith('wardrobe-')) return item.kind === 'wardrobe' && `wardrobe-${episodeOf(item)}` === category;
  return item.kind === category;
}

const KIND_ORDER: Readonly<Record<CardKind, number>> = { character: 0, scene: 1, prop: 2, wardrobe: 3 };

export function filterItems(items: readonly AssetItem[], category: AssetCategory): AssetItem[] {
  return items.filter((item) => matchesCategory(item, category)).sort((a, b) => KIND_ORDER[a.kind] - KIND_ORDER[b.kind]);
}

export interface ListCard {
  id: string;
  item: AssetItem;
  /** Redraw projects: the source asset of a target, or the source itself for a source-only card. */
  source?: AssetItem;
  sourceOnly: boolean;
}

/** The placeholder of a source asset whose target is not generated yet. */
export function sourceOnlyItem(source: AssetItem, language: TextLanguage): AssetItem {
  return {
    ...source,
    ...emptyMedia,
    id: `source-only-${source.id}`,
    subtitle: assetText(language, 'item.pendingTarget'),
    description: assetText(language, 'item.targetNotGenerated'),
    cardLocationText: '',
  };
}

/**
 * The cards of a category. Redraw projects pair each target with a source of its kind, by
 * name first, then by list position, each source used once; sources left over show as
 * source-only cards.
 */
export function composeList(
  items: readonly AssetItem[],
  category: AssetCategory,
  redraw: { sources: readonly AssetItem[]; language: TextLanguage } | null,
): ListCard[] {
  const shown = filterItems(items, category);
  if (!redraw) return shown.map((item) => ({ id: item.id, item, sourceOnly: false }));
  const used = new Set<AssetItem>();
  const sourcesOf = (kind: CardKind) => redraw.sources.filter((s) => s.kind === kind);
  const pairOf = (item: AssetItem): AssetItem | undefined => {
    if (item.kind === 'wardrobe') return undefined;
    const candidates = sourcesOf(item.kind).filter((s) => !used.has(s));
    const key = nameIdentityKey(item.raw.name);
    return (
      (key ? candidates.find((s) => nameIdentityKey(s.raw.name) === key) : undefined) ??
      candidates.find((s) => s.payloadIndex === item.payloadIndex)
    );
  };
  // Pair over every target, not only the shown ones, so a filter does not change the pairs.
  const pairs = new Map<AssetItem, AssetItem>();
  for (const item of [...items].sort((a, b) => KIND_ORDER[a.kind] - KIND_ORDER[b.kind])) {
    const source = pairOf(item);
    if (source) {
      used.add(source);
      pairs.set(item, source);
    }
  }
  // Source-only cards follow the targets of their kind, so "全部资产" keeps the kind order.
  const cards: ListCard[] = [];
  for (const kind of Object.keys(KIND_ORDER) as CardKind[]) {
    for (const item of shown) if (item.kind === kind) cards.push({ id: item.id, item, source: pairs.get(item), sourceOnly: false });
    for (const source of redraw.sources) {
      if (source.kind !== kind || used.has(source) || !matchesCategory(source, category)) continue;
      const placeholder = sourceOnlyItem(source, redraw.language);
      cards.push({ id: placeholder.id, item: placeholder, source, sourceOnly: true });
    }
  }
  return cards;
}

export interface CategoryCounts {
  all: number;
  character: number;
  'character-male': number;
  'character-female': number;
  'character-other': number;
  scene: number;
  prop: number;
  wardrobe: number;
  /** Per wardrobe episode category (`wardrobe-EP01`), in natural order. */
  wardrobeEpisodes: { id: string; label: string; count: number }[];
}

export function categoryCounts(items: readonly AssetItem[], sources: readonly AssetItem[] | null): CategoryCounts {
  const count = (list: readonly AssetItem[], category: AssetCategory) => list.filter((item) => matchesCategory(item, category)).length;
  const both = (category: AssetCategory) => Math.max(count(items, category), sources ? count(sources, category) : 0);
  const episodes = new Map<string, number>();
  for (const item of items) if (item.kind === 'wardrobe') episodes.set(episodeOf(item), (episodes.get(episodeOf(item)) ?? 0) + 1);
  const counts = {
    character: both('character'),
    'character-male': both('character-male'),
    'character-female': both('character-female'),
    'character-other': both('character-other'),
    scene: both('scene'),
    prop: both('prop'),
    wardrobe: count(items, 'wardrobe'),
  };
  return {
    all: counts.character + counts.scene + counts.prop + counts.wardrobe,
    ...counts,
    wardrobeEpisodes: [...episodes]
      .sort(([a], [b]) => a.localeCompare(b, undefined, { numeric: true }))
      .map(([label, n]) => ({ id: `wardrobe-${label}`, label, count: n })),
  };
}

/** The category to show: a wardrobe episode that no longer has outfits falls back to "换装". */
export function effectiveCategory(category: AssetCategory, counts: CategoryCounts): AssetCategory {
  if (category.startsWith('wardrobe-') && !counts.wardrobeEpisodes.some((e) => e.id === category)) return 'wardrobe';
  return category;
}

export function categoryLabel(category: AssetCategory, language: TextLanguage): string {
  if (category.startsWith('wardrobe-'))
    return assetText(language, 'list.category.wardrobeEpisode', { ep: category.slice('wardrobe-'.length) });
  const key =
    { 'character-male': 'characterMale', 'character-female': 'characterFemale', 'character-other': 'characterOther' }[category] ?? category;
  return assetText(language, `list.category.${key}`);
}

export function emptyListText(category: AssetCategory, isRedraw: boolean, language: TextLanguage): string {
  if (category === 'wardrobe' || category.startsWith('wardrobe-')) return assetText(language, 'list.empty.wardrobe');
  return assetText(language, isRedraw ? 'list.empty.redraw' : 'list.empty.default');
}

export const skeletonCount = (itemCount: number) => Math.min(12, Math.max(8, itemCount));
export const cardRowHeight = (isRedraw: boolean) => (isRedraw ? 400 : 290);

// ---- storyboard readiness -------------------------------------------------------------------

const fileNames = (paths: readonly string[]) => paths.map((path) => path.replace(/^.*\//, ''));

/** The storyboard status line of the voice dialog, and its tooltip when parts are missing. */
export function storyboardReadiness(
  scriptFiles: readonly string[],
  storyboardFiles: readonly string[],
  language: TextLanguage,
): { text: string; title?: string } {
  const scripts = new Set(scriptParts(fileNames(scriptFiles)).keys());
  const storyboards = new Set(storyboardParts(fileNames(storyboardFiles)).keys());
  if (scripts.size === 0) return { text: assetText(language, 'readiness.noScripts') };
  const missing = [...scripts]
    .filter((part) => !storyboards.has(part))
    .sort((a, b) => a - b)
    .map((part) => String(part).padStart(2, '0'));
  const present = [...scripts].filter((part) => storyboards.has(part)).length;
  if (missing.length === 0) return { text: assetText(language, 'readiness.complete', { storyboards: present, scripts: scripts.size }) };
  const list =
    missing.slice(0, 6).join(language === 'en' ? ', ' : '、') +
    (missing.length > 6 ? assetText(language, 'readiness.more', { count: missing.length }) : '');
  return {
    text: assetText(language, 'readiness.missing', { list }),
    title: assetText(language, 'readiness.missingTitle', { scripts: scripts.size, storyboards: present, list: missing.join(' ') }),
  };
}

// ---- derived-field write-back ---------------------------------------------------------------

const LIST_KEY: Readonly<Record<AssetKind, string>> = { character: 'characters', scene: 'sets', prop: 'props' };

export interface DerivedUsage {
  voices: VoiceMap;
  sceneCounts: ReadonlyMap<string, ShotCounts>;
  propCounts: ReadonlyMap<string, ShotCounts>;
}

/** A list file's content with its derived fields set; null when nothing changes. */
export function withDerivedFields(kind: AssetKind, payload: unknown, usageOf: DerivedUsage): Record<string, unknown> | null {
  const key = LIST_KEY[kind];
  if (!isJsonObject(payload) || !Array.isArray(payload[key])) return null;
  const list = payload[key] as unknown[];
  const records = list.filter(isJsonObject);
  const result =
    kind === 'character'
      ? withVoiceRequired(records, usageOf.voices)
      : withPartDisplay(records, (record) => usage(record, kind === 'scene' ? usageOf.sceneCounts : usageOf.propCounts));
  if (!result.changed) return null;
  // Entries that are not objects stay where they were.
  let next = 0;
  const merged = list.map((entry) => (isJsonObject(entry) ? result.list[next++] : entry));
  return { ...payload, [key]: merged };
}

export interface ListFileRead {
  /** What the file holds now ({} when missing, and for showing when unreadable). */
  payload: unknown;
  /** Set when the derived fields were written into it. */
  written?: string;
  /** Set when the file is there and cannot be read or parsed: the error, naming the file. */
  unreadable?: string;
}

/**
 * An asset list file as the page shows it: {} when it is not there; one that cannot be read or
 * is not a JSON object shows as {}, is told to `tell` (the page names it) and carries its error.
 */
export async function readListFileForDisplay(
  store: Pick<AssetFileStore, 'readProjectTextFile'>,
  projectId: string,
  path: string,
  tell: DisplayFallbackSink,
): Promise<ListFileRead> {
  const read = await readProjectJsonFileSettled(store, projectId, path, { empty: () => ({}), shape: objectShape });
  if (read.ok) return { payload: read.value };
  tell({ path, reason: read.error.reason });
  return { payload: {}, unreadable: errorText(read.error) };
}

/**
 * Reads one asset list inside its file's write queue and, once `derived` answers with the
 * storyboards' usage, writes the derived fields back when one changed: one read, and an edit
 * queued by another screen is never lost. A file `exists` says is missing is not read at all.
 */
export function readListWithDerivedFields(
  store: Pick<AssetFileStore, 'readProjectTextFile' | 'writeProjectTextFile'>,
  projectId: string,
  kind: AssetKind,
  exists: Promise<boolean>,
  derived: Promise<DerivedUsage | null>,
  tell: DisplayFallbackSink,
): Promise<ListFileRead> {
  const path = assetListPath(kind);
  return queueFileWrite(projectFileQueueKey(projectId, path), async (): Promise<ListFileRead> => {
    if (!(await exists)) return { payload: {} };
    // eslint-disable-next-line quorvel/no-display-reads-in-flows -- display only: the fallback is only shown; a list that did not read carries `unreadable` and is returned before any write
    const read = await readListFileForDisplay(store, projectId, path, tell);
    // Nothing is written into a file that did not read.
    if (read.unreadable) return read;
    const { payload } = read;
    const usageOf = await derived;
    const next = usageOf ? withDerivedFields(kind, payload, usageOf) : null;
    if (!next) return { payload };
    await store.writeProjectTextFile(projectId, path, formatProjectJson(next));
    return { payload: next, written: path };
  });
}

/**
 * Writes the derived fields (`是否需要配音` of characters, `part_display` of scenes and props)
 * into the asset lists. Each list is read fresh inside its file's write queue and written only
 * when a field changed, so an edit made meanwhile is kept and unchanged files are not touched;
 * one that does not read is not written and is told to `tell`. Returns the paths written.
 */
export async function writeBackDerivedFields(
  store: AssetFileStore,
  projectId: string,
  voices: VoiceMap,
  sceneCounts: ReadonlyMap<string, ShotCounts>,
  propCounts: ReadonlyMap<string, ShotCounts>,
  tell: DisplayFallbackSink,
): Promise<string[]> {
  const derived = Promise.resolve({ voices, sceneCounts, propCounts });
  const written = await Promise.all(
    (['character', 'scene', 'prop'] as const).map((kind) =>
      readListWithDerivedFields(store, projectId, kind, Promise.resolve(true), derived, tell),
    ),
  );
  return written.flatMap((read) => (read.written ? [read.written] : []));
}
