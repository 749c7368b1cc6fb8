import { describe, expect, it } from 'vitest';
import {
  defaultMergeOptions,
  fittedSubtitleFontSize,
  isPortraitSize,
  labelTextForLanguage,
  runLabelText,
  subtitleFontSizeChoices,
} from './options';

describe('merge options', () => {
  it('offers 10–20 for portrait projects and 15–30 otherwise; other sizes reset to 12 or 24', () => {
    expect(isPortraitSize({ width: 1080, height: 1920 })).toBe(true);
    expect(isPortraitSize({ width: 1080, height: 1080 })).toBe(false);
    expect([subtitleFontSizeChoices(true).at(0), subtitleFontSizeChoices(true).at(-1)]).toEqual([10, 20]);
    expect([subtitleFontSizeChoices(false).at(0), subtitleFontSizeChoices(false).at(-1)]).toEqual([15, 30]);
    expect([
      fittedSubtitleFontSize(24, true),
      fittedSubtitleFontSize(20, true),
      fittedSubtitleFontSize(12, false),
      fittedSubtitleFontSize(30, false),
    ]).toEqual([12, 20, 24, 30]);
  });

  it('starts with the defaults of the interface language', () => {
    expect(defaultMergeOptions('zh')).toEqual({
      addSubtitles: false,
      subtitleFontSize: 24,
      addLabel: false,
      labelText: '故事纯属虚构 无不良引导',
      labelFontSize: 16,
      skipMerged: true,
    });
  });

  it('the label text follows the interface language only while it is a default', () => {
    expect(labelTextForLanguage('故事纯属虚构 无不良引导', 'en')).toBe('Fictional story. No harmful guidance.');
    expect(labelTextForLanguage('Fictional story. No harmful guidance.', 'zh')).toBe('故事纯属虚构 无不良引导');
    expect(labelTextForLanguage('故事纯属虚构: 100%', 'en')).toBe('故事纯属虚构: 100%');
  });

  it('burns no label when the option is off or the text is blank', () => {
    expect(runLabelText({ addLabel: true, labelText: '  Hi  ' })).toBe('Hi');
    expect(runLabelText({ addLabel: true, labelText: '   ' })).toBe('');
    expect(runLabelText({ addLabel: false, labelText: 'Hi' })).toBe('');
  });
});
