// The storyboard section as a user first meets it: the real program in the browser bridge with a
// temporary home, the fake cloud, real FFmpeg and headless Chromium. A pipeline project is seeded
// with two episodes of storyboard, a wardrobe file, the asset lists, pictures and a voice
// (tests/e2e/storyboardSeed.mjs), then its workspace opens on "分镜生成": the shots with their
// reference rows and drawn pictures, the episode menu's filter, the process bar's lines, the
// "处理新资产" and "处理换装" dialogs (axe), and a shot edited and saved into its file; axe on the
// page in both appearances. With STORYBOARD_SCREENSHOTS=<folder> the page is also photographed.
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeStoryboardMedia, seedStoryboardProject, storyboardPath } from './storyboardSeed.mjs';
import { scratchDir, withStudio } from './support.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const SECTION = JSON.parse(readFileSync(join(here, '../../frontend/src/i18n/families/workspace.zh.json'), 'utf8')).projects.sections
  .premiumPipeline.storyboard.title;
const NAME = '老宅怀表';
const EDITED_LINE = '这块表，外婆一直戴在身上。';
const SCREENSHOTS = process.env.STORYBOARD_SCREENSHOTS ?? '';

const media = makeStoryboardMedia(scratchDir('quorvel-storyboard-scratch-'));
const readJson = (path) => JSON.parse(readFileSync(path, 'utf8'));

// Every picture of the part of the page given has been drawn (cards load them lazily).
const picturesDrawn = (locator) =>
  locator.evaluate((root) => {
    const images = [...root.querySelectorAll('img')];
    return images.length > 0 && images.every((img) => img.complete && img.naturalWidth > 0);
  });

await withStudio({
  browser: { viewport: { width: 1440, height: 900 } },
  signIn: true,
  project: { projectName: NAME },
  seed: (project) => seedStoryboardProject(project.projectPath, media),
  workspace: { section: SECTION },
}, async ({ check, waitUntil, axe, step, project, workspace }) => {
  const at = (relative) => join(project.projectPath, relative);
  const page = workspace.getByTestId('storyboard-page');
  await page.waitFor({ timeout: 20000 });
  const cards = page.locator('article[data-testid="shot-card"]');
  const card = (id) => page.locator(`article[data-testid="shot-card"][data-shot-id="${id}"]`);

  // ---- the shots and their references ----
  step('the shots and their references');
  await waitUntil('both storyboards listed (6 shots)', async () => (await cards.count()) === 6, 30000);
  check(
    (await cards.evaluateAll((list) => list.map((c) => c.getAttribute('data-shot-id')))).join(',') ===
      'EP01_SC01,EP01_SC02,EP01_SC03,EP02_SC01,EP02_SC02,EP02_SC03',
    'the shots in id order (the raw id "3" read as EP02_SC03)',
  );
  const first = card('EP01_SC01');
  const firstRows = first.getByTestId('reference-row');
  await waitUntil('EP01_SC01 shows its character, scene and prop', async () => {
    const texts = await firstRows.allTextContents();
    return ['林晚', '老宅客厅', '旧怀表'].every((name) => texts.some((text) => text.includes(name)));
  });
  await waitUntil('EP01_SC01 pictures drawn', () => picturesDrawn(first.getByTestId('reference-rows')));
  check((await first.locator('audio').count()) === 1, "林晚's voice offered on her shot");
  const strangerRow = card('EP02_SC03').getByTestId('reference-row').filter({ hasText: '阿哲' });
  check((await strangerRow.count()) === 1, 'the unlisted 阿哲 has a reference row');
  check(/缺/.test((await card('EP02_SC03').textContent()) ?? ''), 'the unlisted character counts as missing');
  await waitUntil('the missing notice in the header', async () => (await page.getByTestId('missing-notice').count()) === 1);
  check(/^全部分镜 6 个/.test((await page.getByTestId('count-line').textContent()) ?? ''), 'the count line counts all shots');

  // ---- the episode menu ----
  step('the episode menu');
  const menu = page.getByRole('navigation', { name: '分片' });
  await menu.getByRole('button', { name: /^EP02/ }).click();
  await waitUntil('EP02 alone', async () => (await cards.count()) === 3 && (await card('EP01_SC01').count()) === 0);
  check(/^EP02 3 个/.test((await page.getByTestId('count-line').textContent()) ?? ''), 'the count line names EP02');
  check((await page.getByRole('button', { name: '查看本集资产' }).count()) === 1, '"查看本集资产" offered for the episode');
  await menu.getByRole('button', { name: '全部', exact: true }).click();
  await waitUntil('all shots again', async () => (await cards.count()) === 6);

  // ---- the bars ----
  step('the action and process bars');
  const bar = page.getByTestId('storyboard-action-bar');
  check(await bar.getByRole('button', { name: '开始拆分' }).isVisible(), '"开始拆分" in the action bar');
  check(await bar.getByRole('button', { name: '导入分镜' }).isVisible(), '"导入分镜" in the action bar');
  const newAssetsLine = page.getByTestId('new-assets-line');
  await waitUntil('the new-asset line counts the unlisted names', async () => /\d/.test((await newAssetsLine.textContent()) ?? ''));
  const wardrobeLine = page.getByTestId('wardrobe-line');
  await waitUntil('the wardrobe line suggests EP01', async () => /EP01/.test((await wardrobeLine.textContent()) ?? ''));
  await axe(workspace, 'storyboard page');
  if (SCREENSHOTS) {
    mkdirSync(SCREENSHOTS, { recursive: true });
    await workspace.screenshot({ path: join(SCREENSHOTS, 'storyboard-light.png'), fullPage: true });
  }
  await workspace.evaluate(() => document.documentElement.classList.add('dark'));
  await axe(workspace, 'storyboard page, dark');
  if (SCREENSHOTS) await workspace.screenshot({ path: join(SCREENSHOTS, 'storyboard-dark.png'), fullPage: true });
  await workspace.evaluate(() => document.documentElement.classList.remove('dark'));

  // ---- the new-asset and wardrobe dialogs ----
  step('the new-asset dialog');
  await page.getByRole('button', { name: /^处理新资产/ }).click();
  const newAssets = workspace.getByRole('dialog', { name: '处理新资产' });
  await newAssets.waitFor();
  await waitUntil('the new-asset dialog lists 阿哲', async () => ((await newAssets.textContent()) ?? '').includes('阿哲'));
  await axe(workspace, 'new-asset dialog');
  await workspace.keyboard.press('Escape');
  await newAssets.waitFor({ state: 'hidden' });

  step('the wardrobe dialog');
  await page.getByRole('button', { name: /^处理换装/ }).click();
  const wardrobe = workspace.getByRole('dialog', { name: '处理换装' });
  await wardrobe.waitFor();
  await axe(workspace, 'wardrobe dialog');
  if (SCREENSHOTS) await workspace.screenshot({ path: join(SCREENSHOTS, 'wardrobe-dialog.png') });
  await workspace.keyboard.press('Escape');
  await wardrobe.waitFor({ state: 'hidden' });

  // ---- editing a shot ----
  step('editing a shot');
  await first.getByRole('button', { name: '编辑 EP01_SC01' }).click();
  const editor = workspace.getByRole('dialog', { name: '编辑分镜' });
  await editor.waitFor();
  await axe(workspace, 'shot editor');
  await editor.getByLabel('声音内容', { exact: true }).fill(EDITED_LINE);
  await editor.getByRole('button', { name: '保存', exact: true }).click();
  await editor.waitFor({ state: 'hidden', timeout: 20000 });
  const file = at(storyboardPath(1));
  await waitUntil('the edit written into the storyboard', () => existsSync(file) && readJson(file).chapters[0].scenes[0].voice_content === EDITED_LINE);
  const text = readFileSync(file, 'utf8');
  check(text.endsWith('}\n') && text.startsWith('{\n  "'), 'the storyboard stays 2-space JSON with a trailing newline');
  check(readJson(file).chapters[0].scenes[1].voice_content === '那天夜里，雨一直没有停。', 'the other shots kept');
  await waitUntil('the card shows the edit', async () => ((await first.textContent()) ?? '').includes(EDITED_LINE));
  check(readJson(at('assets/script/step1_out.json')).characters.some((c) => c.name === '林晚' && /^是：EP01/.test(c['是否需要配音'] ?? '')),
    'the dialogue locations synced after the save');
});
