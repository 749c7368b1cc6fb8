// The browser front door as a new user meets it, with pop-ups blocked: a window opened after the
// program's answer (not from the click itself) is refused. Creating a project leaves the list
// showing "浏览器阻止了新窗口：点此打开", a link to the workspace's page. After a reload (the
// notice gone, the link never followed) "进入工作台" offers the same link again; following it
// opens the workspace. Asked for while that tab is open, the list says "工作台已在另一个标签页中
// 打开" with the link, and opens nothing. "打开目录", which nothing can show from a browser, names
// the folder in its failure. Asked for right after its tab closed, the workspace is made anew and
// its new link offered. No page reaches for a host that does not resolve. axe-core on the list
// with each notice showing.
import { nextWindow, openFirstProjectForm, signIn, textOf, withStudio } from './support.mjs';

await withStudio({ studio: { prefix: 'quorvel-front-door-' } }, async (ctx) => {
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

  step('打开目录');
  await page.getByRole('group', { name: '前门项目' }).getByRole('button', { name: '打开目录' }).click();
  const failure = page.locator('[data-sonner-toast]').filter({ hasText: '打开项目目录失败' });
  await failure.first().waitFor({ timeout: 15000 });
  const failureText = await textOf(failure.first());
  check(failureText.includes(project?.projectPath ?? '\0') && failureText.includes('在浏览器中无法显示文件夹'),
    `"打开目录" names the folder it could not show (${failureText})`);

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
