import { act, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { deferred, renderWithSession, signedIn, testSession, toastsSettled } from './authTestHarness';
import { SignInPage } from './SignInPage';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell({ appVersion: '3.3.2' }).answer('app_log', null);
});
afterEach(() => {
  vi.useRealTimers();
});

const signInButton = () => screen.getByRole('button', { name: '登录' });

async function fillPassword(user: ReturnType<typeof userEvent.setup>, account = 'lin_yi', password = 'secret1') {
  await user.type(screen.getByLabelText('账号'), account);
  await user.type(screen.getByLabelText('密码'), password);
}

describe('sign-in page, China edition', () => {
  it('shows the product, the two sign-in tabs and the version', async () => {
    renderWithSession(<SignInPage />);
    const brand = screen.getByRole('region', { name: 'QuorVel Studio' });
    expect(within(brand).getByText('从剧本到成片，QuorVel 是你的一站式 AI 视频制作工作台。')).toBeInTheDocument();
    expect(within(brand).getByRole('heading', { level: 2 })).toHaveTextContent('制作流程');
    expect(
      within(brand)
        .getAllByRole('listitem')
        .map((card) => card.querySelector('h3')?.textContent),
    ).toEqual(['精品流程', '参考生图', '文生图']);
    expect(within(brand).getAllByText('即将开放')).toHaveLength(2);
    expect(screen.getByRole('heading', { level: 1, name: '登录' })).toBeInTheDocument();
    expect(screen.getByRole('tab', { name: '账号密码', selected: true })).toBeInTheDocument();
    expect(screen.getByRole('tab', { name: '手机号验证码' })).toBeInTheDocument();
    expect(screen.getByRole('radiogroup', { name: '界面语言' })).toBeInTheDocument();
    expect(screen.getByText('当前版本：获取中...')).toBeInTheDocument();
    expect(await screen.findByText('当前版本：v3.3.2')).toBeInTheDocument();
  });

  it('keeps sign-in off until consent, with the hint once the fields are complete', async () => {
    const user = userEvent.setup();
    const { session } = renderWithSession(<SignInPage />);
    const consent = screen.getByRole('checkbox', { name: '我已阅读并同意用户协议和隐私政策' });
    expect(consent).not.toBeChecked();
    expect(signInButton()).toBeDisabled();
    expect(screen.queryByText('请先勾选下方用户协议和隐私政策后再登录。')).toBeNull();

    await fillPassword(user);
    expect(signInButton()).toBeDisabled();
    expect(screen.getByRole('alert')).toHaveTextContent('请先勾选下方用户协议和隐私政策后再登录。');

    await user.click(consent);
    expect(screen.queryByText('请先勾选下方用户协议和隐私政策后再登录。')).toBeNull();
    await user.click(signInButton());
    expect(session.login).toHaveBeenCalledWith('lin_yi', 'secret1', { rememberUsername: false });
    expect(await screen.findByText('登录成功')).toBeInTheDocument();
    expect(screen.getByLabelText('密码')).toHaveValue('');
    expect(screen.getByLabelText('账号')).toHaveValue('lin_yi');
  });

  it('shows a failed sign-in with the native text and clears only the password', async () => {
    const user = userEvent.setup();
    const session = testSession({ rememberedUsername: 'lin_yi' });
    session.login.mockRejectedValue('用户名或密码错误');
    renderWithSession(<SignInPage />, { session });
    expect(screen.getByLabelText('账号')).toHaveValue('lin_yi');
    expect(screen.getByRole('checkbox', { name: '记住账号' })).toBeChecked();
    await user.type(screen.getByLabelText('密码'), 'wrong!');
    await user.click(screen.getByRole('checkbox', { name: '我已阅读并同意用户协议和隐私政策' }));
    await user.click(signInButton());
    expect(session.login).toHaveBeenCalledWith('lin_yi', 'wrong!', { rememberUsername: true });
    expect(await screen.findByText('登录失败：用户名或密码错误')).toBeInTheDocument();
    expect(screen.getByLabelText('密码')).toHaveValue('');
    expect(screen.getByLabelText('账号')).toHaveValue('lin_yi');
  });

  it('shows a spinner and "登录中..." while signing in, and signs in once', async () => {
    const user = userEvent.setup();
    const session = testSession();
    const answer = deferred<Awaited<ReturnType<typeof session.login>>>();
    session.login.mockReturnValue(answer.promise);
    renderWithSession(<SignInPage />, { session });
    await fillPassword(user);
    await user.click(screen.getByRole('checkbox', { name: '我已阅读并同意用户协议和隐私政策' }));
    const button = signInButton();
    // Two presses before the page has redrawn.
    act(() => {
      button.click();
      button.click();
    });
    const busy = screen.getByRole('button', { name: '登录中...' });
    expect(busy).toBeDisabled();
    expect(within(busy).getByText('登录中...')).toBeInTheDocument();
    expect(busy.querySelector('svg.animate-spin')).not.toBeNull();
    expect(session.login).toHaveBeenCalledTimes(1);
    await act(async () => answer.resolve(signedIn));
    expect(await screen.findByRole('button', { name: '登录' })).toBeInTheDocument();
  });

  it('shows and hides the password', async () => {
    const user = userEvent.setup();
    renderWithSession(<SignInPage />);
    const field = screen.getByLabelText('密码');
    expect(field).toHaveAttribute('type', 'password');
    await user.click(screen.getByRole('button', { name: '显示密码' }));
    expect(field).toHaveAttribute('type', 'text');
    await user.click(screen.getByRole('button', { name: '隐藏密码' }));
    expect(field).toHaveAttribute('type', 'password');
  });

  describe('phone code', () => {
    async function phoneTab(user: ReturnType<typeof userEvent.setup>) {
      await user.click(screen.getByRole('tab', { name: '手机号验证码' }));
    }

    it('checks the number and the code as they are typed; a new number clears the code', async () => {
      const user = userEvent.setup();
      renderWithSession(<SignInPage />, { session: testSession({ rememberedPhone: '13800138000' }) });
      await phoneTab(user);
      const phone = screen.getByLabelText('手机号');
      const code = screen.getByLabelText('短信验证码');
      expect(phone).toHaveValue('13800138000');
      expect(screen.getByRole('checkbox', { name: '记住账号' })).toBeChecked();
      expect(code).toHaveAttribute('maxlength', '6');

      await user.clear(phone);
      await user.type(phone, '12800138000');
      expect(screen.getByRole('alert')).toHaveTextContent('请输入正确的手机号');
      expect(phone).toHaveAccessibleDescription('请输入正确的手机号');
      expect(screen.getByRole('button', { name: '获取验证码' })).toBeDisabled();

      await user.clear(phone);
      await user.type(phone, '13900139000');
      expect(screen.queryByText('请输入正确的手机号')).toBeNull();
      expect(screen.getByRole('button', { name: '获取验证码' })).toBeEnabled();
      await user.type(code, '123');
      expect(screen.getByRole('alert')).toHaveTextContent('请输入 6 位验证码');
      await user.type(phone, '{Backspace}1');
      expect(code).toHaveValue('');
    });

    it('signs in by phone with the phone remember flag, and clears the code', async () => {
      const user = userEvent.setup();
      const { session } = renderWithSession(<SignInPage />, { session: testSession({ rememberedUsername: 'lin_yi' }) });
      await phoneTab(user);
      // The remember box follows the mode: a name is remembered, a phone is not.
      expect(screen.getByRole('checkbox', { name: '记住账号' })).not.toBeChecked();
      await user.type(screen.getByLabelText('手机号'), ' 13800138000 ');
      await user.type(screen.getByLabelText('短信验证码'), '654321');
      await user.click(screen.getByRole('checkbox', { name: '记住账号' }));
      await user.click(screen.getByRole('checkbox', { name: '我已阅读并同意用户协议和隐私政策' }));
      await user.click(signInButton());
      expect(session.loginWithPhone).toHaveBeenCalledWith('13800138000', '654321', { rememberPhone: true });
      expect(session.login).not.toHaveBeenCalled();
      expect(screen.getByLabelText('短信验证码')).toHaveValue('');
      await user.click(screen.getByRole('tab', { name: '账号密码' }));
      expect(screen.getByRole('checkbox', { name: '记住账号' })).toBeChecked();
    });

    it('sends once for a double press, then counts down from 60', async () => {
      vi.useFakeTimers({ shouldAdvanceTime: true });
      const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
      const send = deferred();
      shell.answer('quorvel_auth_send_login_sms_code', () => send.promise);
      renderWithSession(<SignInPage />);
      await phoneTab(user);
      await user.type(screen.getByLabelText('手机号'), '13800138000 ');
      const button = screen.getByRole('button', { name: '获取验证码' });
      // Two presses before the page has redrawn.
      act(() => {
        button.click();
        button.click();
      });
      expect(button).toHaveTextContent('发送中...');
      await act(async () => send.resolve(null));
      expect(shell.callsOf('quorvel_auth_send_login_sms_code')).toEqual([{ phone: '13800138000' }]);
      expect(button).toHaveTextContent('60 秒后重试');
      expect(button).toBeDisabled();
      expect(await screen.findByText('验证码已发送')).toBeInTheDocument();
      act(() => void vi.advanceTimersByTime(1000));
      expect(button).toHaveTextContent('59 秒后重试');
      act(() => void vi.advanceTimersByTime(59_000));
      expect(button).toHaveTextContent('获取验证码');
      expect(button).toBeEnabled();
    });

    it('drops the answer for a number edited meanwhile, and shows a failure as it is', async () => {
      const user = userEvent.setup();
      const first = deferred();
      shell.answer('quorvel_auth_send_login_sms_code', ({ phone }) =>
        phone === '13800138000' ? first.promise : Promise.reject('发送过于频繁'),
      );
      renderWithSession(<SignInPage />);
      await phoneTab(user);
      const phone = screen.getByLabelText('手机号');
      await user.type(phone, '13800138000');
      await user.click(screen.getByRole('button', { name: '获取验证码' }));
      await user.clear(phone);
      await user.type(phone, '13900139000');
      await act(async () => first.resolve(null));
      await toastsSettled();
      expect(screen.getByRole('button', { name: '获取验证码' })).toBeEnabled();
      expect(screen.queryByText('验证码已发送')).toBeNull();

      await user.click(screen.getByRole('button', { name: '获取验证码' }));
      expect(await screen.findByText('发送过于频繁')).toBeInTheDocument();
      expect(screen.getByRole('button', { name: '获取验证码' })).toBeEnabled();
    });
  });

  it('opens a legal document from the consent line and gives focus back to its link', async () => {
    const user = userEvent.setup();
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(JSON.stringify({ code: 200, data: [{ key: 'user_agreement', title: '', contentMarkdown: '条款' }] }))),
    );
    shell.answer('quorvel_get_base_url', 'https://api.example.com').answer('quorvel_auth_get_state', { token: null, userInfo: null });
    try {
      renderWithSession(<SignInPage />);
      const link = screen.getByRole('button', { name: '《用户协议》' });
      await user.click(link);
      expect(screen.getByRole('dialog', { name: '用户协议' })).toBeInTheDocument();
      expect(await screen.findByText('条款')).toBeInTheDocument();
      // The link sits in the consent sentence but does not tick the box.
      expect(screen.getByRole('checkbox', { name: '我已阅读并同意用户协议和隐私政策', hidden: true })).not.toBeChecked();
      await user.click(screen.getByRole('button', { name: '返回' }));
      expect(link).toHaveFocus();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
