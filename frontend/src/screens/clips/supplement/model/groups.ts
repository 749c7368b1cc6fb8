import { isJsonObject, type JsonObject } from '../../../../lib/aiJson';
import { normaliseShotId, episodeTag } from '../../../../lib/shotIds';
import type { TextLanguage } from '../../../assets';
import { groupLabel, readGroupFile } from '../../../groups';
import { clipsText } from '../../model/language';
import { supplementGroupKey } from './files';
import { currentRecord, projectOutputPath, recordsOfGroupValue, supplementCount, type SupplementTasksFile } from './taskRecords';

// The shots and groups the clip revision cards show: every storyboard shot read under its
// normalised id, and the groups of each episode's group file with the shots that exist, the
// source clip of the group and the state of its current task record.

/** One storyboard shot. */
export interface SupplementScene {
  partNum: number;
  sceneId: string;
  title: string;
  duration: number;
  sceneDescription: string;
  videoDescription: string;
  soundEffects: string;
  narratorInstructions: string;
  voiceType: string;
  emotion: string;
  voiceContentTranslate: string;
  voiceContent: string;
  /** The shot's own reference list, as its storyboard holds it. */
  references: unknown[];
  /** Characters, sets, props and pictures the shot names; filled where references are gathered. */
  assetRefs: unknown[];
  /** A deep copy of the shot object. */
  rawPayload: JsonObject;
}

/** One clip revision card. */
export interface SupplementGroup {
  /** "EP01-3". */
  id: string;
  order: number;
  title: string;
  partNum: number;
  sceneIds: string[];
  summary: string;
  scenes: SupplementScene[];
  sourceVideoPath: string;
  status: string;
  statusText: string;
  outputPath: string;
  taskNo: string;
  supplementCount: number;
  profileId: string;
}

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '');

const wholeSeconds = (value: unknown) => {
  const seconds = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : NaN;
  return Number.isFinite(seconds) ? Math.trunc(seconds) : 0;
};

/** A storyboard shot of episode `partNum`; its id from `scene_number`, else `scene_id`. */
export function readSupplementScene(shot: JsonObject, partNum: number): SupplementScene {
  const sceneId = normaliseShotId(text(shot.scene_number) || text(shot.scene_id), partNum);
  return {
    partNum,
    sceneId,
    title: text(shot.scene_title) || sceneId,
    duration: wholeSeconds(shot.duration),
    sceneDescription: text(shot.scene_description),
    videoDescription: text(shot.video_description),
    soundEffects: text(shot.sound_effects),
    narratorInstructions: text(shot.narrator_instructions),
    voiceType: text(shot.voice_type),
    emotion: text(shot.emotion),
    voiceContentTranslate: text(shot.voice_content_translate),
    voiceContent: text(shot.voice_content),
    references: Array.isArray(shot.references) ? structuredClone(shot.references) : [],
    assetRefs: [],
    rawPayload: structuredClone(shot),
  };
}

/** The shots of a storyboard (`chapters[].scenes[]`) of episode `partNum`, keyed by id into `into` (a later shot wins). */
export function readStoryboardScenes(value: unknown, partNum: number, into: Map<string, SupplementScene> = new Map()) {
  const chapters = isJsonObject(value) && Array.isArray(value.chapters) ? value.chapters : [];
  for (const chapter of chapters) {
    const scenes = isJsonObject(chapter) && Array.isArray(chapter.scenes) ? chapter.scenes : [];
    for (const shot of scenes) {
      if (!isJsonObject(shot)) continue;
      const scene = readSupplementScene(shot, partNum);
      into.set(scene.sceneId, scene);
    }
  }
  return into;
}

/** "第十一组" / "Group 11". */
export const supplementGroupTitle = (order: number, language: TextLanguage = 'zh') => groupLabel(order, language);

const SUMMARY_KEYS = ['summary', 'reason', '分组原因'] as const;

function rawGroupFields(value: unknown, groupKey: string): JsonObject {
  const raw: unknown = Array.isArray(value) ? value[Number(groupKey) - 1] : isJsonObject(value) ? value[groupKey] : undefined;
  return isJsonObject(raw) ? raw : {};
}

/** What the cards of an episode are built from besides its group file. */
export interface SupplementGroupContext {
  scenes: ReadonlyMap<string, SupplementScene>;
  /** Shot id → clip video path, as the video clips section reads its index (paths the project may use only). */
  clipIndex: Readonly<Record<string, string>>;
  tasks: SupplementTasksFile;
  profileId: string;
  /** The project folder: output paths of records outside it are not used. */
  projectPath: string;
  language?: TextLanguage;
}

/** The cards of episode `partNum` from its group file's value (an object by group number, or a list numbered from 1). */
export function buildSupplementGroups(value: unknown, partNum: number, context: SupplementGroupContext): SupplementGroup[] {
  const language = context.language ?? 'zh';
  return readGroupFile(value).map((entry) => {
    const fields = rawGroupFields(value, entry.groupKey);
    const summary = SUMMARY_KEYS.map((key) => text(fields[key])).find(Boolean) || clipsText(language, 'supplement.files.defaultSummary');
    const record = currentRecord(Object.values(recordsOfGroupValue(context.tasks[supplementGroupKey(entry.sceneIds)])));
    const sourceId = entry.sceneIds.find((id) => text(context.clipIndex[id]));
    return {
      id: `${episodeTag(partNum)}-${entry.order}`,
      order: entry.order,
      title: supplementGroupTitle(entry.order, language),
      partNum,
      sceneIds: entry.sceneIds,
      summary,
      scenes: entry.sceneIds.flatMap((id) => context.scenes.get(id) ?? []),
      sourceVideoPath: sourceId ? text(context.clipIndex[sourceId]) : '',
      status: record?.status ?? '',
      statusText: record?.status_text ?? '',
      outputPath: record ? projectOutputPath(context.projectPath, record.output_path) : '',
      taskNo: record?.task_no ?? '',
      supplementCount: supplementCount(record),
      profileId: context.profileId,
    };
  });
}

/** Groups by episode, then order. */
export const sortSupplementGroups = (groups: readonly SupplementGroup[]) =>
  [...groups].sort((a, b) => a.partNum - b.partNum || a.order - b.order);
