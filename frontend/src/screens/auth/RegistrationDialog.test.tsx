import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { deferred, renderWithSession, testSession, toastsSettled, type TestSession } from './authTestHarness';
import { SignInPage } from './SignInPage';

type User = ReturnType<typeof userEvent.setup>;

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell()
    .answer('app_log', null)
    .answer('quorvel_auth_send_register_sms_code', null)
    .answer('quorvel_auth_register_phone', null);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const dialog = () => screen.getByRole('dialog', { name: '创建 QuorVel 账号' });
// Gone from the page once it has faded out.
const closed = () => waitFor(() => expect(screen.queryByText('创建 QuorVel 账号')).toBeNull());
const field = (label: string) => within(dialog()).getByLabelText(label);
const banner = () =>
  within(dialog())
    .queryAllByRole('alert')
    .find((el) => el.textContent?.startsWith('表单校验失败') || el.textContent?.startsWith('注册接口失败'));

async function openRegistration(user: User, session: TestSession = testSession()) {
  renderWithSession(<SignInPage />, { session });
  await user.click(screen.getByRole('button', { name: '注册账号' }));
  return session;
}

interface Filling {
  username?: string;
  phone?: string;
  smsCode?: string;
  nickname?: string;
  organizationName?: string;
  teamSize?: string;
  password?: string;
  confirmPassword?: string;
  consent?: boolean;
}

// Types the given fields (empty text: leave the field alone) and ticks consent unless told not to.
async function fill(user: User, values: Filling) {
  const labels: [keyof Filling, string][] = [
    ['username', '用户名'],
    ['phone', '手机号'],
    ['smsCode', '短信验证码'],
    ['nickname', '昵称'],
    ['organizationName', '工作室/公司名称'],
    ['teamSize', '团队人数'],
    ['password', '密码'],
    ['confirmPassword', '确认密码'],
  ];
  for (const [key, label] of labels) {
    const text = values[key];
    if (typeof text === 'string' && text !== '') await user.type(field(label), text);
  }
  if (values.consent !== false) await user.click(within(dialog()).getByRole('checkbox', { name: '我已阅读并同意用户协议和隐私政策' }));
}

const person: Filling = {
  username: 'lin_yi',
  phone: '13800138000',
  smsCode: '123456',
  nickname: '林一',
  password: 'secret1',
  confirmPassword: 'secret1',
};
const organization: Filling = { ...person, nickname: '', organizationName: '山海工作室' };

const submit = (user: User) => user.click(within(dialog()).getByRole('button', { name: '创建账号' }));

describe('registration dialog', () => {
  it('opens over an inert sign-in page and closes with Escape, giving focus back', async () => {
    const user = userEvent.setup();
    await openRegistration(user);
    const page = screen.getByRole('heading', { level: 1, hidden: true }).closest('[inert]');
    expect(page).not.toBeNull();
    expect(within(dialog()).getByText('使用手机号完成注册，注册成功后即可返回登录。')).toBeInTheDocument();
    expect(within(dialog()).getByRole('radiogroup', { name: '界面语言' })).toBeInTheDocument();
    expect(within(dialog()).getByRole('button', { name: '返回' })).toHaveFocus();
    expect(within(dialog()).getByRole('button', { name: '创建账号' })).toBeDisabled();
    await user.keyboard('{Escape}');
    await closed();
    expect(screen.getByRole('button', { name: '注册账号' })).toHaveFocus();
    expect(screen.getByRole('heading', { level: 1, name: '登录' }).closest('[inert]')).toBeNull();
  });

  it('registers a person, signs in with the new account and closes', async () => {
    const user = userEvent.setup();
    const session = await openRegistration(user);
    await fill(user, { ...person, username: ' lin_yi ' });
    await submit(user);
    await closed();
    expect(shell.callsOf('quorvel_auth_register_phone')).toEqual([
      {
        payload: {
          subjectType: 'personal',
          username: 'lin_yi',
          phone: '13800138000',
          smsCode: '123456',
          password: 'secret1',
          nickname: '林一',
        },
      },
    ]);
    expect(session.login).toHaveBeenCalledWith('lin_yi', 'secret1', { rememberUsername: false });
    expect(await screen.findByText('登录成功')).toBeInTheDocument();
  });

  it('puts the new name into the account field when the automatic sign-in fails', async () => {
    const user = userEvent.setup();
    const session = testSession();
    session.login.mockRejectedValue('网络错误');
    renderWithSession(<SignInPage />, { session });
    await user.click(screen.getByRole('tab', { name: '手机号验证码' }));
    await user.click(screen.getByRole('button', { name: '注册账号' }));
    await fill(user, person);
    await submit(user);
    expect(await screen.findByText('注册成功，但自动登录失败。请使用新账号手动登录。')).toBeInTheDocument();
    await closed();
    expect(screen.getByRole('tab', { name: '账号密码', selected: true })).toBeInTheDocument();
    expect(screen.getByLabelText('账号')).toHaveValue('lin_yi');
    expect(screen.getByLabelText('密码')).toHaveValue('');
  });

  it.each<[string, string | null, string | null]>([
    ['never filled', null, '请输入大于0的团队人数'],
    ['typed, then cleared', '', '请输入有效的团队人数'],
    ['zero', '0', '团队人数必须大于0'],
    ['a fraction', '1.5', '团队人数必须为整数'],
    ['three', '3', null],
  ])('organization team size %s', async (_name, typed, message) => {
    const user = userEvent.setup();
    await openRegistration(user);
    await user.click(within(dialog()).getByRole('radio', { name: '组织' }));
    expect(within(dialog()).queryByLabelText('昵称')).toBeNull();
    if (typed !== null) {
      await user.type(field('团队人数'), typed === '' ? '5' : typed);
      if (typed === '') await user.clear(field('团队人数'));
    }
    await fill(user, organization);
    await submit(user);
    if (message === null) {
      await waitFor(() => expect(shell.callsOf('quorvel_auth_register_phone')).toHaveLength(1));
      expect(shell.callsOf('quorvel_auth_register_phone')[0].payload).toMatchObject({
        subjectType: 'organization',
        organizationName: '山海工作室',
        teamSize: 3,
      });
      expect(shell.callsOf('quorvel_auth_register_phone')[0].payload).not.toHaveProperty('nickname');
      return;
    }
    expect(await within(dialog()).findByText(`表单校验失败：团队人数，${message}`)).toBeInTheDocument();
    expect(field('团队人数')).toHaveAccessibleDescription(message);
    expect(shell.callsOf('quorvel_auth_register_phone')).toEqual([]);
  });

  it('choosing personal clears the team size and its error; the nickname needs two characters', async () => {
    const user = userEvent.setup();
    await openRegistration(user);
    await user.click(within(dialog()).getByRole('radio', { name: '组织' }));
    await user.type(field('团队人数'), '0');
    await fill(user, organization);
    await submit(user);
    expect(await within(dialog()).findByText('团队人数必须大于0', { selector: 'p' })).toBeInTheDocument();

    await user.click(within(dialog()).getByRole('radio', { name: '个人' }));
    await user.type(field('昵称'), '林');
    await submit(user);
    expect(await within(dialog()).findByText('表单校验失败：昵称，昵称至少需要2个字符')).toBeInTheDocument();

    await user.click(within(dialog()).getByRole('radio', { name: '组织' }));
    expect(within(dialog()).queryByText('团队人数必须大于0')).toBeNull();
    expect(field('团队人数')).toHaveValue(null);
    await submit(user);
    expect(await within(dialog()).findByText('表单校验失败：团队人数，请输入大于0的团队人数')).toBeInTheDocument();
  });

  it('names the first failing field in form order and drops the banner when that field is edited', async () => {
    const user = userEvent.setup();
    await openRegistration(user);
    await fill(user, { consent: true });
    await submit(user);
    expect(banner()).toHaveTextContent('表单校验失败：用户名，用户名长度必须在3-100个字符之间');
    expect(field('确认密码')).not.toHaveAccessibleDescription();

    await user.type(field('手机号'), '1');
    expect(banner()).toHaveTextContent('表单校验失败：用户名');
    await user.type(field('用户名'), 'lin_yi');
    expect(banner()).toBeUndefined();

    await submit(user);
    expect(banner()).toHaveTextContent('表单校验失败：手机号，请输入有效的中国大陆手机号');
    await user.clear(field('手机号'));
    await user.type(field('手机号'), '12800138000');
    await fill(user, { smsCode: '123456', nickname: '林一', password: 'secret1', confirmPassword: 'secret2', consent: false });
    await submit(user);
    expect(banner()).toHaveTextContent('表单校验失败：手机号，请输入有效的中国大陆手机号');
    await user.clear(field('手机号'));
    await user.type(field('手机号'), '13800138000');
    // The new number took the code with it.
    expect(field('短信验证码')).toHaveValue('');
    await submit(user);
    expect(banner()).toHaveTextContent('表单校验失败：短信验证码，请输入6位短信验证码');
    await user.type(field('短信验证码'), '123456');
    await submit(user);
    expect(banner()).toHaveTextContent('表单校验失败：确认密码，两次输入的密码不一致');
  });

  it('a new interface language re-checks the fields in error and removes the validation banner', async () => {
    const user = userEvent.setup();
    await openRegistration(user);
    await fill(user, { username: 'lin_yi', consent: true });
    await submit(user);
    expect(banner()).toHaveTextContent('表单校验失败：手机号');
    expect(field('手机号')).toHaveAccessibleDescription('请输入有效的中国大陆手机号');

    await user.click(within(dialog()).getByRole('radio', { name: 'English' }));
    const english = screen.getByRole('dialog', { name: 'Create your QuorVel account' });
    await waitFor(() =>
      expect(within(english).getByLabelText('Phone number')).toHaveAccessibleDescription('Enter a valid mainland China phone number'),
    );
    expect(within(english).getByLabelText('Username')).not.toHaveAccessibleDescription();
    expect(within(english).queryByText(/Form validation failed/)).toBeNull();
    expect(within(english).getByLabelText('Password')).toHaveAccessibleDescription('Password must be between 6 and 20 characters');
  });

  it('shows a failed registration in the banner and a toast, and keeps the values', async () => {
    const user = userEvent.setup();
    shell.answer('quorvel_auth_register_phone', () => Promise.reject('该手机号已注册'));
    const session = await openRegistration(user);
    await fill(user, person);
    await submit(user);
    expect(await within(dialog()).findByText('注册接口失败：该手机号已注册')).toBeInTheDocument();
    expect(await screen.findByText('注册失败：该手机号已注册')).toBeInTheDocument();
    expect(field('用户名')).toHaveValue('lin_yi');
    expect(session.login).not.toHaveBeenCalled();
    expect(within(dialog()).getByRole('button', { name: '创建账号' })).toBeEnabled();
  });

  it('refuses to close while the registration runs and ignores a second submit', async () => {
    const user = userEvent.setup();
    const registration = deferred();
    shell.answer('quorvel_auth_register_phone', () => registration.promise);
    const session = await openRegistration(user);
    await fill(user, person);
    const create = within(dialog()).getByRole('button', { name: '创建账号' });
    act(() => {
      create.click();
      create.click();
    });
    const running = await within(dialog()).findByRole('button', { name: '注册中...' });
    expect(running).toBeDisabled();
    await user.click(within(dialog()).getByRole('button', { name: '返回' }));
    await user.keyboard('{Escape}');
    expect(dialog()).toHaveAttribute('data-state', 'open');
    await act(async () => registration.resolve(null));
    await closed();
    expect(shell.callsOf('quorvel_auth_register_phone')).toHaveLength(1);
    expect(session.login).toHaveBeenCalledTimes(1);
  });

  describe('code button', () => {
    it('checks the number first, then sends once for a double press and counts down', async () => {
      vi.useFakeTimers({ shouldAdvanceTime: true });
      const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
      const send = deferred();
      shell.answer('quorvel_auth_send_register_sms_code', () => send.promise);
      await openRegistration(user);
      const button = within(dialog()).getByRole('button', { name: '获取验证码' });
      await user.click(button);
      expect(await within(dialog()).findByText('请输入有效的中国大陆手机号')).toBeInTheDocument();
      expect(shell.callsOf('quorvel_auth_send_register_sms_code')).toEqual([]);

      await user.type(field('手机号'), '13800138000');
      await user.type(field('短信验证码'), '111');
      act(() => {
        button.click();
        button.click();
      });
      await waitFor(() => expect(shell.callsOf('quorvel_auth_send_register_sms_code')).toHaveLength(1));
      expect(button).toHaveTextContent('发送中...');
      await act(async () => send.resolve(null));
      expect(shell.callsOf('quorvel_auth_send_register_sms_code')).toEqual([{ phone: '13800138000' }]);
      expect(button).toHaveTextContent('60 秒后重试');
      expect(field('短信验证码')).toHaveValue('');
      expect(await screen.findByText('验证码已发送')).toBeInTheDocument();
      act(() => void vi.advanceTimersByTime(60_000));
      expect(button).toHaveTextContent('获取验证码');
    });

    it('a new number drops a send under way, and stops the countdown of the old one', async () => {
      const user = userEvent.setup();
      const first = deferred();
      shell.answer('quorvel_auth_send_register_sms_code', ({ phone }) => (phone === '13800138000' ? first.promise : null));
      await openRegistration(user);
      const button = within(dialog()).getByRole('button', { name: '获取验证码' });
      await user.type(field('手机号'), '13800138000');
      await user.click(button);
      await waitFor(() => expect(button).toHaveTextContent('发送中...'));
      await user.type(field('手机号'), '{Backspace}1');
      expect(button).toHaveTextContent('获取验证码');
      await act(async () => first.resolve(null));
      await toastsSettled();
      expect(button).toHaveTextContent('获取验证码');
      expect(screen.queryByText('验证码已发送')).toBeNull();

      await user.click(button);
      await waitFor(() => expect(button).toHaveTextContent('60 秒后重试'));
      await user.type(field('短信验证码'), '123456');
      await user.type(field('手机号'), '{Backspace}2');
      expect(button).toHaveTextContent('获取验证码');
      expect(field('短信验证码')).toHaveValue('');
    });

    it('ignores an answer that arrives after the dialog was closed', async () => {
      const user = userEvent.setup();
      const send = deferred();
      shell.answer('quorvel_auth_send_register_sms_code', () => send.promise.then(() => Promise.reject('发送过于频繁')));
      await openRegistration(user);
      await user.type(field('手机号'), '13800138000');
      await user.click(within(dialog()).getByRole('button', { name: '获取验证码' }));
      await user.click(within(dialog()).getByRole('button', { name: '返回' }));
      await user.click(screen.getByRole('button', { name: '注册账号' }));
      expect(field('手机号')).toHaveValue('');
      await act(async () => send.resolve(null));
      await toastsSettled();
      expect(screen.queryByText(/验证码发送失败/)).toBeNull();
      expect(within(dialog()).getByRole('button', { name: '获取验证码' })).toBeEnabled();
    });

    it('shows a failed send with its text', async () => {
      const user = userEvent.setup();
      shell.answer('quorvel_auth_send_register_sms_code', () => Promise.reject('发送过于频繁'));
      await openRegistration(user);
      await user.type(field('手机号'), '13800138000');
      await user.click(within(dialog()).getByRole('button', { name: '获取验证码' }));
      expect(await screen.findByText('验证码发送失败：发送过于频繁')).toBeInTheDocument();
    });
  });

  it('a legal document opened from the form makes it inert and gives focus back to the link', async () => {
    const user = userEvent.setup();
    vi.stubGlobal(
      'fetch',
      vi.fn(
        async () =>
          new Response(
            JSON.stringify({ code: 200, data: [{ key: 'privacy_policy', title: '隐私政策（2025）', contentMarkdown: '内容' }] }),
          ),
      ),
    );
    shell.answer('quorvel_get_base_url', 'https://api.example.com').answer('quorvel_auth_get_state', { token: null, userInfo: null });
    await openRegistration(user);
    const link = within(dialog()).getByRole('button', { name: '《隐私政策》' });
    const registration = dialog();
    await user.click(link);
    expect(await screen.findByRole('dialog', { name: '隐私政策（2025）' })).toBeInTheDocument();
    expect(registration).toHaveAttribute('inert');
    await user.keyboard('{Escape}');
    expect(registration).not.toHaveAttribute('inert');
    expect(registration).toHaveAttribute('data-state', 'open');
    expect(link).toHaveFocus();
  });
});
