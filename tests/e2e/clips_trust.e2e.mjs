// What a user made on "视频片段生成" survives: the real program in the browser bridge with a
// temporary home, the fake cloud (its clips made by real FFmpeg) and headless Chromium, over the
// project of ./clipsSeed.mjs.
//
// The project starts with a confirmation file one comma short of JSON: opening the section says
// which file cannot be read and leaves its bytes as they were (choosing the model there would
// once have replaced it). Mended by hand and grouped by the fake's AI grouping, the episodes are
// A group prompt then saved on disk by another window is the one the prompt editor opens and the
// run sends, not the copy the section loaded. The episodes are
// generated with its clip tasks held by the fake cloud: saving "编辑分组" meanwhile is refused
// with the reason and no group file changes. Then a subtitle removal is held, and going back to
// the project list cancels the project: reopened after the fake ended the task, the clip is the
// one that was there, the card is idle and no success was reported. axe on every screen and
// dialog visited.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  choose,
  CLIP_INDEX_PATH,
  CLIP_TASK_CODE,
  clipPath,
  CONFIRMATION_PATH,
  EXPECTED_GROUPS,
  fileMd5,
  groupFilePath,
  groupsOfFile,
  MODEL_NAME,
  NUMERALS,
  promptFilePath,
  readJson,
  readText,
  SECTION,
  seedClipsProject,
  textOf,
  toastWatch,
  waitForRunEnd,
} from './clipsSeed.mjs';
import { openWorkspace, withStudio } from './support.mjs';

const NAME = '雨夜归人';
const ERASE_TYPE = 'tencentcloud_mps_smart_erase';
const CANCELLATION_EVENT = 'quorvel:workspace-project-cancellation';
/** A task the fake cloud keeps running until the flow ends it. */
const isHeld = (task) => task.never && !task.endedByControl;
/** A prompt body saved by another window after the section loaded. */
const SAVED_ELSEWHERE = '雨声渐密，林小满在门口停住，回头望向走廊尽头';
/** The confirmation file as a hand edit left it: valid but for one missing comma. */
const DAMAGED = '{\n  "selected_video_service_value": "seedance::sd_reference::reference_image::旧服务"\n  "parts": {}\n}\n';

await withStudio({
  browser: { viewport: { width: 1600, height: 1200 } },
  signIn: true,
  project: { projectName: NAME },
  seed: (project) => {
    seedClipsProject(project.projectPath);
    writeFileSync(join(project.projectPath, CONFIRMATION_PATH), DAMAGED);
  },
  workspace: { section: SECTION },
}, async ({ check, waitUntil, axe, step, cloud, project, page, workspace: first }) => {
  let workspace = first;
  const at = (relative) => join(project.projectPath, relative);
  const toast = (text) => workspace.getByText(text, { exact: true }).first();
  const button = (name, scope = workspace) => scope.getByRole('button', { name, exact: true });
  const card = (episode, order) => workspace.getByRole('article', { name: new RegExp(`^EP0${episode} · 第${NUMERALS[order]}组 · `) });
  let toasts = toastWatch(workspace);
  const tasksOf = async (code) => (await cloud.get('tasks')).filter((task) => task.taskCode === code).sort((a, b) => a.submittedAtMs - b.submittedAtMs);
  const snapshot = (paths) => Object.fromEntries(paths.map((path) => [path, readText(at(path))]));
  const changedOf = (before) => Object.entries(before).filter(([path, text]) => readText(at(path)) !== text).map(([path]) => path);

  // ---- a damaged confirmation file ----
  step('opening the section over a damaged confirmation file');
  await waitUntil('the models loaded', async () => (await workspace.getByRole('combobox', { name: '视频模型' }).count()) === 1, 30000);
  const named = workspace.getByText(new RegExp(`${CONFIRMATION_PATH.replace(/\./g, '\\.')} 无法读取，未做修改`)).first();
  await named.waitFor({ timeout: 30000 });
  check(true, `the section says ${CONFIRMATION_PATH} cannot be read and was left unchanged`);
  check(readText(at(CONFIRMATION_PATH)) === DAMAGED, 'the damaged file is byte for byte as it was after opening the section');
  await axe(workspace, 'section over a damaged confirmation file');
  await choose(workspace, workspace, '视频模型', MODEL_NAME);
  await workspace.getByText(/^保存视频生成模型失败：/).first().waitFor({ timeout: 15000 });
  check(readText(at(CONFIRMATION_PATH)) === DAMAGED, 'choosing a model is refused too, the file untouched');

  step('the file mended, grouped by AI');
  writeFileSync(at(CONFIRMATION_PATH), '{}\n');
  const section = workspace.getByRole('main', { name: SECTION });
  await waitUntil('"刷新" enabled', () => button('刷新', section).isEnabled(), 30000);
  await button('刷新', section).click();
  await waitUntil('"AI 帮我分组" enabled', () => button('AI 帮我分组').isEnabled(), 30000);
  await button('AI 帮我分组').click();
  await toast('AI 分组已保存并自动生效').waitFor({ timeout: 60000 });
  check(
    [1, 2].every((episode) => JSON.stringify(groupsOfFile(readJson(at(groupFilePath(episode))))) === JSON.stringify(EXPECTED_GROUPS[episode].map((g) => g.ids))),
    'both episodes grouped by AI',
  );
  await workspace.getByRole('navigation', { name: '分片', exact: true }).getByRole('button', { name: /^EP01/ }).first().click();
  await card(1, 1).waitFor({ timeout: 30000 });

  // ---- a prompt saved elsewhere after the section loaded ----
  step('a group prompt saved on disk after the section loaded');
  const overrides = readJson(at(promptFilePath(1)));
  writeFileSync(at(promptFilePath(1)), `${JSON.stringify({ ...overrides, 1: { ...overrides[1], prompt: SAVED_ELSEWHERE } }, null, 2)}\n`);
  await waitUntil('"修改提示词" enabled', () => button('修改提示词', card(1, 1)).isEnabled(), 120000);
  await button('修改提示词', card(1, 1)).click();
  const body = workspace.getByLabel('提示词正文');
  await body.waitFor({ timeout: 15000 });
  await waitUntil('the editor shows the saved prompt', async () => (await body.inputValue()).includes(SAVED_ELSEWHERE), 15000);
  check(true, 'the prompt editor opens with the prompt saved after the section loaded');
  await workspace.keyboard.press('Escape');
  await body.waitFor({ state: 'detached', timeout: 15000 });

  // ---- the groups editor during a generation ----
  step('a generation with its clip tasks held');
  // Every clip task is held, so nothing of the run writes the clip index while the save is tried.
  await cloud.control('rules', { type: 'bailian_video', sync: true });
  await cloud.control('rules', { taskCode: CLIP_TASK_CODE, type: 'bailian_video', hold: true });
  await button('开始生成').click();
  // The run may first make the reference videos its plan needs, in the preparation dialog.
  const preparation = workspace.getByRole('dialog', { name: /生成前参考优化/ });
  await waitUntil(
    'the preparation dialog or the held clip task',
    async () => (await preparation.isVisible().catch(() => false)) || (await tasksOf(CLIP_TASK_CODE)).some(isHeld),
    120000,
  );
  if (await preparation.isVisible().catch(() => false)) {
    const generate = preparation.getByRole('button', { name: '生成视频', exact: true });
    await waitUntil('"生成视频" enabled', () => generate.isEnabled(), 120000);
    await generate.click();
  }
  await waitUntil('the held clip task', async () => (await tasksOf(CLIP_TASK_CODE)).some(isHeld), 120000);

  step('"编辑分组" saved while the episode generates');
  const groupFiles = snapshot([groupFilePath(1), groupFilePath(2), promptFilePath(1), promptFilePath(2), CONFIRMATION_PATH, CLIP_INDEX_PATH]);
  await button('编辑分组').click();
  const editor = workspace.getByRole('dialog', { name: '编辑分组' });
  await editor.waitFor({ timeout: 15000 });
  await button('保存分组', editor).click();
  const alert = editor.getByRole('alert');
  await alert.waitFor({ timeout: 15000 });
  const said = await textOf(alert);
  check(said.includes('EP01') && said.includes('正在生成视频片段，请等待完成后再“编辑分组”'), `the save is refused with the reason (${said})`);
  check(changedOf(groupFiles).length === 0, `no group file changed (${changedOf(groupFiles).join(', ') || 'none'})`);
  await axe(workspace, '"编辑分组" refused during a generation');
  await workspace.keyboard.press('Escape');
  await editor.waitFor({ state: 'detached', timeout: 15000 });

  // The held tasks are let go, and any the run submits after them answer at once.
  await cloud.control('rules', { type: 'bailian_video', sync: true });
  let releasing = true;
  const releaser = (async () => {
    while (releasing) {
      for (const task of (await tasksOf(CLIP_TASK_CODE)).filter(isHeld)) {
        await cloud.control(`tasks/${task.taskNo}`, { status: 'SUCCESS', result: { media: 'video' } });
      }
      await new Promise((r) => setTimeout(r, 200));
    }
  })();
  const ended = await waitForRunEnd(workspace, { waitUntil }, toasts);
  releasing = false;
  await releaser;
  check(ended === '视频片段生成完成', `the run ends "视频片段生成完成" once the tasks are let go (${ended}; toasts: ${toasts.seen.join(' | ')})`);
  const sentPrompts = (await tasksOf(CLIP_TASK_CODE)).map((task) => String(task.inputParams?.prompt ?? ''));
  check(sentPrompts.some((prompt) => prompt.includes(SAVED_ELSEWHERE)), 'the run sent the prompt saved after the section loaded');

  // ---- a subtitle removal and the project's cancellation ----
  step('a subtitle removal held, then back to the project list');
  const clip = clipPath(1, 1, EXPECTED_GROUPS[1][0].seconds);
  const clipMd5 = fileMd5(at(clip));
  const indexBefore = readText(at(CLIP_INDEX_PATH));
  await cloud.control('rules', { type: ERASE_TYPE, times: 1, hold: true, result: { media: 'video', width: 96, height: 64, durationSeconds: 1 } });
  const otherTasks = async () => (await cloud.get('tasks')).filter((task) => task.taskCode !== CLIP_TASK_CODE).length;
  const othersBefore = await otherTasks();
  await waitUntil('"去字幕" enabled', () => button('去字幕', card(1, 1)).isEnabled(), 30000);
  await button('去字幕', card(1, 1)).click();
  const confirm = workspace.getByRole('alertdialog');
  await confirm.waitFor({ timeout: 10000 });
  await button('确定', confirm).click();
  await waitUntil('the card shows the removal running', async () => (await textOf(card(1, 1))).includes('去字幕中'), 60000);
  await axe(workspace, 'a card removing subtitles');
  const runningErase = async () => (await cloud.get('tasks')).filter((task) => isHeld(task) && task.taskCode !== CLIP_TASK_CODE);
  await waitUntil('the removal task held by the cloud', async () => (await runningErase()).length === 1, 60000);
  const erase = (await runningErase())[0];

  const cancellations = [];
  workspace.on('console', (m) => {
    if (m.text().startsWith('e2e-cancellation ')) cancellations.push(m.text());
  });
  await workspace.evaluate((name) => {
    window.addEventListener(name, (e) => console.log(`e2e-cancellation ${JSON.stringify(e.detail ?? {})}`));
  }, CANCELLATION_EVENT);
  const closed = workspace.waitForEvent('close', { timeout: 20000 });
  await workspace.getByRole('button', { name: '返回项目列表' }).click();
  await closed;
  check(cancellations.length > 0, 'going back to the list cancelled the project while the removal ran');
  check(!toasts.seen.some((text) => text.endsWith('去字幕完成')), 'no success was reported');

  step('the removal task ends on the cloud; the project opened again');
  await cloud.control(`tasks/${erase.taskNo}`, { status: 'SUCCESS', result: { media: 'video', width: 96, height: 64, durationSeconds: 1 } });
  workspace = await openWorkspace(page, { name: NAME, section: SECTION });
  toasts = toastWatch(workspace);
  await workspace.getByRole('navigation', { name: '分片', exact: true }).getByRole('button', { name: /^EP01/ }).first().click({ timeout: 30000 });
  await card(1, 1).waitFor({ timeout: 30000 });
  await waitUntil('the card idle', async () => {
    const text = await textOf(card(1, 1));
    return text.includes('去字幕') && !text.includes('去字幕中') && !text.includes('去字幕处理中');
  }, 30000);
  check(fileMd5(at(clip)) === clipMd5, `${clip} is the clip that was there: the removal's result was not downloaded`);
  check(readText(at(CLIP_INDEX_PATH)) === indexBefore, 'the clip index is unchanged');
  await toasts.collect();
  check(!toasts.seen.some((text) => text.endsWith('去字幕完成')), `no "去字幕完成" after reopening (${toasts.seen.join(' | ')})`);
  check((await otherTasks()) === othersBefore + 1, 'the removal was submitted once');
  await axe(workspace, 'section after the cancelled removal');
});
