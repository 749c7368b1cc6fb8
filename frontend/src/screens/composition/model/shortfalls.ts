import type { TextLanguage } from '../../assets';
import { compositionText } from './language';

// A clip that went into its episode other than asked: its subtitles could not be made, or its
// re-encoding failed and the source clip went in as it is (at its own size, and without the
// subtitles it may have had). The run carries on with it and says so at its end.

export interface ClipShortfall {
  episode: string;
  file: string;
  /** Subtitles were asked for and the clip went in without them. */
  withoutSubtitles: boolean;
  /** The re-encoding failed: the source clip went in at its own size. */
  sourceSize: boolean;
}

const issueKey = (shortfall: ClipShortfall) =>
  shortfall.sourceSize
    ? shortfall.withoutSubtitles
      ? 'merge.shortfall.sourceSizeWithoutSubtitles'
      : 'merge.shortfall.sourceSize'
    : 'merge.shortfall.withoutSubtitles';

/** "EP01：GROUP02.mp4（未加字幕）、GROUP03.mp4（按原尺寸合入）；EP02：…", episodes in the order first met. */
export function shortfallList(language: TextLanguage, shortfalls: readonly ClipShortfall[]): string {
  const text = (key: string, vars?: Record<string, string | number>) => compositionText(language, key, vars);
  const byEpisode = new Map<string, string[]>();
  for (const shortfall of shortfalls) {
    const clip = text('merge.shortfall.clip', { file: shortfall.file, issue: text(issueKey(shortfall)) });
    byEpisode.set(shortfall.episode, [...(byEpisode.get(shortfall.episode) ?? []), clip]);
  }
  return [...byEpisode]
    .map(([episode, clips]) => text('merge.shortfall.episode', { episode, clips: clips.join(text('merge.shortfall.clipSeparator')) }))
    .join(text('merge.shortfall.episodeSeparator'));
}
