// Many windows through the bridge at once: the real program, the fake cloud, headless Chromium.
// Eight windows are open together (the main window, the credit ledger and six more); every one
// receives an event emitted to it and answers an invoke while all are busy at once, none left
// waiting on the others (the times are printed; speed is measured in bench/, not judged here).
// Then the ledger's tab is closed in the browser: its window goes after the bridge's grace, and
// choosing "积分明细" again opens it anew.
import { withStudio } from './support.mjs';

const OTHERS = 6;

await withStudio({ signIn: true, studio: { prefix: 'quorvel-windows-' } }, async (ctx) => {
  const { check, waitUntil, browser: context, page: main, popup, invoke, windows: windowList } = ctx;
  const openCredits = async (page) => {
    await page.bringToFront();
    await page.getByRole('button', { name: /demo/ }).click();
    const opened = popup();
    await page.getByRole('menuitem', { name: '积分明细' }).or(page.getByRole('button', { name: '积分明细' })).first().click();
    const credits = await opened;
    await credits.getByRole('table', { name: '积分明细' }).waitFor({ timeout: 30000 });
    await page.keyboard.press('Escape');
    return credits;
  };

  const credits = await openCredits(main);

  // Six more windows, as many previews and players a user may open, each showing the ledger's
  // page under a label of its own; opened as the page interface answers (the new page's address).
  const windows = [
    { label: 'main', page: main },
    { label: 'credits-detail', page: credits },
  ];
  for (let i = 1; i <= OTHERS; i += 1) {
    const label = i % 2 ? `image-preview-${i}` : `video-player-${i}`;
    const answer = await invoke(main, 'plugin:webview|create_webview_window', {
      options: { label, url: 'index.html?view=credits-detail', title: label, width: 800, height: 600 },
    });
    const page = await context.newPage();
    await page.goto(answer.url);
    windows.push({ label, page });
  }
  for (const { page } of windows) await page.waitForFunction(() => !!window.__QUORVEL_INTERNALS__, null, { timeout: 30000 });
  const listed = await windowList(main);
  check(windows.every((w) => listed.includes(w.label)), `all eight windows are listed (${listed.join(', ')})`);

  // Every window listens, then hears an event emitted to it alone and answers an invoke, all at
  // once; each time is measured in its own page.
  await Promise.all(
    windows.map(({ page }) =>
      page.evaluate(async () => {
        window.__heard = null;
        await window.__QUORVEL_INTERNALS__.listen('windows-probe', (event) => {
          window.__heard = { payload: event.payload, at: performance.now() };
        });
      }),
    ),
  );
  const sentAt = await Promise.all(windows.map(({ page }) => page.evaluate(() => performance.now() + performance.timeOrigin)));
  await Promise.all(windows.map(({ label }) => invoke(main, 'plugin:event|emit_to', { target: label, event: 'windows-probe', payload: label })));
  const results = await Promise.all(
    windows.map(({ page }) =>
      page.evaluate(async () => {
        const start = performance.now();
        const version = await window.__QUORVEL_INTERNALS__.invoke('plugin:app|version');
        return { version, invokeMs: performance.now() - start };
      }),
    ),
  );
  for (const [i, { label, page }] of windows.entries()) {
    const heardOwn = await waitUntil(`${label} hears its event`, () => page.evaluate((l) => window.__heard?.payload === l, label));
    const heard = await page.evaluate(() => (window.__heard ? window.__heard.at + performance.timeOrigin : null));
    const eventMs = heard === null ? Infinity : heard - sentAt[i];
    check(heardOwn, `${label}: its event arrived (in ${eventMs.toFixed(0)} ms)`);
    check(typeof results[i].version === 'string', `${label}: an invoke answered (in ${results[i].invokeMs.toFixed(0)} ms)`);
  }

  // The ledger's tab closes in the browser: after the grace its window is gone, and "积分明细"
  // opens it again.
  await credits.close();
  await waitUntil('the closed tab\'s window is gone', async () => !(await windowList(main)).includes('credits-detail'), 20000);
  const again = await openCredits(main);
  check(!again.isClosed(), 'choosing 积分明细 again opens the ledger in a new tab');
  check((await windowList(main)).includes('credits-detail'), 'the ledger\'s window is listed again');
});
