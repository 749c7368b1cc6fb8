import { trimName } from '../../../lib/names';
import type { TextLanguage } from '../../assets';
import { ENGLISH_SCRIPT } from '../../workspace';
import type { ReferenceRow } from './references';
import { joinNames, type ShotRecord } from './shots';

// What a shot card and the shot editor show of a shot: the card's text lines, when the dialogue
// translation shows, and the counts of the card's reference line.

const PIPELINE_PROJECT_TYPES: readonly string[] = ['精品流程-流水线模式', '精品流程-流水线模式V2', '精品流程--流水线模式'];

export interface ScriptProject {
  projectType?: string | null;
  scriptLanguage?: string | null;
}

const isEnglishScript = (project: ScriptProject | null | undefined) => (trimName(project?.scriptLanguage) || '中文剧本') === ENGLISH_SCRIPT;

/** Shot cards show the dialogue translation for English scripts of pipeline projects. */
export const cardShowsTranslation = (project: ScriptProject | null | undefined) =>
  isEnglishScript(project) && PIPELINE_PROJECT_TYPES.includes(trimName(project?.projectType));

/** The editor offers the translation field for English scripts unless the interface is English. */
export const editorShowsTranslation = (project: ScriptProject | null | undefined, language: TextLanguage) =>
  isEnglishScript(project) && language !== 'en';

export type ShotCardField = 'dialogue' | 'translation' | 'staging' | 'camera' | 'sceneAndCast' | 'picture' | 'props';

/** The card's text lines in order, each only when it has text. */
export function shotCardLines(shot: ShotRecord, showTranslation: boolean): { field: ShotCardField; text: string }[] {
  const speaker = shot.voiceSpeaker && shot.voiceSpeaker !== '无' ? shot.voiceSpeaker : '';
  const dialogue = shot.voiceContent && shot.voiceContent !== '无' ? shot.voiceContent : '';
  const lines: { field: ShotCardField; text: string }[] = [
    { field: 'dialogue', text: dialogue && speaker ? `${speaker}：${dialogue}` : dialogue },
    { field: 'translation', text: showTranslation ? shot.voiceContentTranslate : '' },
    { field: 'staging', text: shot.spatialAnchor },
    { field: 'camera', text: shot.videoDescription },
    { field: 'sceneAndCast', text: [joinNames(shot.scenes), joinNames(shot.characters)].filter(Boolean).join(' - ') },
    { field: 'picture', text: shot.sceneDescription },
    { field: 'props', text: joinNames(shot.props) },
  ];
  return lines.filter((line) => line.text !== '');
}

/** "<n> 项资产" counts the rows that stand for assets (a narrator's voice alone is none); missing ones have a hint. */
export function referenceCounts(rows: readonly ReferenceRow[]): { assets: number; missing: number } {
  const assets = rows.filter((row) => !row.voiceOnly);
  return { assets: assets.length, missing: assets.filter((row) => row.missingHint).length };
}
