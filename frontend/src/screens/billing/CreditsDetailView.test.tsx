import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { renderBilling, testAccount } from './billingTestHarness';
import { CreditsDetailView } from './CreditsDetailView';

let shell: FakeShell;
let toastError: MockInstance<typeof toast.error>;
let noteBody: string;

beforeEach(() => {
  noteBody = JSON.stringify({
    code: 200,
    msg: 'ok',
    data: [{ key: 'credit_note', title: 'x', contentMarkdown: '  **1元=250积分** <b>raw</b> [价格表](https://quorvel.example/prices)  ' }],
  });
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => new Response(noteBody, { status: 200 })),
  );
  shell = installFakeShell({
    answers: {
      'plugin:window|set_title': null,
      quorvel_get_base_url: 'https://api.example.com',
      quorvel_auth_get_state: { token: 't', userInfo: null },
      quorvel_subscription_get_current: { status: 'ACTIVE', subscriptionAvailableCredits: 1200 },
      open_external: null,
    },
  });
  toastError = vi.spyOn(toast, 'error');
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const row = (n: number) => ({ id: `t${n}`, type: 'CONSUME', amount: '1,234', afterBalance: 5000, status: 1, description: `任务 ${n}` });

describe('CreditsDetailView', () => {
  it('pages on with an unknown total while a page is full, then shows the empty page', async () => {
    shell.answer('quorvel_member_get_transactions', ({ pageNum }) =>
      pageNum === 1 ? { data: { records: Array.from({ length: 30 }, (_, i) => row(i)) } } : { records: [] },
    );
    const user = userEvent.setup();
    renderBilling(<CreditsDetailView account={testAccount()} />);
    const table = await screen.findByRole('table', { name: '积分明细' });
    await waitFor(() => expect(within(table).getAllByRole('row')).toHaveLength(31));
    const first = within(table).getAllByRole('row')[1];
    expect(first).toHaveTextContent('任务 0');
    expect(first).toHaveTextContent('消费');
    expect(first).toHaveTextContent('成功');
    expect(first).toHaveTextContent('-1,234');
    await waitFor(() => expect(first).toHaveTextContent('1,200'));
    expect(within(table).getByRole('columnheader', { name: /订阅积分余额/ })).toBeInTheDocument();
    expect(screen.getByText('当前页 30 条')).toBeInTheDocument();
    expect(screen.getByText('第 1 / 1 页')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '上一页' })).toBeDisabled();

    await user.click(screen.getByRole('button', { name: '下一页' }));
    expect(await screen.findByText('暂无积分明细记录')).toBeInTheDocument();
    expect(shell.callsOf('quorvel_member_get_transactions')).toEqual([
      { pageNum: 1, pageSize: 30, includeRecharge: true },
      { pageNum: 2, pageSize: 30, includeRecharge: true },
    ]);
    expect(screen.getByRole('button', { name: '下一页' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '上一页' })).toBeEnabled();
    expect(shell.callsOf('plugin:window|set_title')).toEqual([{ value: '积分消费记录' }]);
  });

  it('uses the known total for the footer and the page count', async () => {
    shell.answer('quorvel_member_get_transactions', { page: { rows: [row(1)], total: 31 } });
    renderBilling(<CreditsDetailView account={testAccount()} />);
    expect(await screen.findByText('共 31 条记录')).toBeInTheDocument();
    expect(screen.getByText('第 1 / 2 页')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '下一页' })).toBeEnabled();
  });

  it('shows a load failure as a toast and an empty page', async () => {
    shell.answer('quorvel_member_get_transactions', () => Promise.reject('boom'));
    renderBilling(<CreditsDetailView account={testAccount()} />);
    expect(await screen.findByText('暂无积分明细记录')).toBeInTheDocument();
    expect(toastError).toHaveBeenCalledWith('加载积分明细失败：boom');
  });

  it('shows the pricing note as Markdown without raw HTML; links open outside', async () => {
    shell.answer('quorvel_member_get_transactions', []);
    const user = userEvent.setup();
    renderBilling(<CreditsDetailView account={testAccount({ uiLanguage: 'en-US' })} />);
    await user.click(screen.getByRole('button', { name: '[积分说明]' }));
    const dialog = await screen.findByRole('dialog', { name: '积分说明' });
    expect(await within(dialog).findByText('1元=250积分')).toBeInTheDocument();
    expect(dialog.querySelector('b')).toBeNull();
    const url = new URL(String(vi.mocked(fetch).mock.calls[0][0]));
    expect([...url.searchParams]).toEqual([
      ['region', 'CN'],
      ['language', 'en-US'],
      ['keys', 'credit_note'],
    ]);
    await user.click(within(dialog).getByRole('link', { name: '价格表' }));
    await waitFor(() => expect(shell.callsOf('open_external')).toEqual([{ url: 'https://quorvel.example/prices' }]));
  });

  it('says when the pricing note is empty or missing', async () => {
    shell.answer('quorvel_member_get_transactions', []);
    noteBody = JSON.stringify({ code: 200, msg: 'ok', data: [] });
    const user = userEvent.setup();
    renderBilling(<CreditsDetailView account={testAccount()} />);
    await user.click(screen.getByRole('button', { name: '[积分说明]' }));
    expect(await screen.findByText('定价说明加载失败：credit_note missing')).toBeInTheDocument();
  });
});
