// The browser front door when the browser blocks pop-ups: a window opened after the program's
// answer (not from the click itself) is refused. Creating a project from the project form leaves
// the list showing "浏览器阻止了新窗口：点此打开", a link to the workspace's page; following it opens
// the workspace of the new project. axe-core on the list with the notice showing.
import { nextWindow, openFirstProjectForm, withStudio } from './support.mjs';

await withStudio({ signIn: true, studio: { prefix: 'quorvel-front-door-' } }, async (ctx) => {
  const { check, waitUntil, axe, step, browser: context, page, invoke, windows } = ctx;

  step('blocking pop-ups');
  // What a pop-up blocker answers: no window. Every load of the list runs with it.
  await page.addInitScript(() => {
    window.open = () => null;
  });
  await page.reload();
  await page.getByText('还没有项目').waitFor({ timeout: 30000 });
  check(await page.evaluate(() => window.open('about:blank', '_blank') === null), 'the page’s window.open answers null');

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
});
