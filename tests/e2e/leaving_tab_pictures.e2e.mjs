// Leaving the workspace's tab during a run that has no job in the task registry, as a user does
// it: the real program in the browser bridge with a temporary home, the fake cloud and headless
// Chromium. "生成全部" on the assets page of a pipeline project whose two characters have no
// pictures yet, while the fake holds every picture task running. Reloading the tab asks first
// (the browser's own leave prompt, accepted); the reloaded workspace says at once, in a warning
// that stays until it is closed, which run the reload stopped, and its status history lists the
// entry once, in time order, with the folded log never opened for it. A second reload, with
// nothing running, asks nothing and names nothing again. axe on the warning.
import { openAssetsSection, writeProjectFile } from './assetOpsSeed.mjs';
import { withStudio } from './support.mjs';

const NAME = '雾港夜渡';
const SECTION = '资产生成';
const STOPPED = `上次离开页面时停止了任务：「${SECTION}」中的云端任务`;
const json = (value) => `${JSON.stringify(value, null, 2)}\n`;
/** A picture task the fake cloud keeps running until the flow ends. */
const isHeld = (task) => task.type === 'nano_image' && task.never && !task.endedByControl;

await withStudio({
  browser: { viewport: { width: 1600, height: 1200 } },
  signIn: true,
  project: { projectName: NAME },
  seed: (project) => {
    const put = (relative, value) => writeProjectFile(project.projectPath, relative, json(value));
    put('assets/script/step1_out.json', {
      characters: [
        { name: '林舟', is_human_shape: 'true', description: '男性，三十岁，短发', background: '港口侦探', clothing: '旧呢子外套' },
        { name: '沈月', is_human_shape: 'true', description: '女性，二十五岁，长发', background: '报社记者', clothing: '米色风衣' },
      ],
    });
    put('assets/script/sets.json', { sets: [] });
    put('assets/script/props.json', { props: [] });
    writeProjectFile(project.projectPath, `assets/pre_clipped/${NAME}_part01.txt`, '第一集 雾港\n林舟在旧码头等沈月。');
  },
}, async ({ check, waitUntil, axe, step, cloud, page }) => {
  step('opening the assets page');
  const { workspace } = await openAssetsSection(page);
  const prompts = [];
  workspace.on('dialog', async (dialog) => {
    prompts.push(dialog.type());
    await dialog.accept();
  });
  const heldPictures = async () => (await cloud.get('tasks')).filter(isHeld);
  const warnings = () => workspace.locator('[data-sonner-toast][data-type="warning"]').filter({ hasText: STOPPED });
  const bar = () => workspace.locator('footer[aria-label="工作台状态"]');
  const details = () => bar().getByRole('button', { name: '工作台状态详情', exact: true });

  step('"生成全部" while the cloud holds the pictures');
  await cloud.control('rules', [{ type: 'nano_image', hold: true }]);
  const panel = workspace.getByRole('region', { name: '资产操作' });
  const generateAll = panel.getByRole('button', { name: '生成全部' });
  await waitUntil('the image models loaded and "生成全部" enabled', () => generateAll.isEnabled(), 30000);
  await generateAll.click();
  check(await waitUntil('a picture task held by the cloud', async () => (await heldPictures()).length > 0, 60000), 'the run waits for a picture task');

  step('a reload during the run');
  await workspace.reload();
  check(prompts.length === 1 && prompts[0] === 'beforeunload', `the reload asked first with the browser's leave prompt (${prompts.join(', ') || 'none'})`);
  await workspace.getByRole('navigation', { name: '项目模块' }).waitFor({ timeout: 60000 });
  const said = await waitUntil('the reloaded workspace names the stopped run', async () => (await warnings().count()) > 0, 30000);
  check(said && (await warnings().count()) === 1, `a warning names the stopped run once (${await workspace.locator('[data-sonner-toast]').allTextContents()})`);
  check((await details().getAttribute('aria-expanded')) === 'false', 'the status log was never opened for it');
  await axe(workspace, 'the warning naming the stopped run');

  step('the status history');
  await details().click();
  const lines = (await bar().getByRole('listitem').allTextContents()).map((line) => line.replace(/\s+/g, ' ').trim());
  check(lines.filter((line) => line.endsWith(STOPPED)).length === 1, `the history lists it once (${lines.join(' | ')})`);
  const times = lines.map((line) => line.slice(1, 9));
  check(times.every((time, i) => i === 0 || times[i - 1] >= time), `the history is in time order, newest first (${times.join(', ')})`);
  await details().click();

  step('closing the warning');
  await warnings().first().getByRole('button', { name: /close|关闭/i }).click();
  check(await waitUntil('the warning closed', async () => (await warnings().count()) === 0, 10000), 'the warning goes once closed');

  step('a reload with nothing running');
  await workspace.reload();
  await workspace.getByRole('navigation', { name: '项目模块' }).waitFor({ timeout: 60000 });
  check(prompts.length === 1, `nothing runs: the reload asked nothing (${prompts.length} prompts)`);
  await details().click();
  const history = async () => (await bar().getByRole('listitem').allTextContents()).join(' | ');
  await waitUntil('the reloaded workspace ready', async () => (await history()).includes('工作台就绪'), 30000);
  const again = await history();
  check(!again.includes(STOPPED) && (await warnings().count()) === 0, `the run once named is not named again (${again})`);
});
