import { describe, expect, it } from 'vitest';
import type { EpisodeShotContext } from '../model/wardrobe';
import { emptyWardrobeDraft } from '../model/wardrobe';
import { chooseEndShot, chooseStartShot, designProblem, existingStatus, NO_SHOT, saveProblem } from './addWardrobeForm';

const shots = ['EP01_SC01', 'EP01_SC02', 'EP01_SC03', 'EP01_SC04'];
const range = (fromSc: string, toSc: string) => ({ fromSc, toSc });

describe('shot range coupling', () => {
  it.each([
    ['a start after the end pulls the end along', 'start', range('EP01_SC01', 'EP01_SC02'), 'EP01_SC03', range('EP01_SC03', 'EP01_SC03')],
    ['a start before the end keeps the end', 'start', range('EP01_SC03', 'EP01_SC04'), 'EP01_SC01', range('EP01_SC01', 'EP01_SC04')],
    ['a start without an end leaves the end empty', 'start', range('', ''), 'EP01_SC02', range('EP01_SC02', '')],
    ['an end without a start sets the start too', 'end', range('', ''), 'EP01_SC03', range('EP01_SC03', 'EP01_SC03')],
    ['an end with a start keeps the start', 'end', range('EP01_SC02', 'EP01_SC02'), 'EP01_SC04', range('EP01_SC02', 'EP01_SC04')],
    ['the start placeholder clears both', 'start', range('EP01_SC02', 'EP01_SC03'), NO_SHOT, range('', '')],
    ['the end placeholder clears both', 'end', range('EP01_SC02', 'EP01_SC03'), NO_SHOT, range('', '')],
  ] as const)('%s', (_case, which, before, chosen, after) => {
    const choose = which === 'start' ? chooseStartShot : chooseEndShot;
    expect(choose(before, shots, chosen)).toEqual(after);
  });
});

describe('checks before a design or a save', () => {
  const episode: EpisodeShotContext = {
    partNum: 1,
    label: 'EP01',
    scriptRelativePath: 'assets/pre_clipped/a_part01.txt',
    storyboardContent: '{}',
    scenes: shots.map((id) => ({ id, scene: {} })),
  };
  const draft = (patch: Partial<ReturnType<typeof emptyWardrobeDraft>>) => ({ ...emptyWardrobeDraft(), ...patch });
  const full = { name: '林月', fromSc: 'EP01_SC01', toSc: 'EP01_SC02' };

  it.each([
    ['no name', draft({ ...full, name: ' ' }), episode, '请先填写角色名称', '请填写角色名称'],
    ['no EP', draft(full), null, '请选择 EP', '请选择 EP'],
    ['one bound', draft({ ...full, toSc: '' }), episode, '请先指定起始和结束分镜', '请先指定起始和结束分镜'],
    ['a reversed range', draft({ ...full, fromSc: 'EP01_SC03' }), episode, '结束分镜不能早于起始分镜', '结束分镜不能早于起始分镜'],
    ['a shot of another EP', draft({ ...full, toSc: 'EP02_SC01' }), episode, '所选分镜不属于当前 EP', '所选分镜不属于当前 EP'],
    ['nothing missing', draft(full), episode, null, null],
  ])('%s', (_case, d, ep, design, save) => {
    expect(designProblem(d, ep, 'zh')).toBe(design);
    expect(saveProblem(d, ep, 'ai', null, 'zh')).toBe(save);
  });

  it('the reuse method needs a chosen wardrobe with an image', () => {
    expect(saveProblem(draft(full), episode, 'existing', null, 'en')).toBe('Choose an existing wardrobe');
  });

  it.each([
    ['', false, 0, false, 'noName'],
    ['林月', false, 2, false, null],
    ['林月', true, 0, false, 'none'],
    ['林月', true, 2, false, 'hint'],
    ['林月', true, 2, true, 'chosen'],
  ] as const)('reuse status for name %j, range %s, %i options, chosen %s', (name, ranged, count, chosen, status) => {
    expect(existingStatus(name, ranged, count, chosen)).toBe(status);
  });
});
