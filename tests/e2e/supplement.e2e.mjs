// Clip revisions, as a user makes them: the real program in the browser bridge with a temporary
// home, the fake cloud (its clips made by real FFmpeg) and headless Chromium. The storyboard
// section's test project with episode 1 cut into two groups with their clips, 陈默 speaking with the
// voice of his reference video, and a running record of 第二组 whose task number was never saved
// (./supplementSeed.mjs).
//
// On "补镜头" the record without a task number is stopped. "进入补镜头" on 第一组: ticking SC03 beside
// the preselected SC01 is refused, SC02 is accepted, and 陈默's reference video is gathered into the
// whitelist area. "生成视频" with 可灵 Omni uploads every reference under its alias and saves the
// clip into the episode's supplement folder (read by ffprobe); the task record, the request log
// and the saved references hold the aliases. "去字幕", confirmed, replaces that clip in place with
// the erase result. A second generation is held running by the fake: the workspace reloaded once
// its task number is saved still shows the group generating, and once the fake ends the task the
// next sync downloads the clip and the card reads "已补 1 个". axe on the section and the dialog.
import { readdirSync } from 'node:fs';
import { basename, join } from 'node:path';
import { makeStoryboardMedia } from './storyboardSeed.mjs';
import {
  choose,
  fileMd5,
  GROUPS,
  groupKeyOf,
  PENDING_RECORD_ID,
  probe,
  readJson,
  recordsOf,
  recordsOfSelection,
  REFERENCES_PATH,
  REQUESTS_PATH,
  REVISION_FOLDER,
  SECTION,
  seedSupplementProject,
  SHOT_TITLES,
  STOPPED_TEXT,
  TASKS_PATH,
  textOf,
  toastWatch,
  urlMd5,
  VIDEO_VOICED,
  VIDEO_VOICED_REFERENCE,
} from './supplementSeed.mjs';
import { scratchDir, withStudio } from './support.mjs';

const NAME = '怀表旧事';
const KLING = '可灵 Omni';
const KLING_CODE = 'r2v_kling_30_omni_cn';
const ADJACENT_ONLY = '补生分镜需要选择当前组内相邻的分镜';
const STOPPED_ERROR = '任务编号缺失，重新进入工作台后已停止本地生成状态';
const NARRATOR_VOICE = 'assets/characters/voices/林晚.wav';
const media = makeStoryboardMedia(scratchDir('quorvel-supplement-'));

/** The name a revision of `shots` (short ids) made by `code` is saved under. */
const revisionName = (shots, code) => new RegExp(`^${REVISION_FOLDER}/EP01_${shots}_${code}_\\d{8}_\\d{6}_[A-Za-z0-9]{8}\\.mp4$`);
const near = (seconds, wanted) => Math.abs(seconds - wanted) < 0.5;

await withStudio({
  browser: { viewport: { width: 1600, height: 1200 } },
  signIn: true,
  project: { projectName: NAME },
  seed: (project) => seedSupplementProject(project.projectPath, media, { pendingRecord: true }),
  workspace: { section: SECTION },
}, async ({ check, waitUntil, axe, step, cloud, project, workspace }) => {
  const at = (relative) => join(project.projectPath, relative);
  const projectCode = project.id.replace(/-/g, '').toUpperCase();
  const tasksFile = () => readJson(at(TASKS_PATH));
  const nav = workspace.getByRole('navigation', { name: '项目模块' });
  const button = (name, scope = workspace) => scope.getByRole('button', { name, exact: true });
  const card = (title) => workspace.getByRole('article').filter({ hasText: title });
  const dialog = workspace.getByRole('dialog', { name: `补镜头 - ${GROUPS[0].title}` });
  const shotBox = (id) => dialog.getByRole('checkbox', { name: `${id.replace(/^EP\d+_/, '')} · ${SHOT_TITLES[id]}` });
  const area = (name) => dialog.getByRole('region', { name }).or(dialog.getByRole('group', { name })).first();
  const modelSelect = dialog.getByRole('combobox', { name: '视频生成模型', exact: true });
  const toasts = toastWatch(workspace);
  const toastShown = (what, test, timeout = 15000) =>
    waitUntil(`the toast "${what}"`, async () => (await toasts.collect()).some(test), timeout);

  const openFirstGroup = async () => {
    await button('进入补镜头', card(GROUPS[0].title)).click();
    await dialog.waitFor({ timeout: 30000 });
    await waitUntil('the dialog starts with SC01 ticked', () => shotBox('EP01_SC01').isChecked().catch(() => false), 15000);
    await waitUntil(
      'the models loaded',
      async () => (await modelSelect.count()) === 1 && (await modelSelect.isEnabled()) && !(await textOf(dialog)).includes('模型配置未加载'),
      30000,
    );
  };
  const closeDialog = async () => {
    await workspace.keyboard.press('Escape');
    await waitUntil('the dialog closed', async () => !(await dialog.isVisible().catch(() => false)), 10000);
  };

  // ---- the section ----
  step('the section');
  await workspace.getByText('视频分组', { exact: true }).first().waitFor({ timeout: 30000 });
  await waitUntil('both cards of EP01', async () => (await card(GROUPS[0].title).count()) === 1 && (await card(GROUPS[1].title).count()) === 1, 30000);
  await waitUntil(
    'the record without a task number stopped',
    () => recordsOf(tasksFile()).find((record) => record.task_record_id === PENDING_RECORD_ID)?.status === 'cancelled',
    30000,
  );
  const stopped = recordsOf(tasksFile()).find((record) => record.task_record_id === PENDING_RECORD_ID);
  check(
    stopped?.status === 'cancelled' && stopped.status_text === STOPPED_TEXT && stopped.error === STOPPED_ERROR,
    `a running record without a task number reads cancelled with "${STOPPED_TEXT}" (${stopped?.status}: ${stopped?.status_text})`,
  );
  await waitUntil('第二组 no longer generating', async () => !(await textOf(card(GROUPS[1].title))).includes('生成中'), 15000);
  check(!(await textOf(card(GROUPS[1].title))).includes('生成中'), '第二组\'s card no longer shows "生成中"');
  await axe(workspace, 'the clip revision section');

  // ---- choosing adjacent shots ----
  step('choosing the shots of 第一组');
  await openFirstGroup();
  await shotBox('EP01_SC03').click();
  await waitUntil('the adjacency warning', async () => (await toasts.collect()).some((text) => text.includes(ADJACENT_ONLY)), 10000);
  check(!(await shotBox('EP01_SC03').isChecked()), 'SC03 beside SC01 is refused and stays unticked');
  await shotBox('EP01_SC02').click();
  await waitUntil('SC01 and SC02 ticked', async () => (await shotBox('EP01_SC01').isChecked()) && (await shotBox('EP01_SC02').isChecked()), 10000);
  check(!(await shotBox('EP01_SC03').isChecked()), 'SC01 + SC02 accepted, SC03 left out');
  await waitUntil('the selection counted', async () => (await textOf(dialog)).includes('2 个分镜'), 10000);

  const whitelist = area('报白视频/图片');
  const plainArea = area('参考图片/视频/音频');
  await waitUntil(
    `${VIDEO_VOICED}'s reference video in the whitelist area`,
    async () => {
      const text = await textOf(whitelist);
      return text.includes(VIDEO_VOICED) && text.includes('角色参考视频');
    },
    15000,
  );
  check(!(await textOf(plainArea)).includes('角色参考视频'), 'the reference video is not in the plain reference area');
  check((await textOf(plainArea)).includes('角色音频'), 'the narrator\'s voice is in the plain reference area');
  await choose(dialog, workspace, '视频生成模型', KLING);
  await axe(workspace, 'the clip revision dialog');

  // ---- a generation with 可灵 Omni ----
  step('generating a revision of SC01 + SC02');
  const pair = ['EP01_SC01', 'EP01_SC02'];
  const pairRecord = () => recordsOfSelection(tasksFile(), pair)[0];
  await button('生成视频', dialog).click();
  await waitUntil(
    'the revision recorded as success',
    async () => {
      await toasts.collect();
      return pairRecord()?.status === 'success';
    },
    240000,
  );
  const record = pairRecord() ?? {};
  const output = record.output_path ?? '';
  check(revisionName('SC01_SC02', KLING_CODE).test(output), `the revision is saved in the supplement folder (${output})`);
  const made = probe(at(output));
  check(Boolean(made?.streams.includes('video')) && made.duration > 0, `ffprobe reads the revision (${made?.streams.join(', ')}, ${made?.duration} s)`);
  check(
    record.status_text === `已完成：${basename(output)}` && Boolean(record.task_no) && record.error === '' && record.model_key === KLING_CODE,
    `the record reads success with its task number (${record.status_text}, ${record.task_no})`,
  );
  if (await toastShown('补镜头视频生成完成', (text) => text.includes('补镜头视频生成完成'))) check(true, 'the toast "补镜头视频生成完成"');

  const entry = (readJson(at(REQUESTS_PATH)) ?? []).find((e) => e.task_record_id === record.task_record_id);
  const sent = entry?.reference_images ?? [];
  const aliases = (kind) => sent.filter((r) => r.media_type === kind).map((r) => r.prompt_alias);
  const numbered = (list, word) => list.length > 0 && list.every((alias, i) => alias === `@${word}${i + 1}`);
  const video = sent.find((r) => r.path === VIDEO_VOICED_REFERENCE);
  check(
    video?.prompt_alias === '@视频1' && video.image_token === 'video_1' && video.requires_asset === true,
    `the request log holds ${VIDEO_VOICED}'s reference video as @视频1 in the whitelist area (${JSON.stringify(video)})`,
  );
  check(numbered(aliases('image'), '图片'), `images numbered @图片1… (${aliases('image').join(', ')})`);
  check(
    JSON.stringify(aliases('audio')) === '["@音频1"]' && sent.find((r) => r.media_type === 'audio')?.path === NARRATOR_VOICE,
    `the narrator's voice is @音频1 (${aliases('audio').join(', ')})`,
  );
  check(
    JSON.stringify(entry?.selected_scene_ids) === JSON.stringify(pair) && entry?.model_key === KLING_CODE && entry?.generate_audio === true,
    'the request log names the selection, the model and audio generation',
  );
  check(
    (entry?.context_videos ?? []).some((c) => c.video_path === GROUPS[0].clip),
    `the request log holds the group's own clip as context (${JSON.stringify(entry?.context_videos)})`,
  );
  const saved = readJson(at(REFERENCES_PATH))?.[groupKeyOf(pair)];
  const savedVideo = (saved?.references ?? []).find((r) => r.path === VIDEO_VOICED_REFERENCE);
  check(
    JSON.stringify(saved?.scene_ids) === JSON.stringify(pair) && savedVideo?.requires_asset === true && savedVideo.prompt_alias === '@视频1',
    `the saved references of SC01 + SC02 hold the reference video as @视频1 (${JSON.stringify(savedVideo)})`,
  );
  check(
    JSON.stringify((saved?.references ?? []).map((r) => r.prompt_alias)) === JSON.stringify(sent.map((r) => r.prompt_alias)),
    'the saved references carry the aliases the request was sent with',
  );

  const task = (await cloud.get('tasks')).find((t) => t.taskNo === record.task_no);
  check(
    task?.taskCode === KLING_CODE && task.projectCode === projectCode && task.inputParams?.type === 'kling_omni_video',
    `one Kling task under the project code (${task?.taskCode}, ${task?.projectCode})`,
  );
  const infos = task?.inputParams?.fileInfos ?? [];
  check(
    infos.length === sent.length && infos.every((info, i) => info.Type === 'Url' && info.ObjectId === sent[i].prompt_alias),
    `every reference uploaded under its alias (${infos.map((info) => `${info.Category} ${info.ObjectId}`).join(', ')})`,
  );
  const videoInfo = infos.find((info) => info.ObjectId === '@视频1');
  check(
    videoInfo?.Category === 'Video' && (await urlMd5(videoInfo.Url)) === fileMd5(at(VIDEO_VOICED_REFERENCE)),
    `the uploaded @视频1 is ${VIDEO_VOICED}'s reference video (${videoInfo?.Url})`,
  );
  check(String(task?.inputParams?.prompt ?? '').includes('参考信息说明：'), 'the prompt sent carries the reference line');

  // ---- subtitle removal ----
  step('removing the revision\'s subtitles');
  await cloud.control('rules', [{ type: 'tencentcloud_mps_smart_erase', times: 1, result: { media: 'video', width: 160, height: 96, durationSeconds: 2 } }]);
  const before = fileMd5(at(output));
  const confirmations = [];
  workspace.on('dialog', (box) => {
    confirmations.push(box.message());
    void box.accept();
  });
  // The finished revision is listed as the group's current result once the dialog has read its
  // record (a busy machine may show the file a moment before).
  const erase = dialog.getByRole('listitem', { name: 'SC01、SC02 · 当前结果' }).getByRole('button', { name: /^去字幕/ });
  await waitUntil('"去字幕" offered on the current revision', () => erase.isEnabled().catch(() => false), 30000);
  await erase.click();
  await waitUntil('the removal confirmed', () => confirmations.length > 0, 10000);
  check(
    confirmations[0] === '确认对 SC01、SC02 · 当前结果 执行去字幕吗？\n处理完成后将直接覆盖原视频文件。\n生成时间预计 5-10 分钟。',
    `the three-line confirmation (${JSON.stringify(confirmations[0])})`,
  );
  await waitUntil(
    'the record reads "已去字幕"',
    async () => {
      await toasts.collect();
      return pairRecord()?.status_text === `已去字幕：${basename(output)}`;
    },
    120000,
  );
  const erased = probe(at(output));
  check(pairRecord()?.output_path === output && pairRecord()?.status === 'success', 'the record keeps its path and reads success');
  check(fileMd5(at(output)) !== before && near(erased?.duration ?? 0, 2), `the revision is replaced in place by the erase result (${erased?.duration} s)`);
  check(
    readdirSync(at(REVISION_FOLDER)).filter((name) => name.endsWith('.mp4')).length === 1,
    'no second clip is written beside it',
  );
  const erasedToast = 'SC01、SC02 · 当前结果 去字幕完成';
  if (await toastShown(erasedToast, (text) => text.includes(erasedToast))) check(true, `the toast "${erasedToast}"`);
  await axe(workspace, 'the clip revision dialog with a revision');
  await closeDialog();
  await waitUntil('第一组 reads "已补 2 个"', async () => (await textOf(card(GROUPS[0].title))).includes('已补 2 个'), 30000);

  // ---- a generation resumed after a reload ----
  step('a generation held running');
  await cloud.control('rules', [{ type: 'kling_omni_video', hold: true, times: 1, progress: 40 }]);
  await openFirstGroup();
  check(!(await shotBox('EP01_SC02').isChecked()), 'the dialog opens again on SC01 alone');
  await choose(dialog, workspace, '视频生成模型', KLING);
  await button('生成视频', dialog).click();
  const single = ['EP01_SC01'];
  const heldRecord = () => recordsOfSelection(tasksFile(), single)[0];
  await waitUntil('the task number recorded', () => heldRecord()?.status === 'running' && Boolean(heldRecord()?.task_no), 120000);
  const held = heldRecord() ?? {};
  check(revisionName('SC01', KLING_CODE).test(held.output_path ?? ''), `the running record names its output (${held.output_path})`);

  step('reloading the workspace');
  await workspace.reload();
  await nav.waitFor({ timeout: 60000 });
  await nav.getByRole('button', { name: SECTION }).click();
  await waitUntil('第一组 still generating', async () => (await textOf(card(GROUPS[0].title))).includes('生成中'), 30000);
  check((await textOf(card(GROUPS[0].title))).includes('生成中'), 'after the reload 第一组 still shows "生成中"');
  check(heldRecord()?.status === 'running', 'the record stays running while the cloud runs it');
  check(
    recordsOf(tasksFile()).find((r) => r.task_record_id === PENDING_RECORD_ID)?.status === 'cancelled',
    'the stopped record stays cancelled',
  );
  await axe(workspace, 'the clip revision section with a generation running');

  step('the cloud ends the held task');
  await cloud.control(`tasks/${held.task_no}`, { status: 'SUCCESS', result: { media: 'video', width: 192, height: 108, durationSeconds: 3 } });
  await waitUntil(
    'the clip downloaded and 第一组 reading "已补 1 个"',
    async () => heldRecord()?.status === 'success' && probe(at(held.output_path)) !== null && (await textOf(card(GROUPS[0].title))).includes('已补 1 个'),
    60000,
  );
  const synced = heldRecord() ?? {};
  const downloaded = probe(at(held.output_path));
  check(
    synced.status === 'success' && synced.status_text === `已完成：${basename(held.output_path)}` && synced.task_no === held.task_no,
    `the synced record reads success (${synced.status_text})`,
  );
  check(Boolean(downloaded?.streams.includes('video')) && near(downloaded.duration, 3), `the held task's clip is downloaded (${downloaded?.duration} s)`);
  check((await textOf(card(GROUPS[0].title))).includes('已补 1 个'), '第一组 reads "已补 1 个"');
});
