// Starts the real program with --bridge in a temporary home, opens its first-line URL in headless
// Chromium and checks the studio as a user would meet it: the embedded front end shows the
// sign-in page of a fresh start, setup has titled the main window, closing `main` with
// "minimize to tray" on keeps the program running, and with it off ends it with code 0.
// Exit 77 = skipped.
import { withStudio } from './support.mjs';

await withStudio({
  cloud: false,
  browser: { locale: 'en-US' },
  studio: { prefix: 'quorvel-studio-' },
}, async ({ check, page, studio }) => {
  const { exited } = studio;
  console.log(`address: ${studio.url.replace(/token=[0-9a-f]+/, 'token=…')}`);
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
});
