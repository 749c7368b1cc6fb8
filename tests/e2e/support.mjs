// What the end-to-end scripts share: headless Chromium through playwright-core (or the skip
// code 77 when either is missing), and a temporary home for the program under test.
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const SKIP = 77;
const chromiumPath = '/usr/bin/chromium';

// Debian's Chromium, headless, with a fresh profile; close() also removes the profile.
export async function launchChromium(options = {}) {
  let playwright;
  try {
    playwright = await import('playwright-core');
  } catch {
    console.log('playwright-core is not installed (npm ci in tests/e2e): skipped');
    process.exit(SKIP);
  }
  if (!existsSync(chromiumPath)) {
    console.log('no Chromium: skipped');
    process.exit(SKIP);
  }
  const profile = mkdtempSync(join(tmpdir(), 'quorvel-chromium-'));
  // A fresh --user-data-dir, given the way playwright takes it.
  const browser = await playwright.chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    ...options,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A temporary home and the environment that points the program at it (never the real one).
export function temporaryHome(prefix, extra = {}) {
  const home = mkdtempSync(join(tmpdir(), prefix));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    LANG: 'C.UTF-8',
    ...extra,
  };
  delete env.QUORVEL_TEST_HOME;
  return {
    home,
    env,
    remove() { rmSync(home, { recursive: true, force: true }); },
  };
}

// The runtime directory a desktop session needs (private to the user), inside the home.
export function runtimeDir(home) {
  const dir = join(home, 'run');
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  return dir;
}

// axe-core on what the page shows now: the violations of impact "serious" or "critical". The
// script is evaluated through the debugging protocol, which the page's script policy allows.
export async function seriousAccessibilityViolations(page) {
  const { readFileSync } = await import('node:fs');
  const { createRequire } = await import('node:module');
  const source = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  await page.evaluate(source);
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

// Starts the program with --bridge in a temporary home and gives its first-line address.
export async function startBridgeProgram(program, spawn, createInterface, env) {
  const studio = spawn(program, ['--bridge'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => studio.once('exit', (code, signal) => resolve({ code, signal })));
  const url = await Promise.race([
    new Promise((resolve) => createInterface({ input: studio.stdout }).once('line', resolve)),
    exited.then((e) => { throw new Error(`the program exited before its address: ${JSON.stringify(e)}`); }),
    new Promise((_, reject) => setTimeout(() => reject(new Error('no address from the program')), 30000)),
  ]);
  return { studio, exited, url };
}
