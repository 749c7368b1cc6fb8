// Shots grouped and group clips generated, as a user does it: the real program in the browser
// bridge with a temporary home, the fake cloud (its clips and frames made by real FFmpeg) and
// headless Chromium. A pipeline project holds EP01 (six shots) and EP02 (four), four characters
// with FFmpeg pictures and voices, and a voice mapping (./clipsSeed.mjs).
//
// On "视频片段生成" the model "当前生视频服务" is chosen and stored. "AI 帮我分组" groups both
// episodes, EP02 failing once: EP01 is saved and the run reports the partial result; a second run
// (skipping grouped episodes) groups EP02 alone. The group files hold the fake's grouping, the
// confirmation file 40-hex signatures, and the cards show the groups. EP01's first group has
// four speakers, one voice over the model's three: showing its plan makes 苏晴's reference video
// from her picture and voice. With "尾帧连续" on, "开始生成" runs every group: the fake sees that
// group with at most three audios and one video, and each episode's second group with the first
// group's last frame as its last picture; clips (read by ffprobe), last frames and the clip and
// last-frame indexes are written. Regenerating EP01's first group keeps the old clip in
// `history` as _v1; a content-policy refusal then shows on the card with its request id and
// lands in the failure index, the clip staying. axe on every screen and dialog visited.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import {
  CHARACTERS,
  choose,
  CLIP_INDEX_PATH,
  CLIP_TASK_CODE,
  clipPath,
  CONFIRMATION_PATH,
  EXPECTED_GROUPS,
  FAILURE_INDEX_PATH,
  fileMd5,
  GROUPING_CODE,
  groupFilePath,
  groupsOfFile,
  HEROINE,
  LAST_FRAME_INDEX_PATH,
  MODEL_NAME,
  NUMERALS,
  MODEL_VALUE,
  probe,
  promptFilePath,
  readJson,
  referenceVideoPath,
  SECTION,
  seedClipsProject,
  SIGNATURE,
  textOf,
  referenceMd5,
  toastWatch,
  waitForRunEnd,
} from './clipsSeed.mjs';
import { withStudio } from './support.mjs';

const NAME = '老宅旧事';
const POLICY_ERROR = 'PolicyViolation: the output may violate the content policy, request id: abc123';

await withStudio({
  browser: { viewport: { width: 1600, height: 1200 } },
  signIn: true,
  project: { projectName: NAME },
  seed: (project) => seedClipsProject(project.projectPath),
  workspace: { section: SECTION },
}, async ({ check, waitUntil, axe, step, cloud, project, workspace }) => {
  const at = (relative) => join(project.projectPath, relative);
  const projectCode = project.id.replace(/-/g, '').toUpperCase();
  const toast = (text) => workspace.getByText(text, { exact: true }).first();
  const button = (name, scope = workspace) => scope.getByRole('button', { name, exact: true });
  const cards = workspace.getByRole('article', { name: /^EP\d+ · 第.组 · / });
  const card = (episode, order) => workspace.getByRole('article', { name: new RegExp(`^EP0${episode} · 第${NUMERALS[order]}组 · `) });
  const toasts = toastWatch(workspace);
  const tasksOf = async (code) => (await cloud.get('tasks')).filter((task) => task.taskCode === code).sort((a, b) => a.submittedAtMs - b.submittedAtMs);

  // Every clip answers at submit; EP02's first grouping fails.
  await cloud.control('rules', { type: 'bailian_video', sync: true });
  await cloud.control('rules', { taskCode: GROUPING_CODE, text: 'EP02_SC01', times: 1, reads: 0, status: 'FAILED', errorMessage: '分组服务繁忙' });

  // ---- the section before any grouping ----
  step('the section before any grouping');
  await workspace.getByText('分组列表', { exact: true }).first().waitFor({ timeout: 30000 });
  await waitUntil('the models loaded', async () => (await workspace.getByRole('combobox', { name: '视频模型' }).count()) === 1, 30000);
  await choose(workspace, workspace, '视频模型', MODEL_NAME);
  await waitUntil(
    'the chosen model stored',
    () => readJson(at(CONFIRMATION_PATH))?.selected_video_service_value === MODEL_VALUE,
    15000,
  );
  check(readJson(at(CONFIRMATION_PATH))?.selected_video_service_value === MODEL_VALUE, `the model stored as "${MODEL_VALUE}"`);
  await axe(workspace, 'video clips section before grouping');

  // ---- AI grouping, EP02 failing ----
  step('AI grouping with EP02 failing');
  await button('AI 帮我分组').click();
  await toast('已保存 EP01 的 AI 分组结果，部分分片失败').waitFor({ timeout: 60000 });
  check(true, 'the toast "已保存 EP01 的 AI 分组结果，部分分片失败"');
  check(existsSync(at(groupFilePath(1))) && !existsSync(at(groupFilePath(2))), 'EP01 grouped and written, EP02 not');
  let groupingTasks = await tasksOf(GROUPING_CODE);
  check(
    groupingTasks.length === 2 && groupingTasks.every((task) => task.projectCode === projectCode),
    `two grouping tasks under the project code (${groupingTasks.length})`,
  );

  step('AI grouping of the episode left');
  await waitUntil('"AI 帮我分组" enabled again', () => button('AI 帮我分组').isEnabled(), 30000);
  await button('AI 帮我分组').click();
  await toast('AI 分组已保存并自动生效').waitFor({ timeout: 60000 });
  check(true, 'the toast "AI 分组已保存并自动生效"');
  groupingTasks = await tasksOf(GROUPING_CODE);
  check(
    groupingTasks.length === 3 && groupingTasks[2].userMessage?.includes('EP02_SC01') && !groupingTasks[2].userMessage?.includes('EP01_SC01'),
    `skipping grouped episodes, the second run sends EP02 alone (${groupingTasks.length} tasks)`,
  );
  for (const episode of [1, 2]) {
    const groups = groupsOfFile(readJson(at(groupFilePath(episode))));
    const wanted = EXPECTED_GROUPS[episode].map((group) => group.ids);
    check(JSON.stringify(groups) === JSON.stringify(wanted), `EP0${episode}'s group file holds the AI grouping (${JSON.stringify(groups)})`);
    const prompts = readJson(at(promptFilePath(episode))) ?? {};
    check(
      wanted.every((_, i) => typeof (prompts[i + 1]?.prompt ?? prompts[i + 1]) === 'string'),
      `EP0${episode}'s prompt overrides seeded (${Object.keys(prompts).join(', ')})`,
    );
  }
  const confirmation = readJson(at(CONFIRMATION_PATH)) ?? {};
  for (const episode of [1, 2]) {
    const state = confirmation.parts?.[episode] ?? confirmation.profiles?.['standard-15s']?.parts?.[episode] ?? {};
    check(
      SIGNATURE.test(state.current_signature ?? '') && state.confirmed_signature === state.current_signature,
      `EP0${episode} confirmed with a 40-hex signature (${state.confirmed_signature})`,
    );
    check(state.confirmed_mode === 'AI 帮我分组', `EP0${episode}'s mode "AI 帮我分组" (${state.confirmed_mode})`);
  }

  // ---- the cards and EP01's plans ----
  step('the cards of EP01');
  await workspace.getByRole('navigation', { name: '分片', exact: true }).getByRole('button', { name: /^EP01/ }).first().click();
  await waitUntil('EP01\'s two cards', async () => (await cards.count()) === 2, 30000);
  const firstTitle = await textOf(card(1, 1));
  check(
    firstTitle.includes('SC01') && firstTitle.includes('12秒') && firstTitle.includes('SC04'),
    `EP01's first card names its shots and length (${firstTitle.slice(0, 120)})`,
  );
  const heroineVideo = at(referenceVideoPath(HEROINE));
  await waitUntil(`the plan made ${referenceVideoPath(HEROINE)}`, () => existsSync(heroineVideo) && probe(heroineVideo) !== null, 60000);
  const made = probe(heroineVideo);
  check(
    made?.streams.includes('video') && made.streams.includes('audio'),
    `${referenceVideoPath(HEROINE)} holds a picture and a voice (${made?.streams.join(', ')})`,
  );
  check(
    CHARACTERS.filter((name) => name !== HEROINE).every((name) => !existsSync(at(referenceVideoPath(name)))),
    'no other character got a reference video',
  );
  await axe(workspace, 'EP01 cards with their plans');

  // ---- generation with tail-frame continuity ----
  step('generating with "尾帧连续"');
  const tailFrame = workspace.getByRole('switch', { name: '尾帧连续' });
  await tailFrame.click();
  await waitUntil('"尾帧连续" on', async () => (await tailFrame.getAttribute('aria-checked')) === 'true', 5000);
  await button('开始生成').click();
  const ended = await waitForRunEnd(workspace, { waitUntil, axe }, toasts);
  check(ended === '视频片段生成完成', `the run ends "视频片段生成完成" (${ended}; toasts: ${toasts.seen.join(' | ')})`);

  const clipTasks = await tasksOf(CLIP_TASK_CODE);
  check(clipTasks.length === 4, `four clip tasks (${clipTasks.length})`);
  const taskOf = (seconds) => clipTasks.find((task) => Number(task.inputParams?.durationSeconds) === seconds);
  const crowded = taskOf(EXPECTED_GROUPS[1][0].seconds);
  const audios = crowded?.inputParams?.audioUrls ?? [];
  const videos = crowded?.inputParams?.videoUrls ?? [];
  check(audios.length <= 3 && videos.length === 1, `EP01's first group sent ${audios.length} audios and ${videos.length} video`);
  if (videos.length === 1) check((await referenceMd5(cloud, videos[0])) === fileMd5(heroineVideo), `the video sent is ${HEROINE}'s reference video (${videos[0]})`);
  for (const episode of [1, 2]) {
    const [first, second] = EXPECTED_GROUPS[episode];
    const firstClip = clipPath(episode, 1, first.seconds);
    const lastFrame = at(`output/videos/last_frames/EP0${episode}/GROUP01_${first.seconds}s_last_frame.png`);
    check(existsSync(lastFrame), `EP0${episode}'s first last frame is saved`);
    const images = taskOf(second.seconds)?.inputParams?.imageUrls ?? [];
    const lastImage = images.at(-1);
    check(
      Boolean(lastImage) && (await referenceMd5(cloud, lastImage)) === fileMd5(lastFrame),
      `EP0${episode}'s second group sends the first group's last frame as its last picture (${lastImage})`,
    );
    const firstImages = taskOf(first.seconds)?.inputParams?.imageUrls ?? [];
    check(firstImages.length > 0, `EP0${episode}'s first group sends its pictures (${firstImages.length})`);
    for (const [order, group] of [first, second].entries()) {
      const clip = clipPath(episode, order + 1, group.seconds);
      const read = probe(at(clip));
      check(read?.streams.includes('video') && read.duration > 0, `${clip} is written and ffprobe reads it (${read?.duration} s)`);
    }
    check(existsSync(at(firstClip)), `${firstClip} exists`);
  }
  const clipIndex = readJson(at(CLIP_INDEX_PATH)) ?? {};
  const expectedIndex = Object.fromEntries(
    [1, 2].flatMap((episode) =>
      EXPECTED_GROUPS[episode].flatMap((group, i) => group.ids.map((id) => [id, clipPath(episode, i + 1, group.seconds)])),
    ),
  );
  check(
    Object.entries(expectedIndex).every(([id, path]) => clipIndex[id] === path),
    `the clip index points every shot at its group's clip (${JSON.stringify(clipIndex)})`,
  );
  const lastFrames = readJson(at(LAST_FRAME_INDEX_PATH)) ?? {};
  check(
    ['EP01-1', 'EP01-2', 'EP02-1', 'EP02-2'].every((id) => lastFrames[id]?.lastFrameUrl && lastFrames[id]?.localPath),
    `the last-frame index holds every group (${Object.keys(lastFrames).join(', ')})`,
  );
  const failures = readJson(at(FAILURE_INDEX_PATH)) ?? {};
  check(Object.keys(failures).length === 0, `no failure recorded (${JSON.stringify(failures)})`);
  await waitUntil('the count line of four generated groups', async () => (await workspace.getByText('4 个分组｜4 个已生成').count()) > 0, 30000);
  check(true, 'the count line "4 个分组｜4 个已生成"');
  await axe(workspace, 'EP01 cards with their clips');

  // ---- regenerating EP01's first group ----
  const regenerate = async () => {
    await waitUntil('"重新生成视频" enabled', () => button('重新生成视频', card(1, 1)).isEnabled(), 30000);
    await button('重新生成视频', card(1, 1)).click();
    const confirm = workspace.getByRole('alertdialog');
    await confirm.waitFor({ timeout: 10000 });
    const said = await textOf(confirm);
    check(said.includes('确认重新生成') && said.includes('history'), `the regeneration is confirmed first (${said.slice(0, 80)})`);
    return confirm;
  };
  step('regenerating EP01\'s first group');
  const first = EXPECTED_GROUPS[1][0];
  const firstClip = clipPath(1, 1, first.seconds);
  // Regeneration archives the first clip: without one there is nothing left to show here.
  if (!check(existsSync(at(firstClip)), `${firstClip} is there to regenerate`)) return;
  const archived = `output/videos/EP01/history/GROUP01_${first.seconds}s_v1.mp4`;
  const before = fileMd5(at(firstClip));
  let confirm = await regenerate();
  await axe(workspace, 'regeneration confirmation');
  await button('确定', confirm).click();
  await waitUntil(`${archived} archived`, () => existsSync(at(archived)), 120000);
  check(fileMd5(at(archived)) === before, `the old clip moved to ${archived}`);
  await waitUntil('the new clip in place', () => probe(at(firstClip)) !== null, 60000);
  check(probe(at(firstClip)) !== null, `a new ${firstClip} is written`);
  await waitUntil('the run over', async () => (await tasksOf(CLIP_TASK_CODE)).length === 5 && (await button('重新生成视频', card(1, 1)).isEnabled()), 60000);

  step('a content-policy refusal');
  await cloud.control('rules', { type: 'bailian_video', times: 1, reads: 0, status: 'FAILED', errorMessage: POLICY_ERROR });
  const kept = fileMd5(at(firstClip));
  confirm = await regenerate();
  await button('确定', confirm).click();
  await waitUntil(
    'the failure on the card',
    async () => (await textOf(card(1, 1))).includes('生成失败') && (await textOf(card(1, 1))).includes(' 请求 ID：abc123'),
    120000,
  );
  const failedPanel = await card(1, 1).getByText(/请求 ID：abc123$/).first().textContent().catch(() => '');
  check(Boolean(failedPanel?.endsWith(' 请求 ID：abc123')), `the card's failure text ends " 请求 ID：abc123" (${failedPanel})`);
  const failureIndex = readJson(at(FAILURE_INDEX_PATH)) ?? {};
  check(
    String(failureIndex['EP01-1']?.errorMessage ?? failureIndex['EP01-1'] ?? '').includes('abc123') && Number(failureIndex['EP01-1']?.updatedAt) > 0,
    `the failure index records EP01-1 (${JSON.stringify(failureIndex)})`,
  );
  check(fileMd5(at(firstClip)) === kept, 'the refused run leaves the clip as it was');
  check(!existsSync(at(`output/videos/EP01/history/GROUP01_${first.seconds}s_v2.mp4`)), 'nothing more archived');
  await axe(workspace, 'EP01 cards with a failed group');
});
