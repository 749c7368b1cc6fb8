import { z } from 'zod';
import { MAINLAND_PHONE, SMS_CODE } from './phone';

// Looks a text up in the current interface language. The schemas are built from it, so their
// messages follow the language they were built in; a form rebuilds them when it changes.
export type Translate = (key: string) => string;

export type SubjectType = 'personal' | 'organization';

const E = 'auth.register.errors.';

function phoneFormSchema(t: Translate) {
  return z
    .object({
      subjectType: z.enum(['personal', 'organization']),
      username: z
        .string()
        .trim()
        .min(3, t(`${E}username`))
        .max(100, t(`${E}username`)),
      phone: z
        .string()
        .trim()
        .regex(MAINLAND_PHONE, t(`${E}phone`)),
      smsCode: z
        .string()
        .trim()
        .regex(SMS_CODE, t(`${E}smsCode`)),
      // Passwords are taken exactly as typed: blanks count.
      password: z
        .string()
        .min(6, t(`${E}password`))
        .max(20, t(`${E}password`)),
      confirmPassword: z.string(),
      // Checked below for the subject type shown: the other type's fields are hidden.
      nickname: z.string().trim(),
      organizationName: z.string().trim(),
      // A number field: undefined until something was typed, NaN once typed and cleared.
      teamSize: z.custom<number | undefined>(() => true),
      acceptedLegal: z.boolean().refine((accepted) => accepted, t(`${E}acceptedLegal`)),
    })
    .superRefine((values, ctx) => {
      const fail = (path: string, message: string) => ctx.addIssue({ code: 'custom', path: [path], message });
      if (values.confirmPassword !== values.password) fail('confirmPassword', t(`${E}confirmPassword`));
      if (values.subjectType === 'personal') {
        if (values.nickname.length > 30) fail('nickname', t(`${E}nicknameMax`));
        else if (values.nickname.length < 2) fail('nickname', t(`${E}nicknameMin`));
        return;
      }
      if (values.organizationName.length > 100) fail('organizationName', t(`${E}organizationNameMax`));
      else if (values.organizationName.length < 2) fail('organizationName', t(`${E}organizationNameMin`));
      const size = values.teamSize;
      if (size === undefined) fail('teamSize', t(`${E}teamSizeMissing`));
      else if (typeof size !== 'number' || Number.isNaN(size)) fail('teamSize', t(`${E}teamSizeInvalid`));
      else if (!Number.isInteger(size)) fail('teamSize', t(`${E}teamSizeInteger`));
      else if (size <= 0) fail('teamSize', t(`${E}teamSizePositive`));
    });
}

export const buildPhoneRegistrationSchema = (t: Translate) => phoneFormSchema(t);
export type PhoneRegistrationSchema = ReturnType<typeof phoneFormSchema>;
export type PhoneRegistrationValues = z.input<PhoneRegistrationSchema>;
export type PhoneRegistrationParsed = z.output<PhoneRegistrationSchema>;
export type PhoneField = keyof PhoneRegistrationValues;

export const emptyPhoneRegistration: PhoneRegistrationValues = {
  subjectType: 'personal',
  username: '',
  phone: '',
  smsCode: '',
  password: '',
  confirmPassword: '',
  nickname: '',
  organizationName: '',
  teamSize: undefined,
  acceptedLegal: false,
};

function emailFormSchema(t: Translate) {
  return z
    .object({
      email: z
        .string()
        .trim()
        .pipe(z.email(t(`${E}email`)).max(100, t(`${E}emailMax`))),
      password: z
        .string()
        .min(6, t(`${E}password`))
        .max(20, t(`${E}password`)),
      confirmPassword: z.string(),
      acceptedLegal: z.boolean().refine((accepted) => accepted, t(`${E}acceptedLegal`)),
    })
    .superRefine((values, ctx) => {
      if (values.confirmPassword !== values.password) {
        ctx.addIssue({ code: 'custom', path: ['confirmPassword'], message: t(`${E}confirmPassword`) });
      }
    });
}

export const buildEmailRegistrationSchema = (t: Translate) => emailFormSchema(t);
export type EmailRegistrationSchema = ReturnType<typeof emailFormSchema>;
export type EmailRegistrationValues = z.input<EmailRegistrationSchema>;
export type EmailRegistrationParsed = z.output<EmailRegistrationSchema>;
export type EmailField = keyof EmailRegistrationValues;

export const emptyEmailRegistration: EmailRegistrationValues = {
  email: '',
  password: '',
  confirmPassword: '',
  acceptedLegal: false,
};

// The order in which a failed submit names its first problem: top to bottom as the form shows
// the fields of the chosen subject type.
export function phoneFieldOrder(subjectType: SubjectType): PhoneField[] {
  const subject: PhoneField[] = subjectType === 'personal' ? ['nickname'] : ['organizationName', 'teamSize'];
  return ['username', 'phone', 'smsCode', ...subject, 'password', 'confirmPassword', 'acceptedLegal'];
}

export const emailFieldOrder: EmailField[] = ['email', 'password', 'confirmPassword', 'acceptedLegal'];

// The first field of `order` that has an error; any other failing field only when none of them
// does.
export function firstFailingField<F extends string>(errors: object, order: readonly F[]): F | undefined {
  const failing = Object.keys(errors).filter((key) => (errors as Record<string, unknown>)[key] != null);
  return order.find((field) => failing.includes(field)) ?? (failing[0] as F | undefined);
}

// Text key of each field's name, as validation banners show it.
export const fieldLabelKeys: Record<PhoneField | EmailField, string> = {
  subjectType: 'auth.register.fields.subjectType',
  username: 'auth.register.fields.username',
  phone: 'auth.register.fields.phone',
  smsCode: 'auth.register.fields.smsCode',
  nickname: 'auth.register.fields.nickname',
  organizationName: 'auth.register.fields.organizationName',
  teamSize: 'auth.register.fields.teamSize',
  email: 'auth.register.fields.email',
  password: 'auth.register.fields.password',
  confirmPassword: 'auth.register.fields.confirmPassword',
  acceptedLegal: 'auth.consent.label',
};

// What the registration command is sent: only the fields of the chosen subject type.
export function phoneRegistrationPayload(values: PhoneRegistrationParsed) {
  const common = {
    subjectType: values.subjectType,
    username: values.username,
    phone: values.phone,
    smsCode: values.smsCode,
    password: values.password,
  };
  return values.subjectType === 'personal'
    ? { ...common, nickname: values.nickname }
    : { ...common, organizationName: values.organizationName, teamSize: values.teamSize };
}
