// The text a language model wrote, without the wrapping it often adds around the part asked
// for: a fenced code block, a label such as "优化后的视频Prompt：", a heading line "提示词".

// A language word counts only on the fence's own line.
const FENCED = /```(?:[ \t]*[\w+#.-]*[ \t]*\r?\n)?([\s\S]*?)```/;
const LABEL_PREFIX = '(?:优化后的?|改写后的?)?(?:视频)?\\s*';
const LEADING_LABEL = new RegExp(`^${LABEL_PREFIX}(?:prompt|提示词|正文)\\s*[:：]`, 'i');
const LEADING_RESULT = /^(?:优化结果|最终结果|输出内容)\s*[:：]/;
const HEADING_LINE = new RegExp(`^${LABEL_PREFIX}(?:prompt|提示词|正文|结果)$`, 'i');

export function cleanModelOutputText(text: unknown): string {
  let cleaned = typeof text === 'string' ? text.trim() : '';
  if (!cleaned) return '';
  const fenced = FENCED.exec(cleaned);
  if (fenced) cleaned = fenced[1].trim();
  cleaned = cleaned.replace(LEADING_LABEL, '').trim();
  cleaned = cleaned.replace(LEADING_RESULT, '').trim();

  const lines = cleaned.split(/\r?\n/).map((line) => line.trimEnd());
  const dropBlank = () => {
    while (lines.length && !lines[0].trim()) lines.shift();
  };
  dropBlank();
  while (lines.length && HEADING_LINE.test(lines[0].trim())) {
    lines.shift();
    dropBlank();
  }
  return lines.join('\n').trim();
}
