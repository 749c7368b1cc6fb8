// A workspace section's chunk: from choosing the section to its screen painted, the first time
// (the chunk is fetched and run) and again (already loaded). The real program in the browser
// bridge with the fake cloud and headless Chromium, in a fresh temporary home:
//   node bench/section_chunks.bench.mjs build/src/quorvel build/tests/fake_cloud/qv_fake_cloud [rounds, default 5] [--no-compression]
// The bridge's HTTP server compresses what it serves with Brotli for a browser that accepts it, a
// desktop window's scheme never does; --no-compression makes the page ask for plain files, as a
// desktop window has them.
// The workspace window of one pipeline project is opened once with the browser's cache off; each
// round reloads it and chooses "剧本导入", then "资产生成" (the largest section chunk), then
// "剧本导入" again. The time is the click to the
// animation frame after the one in which the section's screen stands in the document without the
// loading state; the chunk's own fetch is the browser's resource timing of its file.
import { createProject, launchChromium, signIn, startFakeCloud, startStudio } from '../tests/e2e/support.mjs';

const flags = process.argv.slice(2).filter((arg) => arg.startsWith('--'));
const [program, fakeCloudProgram, roundsArg] = process.argv.slice(2).filter((arg) => !arg.startsWith('--'));
if (!program || !fakeCloudProgram) {
  console.error('usage: section_chunks.bench.mjs <quorvel> <qv_fake_cloud> [rounds] [--no-compression]');
  process.exit(2);
}
const rounds = Number(roundsArg ?? 5);

// Clicks the section's button in the page and waits for its screen, painted.
function chooseSection(page, name, kind) {
  return page.evaluate(
    ({ name, kind }) =>
      new Promise((resolve, reject) => {
        const buttons = [...document.querySelectorAll('button')];
        const button = buttons.find((b) => b.textContent?.trim() === name) ?? buttons.find((b) => b.textContent?.includes(name));
        if (!button) return reject(new Error(`no button ${name}`));
        const start = performance.now();
        button.click();
        const ready = () => {
          const screen = document.querySelector(`[data-section-screen="${kind}"]`);
          return screen && !screen.querySelector('[data-chunk-loading]') && screen.childElementCount > 0;
        };
        const poll = () => {
          if (!ready()) return requestAnimationFrame(poll);
          requestAnimationFrame(() => resolve(performance.now() - start));
        };
        poll();
      }),
    { name, kind },
  );
}

const chunkTiming = (page, prefix) =>
  page.evaluate((prefix) => {
    const entry = performance
      .getEntriesByType('resource')
      .find((e) => new URL(e.name).pathname.split('/').pop().startsWith(`${prefix}-`));
    return entry ? Math.round(entry.duration) : null;
  }, prefix);

const plain = flags.includes('--no-compression');
const chromium = await launchChromium({ locale: 'zh-CN', ...(plain ? { extraHTTPHeaders: { 'Accept-Encoding': 'identity' } } : {}) });
console.log(`files: ${plain ? 'plain (Accept-Encoding: identity)' : 'as the bridge serves them (Brotli)'}`);
const cloud = await startFakeCloud(fakeCloudProgram);
const studio = await startStudio(program, { apiBaseUrl: cloud.baseUrl, prefix: 'quorvel-bench-sections-' });
const results = { first: [], assets: [], again: [], scriptFetch: [], assetsFetch: [] };
try {
  const page = await chromium.browser.newPage();
  await page.goto(studio.url);
  await signIn(page);
  await page.getByText('还没有项目').waitFor({ timeout: 30000 });
  await createProject(page, { projectName: '分块测量' });
  await page.reload();
  const opened = chromium.browser.waitForEvent('page', { timeout: 30000 });
  await page.getByRole('button', { name: '进入工作台' }).first().click({ timeout: 30000 });
  const workspace = await opened;
  const cdp = await chromium.browser.newCDPSession(workspace);
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  for (let round = 0; round < rounds; round++) {
    if (round > 0) await workspace.reload();
    await workspace.getByRole('button', { name: '剧本导入' }).waitFor({ timeout: 30000 });
    const first = await chooseSection(workspace, '剧本导入', 'script-import');
    const assets = await chooseSection(workspace, '资产生成', 'assets');
    const again = await chooseSection(workspace, '剧本导入', 'script-import');
    const scriptFetch = await chunkTiming(workspace, 'script');
    const assetsFetch = await chunkTiming(workspace, 'assets');
    for (const [key, value] of Object.entries({ first, assets, again, scriptFetch, assetsFetch })) results[key].push(value);
    console.log(
      `round ${round + 1}: script section ${first.toFixed(0)} ms (chunk fetch ${scriptFetch} ms), assets section ${assets.toFixed(0)} ms ` +
        `(chunk fetch ${assetsFetch} ms), script section again ${again.toFixed(0)} ms`,
    );
  }
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  console.log(
    `median: script section ${median(results.first).toFixed(0)} ms, assets section ${median(results.assets).toFixed(0)} ms, ` +
      `again ${median(results.again).toFixed(0)} ms; chunk fetch: script ${median(results.scriptFetch)} ms, assets ${median(results.assetsFetch)} ms`,
  );
} finally {
  await chromium.close();
  await studio.stop();
  await cloud.stop();
}
