// Signing in and the account as a user meets them: the real program in the browser bridge with
// a temporary home, the fake cloud as the account service, headless Chromium.
//   1. The sign-in page: the user agreement from the cloud (raw HTML not rendered, Escape
//      closes), consent before signing in, the account and its balance in the main window, the
//      session file, the credit and recharge windows, signing out in every window, and a
//      personal phone registration that ends signed in.
//   2. Settings: English everywhere and after a reload, dark in every window, close-to-tray and
//      the project directory saved into settings.json, About with the version and the release
//      notes link.
// axe-core on the sign-in page, the registration panel and the settings screen.
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { scratchDir, withStudio } from './support.mjs';

// The first file of that name anywhere under the folder.
function findFile(dir, name) {
  for (const entry of readdirSync(dir)) {
    const path = join(dir, entry);
    const info = statSync(path, { throwIfNoEntry: false });
    if (!info) continue;
    if (info.isDirectory()) {
      const found = findFile(path, name);
      if (found) return found;
    } else if (entry === name) return path;
  }
  return null;
}

const scratch = scratchDir('quorvel-account-scratch-');
const picked = join(scratch, 'Videos');
mkdirSync(picked);
const dialogAnswers = join(scratch, 'dialog-answers.json');
writeFileSync(dialogAnswers, JSON.stringify([picked]));
const openedLog = join(scratch, 'opened.log');

await withStudio({
  studio: { prefix: 'quorvel-account-', env: { QUORVEL_BRIDGE_DIALOG_ANSWERS: dialogAnswers, QUORVEL_BRIDGE_OPENED_LOG: openedLog } },
}, async ({ check, waitUntil, axe, step, browser: context, page, studio, cloud, popup }) => {
  const sessionFile = () => findFile(studio.home, 'quorvel_auth.json');

  // ---- 1. Signing in ------------------------------------------------------------------------
  step('signing in');
  await page.getByRole('heading', { name: '登录', exact: true }).waitFor({ timeout: 20000 });
  check(true, 'a signed-out window shows the sign-in page');
  await axe(page, 'sign-in page');

  await page.getByRole('button', { name: '《用户协议》' }).first().click();
  await page.getByRole('heading', { name: '用户协议' }).first().waitFor({ timeout: 10000 });
  await page.getByText('你创作的故事归你所有。').waitFor({ timeout: 10000 });
  check((await page.locator('[data-raw-html]').count()) === 0, 'the agreement from the cloud shows, its raw HTML is not rendered');
  await page.keyboard.press('Escape');
  await page.getByText('你创作的故事归你所有。').waitFor({ state: 'detached', timeout: 10000 });
  check(true, 'Escape closes the agreement');

  await page.getByLabel('账号', { exact: true }).fill('demo');
  await page.getByLabel('密码', { exact: true }).fill('secret-1');
  const submit = page.getByRole('button', { name: '登录', exact: true });
  check(await submit.isDisabled(), '"登录" stays disabled until consent is given');
  await page.getByRole('checkbox', { name: '我已阅读并同意用户协议和隐私政策' }).check();
  check(await submit.isEnabled(), 'consent enables "登录"');
  await submit.click();

  const menuTrigger = page.getByRole('button', { name: /demo/ });
  await menuTrigger.waitFor({ timeout: 20000 });
  await menuTrigger.click();
  await page.getByText('12,800').first().waitFor({ timeout: 30000 });
  check(true, 'signed in: the account menu shows the account and its balance 12,800');
  check(sessionFile() !== null, `the session file lands in the temporary home (${sessionFile()})`);

  const creditsOpened = popup();
  await page.getByRole('menuitem', { name: '积分明细' }).or(page.getByRole('button', { name: '积分明细' })).first().click();
  const credits = await creditsOpened;
  await credits.waitForURL(/view=credits-detail/, { timeout: 20000 });
  await credits.getByRole('table', { name: '积分明细' }).waitFor({ timeout: 20000 });
  check(true, 'the credit details window opens signed in');

  // Two presses on the recharge button give one recharge window.
  const rechargeOpened = popup();
  const recharge = page.getByRole('button', { name: '充值' }).first();
  await recharge.click();
  const rechargePage = await rechargeOpened;
  await page.bringToFront();
  await recharge.click();
  await new Promise((r) => setTimeout(r, 1000));
  const windows = await page.evaluate(() => window.__QUORVEL_INTERNALS__.invoke('plugin:window|get_all_windows', {}));
  check(windows.filter((l) => l === 'recharge').length === 1, `one recharge window after two presses (${windows.join(', ')})`);

  // Signing out in main puts every window on the sign-in page and removes the session.
  await page.keyboard.press('Escape');
  await menuTrigger.click();
  await page.getByRole('menuitem', { name: '退出登录' }).click();
  await page.getByRole('heading', { name: '登录', exact: true }).waitFor({ timeout: 20000 });
  await credits.getByRole('heading', { name: '登录', exact: true }).waitFor({ timeout: 20000 });
  check(true, 'signing out in main puts main and the credits window on the sign-in page');
  check(sessionFile() === null, 'the session file is removed');

  // A personal phone registration, recorded by the cloud, ends signed in.
  await page.getByRole('button', { name: '注册账号' }).click();
  const panel = page.getByRole('dialog', { name: '创建 QuorVel 账号' });
  await panel.waitFor({ timeout: 10000 });
  await axe(page, 'registration panel');
  await panel.getByLabel('用户名').fill('newwriter');
  await panel.getByLabel('手机号').fill('13800138000');
  await panel.getByRole('button', { name: '获取验证码' }).click();
  await panel.getByText(/秒后重试/).waitFor({ timeout: 10000 });
  await panel.getByLabel('短信验证码').fill('123456');
  await panel.getByLabel('昵称').fill('新作者');
  await panel.getByLabel('密码', { exact: true }).fill('secret-22');
  await panel.getByLabel('确认密码').fill('secret-22');
  await panel.getByRole('checkbox', { name: '我已阅读并同意用户协议和隐私政策' }).check();
  await panel.getByRole('button', { name: '创建账号' }).click();
  // Signed in as the account just made: the stand-in answers with the name signed in with.
  await page.getByRole('button', { name: /newwriter/ }).waitFor({ timeout: 20000 });
  const registered = await cloud.get('requests?path=/member/auth/register/phone');
  const body = registered[0]?.json ?? {};
  check(
    registered.length === 1 && body.username === 'newwriter' && body.phone === '13800138000' && body.subjectType === 'personal',
    `the cloud recorded the personal registration (${JSON.stringify(body)})`,
  );
  check(true, 'registration ends signed in, as the new account');

  // ---- 2. Settings ------------------------------------------------------------------------
  step('the settings');
  await page.getByRole('button', { name: /newwriter/ }).click();
  await page.getByRole('menuitem', { name: '设置' }).click();
  await page.getByRole('tab', { name: '通用' }).waitFor({ timeout: 10000 });
  await page.getByRole('radio', { name: 'English' }).click();
  await page.getByRole('tab', { name: 'General' }).waitFor({ timeout: 10000 });
  await page.getByText('Minimize to tray on close').waitFor();
  check((await page.getByText('界面语言').count()) === 0, 'English re-renders every text of the settings screen');
  // The credits window, open all along, follows without a reload.
  await credits.waitForFunction(() => document.documentElement.lang === 'en-US', null, { timeout: 10000 });
  await credits.getByRole('button', { name: 'Close' }).first().waitFor({ timeout: 10000 });
  check(true, 'English reaches the open credits window too');
  await axe(page, 'settings');

  await page.getByRole('radio', { name: 'Dark' }).click();
  await page.waitForFunction(() => document.documentElement.classList.contains('dark'), null, { timeout: 10000 });
  await credits.waitForFunction(() => document.documentElement.classList.contains('dark'), null, { timeout: 10000 });
  check(true, 'dark turns main and the credits window dark');

  const settingsFile = () => {
    const path = findFile(studio.home, 'settings.json');
    return path ? JSON.parse(readFileSync(path, 'utf8')) : null;
  };
  // The project list makes the projects root when it opens (a move needs the old root); until
  // that screen is in the main window, the test asks for the list as the screen will.
  await page.evaluate(() => window.__QUORVEL_INTERNALS__.invoke('list_projects', {}));
  await page.getByRole('switch', { name: /Minimize to tray on close/ }).click();
  await waitUntil('close-to-tray off in settings.json', () => settingsFile()?.minimizeToTrayOnClose === false);
  await page.getByRole('button', { name: 'Browse Directory' }).click();
  await waitUntil('the picked directory in settings.json', () => settingsFile()?.projectStorageDir === picked);
  await page.getByText(`${picked}/projects`, { exact: false }).waitFor({ timeout: 10000 });
  check(settingsFile()?.minimizeToTrayOnClose === false, 'close-to-tray off is saved, and kept by the directory save');
  check(true, 'the picked directory is saved and the line ends in "/projects"');
  await page.getByRole('button', { name: 'Use default' }).click();
  await waitUntil('the directory cleared in settings.json', () => (settingsFile()?.projectStorageDir ?? null) === null);
  check(true, '"Use default" clears the directory');

  await page.getByRole('tab', { name: 'About' }).click();
  await page.getByText('v3.3.2').first().waitFor({ timeout: 10000 });
  check(true, 'About shows v3.3.2');
  await page.getByRole('button', { name: 'Release Notes' }).click();
  await waitUntil('the release notes link in the opened-links log', () =>
    existsSync(openedLog) && readFileSync(openedLog, 'utf8').includes('url https://'),
  );
  check(true, 'the release notes reach the opened-links log');

  await page.reload();
  await page.getByRole('button', { name: /newwriter/ }).waitFor({ timeout: 20000 });
  const after = await page.evaluate(() => ({ lang: document.documentElement.lang, dark: document.documentElement.classList.contains('dark') }));
  check(after.lang === 'en-US' && after.dark, `English and dark survive a reload (${JSON.stringify(after)})`);
});
