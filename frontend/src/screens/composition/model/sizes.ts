import { compositionText } from './language';
import type { VideoSize } from './options';
import type { TextLanguage } from '../../assets';

// Every clip of an episode is re-encoded to one size before the clips are joined, so the clips
// chosen for an episode must already share it: a stray size stops the run before anything is
// written rather than stretching one clip.

export interface ClipSizeProbe {
  file: string;
  width: number;
  height: number;
}

export type EpisodeSizeCheck = { ok: true; size: VideoSize } | { ok: false; message: string };

/** The episode's common size (rounded), or the text that stops the run. */
export function episodeTargetSize(language: TextLanguage, episode: string, probes: readonly ClipSizeProbe[]): EpisodeSizeCheck {
  const groups = new Map<string, { size: VideoSize; files: string[] }>();
  for (const probe of probes) {
    const width = Math.round(probe.width);
    const height = Math.round(probe.height);
    if (!Number.isFinite(width) || !Number.isFinite(height) || width <= 0 || height <= 0) {
      return { ok: false, message: compositionText(language, 'merge.probe.unreadable', { episode, file: probe.file }) };
    }
    const key = `${width}x${height}`;
    const group = groups.get(key) ?? { size: { width, height }, files: [] };
    group.files.push(probe.file);
    groups.set(key, group);
  }
  const sizes = [...groups.values()];
  if (sizes.length === 1) return { ok: true, size: sizes[0].size };
  if (sizes.length === 0) return { ok: false, message: compositionText(language, 'merge.run.noSelection') };
  const text = (key: string) => compositionText(language, `merge.probe.${key}`);
  const listed = sizes
    .map(({ size, files }) =>
      compositionText(language, 'merge.probe.mixedSize', {
        width: size.width,
        height: size.height,
        files: files.join(text('fileSeparator')),
      }),
    )
    .join(text('sizeSeparator'));
  return { ok: false, message: `${compositionText(language, 'merge.probe.mixed', { episode })}${listed}` };
}

/** The text of a probe that failed. */
export const probeFailedText = (language: TextLanguage, episode: string, file: string, error: string) =>
  compositionText(language, 'merge.probe.failed', { episode, file, error });
