import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { advance, deferred, renderBilling, testAccount } from './billingTestHarness';
import { RechargeView } from './RechargeView';

let shell: FakeShell;
let success: MockInstance<typeof toast.success>;
let info: MockInstance<typeof toast.info>;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  shell = installFakeShell({
    answers: {
      quorvel_member_get_balance: { totalAvailableCredits: 8000 },
      quorvel_config_get: { amounts: [500, 2000] },
      quorvel_subscription_get_current: null,
      quorvel_subscription_list_products: [
        { productCode: 'pro-1', periodUnit: 'MONTH', periodValue: 1, tierRank: 2, tierName: 'Pro', priceAmount: 99 },
        { productCode: 'pro-3', periodUnit: 'MONTH', periodValue: 3, tierRank: 2, tierName: 'Pro', priceAmount: 269 },
      ],
      quorvel_subscription_close_order: null,
    },
  });
  success = vi.spyOn(toast, 'success');
  info = vi.spyOn(toast, 'info');
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const user = () => userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
const qr = () => screen.queryByRole('img', { name: '微信支付二维码' });

describe('fuel packs', () => {
  it('drops a QR answer that arrives after the tab changed', async () => {
    const answer = deferred();
    shell.answer('quorvel_pay_create_wechat_qrcode', () => answer.promise);
    const u = user();
    renderBilling(<RechargeView account={testAccount()} />);
    await u.click(screen.getByRole('tab', { name: '加油包' }));
    await u.click(await screen.findByRole('button', { name: '500 元 约 125,000 积分' }));
    expect(screen.getByText('正在生成二维码，请稍候...')).toBeInTheDocument();
    expect(shell.callsOf('quorvel_pay_create_wechat_qrcode')).toEqual([
      { memberId: '42', amountYuan: 500, subject: '积分加油包', body: '购买500元积分加油包', orderType: 'fuel_pack' },
    ]);
    await u.click(screen.getByRole('tab', { name: '会员订阅' }));
    await u.click(screen.getByRole('tab', { name: '加油包' }));
    answer.resolve({ orderNo: 'F1', qrSvg: '<svg/>' });
    await advance(10);
    expect(qr()).toBeNull();
    expect(screen.getByText('请选择充值金额')).toBeInTheDocument();
    expect(screen.queryAllByRole('button', { pressed: true })).toEqual([]); // nothing marked chosen
    await advance(6000);
    expect(shell.callsOf('quorvel_pay_query_wechat_order')).toEqual([]);
  });

  it('renews the order at 180 s; the replaced order paying still counts and ends renewal', async () => {
    let made = 0;
    const status: Record<string, string> = {};
    shell
      .answer('quorvel_pay_create_wechat_qrcode', () => ({ orderNo: `F${++made}`, qrSvg: `<svg id="${made}"/>` }))
      .answer('quorvel_pay_query_wechat_order', ({ orderNo }) => ({ status: status[orderNo as string] ?? '0' }));
    const account = testAccount();
    const u = user();
    renderBilling(<RechargeView account={account} />);
    await u.click(screen.getByRole('tab', { name: '加油包' }));
    expect(await screen.findByText('请选择充值金额')).toBeInTheDocument();
    expect(screen.queryAllByRole('button', { pressed: true })).toEqual([]);
    await u.click(await screen.findByRole('button', { name: '2,000 元 约 500,000 积分' }));
    await advance(10);
    expect(screen.getByRole('button', { pressed: true })).toHaveAccessibleName('2,000 元 约 500,000 积分');
    expect(qr()).toHaveAttribute('src', expect.stringMatching(/^data:image\/svg\+xml;charset=utf-8,/));
    expect(screen.getByText('剩余时间：03:00')).toBeInTheDocument();

    await advance(180_000);
    expect(shell.callsOf('quorvel_pay_create_wechat_qrcode').map((c) => c.amountYuan)).toEqual([2000, 2000]);
    expect(qr()?.getAttribute('src')).toContain(encodeURIComponent('id="2"'));

    // The user scanned the first code just before it was replaced.
    status.F1 = '10';
    await advance(3000);
    expect(screen.getByText('支付成功')).toBeInTheDocument();
    expect(success).toHaveBeenCalledWith('2000元加油包购买成功');
    expect(account.refreshSession).toHaveBeenCalledWith({ silent: true });
    const queries = shell.callsOf('quorvel_pay_query_wechat_order').length;
    await advance(400_000);
    expect(shell.callsOf('quorvel_pay_create_wechat_qrcode')).toHaveLength(2);
    expect(shell.callsOf('quorvel_pay_query_wechat_order')).toHaveLength(queries);
    expect(screen.getByRole('button', { name: '关闭' })).toBeInTheDocument();
  });

  it('stops watching a replaced order 180 s after it was replaced', async () => {
    let made = 0;
    shell
      .answer('quorvel_pay_create_wechat_qrcode', () => ({ orderNo: `F${++made}`, qrSvg: '<svg/>' }))
      .answer('quorvel_pay_query_wechat_order', { status: '0' });
    const u = user();
    renderBilling(<RechargeView account={testAccount()} />);
    await u.click(screen.getByRole('tab', { name: '加油包' }));
    await u.click(await screen.findByRole('button', { name: '500 元 约 125,000 积分' }));
    await advance(180_000 + 180_000 + 3_000);
    const first = () => shell.callsOf('quorvel_pay_query_wechat_order').filter((c) => c.orderNo === 'F1').length;
    const seen = first();
    await advance(30_000);
    expect(first()).toBe(seen);
    expect(made).toBe(3);
  });

  it('checks custom amounts when the field loses focus', async () => {
    shell.answer('quorvel_pay_create_wechat_qrcode', { orderNo: 'F1', qrSvg: '<svg/>' });
    const u = user();
    renderBilling(<RechargeView account={testAccount()} />);
    await u.click(screen.getByRole('tab', { name: '加油包' }));
    const field = await screen.findByLabelText('自定义金额');
    for (const bad of ['19', '20.5']) {
      await u.clear(field);
      await u.type(field, bad);
      await u.tab();
      expect(screen.getByRole('alert')).toHaveTextContent('请输入不少于 20 元的整数金额。');
    }
    await u.clear(field);
    await u.type(field, '1,000{Enter}');
    await advance(10);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(shell.callsOf('quorvel_pay_create_wechat_qrcode').map((c) => c.amountYuan)).toEqual([1000]);
  });
});

describe('membership', () => {
  const created = (orderNo: string) => ({
    order: { subscriptionOrderNo: orderNo, status: 'WAIT_PAY', priceAmount: 99, tierName: 'Pro' },
    qrSvg: '<svg/>',
  });

  it('announces a fulfilled order once and returns to the plans after 5 s', async () => {
    shell
      .answer('quorvel_subscription_create_order', created('S1'))
      .answer('quorvel_subscription_get_order', { subscriptionOrderNo: 'S1', status: 'FULFILLED' });
    const account = testAccount();
    const u = user();
    renderBilling(<RechargeView account={account} />);
    await u.click(await screen.findByRole('button', { name: '订阅 Pro' }));
    const dialog = await screen.findByRole('dialog', { name: '完成会员订阅支付' });
    await advance(10);
    expect(within(dialog).getByRole('status')).toHaveTextContent('会员已开通，订阅积分已到账。');
    await advance(4000);
    expect(within(dialog).getByText('将在 1 秒后返回套餐页')).toBeInTheDocument();
    await advance(1000);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(success.mock.calls.filter(([text]) => text === '会员已开通，订阅积分已到账。')).toHaveLength(1);
    expect(account.refreshSession).toHaveBeenCalledTimes(1);
    const [payload] = shell
      .callsOf('quorvel_subscription_create_order')
      .map((c) => c.payload as { productCode: string; idempotencyKey: string });
    expect(payload.productCode).toBe('pro-1');
    expect(payload.idempotencyKey).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('closes an unpaid order when its 180 s run out, and on "取消支付" with a fresh key per attempt', async () => {
    let made = 0;
    shell
      .answer('quorvel_subscription_create_order', () => created(`S${++made}`))
      .answer('quorvel_subscription_get_order', ({ orderNo }) => ({ subscriptionOrderNo: orderNo, status: 'WAIT_PAY' }));
    const u = user();
    renderBilling(<RechargeView account={testAccount()} />);
    await u.click(await screen.findByRole('button', { name: '订阅 Pro' }));
    expect(await screen.findByRole('img', { name: '微信支付二维码' })).toBeInTheDocument();
    expect(screen.getByText('剩余时间：03:00')).toBeInTheDocument();
    await advance(180_000);
    expect(shell.callsOf('quorvel_subscription_close_order')).toEqual([{ orderNo: 'S1' }]);
    expect(info).toHaveBeenCalledWith('订阅订单已关闭。');
    expect(screen.queryByRole('dialog')).toBeNull();

    await u.click(screen.getByRole('button', { name: '订阅 Pro' }));
    await u.click(await screen.findByRole('button', { name: '取消支付' }));
    await advance(10);
    expect(shell.callsOf('quorvel_subscription_close_order')).toEqual([{ orderNo: 'S1' }, { orderNo: 'S2' }]);
    const keys = shell.callsOf('quorvel_subscription_create_order').map((c) => (c.payload as { idempotencyKey: string }).idempotencyKey);
    expect(new Set(keys).size).toBe(2);
    // No timer outlives the dialog.
    const polls = shell.callsOf('quorvel_subscription_get_order').length;
    await advance(10_000);
    expect(shell.callsOf('quorvel_subscription_get_order')).toHaveLength(polls);
  });

  it('offers the cycles and hides other plans', async () => {
    const u = user();
    renderBilling(<RechargeView account={testAccount()} />);
    const quarterly = await screen.findByRole('button', { name: /季付/ });
    expect(quarterly).toHaveTextContent('季付多赠40%');
    await u.click(quarterly);
    expect(screen.getByText('¥269')).toBeInTheDocument();
    expect(screen.queryByText('¥99')).toBeNull();
  });
});

describe('web checkout', () => {
  it('opens the billing page with the hand-off token and reads the balance fast', async () => {
    shell.answer('quorvel_auth_create_recharge_handoff', { token: 'tok+1' }).answer('open_external', null);
    const u = user();
    renderBilling(<RechargeView account={testAccount({ region: 'EN' })} />);
    expect(screen.getByRole('heading', { name: '充值积分' })).toBeInTheDocument();
    await u.click(screen.getByRole('button', { name: '打开网页充值页' }));
    await advance(10);
    expect(shell.callsOf('open_external')).toEqual([{ url: 'https://quorvel.cn/billing/recharge?handoff=tok%2B1' }]);
    expect(screen.getByRole('status')).toHaveTextContent('网页充值页已打开，支付完成后积分会自动刷新。');
    expect(screen.getByRole('button', { name: '再次打开网页' })).toBeInTheDocument();
    const reads = shell.callsOf('quorvel_member_get_balance').length;
    await advance(30_000);
    expect(shell.callsOf('quorvel_member_get_balance').length - reads).toBe(3);
    // The address and its token go to the browser only.
    const elsewhere = shell.calls.filter((c) => c.command !== 'open_external' && JSON.stringify(c.args).includes('tok'));
    expect(elsewhere).toEqual([]);
  });

  it('opens the page without the query when there is no token', async () => {
    shell
      .refuse('quorvel_auth_create_recharge_handoff')
      .answer('quorvel_auth_create_recharge_handoff', () => Promise.reject('offline'))
      .answer('open_external', null);
    const u = user();
    renderBilling(<RechargeView account={testAccount({ region: 'EN' })} />);
    await u.click(screen.getByRole('button', { name: '打开网页充值页' }));
    await advance(10);
    expect(shell.callsOf('open_external')).toEqual([{ url: 'https://quorvel.cn/billing/recharge' }]);
  });
});
