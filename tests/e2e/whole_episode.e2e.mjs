// A whole episode as a new user makes it, through the screens alone: the real program in the
// browser bridge with a fresh home, the fake cloud on its default answers (no rule scripted, so
// its pictures, clips and replies are the ones a local trial gets), real FFmpeg and headless
// Chromium. Sign in, create a project with the form, pick a short script through the open dialog,
// identify the assets and draw their pictures, make the storyboard, group the shots with AI,
// generate the clips and merge EP01 (./wholeEpisodeSteps.mjs). Nothing is written into the
// project but by the studio, and no command is invoked from a page: each stage hands its files to
// the next as a user's run does. EP01.mp4 is H.264 with audio and lasts the sum of its clips.
// Back on the project list (the tab it stayed in, never reloaded), closing the workspace shows the
// episode's figures on the project's card. Prints the user actions and the seconds of each stage.
// axe on every screen visited.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { probeStreams } from './compositionSeed.mjs';
import { scratchDir, withStudio } from './support.mjs';
import { driveWholeEpisode, filesIn, PROJECT_NAME, SCRIPT } from './wholeEpisodeSteps.mjs';

// The script lies outside the project, where the open dialog picks it.
const scratch = scratchDir('quorvel-whole-episode-');
const scriptFile = join(scratch, `${PROJECT_NAME}.txt`);
writeFileSync(scriptFile, SCRIPT);
const answers = join(scratch, 'dialog-answers.json');
writeFileSync(answers, JSON.stringify([scriptFile]));

await withStudio({
  browser: { viewport: { width: 1600, height: 1200 } },
  studio: { prefix: 'quorvel-whole-episode-', env: { QUORVEL_BRIDGE_DIALOG_ANSWERS: answers } },
}, async (ctx) => {
  const { check, waitUntil, axe, page, popup, studio, cloud, step } = ctx;
  const run = await driveWholeEpisode({ page, home: studio.home, nextWindow: popup, checks: ctx, step });
  if (!run) return;

  const merged = probeStreams(run.episode);
  const video = merged?.streams.filter((s) => s.type === 'video') ?? [];
  const audio = merged?.streams.filter((s) => s.type === 'audio') ?? [];
  check(video.length === 1 && video[0].codec === 'h264', `EP01.mp4 is H.264 (${JSON.stringify(merged?.streams)})`);
  check(audio.length === 1, `EP01.mp4 has audio (${audio.map((s) => s.codec).join(', ')})`);
  const sum = run.clips.reduce((total, clip) => total + clip.seconds, 0);
  check(run.clips.length === 2, `the episode was made of two clips (${run.clips.map((c) => c.name).join(', ')})`);
  check(
    Math.abs((merged?.duration ?? 0) - sum) <= 0.2,
    `EP01.mp4 lasts the sum of its clips, ${run.clips.map((c) => c.seconds).join(' + ')} = ${sum.toFixed(3)} ± 0.2 s (${merged?.duration})`,
  );

  // The list counted the project when it was made, before any work; closing its workspace counts
  // it again, and the card shows the parts, characters and clips made since, without a reload.
  step('the project card after the episode');
  const card = page.getByRole('group', { name: PROJECT_NAME });
  const figure = (name) => card.locator(`dt:has-text("${name}") + dd`).textContent({ timeout: 2000 }).catch(() => null);
  const seconds = Math.round(sum);
  const expected = {
    剧本分片: String(filesIn(join(run.root, 'assets', 'pre_clipped'), /_part\d+\.txt$/i).length),
    角色: String(filesIn(join(run.root, 'assets', 'characters'), /\.(?:png|jpe?g|webp)$/i).length),
    视频片段: String(run.clips.length),
    总时长: `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`,
  };
  check(expected.剧本分片 !== '0' && expected.角色 !== '0', `the episode made parts and character pictures (${JSON.stringify(expected)})`);
  const shown = async () => Object.fromEntries(await Promise.all(Object.keys(expected).map(async (name) => [name, await figure(name)])));
  console.log(`the card read ${JSON.stringify(await shown())} while the workspace was open`);
  await run.workspace.close();
  await page.bringToFront();
  await waitUntil('the card shows the episode\'s figures', async () => JSON.stringify(await shown()) === JSON.stringify(expected), 30000);
  const figures = await shown();
  check(JSON.stringify(figures) === JSON.stringify(expected), `the card reads ${JSON.stringify(figures)} (${JSON.stringify(expected)} on disk)`);
  await axe(page, 'project list after the episode');

  const tasks = await cloud.get('tasks');
  console.log(`cloud tasks: ${tasks.map((t) => t.taskCode).join(', ')}`);
  console.log(`user actions: ${run.actions}`);
  for (const [name, seconds] of run.stages) console.log(`stage ${name}: ${seconds.toFixed(1)} s`);
});
