import { describe, expect, it } from 'vitest';
import { listRevisions, revisionSceneIds } from './revisions';

const FOLDER = 'output/videos/reference_video_clips/EP01/supplement';
const ids = ['EP01_SC03', 'EP01_SC04', 'EP01_SC05', 'EP01_SC06'];

describe('clip revisions of a selection', () => {
  it.each([
    ['EP01_SC04_x_20250101_000000_aaaaaaaa.mp4', ['EP01_SC04']],
    ['EP01_SC03_SC05_x_20250101_000000_aaaaaaaa.mp4', ['EP01_SC03', 'EP01_SC04', 'EP01_SC05']],
    ['ep01_sc06_sc04.mp4', ['EP01_SC04', 'EP01_SC05', 'EP01_SC06']],
    ['EP01_SC09.mp4', []],
    ['other.mp4', []],
  ])('maps %s to %j', (name, sceneIds) => {
    expect(revisionSceneIds(name, ids)).toEqual(sceneIds);
  });

  it('drops files outside the selection and sorts by path, descending', () => {
    const list = listRevisions(
      { sceneIds: ids, outputPath: `${FOLDER}/EP01_SC04_b.mp4`, status: 'success' },
      ['EP01_SC03', 'EP01_SC04'],
      ['EP01_SC03_a.mp4', 'EP01_SC04_b.mp4', 'EP01_SC04_SC05_c.mp4', 'EP01_SC03_x.json', 'notes.mp4'],
    );
    expect(list.map((r) => [r.path, r.title, r.isCurrentOutput, r.status, r.fileReady])).toEqual([
      [`${FOLDER}/EP01_SC04_b.mp4`, 'SC04', true, 'success', true],
      [`${FOLDER}/EP01_SC03_a.mp4`, 'SC03', false, '', true],
    ]);
  });

  it('puts a missing current output first, not ready', () => {
    const output = `${FOLDER}/EP01_SC03_SC04_k_20250102_000000_bbbbbbbb.mp4`;
    const list = listRevisions({ sceneIds: ids, outputPath: output, status: 'running' }, ['EP01_SC03', 'EP01_SC04'], ['EP01_SC03_z.mp4']);
    expect(list.map((r) => [r.path, r.title, r.sceneIds, r.fileReady, r.status])).toEqual([
      [output, 'SC03、SC04', ['EP01_SC03', 'EP01_SC04'], false, 'running'],
      [`${FOLDER}/EP01_SC03_z.mp4`, 'SC03', ['EP01_SC03'], true, ''],
    ]);
  });
});
