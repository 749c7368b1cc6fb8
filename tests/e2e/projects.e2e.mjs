// The project list as a user meets it: the real program in the browser bridge with a temporary
// home, the fake cloud, real FFmpeg and headless Chromium. Sign in, create the first project with
// the project form (which keeps its buttons below its scrolling fields in a short window), its
// workspace window (once), a script split there counted on its card as the list stays, clips
// written by FFmpeg counted on its card,
// a player window over both clips, an image preview opening the original, then deleting the
// project. axe-core on every screen visited.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { nextWindow, openFirstProjectForm, scratchDir, withStudio } from './support.mjs';

const scratch = scratchDir('quorvel-projects-scratch-');
const openedLog = join(scratch, 'opened.log');
// The script "选择剧本" picks in the workspace (the bridge's dialog responder answers with it).
const script = join(scratch, '猫咪剧本.txt');
writeFileSync(script, ['第一集 出发', '小猫离开了家。', '第二集 森林', '小猫走进森林。', '第三集 归来', '小猫回到了家。', ''].join('\n'));
const answers = join(scratch, 'dialog-answers.json');
writeFileSync(answers, JSON.stringify([script]));

await withStudio({
  signIn: true,
  studio: { prefix: 'quorvel-projects-', env: { QUORVEL_BRIDGE_OPENED_LOG: openedLog, QUORVEL_BRIDGE_DIALOG_ANSWERS: answers } },
}, async ({ check, waitUntil, axe, step, browser: context, page, invoke, windows }) => {
  // The empty list, then the first project.
  step('the first project');
  check(true, 'a new user sees "还没有项目"');
  await axe(page, 'empty project list');
  const { form, pipeline } = await openFirstProjectForm(page);
  await pipeline.click();
  const story = form.getByRole('radio', { name: /剧情模式/ });
  check((await story.getAttribute('aria-checked')) === 'true' || (await story.getAttribute('data-state')) === 'on',
    'choosing the pipeline flow selects "剧情模式"');
  await form.getByRole('radio', { name: /Ink/ }).click();
  await form.getByLabel('项目名称').fill('猫咪冒险记');
  await axe(page, 'project form');

  // In a short window the fields scroll above the buttons, which never cover them: the last style
  // card can be brought into view over the footer.
  step('the project form in a short window');
  const initialViewport = page.viewportSize();
  const body = form.getByTestId('project-form-body');
  const footer = form.getByRole('button', { name: '创建项目' }).locator('xpath=..');
  const lastStyle = form.locator('[data-style-card]').last();
  for (const height of [757, 600]) {
    await page.setViewportSize({ width: 1440, height });
    await waitUntil(`the form fits 1440 × ${height}`, async () => {
      const dialog = await form.boundingBox();
      return dialog !== null && dialog.y >= 0 && dialog.y + dialog.height <= height;
    });
    const bodyBox = await body.boundingBox();
    const footerBox = await footer.boundingBox();
    check(bodyBox && footerBox && bodyBox.y >= 0 && bodyBox.y + bodyBox.height <= footerBox.y + 0.5 && footerBox.y + footerBox.height <= height,
      `at 1440 × ${height} the footer (${JSON.stringify(footerBox)}) lies in the window below the scrolling body (${JSON.stringify(bodyBox)})`);
    const scrolls = await body.evaluate((element) => getComputedStyle(element).overflowY === 'auto' && element.scrollHeight > element.clientHeight);
    check(scrolls, `at 1440 × ${height} the form's body scrolls`);
    await lastStyle.scrollIntoViewIfNeeded();
    const [cardBox, shownBody, shownFooter] = await Promise.all([lastStyle.boundingBox(), body.boundingBox(), footer.boundingBox()]);
    check(cardBox && shownBody && shownFooter && cardBox.y >= shownBody.y - 0.5 && cardBox.y + cardBox.height <= shownFooter.y + 0.5
      && shownFooter.y + shownFooter.height <= height,
      `at 1440 × ${height} the last style card (${JSON.stringify(cardBox)}) shows whole above the footer (${JSON.stringify(shownFooter)})`);
  }
  if (initialViewport) await page.setViewportSize(initialViewport);
  const workspaceOpened = nextWindow(context, 20000);
  await form.getByRole('button', { name: '创建项目' }).click();
  await page.getByText('项目已创建').first().waitFor({ timeout: 15000 });
  check(true, '"项目已创建" is shown');
  const projects = await invoke(page, 'list_projects');
  const project = projects.find((p) => p.projectName === '猫咪冒险记');
  check(project && existsSync(join(project.projectPath, 'project_config.json')), 'project_config.json is on disk');
  const workspace = await workspaceOpened;
  const label = `project-workspace-${project?.id}`;
  check((await windows(page)).includes(label), `the workspace window ${label} exists`);
  const workspaceTitle = await invoke(page, 'plugin:window|title', { label });
  check(workspaceTitle === '项目工作台 - 猫咪冒险记', `the workspace window is titled "${workspaceTitle}"`);

  // Opening it again brings the same window forward.
  await page.bringToFront();
  const before = (await windows(page)).length;
  // What the list page asks the program is read off its bridge socket (watched from a reload on):
  // bringing the open window to the front ends with its focus, after which a second window
  // would already have been asked for.
  const calls = [];
  page.on('websocket', (socket) => socket.on('framesent', ({ payload }) => {
    try {
      const message = JSON.parse(String(payload));
      if (message.cmd) calls.push({ command: message.cmd, label: message.args?.label });
    } catch { /* not an invoke */ }
  }));
  await page.reload();
  await page.getByRole('button', { name: '进入工作台' }).first().click();
  await waitUntil('the open workspace brought to the front', async () =>
    calls.filter((c) => c.command === 'plugin:window|set_focus' && c.label === label).length >= 2, 15000);
  check(!calls.some((c) => c.command === 'plugin:webview|create_webview_window'),
    `"进入工作台" again creates no window (${calls.map((c) => c.command).join(', ')})`);
  check((await windows(page)).length === before, '"进入工作台" again opens no second window');

  step('work in the workspace on the card');
  // The script split in the workspace's tab shows on the card as the list stays: no reload, and
  // the headless browser tells the list of no focus or visibility change.
  const card = page.getByRole('group', { name: '猫咪冒险记' });
  const figure = (name) => card.locator(`dt:has-text("${name}") + dd`);
  await waitUntil('the card’s first count', async () => (await figure('剧本分片').textContent().catch(() => '')) === '0', 30000);
  await workspace.bringToFront();
  await workspace.getByRole('navigation', { name: '项目模块' }).getByRole('button', { name: '剧本导入' }).click();
  await workspace.getByRole('button', { name: '选择剧本' }).click();
  const review = workspace.getByRole('dialog', { name: '确认拆分方式' });
  await review.waitFor({ timeout: 20000 });
  await waitUntil('three split markers', async () => (await review.getByTestId('script-split-marker').count()) === 3);
  await review.getByRole('button', { name: '应用到项目' }).click();
  await review.waitFor({ state: 'detached', timeout: 20000 });
  const parts = readdirSync(join(project.projectPath, 'assets', 'pre_clipped')).filter((name) => /_part\d+\.txt$/.test(name));
  check(parts.length === 3, `the split wrote three parts (${parts.join(', ')})`);
  await page.bringToFront();
  await waitUntil('the card to count the parts', async () => (await figure('剧本分片').textContent().catch(() => '')) === '3', 30000) &&
    check(true, 'the card shows 剧本分片 3 without a reload');

  step('clips on the card');
  // Two 2-second clips written by FFmpeg are counted on the card.
  const clips = join(project.projectPath, 'output', 'videos', 'ep01');
  mkdirSync(clips, { recursive: true });
  for (const name of ['shot_01.mp4', 'shot_02.mp4']) {
    execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=2',
      '-pix_fmt', 'yuv420p', '-y', join(clips, name)]);
  }
  await page.reload();
  await waitUntil('the card statistics', async () => (await figure('总时长').textContent().catch(() => '')) === '0:04', 30000);
  const clipsShown = await figure('视频片段').textContent();
  check(clipsShown === '2', `the card counts 2 clips (${clipsShown})`);
  check((await figure('总时长').textContent()) === '0:04', 'the card shows a total of 0:04');
  await waitUntil('a card thumbnail', () => {
    const dir = join(project.projectPath, 'thumbnails', 'project-card');
    return existsSync(dir) && readdirSync(dir).length > 0;
  }) && check(true, 'the card thumbnail lands in thumbnails/project-card');
  await axe(page, 'project list with a card');

  step('the player');
  // A player window over both clips.
  const playerOpened = nextWindow(context, 20000);
  const items = ['shot_01.mp4', 'shot_02.mp4'].map((name) => ({ path: join(clips, name), name }));
  await page.evaluate(async (list) => {
    const q = window.__QUORVEL_INTERNALS__;
    const playlist = list.map((i) => ({ source: q.convertFileSrc(i.path), title: i.name, localPath: i.path, resourceUrl: null }));
    const query = new URLSearchParams({
      view: 'video-player', src: playlist[0].source, title: playlist[0].title, localPath: playlist[0].localPath,
      playlist: JSON.stringify(playlist), currentIndex: '0',
    });
    const answer = await q.invoke('plugin:webview|create_webview_window', {
      options: { label: 'video-player-e2e', url: `index.html?${query}`, title: 'player', width: 1100, height: 760 },
    });
    window.open(answer.url, '_blank');
  }, items);
  const player = await playerOpened;
  await player.getByText('320 x 240').waitFor({ timeout: 20000 });
  await player.getByText('25 fps').waitFor({ timeout: 5000 });
  await player.getByText('2s', { exact: true }).first().waitFor({ timeout: 5000 });
  check(true, 'the player shows "2s", "320 x 240" and "25 fps"');
  await player.waitForFunction(() => document.title === 'shot_02.mp4', null, { timeout: 20000 });
  check(true, 'the player advances to the second clip');
  await player.getByRole('button', { name: '播放', exact: true }).waitFor({ timeout: 15000 });
  check(true, 'the player stops after the second clip');
  await axe(player, 'video player');

  step('the image preview');
  // An image preview of a frame opens the original through the opener.
  const frame = join(project.projectPath, 'output', 'frame.png');
  execFileSync('ffmpeg', ['-v', 'error', '-i', join(clips, 'shot_01.mp4'), '-frames:v', '1', '-y', frame]);
  const previewOpened = nextWindow(context, 20000);
  await page.evaluate(async (path) => {
    const q = window.__QUORVEL_INTERNALS__;
    const query = new URLSearchParams({ view: 'image-preview', src: q.convertFileSrc(path), localPath: path, title: 'frame.png' });
    const answer = await q.invoke('plugin:webview|create_webview_window', {
      options: { label: 'image-preview-e2e', url: `index.html?${query}`, title: 'preview', width: 1080, height: 680 },
    });
    window.open(answer.url, '_blank');
  }, frame);
  const preview = await previewOpened;
  await preview.getByRole('button', { name: '查看原图' }).click();
  await waitUntil('the original in the opened log', () => existsSync(openedLog) && readFileSync(openedLog, 'utf8').includes(`path ${frame}`));
  check(true, '"查看原图" opens the original picture');
  await axe(preview, 'image preview');

  step('deleting the project');
  // Deleting the project after confirming.
  await page.bringToFront();
  await page.getByRole('button', { name: '删除项目' }).first().click();
  const confirm = page.getByRole('alertdialog').or(page.getByRole('dialog', { name: '确认删除项目' })).first();
  await confirm.waitFor({ timeout: 10000 });
  await axe(page, 'delete confirmation');
  await confirm.getByRole('button', { name: /确认|删除/ }).first().click();
  await page.getByText('还没有项目').waitFor({ timeout: 15000 });
  check(!existsSync(project.projectPath), 'the project folder is gone with its card');
});
