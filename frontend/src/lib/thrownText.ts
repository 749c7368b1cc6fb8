// The text of anything a cloud operation threw or rejected with: the message of an error when
// it is not blank, a non-blank text as it is, otherwise "未知错误", so a failure is never shown
// or logged as an empty line.
export function thrownText(value: unknown): string {
  if (value instanceof Error && value.message.trim() !== '') return value.message;
  if (typeof value === 'string' && value.trim() !== '') return value;
  return '未知错误';
}
