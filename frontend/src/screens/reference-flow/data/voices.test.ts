import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { projectFileNotThere } from '../../../services/projects';
import { installFakeShell, type FakeShell } from '../../../shell/testing';
import { syncVoiceRequiredFlags } from './voices';

// The "needs voice" flags of the story characters, set from the storyboards over the fake shell's
// project files: only the complete set of storyboards decides them.

const STEP1 = 'assets/script/step1_out.json';
const board = (part: string, speaker: string) => ({
  [`assets/script/voice_scenes_out_part${part}.json`]: JSON.stringify({
    chapters: [{ scenes: [{ scene_id: `EP${part}_SC01`, narrator_instructions: speaker, voice_content: '台词' }] }],
  }),
});

let shell: FakeShell;
let files: Record<string, string>;
let unreadable: Set<string>;

beforeEach(() => {
  files = {
    [STEP1]: JSON.stringify({
      characters: [
        { name: '阿岚', 是否需要配音: '否' },
        { name: '老周', 是否需要配音: '是' },
      ],
    }),
    ...board('01', '阿岚'),
    ...board('02', '老周'),
  };
  unreadable = new Set();
  shell = installFakeShell()
    .answer('app_log', null)
    .answer('list_project_files', (args) => {
      const dir = `${String(args.relativeDir)}/`;
      return Object.keys(files)
        .filter((path) => path.startsWith(dir))
        .map((path) => path.slice(dir.length));
    })
    .answer('read_project_text_file', (args) => {
      const path = String(args.relativePath);
      if (unreadable.has(path)) throw new Error('Permission denied');
      if (files[path] === undefined) throw projectFileNotThere(path, 'en');
      return files[path];
    })
    .answer('write_project_text_file', (args) => {
      files[String(args.relativePath)] = String(args.content);
      return true;
    });
});

afterEach(() => {
  shell.uninstall();
});

const flags = () =>
  (JSON.parse(files[STEP1]) as { characters: { name: string; 是否需要配音: string }[] }).characters.map((c) => c.是否需要配音);

describe('voice flags from the storyboards', () => {
  it('sets each flag from every storyboard and writes the story file once', async () => {
    expect(await syncVoiceRequiredFlags('p')).toBe(true);
    expect(flags()).toEqual(['是', '是']);
    expect(shell.callsOf('write_project_text_file')).toHaveLength(1);
  });

  it.each([
    ['cannot be read', (path: string) => void unreadable.add(path)],
    ['does not parse', (path: string) => void (files[path] = files[path].replace('"chapters":', '"chapters"'))],
  ])('while one storyboard %s, the flags stay as they are and nothing is written', async (_case, spoil) => {
    const before = files[STEP1];
    spoil('assets/script/voice_scenes_out_part02.json');
    expect(await syncVoiceRequiredFlags('p')).toBe(false);
    expect(files[STEP1]).toBe(before);
    expect(shell.callsOf('write_project_text_file')).toEqual([]);
  });
});
