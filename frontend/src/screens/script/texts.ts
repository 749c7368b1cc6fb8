import type { TFunction } from 'i18next';
import { errorText } from '../../lib/errorText';
import { thrownText } from '../../lib/thrownText';
import { englishNoun } from './model';

// Small helpers for the section's texts.

/** The text of a failure: a native rejection's text or an error's message. */
export const failureText = (error: unknown) => errorText(error) || thrownText(error);

export const filesText = (t: TFunction, n: number) => t(n === 1 ? 'script.list.fileCountOne' : 'script.list.fileCount', { n });

/** "3 个分集" / "3 episodes". */
export const episodesText = (t: TFunction, n: number) => t('script.renumber.episodes', { n, noun: englishNoun(n, 'episode') });

export const baseName = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? path;
