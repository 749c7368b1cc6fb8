// The card statistics of one project of many clips: first opening of the project list, second
// opening, and the opening after a restart of the program, in the real program through the
// browser bridge and headless Chromium:
//   node bench/clip_durations.bench.mjs build/src/quorvel build/tests/fake_cloud/qv_fake_cloud [clips]
// Makes one project with `clips` clips (2000, hard links of one 0.4 s FFmpeg clip) in a fresh
// temporary home, signs in, then for each opening reloads the page and waits for the card's
// statistics (the card no longer reads "统计中..."). The media limiter is the program's own:
// QUORVEL_MEDIA_PROCESS_LIMIT and QUORVEL_MEDIA_PROCESS_START_GAP_MS pass through from this
// process's environment. The restart ends the program with SIGTERM, as a kill, once the
// duration cache file holds every clip.
import { recordInvokes } from './invokeRecorder.mjs';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, linkSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { createProject, launchChromium, startFakeCloud, temporaryHome } from '../tests/e2e/support.mjs';

const [program, fakeCloudProgram] = process.argv.slice(2);
const clipCount = Number(process.argv[4] ?? 2000);
if (!program || !fakeCloudProgram) {
  console.error('usage: clip_durations.bench.mjs <quorvel> <qv_fake_cloud> [clips]');
  process.exit(2);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The program in the browser bridge on `env`; a second start on the same env is a restart.
async function startProgram(env) {
  const child = spawn(program, ['--bridge'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const url = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', (line) => resolve(line.trim()));
    child.once('exit', (code, signal) => reject(new Error(`the studio exited first (${code ?? signal})`)));
  });
  return {
    url,
    async kill() {
      child.kill('SIGTERM');
      if ((await Promise.race([exited.then(() => true), sleep(10000)])) !== true) child.kill('SIGKILL');
    },
  };
}

// Entries of the duration cache file somewhere under the home (0 while it is not there).
function cachedEntries(home) {
  const find = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isFile() && entry.name === 'media_durations.json') return path;
      if (entry.isDirectory() && entry.name !== 'projects') {
        const found = find(path);
        if (found) return found;
      }
    }
    return null;
  };
  const file = find(home);
  if (!file) return 0;
  try {
    return JSON.parse(readFileSync(file, 'utf8')).entries.length;
  } catch {
    return 0;
  }
}

async function signIn(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => window.__QUORVEL_INTERNALS__ !== undefined);
  await page.evaluate(() =>
    window.__QUORVEL_INTERNALS__.invoke('quorvel_auth_login', { payload: { username: 'demo', password: 'secret-1' } }),
  );
}

// Reloads the list and waits for the card's statistics; times from the reload's start and from
// the list answer, and the number of duration requests the page made.
async function openList(page, label) {
  await page.reload();
  await page.waitForFunction(
    () => {
      const card = document.querySelector('[role="group"]');
      return card !== null && !card.textContent.includes('统计中...');
    },
    null,
    { timeout: 3 * 3600 * 1000, polling: 20 },
  );
  const result = await page.evaluate(() => {
    const invokes = window.__bench.invokes;
    const list = invokes.filter((e) => e.command === 'list_projects' && e.answeredAt !== null).map((e) => e.answeredAt);
    const durations = invokes.filter((e) => e.command === 'media_get_duration' && e.answeredAt !== null);
    const times = durations.map((e) => e.answeredAt - e.at).sort((a, b) => a - b);
    return {
      now: performance.now(),
      listAt: Math.min(...list),
      probes: durations.length,
      median: times.length ? times[Math.floor(times.length / 2)] : 0,
      card: document.querySelector('[role="group"]').textContent,
    };
  });
  console.log(
    `${label}: statistics ${(result.now / 1000).toFixed(2)} s after the reload, ` +
      `${((result.now - result.listAt) / 1000).toFixed(2)} s after the list answer; ${result.probes} duration requests ` +
      `(median ${result.median.toFixed(1)} ms each)`,
  );
  return result;
}

const scratch = mkdtempSync(join(tmpdir(), 'quorvel-durations-bench-'));
const clip = join(scratch, 'clip.mp4');
execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=10:duration=0.4', '-pix_fmt', 'yuv420p', '-y', clip]);

const chromium = await launchChromium({ locale: 'zh-CN' });
const cloud = await startFakeCloud(fakeCloudProgram);
const home = temporaryHome('quorvel-durations-bench-', { QUORVEL_API_BASE_URL: cloud.baseUrl });
home.env.QUORVEL_TEST_HOME = home.home;
let studio = null;
try {
  studio = await startProgram(home.env);
  const page = await chromium.browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.addInitScript(recordInvokes);
  await signIn(page, studio.url);
  const project = await createProject(page, { projectName: '片段很多的项目' });
  const dir = join(project.projectPath, 'output', 'videos', 'ep01');
  mkdirSync(dir, { recursive: true });
  for (let c = 0; c < clipCount; c += 1) linkSync(clip, join(dir, `shot_${String(c + 1).padStart(4, '0')}.mp4`));
  console.log(`one project of ${clipCount} clips; limiter: ` +
    `${process.env.QUORVEL_MEDIA_PROCESS_LIMIT ?? 'default'} processes, ` +
    `${process.env.QUORVEL_MEDIA_PROCESS_START_GAP_MS ?? 'default'} ms gap`);

  const first = await openList(page, 'first opening');
  console.log(`  card: ${first.card}`);
  await openList(page, 'second opening');

  // The cache file is written about a second after the last change: wait for it, then kill.
  const end = Date.now() + 30000;
  while (cachedEntries(home.home) < clipCount && Date.now() < end) await sleep(100);
  console.log(`cache file: ${cachedEntries(home.home)} entries before the restart`);
  await studio.kill();
  studio = await startProgram(home.env);
  await signIn(page, studio.url);
  const restarted = await openList(page, 'after a restart');
  console.log(`  card: ${restarted.card}`);
} finally {
  await chromium.close();
  if (studio) await studio.kill();
  await cloud.stop();
  home.remove();
  if (existsSync(scratch)) rmSync(scratch, { recursive: true, force: true });
}
