// Mainland China mobile numbers: 11 digits, a leading 1 and a second digit from 3 to 9.
export const MAINLAND_PHONE = /^1[3-9]\d{9}$/;
export const SMS_CODE = /^\d{6}$/;
export const SMS_CODE_LENGTH = 6;

// Seconds before another code may be asked for the same form.
export const SMS_RESEND_SECONDS = 60;

export const isMainlandPhone = (text: string): boolean => MAINLAND_PHONE.test(text.trim());
export const isSmsCode = (text: string): boolean => SMS_CODE.test(text.trim());
