// Error texts of the cloud that mean the session is no longer valid: the account summary then
// signs the user out instead of reporting a load failure.
const AUTH_FAILURE_PATTERNS: readonly RegExp[] = [
  /\b(?:401|403)\b/,
  /token\s*(?:无效|失效|过期|invalid|expired)/i,
  /(?:令牌|登录态).*(?:无效|失效|过期)/,
  /\b(?:unauthorized|forbidden)\b/i,
];

export function isAuthFailureText(text: string): boolean {
  return AUTH_FAILURE_PATTERNS.some((pattern) => pattern.test(text));
}
