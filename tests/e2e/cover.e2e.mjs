// A cover made in a manual project's workspace: the real program in the browser bridge with a
// temporary home, the fake cloud, real FFmpeg and headless Chromium. A base picture picked through
// the dialog responder, the 3:4 ratio, the image task (two status reads), the cover stored in
// output/images/cover_images at 1440×1920 and shown newest; the results folder opened; then a
// failing task toasts and leaves the list as it was. axe on the section, light and dark.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { nextWindow, scratchDir, withStudio } from './support.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const sectionTexts = JSON.parse(readFileSync(join(here, '../../frontend/src/i18n/families/workspace.zh.json'), 'utf8'));
const COVER_TITLE = sectionTexts.projects.sections.premiumPipeline.cover.title;
const FAILURE = 'fake cloud: the cover could not be drawn';

// The base picture the dialog responder hands over, drawn by FFmpeg.
const scratch = scratchDir('quorvel-cover-scratch-');
const basePicture = join(scratch, 'frame.png');
execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=640x360', '-frames:v', '1', '-y', basePicture]);
const dialogAnswers = join(scratch, 'dialog-answers.json');
writeFileSync(dialogAnswers, JSON.stringify([basePicture]));
const openedLog = join(scratch, 'opened.log');


function pictureSize(path) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height', '-of', 'csv=p=0', path]);
  return out.toString().trim();
}

await withStudio({
  browser: { viewport: { width: 1440, height: 900 } },
  studio: { env: { QUORVEL_BRIDGE_DIALOG_ANSWERS: dialogAnswers, QUORVEL_BRIDGE_OPENED_LOG: openedLog } },
  signIn: true,
  project: { projectName: '星河旅人', projectType: '精品流程-手搓模式' },
  workspace: { section: COVER_TITLE },
}, async ({ check, waitUntil, axe, step, browser: context, page, cloud, project, workspace }) => {
  const coverDir = join(project.projectPath, 'output', 'images', 'cover_images');
  const projectCode = project.id.replace(/-/g, '').toUpperCase();
  const area = workspace.getByRole('main', { name: COVER_TITLE });
  await area.waitFor({ timeout: 10000 });

  // Loaded: the project name as title, nothing made yet, the models of the cover group.
  const title = area.getByLabel('封面标题：');
  await waitUntil('the project name as the cover title', async () => (await title.inputValue()) === '星河旅人');
  await area.getByText('待生成').waitFor({ timeout: 10000 });
  const model = area.getByLabel('图片生成模型');
  await waitUntil('the cover models loaded', async () => (await model.locator('option').count()) > 1);
  check(true, 'the section shows "待生成" and the cover models');
  await axe(workspace, 'cover section');

  // The base picture through the dialog responder; the design brief comes with it.
  await area.getByRole('button', { name: '点击上传底图' }).click();
  await area.getByRole('button', { name: '预览底图' }).waitFor({ timeout: 10000 });
  const prompt = await area.getByLabel('封面图提示词：').inputValue();
  check(prompt.startsWith('为图片制作封面，封面标题：“星河旅人”，必须符合以下设计标准：'), 'the design brief fills the prompt');
  await area.getByRole('radio', { name: '3:4' }).click();

  // Two status reads, then a picture of the asked size.
  await cloud.control('rules', [{ type: 'nano_image', times: 1, reads: 2, progress: 60 }]);
  await area.getByRole('button', { name: '生成封面图' }).click();
  await area.getByRole('button', { name: /生成中/ }).waitFor({ timeout: 10000 });
  const bar = workspace.locator('footer[aria-label="工作台状态"]');
  await waitUntil('the task reported to the status bar', async () => ((await bar.textContent()) ?? '').includes('TaskNo:'), 20000);
  await workspace.getByText('封面图生成完成').first().waitFor({ timeout: 60000 });
  check(true, '"封面图生成完成" is shown');

  const covers = existsSync(coverDir) ? readdirSync(coverDir) : [];
  const stored = covers.find((name) => /^cover_\d{8}_\d{6}\.png$/.test(name));
  check(covers.length === 1 && stored, `one cover_<stamp>.png in output/images/cover_images (${covers.join(', ')})`);
  if (stored) {
    const size = pictureSize(join(coverDir, stored));
    check(size === '1440,1920', `the cover is 1440×1920 (${size})`);
    await waitUntil('the new cover shown newest', async () => (await area.getByTestId('cover-latest-name').textContent()) === stored);
  }
  const tasks = await cloud.get('tasks');
  const task = tasks.at(-1) ?? {};
  const input = task.inputParams ?? {};
  check(task.projectCode === projectCode && task.taskCode === 'nanobanana_image', `the task of the project (${task.projectCode}, ${task.taskCode})`);
  check(input.mode === 'edit' && input.width === 1440 && input.height === 1920 && input.aspectRatio === '3:4',
    `mode "edit" at 1440×1920, 3:4 (${JSON.stringify({ mode: input.mode, width: input.width, height: input.height, aspectRatio: input.aspectRatio })})`);
  check(Array.isArray(input.imageUrls) && input.imageUrls.length === 1 && String(input.imageUrls[0]).endsWith('frame.png'),
    `the uploaded base picture is the only image (${JSON.stringify(input.imageUrls)})`);
  check(task.statusReads >= 3, `the task was read until it ended (${task.statusReads} reads)`);
  await axe(workspace, 'cover section with a cover');
  // The same in the dark appearance.
  await workspace.evaluate(() => {
    document.documentElement.classList.remove('light');
    document.documentElement.classList.add('dark');
  });
  await axe(workspace, 'cover section with a cover, dark');
  await workspace.evaluate(() => {
    document.documentElement.classList.remove('dark');
    document.documentElement.classList.add('light');
  });

  // The results folder opens through the opener.
  await area.getByRole('button', { name: '打开结果目录' }).click();
  await waitUntil('the results folder in the opened log', () => existsSync(openedLog) && readFileSync(openedLog, 'utf8').includes(`path ${coverDir}`));

  // The newest cover opens in a preview window titled "封面预览".
  const previewOpened = nextWindow(context, 20000);
  await area.getByRole('button', { name: `封面预览：${stored}` }).click();
  const preview = await previewOpened;
  const query = new URL(preview.url()).searchParams;
  check(query.get('view') === 'image-preview' && query.get('title') === '封面预览' && query.get('localPath') === join(coverDir, stored ?? ''),
    `the preview window shows the cover (${query.get('title')}, ${query.get('localPath')})`);
  await waitUntil('the cover drawn in the preview', () =>
    preview.evaluate(() => [...document.images].some((img) => img.complete && img.naturalWidth === 1440)), 20000);
  await preview.close();
  await workspace.bringToFront();

  // A failing task: the toast with its message, the list as it was, no new file.
  await cloud.control('rules', [{ type: 'nano_image', times: 1, reads: 0, status: 'FAILED', errorMessage: FAILURE }]);
  await area.getByRole('button', { name: '生成封面图' }).click();
  await workspace.getByText(`封面图生成失败：${FAILURE}`).first().waitFor({ timeout: 60000 });
  check(true, 'a failing task toasts "封面图生成失败：" with its message');
  await area.getByRole('button', { name: '生成封面图' }).waitFor({ timeout: 10000 });
  check(readdirSync(coverDir).length === 1, `no new file after the failure (${readdirSync(coverDir).join(', ')})`);
  check((await area.getByTestId('cover-latest-name').textContent()) === stored, 'the list still shows the earlier cover');
  check((await area.getByText(/已生成封面/).count()) === 0, 'no count line for a single cover');
});
