// The browser front door as a new user meets it, with pop-ups blocked: a window opened after the
// program's answer (not from the click itself) is refused. Creating a project leaves the list
// showing "浏览器阻止了新窗口：点此打开", a link to the workspace's page. After a reload (the
// notice gone, the link never followed) "进入工作台" offers the same link again; following it
// opens the workspace. Asked for while that tab is open, the list says "工作台已在另一个标签页中
// 打开" with the link, and opens nothing; following that link, three times over, leads to the
// workspace's own tab without loading it again and opens no other. New notifications while the
// project form is open tell of themselves off its buttons. A second workspace tab the user opens
// takes the window over: the first covers itself with "工作台已在另一个标签页中打开" and holds
// still (it sends, logs and shows nothing while the language and theme change in the main window),
// and its "在此处继续" takes the window back, in the section the user was in, the second tab then
// saying the same; no toast speaks the transport's English. "打开目录", which nothing can show from
// a browser, names the folder in a notice whose button copies its path, and nothing reads as a
// failure; the notice closes by itself. Asked for right after its tab closed, the workspace is made
// anew and its new link offered. No page reaches for a host that does not resolve. axe-core on the
// list with each notice showing, and on the covered tabs.
import { nextWindow, openFirstProjectForm, signIn, textOf, withStudio } from './support.mjs';

// The page's own clipboard is what "复制路径" writes to: the program's is only the bridge's memory.
const clipboard = { permissions: ['clipboard-read', 'clipboard-write'] };
// What the page interface once answered for a closed connection, in the transport's English.
const TRANSPORT_TEXT = /connection to the program was closed/i;

// Whether two boxes of the page overlap.
const overlap = (a, b) => !!a && !!b && a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

await withStudio({ browser: clipboard, studio: { prefix: 'quorvel-front-door-' } }, async (ctx) => {
  const { check, waitUntil, axe, step, browser: context, page, invoke, windows, cloud } = ctx;
  // Requests to a host that does not resolve, on every page from the start.
  const unresolved = [];
  const watchRequests = (p) =>
    p.on('requestfailed', (request) => {
      if (/ERR_NAME_NOT_RESOLVED/.test(request.failure()?.errorText ?? '')) unresolved.push(`${p.url().replace(/\?.*/, '')}: ${request.url()}`);
    });
  watchRequests(page);
  context.on('page', watchRequests);

  step('blocking pop-ups');
  // What a pop-up blocker answers: no window. Every load of the list runs with it.
  await page.addInitScript(() => {
    window.open = () => null;
  });
  await page.reload();
  check(await page.evaluate(() => window.open('about:blank', '_blank') === null), 'the page’s window.open answers null');

  step('signing in');
  await signIn(page);
  await page.getByText('还没有项目').waitFor({ timeout: 30000 });

  step('creating a project');
  const tabs = context.pages().length;
  const { form, pipeline } = await openFirstProjectForm(page);
  await pipeline.click();
  await form.getByRole('radio', { name: /Ink/ }).click();
  await form.getByLabel('项目名称').fill('前门项目');

  step('a notice beside the open dialog');
  // New notifications while the form is open: their summary (bottom right) stays off its buttons.
  await cloud.control('notifications', { title: '欢迎', content: '第一条。', count: 2 });
  const summary = page.locator('[data-sonner-toast]').filter({ hasText: '条新通知' }).first();
  await summary.waitFor({ timeout: 20000 });
  const footerButtons = [form.getByRole('button', { name: '创建项目' }), form.getByRole('button', { name: '取消' })];
  let boxes = [];
  await waitUntil('the summary toast off the dialog’s buttons', async () => {
    boxes = await Promise.all([summary, ...footerButtons].map((l) => l.boundingBox().catch(() => null)));
    return boxes.every(Boolean) && !boxes.slice(1).some((button) => overlap(boxes[0], button));
  }, 20000) && check(true, `"收到 2 条新通知" lies off "创建项目" and "取消" (${JSON.stringify(boxes)})`);
  await form.getByRole('button', { name: '创建项目' }).click();
  await page.getByText('项目已创建').first().waitFor({ timeout: 15000 });

  step('the blocked notice');
  const link = page.getByRole('link', { name: '浏览器阻止了新窗口：点此打开' });
  await link.waitFor({ timeout: 20000 });
  check(true, 'the list shows "浏览器阻止了新窗口：点此打开" as a link');
  const project = (await invoke(page, 'list_projects')).find((p) => p.projectName === '前门项目');
  const label = `project-workspace-${project?.id}`;
  check((await windows(page)).includes(label), `the workspace window ${label} exists, waiting for its tab`);
  const href = (await link.getAttribute('href')) ?? '';
  check(/\/w\/[^/]+\/index\.html\?/.test(href) && new URL(href, page.url()).searchParams.get('view') === 'workspace',
    `the link leads to the workspace's page (${href})`);
  check((await link.getAttribute('target')) === `quorvel-${label}`, 'the link leads to a tab named for the window');
  check(await link.evaluate((a) => a.tabIndex >= 0), 'the link is in the keyboard order');
  check(context.pages().length === tabs, 'no tab opened on its own');
  await axe(page, 'project list with the blocked notice');

  step('asked for again after a reload');
  // What the list asks the program, read off its bridge socket from the reload on.
  const calls = [];
  page.on('websocket', (socket) => socket.on('framesent', ({ payload }) => {
    try {
      const message = JSON.parse(String(payload));
      if (message.cmd) calls.push(message.cmd);
    } catch { /* not an invoke */ }
  }));
  await page.reload();
  const openWorkspace = page.getByRole('group', { name: '前门项目' }).getByRole('button', { name: '进入工作台' });
  await openWorkspace.waitFor({ timeout: 30000 });
  check((await link.count()) === 0, 'the reload took the notice away');
  await openWorkspace.click();
  await link.waitFor({ timeout: 20000 });
  check((await link.getAttribute('href')) === href, 'after the reload "进入工作台" offers the same link again');
  check(!calls.includes('plugin:webview|create_webview_window'), `no second window was asked for (${calls.join(', ')})`);
  check(context.pages().length === tabs, 'still no tab opened on its own');
  await axe(page, 'project list with the link offered again');

  step('following the link');
  const opened = nextWindow(context, 30000);
  await link.click();
  const workspace = await opened;
  await workspace.getByRole('navigation', { name: '项目模块' }).waitFor({ timeout: 30000 });
  check(true, 'following the link opens the workspace');
  check(new URL(workspace.url()).searchParams.get('projectId') === project?.id, 'the workspace is the new project’s');
  await waitUntil('the workspace tab’s title', async () => (await workspace.title()).includes('前门项目'), 20000) &&
    check(true, `the workspace tab is titled "${await workspace.title()}"`);
  await waitUntil('the notice to go', async () => (await link.count()) === 0) && check(true, 'the notice goes once followed');

  step('asked for while its tab is open');
  const focusState = async () => (await invoke(page, 'plugin:window|set_focus', { label }))?.tab?.state;
  await waitUntil('the workspace tab connected', async () => (await focusState()) === 'open', 30000);
  await page.bringToFront();
  const tabsNow = context.pages().length;
  await openWorkspace.click();
  const elsewhere = page.getByRole('link', { name: '工作台已在另一个标签页中打开' });
  await elsewhere.waitFor({ timeout: 20000 });
  check(true, 'the list says "工作台已在另一个标签页中打开"');
  check((await elsewhere.getAttribute('href')) === href && (await elsewhere.getAttribute('target')) === `quorvel-${label}`,
    'its text is a link to the workspace’s page, in its own tab');
  check(context.pages().length === tabsNow, 'no tab opened');
  check(calls.filter((c) => c === 'plugin:webview|create_webview_window').length === 0, 'no window was made');
  await axe(page, 'project list saying where the workspace is');

  step('following the link again');
  // The link leads to the workspace's own tab: followed again and again, it opens no other, and
  // the page there is not loaded again.
  const nav = (tab) => tab.getByRole('navigation', { name: '项目模块' });
  await workspace.evaluate(() => {
    window.__qvSamePage = true;
  });
  for (let round = 1; round <= 3; round += 1) {
    if (round > 1) {
      await openWorkspace.click();
      await elsewhere.waitFor({ timeout: 20000 });
    }
    await elsewhere.click();
    await waitUntil(`the link followed (${round})`, async () => (await elsewhere.count()) === 0, 20000);
  }
  await waitUntil('the workspace tab at the link’s address', async () => workspace.url().endsWith('#'), 20000);
  check(context.pages().length === tabsNow, `three clicks open no tab (${context.pages().length} tabs, ${tabsNow} before)`);
  check(await workspace.evaluate(() => window.__qvSamePage === true), 'the workspace’s page was not loaded again');
  check(calls.filter((c) => c === 'plugin:webview|create_webview_window').length === 0, 'still no window was made');

  step('a second tab takes the workspace over');
  // The user was in another section than the first; the second tab is one the user opened at the
  // workspace's address.
  const chosen = nav(workspace).getByRole('button').nth(1);
  const chosenName = (await chosen.textContent())?.replace(/\s+/g, ' ').trim() ?? '';
  await chosen.click();
  await waitUntil('the chosen section shown', async () => (await chosen.getAttribute('aria-current')) === 'page');
  // Every toast any tab shows from here on, to see none speaks the transport's English.
  const toastTexts = new Set();
  const readToasts = async (p) => {
    for (const text of await p.locator('[data-sonner-toast]').allTextContents().catch(() => [])) toastTexts.add(text);
  };
  const other = await context.newPage();
  await other.goto(new URL(href, page.url()).href);
  await nav(other).waitFor({ timeout: 30000 });
  check(new URL(other.url()).searchParams.get('projectId') === project?.id, 'a second tab of the workspace opens');
  const covered = (tab) => tab.getByRole('alertdialog', { name: '工作台已在另一个标签页中打开' });
  await covered(workspace).waitFor({ timeout: 20000 });
  check(true, 'the first tab covers itself with "工作台已在另一个标签页中打开"');
  const useHere = covered(workspace).getByRole('button', { name: '在此处继续' });
  check(await useHere.isVisible(), 'it offers "在此处继续"');
  check((await covered(other).count()) === 0, 'the tab that took over is not covered');
  // Its page interface refuses what it asks now with a code, which the page words itself.
  const refused = await workspace.evaluate(() =>
    window.__QUORVEL_INTERNALS__.invoke('get_project', {}).then(() => 'answered', (error) => JSON.stringify(error)));
  check(refused === JSON.stringify({ code: 'connection-closed' }), `the replaced page's commands fail with a code, not a text (${refused})`);
  await workspace.bringToFront();
  await axe(workspace, 'workspace tab covered by the other tab');
  await readToasts(workspace);

  step('the covered tab stays still');
  // What the covered tab sends, logs and shows from now on, while the settings change in the
  // main window: language and theme reach every tab of the origin through its storage.
  const sentByCovered = [];
  const loggedByCovered = [];
  workspace.on('request', (request) => sentByCovered.push(request.url()));
  workspace.on('websocket', (socket) => sentByCovered.push(socket.url()));
  workspace.on('console', (message) => loggedByCovered.push(`${message.type()}: ${message.text()}`));
  const lookOf = (tab) => tab.evaluate(() => ({ lang: document.documentElement.lang, dark: document.documentElement.classList.contains('dark') }));
  const coveredLook = await lookOf(workspace);
  await page.bringToFront();
  await page.getByRole('button', { name: /demo/ }).click();
  await page.getByRole('menuitem', { name: '设置' }).click();
  await page.getByRole('radio', { name: 'English' }).click();
  await page.getByRole('tab', { name: 'General' }).waitFor({ timeout: 15000 });
  await page.getByRole('radio', { name: 'Dark' }).click();
  // The tab that holds the window follows both; so does every tab that is not still.
  await waitUntil('the other workspace tab in English and dark', async () => {
    const look = await lookOf(other);
    return look.lang === 'en-US' && look.dark;
  }, 20000);
  // Back to Chinese: the covered tab would have followed there too.
  await page.getByRole('radio', { name: '简体中文' }).click();
  await page.getByRole('tab', { name: '通用' }).waitFor({ timeout: 15000 });
  await waitUntil('the other workspace tab back in Chinese', async () => (await lookOf(other)).lang === 'zh-CN', 20000);
  // Two frames of the covered page after the changes have reached the other tabs of the origin.
  await workspace.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const stillLook = await lookOf(workspace);
  check(JSON.stringify(stillLook) === JSON.stringify(coveredLook),
    `the covered tab did not follow the settings (${JSON.stringify(coveredLook)} then ${JSON.stringify(stillLook)})`);
  check(sentByCovered.length === 0, `the covered tab sent nothing (${sentByCovered.join(', ') || 'nothing'})`);
  const failures = loggedByCovered.filter((line) => /ConnectionClosed|connection|连接|Failed|失败/i.test(line));
  check(failures.length === 0, `the covered tab logged no failure (${failures.join(' | ') || 'none'})`);
  const statusBar = await textOf(workspace.locator('footer[aria-label="工作台状态"]'));
  check(!/失败|Failed/.test(statusBar), `its status bar shows no failure (${statusBar})`);
  check((await workspace.locator('[data-sonner-toast][data-type="error"]').count()) === 0, 'it shows no failure toast');
  await readToasts(workspace);
  await page.getByRole('button', { name: '返回' }).click();
  await openWorkspace.waitFor({ timeout: 15000 });

  step('"在此处继续" takes the window back');
  await workspace.bringToFront();
  await useHere.click();
  await workspace.getByRole('navigation', { name: '项目模块' }).waitFor({ timeout: 30000 });
  const shownSection = nav(workspace).locator('button[aria-current="page"]');
  await waitUntil('the section the user was in', async () =>
    (await shownSection.count()) === 1 && (await shownSection.textContent())?.replace(/\s+/g, ' ').trim() === chosenName, 20000) &&
    check(true, `"在此处继续" comes back to "${chosenName}", not to the first section`);
  const darkAgain = (await lookOf(workspace)).dark;
  check(darkAgain, 'loaded again, it takes the settings changed meanwhile (dark)');
  await waitUntil('the notice to go from the first tab', async () => (await covered(workspace).count()) === 0, 20000) &&
    check(true, 'the first tab works again');
  await covered(other).waitFor({ timeout: 20000 });
  check(true, 'the other tab is covered the same way');
  await waitUntil('the first tab to hold the window', async () => (await focusState()) === 'open', 20000);
  await other.bringToFront();
  await axe(other, 'the other workspace tab covered');
  await readToasts(other);
  await readToasts(workspace);
  check(![...toastTexts].some((text) => TRANSPORT_TEXT.test(text)),
    `no toast speaks the transport's English (${[...toastTexts].join(' | ') || 'no toasts'})`);
  await other.close();

  step('打开目录');
  await page.bringToFront();
  await page.getByRole('group', { name: '前门项目' }).getByRole('button', { name: '打开目录' }).click();
  const folderNotice = page.locator('[data-sonner-toast]').filter({ hasText: '在浏览器中无法显示文件夹' });
  await folderNotice.first().waitFor({ timeout: 15000 });
  // The pointer over it holds it while it is read and its button pressed.
  await folderNotice.first().hover();
  const noticeText = await textOf(folderNotice.first());
  check(noticeText.includes(project?.projectPath ?? '\0'), `"打开目录" names the folder in a notice (${noticeText})`);
  check((await folderNotice.first().getAttribute('data-type')) === 'info', 'the notice is information, not a failure');
  check((await page.locator('[data-sonner-toast]').filter({ hasText: '打开项目目录失败' }).count()) === 0, 'no failure is told');
  await axe(page, 'project list with the folder notice');
  await folderNotice.first().getByRole('button', { name: '复制路径' }).click();
  await page.getByText('路径已复制').first().waitFor({ timeout: 15000 });
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  check(copied === project?.projectPath, `"复制路径" puts the folder's path on the clipboard (${copied})`);
  // Left alone, it closes as other information does.
  await page.mouse.move(1, 1);
  await waitUntil('the folder notice to close by itself', async () => (await folderNotice.count()) === 0, 30000) &&
    check(true, 'the folder notice closes by itself once the pointer leaves it');

  step('asked for right after its tab closed');
  await workspace.close();
  await waitUntil('the bridge to see the tab closed', async () => (await focusState()) !== 'open', 20000);
  await page.bringToFront();
  await openWorkspace.click();
  await waitUntil('a new link to the workspace', async () =>
    (await link.count()) > 0 && ((await link.getAttribute('href')) ?? href) !== href, 30000) &&
    check(true, 'the closed tab’s workspace is made anew and its new link offered');
  check((await windows(page)).includes(label), 'the workspace window is listed again');
  check(new URL((await link.getAttribute('href')) ?? '', page.url()).searchParams.get('projectId') === project?.id,
    'the new link is the project’s workspace');

  check(unresolved.length === 0, `no page asked a host that does not resolve (${unresolved.join('; ') || 'none'})`);
});
