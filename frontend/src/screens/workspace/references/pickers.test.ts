import { describe, expect, it } from 'vitest';
import { installFakeShell } from '../../../shell/testing';
import { pickReferenceFiles } from './pickers';

describe('reference file pickers', () => {
  it.each([
    [
      ['/m/a.mp3', '', '/m/b.wav'],
      ['/m/a.mp3', '/m/b.wav'],
    ],
    ['/m/only.mp4', ['/m/only.mp4']],
    [null, []],
  ])('answer %j gives %j', async (answer, paths) => {
    const shell = installFakeShell().answer('plugin:dialog|open', answer);
    expect(await pickReferenceFiles('audios')).toEqual(paths);
    expect(shell.callsOf('plugin:dialog|open')).toEqual([
      { options: { multiple: true, directory: false, filters: [{ name: 'Audios', extensions: ['mp3', 'wav', 'mp4', 'm4a', 'aac'] }] } },
    ]);
  });
});
