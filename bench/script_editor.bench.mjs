// Typing in the script review dialog's editor on a long script, in the real program through the
// browser bridge, the fake cloud and headless Chromium (not a timed test):
//   node bench/script_editor.bench.mjs build/src/quorvel build/tests/fake_cloud/qv_fake_cloud [keys, default 40]
// A 300,000-character Chinese script of 200 titled episodes (the generator of
// script_model.bench.mjs) is picked with "选择剧本" in a pipeline project's script section; the
// review dialog opens with the background marker and 200 split markers. Then `keys` letters are
// typed into the middle of the text twice: one key at a time, each once the page has settled,
// and at a fast typist's pace of a key every 120 ms. Per key the page records:
//   - input-to-paint: the browser's event timing of the keydown, from the key's event time to
//     the next paint after its handlers (reported from 16 ms up, in 8 ms steps; a key without an
//     entry counts as 16 ms);
//   - from the key's event time to the animation frame after the next one, a coarser bound;
//   - where the time goes before the frame: waiting for the main thread, the text area's own
//     editing, the page's input handling with the render it flushes, and the wait for the frame;
//   - when the marker highlight (the mirror behind the text area, which follows the text through
//     a deferred value) holds the new text.
// Median, p95 and slowest are printed, the goal (50 ms median input-to-paint) and the long tasks.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ms, stats } from './measure.mjs';
import { createProject, launchChromium, signIn, startFakeCloud, startStudio } from '../tests/e2e/support.mjs';
import { chineseScript, EPISODES } from './longScript.mjs';

const [program, fakeCloudProgram] = process.argv.slice(2);
const keys = Number(process.argv[4] ?? 40);
if (!program || !fakeCloudProgram) {
  console.error('usage: script_editor.bench.mjs <quorvel> <qv_fake_cloud> [keys]');
  process.exit(2);
}
const GOAL_MS = 50;
const text = chineseScript();

const scratch = mkdtempSync(join(tmpdir(), 'quorvel-editor-bench-'));
const source = join(scratch, '长剧本.txt');
writeFileSync(source, text);
const answers = join(scratch, 'dialog-answers.json');
writeFileSync(answers, JSON.stringify([source]));

const chromium = await launchChromium({ locale: 'zh-CN' });
const cloud = await startFakeCloud(fakeCloudProgram);
const studio = await startStudio(program, {
  apiBaseUrl: cloud.baseUrl,
  prefix: 'quorvel-editor-bench-',
  env: { QUORVEL_BRIDGE_DIALOG_ANSWERS: answers },
});


try {
  const page = await chromium.browser.newPage();
  await page.goto(studio.url);
  await signIn(page);
  await page.getByText('还没有项目').waitFor({ timeout: 20000 });
  await createProject(page, { projectName: '长剧本测速' });
  await page.reload();
  const opened = chromium.browser.waitForEvent('page', { timeout: 20000 });
  await page.getByRole('button', { name: '进入工作台' }).first().click({ timeout: 20000 });
  const workspace = await opened;
  await workspace.setViewportSize({ width: 1440, height: 900 });
  // The measuring hooks go in before the section is opened, so they see every task from here on.
  await workspace.evaluate(() => {
    const bench = { key: null, samples: [], longTasks: [], events: [] };
    window.__bench = bench;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) bench.longTasks.push(e.duration);
    }).observe({ type: 'longtask' });
    // The browser's own input-to-next-paint per key (16 ms and up, in 8 ms steps).
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (e.name === 'keydown') bench.events.push({ start: e.startTime, duration: e.duration });
    }).observe({ type: 'event', durationThreshold: 16 });
    window.addEventListener('keydown', (event) => (bench.key = { start: event.timeStamp, keydown: performance.now() }), true);
    window.addEventListener('input', (event) => {
      const area = event.target;
      if (!(area instanceof HTMLTextAreaElement) || !bench.key) return;
      const sample = { ...bench.key, input: performance.now(), handled: 0, frame: 0, twoFrames: 0, mirror: 0 };
      bench.key = null;
      bench.samples.push(sample);
      requestAnimationFrame(() => {
        sample.frame = performance.now();
        requestAnimationFrame(() => (sample.twoFrames = performance.now()));
      });
      // The highlight layer behind the area has caught up when it holds the area's text (and the
      // line feed that keeps its last line); one that has not after 300 frames counts as never.
      const mirror = area.parentElement?.querySelector('[aria-hidden]');
      let frames = 0;
      const probe = () => {
        frames += 1;
        if (!mirror || mirror.textContent === `${area.value}\n`) sample.mirror = performance.now();
        else if (frames > 300) sample.mirror = Number.POSITIVE_INFINITY;
        else setTimeout(() => requestAnimationFrame(probe), 0);
      };
      setTimeout(() => requestAnimationFrame(probe), 0);
    }, true);
    // On the way back up, after the page's own handler and the render it flushes at its end.
    window.addEventListener('input', () => {
      const last = bench.samples.at(-1);
      if (last && !last.handled) last.handled = performance.now();
    });
  });

  await workspace.getByRole('button', { name: '剧本导入' }).click({ timeout: 30000 });
  await workspace.getByText('暂无分拆剧本文件').waitFor({ timeout: 20000 });
  const pickedAt = Date.now();
  await workspace.getByRole('button', { name: '选择剧本' }).click();
  const review = workspace.getByRole('dialog', { name: '确认拆分方式' });
  await review.waitFor({ timeout: 30000 });
  const markers = review.getByTestId('script-split-marker');
  const area = review.getByRole('textbox', { name: '剧本正文' });
  const end = Date.now() + 60000;
  while ((await markers.count()) !== EPISODES && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
  const markerCount = await markers.count();
  const loaded = await area.inputValue();
  console.log(
    `review dialog: ${loaded.length} characters, ${markerCount} split markers, open ${Date.now() - pickedAt} ms after "选择剧本"`,
  );
  if (markerCount !== EPISODES) throw new Error(`expected ${EPISODES} split markers, saw ${markerCount}`);

  // The caret in the middle of the text (inside episode 100), scrolled into view.
  await area.evaluate((el) => {
    el.focus();
    const at = el.value.indexOf('第100集');
    const lineEnd = el.value.indexOf('\n', el.value.indexOf('\n', at) + 1);
    el.setSelectionRange(lineEnd, lineEnd);
  });
  const settled = () =>
    workspace.evaluate(
      () =>
        new Promise((resolve) => {
          const check = () => {
            const last = window.__bench.samples.at(-1);
            if (!last || (last.twoFrames && last.mirror)) setTimeout(resolve, 100);
            else setTimeout(check, 20);
          };
          check();
        }),
    );
  const reset = () =>
    workspace.evaluate(() => Object.assign(window.__bench, { key: null, samples: [], longTasks: [], events: [] }));
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  const report = async (title) => {
    const result = await workspace.evaluate(() => window.__bench);
    const samples = result.samples;
    if (samples.length !== keys) throw new Error(`typed ${keys} keys, saw ${samples.length} input events`);
    // Keys whose paint came within 16 ms have no event timing entry.
    const paint = samples.map((s) => result.events.find((e) => Math.abs(e.start - s.start) < 1)?.duration ?? 16);
    const rows = [
      ['input-to-paint (event timing)', paint],
      ['keydown to two frames on', samples.map((s) => s.twoFrames - s.start)],
      ['  wait before keydown runs', samples.map((s) => s.keydown - s.start)],
      ['  keydown to input (editing)', samples.map((s) => s.input - s.keydown)],
      ['  input handlers and render', samples.map((s) => s.handled - s.input)],
      ['  to the next frame start', samples.map((s) => s.frame - s.handled)],
      ['keydown to highlight caught up', samples.map((s) => s.mirror - s.start)],
    ];
    console.log(`\n${title}`);
    for (const [label, values] of rows) {
      const { median, p95, max } = stats(values);
      const goal = label.startsWith('input-to-paint') ? `  ${median <= GOAL_MS ? 'within' : 'OVER'} the ${GOAL_MS} ms goal (median)` : '';
      console.log(`  ${label.padEnd(32)} median ${ms(median).padStart(8)}, p95 ${ms(p95).padStart(8)}, max ${ms(max).padStart(8)}${goal}`);
    }
    const long = result.longTasks;
    console.log(`  long tasks: ${long.length}` + (long.length ? ` (median ${ms(stats(long).median)}, longest ${ms(stats(long).max)})` : ''));
  };

  console.log(`${keys} keys, Chromium ${chromium.browser.browser()?.version() ?? ''}`);
  // Two warm-up keys, then one key at a time, each once the previous one has settled (frames
  // drawn and the highlight caught up).
  for (let i = 0; i < 2; i += 1) {
    await workspace.keyboard.press('x');
    await settled();
  }
  await reset();
  for (let i = 0; i < keys; i += 1) {
    await workspace.keyboard.press(letters[i % letters.length]);
    await settled();
  }
  await report('one key at a time, each after the page settled');
  // A fast typist: a key every 120 ms, whether or not the highlight has caught up.
  await reset();
  for (let i = 0; i < keys; i += 1) {
    const next = Date.now() + 120;
    await workspace.keyboard.press(letters[i % letters.length]);
    await new Promise((r) => setTimeout(r, Math.max(0, next - Date.now())));
  }
  await settled();
  await report('a key every 120 ms');
  const typed = (await area.inputValue()).length - loaded.length;
  if (typed !== 2 * keys + 2) throw new Error(`typed ${2 * keys + 2} keys, the text grew by ${typed}`);

  // The floor: the same keys in a bare text area holding the same text, on a blank page of the
  // same browser, with no page script.
  const bare = await chromium.browser.newPage();
  await bare.setViewportSize({ width: 1440, height: 900 });
  await bare.setContent('<textarea style="width:760px;height:540px;font:14px/24px monospace;white-space:pre-wrap"></textarea>');
  const floor = await bare.evaluate(async ([value, count]) => {
    const area = document.querySelector('textarea');
    area.value = value;
    area.focus();
    const at = value.indexOf('\n', value.indexOf('\n', value.indexOf('第100集')) + 1);
    area.setSelectionRange(at, at);
    const events = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (e.name === 'keydown') events.push(e.duration);
    }).observe({ type: 'event', durationThreshold: 16 });
    const editing = [];
    let down = 0;
    window.addEventListener('keydown', () => (down = performance.now()), true);
    window.addEventListener('input', () => editing.push(performance.now() - down), true);
    window.__floor = { events, editing };
    return count;
  }, [text, keys]);
  for (let i = 0; i < floor; i += 1) {
    await bare.keyboard.press(letters[i % letters.length]);
    await bare.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 100)))));
  }
  const bareResult = await bare.evaluate(() => window.__floor);
  const barePaint = [...bareResult.events, ...Array(Math.max(0, keys - bareResult.events.length)).fill(16)];
  console.log(`\nthe same keys in a bare text area on a blank page`);
  console.log(`  input-to-paint (event timing)    median ${ms(stats(barePaint).median).padStart(8)}, p95 ${ms(stats(barePaint).p95).padStart(8)}`);
  console.log(`  keydown to input (editing)       median ${ms(stats(bareResult.editing).median).padStart(8)}, p95 ${ms(stats(bareResult.editing).p95).padStart(8)}`);
} finally {
  await chromium.close();
  await studio.stop();
  await cloud.stop();
  rmSync(scratch, { recursive: true, force: true });
}
