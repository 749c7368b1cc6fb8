// Opens the bridge's first-line URL in headless Chromium, then from the page: one inline
// command, one task command, and the event the task emits. Exit 77 = skipped.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { launchChromium } from './support.mjs';

const driver = process.argv[2];
if (!driver) {
  console.error('usage: bridge.e2e.mjs <bridge driver>');
  process.exit(2);
}
const chromium = await launchChromium();
const bridge = spawn(driver, [], { stdio: ['ignore', 'pipe', 'inherit'] });
const url = await new Promise((resolve, reject) => {
  const lines = createInterface({ input: bridge.stdout });
  lines.once('line', resolve);
  bridge.once('exit', (code) => reject(new Error(`bridge exited with ${code}`)));
  setTimeout(() => reject(new Error('no URL from the bridge')), 15000);
});
let failed = false;
const browser = chromium.browser;
try {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  const result = await page.evaluate(async () => {
    const q = window.__QUORVEL_INTERNALS__;
    let heard;
    const event = new Promise((resolve) => { heard = resolve; });
    await q.listen('resource://progress', (e) => heard(e.payload));
    const label = q.metadata.currentWindow.label;
    const frames = await q.invoke('media_calculate_frame_count', { durationSeconds: 1, fps: 24 });
    const task = await q.invoke('get_init_error', {});
    const payload = await event;
    let refused = '';
    try { await q.invoke('no_such_command', {}); } catch (e) { refused = e; }
    return { label, frames, task, payload, refused };
  });
  console.log(JSON.stringify(result));
  const ok = result.label === 'main' && typeof result.frames === 'number' && result.task === 'task-ok' &&
    result.payload.phase === 'done' && result.refused === 'Command no_such_command not found';
  if (!ok) failed = true;
} catch (e) {
  console.error(e);
  failed = true;
} finally {
  await chromium.close();
  bridge.kill('SIGTERM');
}
process.exit(failed ? 1 : 0);
