// Groups, prompts and clips edited on "视频片段生成", as a user does it: the real program in the
// browser bridge with a temporary home, the fake cloud (its clips made by real FFmpeg) and
// headless Chromium, over the project of ./clipsSeed.mjs grouped by the fake's AI grouping.
//
// In "编辑分组" a shot dragged out of the middle of EP01's first group breaks its continuity: the
// dialog says so and nothing is written; dragged back, and the first group's last shot dragged
// into the second, the save confirms EP01 anew and leaves EP02's prompt overrides as they were.
// In the prompt editor the scene picture is unticked and the prompt saved: a manual override with
// project-relative paths; "优化提示词" then rewrites the body and saves it. After a generation,
// "去字幕" downloads the cleaned clip over the group's clip. A regeneration stopped while its task
// never ends goes idle and writes nothing, even when the task ends later. axe on every screen and
// dialog visited.
import { existsSync, readdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import {
  choose,
  CLIP_INDEX_PATH,
  CLIP_TASK_CODE,
  clipPath,
  CONFIRMATION_PATH,
  EXPECTED_GROUPS,
  FAILURE_INDEX_PATH,
  fileMd5,
  groupFilePath,
  groupsOfFile,
  LAST_FRAME_INDEX_PATH,
  MODEL_NAME,
  NUMERALS,
  promptFilePath,
  readJson,
  readText,
  SCENE,
  SECTION,
  seedClipsProject,
  SIGNATURE,
  textOf,
  toastWatch,
  waitForRunEnd,
} from './clipsSeed.mjs';
import { withStudio } from './support.mjs';

const NAME = '旧信';
const OPTIMISED_BODY = '镜头缓慢推近，人物转身。';
const ERASE_TYPE = 'tencentcloud_mps_smart_erase';
/** EP01 after the edit: the first group's last shot moved into the second. */
const EDITED_EP01 = [
  ['EP01_SC01', 'EP01_SC02', 'EP01_SC03'],
  ['EP01_SC04', 'EP01_SC05', 'EP01_SC06'],
];

const videoSize = (path) => {
  try {
    return execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height', '-of', 'csv=p=0', path], { stdio: ['ignore', 'pipe', 'ignore'] })
      .toString()
      .trim();
  } catch {
    return '';
  }
};

await withStudio({
  browser: { viewport: { width: 1600, height: 1200 } },
  signIn: true,
  project: { projectName: NAME },
  seed: (project) => seedClipsProject(project.projectPath),
  workspace: { section: SECTION },
}, async ({ check, waitUntil, axe, step, cloud, project, workspace }) => {
  const at = (relative) => join(project.projectPath, relative);
  const toast = (text) => workspace.getByText(text, { exact: true }).first();
  const button = (name, scope = workspace) => scope.getByRole('button', { name, exact: true });
  const card = (episode, order) => workspace.getByRole('article', { name: new RegExp(`^EP0${episode} · 第${NUMERALS[order]}组 · `) });
  const toasts = toastWatch(workspace);
  const tasksOf = async (code) => (await cloud.get('tasks')).filter((task) => task.taskCode === code).sort((a, b) => a.submittedAtMs - b.submittedAtMs);
  /** The bytes of the files a step must leave alone, by path. */
  const snapshot = (paths) => Object.fromEntries(paths.map((path) => [path, readText(at(path))]));
  const unchanged = (before) => Object.entries(before).filter(([path, text]) => readText(at(path)) !== text).map(([path]) => path);

  await cloud.control('rules', { type: 'bailian_video', sync: true });

  // ---- grouped by AI ----
  step('grouping by AI');
  await workspace.getByText('分组列表', { exact: true }).first().waitFor({ timeout: 30000 });
  await waitUntil('the models loaded', async () => (await workspace.getByRole('combobox', { name: '视频模型' }).count()) === 1, 30000);
  await choose(workspace, workspace, '视频模型', MODEL_NAME);
  await waitUntil('the model stored', () => String(readJson(at(CONFIRMATION_PATH))?.selected_video_service_value).includes('sd_reference'), 15000);
  await button('AI 帮我分组').click();
  await toast('AI 分组已保存并自动生效').waitFor({ timeout: 60000 });
  check(
    [1, 2].every((episode) => JSON.stringify(groupsOfFile(readJson(at(groupFilePath(episode))))) === JSON.stringify(EXPECTED_GROUPS[episode].map((g) => g.ids))),
    'both episodes grouped by AI',
  );
  await workspace.getByRole('navigation', { name: '分片', exact: true }).getByRole('button', { name: /^EP01/ }).first().click();
  await card(1, 1).waitFor({ timeout: 30000 });

  // ---- 编辑分组 ----
  step('编辑分组: a drag that breaks continuity');
  const stateBefore = readJson(at(CONFIRMATION_PATH)) ?? {};
  const ep02Before = snapshot([groupFilePath(2), promptFilePath(2)]);
  const savedBefore = snapshot([groupFilePath(1), promptFilePath(1), CONFIRMATION_PATH]);
  await button('编辑分组').click();
  const editor = workspace.getByRole('dialog', { name: '编辑分组' });
  await editor.waitFor({ timeout: 15000 });
  await axe(workspace, '"编辑分组" dialog');
  await choose(editor, workspace, '选择 EP', 'EP01');
  const ep01 = editor.getByRole('article', { name: 'EP01' });
  await button('编辑', ep01).click();
  const group = (label) => ep01.getByRole('listitem', { name: label, exact: true });
  const drag = async (id, label) => {
    await button(id, ep01).dragTo(group(label));
    await waitUntil(`${id} in ${label}`, async () => (await button(id, group(label)).count()) === 1, 10000);
  };
  await drag('EP01_SC02', '第二组');
  await button('保存分组', editor).click();
  const alert = editor.getByRole('alert');
  await alert.waitFor({ timeout: 15000 });
  const said = await textOf(alert);
  check(said.includes('EP01 第1组的分镜不是连续分镜。'), `the dialog names the broken group (${said})`);
  check(unchanged(savedBefore).length === 0, `nothing written (${unchanged(savedBefore).join(', ') || 'no file changed'})`);
  await axe(workspace, '"编辑分组" with its error');

  step('编辑分组: fixed and saved');
  await drag('EP01_SC02', '第一组');
  await drag('EP01_SC04', '第二组');
  await button('保存分组', editor).click();
  await editor.waitFor({ state: 'detached', timeout: 30000 });
  await toast('分组已保存').waitFor({ timeout: 15000 });
  check(true, 'the toast "分组已保存"');
  const edited = groupsOfFile(readJson(at(groupFilePath(1))));
  check(JSON.stringify(edited) === JSON.stringify(EDITED_EP01), `EP01's group file holds the edit (${JSON.stringify(edited)})`);
  const stateAfter = readJson(at(CONFIRMATION_PATH)) ?? {};
  const ep01State = stateAfter.parts?.[1] ?? {};
  check(
    SIGNATURE.test(ep01State.confirmed_signature ?? '') &&
      ep01State.confirmed_signature === ep01State.current_signature &&
      ep01State.confirmed_signature !== stateBefore.parts?.[1]?.confirmed_signature,
    `EP01 confirmed with its new signature (${ep01State.confirmed_signature})`,
  );
  const ep02 = [stateBefore.parts?.[2] ?? {}, stateAfter.parts?.[2] ?? {}];
  check(
    ['confirmed_signature', 'confirmed_mode', 'current_generated_at', 'confirmed_generated_at'].every((key) => ep02[1][key] === ep02[0][key]) &&
      SIGNATURE.test(ep02[1].confirmed_signature ?? ''),
    `EP02, saved unchanged, keeps its signature, mode and generated-at time (${JSON.stringify(ep02[1])})`,
  );
  check(unchanged(ep02Before).length === 0, `EP02's group file and prompt overrides untouched (${unchanged(ep02Before).join(', ') || 'none changed'})`);
  await waitUntil('EP01\'s first card of three shots', async () => (await card(1, 1).count()) === 1 && (await card(1, 1).getAttribute('aria-label')).endsWith('9秒'), 30000);

  // ---- the prompt editor ----
  step('the prompt editor: a reference unticked');
  await waitUntil('"修改提示词" enabled', () => button('修改提示词', card(1, 1)).isEnabled(), 120000);
  await button('修改提示词', card(1, 1)).click();
  const promptEditor = workspace.getByRole('dialog').filter({ has: workspace.getByRole('button', { name: '保存提示词' }) });
  await promptEditor.waitFor({ timeout: 15000 });
  await axe(workspace, 'prompt editor');
  await promptEditor.getByRole('checkbox', { name: `启用参考 ${SCENE}` }).first().uncheck();
  // An unused reference is still read as easily as the others.
  await axe(workspace, 'prompt editor with a reference unticked');
  await button('保存提示词', promptEditor).click();
  await workspace.getByText(/的分组提示词已保存$/).first().waitFor({ timeout: 30000 });
  check(true, 'the toast "… 的分组提示词已保存"');
  const override = () => readJson(at(promptFilePath(1)))?.[1] ?? {};
  const saved = override();
  const infos = saved.reference_asset_infos ?? [];
  check(saved.reference_selection_manual === true && saved.reference_selection_touched === true, 'a manual, touched override');
  check(
    infos.length > 0 && infos.every((info) => info.path && !info.path.startsWith('/') && !info.path.includes(project.projectPath)),
    `its paths are project-relative (${infos.map((info) => info.path).join(', ')})`,
  );
  check(!infos.some((info) => info.name === SCENE), `the unticked ${SCENE} is left out`);

  step('the prompt editor: optimising');
  await cloud.control('rules', { taskCode: 'ref2v_prompt_optimize', times: 1, result: { text: `优化后的视频Prompt：\n\`\`\`\n${OPTIMISED_BODY}\n\`\`\`` } });
  if (!(await promptEditor.isVisible())) {
    await waitUntil('"修改提示词" enabled', () => button('修改提示词', card(1, 1)).isEnabled(), 120000);
    await button('修改提示词', card(1, 1)).click();
    await promptEditor.waitFor({ timeout: 15000 });
  }
  await button('优化提示词', promptEditor).click();
  const optimise = workspace.getByRole('dialog', { name: '优化视频 Prompt' });
  await optimise.waitFor({ timeout: 15000 });
  await axe(workspace, '"优化视频 Prompt" dialog');
  await button('确认优化', optimise).click();
  await toast('视频提示词优化完成，已自动回填并保存').waitFor({ timeout: 60000 });
  check(true, 'the toast "视频提示词优化完成，已自动回填并保存"');
  const optimised = override();
  check(String(optimised.prompt ?? '').includes(OPTIMISED_BODY), 'the optimised body is saved');
  check(String(optimised.prompt ?? '').includes('参考信息说明：'), 'the reference line is kept');
  await workspace.keyboard.press('Escape');
  await promptEditor.waitFor({ state: 'detached', timeout: 15000 });

  // ---- clips, then 去字幕 ----
  step('generating');
  await button('开始生成').click();
  const ended = await waitForRunEnd(workspace, { waitUntil }, toasts);
  check(ended === '视频片段生成完成', `the run ends "视频片段生成完成" (${ended}; toasts: ${toasts.seen.join(' | ')})`);
  const clip = clipPath(1, 1, 9);
  check(existsSync(at(clip)), `${clip} generated`);

  step('去字幕');
  await cloud.control('rules', { type: ERASE_TYPE, times: 1, reads: 0, result: { media: 'video', width: 96, height: 64, durationSeconds: 1 } });
  const generatedMd5 = fileMd5(at(clip));
  await waitUntil('"去字幕" enabled', () => button('去字幕', card(1, 1)).isEnabled(), 30000);
  await button('去字幕', card(1, 1)).click();
  let confirm = workspace.getByRole('alertdialog');
  await confirm.waitFor({ timeout: 10000 });
  check((await textOf(confirm)).includes('处理完成后将直接覆盖原视频文件。'), 'the removal is confirmed first');
  await axe(workspace, 'subtitle removal confirmation');
  await button('确定', confirm).click();
  await workspace.getByText(/去字幕完成$/).first().waitFor({ timeout: 120000 });
  check(fileMd5(at(clip)) !== generatedMd5 && videoSize(at(clip)) === '96,64', `the cleaned clip replaced ${clip} (${videoSize(at(clip))})`);
  const clipIndex = readJson(at(CLIP_INDEX_PATH)) ?? {};
  check(EDITED_EP01[0].every((id) => clipIndex[id] === clip), 'the group\'s shots still point at the clip');

  // ---- a stopped run ----
  step('stopping a run whose task never ends');
  await cloud.control('rules', { type: 'bailian_video', times: 1, never: true });
  const untouched = [clip, CLIP_INDEX_PATH, FAILURE_INDEX_PATH, LAST_FRAME_INDEX_PATH];
  const filesBefore = Object.fromEntries(untouched.map((path) => [path, fileMd5(at(path))]));
  const history = () => (existsSync(at('output/videos/EP01/history')) ? readdirSync(at('output/videos/EP01/history')).sort().join() : '');
  const historyBefore = history();
  const clipTasks = (await tasksOf(CLIP_TASK_CODE)).length;
  await waitUntil('"重新生成视频" enabled', () => button('重新生成视频', card(1, 1)).isEnabled(), 30000);
  await button('重新生成视频', card(1, 1)).click();
  confirm = workspace.getByRole('alertdialog');
  await confirm.waitFor({ timeout: 10000 });
  await button('确定', confirm).click();
  await waitUntil('the endless task submitted', async () => (await tasksOf(CLIP_TASK_CODE)).length === clipTasks + 1, 60000);
  const endless = (await tasksOf(CLIP_TASK_CODE)).at(-1);
  await waitUntil('the card shows the running task', async () => (await textOf(card(1, 1))).includes('正在生成中，请稍后'), 30000);
  await axe(workspace, 'a card generating');
  await button('停止生成').click();
  const stop = workspace.getByRole('alertdialog');
  await stop.waitFor({ timeout: 10000 });
  check((await textOf(stop)).includes('是否确定停止视频生成?'), 'the stop is confirmed first');
  await axe(workspace, 'stop confirmation');
  await button('停止生成', stop).click();
  await workspace.getByText('已请求停止当前视频片段生成', { exact: true }).first().waitFor({ timeout: 30000 });
  check(true, 'the status "已请求停止当前视频片段生成"');
  await waitUntil('the card idle again', async () => !(await textOf(card(1, 1))).includes('正在生成中'), 30000);
  // The task ends on the cloud after all: nobody is polling it, so nothing follows.
  const statusReads = (await cloud.get(`tasks/${endless.taskNo}`)).statusReads;
  await cloud.control(`tasks/${endless.taskNo}`, { status: 'SUCCESS', result: { media: 'video' } });
  await waitUntil('"开始生成" enabled again', () => button('开始生成').isEnabled(), 30000);
  const changed = untouched.filter((path) => fileMd5(at(path)) !== filesBefore[path]);
  check(changed.length === 0 && history() === historyBefore, `nothing written after the stop (${changed.join(', ') || 'no file changed'})`);
  check((await cloud.get(`tasks/${endless.taskNo}`)).statusReads === statusReads, 'the stopped task is no longer polled');
  await axe(workspace, 'section after the stop');
});
