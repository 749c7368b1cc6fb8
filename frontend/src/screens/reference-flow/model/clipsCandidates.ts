import type { ClipShot, LipSyncCandidate } from './clips';
import { firstText } from './values';
import { shotIdFrom } from './scriptRecords';

// The shots lip sync offers: those in which a character speaks aloud. Narration, system voices,
// silent shots and inner monologue have no mouth to move.

const SILENT_ROLES = new Set(['', '旁白', '空', '无', '系统', '系统音']);
const SILENT_VOICE_TYPES = new Set(['无', '内心os']);

/**
 * A lip-sync id: the stored id when it is wholly one (upper-cased), else shot <stored number> of the
 * part, else the shot's position in its file.
 */
export const lipSyncSceneId = (shot: ClipShot) =>
  shotIdFrom(firstText(shot.record, ['scene_id', 'scene_number', 'id']), shot.part, shot.position ?? 1);

/** The speaking shots of the storyboards, in storyboard order. */
export function lipSyncCandidatesOf(shots: readonly ClipShot[]): LipSyncCandidate[] {
  return shots.flatMap((shot) => {
    const voiceRole = firstText(shot.record, ['narrator_instructions', 'narrator_instruction']);
    const voiceType = firstText(shot.record, ['voice_type']).toLowerCase();
    if (SILENT_ROLES.has(voiceRole) || SILENT_VOICE_TYPES.has(voiceType)) return [];
    return [
      {
        sceneId: lipSyncSceneId(shot),
        part: shot.part,
        title: firstText(shot.record, ['scene_title', 'title']),
        voiceRole,
        voiceContent: firstText(shot.record, ['voice_content', 'voiceContent']),
      },
    ];
  });
}
