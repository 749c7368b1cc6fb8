// Free image and video generation, as a user runs it: the real program in the browser bridge (its
// open dialog answered from a file), the fake cloud with real FFmpeg media, headless Chromium.
// Images: a record left running by a program that is gone reads as cancelled; picking a reference
// switches to image to image and the picture lands in the project with its copied reference; an
// answer whose address is no web address ends as a failed record. Videos: a task the cloud no longer knows
// fails on load, an old one without a remote number is cancelled, one still running remotely is
// resumed and downloaded when the cloud ends it; a new clip is held running until the test ends
// it, then saved; its subtitles are removed (the clip replaced by the erase result), and a failed
// download of a second removal leaves the clip as it was. axe on both sections, light and dark.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileMd5, readProjectJson, writeProjectFile } from './assetOpsSeed.mjs';
import { makeMedia } from './assetsSeed.mjs';
import { nextWindow, openWorkspace, scratchDir, withStudio } from './support.mjs';

const NAME = '雾港补充素材';
const pad = (n, w = 2) => String(n).padStart(w, '0');
// The studio's stamp of a local time: 20261217_143005_123.
const stampOf = (date) =>
  `${date.getFullYear()}${pad(date.getMonth() + 1)}${pad(date.getDate())}_${pad(date.getHours())}${pad(date.getMinutes())}${pad(date.getSeconds())}_${pad(date.getMilliseconds(), 3)}`;
const minutesAgo = (n) => new Date(Date.now() - n * 60_000);
const size = (path) => {
  try {
    return execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height', '-of', 'csv=p=0', path]).toString().trim();
  } catch {
    return '';
  }
};

const scratch = scratchDir('quorvel-free-');
const media = makeMedia(scratch);
const answers = join(scratch, 'dialog-answers.json');
writeFileSync(answers, JSON.stringify([[media.pictures.scene]]));

await withStudio({
  browser: { viewport: { width: 1500, height: 1000 } },
  studio: { prefix: 'quorvel-free-', env: { QUORVEL_BRIDGE_DIALOG_ANSWERS: answers } },
  signIn: true,
  project: { projectName: NAME },
}, async ({ check, waitUntil, axe, step, browser: context, page, cloud, project }) => {
  // A task the cloud runs until the test ends it, submitted as the studio would have before it closed.
  async function heldTask(projectCode) {
    await cloud.control('rules', [{ taskCode: 'r2v_held_before_restart', hold: true, times: 1 }]);
    const response = await fetch(`${cloud.baseUrl}/member/task/submit`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${cloud.token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ projectCode, taskCode: 'r2v_held_before_restart', files: [], inputParams: { type: 'bailian_video', prompt: '雾中的码头' } }),
    });
    return (await response.json()).data.taskNo;
  }

  const root = project.projectPath;
  const at = (relative) => join(root, relative);
  const projectCode = project.id.replace(/-/g, '').toUpperCase();
  const record = (id, value) => writeProjectFile(root, `task_records/${id}.json`, `${JSON.stringify(value, null, 2)}\n`);

  // What an earlier run of the program left behind.
  const staleImage = `task_${stampOf(minutesAgo(20))}`;
  record(staleImage, { task_id: staleImage, timestamp: staleImage.slice(5), task_type: 'free_image_generation', status: 'running', image_path: `output/images/free_images/free_image_${staleImage.slice(5)}.png`, params: { prompt: '旧码头的黄昏', mode: 'text_to_image', aspect_ratio: '16:9', width: 2560, height: 1440 } });
  const forgotten = `${stampOf(minutesAgo(5))}_001`;
  record(`task_${forgotten}`, { task_id: `task_${forgotten}`, timestamp: forgotten, task_type: 'free_video_generation', status: 'running', output_path: `videos/reference_video_${forgotten}.mp4`, remote_task_no: 'T99999999', params: { prompt: '被遗忘的任务', mode: 'reference_image', aspect_ratio: '9:16', duration: 5 } });
  const staleVideo = `${stampOf(minutesAgo(60))}_001`;
  record(`task_${staleVideo}`, { task_id: `task_${staleVideo}`, timestamp: staleVideo, task_type: 'free_video_generation', status: 'running', output_path: `videos/reference_video_${staleVideo}.mp4`, params: { prompt: '一小时前的任务', mode: 'reference_image', aspect_ratio: '9:16', duration: 5 } });
  const resumedNo = await heldTask(projectCode);
  const resumed = `${stampOf(minutesAgo(2))}_002`;
  record(`task_${resumed}`, { task_id: `task_${resumed}`, timestamp: resumed, task_type: 'free_video_generation', status: 'running', output_path: `videos/reference_video_${resumed}.mp4`, remote_task_no: resumedNo, params: { prompt: '重启前提交的任务', mode: 'reference_image', aspect_ratio: '9:16', duration: 5 } });
  await page.reload();

  const workspace = await openWorkspace(page);
  const nav = workspace.getByRole('navigation', { name: '项目模块' });
  const toasts = () => workspace.locator('[data-sonner-toast]').allTextContents();
  const toastWith = (text, timeout = 30000) => waitUntil(`the toast "${text}"`, async () => (await toasts()).some((t) => t.includes(text)), timeout);
  const dark = async (on) => {
    await workspace.evaluate((d) => {
      document.documentElement.classList.toggle('dark', d);
      document.documentElement.classList.toggle('light', !d);
    }, on);
  };

  // ---- free images ----------------------------------------------------------------------------------
  await nav.getByRole('button', { name: '自由生成图片' }).click();
  const images = workspace.getByTestId('free-image-section');
  await images.waitFor({ timeout: 20000 });
  const staleCard = images.getByRole('article', { name: staleImage });
  await staleCard.waitFor({ timeout: 20000 });
  check((await staleCard.textContent()).includes('已取消') && (await staleCard.textContent()).includes('任务已被用户取消'), 'a running record of a gone program reads "已取消" with "任务已被用户取消"');
  check(readProjectJson(root, `task_records/${staleImage}.json`)?.status === 'cancelled', 'and is saved as cancelled');
  await axe(workspace, 'the free image section');

  await images.getByRole('button', { name: '上传参考图片' }).click();
  await waitUntil('picking a reference switches to 图生图', () => images.getByRole('radio', { name: '图生图' }).isChecked());
  await cloud.control('rules', [{ type: 'nano_image', times: 1, result: { media: 'image', width: 320, height: 180 } }]);
  await images.getByRole('textbox', { name: '图片提示词' }).fill('雾港的灯塔，远景');
  await images.getByRole('button', { name: '生成图片' }).click();
  await toastWith('自由生成图片完成', 60000);
  const imageRecords = () => readdirSync(at('task_records')).map((n) => readProjectJson(root, `task_records/${n}`)).filter((r) => r?.task_type === 'free_image_generation' && r.task_id !== staleImage);
  const made = imageRecords().find((r) => r.status === 'success');
  check(Boolean(made) && size(at(made.image_path)) === '320,180', `the picture is saved at its record's path (${made?.image_path})`);
  const copied = made?.params?.reference_images?.[0] ?? '';
  check(copied.startsWith(`assets/script/free_image_refs/${made?.task_id}_01_`) && fileMd5(at(copied)) === fileMd5(media.pictures.scene), `the reference is copied into the project (${copied})`);
  const imageTask = (await cloud.get('tasks')).filter((t) => t.type === 'nano_image').at(-1);
  check(imageTask?.inputParams?.mode === 'edit' && imageTask?.projectCode === projectCode, 'image to image is asked as an edit under the project code');
  await images.getByRole('article', { name: made.task_id }).getByRole('button', { name: `预览 ${made.task_id}` }).waitFor({ timeout: 10000 });

  await cloud.control('rules', [{ type: 'nano_image', times: 1, reads: 0, result: { json: { imageUrl: 'file:///etc/hosts', url: 'file:///etc/hosts' } } }]);
  await images.getByRole('button', { name: '生成图片' }).click();
  await toastWith('自由生成图片失败', 60000);
  const noAddress = imageRecords().find((r) => r.status === 'failed');
  check(noAddress?.error === '未返回可下载的图片地址', `an answer without an address ends as a failed record (${noAddress?.error})`);
  await dark(true);
  await axe(workspace, 'the free image section with tasks, dark');
  await dark(false);

  // ---- free videos ----------------------------------------------------------------------------------
  await nav.getByRole('button', { name: '自由生成视频' }).click();
  const videos = workspace.getByTestId('free-video-section');
  await videos.waitFor({ timeout: 20000 });
  const cards = videos.getByTestId('video-task-card');
  const cardOf = (text) => cards.filter({ hasText: text });
  await waitUntil('the forgotten remote task fails', async () => ((await cardOf('被遗忘的任务').textContent().catch(() => '')) ?? '').includes('生成失败'), 20000);
  const forgottenRecord = readProjectJson(root, `task_records/task_${forgotten}.json`);
  check(forgottenRecord?.status === 'failed' && Boolean(forgottenRecord?.remote_recover_error), `a task the cloud forgot is failed with remote_recover_error (${forgottenRecord?.remote_recover_error})`);
  check(((await cardOf('一小时前的任务').textContent()) ?? '').includes('已取消'), 'an hour-old running record without remote number is cancelled');
  check(((await cardOf('重启前提交的任务').textContent()) ?? '').includes('生成中'), 'a task still running remotely shows running');
  await axe(workspace, 'the free video section');

  // The cloud ends the resumed task: the page polls it to the end and saves the clip.
  await cloud.control(`tasks/${resumedNo}`, { status: 'SUCCESS', result: { media: 'video', width: 180, height: 320, durationSeconds: 2 } });
  await waitUntil('the resumed task is saved', () => existsSync(at(`videos/reference_video_${resumed}.mp4`)), 30000);
  await waitUntil('its record says success', () => readProjectJson(root, `task_records/task_${resumed}.json`)?.status === 'success', 15000);
  check(size(at(`videos/reference_video_${resumed}.mp4`)) === '180,320', 'the resumed clip is the cloud\'s');

  // A new clip, held running until the test ends it.
  await cloud.control('rules', [{ type: 'bailian_video', hold: true, times: 1 }]);
  await videos.getByRole('combobox', { name: '🤖 生成模型:' }).selectOption({ label: '万相 3.0' });
  await videos.getByRole('textbox', { name: '📝 视频描述提示词' }).fill('灯塔的光扫过雾海');
  await videos.getByRole('button', { name: '生成视频' }).click();
  const newRecord = () =>
    readdirSync(at('task_records'))
      .map((n) => readProjectJson(root, `task_records/${n}`))
      .find((r) => r?.params?.prompt === '灯塔的光扫过雾海');
  await waitUntil('the remote task number is saved while it runs', () => Boolean(newRecord()?.remote_task_no) && newRecord()?.status === 'running', 30000);
  const clip = newRecord();
  check(((await cardOf('灯塔的光扫过雾海').textContent()) ?? '').includes('生成中'), 'the new task shows running');
  await cloud.control(`tasks/${clip.remote_task_no}`, { status: 'SUCCESS', result: { media: 'video', width: 180, height: 320, durationSeconds: 2 } });
  await toastWith('视频生成完成，结果已保存到项目目录。', 60000);
  const saved = newRecord();
  check(saved?.status === 'success' && saved?.video_path === `videos/reference_video_${saved?.timestamp}.mp4` && size(at(saved.video_path)) === '180,320', `the clip is saved (${saved?.video_path})`);

  // The finished card shows the clip's first frame, which plays the clip.
  const poster = videos.getByRole('button', { name: `播放 ${saved.timestamp} 视频预览` });
  const posterWidth = () => poster.locator('img').evaluate((img) => (img.complete ? img.naturalWidth : 0)).catch(() => 0);
  await waitUntil('the clip\'s first frame on its card', async () => (await posterWidth()) === 180, 30000);
  check(readdirSync(at('thumbnails/free-video')).some((name) => name.startsWith(`reference_video_${saved.timestamp}_`)), 'the first frame is kept in the project\'s thumbnails');
  const player = nextWindow(context, 30000);
  await poster.click();
  const playerPage = await player;
  await waitUntil('the player plays the clip', () => playerPage.url().includes('view=video-player') && decodeURIComponent(playerPage.url()).includes(saved.video_path), 15000);
  await playerPage.close();

  // Subtitle removal replaces the clip with the erase result.
  await cloud.control('rules', [{ type: 'tencentcloud_mps_smart_erase', times: 1, result: { media: 'video', width: 160, height: 288, durationSeconds: 2 } }]);
  await videos.getByRole('button', { name: `去字幕 ${saved.timestamp}` }).click();
  const confirmBox = workspace.getByRole('dialog', { name: '去字幕' });
  await confirmBox.waitFor({ timeout: 10000 });
  check(((await confirmBox.textContent()) ?? '').includes('处理完成后将直接覆盖原视频文件。'), 'the confirmation says the clip will be replaced');
  await axe(workspace, 'the subtitle removal confirmation');
  await confirmBox.getByRole('button', { name: '确认' }).click();
  await toastWith(`${saved.timestamp} 去字幕完成`, 60000);
  check(size(at(saved.video_path)) === '160,288', 'the clip is the erase result now');
  await waitUntil('the card shows the new clip\'s first frame', async () => (await posterWidth()) === 160, 30000);

  // A second removal whose download fails leaves the clip and its record as they were.
  const before = { md5: fileMd5(at(saved.video_path)), record: JSON.stringify(newRecord()) };
  await cloud.control('rules', [{ type: 'tencentcloud_mps_smart_erase', times: 1, result: { media: 'video', width: 128, height: 224, durationSeconds: 2 } }]);
  await cloud.control('faults', [{ method: 'GET', path: '/files/*', status: 500, times: 20 }]);
  await videos.getByRole('button', { name: `去字幕 ${saved.timestamp}` }).click();
  await workspace.getByRole('dialog', { name: '去字幕' }).getByRole('button', { name: '确认' }).click();
  await toastWith('去字幕失败', 90000);
  check(fileMd5(at(saved.video_path)) === before.md5 && JSON.stringify(newRecord()) === before.record, 'a failed download leaves the clip and its record unchanged');
  await dark(true);
  await axe(workspace, 'the free video section with tasks, dark');
  await dark(false);
});
