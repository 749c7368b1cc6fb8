import type { ReferenceRow } from './references';
import { joinNames, type ShotRecord } from './shots';

// What a shot card shows of a shot: its text lines and the counts of its reference line (when
// the dialogue translation shows: the page rules).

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
