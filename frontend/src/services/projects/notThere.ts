import { errorText } from '../../lib/errorText';

// "Not there" is one exact answer of the project store: the text with which the native side
// refuses to read a project file that does not exist, in either interface language, followed by
// ": " and the path it was asked for. Nothing else counts: "项目不存在" (no such project), a path
// that happens to contain "not found", a locked file, a link loop or any other failure is an error
// that the caller reports. The test stores answer with the same text (`projectFileNotThere`).

const NOT_THERE_TEXTS = ['项目文本文件不存在', 'The project text file does not exist'] as const;

/** True only for the store's answer "this project file does not exist". */
export function isProjectFileNotThere(error: unknown): boolean {
  const text = errorText(error);
  return NOT_THERE_TEXTS.some((prefix) => text === prefix || text.startsWith(`${prefix}: `));
}

/** The store's answer for a project file that is not there (for stores that stand in for it). */
export function projectFileNotThere(relativePath: string, language?: string): Error {
  const english = (language ?? '').trim().toLowerCase().startsWith('en');
  return new Error(`${english ? NOT_THERE_TEXTS[1] : NOT_THERE_TEXTS[0]}: ${relativePath}`);
}
