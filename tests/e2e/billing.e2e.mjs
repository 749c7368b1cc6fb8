// Credits, payments and support as a user meets them: the real program in the browser bridge,
// a temporary home, the fake cloud's member data, headless Chromium. The credit ledger pages by
// 30; a membership is bought by QR code and paid by the fake cloud; a fuel pack likewise, after
// which the balance is read again, in the recharge window and in the other open windows (the
// main window's account menu, a workspace's header); the support window shows its QR picture.
// axe-core on every window.
import { createProject, openWorkspace, withStudio } from './support.mjs';

await withStudio({ signIn: true }, async ({ check, waitUntil, axe, step, page, cloud, popup }) => {

  step('the credit ledger');
  // The credit ledger, 30 rows a page.
  await page.getByRole('button', { name: /demo/ }).click();
  const creditsOpened = popup();
  await page.getByRole('menuitem', { name: '积分明细' }).or(page.getByRole('button', { name: '积分明细' })).first().click();
  const credits = await creditsOpened;
  const ledger = credits.getByRole('table', { name: '积分明细' });
  await ledger.waitFor({ timeout: 20000 });
  const rows = ledger.locator('tbody tr');
  await waitUntil('30 ledger rows', async () => (await rows.count()) === 30);
  const firstRow = await rows.first().textContent();
  check((await rows.count()) === 30, `the ledger shows 30 rows (${await rows.count()})`);
  await axe(credits, 'credit details');
  await credits.getByRole('button', { name: '下一页' }).click();
  await waitUntil('the second page', async () => (await rows.first().textContent()) !== firstRow);
  check((await rows.count()) === 30, 'the second page shows the next 30 rows');
  await page.keyboard.press('Escape');

  step('a membership');
  // A membership by QR code, paid by the cloud.
  await page.bringToFront();
  const rechargeOpened = popup();
  await page.getByRole('button', { name: '充值' }).first().click();
  const recharge = await rechargeOpened;
  await recharge.getByRole('tab', { name: '会员订阅' }).click({ timeout: 20000 });
  const subscribe = recharge.getByRole('button', { name: /^订阅 / }).first();
  await subscribe.waitFor({ timeout: 20000 });
  await axe(recharge, 'membership plans');
  await subscribe.click();
  const payment = recharge.getByRole('dialog', { name: '完成会员订阅支付' });
  await payment.waitFor({ timeout: 15000 });
  await payment.locator('img[src^="data:"]').first().waitFor({ timeout: 15000 });
  check(true, 'subscribing shows a QR code');
  await axe(recharge, 'membership payment');
  await cloud.control('subscription/orders', {});
  await recharge.getByText('会员已开通，订阅积分已到账。').first().waitFor({ timeout: 20000 });
  check(true, 'the paid membership is announced');
  await payment.waitFor({ state: 'detached', timeout: 20000 }).catch(() => undefined);
  await recharge.getByRole('button', { name: /^(订阅|续费|升级) / }).first().waitFor({ timeout: 20000 });
  check(true, 'back to the plans');

  // A workspace open beside the main window, to see the payment's balance there too.
  await createProject(page, { projectName: '余额同步' });
  await page.reload();
  const workspace = await openWorkspace(page, { name: '余额同步' });
  const workspaceHeader = workspace.locator('header').first();
  await workspaceHeader.waitFor({ timeout: 30000 });

  step('a fuel pack');
  // A fuel pack by QR code; after the payment the balance is read again.
  await recharge.getByRole('tab', { name: '加油包' }).click();
  await recharge.getByRole('button', { name: /元/ }).first().click({ timeout: 15000 });
  await recharge.getByRole('img', { name: '微信支付二维码' }).waitFor({ timeout: 15000 });
  check(true, 'a fuel pack shows its WeChat Pay QR code');
  await axe(recharge, 'fuel pack payment');
  const balanceReads = async () => (await cloud.get('requests?path=/member/analytics/balance')).length;
  const before = await balanceReads();
  await cloud.control('pay', {});
  await recharge.getByText('支付成功').first().waitFor({ timeout: 20000 });
  check(true, '"支付成功" after the cloud reports the order paid');
  await waitUntil('the balance read again', async () => (await balanceReads()) > before);
  check(true, 'the balance is read again after the payment');
  // Every open window shows the new balance, without a reload or a menu of its own reading it.
  const paidBalance = (await cloud.get('pay')).balance.toLocaleString('en-US');
  await waitUntil(`the workspace header shows ${paidBalance}`, async () => (await workspaceHeader.textContent()).includes(paidBalance), 20000);
  check(true, `the open workspace shows the new balance ${paidBalance}`);
  await page.bringToFront();
  await page.getByRole('button', { name: /demo/ }).click();
  const menu = page.getByRole('menu');
  await menu.waitFor({ timeout: 10000 });
  await waitUntil(`the account menu shows ${paidBalance}`, async () => (await menu.textContent()).includes(paidBalance), 20000);
  check(true, `the main window's account menu shows the new balance ${paidBalance}`);
  await page.keyboard.press('Escape');

  step('customer service');
  // Customer service.
  await page.bringToFront();
  const supportOpened = popup();
  await page.getByRole('button', { name: '联系客服' }).click();
  const support = await supportOpened;
  await support.getByRole('img', { name: '客服二维码' }).waitFor({ timeout: 20000 });
  check(true, 'the support window shows the QR picture');
  await axe(support, 'customer service');
});
