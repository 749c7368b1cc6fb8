// Remotely maintained texts (release notes) may carry both languages in one text:
// "[zh]…[/zh]" and "[en]…[/en]", anywhere and across lines. One language's part is picked, the
// other's standing in when it is empty; a text without markers is returned as it is.
export function pickLocalizedText(text: string | null | undefined, language: 'en' | 'zh'): string {
  if (!text) return '';
  const zh = /\[zh\]([\s\S]*?)\[\/zh\]/.exec(text);
  const en = /\[en\]([\s\S]*?)\[\/en\]/.exec(text);
  if (!zh && !en) return text;
  const zhPart = zh ? zh[1].trim() : '';
  const enPart = en ? en[1].trim() : '';
  return language === 'en' ? enPart || zhPart : zhPart || enPart;
}
