// The browser front door as a new user meets it, with pop-ups blocked: a window opened after the
// program's answer (not from the click itself) is refused. Creating a project leaves the list
// showing "浏览器阻止了新窗口：点此打开", a link to the workspace's page. After a reload (the
// notice gone, the link never followed) "进入工作台" offers the same link again; following it
// opens the workspace. Asked for while that tab is open, the list says "工作台已在另一个标签页中
// 打开" with the link, and opens nothing. Following that link opens a second workspace tab, which
// takes the window over: the first covers itself with "工作台已在另一个标签页中打开", and its "在此
// 处继续" takes the window back, the second tab then saying the same; no toast speaks the
// transport's English. "打开目录", which nothing can show from a browser, names the folder in a
// notice whose button copies its path, and nothing reads as a failure. Asked for right after its
// tab closed, the workspace is made anew and its new link offered. No page reaches for a host that
// does not resolve. axe-core on the list with each notice showing, and on the covered tabs.
import { nextWindow, openFirstProjectForm, signIn, textOf, withStudio } from './support.mjs';

// The page's own clipboard is what "复制路径" writes to: the program's is only the bridge's memory.
const clipboard = { permissions: ['clipboard-read', 'clipboard-write'] };
// What the page interface once answered for a closed connection, in the transport's English.
const TRANSPORT_TEXT = /connection to the program was closed/i;

await withStudio({ browser: clipboard, studio: { prefix: 'quorvel-front-door-' } }, async (ctx) => {
  const { check, waitUntil, axe, step, browser: context, page, invoke, windows } = ctx;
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
  check((await link.getAttribute('target')) === '_blank', 'the link opens a new tab');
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
  check((await elsewhere.getAttribute('href')) === href && (await elsewhere.getAttribute('target')) === '_blank',
    'its text is a link to the workspace’s page');
  check(context.pages().length === tabsNow, 'no tab opened');
  check(calls.filter((c) => c === 'plugin:webview|create_webview_window').length === 0, 'no window was made');
  await axe(page, 'project list saying where the workspace is');

  step('a second tab takes the workspace over');
  // Every toast any tab shows from here on, to see none speaks the transport's English.
  const toastTexts = new Set();
  const readToasts = async (p) => {
    for (const text of await p.locator('[data-sonner-toast]').allTextContents().catch(() => [])) toastTexts.add(text);
  };
  const second = nextWindow(context, 30000);
  await elsewhere.click();
  const other = await second;
  await other.getByRole('navigation', { name: '项目模块' }).waitFor({ timeout: 30000 });
  check(new URL(other.url()).searchParams.get('projectId') === project?.id, 'the link opens a second tab of the workspace');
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

  step('"在此处继续" takes the window back');
  await useHere.click();
  await workspace.getByRole('navigation', { name: '项目模块' }).waitFor({ timeout: 30000 });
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
  const noticeText = await textOf(folderNotice.first());
  check(noticeText.includes(project?.projectPath ?? '\0'), `"打开目录" names the folder in a notice (${noticeText})`);
  check((await folderNotice.first().getAttribute('data-type')) === 'info', 'the notice is information, not a failure');
  check((await page.locator('[data-sonner-toast]').filter({ hasText: '打开项目目录失败' }).count()) === 0, 'no failure is told');
  await axe(page, 'project list with the folder notice');
  await folderNotice.first().getByRole('button', { name: '复制路径' }).click();
  await page.getByText('路径已复制').first().waitFor({ timeout: 15000 });
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  check(copied === project?.projectPath, `"复制路径" puts the folder's path on the clipboard (${copied})`);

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
