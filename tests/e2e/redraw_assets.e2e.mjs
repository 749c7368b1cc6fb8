// The one-click asset run of a redraw project, as a user starts it: the real program in the
// browser bridge with a temporary home, the fake cloud (real FFmpeg pictures) and headless
// Chromium. The project has source shots for twelve episodes, a redraw target and a style
// prompt, and voices for the characters the redesign will name. "开始生成" on the "一键生成" tab
// extracts the source assets in two batches per kind (EP01-EP10, EP11-EP12) with the
// source-shot task codes, writes them under redraw/source_assets, designs the target assets with
// the target codes and puts them in place of the project's lists, draws every picture, and finds
// every character voiced: all four bars green. The project keeps main images only (the default
// of redraw projects), and its anime style asks people's main images as 4:3 sheets. axe on each state, light and dark once.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import {
  chatTasks,
  imageTasks,
  listNames,
  openAssetsSection,
  pictureSize,
  proseReply,
  readProjectJson,
  writeProjectFile,
  writeVoice,
} from './assetOpsSeed.mjs';
import { withStudio } from './support.mjs';

const NAME = '江南转绘';
const TARGET = '水墨古风';
// An anime style: a redraw project keeps main images only, so its people get the 4:3 sheet.
const STYLE = '水墨动漫风格，淡彩晕染，宣纸质感';
const EPISODES = Array.from({ length: 12 }, (_, i) => String(i + 1).padStart(2, '0'));
const shotFile = (ep) => `redraw/source_shot/source_shot_ep${ep}.json`;

const SOURCE_CODES = { character: 'character_source_shot_design_new', scene: 'set_source_shot_design', prop: 'prop_source_shot_design' };
const TARGET_CODES = { character: 'character_redraw_target_design_new', scene: 'set_redraw_target_design', prop: 'prop_redraw_target_design' };
const KEYS = { character: 'characters', scene: 'sets', prop: 'props' };

// What the source-shot tasks find: one entry per kind in each batch.
const SOURCE_FIRST = {
  character: [{ name: '阿青', is_human_shape: 'true', description: '少女，马尾', clothing: '校服' }],
  scene: [{ group: '小镇街道', name: '小镇街道', type: '基准场景', description: '石板路两旁是店铺' }],
  prop: [{ name: '雨伞', background: '阿青的伞', description: '透明雨伞' }],
};
const SOURCE_SECOND = {
  character: [{ name: '老周', is_human_shape: 'true', description: '老人，白发', clothing: '布衫' }],
  scene: [{ group: '河边', name: '河边', type: '基准场景', description: '河边的柳树' }],
  prop: [{ name: '木船', background: '老周的船', description: '小木船' }],
};
// What the target design answers: the same subjects redrawn.
const TARGETS = {
  character: [
    { name: '青衣', is_human_shape: 'true', description: '古装少女，发髻', clothing: '青色襦裙' },
    { name: '周翁', is_human_shape: 'true', description: '古装老者，白须', clothing: '粗布长衫' },
  ],
  scene: [{ group: '江南水乡', name: '江南水乡', type: '基准场景', description: '白墙黛瓦，小桥流水' }],
  prop: [{ name: '油纸伞', background: '青衣的伞', description: '绘有荷花的油纸伞' }],
};

await withStudio({
  browser: { viewport: { width: 1600, height: 1400 } },
  signIn: true,
  project: { projectName: NAME, projectType: '转绘模式', redrawTarget: TARGET, redrawStylePrompt: STYLE },
}, async ({ check, waitUntil, axe, step, page, cloud, project }) => {
  const root = project.projectPath;
  const at = (relative) => join(root, relative);
  const projectCode = project.id.replace(/-/g, '').toUpperCase();
  for (const ep of EPISODES) {
    const shots = [1, 2].map((n) => ({ id: `EP${ep}_SC0${n}`, description: `第${Number(ep)}集第${n}镜：阿青撑伞走过街道` }));
    writeProjectFile(root, shotFile(ep), `${JSON.stringify({ episode: `EP${ep}`, shots }, null, 2)}\n`);
  }
  for (const { name } of TARGETS.character) writeVoice(root, `assets/characters/voices/${name}.wav`);

  // The replies: by task code, the second batch told apart by its first file.
  const rules = [];
  for (const kind of ['character', 'scene', 'prop']) {
    rules.push({ taskCode: SOURCE_CODES[kind], text: 'source_shot_ep11.json', times: 1, result: { text: proseReply({ [KEYS[kind]]: SOURCE_SECOND[kind] }) } });
    rules.push({ taskCode: SOURCE_CODES[kind], times: 1, result: { text: proseReply({ [KEYS[kind]]: SOURCE_FIRST[kind] }) } });
    rules.push({ taskCode: TARGET_CODES[kind], times: 1, result: { text: proseReply({ [KEYS[kind]]: TARGETS[kind] }) } });
  }
  await cloud.control('rules', rules);

  await page.reload();
  const { workspace, root: assetsPage } = await openAssetsSection(page);
  const panel = workspace.getByRole('region', { name: '资产操作' });
  await panel.waitFor({ timeout: 20000 });
  const oneClickTab = panel.getByRole('tab', { name: '一键生成' });
  check((await oneClickTab.getAttribute('aria-selected')) === 'true', 'a redraw project opens on the "一键生成" tab');
  const steps = panel.locator('li[data-step]');
  const stepStates = () => steps.evaluateAll((els) => els.map((el) => `${el.dataset.step}:${el.dataset.stepState}`).join(' '));
  check((await stepStates()) === 'source:pending target:pending image:pending voice:pending', `four pending bars (${await stepStates()})`);
  for (const label of ['生成原片资产', '生成目标资产', '生成资产图片', '生成音色']) {
    check(await panel.getByRole('progressbar', { name: label }).isVisible(), `a bar labelled "${label}"`);
  }
  check(await panel.getByRole('checkbox', { name: '跳过已完成步骤' }).isChecked(), '"跳过已完成步骤" is on');
  await axe(workspace, 'redraw assets page, one-click tab');

  const start = panel.getByRole('button', { name: '开始生成' });
  await waitUntil('"开始生成" enabled', () => start.isEnabled(), 30000);
  // The image models must be in before the run reaches its pictures.
  await panel.getByRole('tab', { name: '逐步生成' }).click();
  const generateAll = panel.getByRole('button', { name: '生成全部' });
  await waitUntil('the image models loaded', () => generateAll.isEnabled(), 30000);
  await axe(workspace, 'redraw assets page, step tab');
  await oneClickTab.click();
  // The batch label shows in the status bar while a second batch runs: watched from the start.
  const footer = workspace.locator('footer[aria-label="工作台状态"]');
  let sawSecondBatch = false;
  let watching = true;
  const watcher = (async () => {
    while (watching && !sawSecondBatch) {
      const text = (await footer.textContent().catch(() => '')) ?? '';
      if (/识别原片(角色|场景|道具) EP11-EP12 2\/2/.test(text)) sawSecondBatch = true;
      await new Promise((r) => setTimeout(r, 50));
    }
  })();
  await start.click();
  await panel.getByRole('button', { name: '生成中...' }).waitFor({ timeout: 10000 });
  check(await panel.getByRole('tab', { name: '逐步生成' }).isDisabled(), 'the tabs are locked while the run is active');
  await axe(workspace, 'redraw assets page while the one-click run goes on');
  await waitUntil('the run finished', async () => (await stepStates()) === 'source:success target:success image:success voice:success', 180000);
  watching = false;
  await watcher;
  check(sawSecondBatch, 'the status bar named the batch "EP11-EP12 2/2" while it ran');
  await panel.getByRole('button', { name: '开始生成' }).waitFor({ timeout: 10000 });
  check((await stepStates()) === 'source:success target:success image:success voice:success', `all four bars green (${await stepStates()})`);

  // Source assets: two batches per kind, merged, under redraw/source_assets.
  for (const [kind, file] of [['character', 'step1_out.json'], ['scene', 'sets.json'], ['prop', 'props.json']]) {
    const names = listNames(root, `redraw/source_assets/${file}`, KEYS[kind]);
    const expected = [...SOURCE_FIRST[kind], ...SOURCE_SECOND[kind]].map((e) => e.name);
    check(names.join() === expected.join(), `redraw/source_assets/${file} holds both batches' ${KEYS[kind]} (${names.join()})`);
  }
  const sourceTasks = await chatTasks(cloud, Object.values(SOURCE_CODES));
  check(sourceTasks.length === 6, `six source-shot tasks, two per kind (${sourceTasks.map((t) => t.taskCode).join(', ')})`);
  for (const [kind, code] of Object.entries(SOURCE_CODES)) {
    const [first, second] = sourceTasks.filter((t) => t.taskCode === code);
    const holds = (t, eps) => eps.every((ep) => t?.userMessage?.includes(`原片分镜文件（${shotFile(ep)}）：`));
    check(
      holds(first, EPISODES.slice(0, 10)) && !holds(first, ['11']) && holds(second, ['11', '12']) && !holds(second, ['01']),
      `${code}: the first batch carries EP01–EP10, the second EP11–EP12`,
    );
    check(
      first?.userMessage?.startsWith('【已识别资产 existing_assets】') && second?.userMessage?.includes(`"${SOURCE_FIRST[kind][0].name}"`),
      `${code}: the second batch is told what the first found`,
    );
    check(first?.projectCode === projectCode, `${code}: under the project code`);
  }

  // Target assets: designed from the source lists in the style, in place of the project's lists.
  const targetTasks = await chatTasks(cloud, Object.values(TARGET_CODES));
  check(targetTasks.length === 3, `three target tasks (${targetTasks.map((t) => t.taskCode).join(', ')})`);
  check(
    targetTasks.every((t) => t.userMessage?.startsWith(`转绘风格提示词:\n${STYLE}\n\n原片资产数据:\n`)),
    'each target task carries the style prompt and the source list',
  );
  check(Math.min(...targetTasks.map((t) => t.submittedAtMs)) > Math.max(...sourceTasks.map((t) => t.submittedAtMs)), 'the target tasks come after the source tasks');
  for (const [kind, file] of [['character', 'step1_out.json'], ['scene', 'sets.json'], ['prop', 'props.json']]) {
    const list = readProjectJson(root, `assets/script/${file}`)?.[KEYS[kind]];
    check(JSON.stringify(list) === JSON.stringify(TARGETS[kind]), `assets/script/${file} is the designed target list`);
  }

  // Pictures of the target assets, drawn in the redraw style; the project keeps main images only.
  const pictures = ['assets/characters/青衣.jpg', 'assets/characters/周翁.jpg', 'assets/scene/scene_江南水乡.png', 'assets/props/prop_油纸伞.png'];
  for (const path of pictures) check(existsSync(at(path)), `the picture ${path} is written`);
  check(!existsSync(at('assets/characters/multi-view')), 'no turnarounds in a project of main images only');
  check(pictureSize(at('assets/characters/青衣.jpg')) === '2560,1920', `a person's main image is the 4:3 sheet (${pictureSize(at('assets/characters/青衣.jpg'))})`);
  const images = await imageTasks(cloud);
  check(images.length === 4 && images.every((t) => String(t.inputParams?.prompt).includes(STYLE)), `four pictures, in the redraw style (${images.length})`);
  const sheets = images.filter((t) => t.inputParams?.aspectRatio === '4:3' && t.inputParams?.width === 2560 && t.inputParams?.height === 1920);
  check(sheets.length === 2, `the two people are asked at 2560×1920 "4:3" (${sheets.length})`);
  check(Math.min(...images.map((t) => t.submittedAtMs)) > Math.max(...targetTasks.map((t) => t.submittedAtMs)), 'the pictures come after the target design');
  check((await panel.getByText(/个有台词角色缺少音色/).count()) === 0, 'no character lacks a voice');

  const card = (name) => assetsPage.getByRole('article', { name, exact: true });
  await card('角色 青衣').waitFor({ timeout: 20000 });
  await waitUntil('青衣\'s pictures on its card', async () => (await card('角色 青衣').getByRole('button', { name: /^预览/ }).count()) === 1);
  await waitUntil('青衣\'s seeded voice plays on its card', async () => ((await card('角色 青衣').getByTestId('card-voice-player').textContent()) ?? '').includes('0:01'));
  await axe(workspace, 'redraw assets page after the one-click run');
  await workspace.evaluate(() => {
    document.documentElement.classList.remove('light');
    document.documentElement.classList.add('dark');
  });
  await axe(workspace, 'redraw assets page after the one-click run, dark');
});
