import { describe, expect, it } from 'vitest';
import { lipSyncCandidatesOf, lipSyncSceneId } from './clipsCandidates';

describe('lip-sync candidates', () => {
  it.each([
    [{ scene_id: 'ep02_sc05' }, 2, 'EP02_SC05'],
    // Only a whole id is kept: anything else is rebuilt, so it can never leave the video folder.
    [{ scene_id: 'EP01_SC01/../../x' }, 1, 'EP01_SC101'],
    [{ scene_number: 'EP01_SC01a' }, 3, 'EP03_SC101'],
    [{ scene_number: '7' }, 3, 'EP03_SC07'],
    [{}, 4, 'EP04_SC09'],
  ])('%o in part %s goes by %s', (record, part, id) => {
    expect(lipSyncSceneId({ sceneId: 'ignored', part, record, position: 9 })).toBe(id);
  });

  it.each([
    ['旁白', undefined, false],
    ['', undefined, false],
    ['系统音', undefined, false],
    ['林夏', '内心OS', false],
    ['林夏', '无', false],
    ['林夏', '对白', true],
    ['林夏', undefined, true],
  ])('role %j with voice type %j is offered: %s', (role, voiceType, offered) => {
    const record = { scene_id: 'EP01_SC01', narrator_instructions: role, voice_type: voiceType, voice_content: '走吧', scene_title: '夜' };
    const candidates = lipSyncCandidatesOf([{ sceneId: 'EP01_SC01', part: 1, record }]);
    expect(candidates).toEqual(offered ? [{ sceneId: 'EP01_SC01', part: 1, title: '夜', voiceRole: role, voiceContent: '走吧' }] : []);
  });
});
