// Nothing a user made is lost and a stopped merge does not come back, as a user meets them: the
// real program in the browser bridge with a temporary home, the fake cloud and headless
// Chromium, on one redraw project whose files are written straight into its folder (its videos
// and clips made by real FFmpeg, ./compositionSeed.mjs).
//
// 1. "删除视频" of an episode while the split records have one comma taken out: refused with a
//    message naming the file, the file's bytes and every episode file as they were. With the file
//    mended, the same deletion drops the episode's record and keeps the other three.
// 2. "视频片段合成": a merge of EP01 stopped with "停止合成" while its clips are being re-encoded,
//    and a new merge of EP01 started at once. The new one says it waits for the stopped one; the
//    status line does not read "正在合成" again until the stopped run has ended; the final
//    output/merged_videos/EP01.mp4 is one valid video of both clips.
// axe on each screen visited.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { flatClip, MERGED_DIR, probeStreams, SECTION as MERGE_SECTION } from './compositionSeed.mjs';
import { EPISODE_FILES, ORDER_FILE, PROJECT, SECTION as IMPORT_SECTION, SPLIT_RECORDS } from './redrawImportSeed.mjs';
import { withStudio } from './support.mjs';

const STEMS = ['EP01', 'EP02', 'EP03', 'EP04'];
const VIDEO_SIZE = { width: 320, height: 180 };
// Clips long enough that re-encoding them outlasts reading their sizes many times over; the flow
// waits for what the screen shows, never for a time.
const CLIP_SIZE = { width: 640, height: 360 };
const CLIP_SECONDS = 40;
const CLIPS = ['output/videos/EP01/GROUP01.mp4', 'output/videos/EP01/GROUP02.mp4'];
const WAITING = 'EP01 的上一次合成仍在写入文件，等待其结束后再合成';
// The status line of a one-episode merge as the episode starts: 2 %.
const EPISODE_START = /(^|\D)2%$/;
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

const place = (root, relative) => {
  const path = join(root, relative);
  mkdirSync(dirname(path), { recursive: true });
  return path;
};

const splitRecord = (stem, index) => ({
  id: `${stem}-${1700000000000 + index}`,
  sourcePath: `/sources/第${index + 1}集.mp4`,
  sourceFileName: `第${index + 1}集.mp4`,
  outputStem: stem,
  segmentSeconds: 300,
  minSegmentSeconds: 5,
  targetWidth: VIDEO_SIZE.width,
  targetHeight: VIDEO_SIZE.height,
  sourceDuration: 1,
  videoFileNames: [`${stem}.mp4`],
  relativePaths: [`redraw/videos/${stem}.mp4`],
  createdAt: '2026-01-01T00:00:00.000Z',
});

const VALID_RECORDS = `${JSON.stringify({ version: 1, updatedAt: '2026-01-01T00:00:00.000Z', records: STEMS.map(splitRecord) }, null, 2)}\n`;
// One comma taken out between two records, as a hand edit leaves it.
const DAMAGED_RECORDS = VALID_RECORDS.replace('  },\n    {', '  }\n    {');

function seed(project) {
  const root = project.projectPath;
  for (const stem of STEMS) {
    flatClip(place(root, EPISODE_FILES.video(stem)), { ...VIDEO_SIZE, seconds: 1 });
    writeFileSync(place(root, EPISODE_FILES.asr(stem)), `${JSON.stringify({ text: stem }, null, 2)}\n`);
  }
  writeFileSync(place(root, SPLIT_RECORDS), DAMAGED_RECORDS);
  writeFileSync(
    place(root, ORDER_FILE),
    `${JSON.stringify({ fileNames: STEMS.map((s) => `${s}.mp4`), updatedAt: '2026-01-01T00:00:00.000Z' }, null, 2)}\n`,
  );
  for (const clip of CLIPS) flatClip(place(root, clip), { ...CLIP_SIZE, seconds: CLIP_SECONDS });
}

await withStudio({
  browser: { viewport: { width: 1600, height: 1400 } },
  signIn: true,
  project: PROJECT,
  seed,
  workspace: { section: IMPORT_SECTION },
}, async ({ check, waitUntil, axe, step, workspace, project }) => {
  const root = project.projectPath;
  const at = (relative) => join(root, relative);
  const read = (relative) => readFileSync(at(relative), 'utf8');

  // What the window shows, in the order it shows it: each new toast and each new status line,
  // both read from one look at the page, so the order of the two kinds is the page's own. A toast
  // is new as an element (marked once seen), so a toast repeating one still shown is seen too.
  const seen = [];
  let watching = true;
  const look = () =>
    workspace.evaluate(() => {
      const clean = (text) => (text ?? '').replace(/\s+/g, ' ').trim();
      const fresh = [...document.querySelectorAll('[data-sonner-toast]:not([data-e2e-seen])')].filter((el) => clean(el.textContent));
      for (const el of fresh) el.setAttribute('data-e2e-seen', '');
      return {
        // The toaster lists the newest first: the ones new since the last look, oldest first.
        toasts: fresh.map((el) => clean(el.textContent)).reverse(),
        status: clean(document.querySelector('[data-testid="workspace-status-bar"] > div')?.textContent),
      };
    });
  const watcher = (async () => {
    let line = '';
    while (watching) {
      const { toasts, status } = await look().catch(() => ({ toasts: [], status: '' }));
      for (const text of toasts) seen.push({ kind: 'toast', text });
      if (status && status !== line) seen.push({ kind: 'status', text: status });
      line = status || line;
      await new Promise((r) => setTimeout(r, 50));
    }
  })();
  const seenAfter = (from, kind, start) => seen.slice(from).findIndex((e) => e.kind === kind && e.text.includes(start));
  const waitToSee = async (what, from, kind, start, timeout) => {
    await waitUntil(`${what}: ${kind} "${start}"`, async () => seenAfter(from, kind, start) >= 0, timeout);
    return from + seenAfter(from, kind, start);
  };

  try {
    // ---- 1. a damaged split-records file is never written over ----
    const importSection = workspace.getByRole('main', { name: IMPORT_SECTION });
    const list = importSection.getByRole('list', { name: '转绘视频列表', exact: true });
    const cards = list.locator(':scope > li');
    const card = (stem) => cards.filter({ has: workspace.getByRole('button', { name: stem, exact: true }) });
    const cardStems = async () => ((await cards.count()) === 0 ? [] : list.locator('[data-card-focus]').allTextContents());
    const deleteEpisode = async (stem) => {
      await card(stem).getByRole('button', { name: '更多操作', exact: true }).click();
      await workspace.getByRole('menuitem', { name: '删除视频', exact: true }).click();
      const confirm = workspace.getByRole('alertdialog', { name: '删除视频' });
      await confirm.waitFor({ timeout: 10000 });
      await confirm.getByRole('button', { name: '删除', exact: true }).click();
    };

    step('the episode list over a damaged split-records file');
    await waitUntil('four cards', async () => same(await cardStems(), STEMS), 60000);
    await axe(workspace, 'the video import section over a damaged split-records file');

    step('deleting EP02 with the split records damaged');
    let from = seen.length;
    await deleteEpisode('EP02');
    const refusedAt = await waitToSee('the refusal', from, 'toast', '删除 EP02.mp4 失败', 30000);
    const refusal = seen[refusedAt].text;
    check(refusal.includes(SPLIT_RECORDS), `the refusal names ${SPLIT_RECORDS} (${refusal})`);
    check(seenAfter(from, 'toast', '已删除 EP02.mp4') < 0, 'no "已删除 EP02.mp4"');
    check(read(SPLIT_RECORDS) === DAMAGED_RECORDS, 'the split-records file keeps its bytes');
    check(Object.values(EPISODE_FILES).slice(0, 2).every((file) => existsSync(at(file('EP02')))), "EP02's video and recognition are still there");
    check(same(await cardStems(), STEMS), 'the list still shows four episodes');
    await axe(workspace, 'the video import section after the refused deletion');

    step('deleting EP02 with the split records mended');
    writeFileSync(at(SPLIT_RECORDS), VALID_RECORDS);
    from = seen.length;
    await deleteEpisode('EP02');
    await waitToSee('the deletion', from, 'toast', '已删除 EP02.mp4', 30000);
    const records = JSON.parse(read(SPLIT_RECORDS)).records ?? [];
    check(
      same(records.map((r) => r.outputStem), ['EP01', 'EP03', 'EP04']) && records.every((r, i) => same(r, splitRecord(r.outputStem, [0, 2, 3][i]))),
      `EP02's record is dropped and the other three kept as they were (${records.map((r) => r.outputStem).join(', ')})`,
    );
    check(!existsSync(at(EPISODE_FILES.video('EP02'))), "EP02's video is gone");
    check(same(JSON.parse(read(ORDER_FILE)).fileNames, ['EP01.mp4', 'EP03.mp4', 'EP04.mp4']), 'the order file no longer lists EP02');
    await waitUntil('three cards', async () => same(await cardStems(), ['EP01', 'EP03', 'EP04']), 20000);

    // ---- 2. a stopped merge and a new merge of the same episode ----
    step('the merge section');
    await workspace.getByRole('navigation', { name: '项目模块' }).getByRole('button', { name: MERGE_SECTION }).click();
    const merge = workspace.getByRole('main', { name: MERGE_SECTION });
    const button = (name) => merge.getByRole('button', { name, exact: true });
    await merge.getByText('找到 2 个视频文件，共 1 集，已合成 0 集', { exact: true }).waitFor({ timeout: 60000 });
    await axe(workspace, 'the merge section of the redraw project');

    step('a merge of EP01 stopped while its clips are re-encoded');
    const firstFrom = seen.length;
    from = firstFrom;
    await button('开始合成').click();
    // A stopped merge ends when its running media commands do. On a busy machine they can end
    // before the next click, and the new merge then runs at once: that one is stopped in its turn
    // and started again, until a new merge meets a stopped one still writing (three tries).
    let stoppedAt = -1;
    let waitingAt = -1;
    for (let attempt = 1; attempt <= 3 && waitingAt < 0; attempt += 1) {
      // The episode's own step: its sizes are read and its clips are being re-encoded.
      await waitToSee('a merge under way', from, 'status', '正在合成 EP01', 60000);
      const stopClickedAt = seen.length;
      await button('停止合成').click();
      stoppedAt = await waitToSee('the stop', stopClickedAt, 'toast', '已请求停止当前视频合成任务', 10000);
      await button('开始合成').waitFor({ timeout: 5000 });
      check(await button('开始合成').isEnabled(), `after "停止合成" the section is idle at once (try ${attempt})`);
      await button('开始合成').click();
      await waitUntil(
        'the new merge waiting, or under way after the stopped one ended',
        async () => seenAfter(stoppedAt, 'toast', WAITING) >= 0 || seenAfter(stopClickedAt, 'toast', '已停止当前视频合成任务') >= 0,
        60000,
      );
      if (seenAfter(stoppedAt, 'toast', WAITING) >= 0) waitingAt = stoppedAt + seenAfter(stoppedAt, 'toast', WAITING);
      // The merge just started runs: it is the next one stopped.
      else from = stoppedAt + 1;
    }
    check(waitingAt >= 0, `the second merge says "${WAITING}"`);
    await waitToSee('the waiting on the status line', stoppedAt, 'status', WAITING, 30000);
    await axe(workspace, 'the merge section with a merge waiting for a stopped one');
    const endedAt = await waitToSee('the stopped merge reaching its check', stoppedAt, 'toast', '已停止当前视频合成任务', 240000);
    // The stopped merge's end lets the waiting one go on, and the toast is drawn a moment after
    // the status line changes: the new merge's first line (its episode's start) may come first.
    // The stopped merge's own progress never reads the start again: it only climbs from there.
    const merging = seen
      .slice(stoppedAt, endedAt)
      .filter((e) => e.kind === 'status' && e.text.includes('正在合成') && !EPISODE_START.test(e.text));
    check(
      merging.length === 0,
      `from the stop until the stopped merge ended, the status line never read "正在合成" (${merging.map((e) => e.text).join(' | ')})`,
    );
    check(waitingAt < endedAt, 'the second merge said it waits before the stopped one ended');
    const doneAt = await waitToSee('the second merge ending', endedAt, 'toast', '视频合成完成：1/1 集', 240000);
    check(seenAfter(firstFrom, 'toast', '视频合成失败') < 0, 'no merge failed');
    check(doneAt > endedAt, 'the second merge ended after the stopped one');

    const merged = probeStreams(at(`${MERGED_DIR}/EP01.mp4`));
    const videos = merged?.streams.filter((s) => s.type === 'video') ?? [];
    check(
      videos.length === 1 && videos[0].width === CLIP_SIZE.width && videos[0].height === CLIP_SIZE.height,
      `EP01.mp4 is one video stream at ${CLIP_SIZE.width}×${CLIP_SIZE.height} (${JSON.stringify(merged?.streams)})`,
    );
    check(
      Math.abs((merged?.duration ?? 0) - 2 * CLIP_SECONDS) <= 0.5,
      `EP01.mp4 holds both clips: ${2 * CLIP_SECONDS} ± 0.5 s (${merged?.duration})`,
    );
    await merge.getByText('找到 2 个视频文件，共 1 集，已合成 1 集', { exact: true }).waitFor({ timeout: 30000 });
    await axe(workspace, 'the merge section after the merge');
  } finally {
    watching = false;
    await watcher;
  }
});
