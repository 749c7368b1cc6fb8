import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { installFakeShell } from '../../../shell/testing';
import { readWorkspaceCredits } from './credits';
import { answerWorkspace, renderWorkspace, settle, signedInSession, workspaceProject } from './testkit';

describe('reading the balance', () => {
  it.each([
    ['a bare number', 12800, { credits: 12800, parentUsername: null, parentCredits: null, subAccount: false }],
    ['numeric text with commas', ' 12,800.5 ', { credits: 12800.5, parentUsername: null, parentCredits: null, subAccount: false }],
    ['the first numeric key', { totalAvailableCredits: 'n/a', credits: '3,000', balance: 1 }, { credits: 3000, subAccount: false }],
    ['balance as the last key', { balance: 0 }, { credits: 0, subAccount: false }],
    [
      'a parent name',
      { credits: 10, parentUserName: ' 总账号A ' },
      { credits: 10, parentUsername: '总账号A', parentCredits: null, subAccount: true },
    ],
    ['parent credits only', { credit: 10, parentTotalBalance: '0' }, { parentUsername: null, parentCredits: 0, subAccount: true }],
    [
      'the snake_case parent key',
      { parent_account: 'boss', parentCredit: 5 },
      { parentUsername: 'boss', parentCredits: 5, subAccount: true },
    ],
    ['a blank parent name', { credits: 10, parentUsername: '   ' }, { parentUsername: null, subAccount: false }],
    ['nothing numeric', { credits: 'many' }, { credits: null, subAccount: false }],
    ['no reply', null, { credits: null, subAccount: false }],
  ])('%s', (_name, reply, expected) => {
    expect(readWorkspaceCredits(reply)).toMatchObject(expected);
  });
});

const creditsButton = () => screen.findByRole('button', { name: /^积分/ });

function open(balance: unknown, session = signedInSession()) {
  const shell = installFakeShell({ label: 'project-workspace-p-1' });
  answerWorkspace(shell, workspaceProject(), balance);
  renderWorkspace('p-1', { session });
  return shell;
}

describe('credits in the header', () => {
  it('shows the own credits, and the warning colour with its spoken hint at 5,000 or less', async () => {
    open({ totalAvailableCredits: 12800 });
    await waitFor(async () => expect(await creditsButton()).toHaveTextContent('12,800'));
    expect(await creditsButton()).not.toHaveTextContent('积分较低');
    expect(await creditsButton()).not.toHaveTextContent('子账号');
  });

  it.each([
    [5000, '5,000'],
    ['4,999.555', '4,999.56'],
  ])('marks %s as low', async (balance, shown) => {
    open(balance);
    const button = await creditsButton();
    await waitFor(() => expect(button).toHaveAccessibleName(`积分 ${shown} 积分较低`));
    expect(within(button).getByText(shown, { exact: false })).toHaveAttribute('data-low', 'true');
  });

  it('a sub-account shows its main account with the main credits and a badge; the menu lists both', async () => {
    open({ credits: 1200, parentUsername: '总账号A', parentTotalAvailableCredits: 88000 });
    const button = await creditsButton();
    await waitFor(() => expect(button).toHaveAccessibleName('积分 总账号A 88,000 子账号'));
    const user = userEvent.setup();
    await user.click(button);
    const menu = await screen.findByRole('menu');
    expect(menu).toHaveTextContent('总账号A主账号88,000');
    expect(menu).toHaveTextContent('lin_yi子账号1,200 积分较低');
  });

  it('a sub-account without a parent name is shown as "主账号"', async () => {
    open({ credits: 1200, parentBalance: '6,000' });
    await waitFor(async () => expect(await creditsButton()).toHaveAccessibleName('积分 主账号 6,000 子账号'));
  });

  it('clears the figures and says why when the balance cannot be read', async () => {
    const shell = open({});
    shell.answer('quorvel_member_get_balance', () => {
      throw '网络超时';
    });
    expect(await screen.findByText('加载积分余额失败：网络超时')).toBeInTheDocument();
    expect(await creditsButton()).toHaveAccessibleName('积分 --');
  });

  it('reads nothing without a sign-in token', async () => {
    const shell = open(12800, signedInSession({ token: null }));
    await screen.findByRole('heading', { name: '猫咪冒险记' });
    await settle(shell);
    expect(shell.callsOf('quorvel_member_get_balance')).toEqual([]);
    expect(await creditsButton()).toHaveAccessibleName('积分 --');
  });

  it('the menu chooses the appearance and opens the recharge window', async () => {
    const shell = open(12800);
    const user = userEvent.setup();
    await user.click(await creditsButton());
    expect(await screen.findByRole('menuitemradio', { name: '跟随系统' })).toHaveAttribute('aria-checked', 'true');
    await user.click(screen.getByRole('menuitemradio', { name: '深色' }));
    expect(document.documentElement).toHaveClass('dark');
    await user.click(await creditsButton());
    expect(await screen.findByRole('menuitemradio', { name: '深色' })).toHaveAttribute('aria-checked', 'true');
    await user.click(screen.getByRole('menuitem', { name: '充值' }));
    await waitFor(() => expect(shell.window('recharge')).toBeDefined());
  });
});
