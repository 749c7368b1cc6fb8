// The project list with many projects, in the real program through the browser bridge and
// headless Chromium:
//   node bench/project_list.bench.mjs build/src/quorvel build/tests/fake_cloud/qv_fake_cloud [projects] [clips]
// Makes `projects` projects (500) with `clips` clips each (20, hard links of one 0.4 s FFmpeg
// clip) in a fresh temporary home, signs in, then measures on a reload:
//   - cards: from the moment the list answer reaches the page to every card in the document;
//   - scrolling while the statistics run: for 15 s the list scrolls a step every 100 ms; the
//     longest main-thread task and the longest gap between frames are reported.
import { recordInvokes } from './invokeRecorder.mjs';
import { execFileSync } from 'node:child_process';
import { linkSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium, startFakeCloud, startStudio } from '../tests/e2e/support.mjs';

const [program, fakeCloudProgram] = process.argv.slice(2);
const projectCount = Number(process.argv[4] ?? 500);
const clipCount = Number(process.argv[5] ?? 20);
if (!program || !fakeCloudProgram) {
  console.error('usage: project_list.bench.mjs <quorvel> <qv_fake_cloud> [projects] [clips]');
  process.exit(2);
}

const scratch = mkdtempSync(join(tmpdir(), 'quorvel-list-bench-'));
const clip = join(scratch, 'clip.mp4');
execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=10:duration=0.4', '-pix_fmt', 'yuv420p', '-y', clip]);

const chromium = await launchChromium({ locale: 'zh-CN' });
const cloud = await startFakeCloud(fakeCloudProgram);
const studio = await startStudio(program, { apiBaseUrl: cloud.baseUrl, prefix: 'quorvel-list-bench-' });
try {
  const page = await chromium.browser.newPage({ viewport: { width: 1440, height: 900 } });
  // Invokes and long tasks are recorded from the start.
  await page.addInitScript(recordInvokes);
  await page.goto(studio.url);
  await page.waitForFunction(() => window.__QUORVEL_INTERNALS__ !== undefined);
  console.log(`making ${projectCount} projects of ${clipCount} clips…`);
  const paths = await page.evaluate(async (count) => {
    const q = window.__QUORVEL_INTERNALS__;
    await q.invoke('quorvel_auth_login', { payload: { username: 'demo', password: 'secret-1' } });
    const made = [];
    for (let i = 0; i < count; i += 1) {
      const project = await q.invoke('create_project', {
        input: {
          projectName: `项目 ${i + 1}`,
          projectType: '精品流程--流水线模式',
          projectMode: '剧情模式',
          videoResolution: { name: '1280_720', width: 1280, height: 720, aspectRatio: '16:9', description: '横屏16:9' },
          style: { name: 'Ink' },
          scriptLanguage: '中文剧本',
          redrawTarget: '',
          redrawStylePrompt: '',
        },
      });
      made.push(project.projectPath);
    }
    return made;
  }, projectCount);
  for (const path of paths) {
    const dir = join(path, 'output', 'videos', 'ep01');
    mkdirSync(dir, { recursive: true });
    for (let c = 0; c < clipCount; c += 1) linkSync(clip, join(dir, `shot_${String(c + 1).padStart(2, '0')}.mp4`));
  }

  await page.reload();
  await page.waitForFunction((count) => document.querySelectorAll('[role="group"]').length >= count, projectCount, {
    timeout: 120000,
    polling: 'raf',
  });
  const cardsAt = await page.evaluate(() => performance.now());
  const listAt = await page.evaluate(() =>
    Math.max(...window.__bench.invokes.filter((e) => e.command === 'list_projects' && e.answeredAt !== null).map((e) => e.answeredAt)),
  );
  console.log(`cards: ${projectCount} cards ${(cardsAt - listAt).toFixed(0)} ms after the list answer`);

  const scroll = await page.evaluate(async () => {
    window.__bench.longTasks = [];
    let last = performance.now();
    let worstGap = 0;
    let running = true;
    const frame = (now) => {
      worstGap = Math.max(worstGap, now - last);
      last = now;
      if (running) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    const end = performance.now() + 15000;
    let direction = 1;
    while (performance.now() < end) {
      window.scrollBy(0, direction * 400);
      if (window.scrollY + window.innerHeight >= document.body.scrollHeight - 2) direction = -1;
      if (window.scrollY <= 0) direction = 1;
      await new Promise((r) => setTimeout(r, 100));
    }
    running = false;
    const counted = [...document.querySelectorAll('[role="group"]')].filter((card) => !card.textContent.includes('统计中...')).length;
    const probes = window.__bench.invokes.filter((e) => e.command === 'media_get_duration' && e.answeredAt !== null).length;
    const long = window.__bench.longTasks.map((t) => t.duration);
    return { worstGap, longest: Math.max(0, ...long), longTasks: long.length, counted, probes };
  });
  console.log(
    `scrolling 15 s while statistics run: longest task ${scroll.longest.toFixed(0)} ms, ${scroll.longTasks} tasks over 50 ms, ` +
      `longest frame gap ${scroll.worstGap.toFixed(0)} ms; ${scroll.counted} of ${projectCount} cards had their statistics by then ` +
      `(${scroll.probes} duration probes answered)`,
  );
} finally {
  await chromium.close();
  await studio.stop();
  await cloud.stop();
  rmSync(scratch, { recursive: true, force: true });
}
