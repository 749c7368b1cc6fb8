/// <reference types="node" />
// Importing, reordering and deleting episodes against the real studio program and real FFmpeg:
// sources transcoded to 480p and named as episodes, the names moved in every folder, and an
// episode removed with its files and record. The sources are short: every piece is encoded at
// 25 frames a second, so a source long enough to be cut would cost the test about a minute (the
// cutting itself is proven with fake media commands and in the end-to-end flow).
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { beforeAll, describe, expect, it } from 'vitest';
import type { Project } from '../../../../services/projects';
import { withStudio } from '../../../../test/binary/studio';
import { parseSplitRecords, parseVideoOrder } from '../../model/videoImport';
import { runContext } from '../../testing/redrawRuns';
import { deleteEpisode } from '../deleteRun';
import { importServices, runVideoImport } from '../importRun';
import { saveVideoOrder } from '../reorderRun';

const run = promisify(execFile);
const env = withStudio();

async function ffmpeg(output: string, ...args: string[]) {
  mkdirSync(dirname(output), { recursive: true });
  await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args, output]);
}

async function probe(file: string): Promise<{ width: number; height: number; duration: number }> {
  const { stdout } = await run('ffprobe', [
    '-v',
    'error',
    '-select_streams',
    'v:0',
    '-show_entries',
    'stream=width,height:format=duration',
    '-of',
    'json',
    file,
  ]);
  const parsed = JSON.parse(stdout) as { streams: { width: number; height: number }[]; format: { duration: string } };
  return { width: parsed.streams[0].width, height: parsed.streams[0].height, duration: Number(parsed.format.duration) };
}

let project: Project;
let sources: string;
const inProject = (relative: string) => join(project.projectPath, relative);
const names = (relative: string) => (existsSync(inProject(relative)) ? readdirSync(inProject(relative)).sort() : []);

beforeAll(async () => {
  project = await env.createProject('转绘');
  sources = join(env.studio.home, 'sources');
  // Two small landscape sources with sound, and a silent portrait one.
  for (const name of ['a1.mp4', 'a2.mkv']) {
    await ffmpeg(
      join(sources, name),
      '-f',
      'lavfi',
      '-i',
      'testsrc2=s=160x90:r=5:d=3',
      '-f',
      'lavfi',
      '-i',
      'sine=d=3',
      '-shortest',
      '-pix_fmt',
      'yuv420p',
    );
  }
  await ffmpeg(join(sources, 'b.mp4'), '-f', 'lavfi', '-i', 'testsrc2=s=90x160:r=5:d=3', '-pix_fmt', 'yuv420p');
});

describe('episode files of a redraw project', () => {
  it('imports, reorders and deletes episodes on disk', async () => {
    const reports = runContext(project.id, { projectPath: project.projectPath });
    const services = { ...importServices, onProjectCancellation: () => () => undefined };
    const notices: number[] = [];

    const imported = await runVideoImport(
      {
        ...reports.context,
        paths: [join(sources, 'b.mp4'), ` ${join(sources, 'a2.mkv')}`, join(sources, 'a1.mp4')],
        confirmLongVideos: async (count) => {
          notices.push(count);
          return true;
        },
        onEpisodesAdded: () => undefined,
      },
      services,
    );

    expect(imported).toEqual({ kind: 'imported', count: 3 });
    expect(notices).toEqual([]);
    // Always MP4, whatever the source's container; nothing of the pieces' own names is left.
    expect(names('redraw/videos')).toEqual(['EP01.mp4', 'EP02.mp4', 'EP03.mp4']);
    const sizes = await Promise.all(['EP01', 'EP02', 'EP03'].map((stem) => probe(inProject(`redraw/videos/${stem}.mp4`))));
    expect(sizes.map(({ width, height }) => `${width}x${height}`)).toEqual(['854x480', '854x480', '270x480']);
    for (const { duration } of sizes) expect(duration).toBeCloseTo(3, 0);
    const records = () => parseSplitRecords(readFileSync(inProject('redraw/video_split_records.json'), 'utf8'));
    expect(records().map((r) => [r.sourceFileName, r.videoFileNames, r.sourceDuration! > 2.5])).toEqual([
      ['a1.mp4', ['EP01.mp4'], true],
      ['a2.mkv', ['EP02.mp4'], true],
      ['b.mp4', ['EP03.mp4'], true],
    ]);

    // EP03 with a recognition result and its audio moves first.
    for (const folder of ['redraw/asr', 'redraw/asr_audio']) mkdirSync(inProject(folder), { recursive: true });
    writeFileSync(inProject('redraw/asr/EP03.json'), '{"text":"b"}');
    writeFileSync(inProject('redraw/asr_audio/EP03.wav'), 'wav b');
    const saved = await saveVideoOrder({ ...reports.context, order: ['EP03.mp4', 'EP01.mp4', 'EP02.mp4'] });
    expect(saved).toMatchObject({ kind: 'saved', count: 3 });
    expect((await probe(inProject('redraw/videos/EP01.mp4'))).width).toBe(270);
    expect(names('redraw/asr')).toEqual(['EP01.json']);
    expect(readFileSync(inProject('redraw/asr_audio/EP01.wav'), 'utf8')).toBe('wav b');
    expect(records().map((r) => r.videoFileNames)).toEqual([['EP02.mp4'], ['EP03.mp4'], ['EP01.mp4']]);
    expect(parseVideoOrder(readFileSync(inProject('redraw/video_order.json'), 'utf8'))).toEqual(['EP01.mp4', 'EP02.mp4', 'EP03.mp4']);

    expect(await deleteEpisode({ ...reports.context, fileName: 'EP01.mp4' })).toEqual({ kind: 'deleted' });
    expect(names('redraw/videos')).toEqual(['EP02.mp4', 'EP03.mp4']);
    expect(names('redraw/asr')).toEqual([]);
    expect(names('redraw/asr_audio')).toEqual([]);
    expect(records().map((r) => r.sourceFileName)).toEqual(['a1.mp4', 'a2.mkv']);
    expect(reports.toasts.map((t) => t.kind)).toEqual(['success', 'success', 'success']);
  });
});
