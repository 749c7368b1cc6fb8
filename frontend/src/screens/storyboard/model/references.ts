import { nameIdentityKey, naturalChineseCompare, trimName } from '../../../lib/names';
import { compareShotIdsByNumber, episodeTag } from '../../../lib/shotIds';
import type { AssetKind, AssetRecord, TextLanguage, VoiceMapping } from '../../assets';
import { storyboardText } from './language';
import {
  assetDetailLines,
  characterHasPicture,
  characterVoiceFile,
  fittingPicture,
  isIgnored,
  isWardrobeLabel,
  isWardrobeName,
  labelFitsKind,
  mainPicture,
  matchingVideo,
  shotInWardrobeRange,
  turnaroundPicture,
  voiceSourceOf,
  wardrobeBaseRole,
  wardrobePicture,
  type AssetFile,
  type AssetLists,
  type DetailLine,
  type IgnoreSets,
  type WardrobeRange,
} from './matching';
import { candidateForShotName, isAddedName, kindList, listEntryName, type AssetImageKind, type NewAssetCandidate } from './newAssets';
import { shotSpeakers, type ShotRecord } from './shots';

// What a shot references: one row per character, outfit, scene, prop and narrator voice with the
// picture, video or voice the project has for it, or what is missing and how to make it; the
// assets a shot can reference; the assets of an episode; and the pictures still missing.

// ---- texts the rows carry -------------------------------------------------------------------

export const MISSING_HINT = {
  notInLibrary: '未加入资产库',
  noMainPicture: '缺少角色主图',
  addedNotDesigned: '已添加未设计',
  ignored: '已忽略，可按需添加资产',
  noTurnaround: '缺少角色三视图',
  noWardrobePicture: '缺少换装图',
  noScenePicture: '缺少场景图',
  noPropPicture: '缺少道具图',
} as const;

export const ACTION_LABEL = {
  characterPicture: '生角色图',
  turnaround: '生角色三视图',
  mainPicture: '生角色主图',
  wardrobePicture: '生换装图',
  scenePicture: '生场景图',
  propPicture: '生道具图',
} as const;

export type ReferenceKindLabel = '角色' | '换装' | '场景' | '道具' | '音色';

export type ReferenceAction =
  | { type: 'asset-image'; label: string; imageKind: AssetImageKind; item: NewAssetCandidate }
  | { type: 'wardrobe-image'; label: string; partNumbers: number[] };

export interface ReferenceRow {
  id: string;
  kindLabel: ReferenceKindLabel;
  displayName: string;
  referenceKind: AssetKind;
  referenceName: string;
  imageAsset?: AssetFile;
  videoAsset?: AssetFile;
  voiceAsset?: AssetFile;
  voiceOnly?: boolean;
  missingHint?: string;
  action?: ReferenceAction;
}

export interface ReferenceFacts {
  lists: AssetLists;
  pictures: readonly AssetFile[];
  videos: readonly AssetFile[];
  voices: readonly AssetFile[];
  voiceMapping: VoiceMapping;
  ignores: IgnoreSets;
  wardrobes: readonly WardrobeRange[];
  /** Main-picture-only project (the assets' `referenceImageMode(project) === 'main_only'`). */
  mainOnly: boolean;
}

const sameName = (a: unknown, b: unknown) => {
  const key = nameIdentityKey(a);
  return key !== '' && key === nameIdentityKey(b);
};

const withVoice = (voice: AssetFile | undefined) => (voice ? { voiceAsset: voice } : {});
const withImage = (picture: AssetFile | undefined) => (picture ? { imageAsset: picture } : {});

// The hint of a missing picture: what is missing for a designed asset of the list; else that it
// is not in the library, listed without a design, or ignored.
function missingHint(item: NewAssetCandidate, listedHint: string): string {
  if (item.isIgnored) return MISSING_HINT.ignored;
  if (!item.isAdded) return MISSING_HINT.notInLibrary;
  return item.hasDesign ? listedHint : MISSING_HINT.addedNotDesigned;
}

// Pictures can only be made for listed, designed assets that are not ignored.
const canDraw = (item: NewAssetCandidate) => item.isAdded && item.hasDesign && !item.isIgnored;

function assetAction(item: NewAssetCandidate, imageKind: AssetImageKind, label: string): ReferenceAction | undefined {
  return canDraw(item) ? { type: 'asset-image', label, imageKind, item } : undefined;
}

/** The shot's narrator (the first speaker of its narration) and the narrator's voice file, if any. */
export function shotNarrator(
  shot: ShotRecord,
  voiceMapping: VoiceMapping,
  voices: readonly AssetFile[],
): { name: string; voice?: AssetFile } | null {
  const name = shotSpeakers(shot)[0];
  if (!name) return null;
  return { name, voice: characterVoiceFile(name, voiceSourceOf(voiceMapping, name), voices) };
}

/** The rows of a shot's references, each id once (the first row wins). */
export function shotReferenceRows(shot: ShotRecord, facts: ReferenceFacts): ReferenceRow[] {
  const { lists, pictures, videos, ignores, wardrobes, mainOnly } = facts;
  const rows: ReferenceRow[] = [];
  const ids = new Set<string>();
  const add = (row: ReferenceRow) => {
    if (ids.has(row.id)) return false;
    ids.add(row.id);
    rows.push(row);
    return true;
  };
  const candidate = (kind: AssetKind, name: string) =>
    candidateForShotName(shot, kind, name, lists, [...pictures], ignores, [...videos], mainOnly);

  const narrator = shotNarrator(shot, facts.voiceMapping, facts.voices);
  let narratorAttached = false;
  // The narrator's voice goes onto the first row of the narrator, and only once.
  const narratorVoice = (name: string) => {
    if (!narrator?.voice || narratorAttached || !sameName(name, narrator.name)) return undefined;
    narratorAttached = true;
    return narrator.voice;
  };

  const plainCharacters = shot.characters.filter((name) => !isWardrobeName(name));
  const inRange = (w: WardrobeRange) => shotInWardrobeRange(shot.sceneId, w.fromScene, w.toScene);

  // Characters; an outfit covering the shot stands in for its character.
  for (const name of plainCharacters) {
    if (isIgnored(ignores, 'character', name)) continue;
    if (wardrobes.some((w) => sameName(w.name, name) && inRange(w))) continue;
    const id = `character:${name.toLowerCase()}`;
    if (ids.has(id)) continue;
    const video = matchingVideo(videos, name);
    const main = mainPicture(pictures, name);
    const turn = turnaroundPicture(pictures, name);
    const item = candidate('character', name);
    let hint: string | undefined;
    let action: ReferenceAction | undefined;
    if (!video && mainOnly && !main) {
      hint = missingHint(item, MISSING_HINT.noMainPicture);
      action = assetAction(item, 'character', ACTION_LABEL.characterPicture);
    } else if (!video && !mainOnly && !turn) {
      if (main) {
        hint = MISSING_HINT.noTurnaround;
        action = assetAction(item, 'three-view', ACTION_LABEL.turnaround);
      } else {
        hint = missingHint(item, MISSING_HINT.noMainPicture);
        action = assetAction(item, 'character', ACTION_LABEL.mainPicture);
      }
    }
    const picture = video ? undefined : mainOnly ? main : (turn ?? main);
    add({
      id,
      kindLabel: '角色',
      displayName: name,
      referenceKind: 'character',
      referenceName: name,
      ...(picture ? { imageAsset: picture } : {}),
      ...(video ? { videoAsset: video } : {}),
      ...withVoice(narratorVoice(name)),
      ...(hint ? { missingHint: hint } : {}),
      ...(action ? { action } : {}),
    });
  }

  // Outfits the shot names, or that its characters wear in this shot.
  for (const wardrobe of wardrobes) {
    if (isIgnored(ignores, 'character', wardrobe.name)) continue;
    const named = shot.characters.some((name) => name.toLowerCase() === wardrobe.assetName.toLowerCase());
    const worn = wardrobe.partNum === shot.partNum && plainCharacters.some((name) => sameName(name, wardrobe.name)) && inRange(wardrobe);
    if (!named && !worn) continue;
    const id = `wardrobe:${wardrobe.assetName.toLowerCase()}`;
    if (ids.has(id)) continue;
    const picture = wardrobePicture(pictures, wardrobe.assetName);
    add({
      id,
      kindLabel: '换装',
      displayName: wardrobe.displayName,
      referenceKind: 'character',
      referenceName: named ? wardrobe.assetName : wardrobe.name,
      ...(picture
        ? { imageAsset: picture }
        : {
            missingHint: MISSING_HINT.noWardrobePicture,
            action: { type: 'wardrobe-image', label: ACTION_LABEL.wardrobePicture, partNumbers: [wardrobe.partNum] },
          }),
      ...withVoice(narratorVoice(wardrobe.name)),
    });
  }

  // Scenes and props.
  const places: [AssetKind, readonly string[], ReferenceKindLabel, string, string][] = [
    ['scene', shot.scenes, '场景', MISSING_HINT.noScenePicture, ACTION_LABEL.scenePicture],
    ['prop', shot.props, '道具', MISSING_HINT.noPropPicture, ACTION_LABEL.propPicture],
  ];
  for (const [kind, names, kindLabel, listedHint, label] of places) {
    for (const name of names) {
      if (isIgnored(ignores, kind, name)) continue;
      const id = `${kind}:${name.toLowerCase()}`;
      if (ids.has(id)) continue;
      const picture = fittingPicture(pictures, kind, name);
      const item = picture ? undefined : candidate(kind, name);
      const action = item ? assetAction(item, kind === 'scene' ? 'scene' : 'prop', label) : undefined;
      add({
        id,
        kindLabel,
        displayName: name,
        referenceKind: kind,
        referenceName: name,
        ...(picture ? { imageAsset: picture } : {}),
        ...(item ? { missingHint: missingHint(item, listedHint) } : {}),
        ...(action ? { action } : {}),
      });
    }
  }

  // A narrator voice no row took shows on a row of its own.
  if (narrator?.voice && !narratorAttached) {
    add({
      id: `voice:${narrator.name.toLowerCase()}`,
      kindLabel: '音色',
      displayName: narrator.name,
      referenceKind: 'character',
      referenceName: narrator.name,
      voiceAsset: narrator.voice,
      voiceOnly: true,
    });
  }
  return rows;
}

// ---- assets a shot can reference ------------------------------------------------------------

export type AssetGroup = '角色' | '换装' | '场景' | '道具';
export const ASSET_GROUPS: readonly AssetGroup[] = ['角色', '换装', '场景', '道具'];

const GROUP_TEXT_KEY: Readonly<Record<AssetGroup, string>> = { 角色: 'character', 换装: 'wardrobe', 场景: 'scene', 道具: 'prop' };

/** A group's label in the interface language. */
export const assetGroupLabel = (language: TextLanguage, group: AssetGroup) =>
  storyboardText(language, `matching.group.${GROUP_TEXT_KEY[group]}`);

export interface SelectableAsset {
  /** "{kind}:{lower-cased name}". */
  id: string;
  kind: AssetKind;
  name: string;
  displayName: string;
  group: AssetGroup;
}

/** The group of a name: scenes and props by kind, an outfit's name under 换装, other characters under 角色. */
export function assetGroupOf(kind: AssetKind, name: string): AssetGroup {
  if (kind === 'scene') return '场景';
  if (kind === 'prop') return '道具';
  return isWardrobeName(name) ? '换装' : '角色';
}

/** Groups in the order 角色, 换装, 场景, 道具, then names in natural Chinese order. */
export const compareByGroupAndName = (a: { group: AssetGroup; name: string }, b: { group: AssetGroup; name: string }) =>
  ASSET_GROUPS.indexOf(a.group) - ASSET_GROUPS.indexOf(b.group) || naturalChineseCompare(a.name, b.name);

const assetId = (kind: AssetKind, name: string) => `${kind}:${name.toLowerCase()}`;

const LIST_KINDS: readonly AssetKind[] = ['character', 'scene', 'prop'];

/** A picture's asset name: the stem without "scene_" / "prop_" and without turnaround or hand-drawing endings. */
export const pictureAssetName = (stem: string) =>
  stem
    .replace(/^(scene_|prop_)/i, '')
    .replace(/(_three_views?|_3view|_handdraw)$/i, '')
    .replace(/(_三视图|_手绘图)$/, '');

function pictureKind(label: string): AssetKind | null {
  if (isWardrobeLabel(label)) return 'character';
  if (labelFitsKind(label, 'scene')) return 'scene';
  if (labelFitsKind(label, 'prop')) return 'prop';
  return null;
}

/** Every asset shots can reference: the list entries, the outfits, and the scene, prop and outfit pictures. */
export function selectableAssets(
  lists: AssetLists,
  pictures: readonly AssetFile[],
  wardrobes: readonly WardrobeRange[],
): SelectableAsset[] {
  const byId = new Map<string, SelectableAsset>();
  const put = (kind: AssetKind, name: string, displayName: string, group: AssetGroup) => {
    if (!name) return;
    const id = assetId(kind, name);
    const known = byId.get(id);
    if (!known) byId.set(id, { id, kind, name, displayName, group });
    else if (group === '换装') known.group = '换装';
  };
  for (const kind of LIST_KINDS) {
    for (const record of kindList(lists, kind)) {
      const name = listEntryName(record);
      put(kind, name, name, assetGroupOf(kind, name));
    }
  }
  for (const w of wardrobes) put('character', w.assetName, `${w.displayName}（来自${episodeTag(w.partNum)}）`, '换装');
  for (const picture of pictures) {
    const kind = pictureKind(picture.label);
    if (!kind) continue;
    const name = trimName(pictureAssetName(picture.name));
    put(kind, name, name, kind === 'character' ? '换装' : assetGroupOf(kind, name));
  }
  return [...byId.values()].sort(compareByGroupAndName);
}

/** The shot's characters, scenes and props as selectable assets, new ones for names that are none. */
export function shotCurrentReferences(shot: ShotRecord, selectable: readonly SelectableAsset[]): SelectableAsset[] {
  const byId = new Map(selectable.map((asset) => [asset.id, asset]));
  const out: SelectableAsset[] = [];
  const seen = new Set<string>();
  const names: [AssetKind, readonly string[]][] = [
    ['character', shot.characters],
    ['scene', shot.scenes],
    ['prop', shot.props],
  ];
  for (const [kind, list] of names) {
    for (const raw of list) {
      const name = trimName(raw);
      if (!name) continue;
      const id = assetId(kind, name);
      if (seen.has(id)) continue;
      seen.add(id);
      out.push(byId.get(id) ?? { id, kind, name, displayName: name, group: assetGroupOf(kind, name) });
    }
  }
  return out;
}

// ---- the assets of one episode --------------------------------------------------------------

export interface EpisodeAsset {
  group: AssetGroup;
  kind: AssetKind;
  name: string;
  displayName: string;
  imageAsset?: AssetFile;
  details: DetailLine[];
  /** The shots using it, by episode then shot. */
  sceneIds: string[];
  wardrobe?: { roleName: string; fromScene: string; toScene: string };
}

function listedEntry(lists: AssetLists, kind: AssetKind, name: string): AssetRecord | undefined {
  const wanted = name.toLowerCase();
  return kindList(lists, kind).find((record) => listEntryName(record).toLowerCase() === wanted);
}

const entryDetails = (lists: AssetLists, kind: AssetKind, name: string) => {
  const record = listedEntry(lists, kind, name);
  return record ? assetDetailLines(record) : [];
};

const RANGE_DETAIL_LABELS = new Set(['起始分镜', '结束分镜']);

/** The characters, outfits, scenes and props the shots of one episode use, merged per asset. */
export function episodeAssetView(
  shots: readonly ShotRecord[],
  episode: number,
  lists: AssetLists,
  pictures: readonly AssetFile[],
  wardrobes: readonly WardrobeRange[],
): EpisodeAsset[] {
  const merged = new Map<string, EpisodeAsset>();
  const put = (entry: Omit<EpisodeAsset, 'sceneIds'>, shotId: string) => {
    const key = `${entry.group}:${entry.name.toLowerCase()}`;
    const known = merged.get(key);
    if (!known) {
      merged.set(key, { ...entry, sceneIds: [shotId] });
      return;
    }
    if (!known.sceneIds.includes(shotId)) known.sceneIds.push(shotId);
    if (!known.imageAsset && entry.imageAsset) known.imageAsset = entry.imageAsset;
  };
  const character = (name: string, shotId: string) => {
    const picture = mainPicture(pictures, name) ?? fittingPicture(pictures, 'character', name);
    put(
      { group: '角色', kind: 'character', name, displayName: name, details: entryDetails(lists, 'character', name), ...withImage(picture) },
      shotId,
    );
  };
  const outfit = (w: WardrobeRange, shotId: string) => {
    const details = [
      { label: '角色', value: w.name },
      { label: '生效范围', value: `${w.fromScene}-${w.toScene}` },
      ...w.details.filter((line) => !RANGE_DETAIL_LABELS.has(line.label)),
    ];
    const wardrobe = { roleName: w.name, fromScene: w.fromScene, toScene: w.toScene };
    put(
      {
        group: '换装',
        kind: 'character',
        name: w.assetName,
        displayName: w.displayName,
        details,
        wardrobe,
        ...withImage(wardrobePicture(pictures, w.assetName)),
      },
      shotId,
    );
  };

  for (const shot of shots) {
    if (shot.partNum !== episode) continue;
    const shotId = shot.sceneId;
    const isNamed = (w: WardrobeRange) => shot.characters.some((name) => name.toLowerCase() === w.assetName.toLowerCase());
    for (const name of shot.characters) {
      if (!isWardrobeName(name)) {
        character(name, shotId);
        continue;
      }
      const known = wardrobes.find((w) => w.assetName.toLowerCase() === name.toLowerCase());
      if (known) {
        character(known.name, shotId);
      } else {
        character(wardrobeBaseRole(name), shotId);
        put(
          { group: '换装', kind: 'character', name, displayName: name, details: [], ...withImage(wardrobePicture(pictures, name)) },
          shotId,
        );
      }
    }
    for (const w of wardrobes) {
      if (isNamed(w) || shotInWardrobeRange(shotId, w.fromScene, w.toScene)) outfit(w, shotId);
    }
    for (const [kind, names] of [
      ['scene', shot.scenes],
      ['prop', shot.props],
    ] as const) {
      for (const name of names) {
        put(
          {
            group: assetGroupOf(kind, name),
            kind,
            name,
            displayName: name,
            details: entryDetails(lists, kind, name),
            ...withImage(fittingPicture(pictures, kind, name)),
          },
          shotId,
        );
      }
    }
  }
  const entries = [...merged.values()];
  for (const entry of entries) entry.sceneIds.sort(compareShotIdsByNumber);
  return entries.sort(compareByGroupAndName);
}

// ---- missing pictures -----------------------------------------------------------------------

export type MissingKind = AssetKind | 'wardrobe';
export const MISSING_KIND_ORDER: readonly MissingKind[] = ['scene', 'prop', 'character', 'wardrobe'];

export interface EpisodeCounts {
  partNumbers: number[];
  partSceneCounts: { partNum: number; sceneCount: number }[];
}

export interface MissingPicture extends EpisodeCounts {
  kind: MissingKind;
  name: string;
  /** "{kind}:{name}"; an outfit by its asset name. */
  key: string;
  sceneNumbers: string[];
}

export interface MissingPictureFacts {
  lists: AssetLists;
  pictures: readonly AssetFile[];
  videos: readonly AssetFile[];
  wardrobes: readonly WardrobeRange[];
  ignores: IgnoreSets;
  mainOnly: boolean;
}

/** The listed, not ignored assets shots use that have no picture yet (outfits of covered characters included). */
export function missingPictures(shots: readonly ShotRecord[], facts: MissingPictureFacts): MissingPicture[] {
  const { lists, pictures, videos, wardrobes, ignores, mainOnly } = facts;
  const items = new Map<string, MissingPicture>();
  const note = (kind: MissingKind, name: string, key: string, shot: ShotRecord) => {
    let item = items.get(key);
    if (!item) {
      item = { kind, name, key, partNumbers: [], partSceneCounts: [], sceneNumbers: [] };
      items.set(key, item);
    }
    if (item.sceneNumbers.includes(shot.sceneId)) return;
    item.sceneNumbers.push(shot.sceneId);
    if (shot.partNum <= 0) return;
    const count = item.partSceneCounts.find((c) => c.partNum === shot.partNum);
    if (count) count.sceneCount += 1;
    else {
      item.partSceneCounts.push({ partNum: shot.partNum, sceneCount: 1 });
      item.partSceneCounts.sort((a, b) => a.partNum - b.partNum);
      item.partNumbers = item.partSceneCounts.map((c) => c.partNum);
    }
  };
  // Shots name the same few assets again and again: each question is answered once per name.
  const once = <T>(cache: Map<string, T>, key: string, answer: () => T): T => {
    if (!cache.has(key)) cache.set(key, answer());
    return cache.get(key) as T;
  };
  const listed = new Map<string, boolean>();
  const drawn = new Map<string, boolean>();
  const listedNames = (kind: AssetKind, names: readonly string[]) =>
    names
      .map(trimName)
      .filter((name) => name && once(listed, `${kind}:${name}`, () => isAddedName(lists, kind, name) && !isIgnored(ignores, kind, name)));

  for (const shot of shots) {
    for (const name of listedNames('character', shot.characters)) {
      const covering = wardrobes.filter(
        (w) =>
          sameName(w.name, name) && shotInWardrobeRange(shot.sceneId, w.fromScene, w.toScene) && !isIgnored(ignores, 'character', w.name),
      );
      if (covering.length === 0) {
        if (!once(drawn, `character:${name}`, () => characterHasPicture(name, pictures, videos, mainOnly)))
          note('character', name, `character:${name}`, shot);
        continue;
      }
      for (const w of covering) {
        if (!once(drawn, `wardrobe:${w.assetName}`, () => wardrobePicture(pictures, w.assetName) !== undefined)) {
          note('wardrobe', w.displayName, `wardrobe:${w.assetName}`, shot);
        }
      }
    }
    for (const kind of ['scene', 'prop'] as const) {
      for (const name of listedNames(kind, kind === 'scene' ? shot.scenes : shot.props)) {
        if (!once(drawn, `${kind}:${name}`, () => fittingPicture(pictures, kind, name) !== undefined))
          note(kind, name, `${kind}:${name}`, shot);
      }
    }
  }
  return [...items.values()];
}

/** "场景（2个）、道具（1个）…": distinct names per kind (of one episode when given), in the order scene, prop, character, outfit. */
export function missingPictureSummary(items: readonly MissingPicture[], language: TextLanguage, episode?: number): string {
  const shown = episode === undefined ? items : items.filter((item) => item.partNumbers.includes(episode));
  const parts: string[] = [];
  for (const kind of MISSING_KIND_ORDER) {
    const names = new Set(shown.filter((item) => item.kind === kind).map((item) => item.name.toLowerCase()));
    if (names.size === 0) continue;
    const label = storyboardText(language, `matching.group.${kind}`);
    parts.push(storyboardText(language, 'matching.summaryItem', { label, count: names.size }));
  }
  return parts.join(storyboardText(language, 'matching.summarySeparator'));
}

/** "缺失参考图：{summary}" / "Missing assets: {summary}". */
export const missingPicturesLine = (language: TextLanguage, summary: string) =>
  storyboardText(language, 'matching.missingLine', { summary });

// ---- episodes of a candidate ----------------------------------------------------------------

/** The shots naming a candidate: its per-episode counts (each at least 1), else its number of episodes. */
export function candidateSceneCount(candidate: EpisodeCounts): number {
  if (candidate.partSceneCounts.length > 0) return candidate.partSceneCounts.reduce((sum, c) => sum + Math.max(1, c.sceneCount), 0);
  return candidate.partNumbers.length;
}

/** "EP01:2个分镜，EP03:1个分镜" / "EP01:2 shots, EP03:1 shot"; without counts the episodes alone; "—" for none. */
export function candidateEpisodeText(candidate: EpisodeCounts, language: TextLanguage): string {
  const separator = storyboardText(language, 'matching.episodeSeparator');
  if (candidate.partSceneCounts.length > 0) {
    return candidate.partSceneCounts
      .map(({ partNum, sceneCount }) => {
        const count = Math.max(1, sceneCount);
        return storyboardText(language, count === 1 ? 'matching.episodeShot' : 'matching.episodeShots', {
          episode: episodeTag(partNum),
          count,
        });
      })
      .join(separator);
  }
  return candidate.partNumbers.length > 0 ? candidate.partNumbers.map(episodeTag).join(separator) : '—';
}
