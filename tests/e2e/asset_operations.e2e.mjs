// The assets page's operations in a pipeline project, as a user runs them: the real program in
// the browser bridge with a temporary home, the fake cloud (real FFmpeg pictures) and headless
// Chromium. The project has two script parts and a wardrobe list. "识别全部" sends the joined
// parts to the three design tasks, whose prose-wrapped JSON replies become the three list files.
// "生成全部" draws every picture in prerequisite order while one character's main image fails
// (a marker in its prompt): the other pictures land at their targets, the derived scene after its
// base with the base uploaded as its reference, and the failed character's turnaround and
// wardrobe show the cascade text without being submitted. A single regeneration from the card's
// menu then replaces a main image and the tile draws the new picture. axe on each state, light
// and dark once.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import {
  fileMd5,
  imageTasks,
  listNames,
  openAssetsSection,
  pictureSize,
  proseReply,
  readProjectJson,
  tileImageWidth,
  tileStates,
  urlMd5,
  writeProjectFile,
} from './assetOpsSeed.mjs';
import { withStudio } from './support.mjs';

const NAME = '雾港疑案';
const PART_1 = '第一集 雾港\n林舟在旧码头发现一只铜怀表。';
const PART_2 = '第二集 雨夜\n沈月在雨夜的旧码头等人。';
// The fake cloud fails any picture whose prompt carries this.
const FAIL_MARK = 'QV-FAIL-7Q3';
const FAILURE = 'fake cloud: 画面审核未通过';

const CHARACTERS = [
  { name: '林舟', is_human_shape: 'true', description: '男性，三十岁，短发，眉眼锐利', background: '港口侦探', clothing: '旧呢子外套' },
  { name: '沈月', is_human_shape: 'true', description: `女性，二十五岁，长发 ${FAIL_MARK}`, background: '报社记者', clothing: '米色风衣' },
];
const SETS = [
  { group: '旧码头', name: '旧码头', type: '基准场景', description: '雾气弥漫的木质码头，远处有灯塔' },
  { group: '旧码头', name: '旧码头-雨夜', type: '派生场景', status: '雨夜', description: '下着大雨，路灯昏黄' },
];
const PROPS = [{ name: '铜怀表', background: '林舟父亲的遗物', description: '表盖刻着船锚的铜怀表' }];
const WARDROBE = {
  character_wardrobe: [
    { name: '林舟', from_sc: 'EP01_SC02', to_sc: 'EP01_SC05', redesign_reason: '落水后换装', clothing: '深灰色渔夫毛衣' },
    { name: '沈月', from_sc: 'EP01_SC03', to_sc: 'EP01_SC04', redesign_reason: '夜访码头', clothing: '黑色雨衣' },
  ],
};

await withStudio({
  browser: { viewport: { width: 1600, height: 1400 } },
  studio: { prefix: 'quorvel-asset-ops-' },
  signIn: true,
  project: { projectName: NAME },
}, async ({ check, waitUntil, axe, step, page, cloud, project }) => {
  const root = project.projectPath;
  const at = (relative) => join(root, relative);
  const projectCode = project.id.replace(/-/g, '').toUpperCase();
  writeProjectFile(root, `assets/pre_clipped/${NAME}_part01.txt`, PART_1);
  writeProjectFile(root, `assets/pre_clipped/${NAME}_part02.txt`, PART_2);
  writeProjectFile(root, 'assets/script/wardrobe_part01.json', `${JSON.stringify(WARDROBE, null, 2)}\n`);
  // New pipeline projects keep main images only; this one keeps turnarounds as well, as a
  // project made before that default does.
  const config = readProjectJson(root, 'project_config.json');
  check(config !== null, 'the project has its project_config.json');
  writeProjectFile(root, 'project_config.json', `${JSON.stringify({ ...config, character_reference_image_mode: 'main_and_three_view' }, null, 2)}\n`);

  await page.reload();
  const { workspace, root: assetsPage } = await openAssetsSection(page);
  const panel = workspace.getByRole('region', { name: '资产操作' });
  await panel.waitFor({ timeout: 20000 });
  check(await panel.getByTestId('operations-pipeline').isVisible(), 'a pipeline project shows the compact operations bar');
  for (const group of ['识别资产', '图片', '音色']) {
    check(await panel.getByRole('group', { name: group }).isVisible(), `the bar has the group "${group}"`);
  }
  await axe(workspace, 'assets page before identification');

  // The toolbar folds the panel away and back.
  await assetsPage.getByRole('button', { name: '收起' }).click();
  await panel.waitFor({ state: 'detached', timeout: 5000 });
  await assetsPage.getByRole('button', { name: '展开' }).click();
  await panel.waitFor({ timeout: 5000 });
  check(true, '"收起" hides the panel and "展开" brings it back');

  // ---- "识别全部" -------------------------------------------------------------------------------
  await cloud.control('rules', [
    { taskCode: 'character_design_new', times: 1, result: { text: proseReply({ characters: CHARACTERS }) } },
    { taskCode: 'set_design', times: 1, result: { text: proseReply({ sets: SETS }) } },
    { taskCode: 'prop_design', times: 1, result: { text: proseReply({ props: PROPS }) } },
  ]);
  await panel.getByRole('button', { name: '识别全部' }).click();
  await workspace.getByText('资产识别完成', { exact: true }).first().waitFor({ timeout: 60000 });
  check(true, '"识别全部" ends with "资产识别完成"');
  const characters = listNames(root, 'assets/script/step1_out.json', 'characters');
  const sets = listNames(root, 'assets/script/sets.json', 'sets');
  const props = listNames(root, 'assets/script/props.json', 'props');
  check(characters.join() === '林舟,沈月', `step1_out.json holds the identified characters (${characters.join()})`);
  check(sets.join() === '旧码头,旧码头-雨夜', `sets.json holds the identified scenes (${sets.join()})`);
  check(props.join() === '铜怀表', `props.json holds the identified props (${props.join()})`);
  const designTasks = (await cloud.get('tasks')).filter((t) => ['character_design_new', 'set_design', 'prop_design'].includes(t.taskCode));
  check(designTasks.length === 3, `three design tasks were submitted (${designTasks.map((t) => t.taskCode).join(', ')})`);
  check(
    designTasks.every((t) => t.userMessage === `${PART_1}\n\n${PART_2}` && t.projectCode === projectCode),
    'each carries the script parts in order, joined by a blank line, under the project code',
  );

  const cards = assetsPage.getByTestId('asset-card');
  const card = (name) => assetsPage.getByRole('article', { name, exact: true });
  await card('角色 林舟').waitFor({ timeout: 20000 });
  await card('道具 铜怀表').waitFor({ timeout: 20000 });
  check(true, 'the identified assets show as cards');
  await axe(workspace, 'assets page with identified assets');

  // ---- "生成全部" with one failing main image -------------------------------------------------
  await cloud.control('rules', [{ type: 'nano_image', text: FAIL_MARK, reads: 0, status: 'FAILED', errorMessage: FAILURE }]);
  const generateAll = panel.getByRole('button', { name: '生成全部' });
  await waitUntil('the image models loaded and "生成全部" enabled', () => generateAll.isEnabled(), 30000);
  await generateAll.click();
  await panel.getByRole('button', { name: '停止' }).waitFor({ timeout: 10000 });
  check(true, '"停止" shows while the run goes on');
  await axe(workspace, 'assets page while pictures are drawn');
  const toasts = () => workspace.locator('[data-sonner-toast]').allTextContents();
  const ended = await waitUntil('the run\'s summary toast', async () => (await toasts()).some((t) => t.includes('资产图生成完成')), 120000);
  if (!ended) console.log(`toasts: ${(await toasts()).join(' / ')}; status: ${await workspace.locator('footer[aria-label="工作台状态"]').textContent()}`);
  check((await toasts()).some((t) => t.includes('资产图生成完成 6 个，失败 3 个')), 'the run ends with "资产图生成完成 6 个，失败 3 个"');

  const written = {
    main: 'assets/characters/林舟.jpg',
    turnaround: 'assets/characters/multi-view/林舟_three_view.jpg',
    base: 'assets/scene/scene_旧码头.png',
    derived: 'assets/scene/scene_旧码头-雨夜.png',
    prop: 'assets/props/prop_铜怀表.png',
    wardrobe: 'assets/wardrobe/EP01/林舟_EP01_SC02_EP01_SC05.jpg',
  };
  for (const [what, path] of Object.entries(written)) check(existsSync(at(path)), `the ${what} picture is at ${path}`);
  for (const path of ['assets/characters/沈月.jpg', 'assets/characters/multi-view/沈月_three_view.jpg', 'assets/wardrobe/EP01/沈月_EP01_SC03_EP01_SC04.jpg']) {
    check(!existsSync(at(path)), `nothing is written for the failed character at ${path}`);
  }
  check(pictureSize(at(written.main)) === '2560,1440', `the main image is 2560×1440 (${pictureSize(at(written.main))})`);

  const tasks = await imageTasks(cloud);
  const prompt = (t) => String(t.inputParams?.prompt ?? '');
  const find = (test) => tasks.find((t) => test(prompt(t)));
  check(tasks.length === 7, `seven pictures were submitted, the failed character's turnaround and wardrobe not (${tasks.length})`);
  check(tasks.filter((t) => prompt(t).includes(FAIL_MARK)).length === 1, 'the marked prompt was submitted once');
  const mainTask = find((p) => p.startsWith('请你为人物生成') && p.includes('眉眼锐利'));
  const turnaroundTask = find((p) => p.startsWith('请根据所给图片中的人物'));
  const baseTask = find((p) => p.includes('区域：旧码头') && !p.includes('雨夜'));
  const derivedTask = find((p) => p.includes('基于这张图生成一张旧码头-雨夜的图片'));
  const wardrobeTask = find((p) => p.includes('为“林舟”生成换装后的三视图参考图'));
  const propTask = find((p) => p.includes('道具名称：铜怀表'));
  check(Boolean(mainTask && turnaroundTask && baseTask && derivedTask && wardrobeTask && propTask), 'each picture has its own task');
  const input = (t) => t?.inputParams ?? {};
  check(
    input(mainTask).mode === 'generate' && !input(mainTask).imageUrls && input(mainTask).width === 2560 && input(mainTask).height === 1440 && input(mainTask).aspectRatio === '16:9',
    `a main image is drawn without a reference at 2560×1440 16:9 (${JSON.stringify({ mode: input(mainTask).mode, w: input(mainTask).width, h: input(mainTask).height })})`,
  );
  const referenceOf = async (t) => (Array.isArray(input(t).imageUrls) && input(t).imageUrls.length === 1 ? urlMd5(input(t).imageUrls[0]) : 'no reference');
  check(input(turnaroundTask).mode === 'edit' && (await referenceOf(turnaroundTask)) === fileMd5(at(written.main)), 'the turnaround is drawn from the new main image, uploaded as its one reference');
  check(turnaroundTask?.submittedAtMs >= mainTask?.lastStatusReadAtMs, 'the turnaround is submitted after its main image ended');
  check(input(derivedTask).mode === 'edit' && (await referenceOf(derivedTask)) === fileMd5(at(written.base)), 'the derived scene is drawn from its base scene\'s picture, uploaded as its reference');
  check(derivedTask?.submittedAtMs >= baseTask?.lastStatusReadAtMs, 'the derived scene is submitted after its base ended');
  check((await referenceOf(wardrobeTask)) === fileMd5(at(written.turnaround)), 'the wardrobe is drawn from the character\'s turnaround');
  check(!input(propTask).imageUrls && !input(baseTask).imageUrls, 'props and base scenes have no reference');

  // The cards: the failed character's own error, the cascade on its turnaround and wardrobe.
  await assetsPage.locator('nav[aria-label="资产分类"] button[data-category="character"]').click();
  const failedCard = card('角色 沈月');
  await failedCard.waitFor({ timeout: 10000 });
  await waitUntil('the failed character\'s tiles show their errors', async () => {
    const [main, turnaround] = await tileStates(failedCard);
    return main?.startsWith('alert:') && turnaround === 'alert:依赖任务失败：沈月';
  });
  const [failedMain, failedTurnaround] = await tileStates(failedCard);
  check(failedMain.includes('画面审核未通过'), `the failed main image shows the cloud's message (${failedMain})`);
  check(failedTurnaround === 'alert:依赖任务失败：沈月', `its turnaround shows "依赖任务失败：沈月" (${failedTurnaround})`);
  const goodCard = card('角色 林舟');
  await waitUntil('林舟\'s two pictures drawn', async () => (await tileStates(goodCard)).join() === 'image:预览主图,image:预览三视图');
  await assetsPage.locator('nav[aria-label="资产分类"] button[data-category="wardrobe"]').click();
  const failedWardrobe = card('换装 沈月-套装1');
  await failedWardrobe.waitFor({ timeout: 10000 });
  const wardrobeStates = await tileStates(failedWardrobe);
  check(wardrobeStates.join() === 'alert:依赖任务失败：沈月', `the failed character's wardrobe shows "依赖任务失败：沈月" (${wardrobeStates.join()})`);
  await waitUntil('林舟\'s wardrobe drawn', async () => (await tileStates(card('换装 林舟-套装1'))).join() === 'image:预览换装三视图');
  await axe(workspace, 'wardrobes after the run, with a failed slot');
  await assetsPage.locator('nav[aria-label="资产分类"] button[data-category="all"]').click();
  await cards.first().waitFor({ timeout: 10000 });
  await axe(workspace, 'assets page after the run');
  await workspace.evaluate(() => {
    document.documentElement.classList.remove('light');
    document.documentElement.classList.add('dark');
  });
  await axe(workspace, 'assets page after the run, dark');
  await workspace.evaluate(() => {
    document.documentElement.classList.remove('dark');
    document.documentElement.classList.add('light');
  });

  // ---- one card's main image again, from its "重生" menu -------------------------------------------
  await cloud.control('rules', [{ type: 'nano_image', times: 1, result: { media: 'image', width: 1024, height: 768 } }]);
  await assetsPage.locator('nav[aria-label="资产分类"] button[data-category="character"]').click();
  await goodCard.waitFor({ timeout: 10000 });
  await waitUntil('the main image drawn at its first size', async () => (await tileImageWidth(goodCard, '预览主图')) === 2560);
  const before = fileMd5(at(written.main));
  await goodCard.getByRole('button', { name: '重生 林舟' }).click();
  await workspace.getByRole('menuitem', { name: '重生主图' }).click();
  await workspace.getByText('已重生角色“林舟”主图').first().waitFor({ timeout: 60000 });
  check(true, 'the toast says "已重生角色“林舟”主图"');
  check(fileMd5(at(written.main)) !== before && pictureSize(at(written.main)) === '1024,768', `the main image file is replaced (${pictureSize(at(written.main))})`);
  await waitUntil('the tile draws the new picture', async () => (await tileImageWidth(goodCard, '预览主图')) === 1024, 20000);
  check(true, 'the tile shows the new picture');
  const last = (await imageTasks(cloud)).at(-1);
  check(last?.inputParams?.mode === 'generate' && String(last?.inputParams?.prompt).includes('眉眼锐利'), 'the regeneration submitted the main-image prompt');

  // ---- two runs over one slot ------------------------------------------------------------------
  // "生成全部" without skipping: 林舟's main image is held in the cloud, so his turnaround waits
  // queued in that run. "生角色三视图" meanwhile finds the turnaround's slot taken and leaves it:
  // one turnaround task, submitted by the first run once the main image ended.
  await cloud.control('rules', [{ type: 'nano_image', text: '眉眼锐利', times: 1, hold: true }]);
  const skip = panel.getByRole('checkbox', { name: '跳过已有' });
  if ((await skip.getAttribute('aria-checked')) === 'true') await skip.click();
  const before2 = (await imageTasks(cloud)).length;
  await waitUntil('"生成全部" enabled again', () => generateAll.isEnabled(), 20000);
  await generateAll.click();
  let held = null;
  await waitUntil('the main image held in the cloud', async () => {
    held = (await imageTasks(cloud)).slice(before2).find((t) => t.never && !t.finalRecord && String(t.inputParams?.prompt).includes('眉眼锐利'));
    return Boolean(held);
  }, 30000);
  await panel.getByRole('button', { name: '单类生成' }).click();
  await workspace.getByRole('menuitem', { name: '生角色三视图' }).click();
  await workspace.getByText('这些图片正在生成中，请稍后').first().waitFor({ timeout: 20000 });
  check(true, 'the second run finds the turnaround taken ("这些图片正在生成中，请稍后")');
  const turnarounds = async () => (await imageTasks(cloud)).slice(before2).filter((t) => String(t.inputParams?.prompt).startsWith('请根据所给图片中的人物'));
  check((await turnarounds()).length === 0, 'no turnaround is submitted while its main image is held');
  await cloud.control(`tasks/${held.taskNo}`, { status: 'SUCCESS' });
  await waitUntil('the first run ends', async () => (await panel.getByRole('button', { name: '停止' }).count()) === 0, 120000);
  const drawn = await turnarounds();
  check(drawn.length === 1, `林舟's turnaround slot was drawn by one task (${drawn.length})`);
  check(drawn[0]?.submittedAtMs >= held.submittedAtMs, 'by the run that holds it, after the held main image');
  if ((await skip.getAttribute('aria-checked')) !== 'true') await skip.click();

  // ---- the bar's layout, both languages and themes ---------------------------------------------
  // The groups share a row only where they fit: a group on a row of its own has no divider.
  const layout = () =>
    panel.getByTestId('operations-pipeline').evaluate((bar) =>
      [...bar.children].map((group) => {
        const box = group.getBoundingClientRect();
        return { top: Math.round(box.top), left: Math.round(box.left), border: getComputedStyle(group).borderLeftWidth };
      }),
    );
  for (const theme of ['light', 'dark']) {
    await workspace.evaluate((name) => {
      document.documentElement.classList.remove('light', 'dark');
      document.documentElement.classList.add(name);
    }, theme);
    const groups = await layout();
    const first = groups[0];
    const misplaced = groups.filter((g) => (g.left === first.left ? g.border !== '0px' : g.top !== first.top && g.border !== '0px'));
    check(misplaced.length === 0, `${theme}: no divider starts a row (${JSON.stringify(groups)})`);
    const trigger = panel.getByRole('combobox', { name: '图片模型' });
    if (await trigger.count()) {
      const lines = await trigger.evaluate((el) => Math.round(el.getBoundingClientRect().height));
      check(lines <= 40, `${theme}: the model picker keeps one line (${lines} px)`);
    }
    if (process.env.QUORVEL_E2E_SHOTS) await panel.screenshot({ path: `${process.env.QUORVEL_E2E_SHOTS}/ops-bar-zh-${theme}.png` });
  }
  await workspace.evaluate(() => {
    document.documentElement.classList.remove('dark');
    document.documentElement.classList.add('light');
  });
});
