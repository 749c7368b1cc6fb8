import { describe, expect, it } from 'vitest';
import { createI18n } from '../../../i18n';
import { isMainlandPhone } from './phone';
import {
  buildEmailRegistrationSchema,
  buildPhoneRegistrationSchema,
  emailFieldOrder,
  emptyPhoneRegistration,
  firstFailingField,
  phoneFieldOrder,
  phoneRegistrationPayload,
  type PhoneRegistrationValues,
} from './registration';

const zh = createI18n('zh-CN');
const en = createI18n('en-US');
const t = (key: string) => zh.t(key);

const validPersonal: PhoneRegistrationValues = {
  ...emptyPhoneRegistration,
  username: 'lin_yi',
  phone: '13800138000',
  smsCode: '123456',
  password: 'secret1',
  confirmPassword: 'secret1',
  nickname: '林一',
  acceptedLegal: true,
};
const validOrganization: PhoneRegistrationValues = {
  ...validPersonal,
  subjectType: 'organization',
  nickname: '',
  organizationName: '山海工作室',
  teamSize: 3,
};

// Field → message of every failing field, as the form would show them.
function failures(values: PhoneRegistrationValues, translate = t): Record<string, string> {
  const result = buildPhoneRegistrationSchema(translate).safeParse(values);
  if (result.success) return {};
  const out: Record<string, string> = {};
  for (const issue of result.error.issues) out[String(issue.path[0])] ??= issue.message;
  return out;
}

describe('mainland phone rule', () => {
  it.each([
    ['13800138000', true],
    ['19912345678', true],
    [' 15912345678 ', true],
    ['12800138000', false], // second digit 2
    ['10800138000', false],
    ['1380013800', false], // 10 digits
    ['138001380001', false], // 12 digits
    ['23800138000', false],
    ['1380013800a', false],
    ['', false],
  ])('%j → %s', (phone, valid) => {
    expect(isMainlandPhone(phone)).toBe(valid);
    expect('phone' in failures({ ...validPersonal, phone })).toBe(!valid);
  });
});

describe('phone registration schema', () => {
  it('accepts a complete personal and organization registration, trimmed', () => {
    expect(failures(validPersonal)).toEqual({});
    expect(failures(validOrganization)).toEqual({});
    const parsed = buildPhoneRegistrationSchema(t).parse({ ...validPersonal, username: '  lin_yi ', nickname: ' 林一 ' });
    expect(phoneRegistrationPayload(parsed)).toEqual({
      subjectType: 'personal',
      username: 'lin_yi',
      phone: '13800138000',
      smsCode: '123456',
      password: 'secret1',
      nickname: '林一',
    });
    expect(phoneRegistrationPayload(buildPhoneRegistrationSchema(t).parse(validOrganization))).toEqual({
      subjectType: 'organization',
      username: 'lin_yi',
      phone: '13800138000',
      smsCode: '123456',
      password: 'secret1',
      organizationName: '山海工作室',
      teamSize: 3,
    });
  });

  it.each<[string, unknown, string | undefined]>([
    ['never filled', undefined, '请输入大于0的团队人数'],
    ['typed, then cleared', Number.NaN, '请输入有效的团队人数'],
    ['zero', 0, '团队人数必须大于0'],
    ['negative', -2, '团队人数必须大于0'],
    ['a fraction', 1.5, '团队人数必须为整数'],
    ['three', 3, undefined],
  ])('team size %s', (_name, teamSize, message) => {
    expect(failures({ ...validOrganization, teamSize: teamSize as number }).teamSize).toBe(message);
  });

  it.each<[string, Partial<PhoneRegistrationValues>, string, string]>([
    ['username of two characters', { username: ' ab ' }, 'username', '用户名长度必须在3-100个字符之间'],
    ['username of 101 characters', { username: 'a'.repeat(101) }, 'username', '用户名长度必须在3-100个字符之间'],
    ['five-digit code', { smsCode: '12345' }, 'smsCode', '请输入6位短信验证码'],
    ['code with a letter', { smsCode: '12345a' }, 'smsCode', '请输入6位短信验证码'],
    ['password of five', { password: 'abcde', confirmPassword: 'abcde' }, 'password', '密码长度必须在6-20个字符之间'],
    ['password of 21', { password: 'a'.repeat(21), confirmPassword: 'a'.repeat(21) }, 'password', '密码长度必须在6-20个字符之间'],
    ['different confirmation', { confirmPassword: 'secret2' }, 'confirmPassword', '两次输入的密码不一致'],
    ['one-character nickname', { nickname: '林' }, 'nickname', '昵称至少需要2个字符'],
    ['blank nickname', { nickname: '   ' }, 'nickname', '昵称至少需要2个字符'],
    ['31-character nickname', { nickname: 'n'.repeat(31) }, 'nickname', '昵称最多30个字符'],
    ['no consent', { acceptedLegal: false }, 'acceptedLegal', '请先同意用户协议和隐私政策'],
  ])('personal: %s', (_name, change, field, message) => {
    expect(failures({ ...validPersonal, ...change })).toEqual({ [field]: message });
  });

  it('checks only the fields of the chosen subject type', () => {
    expect(failures({ ...validOrganization, organizationName: '山' })).toEqual({ organizationName: '请输入工作室或公司名称' });
    expect(failures({ ...validOrganization, organizationName: 'x'.repeat(101) })).toEqual({
      organizationName: '工作室/公司名称最多100个字符',
    });
    // A hidden field never blocks the submit.
    expect(failures({ ...validOrganization, nickname: 'n'.repeat(40) })).toEqual({});
    expect(failures({ ...validPersonal, organizationName: 'x', teamSize: Number.NaN })).toEqual({});
  });

  it('reports every failing field at once, in the language it was built in', () => {
    const english = (key: string) => en.t(key);
    expect(failures({ ...emptyPhoneRegistration, subjectType: 'organization' }, english)).toEqual({
      username: 'Username must be between 3 and 100 characters',
      phone: 'Enter a valid mainland China phone number',
      smsCode: 'Enter the 6-digit SMS code',
      password: 'Password must be between 6 and 20 characters',
      organizationName: 'Enter your studio or company name',
      teamSize: 'Enter a team size greater than 0',
      acceptedLegal: 'Agree to the User Agreement and Privacy Policy first',
    });
  });
});

describe('e-mail registration schema', () => {
  const valid = { email: ' ann@example.com ', password: 'secret1', confirmPassword: 'secret1', acceptedLegal: true };
  it.each<[string, Partial<typeof valid>, Record<string, string>]>([
    ['valid, trimmed', {}, {}],
    ['not an address', { email: 'ann@' }, { email: '请输入有效的邮箱地址' }],
    ['longer than 100', { email: `${'a'.repeat(95)}@example.com` }, { email: '邮箱长度不能超过100个字符' }],
    [
      'mismatch and no consent',
      { confirmPassword: 'x', acceptedLegal: false },
      {
        confirmPassword: '两次输入的密码不一致',
        acceptedLegal: '请先同意用户协议和隐私政策',
      },
    ],
  ])('%s', (_name, change, expected) => {
    const result = buildEmailRegistrationSchema(t).safeParse({ ...valid, ...change });
    const out: Record<string, string> = {};
    if (!result.success) for (const issue of result.error.issues) out[String(issue.path[0])] ??= issue.message;
    expect(out).toEqual(expected);
    if (result.success) expect(result.data.email).toBe('ann@example.com');
  });
});

describe('first failing field', () => {
  it.each<[string, string[], 'personal' | 'organization', string | undefined]>([
    ['username before all', ['acceptedLegal', 'password', 'username'], 'personal', 'username'],
    ['code before the nickname', ['nickname', 'smsCode'], 'personal', 'smsCode'],
    ['nickname before the password', ['password', 'nickname'], 'personal', 'nickname'],
    ['organization name before team size', ['teamSize', 'organizationName', 'confirmPassword'], 'organization', 'organizationName'],
    ['team size before the password', ['password', 'teamSize'], 'organization', 'teamSize'],
    ['consent last', ['acceptedLegal', 'confirmPassword'], 'organization', 'confirmPassword'],
    ['a field outside the order still counts', ['subjectType'], 'personal', 'subjectType'],
    ['nothing failing', [], 'personal', undefined],
  ])('%s', (_name, failing, subjectType, expected) => {
    const errors = Object.fromEntries(failing.map((field) => [field, { message: 'x' }]));
    expect(firstFailingField(errors, phoneFieldOrder(subjectType))).toBe(expected);
  });

  it('e-mail form order', () => {
    expect(firstFailingField({ acceptedLegal: {}, confirmPassword: {} }, emailFieldOrder)).toBe('confirmPassword');
  });
});
