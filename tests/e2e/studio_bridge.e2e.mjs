// Starts the real program with --bridge in a temporary home, opens its first-line URL in headless
// Chromium and checks the studio as a user would meet it: the embedded front end shows the
// sign-in page of a fresh start, setup has titled the main window, closing `main` with
// "minimize to tray" on keeps the program running, and with it off ends it with code 0.
// Exit 77 = skipped.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { launchChromium, temporaryHome } from './support.mjs';

const program = process.argv[2];
if (!program) {
  console.error('usage: studio_bridge.e2e.mjs <quorvel>');
  process.exit(2);
}
const chromium = await launchChromium({ locale: 'en-US' });
const { env, remove: removeHome } = temporaryHome('quorvel-studio-');
const studio = spawn(program, ['--bridge'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
const exited = new Promise((resolve) => studio.once('exit', (code, signal) => resolve({ code, signal })));
const url = await Promise.race([
  new Promise((resolve) => createInterface({ input: studio.stdout }).once('line', resolve)),
  exited.then((e) => { throw new Error(`the program exited before its address: ${JSON.stringify(e)}`); }),
  new Promise((_, reject) => setTimeout(() => reject(new Error('no address from the program')), 30000)),
]);
console.log(`address: ${url.replace(/token=[0-9a-f]+/, 'token=…')}`);

const browser = chromium.browser;
let failed = false;
const check = (ok, what) => {
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
  if (!ok) failed = true;
};
try {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  await page.getByRole('heading', { name: '登录', exact: true }).waitFor({ timeout: 20000 });
  check(true, 'the embedded front end shows the sign-in page of a fresh start');
  await page.waitForFunction(() => document.title === 'QuorVel Studio', null, { timeout: 10000 });
  check(true, 'setup titled the main window');

  // Minimize to tray is on by default: closing `main` hides it and the program keeps running.
  await page.evaluate(() => window.__QUORVEL_INTERNALS__.invoke('plugin:window|close', {}));
  const early = await Promise.race([exited, new Promise((r) => setTimeout(() => r(null), 1500))]);
  check(early === null, 'closing main with minimize-to-tray on keeps the program running');

  const answer = await page.evaluate(async () => {
    const q = window.__QUORVEL_INTERNALS__;
    const settings = await q.invoke('get_settings', {});
    settings.minimizeToTrayOnClose = false;
    await q.invoke('save_settings', { settings });
    let refused = '';
    try { await q.invoke('plugin:window|set_size', { width: 10, height: 10 }); } catch (e) { refused = String(e); }
    void q.invoke('plugin:window|close', {}).catch(() => {});
    return refused;
  });
  check(answer === 'Command plugin:window|set_size not allowed by ACL', `main may not resize itself (${answer})`);
  const end = await Promise.race([exited, new Promise((r) => setTimeout(() => r(null), 10000))]);
  check(end !== null && end.code === 0, `closing main with minimize-to-tray off ends the program with 0 (${JSON.stringify(end)})`);
  check(errors.length === 0, `no page errors (${errors.join('; ')})`);
} catch (e) {
  console.error(e);
  failed = true;
} finally {
  await chromium.close();
  if (studio.exitCode === null) studio.kill('SIGTERM');
  removeHome();
}
process.exit(failed ? 1 : 0);
