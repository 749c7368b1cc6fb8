// Storyboards made and their new assets settled, as a user does it: the real program in the
// browser bridge with a temporary home, the fake cloud (its pictures made by real FFmpeg) and
// headless Chromium. A pipeline project holds two script parts, a character list (two of them
// drawn) and empty scene and prop lists. On "分镜生成", "开始拆分" sends each part to the
// language model; both storyboards are written (2-space JSON with a line break at the end, shots
// renumbered EP01_SC01…), the count line adds them up and the characters' "是否需要配音" follows
// who speaks where. "处理新资产" lists the five names the shots use that are no assets yet;
// "全部添加并生图" designs them and draws their pictures, one prop's picture failing: the lists
// hold the designs, the pictures lie where each kind keeps them, and the toast says one failed.
// That prop, ticked and drawn again with "生道具图", gets its picture and leaves the list. axe on
// every screen and dialog visited.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { pictureSize } from './assetOpsSeed.mjs';
import {
  BYSTANDER,
  DESIGNS,
  FAILING_PROP,
  HEROINE,
  NEW_CHARACTER,
  NEW_PROPS,
  NEW_SCENES,
  projectJsonText,
  proseReply,
  seedGenerationProject,
  STORYBOARD_REPLIES,
} from './storyboardFlowSeed.mjs';
import { readJson, readText, textOf, withStudio } from './support.mjs';

const NAME = '雨巷旧事';
const SECTION = '分镜生成';
const STORYBOARD_CODE = 'scene_breakdown_cn_ref2v';
const DESIGN_CODES = { character: 'add_character_new', scene: 'add_set', prop: 'add_prop' };

await withStudio({
  browser: { viewport: { width: 1600, height: 1200 } },
  signIn: true,
  project: { projectName: NAME },
  seed: (project) => seedGenerationProject(project.projectPath, NAME),
  workspace: { section: SECTION },
}, async ({ check, waitUntil, axe, step, cloud, project, workspace }) => {
  const at = (relative) => join(project.projectPath, relative);
  const projectCode = project.id.replace(/-/g, '').toUpperCase();

  // What the cloud answers: each part's storyboard (told apart by the part's file name), each new
  // asset's design (by its name in the prompt), and one failing prop picture; the other pictures
  // are the fake's default PNGs.
  await cloud.control('rules', [
    { text: `道具名称：${FAILING_PROP}`, times: 1, reads: 0, status: 'FAILED', errorMessage: '内容审核未通过' },
    ...[1, 2].map((part) => ({
      taskCode: STORYBOARD_CODE,
      text: `${NAME}_part0${part}.txt`,
      result: { text: proseReply(STORYBOARD_REPLIES[part]) },
    })),
    { taskCode: DESIGN_CODES.character, text: `“${NEW_CHARACTER}”`, result: { text: proseReply(DESIGNS.character) } },
    ...NEW_SCENES.map((name) => ({ taskCode: DESIGN_CODES.scene, text: `“${name}”`, result: { text: proseReply(DESIGNS.scene[name]) } })),
    ...NEW_PROPS.map((name) => ({ taskCode: DESIGN_CODES.prop, text: `“${name}”`, result: { text: proseReply(DESIGNS.prop[name]) } })),
  ]);

  const page = workspace.getByTestId('storyboard-page');
  await page.waitFor({ timeout: 30000 });
  const toast = (text) => workspace.getByText(text, { exact: true }).first();

  // ---- the page before any storyboard ----
  step('the page before any storyboard');
  await page.getByText('暂无分镜脚本').waitFor({ timeout: 30000 });
  const generate = page.getByRole('button', { name: '开始拆分', exact: true });
  await waitUntil('"开始拆分" enabled', () => generate.isEnabled(), 30000);
  await page.getByText('EP01 等2个分片还未分镜').waitFor({ timeout: 10000 });
  check(true, 'the action bar names the two episodes not yet storyboarded');
  await axe(workspace, 'storyboard page, no storyboard yet');

  // ---- 开始拆分 ----
  step('开始拆分');
  await generate.click();
  await toast('已生成 2 个分片的分镜').waitFor({ timeout: 60000 });
  check(true, 'the toast "已生成 2 个分片的分镜"');
  const storyboardTasks = (await cloud.get('tasks')).filter((task) => task.taskCode === STORYBOARD_CODE);
  check(
    storyboardTasks.length === 2 && storyboardTasks.every((task) => task.projectCode === projectCode),
    `two storyboard tasks under the project code (${storyboardTasks.map((task) => task.projectCode).join(', ')})`,
  );
  check(
    [1, 2].every((part) => storyboardTasks.some((task) => task.userMessage?.includes(`【当前分片文件】\n${NAME}_part0${part}.txt`))),
    'each task carries its script part',
  );
  for (const part of [1, 2]) {
    const path = at(`assets/script/voice_scenes_out_part0${part}.json`);
    const text = readText(path);
    const written = readJson(path);
    check(written !== null && text === projectJsonText(written), `storyboard ${part}: 2-space JSON with a trailing line break`);
    const shots = written?.chapters?.[0]?.scenes ?? [];
    const ids = shots.map((shot) => shot.scene_number);
    check(ids.join() === `EP0${part}_SC01,EP0${part}_SC02`, `storyboard ${part}: shots renumbered (${ids.join(', ')})`);
    const expected = STORYBOARD_REPLIES[part].chapters[0].scenes;
    check(
      shots.every((shot, i) => shot.scene_title === expected[i].scene_title && shot.voice_content === expected[i].voice_content),
      `storyboard ${part}: the model's shots kept`,
    );
  }
  const countLine = page.getByTestId('count-line');
  await waitUntil('the count line of four shots', async () => (await textOf(countLine)).startsWith('全部分镜 4 个'), 20000);
  check(/^全部分镜 4 个 · 当前 18 秒/.test(await textOf(countLine)), `the count line (${await textOf(countLine)})`);
  await waitUntil('four shot cards', async () => (await page.locator('[data-testid="shot-card"]').count()) === 4, 20000);
  const characters = readJson(at('assets/script/step1_out.json'))?.characters ?? [];
  const voiced = Object.fromEntries(characters.map((c) => [c.name, c['是否需要配音']]));
  check(
    voiced[HEROINE] === '是：EP01、EP02' && voiced[BYSTANDER] === '否',
    `"是否需要配音" synced (${JSON.stringify(voiced)})`,
  );
  await axe(workspace, 'storyboard page with two storyboards');

  // ---- 处理新资产 ----
  step('处理新资产');
  const bar = page.getByTestId('process-bar');
  const statistics = 'EP01 等 2 个 EP，共 5 个资产待处理';
  await waitUntil('the new-asset statistics line', async () => (await textOf(bar)).includes(statistics), 20000);
  check((await textOf(bar)).includes(statistics), `the process bar reads "${statistics}"`);
  await bar.getByRole('button', { name: /^处理新资产/ }).click();
  const dialog = workspace.getByRole('dialog', { name: '处理新资产' });
  await dialog.waitFor({ timeout: 10000 });
  const rows = dialog.getByTestId('new-asset-row');
  await waitUntil('five new assets listed', async () => (await rows.count()) === 5, 10000);
  const names = await rows.evaluateAll((list) => list.map((row) => row.children[2]?.textContent ?? ''));
  const wanted = [NEW_CHARACTER, ...NEW_SCENES, ...NEW_PROPS];
  check(
    names.length === 5 && wanted.every((name) => names.some((text) => text.endsWith(name))),
    `the new assets are listed (${names.join('、')})`,
  );
  await axe(workspace, 'new-assets dialog');

  step('全部添加并生图');
  await dialog.getByRole('button', { name: '全部添加并生图' }).click();
  await toast('添加设计并生成全部图片完成：成功 4，失败 1').waitFor({ timeout: 120000 });
  check(true, 'the partial-failure toast "添加设计并生成全部图片完成：成功 4，失败 1"');
  const list = (file, key) => readJson(at(`assets/script/${file}`))?.[key] ?? [];
  const designed = list('step1_out.json', 'characters').find((c) => c.name === NEW_CHARACTER);
  check(designed?.description === DESIGNS.character.characters[0].description, `${NEW_CHARACTER} designed into the character list`);
  const sets = list('sets.json', 'sets');
  check(
    NEW_SCENES.every((name) => sets.some((s) => s.name === name && s.description === `${name}的样子` && s.group === name)),
    `the scenes designed into the scene list (${sets.map((s) => s.name).join('、')})`,
  );
  const props = list('props.json', 'props');
  check(
    NEW_PROPS.every((name) => props.some((p) => p.name === name && p.description === `${name}的外观`)),
    `the props designed into the prop list (${props.map((p) => p.name).join('、')})`,
  );
  check(
    [...list('step1_out.json', 'characters'), ...sets, ...props].every((entry) => entry.manual_reference_upload_required !== true),
    'no designed entry waits for a hand-uploaded picture',
  );
  const pictures = [
    `assets/characters/${NEW_CHARACTER}.jpg`,
    ...NEW_SCENES.map((name) => `assets/scene/scene_${name}.png`),
    `assets/props/prop_${NEW_PROPS[0]}.png`,
  ];
  for (const path of pictures) check(pictureSize(at(path)) !== '', `the picture ${path} is written (${pictureSize(at(path))})`);
  const failedPicture = `assets/props/prop_${FAILING_PROP}.png`;
  check(!existsSync(at(failedPicture)), `no picture for the failed prop ${FAILING_PROP}`);
  const designTasks = (await cloud.get('tasks')).filter((task) => Object.values(DESIGN_CODES).includes(task.taskCode));
  check(designTasks.length === 5, `five design tasks (${designTasks.map((task) => task.taskCode).join(', ')})`);

  // Only the failed prop is left: added and designed, waiting for its picture. (Its failure mark
  // went with the list's change: a changed list keeps only the marks of pictures still on the way.)
  await waitUntil('only the failed prop left', async () => (await rows.count()) === 1, 20000);
  const left = rows.first();
  const leftText = await textOf(left);
  check(leftText.includes(FAILING_PROP) && leftText.includes('已添加待补图'), `the row left is ${FAILING_PROP}, "已添加待补图" (${leftText})`);
  await axe(workspace, 'new-assets dialog after the partial failure');

  step('a retried 生道具图');
  await dialog.getByRole('checkbox', { name: `选择道具“${FAILING_PROP}”` }).check();
  const drawProp = dialog.getByRole('button', { name: '生道具图', exact: true });
  await waitUntil('"生道具图" enabled', () => drawProp.isEnabled(), 10000);
  await drawProp.click();
  await toast('生道具图完成').waitFor({ timeout: 60000 });
  check(pictureSize(at(failedPicture)) !== '', `the retried picture ${failedPicture} is written`);
  const pictureTasks = (await cloud.get('tasks')).filter((task) => task.type !== 'chat').sort((a, b) => a.submittedAtMs - b.submittedAtMs);
  check(
    pictureTasks.length === 6 && String(pictureTasks[5]?.inputParams?.prompt).includes(`道具名称：${FAILING_PROP}`),
    `five pictures in the run, then the failed prop's alone (${pictureTasks.length})`,
  );
  await waitUntil('the list emptied', async () => (await rows.count()) === 0, 20000);
  await dialog.getByText('当前没有要处理的新资产').waitFor({ timeout: 10000 });
  check((await rows.count()) === 0, `${FAILING_PROP} left the list: "当前没有要处理的新资产"`);
  await axe(workspace, 'new-assets dialog, nothing left');
  await dialog.getByRole('button', { name: '关闭', exact: true }).last().click();
  await dialog.waitFor({ state: 'detached', timeout: 10000 });
  await waitUntil('"资产齐全"', async () => (await textOf(bar)).includes('资产齐全'), 20000);
  check((await textOf(bar)).includes('资产齐全'), 'the process bar reads "资产齐全"');
  await axe(workspace, 'storyboard page, assets ready');
});
