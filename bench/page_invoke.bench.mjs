// Invoke round trip from page script through the loopback bridge in headless Chromium:
// JS -> HTTP -> dispatcher -> HTTP -> JS, for a trivial inline and a trivial task command.
//   node bench/page_invoke.bench.mjs build/tests/e2e/qv_e2e_bridge_driver
// Needs `npm ci` in tests/e2e (playwright-core) and Debian's chromium.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { launchChromium } from '../tests/e2e/support.mjs';

const driver = process.argv[2];
const rounds = Number(process.argv[3] ?? 2000);
const chromium = await launchChromium();
const bridge = spawn(driver, [], { stdio: ['ignore', 'pipe', 'inherit'] });
const url = await new Promise((resolve) => createInterface({ input: bridge.stdout }).once('line', resolve));
const browser = chromium.browser;
try {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  for (const [name, command, args] of [
    ['inline (media_calculate_frame_count)', 'media_calculate_frame_count', { durationSeconds: 1, fps: 24 }],
    ['task (get_migration_result)', 'get_migration_result', {}],
  ]) {
    const times = await page.evaluate(async ({ command, args, rounds }) => {
      const q = window.__QUORVEL_INTERNALS__;
      for (let i = 0; i < 200; i++) await q.invoke(command, args);
      const out = [];
      for (let i = 0; i < rounds; i++) {
        const t0 = performance.now();
        await q.invoke(command, args);
        out.push(performance.now() - t0);
      }
      return out;
    }, { command, args, rounds });
    times.sort((a, b) => a - b);
    const at = (p) => times[Math.min(times.length - 1, Math.floor(p * times.length))];
    console.log(`${name}: median ${at(0.5).toFixed(3)} ms, p95 ${at(0.95).toFixed(3)} ms over ${rounds}`);
  }
} finally {
  await chromium.close();
  bridge.kill('SIGTERM');
}
