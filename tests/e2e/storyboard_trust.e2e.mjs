// The new-asset dialog keeps what the user made and says what went wrong, as a user meets it:
// the real program in the browser bridge with a temporary home, the fake cloud and headless
// Chromium. The project's prop list lost one comma in a hand edit. "只添加" of a prop the shots
// name fails with a toast that names the list, and the file's bytes stay as they were; with the
// list put back, the same "只添加" adds the prop and keeps the two props the list held. A scene
// designed through "添加并设计" whose picture the cloud refuses ("内容审核未通过") is reported with
// that reason, not only as one failure, and no picture is written. axe on every dialog visited.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { proseReply } from './storyboardFlowSeed.mjs';
import { PROP_LIST, seedTrustProject } from './storyboardTrustSeed.mjs';
import { readJson, scratchDir, textOf, withStudio } from './support.mjs';

const NAME = '怀表';
const SECTION = '分镜生成';
const NEW_PROP = '黄铜钥匙';
const NEW_SCENE = '书房';
const REFUSAL = '内容审核未通过';

const scratch = scratchDir('quorvel-storyboard-trust-');

await withStudio({
  browser: { viewport: { width: 1600, height: 1200 } },
  signIn: true,
  project: { projectName: NAME },
  seed: (project) => seedTrustProject(project.projectPath, join(scratch, 'media')),
  workspace: { section: SECTION },
}, async ({ check, waitUntil, axe, step, cloud, project, seeded: texts, workspace }) => {
  const at = (relative) => join(project.projectPath, relative);
  await cloud.control('rules', [
    {
      taskCode: 'add_set',
      text: `“${NEW_SCENE}”`,
      result: { text: proseReply({ sets: [{ group: NEW_SCENE, name: NEW_SCENE, type: '室内', status: '夜', anchor: '书架', description: '昏黄台灯下的旧书房' }] }) },
    },
    { text: `场景名称：${NEW_SCENE}`, reads: 0, status: 'FAILED', errorMessage: REFUSAL },
  ]);

  const page = workspace.getByTestId('storyboard-page');
  await page.waitFor({ timeout: 30000 });
  const bar = page.getByTestId('process-bar');
  await waitUntil('the new-asset line', async () => (await textOf(bar)).includes('资产待处理'), 30000);
  await bar.getByRole('button', { name: /^处理新资产/ }).click();
  const dialog = workspace.getByRole('dialog', { name: '处理新资产' });
  await dialog.waitFor({ timeout: 10000 });
  const row = (name) => dialog.getByTestId('new-asset-row').filter({ hasText: name }).first();
  await row(NEW_PROP).waitFor({ timeout: 20000 });
  await axe(workspace, 'new-assets dialog over a damaged prop list');

  // ---- a damaged list is never written over ----
  step('只添加 with the prop list damaged');
  const addOnly = dialog.getByRole('button', { name: `只添加：${NEW_PROP}` });
  await addOnly.click();
  const refused = workspace.getByText(/^只添加新资产失败：/).first();
  await refused.waitFor({ timeout: 30000 });
  const said = await textOf(refused);
  check(said.includes(PROP_LIST), `the toast names the damaged file (${said})`);
  check(readFileSync(at(PROP_LIST), 'utf8') === texts.damaged, 'the prop list\'s bytes are unchanged');
  check((await workspace.getByText(/^已只添加/).count()) === 0, 'no success toast');
  await axe(workspace, 'new-assets dialog after the refused add');

  step('只添加 with the prop list put back');
  writeFileSync(at(PROP_LIST), texts.valid);
  await waitUntil('"只添加" enabled again', () => addOnly.isEnabled(), 20000);
  await addOnly.click();
  await workspace.getByText('已只添加 1 个新资产', { exact: true }).first().waitFor({ timeout: 30000 });
  const props = readJson(at(PROP_LIST))?.props ?? [];
  check(
    JSON.stringify(props.map((p) => p.name)) === JSON.stringify(['旧怀表', '信封', NEW_PROP]),
    `the prop is added and the list's two props kept (${props.map((p) => p.name).join('、')})`,
  );
  check(props.find((p) => p.name === '信封')?.description === '泛黄的牛皮纸信封', 'the kept props are as they were');

  // ---- a refused picture says why ----
  step('添加并设计, then a refused scene picture');
  await dialog.getByRole('button', { name: `添加并设计：${NEW_SCENE}` }).click();
  await waitUntil(`${NEW_SCENE} designed`, async () => (readJson(at('assets/script/sets.json'))?.sets ?? []).some((s) => s.name === NEW_SCENE && s.description === '昏黄台灯下的旧书房'), 60000);
  await waitUntil(`${NEW_SCENE} waits for its picture`, async () => (await textOf(row(NEW_SCENE))).includes('已添加待补图'), 30000);
  await dialog.getByRole('checkbox', { name: `选择场景“${NEW_SCENE}”` }).check();
  const drawScene = dialog.getByRole('button', { name: '生场景图', exact: true });
  await waitUntil('"生场景图" enabled', () => drawScene.isEnabled(), 10000);
  await drawScene.click();
  await workspace.getByText('生场景图完成 0 个，失败 1 个', { exact: true }).first().waitFor({ timeout: 60000 });
  const toast = workspace.locator('[data-sonner-toast]').filter({ hasText: '生场景图完成 0 个，失败 1 个' }).first();
  const reason = await textOf(toast);
  check(reason.includes(`${NEW_SCENE}：${REFUSAL}`), `the warning gives the cloud's reason under its count (${reason})`);
  check(!existsSync(at(`assets/scene/scene_${NEW_SCENE}.png`)), 'no picture is written for the refused scene');
  await waitUntil('the row offers a retry', async () => (await textOf(row(NEW_SCENE))).includes('生图失败，可重试'), 20000);
  await axe(workspace, 'new-assets dialog after the refused picture');
});
