// The page's foundations against the real program in the browser bridge: the fake shell's
// contract holds for the real page interface; a signed-out window shows the sign-in page in the
// stored language and theme after a reload; a theme broadcast from another window reaches this
// one; another window kind is gated the same way; no serious accessibility violation in either
// language or appearance.
// Exit 77 = skipped.
import { runShellContract } from '../../frontend/src/shell/testing/contract.js';
import { nextWindow, seriousAccessibilityViolations, withStudio } from './support.mjs';

await withStudio({
  cloud: false,
  browser: { locale: 'en-US' },
  studio: { prefix: 'quorvel-foundations-' },
}, async ({ check, browser: context, page }) => {
  await page.getByRole('heading', { name: '登录', exact: true }).waitFor({ timeout: 20000 });

  // The same contract the fake keeps, run in the page against the real interface.
  const results = await page.evaluate(`(${runShellContract.toString()})(window.__QUORVEL_INTERNALS__)`);
  for (const r of results) check(r.ok, `contract: ${r.name}${r.ok ? '' : ` (${r.got})`}`);

  // Nothing stored: the China edition starts in Chinese, in the system's (light) appearance.
  const first = await page.evaluate(() => ({ lang: document.documentElement.lang, cls: document.documentElement.className }));
  check(first.lang === 'zh-CN' && first.cls === 'light', `first start: Chinese and light (${JSON.stringify(first)})`);
  const zhViolations = await seriousAccessibilityViolations(page);
  check(zhViolations.length === 0, `axe, Chinese and light: ${zhViolations.join('; ') || 'none serious'}`);

  // English and dark stored: a reload shows the sign-in page in English, lang en-US, class dark.
  await page.evaluate(() => {
    localStorage.setItem('quorvel.uiLanguage', 'en-US');
    localStorage.setItem('QuorVel-theme', 'dark');
  });
  await page.reload();
  await page.getByRole('heading', { name: 'Sign In', exact: true }).waitFor({ timeout: 20000 });
  await page.getByRole('button', { name: 'Sign Up' }).waitFor();
  const after = await page.evaluate(() => ({ lang: document.documentElement.lang, cls: document.documentElement.className }));
  check(after.lang === 'en-US' && after.cls === 'dark', `after reload: English and dark (${JSON.stringify(after)})`);
  const enViolations = await seriousAccessibilityViolations(page);
  check(enViolations.length === 0, `axe, English and dark: ${enViolations.join('; ') || 'none serious'}`);

  // A second window, created through the shell: the bridge names its page and this page opens it.
  const popup = nextWindow(context, 20000);
  const created = await page.evaluate(async () => {
    try {
      const answer = await window.__QUORVEL_INTERNALS__.invoke('plugin:webview|create_webview_window', {
        options: { label: 'credits-detail', url: 'index.html?view=credits-detail', title: 'x', width: 980, height: 760 },
      });
      window.open(answer.url, '_blank');
      return answer;
    } catch (e) {
      return { error: String(e) };
    }
  });
  check(typeof created.url === 'string' && created.label === 'credits-detail', `window created (${JSON.stringify({ ...created, url: created.url ? '…' : undefined })})`);
  const second = await popup;
  await second.getByRole('heading', { name: 'Sign In', exact: true }).waitFor({ timeout: 20000 });
  const secondState = await second.evaluate(() => ({
    view: new URLSearchParams(location.search).get('view'),
    label: window.__QUORVEL_INTERNALS__.metadata.currentWindow.label,
    cls: document.documentElement.className,
  }));
  check(
    secondState.label === 'credits-detail' && secondState.cls === 'dark',
    `the second window shows the sign-in page in the shared language and theme (${JSON.stringify(secondState)})`,
  );

  // Another window's theme broadcast is adopted here without a reload.
  await second.evaluate(() =>
    window.__QUORVEL_INTERNALS__.emit('quorvel-theme-changed', { origin: 'other-window', storageKey: 'QuorVel-theme', theme: 'light' }),
  );
  await page.waitForFunction(() => document.documentElement.className === 'light', null, { timeout: 10000 });
  check(true, 'a theme broadcast from another window turns this one light');
});
