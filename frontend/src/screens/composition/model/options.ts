import { compositionText } from './language';
import type { TextLanguage } from '../../assets';

// The options of a merge run and how they follow the project and the interface language.

export interface MergeOptions {
  addSubtitles: boolean;
  subtitleFontSize: number;
  addLabel: boolean;
  labelText: string;
  labelFontSize: number;
  skipMerged: boolean;
}

export const LABEL_FONT_SIZE_MIN = 10;
export const LABEL_FONT_SIZE_MAX = 30;
export const DEFAULT_LABEL_FONT_SIZE = 16;
export const DEFAULT_SUBTITLE_FONT_SIZE = 24;
/** Subtitle text may take this share of the frame's width. */
export const SUBTITLE_MAX_WIDTH_RATIO = 0.9;

export interface VideoSize {
  width: number;
  height: number;
}

/** A portrait project: taller than wide. */
export const isPortraitSize = (size: VideoSize | null | undefined) => !!size && size.height > size.width;

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

/** The subtitle sizes offered: 10–20 for a portrait project, else 15–30. */
export const subtitleFontSizeChoices = (portrait: boolean) => (portrait ? range(10, 20) : range(15, 30));

/** A size the choices offer stays; any other becomes 12 (portrait) or 24. */
export function fittedSubtitleFontSize(size: number, portrait: boolean): number {
  return subtitleFontSizeChoices(portrait).includes(size) ? size : portrait ? 12 : 24;
}

/** The label text a language starts with. */
export const defaultLabelText = (language: TextLanguage) => compositionText(language, 'merge.options.labelDefault');

/** A label text still equal to one of the two defaults follows the interface language; an edited one stays. */
export function labelTextForLanguage(current: string, language: TextLanguage): string {
  const defaults = [defaultLabelText('zh'), defaultLabelText('en')];
  return defaults.includes(current) ? defaultLabelText(language) : current;
}

export const defaultMergeOptions = (language: TextLanguage): MergeOptions => ({
  addSubtitles: false,
  subtitleFontSize: DEFAULT_SUBTITLE_FONT_SIZE,
  addLabel: false,
  labelText: defaultLabelText(language),
  labelFontSize: DEFAULT_LABEL_FONT_SIZE,
  skipMerged: true,
});

/** The label a run burns in: the trimmed text with the option on, else none (""). */
export const runLabelText = (options: Pick<MergeOptions, 'addLabel' | 'labelText'>) => (options.addLabel ? options.labelText.trim() : '');
