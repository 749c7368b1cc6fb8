// Menus, lists and pop-overs, open, as a user meets them: the real program in the browser bridge
// with a temporary home, the fake cloud and headless Chromium. Each layer is opened from the
// keyboard where it has a trigger of its own, axe runs on the window with it open in the light and
// the dark appearance, the arrow keys move through its entries, Escape closes it and focus is back
// on what opened it. Main window: the account menu and the notification centre; the credit
// details window: the credit notes pop-over; a pipeline project's workspace: the header's credits
// menu, the assets page's picture model list, its "单类识别" and "单类生成" menus, a card's
// "更多操作" menu, and the script range list inside the add dialog. On the operations bar the
// check box labels are the size of the buttons' texts.
import { openAssetsSection, writeProjectFile } from './assetOpsSeed.mjs';
import { createProject, withStudio } from './support.mjs';

const NAME = '雾港夜话';

let check, waitUntil, axe;

// The window in the light or the dark appearance: the page follows the system's choice.
async function appearance(page, scheme) {
  await page.emulateMedia({ colorScheme: scheme });
  await page.waitForFunction((dark) => document.documentElement.classList.contains('dark') === dark, scheme === 'dark', { timeout: 10000 });
}

const focused = (locator) => locator.evaluate((element) => element === document.activeElement);

const ENTRIES = '[role="menuitem"], [role="menuitemradio"], [role="menuitemcheckbox"], [role="option"]';
const focusedEntry = (layer) => layer.locator(ENTRIES).evaluateAll((items) => items.indexOf(document.activeElement));

// Opens a layer, runs axe on the window with it open in both appearances, and closes it with
// Escape. `open` opens it (a key on the focused trigger, or a click). In a menu or a list the
// arrow keys move through the entries and Tab stays inside.
async function whileOpen(page, what, { trigger, open, layer }) {
  await trigger.waitFor({ timeout: 20000 });
  await open();
  await layer.waitFor({ timeout: 10000 });
  for (const scheme of ['light', 'dark']) {
    await appearance(page, scheme);
    await axe(page, `${what} open, ${scheme}`);
  }
  await appearance(page, 'light');
  check(await layer.isVisible(), `${what} stays open while the appearance changes`);
  if (['menu', 'listbox'].includes(await layer.getAttribute('role'))) {
    // Opened from the keyboard, focus is on an entry; opened with the pointer, on the layer.
    await waitUntil(`${what}: focus inside`, () => layer.evaluate((element) => element.contains(document.activeElement)));
    const before = await focusedEntry(layer);
    await page.keyboard.press('ArrowDown');
    await waitUntil(`${what}: ArrowDown moves to another entry (from ${before})`, async () => {
      const now = await focusedEntry(layer);
      return now >= 0 && now !== before;
    });
    await page.keyboard.press('Tab');
    check(await layer.evaluate((element) => element.contains(document.activeElement)), `${what}: Tab keeps focus inside`);
  }
  await page.keyboard.press('Escape');
  await layer.waitFor({ state: 'hidden', timeout: 10000 });
  await waitUntil(`${what}: focus back on its trigger after Escape`, () => focused(trigger));
  check((await page.locator('[inert]').count()) === 0, `${what}: nothing of the window stays inert once it is closed`);
}

const byKey = (trigger, key = 'Enter') => async () => {
  await trigger.focus();
  await trigger.press(key);
};

await withStudio({
  browser: { viewport: { width: 1600, height: 1100 } },
  signIn: true,
}, async (ctx) => {
  ({ check, waitUntil, axe } = ctx);
  const { page, step } = ctx;
  const context = ctx.browser;
  step('the main window\'s menus');

  // ---- the main window --------------------------------------------------------------------------
  const account = page.getByRole('button', { name: /demo/ });
  await whileOpen(page, 'the account menu', {
    trigger: account,
    open: byKey(account),
    layer: page.getByRole('menu'),
  });

  const bell = page.getByRole('button', { name: '通知中心' });
  await whileOpen(page, 'the notification centre', {
    trigger: bell,
    open: byKey(bell),
    layer: page.getByRole('dialog', { name: '通知中心' }),
  });

  // ---- the credit details window ----------------------------------------------------------------
  step('the credit details window');
  const creditsOpened = ctx.popup(30000);
  await account.click();
  await page.getByRole('menuitem', { name: '积分明细' }).click();
  const credits = await creditsOpened;
  await credits.getByRole('table', { name: '积分明细' }).waitFor({ timeout: 20000 });
  const noteLink = credits.getByRole('button', { name: '[积分说明]' });
  await whileOpen(credits, 'the credit notes pop-over', {
    trigger: noteLink,
    open: byKey(noteLink),
    layer: credits.getByRole('dialog', { name: '积分说明' }),
  });
  await credits.close();

  // ---- a pipeline project's workspace ---------------------------------------------------------
  step('the workspace\'s menus and lists');
  const project = await createProject(page, { projectName: NAME });
  const root = project.projectPath;
  writeProjectFile(root, `assets/pre_clipped/${NAME}_part01.txt`, '第一集 雾港\n林舟在旧码头发现一只铜怀表。');
  writeProjectFile(
    root,
    'assets/script/step1_out.json',
    `${JSON.stringify({ characters: [{ name: '林舟', is_human_shape: 'true', description: '男性，三十岁，短发', background: '港口侦探', clothing: '旧呢子外套' }] }, null, 2)}\n`,
  );
  await page.reload();
  const { workspace, root: assetsPage } = await openAssetsSection(page);

  const creditsMenu = workspace.getByRole('banner').getByRole('button', { name: /积分/ });
  await whileOpen(workspace, 'the workspace credits menu', {
    trigger: creditsMenu,
    open: byKey(creditsMenu),
    layer: workspace.getByRole('menu'),
  });

  const panel = workspace.getByRole('region', { name: '资产操作' });
  await panel.waitFor({ timeout: 20000 });
  const model = panel.getByRole('combobox', { name: '图片模型' });
  await waitUntil('the picture models loaded', () => model.isEnabled(), 30000);
  await whileOpen(workspace, 'the picture model list', {
    trigger: model,
    open: byKey(model),
    layer: workspace.getByRole('listbox'),
  });

  for (const name of ['单类识别', '单类生成']) {
    const trigger = panel.getByRole('button', { name });
    await waitUntil(`"${name}" enabled`, () => trigger.isEnabled(), 30000);
    await whileOpen(workspace, `the "${name}" menu`, {
      trigger,
      open: byKey(trigger, 'ArrowDown'),
      layer: workspace.getByRole('menu'),
    });
  }

  const more = assetsPage.getByRole('button', { name: '更多操作 林舟' });
  await whileOpen(workspace, 'a card\'s "更多操作" menu', {
    trigger: more,
    open: () => more.click(),
    layer: workspace.getByRole('menu'),
  });

  // A list inside a dialog: closing it gives focus back inside the dialog, which stays open.
  await assetsPage.getByRole('button', { name: '新增角色' }).click();
  const addDialog = workspace.getByRole('dialog', { name: '新增角色' });
  await addDialog.waitFor({ timeout: 10000 });
  const scope = addDialog.getByRole('combobox', { name: '剧本范围' });
  await waitUntil('the script range list enabled', () => scope.isEnabled(), 20000);
  await whileOpen(workspace, 'the script range list in the add dialog', {
    trigger: scope,
    open: byKey(scope),
    layer: workspace.getByRole('listbox'),
  });
  check(await addDialog.isVisible(), 'the add dialog is still open after its list closed');
  await workspace.keyboard.press('Escape');
  await addDialog.waitFor({ state: 'detached', timeout: 10000 });

  // The check box labels of the operations bar read at the size of the buttons beside them.
  const fontSize = (locator) => locator.evaluate((element) => getComputedStyle(element).fontSize);
  const buttonSize = await fontSize(panel.getByRole('button', { name: '识别全部' }));
  const labelSizes = await panel.locator('label').evaluateAll((labels) => labels.map((label) => `${label.textContent.trim()} ${getComputedStyle(label).fontSize}`));
  check(
    labelSizes.length > 0 && labelSizes.every((entry) => entry.endsWith(` ${buttonSize}`)),
    `the check box labels are at the buttons' ${buttonSize} (${labelSizes.join(', ')})`,
  );

});
