// Clip revisions keep what the user made, as a user would find out: the real program in the
// browser bridge with a temporary home, the fake cloud (its clips made by real FFmpeg) and
// headless Chromium, on the clip revision project of ./supplementSeed.mjs.
//
// The tasks file holds two records of 第二组 with one comma taken out, as a hand edit leaves it:
// the section names the file, and "生成视频" on 第一组 is refused with a message naming it, nothing
// goes to the cloud and the file's bytes stay as they were. With the comma put back, the same
// generation adds its record and keeps the other two. Then "去字幕" on that revision is held by the
// fake cloud: the dialog opened again keeps its button off, a newer generation of the same shot
// starts and finishes meanwhile, and once the removal is let go, the record it started for reads
// "已去字幕" while the newer one keeps "已完成". axe on the section and the dialog.
import { readFileSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { makeStoryboardMedia } from './storyboardSeed.mjs';
import {
  choose,
  fileMd5,
  GROUPS,
  groupKeyOf,
  localTime,
  probe,
  readJson,
  recordsOf,
  recordsOfSelection,
  REQUESTS_PATH,
  SECTION,
  seedSupplementProject,
  SHOT_TITLES,
  TASKS_PATH,
  textOf,
  toastWatch,
} from './supplementSeed.mjs';
import { scratchDir, withStudio } from './support.mjs';

const NAME = '怀表旧事';
const KLING = '可灵 Omni';
const KLING_CODE = 'r2v_kling_30_omni_cn';
const ERASE_TYPE = 'tencentcloud_mps_smart_erase';
const media = makeStoryboardMedia(scratchDir('quorvel-supplement-trust-'));

// Two finished records of 第二组, written as the studio writes the file.
const [, SECOND] = GROUPS;
const SECOND_KEY = groupKeyOf(SECOND.ids);
const secondRecord = (id, shot, text) => ({
  task_record_id: id,
  group_key: SECOND_KEY,
  group_title: SECOND.title,
  scene_ids: SECOND.ids,
  selected_scene_ids: [shot],
  status: 'success',
  status_text: text,
  model_key: KLING_CODE,
  output_path: `output/videos/reference_video_clips/EP01/supplement/${id}.mp4`,
  task_no: `T-${id}`,
  error: '',
  created_at: localTime(new Date(Date.now() - 3_600_000)),
  updated_at: localTime(new Date(Date.now() - 3_600_000)),
});
const OLD_RECORDS = [
  secondRecord('task_11111111111111111111111111111111', SECOND.ids[0], '已完成：第一条'),
  secondRecord('task_22222222222222222222222222222222', SECOND.ids[1], '已完成：第二条'),
];
const VALID_TASKS = `${JSON.stringify(
  {
    [SECOND_KEY]: {
      ...OLD_RECORDS[1],
      tasks: Object.fromEntries(OLD_RECORDS.map((record) => [record.task_record_id, record])),
      group_key: SECOND_KEY,
      group_title: SECOND.title,
      scene_ids: SECOND.ids,
      updated_at: OLD_RECORDS[1].updated_at,
    },
  },
  null,
  2,
)}\n`;
// The comma between the two records taken out.
const DAMAGED_TASKS = VALID_TASKS.replace(/\},\n(\s+"task_2)/, '}\n$1');
if (DAMAGED_TASKS === VALID_TASKS) throw new Error('the damaged tasks file must differ from the valid one');

await withStudio({
  browser: { viewport: { width: 1600, height: 1200 } },
  signIn: true,
  project: { projectName: NAME },
  seed: (project) => {
    seedSupplementProject(project.projectPath, media);
    writeFileSync(join(project.projectPath, TASKS_PATH), DAMAGED_TASKS);
  },
  workspace: { section: SECTION },
}, async ({ check, waitUntil, axe, step, cloud, project, workspace }) => {
  const at = (relative) => join(project.projectPath, relative);
  const tasksText = () => readFileSync(at(TASKS_PATH), 'utf8');
  const tasksFile = () => readJson(at(TASKS_PATH));
  const button = (name, scope = workspace) => scope.getByRole('button', { name, exact: true });
  const card = (title) => workspace.getByRole('article').filter({ hasText: title });
  const dialog = workspace.getByRole('dialog', { name: `补镜头 - ${GROUPS[0].title}` });
  const shotBox = (id) => dialog.getByRole('checkbox', { name: `${id.replace(/^EP\d+_/, '')} · ${SHOT_TITLES[id]}` });
  const modelSelect = dialog.getByRole('combobox', { name: '视频生成模型', exact: true });
  const erase = dialog.getByRole('button', { name: /^去字幕/ });
  const toasts = toastWatch(workspace);
  const toastSeen = (test) => toasts.collect().then((seen) => seen.some(test));
  const klingTasks = async () => (await cloud.get('tasks')).filter((task) => task.taskCode === KLING_CODE);
  const single = ['EP01_SC01'];
  const recordsOfShot = () => recordsOfSelection(tasksFile(), single);

  const openFirstGroup = async () => {
    await button('进入补镜头', card(GROUPS[0].title)).click();
    await dialog.waitFor({ timeout: 30000 });
    await waitUntil('the dialog starts with SC01 ticked', () => shotBox('EP01_SC01').isChecked().catch(() => false), 15000);
    await waitUntil(
      'the models loaded',
      async () => (await modelSelect.count()) === 1 && (await modelSelect.isEnabled()) && !(await textOf(dialog)).includes('模型配置未加载'),
      30000,
    );
    await choose(dialog, workspace, '视频生成模型', KLING);
  };
  // The pointer left over a pressed button keeps it in its hover look, which axe would judge.
  const pointerAway = async () => {
    await workspace.mouse.move(1, 1);
    const generate = button('生成视频', dialog);
    await waitUntil(
      'the buttons out of their hover look',
      async () => (await generate.count()) === 0 || (await generate.evaluate((node) => getComputedStyle(node).opacity)) === '1',
      10000,
    );
  };
  const closeDialog = async () => {
    await workspace.keyboard.press('Escape');
    await waitUntil('the dialog closed', async () => !(await dialog.isVisible().catch(() => false)), 10000);
  };

  // ---- a damaged tasks file ----
  step('the section over a tasks file with one comma taken out');
  await waitUntil('both cards of EP01', async () => (await card(GROUPS[0].title).count()) === 1 && (await card(GROUPS[1].title).count()) === 1, 30000);
  await waitUntil('the section names the damaged file', () => toastSeen((text) => text.includes(TASKS_PATH)), 30000);
  check(true, `the section warns that ${TASKS_PATH} cannot be read`);
  await axe(workspace, 'the clip revision section over a damaged tasks file');

  step('"生成视频" refused');
  await openFirstGroup();
  await button('生成视频', dialog).click();
  const refusal = (text) => text.startsWith('补镜头生成失败') && text.includes(TASKS_PATH);
  await waitUntil('the generation refused, naming the file', () => toastSeen(refusal), 30000);
  check(true, `the generation fails with a message naming ${TASKS_PATH} (${toasts.seen.find(refusal)})`);
  check(tasksText() === DAMAGED_TASKS, 'the damaged tasks file keeps its bytes');
  check((await klingTasks()).length === 0, 'no task went to the cloud');
  check(readJson(at(REQUESTS_PATH)) === null, 'no request was logged for it');
  check(!toasts.seen.some((text) => text.includes('补镜头视频生成完成')), 'no success was shown');
  await pointerAway();
  await axe(workspace, 'the clip revision dialog after a refused generation');

  step('the same generation with the comma put back');
  writeFileSync(at(TASKS_PATH), VALID_TASKS);
  await button('生成视频', dialog).click();
  await waitUntil(
    'the revision recorded as success',
    async () => {
      await toasts.collect();
      return recordsOfShot()[0]?.status === 'success';
    },
    240000,
  );
  const first = recordsOfShot()[0];
  const kept = recordsOf(tasksFile()).filter((record) => OLD_RECORDS.some((old) => old.task_record_id === record.task_record_id));
  check(
    kept.length === 2 && kept.every((record) => OLD_RECORDS.find((old) => old.task_record_id === record.task_record_id)?.status_text === record.status_text),
    `the two records of 第二组 are kept as they were (${kept.map((record) => record.status_text).join(', ')})`,
  );
  check(
    first.status_text === `已完成：${basename(first.output_path)}` && probe(at(first.output_path)) !== null,
    `the new record reads success and its clip is there (${first.output_path})`,
  );

  // ---- a removal holds on to its record ----
  step('"去字幕" held by the cloud');
  await cloud.control('rules', [{ type: ERASE_TYPE, hold: true, times: 1 }]);
  const confirmations = [];
  workspace.on('dialog', (box) => {
    confirmations.push(box.message());
    void box.accept();
  });
  await waitUntil('"去字幕" offered on the revision', () => erase.first().isEnabled().catch(() => false), 30000);
  const firstBytes = fileMd5(at(first.output_path));
  await erase.first().click();
  await waitUntil('the removal confirmed', () => confirmations.length === 1, 10000);
  let held;
  await waitUntil(
    'the erase task held by the cloud',
    async () => {
      held = (await cloud.get('tasks')).find((task) => task.type === ERASE_TYPE);
      return Boolean(held);
    },
    60000,
  );
  check(Boolean(held?.taskNo), `the erase task runs (${held?.taskNo})`);

  step('the dialog opened again while the removal runs');
  await closeDialog();
  await openFirstGroup();
  await waitUntil('the revision listed', async () => (await erase.count()) === 1, 30000);
  check(await erase.first().isDisabled(), 'the revision\'s "去字幕" stays off in the dialog opened again');
  await erase.first().click({ force: true }).catch(() => undefined);
  check(confirmations.length === 1, 'no second removal was asked for');
  await pointerAway();
  await axe(workspace, 'the clip revision dialog with a removal running');

  step('a newer generation of SC01 meanwhile');
  await button('生成视频', dialog).click();
  await waitUntil(
    'the newer revision recorded as success',
    async () => {
      await toasts.collect();
      const records = recordsOfShot();
      return records.length === 2 && records.every((record) => record.status === 'success');
    },
    240000,
  );
  const newer = recordsOfShot().find((record) => record.task_record_id !== first.task_record_id);
  const newerBytes = fileMd5(at(newer.output_path));
  check(newer.output_path !== first.output_path, `the newer revision has a file of its own (${newer.output_path})`);

  step('the cloud lets the removal go');
  await cloud.control(`tasks/${held.taskNo}`, { status: 'SUCCESS', result: { media: 'video', width: 160, height: 96, durationSeconds: 2 } });
  const byId = (id) => recordsOf(tasksFile()).find((record) => record.task_record_id === id);
  await waitUntil(
    'the started-for record reads "已去字幕"',
    async () => {
      await toasts.collect();
      return byId(first.task_record_id)?.status_text === `已去字幕：${basename(first.output_path)}`;
    },
    120000,
  );
  check(true, `the record the removal started for reads "已去字幕：${basename(first.output_path)}"`);
  check(
    byId(newer.task_record_id)?.status_text === `已完成：${basename(newer.output_path)}`,
    `the newer record keeps "已完成" (${byId(newer.task_record_id)?.status_text})`,
  );
  check(fileMd5(at(first.output_path)) !== firstBytes, 'the first revision is replaced by the erase result');
  check(fileMd5(at(newer.output_path)) === newerBytes, 'the newer revision is untouched');
  await waitUntil('"去字幕" back on', async () => (await erase.count()) >= 1 && (await erase.first().isEnabled()), 30000);
  await pointerAway();
  await axe(workspace, 'the clip revision dialog after the removal');
});
