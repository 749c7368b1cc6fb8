// The storyboard-script and shot-picture sections of a large reference-image project, in the real
// program through the browser bridge, the fake cloud and headless Chromium (not a timed test):
//   node bench/reference_flow_sections.bench.mjs build/src/quorvel build/tests/fake_cloud/qv_fake_cloud [parts 40] [shots per part 50] [rounds 3]
// A '参考生图' project seeded by bench/referenceFlowSeed.mjs: 40 storyboard parts of 50 shots
// (2,000 shots), their scene-prop lists, reference pictures and a shot picture for every other
// shot. For each section, in its workspace window, the page measures:
//   - first card: from the click on the section to its first shot card inside the viewport (a
//     frame-by-frame check), and to the section's load message in the status bar, in `rounds`
//     freshly reloaded windows (no page memory; the first round also fetches the section's code);
//   - scrolling the whole list top to bottom at 120 px per frame: frame times (deltas between
//     animation frames: median, p95, slowest), the long tasks, the cards in the document at most.
import { recordInvokes } from "./invokeRecorder.mjs";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { load, machine, ms, stats, verdict } from "./measure.mjs";
import { makePicture, seedReferenceFlowProject } from "./referenceFlowSeed.mjs";
import {
  createProject,
  launchChromium,
  openWorkspace,
  signIn,
  startFakeCloud,
  startStudio,
} from "../tests/e2e/support.mjs";

const [program, fakeCloudProgram, ...counts] = process.argv
  .slice(2)
  .filter((a) => !a.startsWith("--"));
if (!program || !fakeCloudProgram) {
  console.error(
    "usage: reference_flow_sections.bench.mjs <quorvel> <qv_fake_cloud> [parts 40] [shots per part 50] [rounds 3]",
  );
  process.exit(2);
}
const PARTS = Number(counts[0] ?? 40);
const SHOTS_PER_PART = Number(counts[1] ?? 50);
const ROUNDS = Number(counts[2] ?? 3);
const NAME = "参考生图测速";
const MEDIA_READY = "本地媒体工具已就绪";
const SCROLL_STEP = 120;
const FIRST_CARD_BUDGET = 1500;
const FRAME_P95_BUDGET = 33;
const SECTIONS = [
  {
    title: "分镜脚本生成",
    loadedText: "分镜脚本已加载",
    card: 'article[data-testid="script-shot"]',
  },
  {
    title: "分镜图片生成",
    loadedText: "参考生图分镜文件读取完成",
    card: 'article[data-testid="shot-picture-card"]',
  },
];


// The workspace's own start-up settles first (the media tools check, the credits).
async function settled(workspace) {
  await workspace
    .getByRole("navigation", { name: "项目模块" })
    .waitFor({ timeout: 60000 });
  await workspace
    .locator('footer[aria-label="工作台状态"]', { hasText: MEDIA_READY })
    .waitFor({ timeout: 120000 });
  await workspace.waitForTimeout(2500);
}

// Clicks the section in the page itself and checks every animation frame for its first card
// inside the viewport and its load message in the status bar; then how many shots the list holds.
const openSection = (workspace, section) =>
  workspace.evaluate(async ({ title, loadedText, card }) => {
    const nav = document.querySelector('nav[aria-label="项目模块"]');
    const button = [...(nav?.querySelectorAll("button") ?? [])].find((b) =>
      (b.textContent ?? "").includes(title),
    );
    if (!button) throw new Error(`no section button ${title}`);
    const bar = () =>
      document.querySelector('footer[aria-label="工作台状态"]')?.textContent ??
      "";
    const loadedBefore = bar().split(loadedText).length;
    window.__bench.invokes = [];
    window.__bench.longTasks = [];
    const start = performance.now();
    button.click();
    let firstCard = null;
    let loaded = null;
    let mostCards = 0;
    await new Promise((resolve, reject) => {
      const give = setTimeout(
        () =>
          reject(
            new Error(
              `within 120 s: first card ${firstCard === null ? "not seen" : "seen"}, "${loadedText}" ${loaded === null ? "not seen" : "seen"}`,
            ),
          ),
        120000,
      );
      const frame = () => {
        const now = performance.now();
        const cards = [...document.querySelectorAll(card)];
        mostCards = Math.max(mostCards, cards.length);
        if (
          firstCard === null &&
          cards.some((el) => {
            const r = el.getBoundingClientRect();
            return r.bottom > 0 && r.top < window.innerHeight && r.height > 0;
          })
        ) {
          firstCard = now - start;
        }
        if (loaded === null && bar().split(loadedText).length > loadedBefore)
          loaded = now - start;
        if (firstCard !== null && loaded !== null) {
          clearTimeout(give);
          resolve();
        } else requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    await new Promise((r) => setTimeout(r, 1000));
    const setSize = document
      .querySelector(`li[aria-setsize]:has(${card})`)
      ?.getAttribute("aria-setsize");
    return {
      firstCard,
      loaded,
      mostCards,
      listed: setSize
        ? Number(setSize)
        : document.querySelectorAll(card).length,
      longTasks: window.__bench.longTasks.map((t) => ({
        duration: t.duration,
        at: t.at - start,
      })),
      invokes: window.__bench.invokes.length,
    };
  }, section);

// Scrolls the section's list top to bottom at `step` px a frame, from the scroller its cards are in.
const scrollSection = (workspace, card) =>
  workspace.evaluate(
    async ({ card: selector, step }) => {
      const first = document.querySelector(selector);
      if (!first) throw new Error("no card");
      let scroller = first.parentElement;
      while (scroller) {
        const overflow = getComputedStyle(scroller).overflowY;
        if (
          (overflow === "auto" || overflow === "scroll") &&
          scroller.scrollHeight > scroller.clientHeight + 1
        )
          break;
        scroller = scroller.parentElement;
      }
      if (!scroller) throw new Error("nothing scrolls");
      scroller.scrollTop = 0;
      await new Promise((r) => setTimeout(r, 500));
      window.__bench.longTasks = [];
      const deltas = [];
      let maxCards = 0;
      let lastId = "";
      const started = performance.now();
      await new Promise((resolve) => {
        let last = performance.now();
        const frame = (now) => {
          deltas.push(now - last);
          last = now;
          const cards = document.querySelectorAll(selector);
          maxCards = Math.max(maxCards, cards.length);
          if (
            scroller.scrollTop + scroller.clientHeight >=
            scroller.scrollHeight - 1
          ) {
            lastId =
              cards[cards.length - 1]?.getAttribute("data-scene-id") ??
              cards[cards.length - 1]?.getAttribute("aria-label") ??
              "";
            return resolve();
          }
          scroller.scrollTop += step;
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
      return {
        deltas: deltas.slice(1),
        duration: performance.now() - started,
        height: scroller.scrollHeight,
        maxCards,
        lastId,
        longTasks: window.__bench.longTasks.map((t) => t.duration),
      };
    },
    { card, step: SCROLL_STEP },
  );

const scratch = mkdtempSync(join(tmpdir(), "quorvel-reference-bench-"));
const picture = makePicture(scratch);
const chromium = await launchChromium({
  locale: "zh-CN",
  viewport: { width: 1440, height: 900 },
});
const cloud = await startFakeCloud(fakeCloudProgram);
const studio = await startStudio(program, {
  apiBaseUrl: cloud.baseUrl,
  prefix: "quorvel-reference-bench-",
});
console.log(machine());

let failed = false;
try {
  await chromium.browser.addInitScript(recordInvokes);
  const page = await chromium.browser.newPage();
  await page.goto(studio.url);
  await signIn(page);
  await page.getByText("还没有项目").waitFor({ timeout: 30000 });
  const project = await createProject(page, {
    projectName: NAME,
    projectType: "参考生图",
    projectMode: "解说模式",
  });
  const seeded = seedReferenceFlowProject(project.projectPath, NAME, picture, {
    parts: PARTS,
    shotsPerPart: SHOTS_PER_PART,
  });
  console.log(
    `project: ${seeded.parts} parts, ${seeded.shots} shots, ${seeded.shotPictures} shot pictures, ${seeded.pictures} reference pictures`,
  );
  await page.reload();
  await page.getByRole("group", { name: NAME }).waitFor({ timeout: 30000 });
  const workspace = await openWorkspace(page, { name: NAME, timeout: 60000 });
  await settled(workspace);

  const goals = [];
  for (const section of SECTIONS) {
    console.log(`\n${section.title}:`);
    const openings = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      if (round > 0) {
        await workspace.reload();
        await settled(workspace);
      }
      const opening = await openSection(workspace, section);
      openings.push(opening);
      const long = opening.longTasks.filter((t) => t.at >= 0);
      console.log(
        `  round ${round + 1}${round === 0 ? " (section code fetched)" : ""}: first card ${ms(opening.firstCard)}, "${section.loadedText}" ` +
          `${ms(opening.loaded)} after the click; ${opening.listed} shots listed, at most ${opening.mostCards} cards in the document; ` +
          `${opening.invokes} invokes; long tasks ${long.length}, longest ${ms(Math.max(0, ...long.map((t) => t.duration)))}`,
      );
      if (opening.listed !== seeded.shots) {
        console.log(
          `  the list holds ${opening.listed} shots, the project has ${seeded.shots}`,
        );
        failed = true;
      }
    }
    const scroll = await scrollSection(workspace, section.card);
    const frames = stats(scroll.deltas);
    console.log(
      `  scrolling ${scroll.height} px at ${SCROLL_STEP} px a frame: ${scroll.deltas.length} frames in ${ms(scroll.duration)}; ` +
        `frame median ${ms(frames.median)}, p95 ${ms(frames.p95)}, slowest ${ms(frames.max)}, ${scroll.deltas.filter((d) => d > 50).length} over 50 ms; ` +
        `long tasks ${scroll.longTasks.length} (longest ${ms(Math.max(0, ...scroll.longTasks))}); at most ${scroll.maxCards} cards in the document; last ${scroll.lastId}`,
    );
    const first = stats(openings.map((o) => o.firstCard));
    goals.push(
      `  ${section.title}: first card ≤ ${FIRST_CARD_BUDGET} ms: median ${ms(first.median)} (${ms(first.min)} – ${ms(first.max)}): ` +
        `${verdict(first.max <= FIRST_CARD_BUDGET)}; p95 scroll frame ≤ ${FRAME_P95_BUDGET} ms: ${ms(frames.p95)}: ${verdict(frames.p95 <= FRAME_P95_BUDGET)}`,
    );
  }
  console.log(
    `\ngoals (every round's first card; p95 of the whole-list scroll):\n${goals.join("\n")}`,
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
