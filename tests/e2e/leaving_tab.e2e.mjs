// Leaving the workspace's tab in the middle of a run, as a user does it: the real program in the
// browser bridge with a temporary home, the fake cloud and headless Chromium, over the project of
// ./clipsSeed.mjs grouped by the fake's AI grouping.
//
// "开始生成" on "视频片段生成" with every clip task held running by the fake. Reloading the tab
// asks first (the browser's own leave prompt, accepted); the reloaded workspace's status history
// names the run it stopped, as a warning. A second reload, with nothing running, asks nothing and
// names nothing again. The run started once more, the tab is closed (asked first, accepted) and
// the workspace opened again from the project list names it too. axe on the status details.
import { join } from 'node:path';
import { choose, CLIP_TASK_CODE, CONFIRMATION_PATH, MODEL_NAME, MODEL_VALUE, readJson, SECTION, seedClipsProject, textOf } from './clipsSeed.mjs';
import { openWorkspace, withStudio } from './support.mjs';

const NAME = '夜航船';
const STOPPED = '上次离开页面时停止了任务：视频片段生成';
/** A task the fake cloud keeps running until the flow ends it. */
const isHeld = (task) => task.never && !task.endedByControl;

await withStudio({
  browser: { viewport: { width: 1600, height: 1200 } },
  signIn: true,
  project: { projectName: NAME },
  seed: (project) => seedClipsProject(project.projectPath),
  workspace: { section: SECTION },
}, async ({ check, waitUntil, axe, step, cloud, project, page, workspace: first }) => {
  let workspace = first;
  const button = (name, scope = workspace) => scope.getByRole('button', { name, exact: true });
  const heldClipTasks = async () => (await cloud.get('tasks')).filter((task) => task.taskCode === CLIP_TASK_CODE && isHeld(task));
  const bar = () => workspace.locator('footer[aria-label="工作台状态"]');
  // Every leave prompt the tab raises is seen and accepted, as a user choosing "leave".
  const prompts = [];
  const acceptPrompts = (tab) =>
    tab.on('dialog', async (dialog) => {
      prompts.push(dialog.type());
      await dialog.accept();
    });
  acceptPrompts(workspace);

  // The reference clips of the preparation answer at submit; the group clips stay running.
  await cloud.control('rules', { type: 'bailian_video', sync: true });
  await cloud.control('rules', { taskCode: CLIP_TASK_CODE, type: 'bailian_video', hold: true });

  step('choosing the model, grouping the episodes by AI');
  await workspace.getByText('分组列表', { exact: true }).first().waitFor({ timeout: 30000 });
  // The model whose clip tasks the fake holds.
  await waitUntil('the models loaded', async () => (await workspace.getByRole('combobox', { name: '视频模型' }).count()) === 1, 30000);
  await choose(workspace, workspace, '视频模型', MODEL_NAME);
  await waitUntil('the chosen model stored', () => readJson(join(project.projectPath, CONFIRMATION_PATH))?.selected_video_service_value === MODEL_VALUE, 15000);
  await waitUntil('"AI 帮我分组" enabled', () => button('AI 帮我分组').isEnabled(), 30000);
  await button('AI 帮我分组').click();
  await workspace.getByText('AI 分组已保存并自动生效', { exact: true }).first().waitFor({ timeout: 60000 });

  // "开始生成", through the preparation dialog when the run opens it, until the cloud holds a
  // clip task more than before: the run is then registered and waiting.
  async function startHeldGeneration() {
    const before = (await heldClipTasks()).length;
    await waitUntil('"开始生成" enabled', () => button('开始生成').isEnabled(), 60000);
    await button('开始生成').click();
    const preparation = workspace.getByRole('dialog', { name: /生成前参考优化/ });
    const held = async () => (await heldClipTasks()).length > before;
    await waitUntil('the preparation dialog or a held clip task', async () => (await preparation.isVisible().catch(() => false)) || (await held()), 120000);
    if (await preparation.isVisible().catch(() => false)) {
      const generate = preparation.getByRole('button', { name: '生成视频', exact: true });
      await waitUntil('"生成视频" enabled', () => generate.isEnabled(), 120000);
      await generate.click();
    }
    await waitUntil('a clip task held by the cloud', held, 120000);
    await waitUntil('the run shown running in the bar', async () => (await textOf(bar())).includes('运行中'), 30000);
  }

  // The lines of the status history as the details panel lists them; close() folds it again.
  async function history(what, holds) {
    const details = button('工作台状态详情', bar());
    await details.click();
    let lines = [];
    const read = async () => (lines = (await bar().getByRole('listitem').allTextContents().catch(() => [])).map((line) => line.replace(/\s+/g, ' ').trim()));
    const ok = await waitUntil(what, async () => holds(await read()), 30000);
    if (!ok) console.log(`  the history reads: ${lines.join(' | ')}`);
    return { lines, close: () => details.click() };
  }
  const named = (lines) => lines.filter((line) => line.endsWith(` · 需关注 · 视频片段生成 · - · ${STOPPED}`));

  // ---- a reload during the run ----
  step('a reload while the clips generate');
  await startHeldGeneration();
  await workspace.reload();
  check(prompts.length === 1 && prompts[0] === 'beforeunload', `the reload asked first with the browser's leave prompt (${prompts.join(', ') || 'none'})`);
  await workspace.getByRole('navigation', { name: '项目模块' }).waitFor({ timeout: 60000 });
  const afterReload = await history('the reloaded workspace names the stopped run', (lines) => named(lines).length > 0);
  check(named(afterReload.lines).length === 1, `the stopped run is named once, as a warning (${afterReload.lines.join(' | ')})`);
  await axe(workspace, 'status details naming the stopped run');
  await afterReload.close();

  step('a reload with nothing running');
  await workspace.reload();
  await workspace.getByRole('navigation', { name: '项目模块' }).waitFor({ timeout: 60000 });
  check(prompts.length === 1, `nothing runs: the reload asked nothing (${prompts.length} prompts)`);
  const quiet = await history('the reloaded workspace ready', (lines) => lines.some((line) => line.includes('工作台就绪')));
  check(named(quiet.lines).length === 0, `the run once named is not named again (${quiet.lines.join(' | ')})`);
  await quiet.close();

  // ---- the tab closed during the run, the workspace opened again from the list ----
  step('closing the tab while the clips generate');
  await startHeldGeneration();
  const closed = workspace.waitForEvent('close', { timeout: 30000 });
  await workspace.close({ runBeforeUnload: true });
  await closed;
  check(prompts.length === 2 && prompts[1] === 'beforeunload', `closing the tab asked first (${prompts.join(', ')})`);

  step('the workspace opened again from the project list');
  workspace = await openWorkspace(page, { name: NAME, timeout: 60000 });
  acceptPrompts(workspace);
  const reopened = await history('the reopened workspace names the stopped run', (lines) => named(lines).length > 0);
  check(named(reopened.lines).length === 1, `the workspace opened again names the run the closed tab stopped (${reopened.lines.join(' | ')})`);
  await reopened.close();
});
