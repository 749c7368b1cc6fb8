// The video clips section with 2,000 shots in 400 confirmed groups, in the real program through the
// browser bridge, the fake cloud and headless Chromium (not a timed test):
//   node bench/clips_section.bench.mjs build/src/quorvel build/tests/fake_cloud/qv_fake_cloud [episodes 40] [rounds 5] [--no-clips] [--profile]
// A pipeline project seeded by bench/clipsSeed.mjs: 40 storyboard files of 50 shots, each episode
// in 10 groups of 5 shots, every episode confirmed under the standard profile (the fake cloud's
// "当前生视频服务" model selected), the asset lists with pictures and voices, and (unless
// --no-clips) a clip for every group of the even episodes. Before anything runs, the seed's group
// signatures are checked against the front end's own `groupSignature` (bundled with esbuild), so a
// change there cannot silently leave every episode unconfirmed.
// In the project's workspace window, each round on a freshly reloaded window (no page memory; the
// first round also fetches the section's code), the page measures from the click on "视频片段生成":
//   - "视频分组已加载" in the status bar (the groups' load end) and the first group card inside
//     the viewport;
//   - the shown episode's reference plans ready: group cards on screen, their reference strips
//     drawn and no "计算中" badge or "正在计算实际提交素材…" left in any card in the document;
//   - the invokes and long tasks of the opening.
// Then it comes back to the section once (the remembered page). `--profile` adds a CPU profile of
// the second opening: functions by own time and the section's own functions by time on the stack.
// Goals (bench/README.md): "视频分组已加载" ≤ 1.5 s and the shown episode's plans ≤ 1 s after it.
import { recordInvokes } from './invokeRecorder.mjs';
import { build } from '../frontend/node_modules/esbuild/lib/main.js';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { load, machine, ms, stats, verdict } from './measure.mjs';
import { makeClipsMedia, seedClipsProject } from './clipsSeed.mjs';
import { createProject, launchChromium, openWorkspace, signIn, startFakeCloud, startStudio } from '../tests/e2e/support.mjs';

const flags = process.argv.slice(2).filter((a) => a.startsWith('--'));
const [program, fakeCloudProgram, ...counts] = process.argv.slice(2).filter((a) => !a.startsWith('--'));
if (!program || !fakeCloudProgram) {
  console.error('usage: clips_section.bench.mjs <quorvel> <qv_fake_cloud> [episodes 40] [rounds 5] [--no-clips] [--profile]');
  process.exit(2);
}
const EPISODES = Number(counts[0] ?? 40);
const ROUNDS = Number(counts[1] ?? 5);
const CLIPS = !flags.includes('--no-clips');
const PROFILE = flags.includes('--profile');
const NAME = '视频片段测速';
const SECTION = '视频片段生成';
const AWAY = '剧本导入';
const LOADED = '视频分组已加载';
const PLAN_PENDING = ['计算中', '正在计算实际提交素材…'];
const MEDIA_READY = '本地媒体工具已就绪';
// The section's group cards (articles holding the "参考文件(n)" panel); the reference tiles of
// their strips.
const CARD = 'article:has([role="group"][aria-label^="参考文件"])';
const TILE = '[data-testid="reference-tile"]';
const LOADED_BUDGET = 1500;
const PLANS_BUDGET = 1000;


// ---- the seed's signatures against the front end's --------------------------------------------

async function checkSignatures(scratch, projectPath, seeded) {
  const bundle = join(scratch, 'groupPayload.mjs');
  await build({
    stdin: {
      contents: "export { groupSignature } from './groupPayload';",
      resolveDir: new URL('../frontend/src/screens/groups/model', import.meta.url).pathname,
      loader: 'ts',
    },
    bundle: true,
    format: 'esm',
    platform: 'node',
    outfile: bundle,
    logLevel: 'error',
  });
  const { groupSignature } = await import(pathToFileURL(bundle).href);
  for (const [episode, signature] of Object.entries(seeded.signatures)) {
    const file = join(projectPath, `assets/script/video_group_part${String(episode).padStart(2, '0')}.json`);
    const theirs = await groupSignature(JSON.parse(readFileSync(file, 'utf8')));
    if (theirs !== signature) throw new Error(`EP${episode}: the seed's signature ${signature} is not the front end's ${theirs}`);
  }
}

// ---- measuring ---------------------------------------------------------------------------------

// Clicks the section in the page itself and checks every animation frame for "视频分组已加载" in
// the status bar, the first group card inside the viewport, and the shown cards' plans ready.
const openSection = (workspace, { waitLoaded = true } = {}) =>
  workspace.evaluate(
    async ({ title, loadedText, pending, card, tile, waitLoaded: loadedWanted }) => {
      const nav = document.querySelector('nav[aria-label="项目模块"]');
      const button = [...(nav?.querySelectorAll('button') ?? [])].find((b) => (b.textContent ?? '').includes(title));
      if (!button) throw new Error(`no section button ${title}`);
      const bar = () => document.querySelector('footer[aria-label="工作台状态"]')?.textContent ?? '';
      const loadedBefore = bar().split(loadedText).length;
      window.__bench.invokes = [];
      window.__bench.longTasks = [];
      const start = performance.now();
      button.click();
      let loaded = loadedWanted ? null : 0;
      let statusText = '';
      let firstCard = null;
      let plansReady = null;
      let cardsAtReady = 0;
      let mostCards = 0;
      await new Promise((resolve, reject) => {
        const give = setTimeout(
          () =>
            reject(
              new Error(
                `within 120 s: "${loadedText}" ${loaded === null ? 'not seen' : 'seen'}, first card ${firstCard === null ? 'not seen' : 'seen'}, ` +
                  `plans ${plansReady === null ? 'not ready' : 'ready'}; status bar: ${bar().slice(0, 300)}`,
              ),
            ),
          120000,
        );
        const frame = () => {
          const now = performance.now();
          const cards = [...document.querySelectorAll(card)];
          mostCards = Math.max(mostCards, cards.length);
          const inView = cards.filter((el) => {
            const r = el.getBoundingClientRect();
            return r.bottom > 0 && r.top < window.innerHeight && r.height > 0;
          });
          if (firstCard === null && inView.length > 0) firstCard = now - start;
          if (loaded === null && bar().split(loadedText).length > loadedBefore) {
            loaded = now - start;
            statusText = bar();
          }
          if (plansReady === null && loaded !== null && inView.length > 0) {
            const drawn = inView.some((el) => el.querySelector(tile));
            const waiting = cards.some((el) => pending.some((text) => (el.textContent ?? '').includes(text)));
            if (drawn && !waiting) {
              plansReady = now - start;
              cardsAtReady = cards.length;
            }
          }
          if (loaded !== null && firstCard !== null && plansReady !== null) {
            clearTimeout(give);
            resolve();
          } else requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
      return { loaded, firstCard, plansReady, cardsAtReady, mostCards, statusText, start };
    },
    { title: SECTION, loadedText: LOADED, pending: PLAN_PENDING, card: CARD, tile: TILE, waitLoaded },
  );

const pageRecord = (workspace) => workspace.evaluate(() => ({ invokes: window.__bench.invokes, longTasks: window.__bench.longTasks }));

// The workspace's own start-up settles first: the media tools check ends (its status would
// otherwise cover the section's in the status bar, and its probes hold up the section's media
// reads), then the credits and the rest.
async function settled(workspace) {
  await workspace.getByRole('navigation', { name: '项目模块' }).waitFor({ timeout: 60000 });
  await workspace.locator('footer[aria-label="工作台状态"]', { hasText: MEDIA_READY }).waitFor({ timeout: 120000 });
  await workspace.waitForTimeout(2500);
}

async function freshWindow(workspace) {
  await workspace.reload();
  await settled(workspace);
}

function describeOpening(label, opening, record) {
  const since = (t) => t - opening.start;
  const byCommand = {};
  for (const { command } of record.invokes) byCommand[command] = (byCommand[command] ?? 0) + 1;
  console.log(
    `  ${label}: invokes ${record.invokes.length} (${Object.entries(byCommand)
      .sort((a, b) => b[1] - a[1])
      .map(([c, n]) => `${c} ${n}`)
      .join(', ')})`,
  );
  const answered = record.invokes.filter((i) => i.answeredAt !== null && since(i.at) <= opening.plansReady);
  const slowest = [...answered].sort((a, b) => b.answeredAt - b.at - (a.answeredAt - a.at)).slice(0, 5);
  if (answered.length > 0) {
    console.log(
      `  invokes up to the plans: first sent ${ms(Math.min(...answered.map((i) => since(i.at))))}, last answered ` +
        `${ms(Math.max(...answered.map((i) => since(i.answeredAt))))} after the click; slowest: ` +
        slowest
          .map((i) => {
            const paths = i.args?.relativePaths ?? i.args?.paths;
            const what = Array.isArray(paths) ? `${paths.length} files` : (i.args?.relativePath ?? i.args?.relativeDir ?? '');
            return `${i.command} ${what} ${ms(i.answeredAt - i.at)} (sent at ${ms(since(i.at))})`;
          })
          .join('; '),
    );
  }
  const long = record.longTasks.filter((t) => since(t.at) >= 0 && since(t.at) <= opening.plansReady + 1000);
  console.log(
    `  long tasks: ${long.length}, longest ${ms(Math.max(0, ...long.map((t) => t.duration)))}, sum ` +
      `${ms(long.reduce((a, t) => a + t.duration, 0))}: ${long.map((t) => `${t.duration.toFixed(0)}@${since(t.at).toFixed(0)}`).join(' ')}`,
  );
}

// A CPU profile of what `run` makes the page do: own time by function, and time on the stack for
// the section's own chunks, each with the first characters of its (minified) source.
async function profiled(context, workspace, label, run) {
  if (!PROFILE) return run();
  const cdp = await context.newCDPSession(workspace);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('Profiler.start');
  const result = await run();
  const { profile } = await cdp.send('Profiler.stop');
  const ids = new Map(profile.nodes.map((n) => [n.id, n]));
  const keyOf = (f) => `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}:${f.columnNumber + 1}`;
  const self = new Map();
  const deltas = profile.timeDeltas;
  profile.samples.forEach((id, i) => {
    const f = ids.get(id).callFrame;
    const entry = self.get(keyOf(f)) ?? { ms: 0, frame: f };
    entry.ms += (deltas[i + 1] ?? 0) / 1000;
    self.set(keyOf(f), entry);
  });
  const total = [...self.values()].reduce((a, e) => a + e.ms, 0);
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const inclusive = new Map();
  profile.samples.forEach((id, i) => {
    const seen = new Set();
    for (let at = id; at !== undefined; at = parent.get(at)) {
      const f = ids.get(at).callFrame;
      if (!/\/[^/]*(clips|Clips|groups|Groups)[^/]*\.js$/.test(f.url)) continue;
      const key = keyOf(f);
      if (seen.has(key)) continue;
      seen.add(key);
      const entry = inclusive.get(key) ?? { ms: 0, frame: f };
      entry.ms += (deltas[i + 1] ?? 0) / 1000;
      inclusive.set(key, entry);
    }
  });
  const sources = new Map();
  await cdp.send('Debugger.enable');
  const snippet = async (f) => {
    if (!f.scriptId || f.scriptId === '0') return '';
    if (!sources.has(f.scriptId)) {
      const source = await cdp.send('Debugger.getScriptSource', { scriptId: f.scriptId }).catch(() => ({ scriptSource: '' }));
      sources.set(f.scriptId, source.scriptSource);
    }
    const lines = sources.get(f.scriptId).split('\n');
    return (lines[f.lineNumber] ?? '').slice(f.columnNumber, f.columnNumber + 110).replace(/\s+/g, ' ');
  };
  console.log(`  profile of ${label}: ${total.toFixed(0)} ms sampled; most own time:`);
  for (const [key, { ms: own, frame }] of [...self.entries()].sort((a, b) => b[1].ms - a[1].ms).slice(0, 25)) {
    console.log(`    ${own.toFixed(1).padStart(7)} ms  ${key}  ${await snippet(frame)}`);
  }
  console.log(`  the section's own functions, time on the stack (callees included):`);
  for (const [key, { ms: all, frame }] of [...inclusive.entries()].sort((a, b) => b[1].ms - a[1].ms).slice(0, 30)) {
    console.log(`    ${all.toFixed(1).padStart(7)} ms  ${key}  ${await snippet(frame)}`);
  }
  await cdp.detach();
  return result;
}

// ---- the run -----------------------------------------------------------------------------------

const scratch = mkdtempSync(join(tmpdir(), 'quorvel-clips-bench-'));
const media = makeClipsMedia(join(scratch, 'media'));
const chromium = await launchChromium({ locale: 'zh-CN', viewport: { width: 1440, height: 900 } });
const cloud = await startFakeCloud(fakeCloudProgram);
const studio = await startStudio(program, { apiBaseUrl: cloud.baseUrl, prefix: 'quorvel-clips-bench-' });
console.log(machine());

let failed = false;
try {
  await chromium.browser.addInitScript(recordInvokes);
  const page = await chromium.browser.newPage();
  await page.goto(studio.url);
  await signIn(page);
  await page.getByText('还没有项目').waitFor({ timeout: 30000 });
  const project = await createProject(page, { projectName: NAME });
  const seeded = seedClipsProject(project.projectPath, NAME, media, { episodes: EPISODES, clips: CLIPS });
  await checkSignatures(scratch, project.projectPath, seeded);
  console.log(
    `project: ${seeded.episodes} episodes, ${seeded.shots} shots, ${seeded.groups} confirmed groups ` +
      `(${seeded.groupsGenerated} with a clip), ${seeded.pictures} pictures, ${seeded.voices} voices; signatures match the front end's`,
  );
  await page.reload();
  await page.getByRole('group', { name: NAME }).waitFor({ timeout: 30000 });
  const workspace = await openWorkspace(page, { name: NAME, timeout: 60000 });
  await settled(workspace);

  const rounds = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    if (round > 0) await freshWindow(workspace);
    const open = () => openSection(workspace);
    const opening = round === 1 ? await profiled(chromium.browser, workspace, 'the second opening', open) : await open();
    await workspace.waitForTimeout(1500);
    const record = await pageRecord(workspace);
    rounds.push(opening);
    const detail = /(\d+) 个分组｜(\d+) 个已生成/.exec(opening.statusText);
    console.log(
      `round ${round + 1}${round === 0 ? ' (section code fetched)' : ''}: "${LOADED}" ${ms(opening.loaded)}, first card ${ms(opening.firstCard)}, ` +
        `plans ready ${ms(opening.plansReady)} after the click (${ms(opening.plansReady - opening.loaded)} after the load); ` +
        `${opening.cardsAtReady} cards in the document then, at most ${opening.mostCards}; status: ${detail ? detail[0] : 'no count'}`,
    );
    if (detail && Number(detail[1]) !== seeded.groups) {
      console.log(`  the status counts ${detail[1]} groups, the project has ${seeded.groups} confirmed`);
      failed = true;
    }
    describeOpening(`round ${round + 1}`, opening, record);
  }
  await workspace.getByRole('navigation', { name: '项目模块' }).getByRole('button', { name: AWAY }).click();
  await workspace.waitForTimeout(1500);
  const again = await openSection(workspace, { waitLoaded: false });
  console.log(`coming back: first card ${ms(again.firstCard)}, plans ready ${ms(again.plansReady)} after the click`);

  const loaded = stats(rounds.map((r) => r.loaded));
  const plans = stats(rounds.map((r) => r.plansReady));
  const after = stats(rounds.map((r) => r.plansReady - r.loaded));
  console.log(`\ngoals (median of ${ROUNDS} openings; fastest and slowest in brackets):`);
  console.log(
    `  "${LOADED}" ≤ ${LOADED_BUDGET} ms after the click: ${ms(loaded.median)} (${ms(loaded.min)} – ${ms(loaded.max)}): ${verdict(loaded.median <= LOADED_BUDGET)}`,
  );
  console.log(
    `  the shown episode's plans ≤ ${PLANS_BUDGET} ms after "${LOADED}": ${ms(after.median)} (${ms(after.min)} – ${ms(after.max)}); ` +
      `${ms(plans.median)} after the click: ${verdict(after.median <= PLANS_BUDGET)}`,
  );
  console.log(`load average after: ${load()}`);
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  await chromium.close();
  await studio.stop();
  await cloud.stop();
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
