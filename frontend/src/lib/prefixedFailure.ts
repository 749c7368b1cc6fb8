// A failure told in the page's words around the native side's text ("打开项目目录失败：{{error}}").
// Native texts often begin with the same words already ("打开项目目录失败: 项目不存在"); then they
// are said once: "打开项目目录失败：项目不存在", not "打开项目目录失败：打开项目目录失败: 项目不存在".
const MARK = '\u0000';
const SEPARATORS = /^[\s:：]+|[\s:：]+$/gu;

/** `format` places the detail in the page's text; `detail` is the native text. */
export function prefixedFailure(format: (detail: string) => string, detail: string): string {
  const template = format(MARK);
  const at = template.indexOf(MARK);
  const prefix = at > 0 ? template.slice(0, at).replace(SEPARATORS, '') : '';
  if (prefix === '' || !detail.startsWith(prefix)) return format(detail);
  const rest = detail.slice(prefix.length);
  // Only whole words: "打开项目目录失败：…" is the same prefix, "打开项目目录失败次数…" is not.
  if (rest !== '' && !/^[\s:：]/u.test(rest)) return format(detail);
  const own = rest.replace(SEPARATORS, '');
  // The native text is those words alone: they say it all.
  return own === '' ? detail : format(own);
}
