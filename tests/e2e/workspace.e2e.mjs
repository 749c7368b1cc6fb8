// A project's workspace window as a user meets it: the real program in the browser bridge with a
// temporary home, the fake cloud and headless Chromium. Open a pipeline project from the list; its
// nine sections in order, each keeping its scroll position; the header's version and credits;
// the status bar with the media check, two reported tasks taking turns and their history; the
// feedback upload; back to the list stopping the project's tasks; the window close; an older
// pipeline project's placeholder section starting ready. axe on the workspace.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createProject, mediaToolsReported, openWorkspace, withStudio } from './support.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const sectionTexts = JSON.parse(readFileSync(join(here, '../../frontend/src/i18n/families/workspace.zh.json'), 'utf8'));
const pipeline = sectionTexts.projects.sections.premiumPipeline;
const olderAssets = sectionTexts.projects.sections.pipelineAssets;
const SECTIONS = ['script', 'assets', 'storyboard', 'videoClips', 'supplement', 'videoMerge', 'freeVideo', 'freeImage', 'cover']
  .map((key) => pipeline[key].title);
const CANCELLATION_EVENT = 'quorvel:workspace-project-cancellation';

// What a section reports to the status bar: the documented window event.
const report = (page, detail) =>
  page.evaluate((d) => window.dispatchEvent(new CustomEvent('workspace-status-update', { detail: { timestamp: Date.now(), ...d } })), detail);

// A section's screen loads its files after it mounts: wait until nothing in it is busy (a
// loading list, with its placeholder cards, says so) and its height holds for half a second, so
// the place scrolled to is a place in the finished screen.
async function settled(locator) {
  let last = -1;
  let since = Date.now();
  const end = Date.now() + 60000;
  while (Date.now() < end) {
    if ((await locator.locator('[aria-busy="true"]').count()) > 0) {
      since = Date.now();
      await new Promise((r) => setTimeout(r, 100));
      continue;
    }
    const height = await locator.evaluate((el) => el.scrollHeight);
    if (height !== last) {
      last = height;
      since = Date.now();
    } else if (Date.now() - since >= 500) {
      return;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

await withStudio({
  // A short window, so each section's area has something to scroll.
  browser: { viewport: { width: 1440, height: 360 } },
  signIn: true,
  project: { projectName: '星河旅人' },
}, async ({ check, waitUntil, axe, step, page, cloud, project, invoke, windows }) => {
  // A task submitted to the fake cloud as a section would, answered "running" for ever.
  async function submitNeverEndingTask(projectCode) {
    await cloud.control('rules', [{ taskCode: 'e2e_workspace_task', never: true }]);
    const response = await fetch(`${cloud.baseUrl}/member/task/submit`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${cloud.token}` },
      body: JSON.stringify({ projectCode, taskCode: 'e2e_workspace_task', files: [], inputParams: {} }),
    });
    const body = await response.json();
    return body.data.taskNo;
  }

  async function openProjectWorkspace(page, projectId) {
    const workspace = await openWorkspace(page);
    check((await windows(page)).includes(`project-workspace-${projectId}`), 'the workspace window is open');
    return workspace;
  }

  const workspace = await openProjectWorkspace(page, project.id);

  // Header: the project, the version and the credits of the fake account.
  const header = workspace.getByRole('banner');
  await header.getByText('星河旅人').first().waitFor({ timeout: 15000 });
  await header.getByText('v3.3.2').waitFor({ timeout: 15000 });
  check(true, 'the header shows "v3.3.2"');
  await waitUntil('the credits "12,800" in the header', async () => (await header.textContent()).includes('12,800'));

  // The media tools are checked once and reported to the bar, without a bootstrap.
  const bar = workspace.locator('footer[aria-label="工作台状态"]');
  await mediaToolsReported(workspace, waitUntil, '"媒体资源" reported done');

  // Nine sections in the flow's order.
  const nav = workspace.getByRole('navigation', { name: '项目模块' });
  const titles = (await nav.getByRole('button').allTextContents()).map((t) => t.trim());
  check(titles.length === 9 && SECTIONS.every((s, i) => titles[i].includes(s)), `nine sections in order (${titles.join(', ')})`);
  await axe(workspace, 'project workspace');

  // Each section keeps its own scroll position when the user comes back to it.
  const area = (title) => workspace.getByRole('main', { name: title });
  const wanted = new Map();
  for (const [i, title] of SECTIONS.entries()) {
    await nav.getByRole('button', { name: title }).click();
    await area(title).waitFor({ timeout: 10000 });
    await settled(area(title));
    const top = await area(title).evaluate((el, want) => {
      el.scrollTop = want;
      el.dispatchEvent(new Event('scroll'));
      return el.scrollTop;
    }, 20 + i * 13);
    wanted.set(title, top);
  }
  check([...wanted.values()].some((top) => top > 0), `the sections' areas scroll (${[...wanted.values()].join(', ')})`);
  for (const title of [...SECTIONS].reverse()) {
    await nav.getByRole('button', { name: title }).click();
    await area(title).waitFor({ timeout: 10000 });
    let at = null;
    const back = await waitUntil(`"${title}" back at ${wanted.get(title)} px`,
      async () => (at = await area(title).evaluate((el) => [el.scrollTop, el.scrollHeight, el.clientHeight]))[0] === wanted.get(title), 15000);
    if (!back) console.log(`  "${title}" is at ${at?.[0]} px of ${at?.[1]} (${at?.[2]} shown)`);
  }
  check(true, 'every section kept its scroll position');

  // A section's task reports to the bar; a second one takes turns with it; both end in history.
  const projectCode = project.id;
  const first = await submitNeverEndingTask(projectCode);
  const second = await submitNeverEndingTask(projectCode);
  const base = { projectId: project.id, sectionId: 'premium-pipeline-assets', message: '生成中' };
  await report(workspace, { ...base, source: '角色识别', taskKey: 'e2e-1', state: 'running', detail: `TaskNo: ${first}`, progress: { completed: 40, total: 100 } });
  await waitUntil('the first task at 40 % in the bar', async () => {
    const text = await bar.textContent();
    return text.includes(`TaskNo: ${first}`) && text.includes('40%');
  });
  const progressBar = bar.getByRole('progressbar');
  const barBox = await progressBar.boundingBox();
  const slotBox = await workspace.getByTestId('workspace-status-progress-slot').boundingBox();
  check(Math.round(barBox?.width ?? 0) === Math.round(slotBox?.width ?? -1) && (barBox?.width ?? 0) >= 100,
    `the progress bar fills its slot (${barBox?.width} of ${slotBox?.width} px)`);

  // Choosing another section names it on the task shown, which keeps its progress.
  const storyboard = pipeline.storyboard.title;
  await nav.getByRole('button', { name: storyboard }).click();
  await waitUntil(`"当前模块：${storyboard}" on the running task`, async () => {
    const text = (await bar.textContent()) ?? '';
    return text.includes(`当前模块：${storyboard}`) && text.includes('40%') && text.includes('运行中');
  });
  // The task's next report carries its own detail again.
  await report(workspace, { ...base, source: '角色识别', taskKey: 'e2e-1', state: 'running', detail: `TaskNo: ${first}`, progress: { completed: 40, total: 100 } });

  await report(workspace, { ...base, source: '场景识别', taskKey: 'e2e-2', state: 'running', detail: `TaskNo: ${second}`, progress: { completed: 10, total: 100 } });
  const seen = new Set();
  await waitUntil('both tasks take turns in the bar', async () => {
    const text = await bar.textContent();
    if (text.includes(`TaskNo: ${first}`) && text.includes('40%')) seen.add(first);
    if (text.includes(`TaskNo: ${second}`) && text.includes('10%')) seen.add(second);
    return seen.size === 2;
  }, 10000);
  await report(workspace, { ...base, source: '角色识别', taskKey: 'e2e-1', state: 'success', message: '角色识别完成', detail: `TaskNo: ${first}`, progress: { completed: 100, total: 100 } });
  await report(workspace, { ...base, source: '场景识别', taskKey: 'e2e-2', state: 'success', message: '场景识别完成', detail: `TaskNo: ${second}`, progress: { completed: 100, total: 100 } });
  await workspace.getByRole('button', { name: '工作台状态详情' }).click();
  await waitUntil('both successes in the history', async () => {
    const text = (await bar.textContent()) ?? '';
    return text.includes('角色识别完成') && text.includes('场景识别完成') && text.includes(`TaskNo: ${first}`);
  });
  await axe(workspace, 'workspace with the status details');
  await workspace.getByRole('button', { name: '工作台状态详情' }).click();

  // Feedback: the error-log archive and the text reach the cloud.
  await workspace.getByRole('button', { name: '反馈问题' }).click();
  const feedback = workspace.getByRole('dialog', { name: '反馈问题' });
  await feedback.waitFor({ timeout: 10000 });
  await feedback.getByRole('textbox').fill('工作台测试反馈');
  await feedback.getByRole('button', { name: '提交' }).click();
  await workspace.getByText('反馈已提交').first().waitFor({ timeout: 30000 });
  const uploads = await cloud.get('requests?path=/member/task/errorLog&method=POST');
  const parts = uploads.at(-1)?.parts ?? [];
  check(parts.some((p) => p.name === 'file' && p.size > 0) && parts.some((p) => p.name === 'detail' && String(p.value).includes('工作台测试反馈')),
    '"反馈问题" sends the error-log archive and the text');

  // Back to the list: the project's tasks are told to stop, main comes forward, the window goes.
  const cancellations = [];
  workspace.on('console', (m) => {
    if (m.text().startsWith('e2e-cancellation ')) cancellations.push(JSON.parse(m.text().slice('e2e-cancellation '.length)));
  });
  await workspace.evaluate((name) => {
    window.addEventListener(name, (e) => console.log(`e2e-cancellation ${JSON.stringify(e.detail ?? {})}`));
  }, CANCELLATION_EVENT);
  const closed = workspace.waitForEvent('close', { timeout: 20000 });
  await workspace.getByRole('button', { name: '返回项目列表' }).click();
  await closed;
  check(true, 'back to the list closes the workspace window');
  await waitUntil('the project cancellation seen by a listener', () => cancellations.length > 0, 5000);
  check(JSON.stringify(cancellations[0] ?? {}).includes('项目窗口已关闭'), `the cancellation carries its reason (${JSON.stringify(cancellations[0])})`);
  check(!(await windows(page)).includes(`project-workspace-${project.id}`), 'the workspace window is gone');
  check((await invoke(page, 'plugin:window|is_visible', { label: 'main' })) === true, 'the main window is shown');

  // Opened again, then closed through the window's own close.
  const again = await openProjectWorkspace(page, project.id);
  const closedAgain = again.waitForEvent('close', { timeout: 20000 });
  await invoke(page, 'plugin:window|close', { label: `project-workspace-${project.id}` });
  await closedAgain;
  check(!(await windows(page)).some((label) => label.startsWith('project-workspace-')), 'closed through the window: no workspace remains');

  // A section that reports nothing (a placeholder) starts ready under its name: the result of
  // the tasks before belongs to the section where they ran. Every section of a current project
  // type has a screen that reports, so an older pipeline project is used: of its sections only
  // the script has a screen.
  const other = await createProject(page, { projectName: '街角来信', projectType: '精品流程-流水线模式' });
  await page.reload();
  const olderWorkspace = await openWorkspace(page, { name: '街角来信' });
  const olderNav = olderWorkspace.getByRole('navigation', { name: '项目模块' });
  const olderBar = olderWorkspace.locator('footer[aria-label="工作台状态"]');
  // This window checks the media tools too, and its script section loads its files: both
  // results come first, so neither is the latest result when the section changes.
  await mediaToolsReported(olderWorkspace, waitUntil,
    'the media tools and the script files reported done in the older project\'s window', [SECTIONS[0]]);
  // The task runs while the window shows its first section.
  const task = { projectId: other.id, sectionId: 'script', source: '场景识别', taskKey: 'e2e-3', detail: 'TaskNo: e2e-3' };
  await report(olderWorkspace, { ...task, state: 'running', message: '生成中', progress: { completed: 30, total: 100 } });
  await waitUntil('the reported task in the bar', async () => {
    const text = (await olderBar.textContent()) ?? '';
    return text.includes('TaskNo: e2e-3') && text.includes('30%');
  });
  await report(olderWorkspace, { ...task, state: 'success', message: '场景识别完成', progress: { completed: 100, total: 100 } });
  const placeholder = olderAssets.title;
  await olderNav.getByRole('button', { name: placeholder }).click();
  await olderWorkspace.getByRole('main', { name: placeholder }).getByText('模块界面').waitFor({ timeout: 10000 });
  await waitUntil(`the bar ready under "${placeholder}"`, async () => {
    const text = (await olderBar.textContent()) ?? '';
    return text.includes(`当前模块：${placeholder}`) && text.includes('工作台就绪') && text.includes('空闲') && !text.includes('场景识别完成');
  });
});
