import { FolderOpen, Play, RefreshCw, Square } from 'lucide-react';
import { useId, useState } from 'react';
import { toast } from 'sonner';
import { useTranslation, useUiLanguage } from '../../i18n';
import { errorText } from '../../lib/errorText';
import { useScrollMemory } from '../../lib/useScrollMemory';
import { Badge, Button, Checkbox, CheckboxField, cn, focusRing, Spinner } from '../../ui';
import { DisplayFallbackNotice, languageMode, openVideoPlayer, useVideoClipModelOptions, type SectionScreenProps } from '../workspace';
import { EpisodeList } from './EpisodeList';
import { MergedResultCard } from './MergedResultCard';
import { ALL_EPISODES, clipKey, CUSTOM_SELECTION, isEpisodeFullySelected } from './model/selection';
import { clipLabel, MERGED_FOLDER, mergedPlaylist, type CompositionSourceMode, type EpisodeEntry } from './model/episodes';
import { LABEL_FONT_SIZE_MAX, LABEL_FONT_SIZE_MIN, subtitleFontSizeChoices } from './model/options';
import { inProject, mergeListMemoryKey, useVideoMergeSection, type VideoMergeDeps } from './useVideoMergeSection';
import { videoMergeDeps } from './videoMergeDeps';
import './model/language';

// The episode merge section: the clips of a project by episode with their boxes, the run options,
// the merge with its stop, and the merged episodes to play.

export interface VideoMergeSectionProps extends SectionScreenProps<'episode-composition'> {
  /** Reading the clip list and running merges; the build's own unless given. */
  deps?: VideoMergeDeps;
}

const fieldClass = cn(
  'h-8 rounded-md border border-border bg-card px-2 text-sm text-foreground shadow-xs',
  'disabled:cursor-not-allowed disabled:opacity-50',
  focusRing,
);

export function VideoMergeSection({ project, section, screen, deps = videoMergeDeps }: VideoMergeSectionProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'composition' });
  const { uiLanguage } = useUiLanguage();
  const language = languageMode(uiLanguage);
  const mode: CompositionSourceMode = screen.sourceMode ?? 'episode-groups';
  const models = useVideoClipModelOptions({ enabled: mode === 'episode-groups' });
  const merge = useVideoMergeSection({ project, section, mode, deps, models });
  const { options, merging } = merge;
  const locked = merging;
  const ids = { choose: useId(), subtitleSize: useId(), labelText: useId(), labelSize: useId(), options: useId() };

  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const attachScrollMemory = useScrollMemory(mergeListMemoryKey(project.id, section.id));

  const projectPath = merge.record?.projectPath?.trim() ?? '';

  const play = async (episode: string) => {
    if (!projectPath) {
      toast.error(t('merge.play.noProjectPath'));
      return;
    }
    const playlist = mergedPlaylist(merge.entries, episode);
    const items = playlist.items.map((item) => {
      const path = inProject(projectPath, `${MERGED_FOLDER}/${item.file}`);
      return { source: path, localPath: path, isLocalFile: true, title: t('merge.play.title', { episode: item.episode }) };
    });
    const chosen = items[playlist.index];
    try {
      await openVideoPlayer({ ...chosen, playlistItems: items, currentIndex: playlist.index, quiet: true });
    } catch (error) {
      toast.error(t('merge.play.failed', { error: errorText(error) }));
    }
  };

  const renderCard = (entry: EpisodeEntry) => {
    const full = isEpisodeFullySelected(entry, merge.selection);
    const boxId = `${ids.choose}-${entry.episode}`;
    return (
      <article
        className="flex flex-col gap-3 rounded-lg border border-border bg-card p-3"
        data-testid="episode-card"
        data-episode={entry.episode}
        aria-labelledby={boxId}
      >
        <div className="flex flex-wrap items-center gap-2">
          <Checkbox
            id={`${boxId}-box`}
            checked={full}
            disabled={locked}
            onCheckedChange={(checked) => merge.toggleEpisode(entry.episode, checked === true)}
            aria-labelledby={boxId}
          />
          <label id={boxId} htmlFor={`${boxId}-box`} className="text-sm font-semibold">
            {entry.episode}
          </label>
          <Badge variant={entry.merged ? 'default' : 'secondary'}>{entry.merged ? t('screen.merged') : t('screen.notMerged')}</Badge>
        </div>
        <div className="flex flex-wrap items-start gap-4">
          <ul aria-label={t('screen.episodeClips', { episode: entry.episode })} className="flex min-w-0 flex-1 flex-wrap gap-x-4 gap-y-2">
            {entry.files.map((file) => {
              const label = clipLabel(language, file);
              return (
                <li key={file} className="flex items-center gap-1.5 text-sm" title={file}>
                  <Checkbox
                    checked={merge.selection.clips[clipKey(entry.episode, file)] === true}
                    disabled={locked}
                    onCheckedChange={(checked) => merge.toggleClip(entry.episode, file, checked === true)}
                    aria-label={t('screen.clipBox', { episode: entry.episode, clip: label })}
                  />
                  <span aria-hidden>{label}</span>
                </li>
              );
            })}
          </ul>
          {entry.merged && entry.mergedFile && projectPath && (
            <MergedResultCard
              projectPath={projectPath}
              episode={entry.episode}
              fileName={entry.mergedFile}
              onPlay={() => void play(entry.episode)}
            />
          )}
        </div>
      </article>
    );
  };

  const choice = merge.selectionMode;
  const sizes = subtitleFontSizeChoices(merge.portrait);

  return (
    <div ref={attachScrollMemory} className="flex h-full min-h-0 flex-col" data-testid="video-merge-section">
      <div ref={setScroller} data-scroll-preserve-id="group-list" className="min-h-0 flex-1 overflow-y-auto p-5">
        <section aria-labelledby={ids.options} className="mb-4 flex flex-col gap-3 rounded-lg border border-border bg-card p-4">
          <h2 id={ids.options} className="text-sm font-semibold">
            {t('screen.optionsHeading')}
          </h2>
          <div className="flex flex-wrap items-center gap-x-5 gap-y-3">
            <div className="flex items-center gap-2">
              <label htmlFor={ids.choose} className="text-sm font-medium">
                {t('merge.chooseEpisodes')}
              </label>
              <select
                id={ids.choose}
                value={choice}
                disabled={locked || merge.entries.length === 0}
                onChange={(event) => merge.chooseMode(event.target.value)}
                className={fieldClass}
              >
                <option value={ALL_EPISODES}>{t('merge.allEpisodes')}</option>
                {merge.entries.map((entry) => (
                  <option key={entry.episode} value={entry.episode}>
                    {entry.episode}
                  </option>
                ))}
                <option value={CUSTOM_SELECTION} disabled>
                  {t('merge.customSelection')}
                </option>
              </select>
            </div>
            <CheckboxField
              label={t('merge.options.addSubtitles')}
              checked={options.addSubtitles}
              disabled={locked}
              onChange={(on) => merge.setOption('addSubtitles', on)}
            />
            <div className="flex items-center gap-2">
              <label htmlFor={ids.subtitleSize} className="text-sm">
                {t('merge.options.subtitleFontSize')}
              </label>
              <select
                id={ids.subtitleSize}
                value={options.subtitleFontSize}
                disabled={locked}
                onChange={(event) => merge.setOption('subtitleFontSize', Number(event.target.value))}
                className={fieldClass}
              >
                {sizes.map((size) => (
                  <option key={size} value={size}>
                    {size}
                  </option>
                ))}
              </select>
            </div>
            <CheckboxField
              label={t('merge.options.skipMerged')}
              checked={options.skipMerged}
              disabled={locked}
              onChange={(on) => merge.setOption('skipMerged', on)}
            />
          </div>
          <div className="flex flex-wrap items-center gap-x-5 gap-y-3">
            <CheckboxField
              label={t('merge.options.addLabel')}
              checked={options.addLabel}
              disabled={locked}
              onChange={(on) => merge.setOption('addLabel', on)}
            />
            <div className="flex min-w-64 flex-1 items-center gap-2">
              <label htmlFor={ids.labelText} className="shrink-0 text-sm">
                {t('merge.options.labelText')}
              </label>
              <input
                id={ids.labelText}
                type="text"
                value={options.labelText}
                disabled={locked}
                onChange={(event) => merge.setOption('labelText', event.target.value)}
                className={cn(fieldClass, 'min-w-0 flex-1')}
              />
            </div>
            <div className="flex items-center gap-2">
              <label htmlFor={ids.labelSize} className="text-sm">
                {t('merge.options.labelFontSize')}
              </label>
              <input
                id={ids.labelSize}
                type="number"
                min={LABEL_FONT_SIZE_MIN}
                max={LABEL_FONT_SIZE_MAX}
                value={options.labelFontSize}
                disabled={locked}
                onChange={(event) => {
                  const size = Number(event.target.value);
                  if (Number.isFinite(size)) merge.setOption('labelFontSize', size);
                }}
                className={cn(fieldClass, 'w-20 tabular-nums')}
              />
            </div>
          </div>
          <div className="flex flex-wrap items-center gap-2">
            {merging ? (
              <Button variant="destructive" onClick={merge.stopMerge}>
                <Square aria-hidden />
                {t('merge.actions.stop')}
              </Button>
            ) : (
              <Button onClick={() => void merge.startMerge()} disabled={!merge.loaded || merge.loading}>
                <Play aria-hidden />
                {t('merge.actions.start')}
              </Button>
            )}
            <Button variant="outline" onClick={merge.reload} disabled={locked || merge.loading}>
              {merge.loading ? <Spinner /> : <RefreshCw aria-hidden />}
              {t('merge.actions.refresh')}
            </Button>
            <Button variant="outline" onClick={() => void merge.openMergedFolder()} disabled={locked}>
              <FolderOpen aria-hidden />
              {t('merge.actions.openFolder')}
            </Button>
          </div>
        </section>

        <h2 className="mb-2 text-sm font-semibold">{t('screen.listHeading')}</h2>
        <DisplayFallbackNotice fallbacks={merge.displayFallbacks} />
        <div aria-busy={merge.loading || undefined}>
          {merge.loading && merge.entries.length === 0 ? (
            <p role="status" className="py-12 text-center text-sm text-muted-foreground">
              {t('screen.loading')}
            </p>
          ) : merge.loaded && merge.entries.length === 0 ? (
            <p className="py-12 text-center text-sm text-muted-foreground">{t('merge.list.emptyFolder')}</p>
          ) : (
            <EpisodeList entries={merge.entries} label={t('screen.listHeading')} scroller={scroller} renderCard={renderCard} />
          )}
        </div>
        <p data-testid="merge-counts" className="mt-3 text-xs text-muted-foreground">
          {t('merge.counts', {
            files: t('merge.count.videoFiles', { count: merge.counts.files }),
            episodes: t('merge.count.episodes', { count: merge.counts.episodes }),
            m: merge.counts.merged,
          })}
        </p>
      </div>
    </div>
  );
}
