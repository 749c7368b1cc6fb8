// A redraw project's video import and analysis, as a user goes through them: the real program in
// the browser bridge with a temporary home, the fake cloud and headless Chromium; the source
// videos are made by real FFmpeg and imported through the folder dialog (./redrawImportSeed.mjs).
//
// 1. The redraw target set on the edit page: the project (project_config.json) holds it and the
//    style prompt the cloud wrote from it.
// 2. A folder of a 605 s landscape video and a silent 6 s portrait one, past the long-video notice:
//    EP01–EP03 at 854×480 and EP04 at 270×480, one split record per source, cards with size and
//    length. A folder without videos only says so.
// 3. "开始视频分析": recognition results stored from an address and from payloads; the silent
//    EP04 gets the empty recognition and its analysis is its source shot (no language-model task);
//    EP03's understanding fails once and only EP03 runs again; the button then turns off. No
//    prompt carries a local folder.
// 4. EP04 held and dragged first (and moved by the arrow keys): the five folders renamed, the order
//    file and the split records follow.
// 5. EP02 deleted: its five files and its source's split record are gone.
// axe on the section in each state and on the edit page.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  ANALYSIS_CODE,
  ANALYSIS_FAILURE,
  analysis,
  ASR_CODE,
  EPISODE_FILES,
  episodeOf,
  exists,
  fileMd5,
  LINES,
  listFolder,
  LONG_SOURCE,
  makeSources,
  ORDER_FILE,
  probeVideo,
  PROJECT,
  readJson,
  recognition,
  SECTION,
  SILENT_SOURCE,
  SOURCE_SHOT_CODE,
  sourceShot,
  SPLIT_RECORDS,
  STYLE_CODE,
  STYLE_PROMPT,
  TARGET,
  cloudRules,
  tasksOf,
} from './redrawImportSeed.mjs';
import { scratchDir, withStudio } from './support.mjs';

const STEMS = ['EP01', 'EP02', 'EP03', 'EP04'];
const FOLDERS = Object.keys(EPISODE_FILES);
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const EMPTY_RECOGNITION = { text: '', transcripts: [], sentences: [], words: [] };
// Import, analysis and ordering take minutes on a loaded machine: the long source alone is 15,000
// frames at 480p.
const IMPORT_LIMIT = 600000;
const RUN_LIMIT = 240000;

const scratch = scratchDir('quorvel-redraw-import-');
const { folder, emptyFolder } = makeSources(scratch);
const answers = join(scratch, 'dialog-answers.json');
// The folder dialog is asked twice: the folder of sources, then the empty one.
writeFileSync(answers, JSON.stringify([folder, emptyFolder]));

await withStudio({
  // Tall enough for the four cards and the drop place to be in view together.
  browser: { viewport: { width: 1600, height: 1600 } },
  studio: { prefix: 'quorvel-redraw-import-', env: { QUORVEL_BRIDGE_DIALOG_ANSWERS: answers } },
  signIn: true,
  project: PROJECT,
  workspace: true,
}, async ({ check, waitUntil, axe, step, workspace, cloud, project }) => {
  const root = project.projectPath;
  await cloud.control('rules', cloudRules());

  // Every toast the window shows, gathered all along: some go before a step looks for them.
  const toasts = [];
  let watching = true;
  const watcher = (async () => {
    let shown = new Set();
    while (watching) {
      const texts = await workspace.locator('[data-sonner-toast]').allTextContents().catch(() => []);
      const now = new Set(texts.map((t) => t.replace(/\s+/g, ' ').trim()).filter(Boolean));
      for (const text of now) if (!shown.has(text)) toasts.push(text);
      shown = now;
      await new Promise((r) => setTimeout(r, 100));
    }
  })();
  const toastAfter = (from, start) => toasts.slice(from).find((text) => text.startsWith(start));
  const waitForToast = async (what, from, start, timeout) => {
    await waitUntil(`${what}: toast "${start}"`, async () => toastAfter(from, start) !== undefined, timeout);
    return toastAfter(from, start) ?? '';
  };

  const section = workspace.getByRole('main', { name: SECTION });
  const button = (name) => section.getByRole('button', { name, exact: true });
  const list = section.getByRole('list', { name: '转绘视频列表', exact: true });
  // A card is the list's own item (its stage lines are a list of their own); its name is the
  // button that chooses it.
  const cards = list.locator(':scope > li');
  const cardName = (stem) => workspace.getByRole('button', { name: stem, exact: true });
  const card = (stem) => cards.filter({ has: cardName(stem) });
  const cardStems = async () => (await cards.count()) === 0 ? [] : list.locator('[data-card-focus]').allTextContents();
  const videos = () => listFolder(root, 'redraw/videos');
  const config = () => {
    try {
      return readJson(root, 'project_config.json');
    } catch {
      return {};
    }
  };

  // ---- 1. the redraw target and its style prompt ----
  step('the redraw target');
  await section.getByText('请先设置转绘目标').waitFor({ timeout: 30000 });
  await axe(workspace, 'the video import section of a new redraw project');
  await button('修改转绘目标').click();
  const targetBox = section.getByPlaceholder('请输入你想转绘的语言和风格，参考格式：西班牙语，真人风格');
  await targetBox.waitFor({ timeout: 10000 });
  await axe(workspace, 'the redraw target edit page');
  await targetBox.fill(TARGET);
  let from = toasts.length;
  await button('修改并重新生成提示词').click();
  await waitForToast('the target saved', from, '转绘目标已保存，风格提示词生成完成', 60000);
  // The project record's redrawTarget and redrawStylePrompt, as the project file keeps them.
  await waitUntil('project_config.json holds the target and the style prompt', () => {
    const saved = config();
    return saved.redraw_target === TARGET && saved.redraw_style_prompt === STYLE_PROMPT;
  }, 10000);
  const styleTasks = await tasksOf(cloud, STYLE_CODE);
  check(styleTasks.length === 1 && styleTasks[0].userMessage?.includes(TARGET), `one ${STYLE_CODE} task, given the target`);
  check((await section.getByRole('textbox', { name: '风格提示词' }).inputValue()) === STYLE_PROMPT, 'the edit page shows the new style prompt');
  await button('返回').click();
  await section.getByText(STYLE_PROMPT).waitFor({ timeout: 10000 });
  check(await section.getByText(TARGET).first().isVisible(), 'the target card shows the target and the style prompt');

  // ---- 2. the folder imported ----
  step('importing the folder');
  check(await section.getByText('暂无转绘视频').isVisible(), 'the list is empty before the import');
  from = toasts.length;
  await button('选择视频文件夹').click();
  const notice = workspace.getByRole('dialog', { name: '视频时长超过5分钟' });
  await notice.waitFor({ timeout: 60000 });
  check(
    (await notice.textContent()).includes('检测到 1 个视频时长超过5分钟。确认后将按每5分钟自动拆分，再继续导入。'),
    'the notice counts the one long video',
  );
  await axe(workspace, 'the long-video notice');
  await notice.getByRole('button', { name: '确定', exact: true }).click();
  await waitForToast('the import', from, '已导入 4 个转绘视频片段', IMPORT_LIMIT);
  check(same(videos(), STEMS.map((s) => `${s}.mp4`)), `four episodes in redraw/videos (${videos().join(', ')})`);
  const sizes = STEMS.map((s) => probeVideo(join(root, EPISODE_FILES.video(s))).size);
  check(same(sizes, ['854×480', '854×480', '854×480', '270×480']), `the episodes' sizes (${sizes.join(', ')})`);
  const records = readJson(root, SPLIT_RECORDS).records ?? [];
  check(records.length === 2, `two split records (${records.length})`);
  const [longRecord, silentRecord] = records;
  check(
    longRecord?.sourceFileName === LONG_SOURCE && same(longRecord.videoFileNames, ['EP01.mp4', 'EP02.mp4', 'EP03.mp4']) &&
      longRecord.targetWidth === 854 && longRecord.targetHeight === 480 && longRecord.segmentSeconds === 300,
    `the long source's record: ${JSON.stringify(longRecord?.videoFileNames)} at ${longRecord?.targetWidth}×${longRecord?.targetHeight}`,
  );
  check(
    silentRecord?.sourceFileName === SILENT_SOURCE && same(silentRecord.videoFileNames, ['EP04.mp4']) &&
      silentRecord.targetWidth === 270 && silentRecord.targetHeight === 480,
    `the portrait source's record: ${JSON.stringify(silentRecord?.videoFileNames)} at ${silentRecord?.targetWidth}×${silentRecord?.targetHeight}`,
  );
  await waitUntil('four cards', async () => same(await cardStems(), STEMS), 20000);
  check(await section.getByText('4 集', { exact: true }).isVisible(), 'the list counts "4 集"');
  // Sizes and lengths come from the metadata read in the background.
  const lengths = { EP01: '05:00', EP02: '05:00', EP03: '00:05', EP04: '00:06' };
  for (const stem of STEMS) {
    const source = stem === 'EP04' ? SILENT_SOURCE : LONG_SOURCE;
    await waitUntil(`${stem}'s card: ${source}, its size and ${lengths[stem]}`, async () => {
      const text = (await card(stem).textContent()) ?? '';
      return text.includes(source) && /\d+\.\d MB/.test(text) && text.includes(lengths[stem]);
    }, 30000);
  }
  await axe(workspace, 'the section with four episodes');

  step('importing an empty folder');
  from = toasts.length;
  await button('选择视频文件夹').click();
  await waitForToast('the empty folder', from, '文件夹中未找到可导入的视频', 30000);
  check(videos().length === 4 && (readJson(root, SPLIT_RECORDS).records ?? []).length === 2, 'nothing was added');

  // ---- 3. the analysis workflow ----
  step('the analysis workflow');
  const start = button('开始视频分析');
  const workflowCount = section.getByTestId('workflow-count');
  await waitUntil('the workflow counts four episodes', async () => (await workflowCount.textContent()) === '将分析 4 集视频', 10000);
  from = toasts.length;
  await start.click();
  await waitForToast('the first run', from, '1 集视频分析未完成', RUN_LIMIT);
  const asrTasks = await tasksOf(cloud, ASR_CODE);
  check(same(asrTasks.map(episodeOf).sort(), STEMS), `one recognition task per episode (${asrTasks.map(episodeOf).join(', ')})`);
  const recognitions = Object.fromEntries(STEMS.map((s) => [s, exists(root, EPISODE_FILES.asr(s)) ? readJson(root, EPISODE_FILES.asr(s)) : null]));
  check(same(recognitions.EP01, recognition('EP01', LINES.EP01)), 'EP01: the recognition downloaded from its address');
  check(same(recognitions.EP02, recognition('EP02', LINES.EP02)), "EP02: the task's payload stored");
  check(same(recognitions.EP03, recognition('EP03', LINES.EP03)), "EP03: the payload's output stored");
  check(same(recognitions.EP04, EMPTY_RECOGNITION), `EP04 (no words): the empty recognition (${JSON.stringify(recognitions.EP04)})`);
  check(STEMS.every((s) => exists(root, EPISODE_FILES.audio(s))), 'every episode has its extracted audio');
  const analysed = (s) => (exists(root, EPISODE_FILES.analysis(s)) ? readJson(root, EPISODE_FILES.analysis(s)) : null);
  const shotOf = (s) => (exists(root, EPISODE_FILES.sourceShot(s)) ? readJson(root, EPISODE_FILES.sourceShot(s)) : null);
  check(same(analysed('EP01'), analysis('EP01')) && same(analysed('EP02'), analysis('EP02')), 'EP01 and EP02 analysed (address, payload)');
  check(same(analysed('EP04'), analysis('EP04')), "EP04's analysis: the payload's result");
  check(analysed('EP03') === null && shotOf('EP03') === null, 'EP03: no analysis, no source shot');
  check(same(shotOf('EP01'), sourceShot('EP01')) && same(shotOf('EP02'), sourceShot('EP02')), "EP01 and EP02: the model's fenced JSON");
  check(same(shotOf('EP04'), analysis('EP04')), "EP04's source shot is its analysis");
  let shotTasks = await tasksOf(cloud, SOURCE_SHOT_CODE);
  check(same(shotTasks.map(episodeOf).sort(), ['EP01', 'EP02']), `source-shot tasks for EP01 and EP02 only (${shotTasks.map(episodeOf).join(', ')})`);
  check(
    shotTasks.every((t) => t.userMessage?.startsWith('ASR结果（') && t.userMessage.includes('视频分析结果（')),
    'a source-shot request carries the recognition and the analysis',
  );
  await waitUntil("EP03's card reports the failed understanding", async () => ((await card('EP03').textContent()) ?? '').includes('视频理解出现问题'), 10000);
  await card('EP03').getByRole('button', { name: 'EP03', exact: true }).click();
  await waitUntil("EP03's result pane shows the error", async () => ((await section.textContent()) ?? '').includes(ANALYSIS_FAILURE), 10000);
  await axe(workspace, 'the section after a failed analysis');

  step('the analysis run again');
  await waitUntil('the workflow counts one episode', async () => (await workflowCount.textContent()) === '将分析 1 集视频', 10000);
  from = toasts.length;
  await start.click();
  await waitForToast('the second run', from, '视频分析完成', RUN_LIMIT);
  check((await tasksOf(cloud, ASR_CODE)).length === 4, 'no recognition ran again');
  const analysisTasks = await tasksOf(cloud, ANALYSIS_CODE);
  check(
    same(analysisTasks.map(episodeOf).slice(4), ['EP03']) && analysisTasks.length === 5,
    `only EP03 understood again (${analysisTasks.map(episodeOf).join(', ')})`,
  );
  shotTasks = await tasksOf(cloud, SOURCE_SHOT_CODE);
  check(shotTasks.length === 3 && episodeOf(shotTasks[2]) === 'EP03', 'and its source shot made');
  check(same(analysed('EP03'), analysis('EP03')) && same(shotOf('EP03'), sourceShot('EP03')), "EP03's analysis and source shot written");
  await waitUntil('the analysis button off', async () => start.isDisabled(), 10000);
  for (const task of analysisTasks) {
    const prompt = task.inputParams?.prompt ?? '';
    check(
      prompt === `本地地址：videos/${episodeOf(task)}.mp4` && !prompt.includes(root),
      `${episodeOf(task)}'s understanding prompt names the project path only (${prompt})`,
    );
  }

  // ---- 4. EP04 moved first ----
  step('ordering');
  const before = Object.fromEntries(STEMS.map((s) => [s, FOLDERS.map((f) => fileMd5(root, EPISODE_FILES[f](s)))]));
  await button('修改排序').click();
  await section.getByText('按住卡片片刻后拖动，蓝线表示落点；松手后完成换位').waitFor({ timeout: 10000 });
  await axe(workspace, 'the list in ordering mode');
  // Held, then dragged over EP01's upper half: the blue line goes before it.
  const cardBox = (stem) => card(stem).locator('[data-episode-card]').boundingBox();
  const held = await cardBox('EP04');
  await workspace.mouse.move(held.x + held.width / 2, held.y + held.height - 12);
  await workspace.mouse.down();
  await waitUntil('EP04 picked up after the hold', async () => (await card('EP04').locator('[data-dragging]').count()) === 1, 10000);
  const over = await cardBox('EP01');
  await workspace.mouse.move(over.x + over.width / 2, over.y + over.height / 4, { steps: 6 });
  await waitUntil('the blue line before EP01', async () => (await card('EP01').locator('[data-drop-line="before"]').count()) === 1, 10000);
  await workspace.mouse.up();
  const dragged = ['EP04', 'EP01', 'EP02', 'EP03'];
  await waitUntil('EP04 dropped first', async () => same(await cardStems(), dragged), 10000);
  // The keys move the focused card one place at a time.
  await card('EP04').getByRole('button', { name: 'EP04', exact: true }).focus();
  await workspace.keyboard.press('ArrowDown');
  await waitUntil('EP04 one place down', async () => same(await cardStems(), ['EP01', 'EP04', 'EP02', 'EP03']), 10000);
  await workspace.keyboard.press('ArrowUp');
  await waitUntil('EP04 first again', async () => same(await cardStems(), dragged), 10000);
  from = toasts.length;
  await button('完成排序').click();
  await waitForToast('the order saved', from, '排序已更新，4 集视频已按顺序重命名', 60000);
  const moved = { EP01: 'EP04', EP02: 'EP01', EP03: 'EP02', EP04: 'EP03' };
  for (const stem of STEMS) {
    const now = FOLDERS.map((f) => fileMd5(root, EPISODE_FILES[f](stem)));
    check(same(now, before[moved[stem]]), `${stem}'s five files are the former ${moved[stem]}'s`);
  }
  check(probeVideo(join(root, EPISODE_FILES.video('EP01'))).size === '270×480', 'the portrait episode is EP01 now');
  const leftovers = FOLDERS.flatMap((f) => listFolder(root, EPISODE_FILES[f]('X').replace(/[^/]+$/, ''))).filter((n) => n.startsWith('.__'));
  check(leftovers.length === 0, `no temporary names left (${leftovers.join(', ')})`);
  check(same(readJson(root, ORDER_FILE).fileNames, STEMS.map((s) => `${s}.mp4`)), 'the order file lists EP01–EP04');
  const renamed = readJson(root, SPLIT_RECORDS).records ?? [];
  const longNow = renamed.find((r) => r.sourceFileName === LONG_SOURCE);
  const silentNow = renamed.find((r) => r.sourceFileName === SILENT_SOURCE);
  check(
    same(longNow?.videoFileNames, ['EP02.mp4', 'EP03.mp4', 'EP04.mp4']) && same(silentNow?.videoFileNames, ['EP01.mp4']) &&
      longNow?.relativePaths?.every((p, i) => p.endsWith(`/${longNow.videoFileNames[i]}`)) &&
      longNow?.outputStem === 'EP02' && silentNow?.outputStem === 'EP01',
    `the split records follow (${JSON.stringify(renamed.map((r) => [r.outputStem, r.videoFileNames, r.relativePaths]))})`,
  );
  await waitUntil('the list in the new order', async () => same(await cardStems(), STEMS), 20000);

  // ---- 5. EP02 deleted ----
  step('deleting EP02');
  await card('EP02').getByRole('button', { name: '更多操作', exact: true }).click();
  await workspace.getByRole('menuitem', { name: '删除视频', exact: true }).click();
  const confirm = workspace.getByRole('alertdialog', { name: '删除视频' });
  await confirm.waitFor({ timeout: 10000 });
  check(
    (await confirm.textContent()).includes('确定删除「EP02.mp4」吗？将同时删除该视频的语音识别、视频分析及源镜头结果文件，此操作不可恢复。'),
    'the confirmation names EP02.mp4',
  );
  await axe(workspace, 'the delete confirmation');
  from = toasts.length;
  await confirm.getByRole('button', { name: '删除', exact: true }).click();
  await waitForToast('the deletion', from, '已删除 EP02.mp4', 30000);
  check(FOLDERS.every((f) => !exists(root, EPISODE_FILES[f]('EP02'))), "EP02's five files are gone");
  const left = readJson(root, SPLIT_RECORDS).records ?? [];
  check(left.length === 1 && left[0].sourceFileName === SILENT_SOURCE, `the long source's split record is gone (${left.map((r) => r.sourceFileName).join(', ')})`);
  check(!readJson(root, ORDER_FILE).fileNames.includes('EP02.mp4'), 'the order file no longer lists EP02');
  await waitUntil('three cards', async () => same(await cardStems(), ['EP01', 'EP03', 'EP04']), 20000);
  await axe(workspace, 'the section after the deletion');

  watching = false;
  await watcher;
});
