// The assets page as a user meets it: the real program in the browser bridge with a temporary
// home, the fake cloud, real FFmpeg and headless Chromium. A pipeline project is seeded with what
// the earlier steps leave (asset lists, a part-01 script and storyboard, a bare-array wardrobe
// file, pictures and a voice; tests/e2e/assetsSeed.mjs), then its workspace opens on "资产生成":
// the category counts and the "女性" filter, pictures drawn on the cards, the voice's length,
// the image preview window holding every asset picture, the dialogue and usage fields written
// back into the lists, the status bar; then the add-wardrobe dialog: an AI design for another
// shot range (the file stays a bare array) and the seeded outfit reused for a third range (its
// picture copied under the new stem). axe on the page, light and dark, Chinese and English.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  BASE_SCENE,
  DERIVED_SCENE,
  FLOW_SHOTS,
  HEROINE,
  makeMedia,
  NARRATOR,
  PICTURE_SIZES,
  PROP,
  SEEDED_WARDROBE_STEM,
  seedFlowProject,
} from './assetsSeed.mjs';
import { nextWindow, scratchDir, withStudio } from './support.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const sectionTitle = (language) =>
  JSON.parse(readFileSync(join(here, `../../frontend/src/i18n/families/workspace.${language}.json`), 'utf8')).projects.sections
    .premiumPipeline.assets.title;
const ASSETS_TITLE = sectionTitle('zh');
const ASSETS_TITLE_EN = sectionTitle('en');
const NAME = '青石镇药铺';
const AI_REASON = '夜探镇外破庙，需要便于行动的装束';
const AI_CLOTHING = '深青色短打劲装，黑色束腰，软底布靴，头发高束。';

const scratch = scratchDir('quorvel-assets-scratch-');
const media = makeMedia(scratch);

const readJson = (path) => JSON.parse(readFileSync(path, 'utf8'));

// A select of the dialog by its accessible name: a native one takes the option's label, a
// listbox-style one opens and its option is clicked.
async function choose(scope, page, name, option) {
  const box = scope.getByRole('combobox', { name, exact: true });
  if ((await box.evaluate((el) => el.tagName)) === 'SELECT') {
    const label = await box.locator('option').evaluateAll(
      (options, wanted) => options.map((o) => o.label || o.textContent || '').find((text) => (typeof wanted === 'string' ? text.trim() === wanted : new RegExp(wanted).test(text))),
      typeof option === 'string' ? option : option.source,
    );
    await box.selectOption({ label: label ?? String(option) });
  } else {
    await box.click();
    await page.getByRole('option', { name: option }).first().click();
  }
}

// Every picture in the part of the page given has been drawn (the tiles load lazily).
const picturesDrawn = (locator) =>
  locator.evaluate((root) => {
    const images = [...root.querySelectorAll('[data-testid="asset-image-tile"] img')];
    return images.length > 0 && images.every((img) => img.complete && img.naturalWidth > 0) ? images.map((img) => img.naturalWidth) : null;
  });

await withStudio({
  browser: { viewport: { width: 1440, height: 900 } },
  signIn: true,
  project: { projectName: NAME },
  seed: (project) => seedFlowProject(project.projectPath, NAME, media),
  workspace: { section: ASSETS_TITLE },
}, async ({ check, waitUntil, axe, step, browser: context, cloud, project, seeded, workspace }) => {
  const at = (relative) => join(project.projectPath, relative);
  const projectCode = project.id.replace(/-/g, '').toUpperCase();
  const assetsPage = workspace.getByTestId('assets-page');
  await assetsPage.waitFor({ timeout: 20000 });
  const cards = assetsPage.locator('article[data-testid="asset-card"]');
  await cards.first().waitFor({ timeout: 30000 });

  // ---- categories and counts ----
  step('categories and counts');
  const categories = assetsPage.getByRole('navigation', { name: '资产分类' });
  const category = (id) => categories.locator(`button[data-category="${id}"]`);
  const countOf = async (id) => Number(((await category(id).getByTestId('asset-category-count').textContent()) ?? '').trim());
  const expectedCounts = {
    all: 7,
    character: 3,
    'character-male': 0,
    'character-female': 1,
    'character-other': 2,
    scene: 2,
    prop: 1,
    wardrobe: 1,
    'wardrobe-EP01': 1,
  };
  await waitUntil('the wardrobe episode category', async () => (await category('wardrobe-EP01').count()) === 1);
  const counts = {};
  for (const id of Object.keys(expectedCounts)) counts[id] = (await category(id).count()) === 1 ? await countOf(id) : null;
  check(
    Object.entries(expectedCounts).every(([id, n]) => counts[id] === n),
    `category counts ${JSON.stringify(counts)} (want ${JSON.stringify(expectedCounts)})`,
  );
  const labelOf = (id) =>
    category(id).evaluate((button) => {
      const copy = button.cloneNode(true);
      copy.querySelector('[data-testid="asset-category-count"]')?.remove();
      return (copy.textContent ?? '').trim();
    });
  check((await labelOf('wardrobe-EP01')) === '换装 EP01' && (await labelOf('character-female')) === '女性', `labels "${await labelOf('character-female')}", "${await labelOf('wardrobe-EP01')}"`);
  check((await category('all').getAttribute('aria-pressed')) === 'true', '"全部资产" is chosen at first');
  check((await assetsPage.getByRole('heading', { level: 2, name: '资产列表' }).count()) === 1, 'the list heading "资产列表"');

  // The bar shows the running tasks in turn (the media check may still run): the load's report
  // is read from the bar's history.
  const bar = workspace.locator('footer[aria-label="工作台状态"]');
  await bar.getByRole('button', { name: '工作台状态详情' }).click();
  const loadedLine = `资产生成 · - · 资产列表已加载 · 角色 3｜场景 2｜道具 1｜换装 1`;
  await waitUntil('"资产列表已加载" in the status history', async () => ((await bar.textContent()) ?? '').includes(loadedLine), 20000);
  check(((await bar.textContent()) ?? '').includes(loadedLine), `the status history has "${loadedLine}"`);
  await bar.getByRole('button', { name: '工作台状态详情' }).click();

  // The unnamed character is named by its place in the list.
  await category('character').click();
  const names = async () => cards.evaluateAll((list) => list.map((card) => card.getAttribute('aria-label') ?? ''));
  await waitUntil('three character cards', async () => (await names()).length === 3);
  const characterCards = await names();
  check(
    JSON.stringify(characterCards) === JSON.stringify([`角色 ${NARRATOR}`, `角色 ${HEROINE}`, '角色 未命名角色 3']),
    `character cards in list order (${characterCards.join(', ')})`,
  );

  // "女性": only 林月, with her picture and her voice's length.
  await category('character-female').click();
  await waitUntil('"女性" chosen', async () => (await category('character-female').getAttribute('aria-pressed')) === 'true');
  await waitUntil('only 林月 under "女性"', async () => JSON.stringify(await names()) === JSON.stringify([`角色 ${HEROINE}`]));
  check(JSON.stringify(await names()) === JSON.stringify([`角色 ${HEROINE}`]), `"女性" shows only 林月's card (${(await names()).join(', ')})`);
  const heroine = assetsPage.getByRole('article', { name: `角色 ${HEROINE}`, exact: true });
  let drawn = null;
  await waitUntil("林月's picture drawn", async () => (drawn = await picturesDrawn(heroine)) !== null, 20000);
  check(drawn?.[0] === PICTURE_SIZES.character[0], `林月's main picture is drawn (${drawn})`);
  const voice = heroine.getByTestId('card-voice-player');
  await waitUntil('the voice length "0:01"', async () => /0:00\s*\/\s*0?0:01/.test((await voice.textContent().catch(() => '')) ?? ''), 20000);
  check(true, `the voice player shows its length (${((await voice.textContent()) ?? '').trim()})`);
  await axe(workspace, 'assets page, "女性"');

  // Every other kind draws its picture too.
  for (const [id, name, size] of [
    ['scene', `场景 ${BASE_SCENE}`, PICTURE_SIZES.scene],
    ['prop', `道具 ${PROP}`, PICTURE_SIZES.prop],
    ['wardrobe', `换装 ${HEROINE}-套装1`, PICTURE_SIZES.wardrobe],
  ]) {
    await category(id).click();
    // A derived scene's card carries its family's name too: the base scene's card comes first.
    const card = assetsPage.getByRole('article', { name, exact: true }).first();
    await card.waitFor({ timeout: 10000 }).catch(() => undefined);
    let widths = null;
    await waitUntil(`the picture of "${name}" drawn`, async () => (widths = (await card.count()) ? await picturesDrawn(card) : null) !== null, 20000);
    check(widths?.[0] === size[0], `"${name}" shows its picture (${widths})`);
  }
  await category('scene').click();
  const sceneCards = await (async () => {
    await waitUntil('two scene cards', async () => (await names()).length === 2);
    return names();
  })();
  check(sceneCards.length === 2 && sceneCards.every((n) => n.startsWith('场景 ')), `two scene cards (${sceneCards.join(', ')})`);

  // ---- the lists gained the derived fields ----
  step('the derived fields');
  const characters = readJson(at('assets/script/step1_out.json')).characters;
  const heroineRecord = characters.find((c) => c.name === HEROINE);
  check(heroineRecord?.['是否需要配音'] === '是：EP01', `林月's "是否需要配音" is "是：EP01" (${heroineRecord?.['是否需要配音']})`);
  check(characters[0]?.is_system_narrator === true && characters.length === 3, 'the character list keeps its three entries, narrator first');
  const sets = readJson(at('assets/script/sets.json')).sets;
  const display = Object.fromEntries(sets.map((s) => [s.name, s.part_display]));
  check(
    display[BASE_SCENE] === 'EP01，共 4 个分镜' && display[DERIVED_SCENE] === 'EP01，共 2 个分镜',
    `every scene gained part_display (${JSON.stringify(display)})`,
  );
  const props = readJson(at('assets/script/props.json')).props;
  check(props[0]?.part_display === 'EP01，共 3 个分镜', `the prop gained part_display (${props[0]?.part_display})`);
  check(readFileSync(at('assets/script/sets.json'), 'utf8').endsWith('}\n'), 'the rewritten list ends with a line break');

  // ---- the image preview window with the page's gallery ----
  step('the preview gallery');
  await category('all').click();
  await category('character-female').click();
  await waitUntil('林月 again', async () => JSON.stringify(await names()) === JSON.stringify([`角色 ${HEROINE}`]));
  const previewOpened = nextWindow(context, 20000);
  await heroine.getByRole('button', { name: '预览主图' }).click();
  const preview = await previewOpened;
  const query = new URL(preview.url()).searchParams;
  check(query.get('view') === 'image-preview' && query.get('localPath') === at(seeded.heroineImage), `the preview shows 林月's picture (${query.get('localPath')})`);
  const windowLabels = await workspace.evaluate(() => window.__QUORVEL_INTERNALS__.invoke('plugin:window|get_all_windows'));
  check(windowLabels.some((label) => /^image-preview-/.test(label)), `an image-preview-* window is open (${windowLabels.join(', ')})`);
  // The gallery: "1 / N" and a title per picture, walked with "下一张".
  const position = preview.getByText(/^\d+ \/ \d+$/);
  await position.waitFor({ timeout: 20000 });
  const total = Number(((await position.textContent()) ?? '').split('/')[1]);
  const titles = [];
  for (let i = 0; i < total; i += 1) {
    await waitUntil(`picture ${i + 1} shown`, async () => ((await position.textContent()) ?? '').startsWith(`${i + 1} /`));
    await waitUntil(`picture ${i + 1} drawn`, () =>
      preview.evaluate(() => [...document.images].some((img) => img.complete && img.naturalWidth > 0)), 10000);
    titles.push(await preview.title());
    if (i < total - 1) await preview.getByRole('button', { name: '下一张' }).click();
  }
  // The wardrobe picture is labelled as its card labels it: "换装主图" in a main-image-only
  // project, "换装三视图" otherwise.
  const wanted = [`${HEROINE} - 主图`, `${BASE_SCENE} - 资产图`, `${PROP} - 资产图`];
  check(
    total === 4 && titles[0] === `${HEROINE} - 主图` && wanted.every((t) => titles.includes(t)) &&
      titles.some((t) => /^林月-套装1 - 换装(主图|三视图)$/.test(t)),
    `the gallery holds every asset picture (${total}: ${titles.join(' | ')})`,
  );
  await preview.close();
  await workspace.bringToFront();

  // ---- the page, light and dark ----
  step('light and dark');
  await category('all').click();
  await waitUntil('all cards listed', async () => (await names()).length > 0);
  // Each card holds its own content: nothing of it reaches past its border into the next row
  // (where the next card would paint over it, a voice player's button among it).
  // Measured once every card of the category is laid out: their pictures decoded and the fonts in.
  await waitUntil('the cards laid out', async () =>
    (await names()).length === (await countOf('all')) &&
    (await cards.evaluateAll((list) =>
      document.fonts.status === 'loaded' && list.every((card) => [...card.querySelectorAll('img')].every((img) => img.complete)))),
  15000);
  const spills = await cards.evaluateAll((list) =>
    list.flatMap((card) => {
      const bottom = card.getBoundingClientRect().bottom;
      const deepest = Math.max(...[...card.querySelectorAll('*')].map((el) => el.getBoundingClientRect().bottom));
      return deepest > bottom + 1 ? [`${card.getAttribute('aria-label')} by ${Math.round(deepest - bottom)} px`] : [];
    }),
  );
  check(spills.length === 0, `every card's content stays inside the card (${spills.join(', ') || 'none spills'})`);
  await axe(workspace, 'assets page');
  await workspace.evaluate(() => {
    document.documentElement.classList.remove('light');
    document.documentElement.classList.add('dark');
  });
  await axe(workspace, 'assets page, dark');
  await workspace.evaluate(() => {
    document.documentElement.classList.remove('dark');
    document.documentElement.classList.add('light');
  });

  // ---- the add-wardrobe dialog ----
  step('the add-wardrobe dialog');
  const addWardrobe = assetsPage.getByRole('button', { name: '添加换装', exact: true });
  check(await addWardrobe.isEnabled(), '"添加换装" is enabled once the list has loaded');
  {
    const wardrobeFile = at('assets/script/wardrobe_part01.json');
    await cloud.control('rules', [
      {
        taskCode: 'character_wardrobe_design_new',
        times: 1,
        reads: 0,
        result: {
          text: `设计如下：\n\`\`\`json\n${JSON.stringify({
            character_wardrobe: [{ name: HEROINE, from_sc: FLOW_SHOTS[2], to_sc: FLOW_SHOTS[3], redesign_reason: AI_REASON, clothing: AI_CLOTHING }],
          })}\n\`\`\``,
        },
      },
    ]);

    // An AI design for 林月 over SC03–SC04.
    await addWardrobe.click();
    const dialog = workspace.getByRole('dialog', { name: '添加换装' });
    await dialog.waitFor({ timeout: 10000 });
    await axe(workspace, 'add-wardrobe dialog');
    await dialog.getByRole('textbox', { name: '角色名称' }).fill(HEROINE);
    await waitUntil('the EP choice loaded', async () => (await dialog.getByRole('combobox', { name: '起始分镜' }).count()) === 1, 15000);
    await choose(dialog, workspace, 'EP', 'EP01');
    await choose(dialog, workspace, '起始分镜', FLOW_SHOTS[2]);
    await choose(dialog, workspace, '结束分镜', FLOW_SHOTS[3]);
    await dialog.getByRole('radio', { name: 'AI 辅助生成' }).check();
    await dialog.getByRole('button', { name: 'AI辅助生成' }).click();
    await workspace.getByText('换装设计已生成').first().waitFor({ timeout: 60000 });
    const reason = dialog.getByRole('textbox', { name: '换装原因' });
    const clothing = dialog.getByRole('textbox', { name: '服装描述' });
    check((await reason.inputValue()) === AI_REASON && (await clothing.inputValue()) === AI_CLOTHING, 'the AI design fills the reason and the clothing');
    const designTask = (await cloud.get('tasks')).find((t) => t.taskCode === 'character_wardrobe_design_new');
    check(designTask?.projectCode === projectCode, `the design ran as character_wardrobe_design_new for ${projectCode} (${designTask?.taskCode}, ${designTask?.projectCode})`);
    const message = designTask?.userMessage ?? designTask?.inputParams?.prompt ?? '';
    check(
      message.startsWith(`请你为 ${HEROINE} 角色，完成在下面剧本情节的换装设计。`) && message.includes('以下是 EP01 的剧本:') && message.includes('林月：客官'),
      `the prompt names 林月 and carries EP01's script (${message.slice(0, 60).replace(/\n/g, ' ')}…)`,
    );
    await dialog.getByRole('button', { name: '保存' }).click();
    await workspace.getByText('换装已添加').first().waitFor({ timeout: 20000 });
    await dialog.waitFor({ state: 'detached', timeout: 10000 });
    const afterAi = readJson(wardrobeFile);
    check(
      Array.isArray(afterAi) && afterAi.length === 2 && afterAi[1].name === HEROINE && afterAi[1].from_sc === FLOW_SHOTS[2] &&
        afterAi[1].to_sc === FLOW_SHOTS[3] && afterAi[1].redesign_reason === AI_REASON && afterAi[1].clothing === AI_CLOTHING,
      `the wardrobe file is still a bare array, now of two outfits (${JSON.stringify(afterAi).slice(0, 200)})`,
    );
    await waitUntil('"换装 EP01" chosen', async () => (await category('wardrobe-EP01').getAttribute('aria-pressed')) === 'true');
    await assetsPage.getByRole('article', { name: `换装 ${HEROINE}-套装2` }).waitFor({ timeout: 20000 });
    check(true, `the list shows "换装 EP01" with the card "换装 ${HEROINE}-套装2"`);
    check((await countOf('wardrobe-EP01')) === 2, '"换装 EP01" counts 2');

    // The seeded outfit reused for SC05–SC06: its picture copied under the new stem.
    await addWardrobe.click();
    await dialog.waitFor({ timeout: 10000 });
    await dialog.getByRole('textbox', { name: '角色名称' }).fill(HEROINE);
    await waitUntil('the EP choice loaded again', async () => (await dialog.getByRole('combobox', { name: '起始分镜' }).count()) === 1, 15000);
    await choose(dialog, workspace, 'EP', 'EP01');
    await choose(dialog, workspace, '起始分镜', FLOW_SHOTS[4]);
    await choose(dialog, workspace, '结束分镜', FLOW_SHOTS[5]);
    await dialog.getByRole('radio', { name: '复用已有换装' }).check();
    await choose(dialog, workspace, '已有换装', new RegExp(`${FLOW_SHOTS[0]}.*${FLOW_SHOTS[1]}`));
    await dialog.getByText('已选定换装，保存时会把图片复制到本次分镜范围。').waitFor({ timeout: 5000 });
    await axe(workspace, 'add-wardrobe dialog, reusing');
    await dialog.getByRole('button', { name: '保存' }).click();
    await dialog.waitFor({ state: 'detached', timeout: 20000 });
    await waitUntil('the third outfit written', () => readJson(wardrobeFile).length === 3, 20000);
    const copied = at(`assets/wardrobe/EP01/${HEROINE}_${FLOW_SHOTS[4]}_${FLOW_SHOTS[5]}.png`);
    check(existsSync(copied) && readFileSync(copied).equals(readFileSync(at(`assets/wardrobe/EP01/${SEEDED_WARDROBE_STEM}.png`))),
      `the reused picture is copied as ${HEROINE}_${FLOW_SHOTS[4]}_${FLOW_SHOTS[5]}.png`);
    const afterReuse = readJson(wardrobeFile);
    check(
      Array.isArray(afterReuse) && afterReuse.length === 3 && afterReuse[2].from_sc === FLOW_SHOTS[4] && afterReuse[2].clothing === afterReuse[0].clothing,
      `the third outfit carries the reused clothing (${afterReuse.length} entries)`,
    );
    const third = assetsPage.getByRole('article', { name: `换装 ${HEROINE}-套装3` });
    await third.waitFor({ timeout: 20000 });
    let widths = null;
    await waitUntil('the reused picture drawn on its card', async () => (widths = await picturesDrawn(third)) !== null, 20000);
    check(widths?.[0] === PICTURE_SIZES.wardrobe[0], `the third outfit's card shows the copied picture (${widths})`);
  }

  // ---- English ----
  step('English');
  await workspace.evaluate(() => localStorage.setItem('quorvel.uiLanguage', 'en-US'));
  await workspace.reload();
  const navEn = workspace.getByRole('navigation', { name: 'Project sections' });
  await navEn.waitFor({ timeout: 30000 });
  await navEn.getByRole('button', { name: ASSETS_TITLE_EN }).click();
  const categoriesEn = workspace.getByTestId('assets-page').getByRole('navigation', { name: 'Asset categories' });
  await categoriesEn.waitFor({ timeout: 20000 });
  await workspace.getByTestId('assets-page').locator('article[data-testid="asset-card"]').first().waitFor({ timeout: 30000 });
  const femaleEn = Number(((await categoriesEn.locator('button[data-category="character-female"]').getByTestId('asset-category-count').textContent()) ?? '').trim());
  check(femaleEn === 1, `the English page counts one woman too (${femaleEn})`);
  await axe(workspace, 'assets page, English');
  await workspace.evaluate(() => localStorage.removeItem('quorvel.uiLanguage'));

});
