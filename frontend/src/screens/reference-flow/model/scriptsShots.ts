import { makeShotId } from '../../../lib/shotIds';
import { comparePartFiles, PART_FILE_PREFIXES, partNumberOf, storyboardShotId } from './scriptRecords';
import { joinNames, splitNames } from './scripts';
import { asRecord, firstText, readNameList, recordsOf, wholeSeconds } from './values';

// A storyboard file as the storyboard scripts section shows and edits it: its shots with their
// texts and name lists, the numbering a fresh breakdown gets, and one shot's edit form written
// back into the file with every other key left as it was.

export interface StoryboardShot {
  sceneId: string;
  title: string;
  /** Whole seconds; 0 when unset. */
  duration: number;
  sceneDescription: string;
  videoDescription: string;
  narrator: string;
  voiceContent: string;
  characters: string[];
  /** Locations, from `sets`, else `scenes`. */
  scenes: string[];
  props: string[];
  raw: Record<string, unknown>;
}

export interface StoryboardFile {
  /** Null when the name carries no part number. */
  part: number | null;
  sourceFile: string;
  raw: unknown;
  scenes: StoryboardShot[];
}

/** One shot's fields as the edit form holds them; the lists joined by "、". */
export interface ShotEditForm {
  title: string;
  duration: string;
  sceneDescription: string;
  videoDescription: string;
  narrator: string;
  voiceContent: string;
  characters: string;
  scenes: string;
  props: string;
}

const partOf = (path: string) => partNumberOf(path, PART_FILE_PREFIXES.voiceScenes);

/** Storyboard files in part order. */
export const compareStoryboardFiles = comparePartFiles(PART_FILE_PREFIXES.voiceScenes);

// The shots of a storyboard: its own `scenes`, else those of its chapters, in order.
function storyboardShots(json: unknown): Record<string, unknown>[] {
  const record = asRecord(json);
  if (!record) return [];
  if (Array.isArray(record.scenes)) return recordsOf(record.scenes);
  return recordsOf(record.chapters).flatMap((chapter) => recordsOf(chapter.scenes));
}

const locationsOf = (shot: Record<string, unknown>) => (Array.isArray(shot.sets) ? readNameList(shot.sets) : readNameList(shot.scenes));

/** The shots of a storyboard file at `path`. */
export function readStoryboard(json: unknown, path: string): StoryboardFile {
  const part = partOf(path);
  return {
    part,
    sourceFile: path,
    raw: json,
    scenes: storyboardShots(json).map((shot) => ({
      sceneId: storyboardShotId(shot, part),
      title: firstText(shot, ['scene_title', 'title']),
      duration: wholeSeconds(shot.duration),
      sceneDescription: firstText(shot, ['scene_description', 'scene_content', 'description']),
      videoDescription: firstText(shot, ['video_description', 'camera_language', 'shot']),
      narrator: firstText(shot, ['narrator_instructions', 'narrator_instruction']),
      voiceContent: firstText(shot, ['voice_content', 'dialogue']),
      characters: readNameList(shot.characters),
      scenes: locationsOf(shot),
      props: readNameList(shot.props),
      raw: shot,
    })),
  };
}

/** A storyboard as the studio writes it: two-space JSON and a closing line break. */
export const storyboardText = (json: unknown) => `${JSON.stringify(json, null, 2)}\n`;

const EPISODE_MARK = /第\d+集/g;

/**
 * A fresh breakdown numbered for episode `episode`: chapter i becomes episode `episode` + i (its
 * number and every "第N集" of its title) and its shots are numbered from 1; without chapters the
 * top-level shots are numbered in `episode`. Answers the file's text.
 */
export function renumberStoryboard(storyboard: Record<string, unknown>, episode: number): string {
  const copy = structuredClone(storyboard);
  const number = (shots: unknown, chapterEpisode: number) =>
    recordsOf(shots).forEach((shot, index) => {
      const id = makeShotId(chapterEpisode, index + 1);
      shot.scene_number = id;
      shot.scene_id = id;
    });
  if (Array.isArray(copy.chapters)) {
    recordsOf(copy.chapters).forEach((chapter, index) => {
      const chapterEpisode = episode + index;
      chapter.chapter_number = chapterEpisode;
      if (typeof chapter.chapter_title === 'string')
        chapter.chapter_title = chapter.chapter_title.replace(EPISODE_MARK, `第${chapterEpisode}集`);
      number(chapter.scenes, chapterEpisode);
    });
  } else {
    number(copy.scenes, episode);
  }
  return storyboardText(copy);
}

/** The edit form of a shot. */
export const shotEditForm = (shot: StoryboardShot): ShotEditForm => ({
  title: shot.title,
  duration: shot.duration > 0 ? String(shot.duration) : '',
  sceneDescription: shot.sceneDescription,
  videoDescription: shot.videoDescription,
  narrator: shot.narrator,
  voiceContent: shot.voiceContent,
  characters: joinNames(shot.characters),
  scenes: joinNames(shot.scenes),
  props: joinNames(shot.props),
});

/** No shot of the storyboard has the edited id. */
export class ShotNotFoundError extends Error {
  constructor(readonly sceneId: string) {
    super(`未找到分镜 ${sceneId}`);
  }
}

/**
 * Writes an edit form into the shot of `sceneId` of a storyboard read from `path` and answers the
 * file's new text; throws `ShotNotFoundError` when no shot has that id.
 */
export function applyShotEdit(json: unknown, path: string, sceneId: string, form: ShotEditForm): string {
  const copy: unknown = structuredClone(json);
  const part = partOf(path);
  const shot = storyboardShots(copy).find((candidate) => storyboardShotId(candidate, part) === sceneId);
  if (!shot) throw new ShotNotFoundError(sceneId);
  const seconds = wholeSeconds(form.duration);
  shot.scene_title = form.title.trim() || sceneId;
  shot.duration = seconds;
  shot.scene_description = form.sceneDescription.trim();
  shot.video_description = form.videoDescription.trim();
  shot.narrator_instructions = form.narrator.trim();
  shot.voice_content = form.voiceContent.trim();
  shot.characters = splitNames(form.characters);
  const locationKey = Array.isArray(shot.scenes) && !('sets' in shot) ? 'scenes' : 'sets';
  shot[locationKey] = splitNames(form.scenes);
  shot.props = splitNames(form.props);
  return storyboardText(copy);
}
