// The assets page with a large project, in the real program through the browser bridge, the fake
// cloud and headless Chromium (not a timed test):
//   node bench/assets_list.bench.mjs build/src/quorvel build/tests/fake_cloud/qv_fake_cloud [characters 700] [scenes 500] [props 300] [--no-compression]
// A pipeline project seeded by tests/e2e/assetsSeed.mjs: the asset lists, two storyboard parts
// naming a share of the assets, a picture for every other asset and a voice for every tenth
// character (copies of tiny FFmpeg media). In its workspace window the page measures:
//   - first card: from the click on "资产生成" to the first asset card inside the viewport (a
//     frame-by-frame check), and to "资产列表已加载" in the status bar (the load's end), once
//     on the first opening (full load, lists written back) and once on coming back (cached);
//   - invokes of the first load, by command, and how many `list_project_files` calls there
//     were and for how many distinct folder and extension pairs (the page's WebSocket, and its
//     fetch to the bridge's /ipc/<command>, are wrapped before any page script runs);
//   - scrolling the whole list top to bottom at 120 px per frame: frame times (deltas between
//     animation frames: median, p95, slowest, frames over 50 ms), the long tasks, the cards in
//     the document at most (virtualisation), the pictures drawn by the end.
import { recordInvokes } from './invokeRecorder.mjs';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { load, machine, ms, stats } from './measure.mjs';
import { makeMedia, seedLargeProject } from '../tests/e2e/assetsSeed.mjs';
import { createProject, launchChromium, signIn, startFakeCloud, startStudio } from '../tests/e2e/support.mjs';

const flags = process.argv.slice(2).filter((a) => a.startsWith('--'));
const [program, fakeCloudProgram, ...counts] = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const characters = Number(counts[0] ?? 700);
const scenes = Number(counts[1] ?? 500);
const props = Number(counts[2] ?? 300);
// --no-compression makes the page ask for plain answers (Accept-Encoding: identity). The bridge
// once Brotli-compressed its HTTP answers for a browser that accepted it; it no longer does, so
// both runs should now match.
const plainAnswers = flags.includes('--no-compression');
if (!program || !fakeCloudProgram) {
  console.error('usage: assets_list.bench.mjs <quorvel> <qv_fake_cloud> [characters] [scenes] [props] [--no-compression]');
  process.exit(2);
}
const NAME = '资产测速';
const SECTION = '资产生成';
const SCROLL_STEP = 120;


const scratch = mkdtempSync(join(tmpdir(), 'quorvel-assets-bench-'));
const media = makeMedia(scratch);
const chromium = await launchChromium({
  locale: 'zh-CN',
  viewport: { width: 1440, height: 900 },
  ...(plainAnswers ? { extraHTTPHeaders: { 'Accept-Encoding': 'identity' } } : {}),
});
const cloud = await startFakeCloud(fakeCloudProgram);
const studio = await startStudio(program, { apiBaseUrl: cloud.baseUrl, prefix: 'quorvel-assets-bench-' });
console.log(`answers: ${plainAnswers ? 'asked plain (Accept-Encoding: identity)' : 'as the browser asks (Accept-Encoding: gzip, deflate, br)'}`);
console.log(machine());

try {
  // Every invoke of every page, with its arguments and time, and the long tasks.
  await chromium.browser.addInitScript(recordInvokes);

  const page = await chromium.browser.newPage();
  await page.goto(studio.url);
  await signIn(page);
  await page.getByText('还没有项目').waitFor({ timeout: 30000 });
  const project = await createProject(page, { projectName: NAME });
  const seeded = seedLargeProject(project.projectPath, NAME, media, { characters, scenes, props });
  console.log(
    `project: ${seeded.assets} assets (${seeded.characters} characters, ${seeded.scenes} scenes, ${seeded.props} props), ` +
      `${seeded.pictures} pictures, ${seeded.voices} voices, two storyboard parts of 40 shots`,
  );
  await page.reload();
  const opened = chromium.browser.waitForEvent('page', { timeout: 30000 });
  await page.getByRole('button', { name: '进入工作台' }).first().click({ timeout: 30000 });
  const workspace = await opened;
  await workspace.getByRole('navigation', { name: '项目模块' }).waitFor({ timeout: 30000 });
  // Let the workspace's own start-up (media check, credits) settle first.
  await workspace.waitForTimeout(3000);

  // Clicks a section in the page itself and times, frame by frame, the first asset card inside
  // the viewport and "资产列表已加载" in the status bar.
  const openSection = (title) =>
    workspace.evaluate(
      async ({ title: wanted }) => {
        const nav = document.querySelector('nav[aria-label="项目模块"]');
        const button = [...(nav?.querySelectorAll('button') ?? [])].find((b) => (b.textContent ?? '').includes(wanted));
        if (!button) throw new Error(`no section button ${wanted}`);
        const bar = document.querySelector('footer[aria-label="工作台状态"]');
        const loadedBefore = (bar?.textContent ?? '').split('资产列表已加载').length;
        const start = performance.now();
        window.__bench.invokes = [];
        window.__bench.longTasks = [];
        button.click();
        let firstCard = null;
        let loaded = null;
        await new Promise((resolve, reject) => {
          const give = setTimeout(() => reject(new Error('no card or no "资产列表已加载" within 120 s')), 120000);
          const frame = () => {
            const now = performance.now();
            if (firstCard === null) {
              const card = [...document.querySelectorAll('article[data-testid="asset-card"]')].find((el) => {
                const r = el.getBoundingClientRect();
                return r.bottom > 0 && r.top < window.innerHeight && r.height > 0;
              });
              if (card) firstCard = now - start;
            }
            if (loaded === null && (document.querySelector('footer[aria-label="工作台状态"]')?.textContent ?? '').split('资产列表已加载').length > loadedBefore) {
              loaded = now - start;
            }
            if (firstCard !== null && loaded !== null) {
              clearTimeout(give);
              resolve();
            } else requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
        });
        return { firstCard, loaded, start };
      },
      { title },
    );

  // The first opening: a full load.
  const first = await openSection(SECTION);
  await workspace.waitForTimeout(3000);
  const load = await workspace.evaluate(() => ({ invokes: window.__bench.invokes, longTasks: window.__bench.longTasks }));
  const byCommand = {};
  for (const { command } of load.invokes) byCommand[command] = (byCommand[command] ?? 0) + 1;
  const listings = load.invokes.filter((i) => i.command === 'list_project_files');
  const pairs = new Set(listings.map((i) => `${i.args?.relativeDir}\n${i.args?.extension}`));
  const folders = new Set(listings.map((i) => i.args?.relativeDir));
  console.log(`first opening: first card on screen ${ms(first.firstCard)}, "资产列表已加载" ${ms(first.loaded)} after the click`);
  console.log(
    `  list_project_files: ${listings.length} calls for ${pairs.size} folder/extension pairs in ${folders.size} folders ` +
      `(within 3 s of the load: ${listings.filter((i) => i.at - first.start <= first.loaded + 3000).length})`,
  );
  const busiest = Object.entries(byCommand).sort((a, b) => b[1] - a[1]);
  console.log(`  invokes: ${load.invokes.length} (${busiest.map(([c, n]) => `${c} ${n}`).join(', ')})`);
  // Where the first load's time went: the invokes from the click, slowest first, and the
  // long tasks after the last answer.
  const since = (t) => t - first.start;
  const answered = load.invokes.filter((i) => i.answeredAt !== null && since(i.at) <= first.loaded);
  const lastAnswer = Math.max(0, ...answered.map((i) => since(i.answeredAt)));
  const slowest = [...answered].sort((a, b) => b.answeredAt - b.at - (a.answeredAt - a.at)).slice(0, 5);
  console.log(
    `  invokes of the load: first sent ${ms(Math.min(...answered.map((i) => since(i.at))))}, last answered ${ms(lastAnswer)} after the click; ` +
      `slowest: ${slowest.map((i) => `${i.command} ${i.args?.relativePath ?? i.args?.relativeDir ?? ''} ${ms(i.answeredAt - i.at)} (sent at ${ms(since(i.at))})`).join('; ')}`,
  );
  const after = load.longTasks.filter((t) => since(t.at) <= first.firstCard);
  console.log(`  long tasks up to the first card: ${after.map((t) => `${ms(t.duration)} at ${ms(since(t.at))}`).join(', ') || 'none'}`);
  const loadLong = load.longTasks.map((t) => t.duration);
  console.log(`  long tasks during the load: ${loadLong.length}, longest ${ms(Math.max(0, ...loadLong))}, sum ${ms(loadLong.reduce((a, b) => a + b, 0))}`);

  // Away and back: the cached page, then its quiet reload.
  await workspace.getByRole('navigation', { name: '项目模块' }).getByRole('button', { name: '剧本导入' }).click();
  await workspace.waitForTimeout(1500);
  const again = await openSection(SECTION);
  console.log(`coming back: first card on screen ${ms(again.firstCard)}, "资产列表已加载" ${ms(again.loaded)} after the click`);
  await workspace.waitForTimeout(3000);

  // Scrolling the whole list, top to bottom.
  const scroll = await workspace.evaluate(async (step) => {
    const list = document.querySelector('[data-testid="asset-list"]');
    if (!list) throw new Error('no asset list');
    let scroller = list;
    while (scroller && scroller.scrollHeight <= scroller.clientHeight + 1) scroller = scroller.parentElement;
    if (!scroller) throw new Error('nothing scrolls');
    scroller.scrollTop = 0;
    await new Promise((r) => setTimeout(r, 500));
    window.__bench.longTasks = [];
    const deltas = [];
    let maxCards = 0;
    const started = performance.now();
    await new Promise((resolve) => {
      let last = performance.now();
      const frame = (now) => {
        deltas.push(now - last);
        last = now;
        maxCards = Math.max(maxCards, document.querySelectorAll('article[data-testid="asset-card"]').length);
        if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) return resolve();
        scroller.scrollTop += step;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    const duration = performance.now() - started;
    await new Promise((r) => setTimeout(r, 1500));
    const images = [...document.querySelectorAll('[data-testid="asset-image-tile"] img')];
    return {
      deltas: deltas.slice(1),
      duration,
      height: scroller.scrollHeight,
      scrollerIsList: scroller === list,
      maxCards,
      longTasks: window.__bench.longTasks.map((t) => t.duration),
      imagesInDom: images.length,
      imagesDrawn: images.filter((img) => img.complete && img.naturalWidth > 0).length,
    };
  }, SCROLL_STEP);
  const frames = stats(scroll.deltas);
  console.log(
    `scrolling ${scroll.height} px (${scroll.scrollerIsList ? 'the list' : 'an outer container'}) at ${SCROLL_STEP} px a frame: ` +
      `${scroll.deltas.length} frames in ${ms(scroll.duration)}; frame time median ${ms(frames.median)}, p95 ${ms(frames.p95)}, ` +
      `slowest ${ms(frames.max)}, ${scroll.deltas.filter((d) => d > 50).length} frames over 50 ms`,
  );
  console.log(
    `  long tasks: ${scroll.longTasks.length}, longest ${ms(Math.max(0, ...scroll.longTasks))}; at most ${scroll.maxCards} cards in the document; ` +
      `at the bottom ${scroll.imagesDrawn} of ${scroll.imagesInDom} pictures in the document drawn`,
  );
  // The floor of one list read: the character list read alone, five times in a row.
  const reads = await workspace.evaluate(async ({ projectId, projectPath }) => {
    const times = [];
    let size = 0;
    for (let i = 0; i < 5; i += 1) {
      const start = performance.now();
      const text = await window.__QUORVEL_INTERNALS__.invoke('read_project_text_file', { projectId, relativePath: 'assets/script/step1_out.json' });
      times.push(performance.now() - start);
      size = text.length;
    }
    // The same bytes through the bridge's local-file responder: the transport without the command.
    const direct = [];
    const url = window.__QUORVEL_INTERNALS__.convertFileSrc(`${projectPath}/assets/script/step1_out.json`);
    for (let i = 0; i < 5; i += 1) {
      const start = performance.now();
      await (await fetch(url, { cache: 'no-store' })).text();
      direct.push(performance.now() - start);
    }
    return { times, size, direct };
  }, { projectId: project.id, projectPath: project.projectPath });
  console.log(`one read of step1_out.json (${reads.size} characters) alone: ${reads.times.map(ms).join(', ')}`);
  console.log(`  the same file through the local-file responder: ${reads.direct.map(ms).join(', ')}`);
  console.log(`load average after: ${load()}`);
} finally {
  await chromium.close();
  await studio.stop();
  await cloud.stop();
  rmSync(scratch, { recursive: true, force: true });
}
