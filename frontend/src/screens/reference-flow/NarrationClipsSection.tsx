import { ImageOff, Play, RefreshCw, Square } from 'lucide-react';
import { useId } from 'react';
import { toast } from 'sonner';
import { useTranslation } from '../../i18n';
import { absoluteInProject } from '../../lib/recordPaths';
import { errorText } from '../../lib/errorText';
import { Badge, Button, Checkbox, cn, focusRing, Spinner } from '../../ui';
import { openVideoPlayer, pageUrlOf, type SectionScreenProps } from '../workspace';
import { ClipPoster } from './ClipPoster';
import {
  clipFileOf,
  ENV_FOLDER,
  isClipEligible,
  VIDEO_FOLDER,
  VIDEO_RESOLUTIONS,
  type ClipScene,
  type VideoResolution,
} from './model/clips';
import { narrationClipsDeps, serviceKeyOf, useNarrationClips, type NarrationClipsDeps } from './useNarrationClips';
import './model/language';

// The shot-clip section: every storyboard shot with its picture, audio and clip; run options, the
// video service of the chosen resolution, and a run over one shot or all eligible ones.

export interface NarrationClipsSectionProps extends SectionScreenProps<'narration-video-clips'> {
  /** The project's files, media commands and cloud; the build's own unless given. */
  deps?: NarrationClipsDeps;
  /** Opens the video player; the workspace's unless given. */
  playVideo?: typeof openVideoPlayer;
}

const fieldClass = cn(
  'h-8 rounded-md border border-border bg-card px-2 text-sm text-foreground shadow-xs',
  'disabled:cursor-not-allowed disabled:opacity-50',
  focusRing,
);

export function NarrationClipsSection({
  project,
  section,
  deps = narrationClipsDeps,
  playVideo = openVideoPlayer,
}: NarrationClipsSectionProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'reference-flow.clips.video' });
  const clips = useNarrationClips({ project, section, deps });
  const ids = { mode: useId(), target: useId(), shot: useId(), resolution: useId(), service: useId(), skip: useId() };
  const locked = clips.running || clips.loading;
  const { counts } = clips;

  const play = async (scene: ClipScene) => {
    const path = absoluteInProject(clips.projectPath, `${VIDEO_FOLDER}/${clipFileOf(scene.sceneId)}`);
    try {
      await playVideo({ source: path, localPath: path, isLocalFile: true, title: scene.sceneId, quiet: true });
    } catch (error) {
      toast.error(t('errors.play', { error: errorText(error) }));
    }
  };

  const card = (scene: ClipScene) => {
    const picture =
      scene.hasImage && clips.projectPath ? pageUrlOf(absoluteInProject(clips.projectPath, `${ENV_FOLDER}/${scene.imagePath}`)) : undefined;
    const eligible = isClipEligible(scene, clips.mode);
    return (
      <li key={scene.sceneId}>
        <article
          aria-label={scene.sceneId}
          data-testid="clip-card"
          className="flex flex-col gap-2 rounded-lg border border-border bg-card p-3"
        >
          <div className="flex items-center gap-2">
            <h3 className="text-sm font-semibold">{scene.sceneId}</h3>
            {scene.videoPath && <Badge>{t('status.done')}</Badge>}
          </div>
          <div className="grid grid-cols-2 gap-2">
            <div className="flex aspect-video items-center justify-center overflow-hidden rounded-md bg-muted">
              {picture ? (
                <img src={picture} alt="" className="size-full object-cover" />
              ) : (
                <span className="flex flex-col items-center gap-1 text-xs text-muted-foreground">
                  <ImageOff className="size-5" aria-hidden />
                  {t('noPicture')}
                </span>
              )}
            </div>
            {scene.videoPath && clips.projectPath && (
              <ClipPoster
                clipKey={`${scene.sceneId}:${clips.loadNumber}`}
                label={t('play', { id: scene.sceneId })}
                loadingLabel={t('posterLoading')}
                loadPoster={() => clips.loadPoster(scene.sceneId)}
                onPlay={() => void play(scene)}
              />
            )}
          </div>
          <p className="text-xs text-muted-foreground">
            {scene.audioPath ? t('audio', { name: scene.audioPath }) : t('noAudio')}
            {scene.durationSeconds !== null && ` · ${t('duration', { seconds: scene.durationSeconds })}`}
          </p>
          <p className="line-clamp-2 text-xs">{scene.prompt}</p>
          <Button size="sm" variant="outline" disabled={locked || !eligible} onClick={() => void clips.generate(scene.sceneId)}>
            {scene.videoPath ? t('regenerateOne') : t('generateOne')}
          </Button>
        </article>
      </li>
    );
  };

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="narration-clips-section">
      <div className="min-h-0 flex-1 overflow-y-auto p-5">
        <section aria-label={t('heading')} className="mb-4 flex flex-col gap-3 rounded-lg border border-border bg-card p-4">
          <div className="flex flex-wrap items-center gap-x-5 gap-y-3">
            <Field id={ids.mode} label={t('mode')}>
              <select
                id={ids.mode}
                value={clips.mode}
                disabled={locked}
                onChange={(e) => clips.setMode(e.target.value === 'story' ? 'story' : 'narration')}
                className={fieldClass}
              >
                <option value="narration">{t('modes.narration')}</option>
                <option value="story">{t('modes.story')}</option>
              </select>
            </Field>
            <Field id={ids.target} label={t('target')}>
              <select
                id={ids.target}
                value={clips.target}
                disabled={locked}
                onChange={(e) => clips.setTarget(e.target.value === 'single' ? 'single' : 'batch')}
                className={fieldClass}
              >
                <option value="batch">{t('targets.batch')}</option>
                <option value="single">{t('targets.single')}</option>
              </select>
            </Field>
            {clips.target === 'single' && (
              <Field id={ids.shot} label={t('shot')}>
                <select
                  id={ids.shot}
                  value={clips.chosen}
                  disabled={locked}
                  onChange={(e) => clips.setChosen(e.target.value)}
                  className={fieldClass}
                >
                  <option value="">—</option>
                  {clips.scenes.map((scene) => (
                    <option key={scene.sceneId} value={scene.sceneId}>
                      {scene.sceneId}
                    </option>
                  ))}
                </select>
              </Field>
            )}
            <Field id={ids.resolution} label={t('resolution')}>
              <select
                id={ids.resolution}
                value={clips.resolution}
                disabled={locked}
                onChange={(e) => clips.setResolution(e.target.value as VideoResolution)}
                className={fieldClass}
              >
                {VIDEO_RESOLUTIONS.map((value) => (
                  <option key={value} value={value}>
                    {value}
                  </option>
                ))}
              </select>
            </Field>
            <Field id={ids.service} label={t('service')}>
              <select
                id={ids.service}
                value={clips.option ? serviceKeyOf(clips.option) : ''}
                disabled={locked || clips.options.length === 0}
                onChange={(e) => clips.chooseService(e.target.value)}
                className={fieldClass}
              >
                {clips.options.length === 0 && <option value="">{t('noServices')}</option>}
                {clips.options.map((option) => (
                  <option key={serviceKeyOf(option)} value={serviceKeyOf(option)}>
                    {option.name}
                  </option>
                ))}
              </select>
            </Field>
            <div className="flex items-center gap-2">
              <Checkbox
                id={ids.skip}
                checked={clips.skipExisting}
                disabled={locked}
                onCheckedChange={(on) => clips.setSkipExisting(on === true)}
              />
              <label htmlFor={ids.skip} className="text-sm">
                {t('skipExisting')}
              </label>
            </div>
          </div>
          <div className="flex flex-wrap items-center gap-2">
            {clips.running ? (
              <Button variant="destructive" onClick={clips.stopRun}>
                <Square aria-hidden />
                {t('stop')}
              </Button>
            ) : (
              <Button onClick={() => void clips.generate()} disabled={locked || !clips.loaded}>
                <Play aria-hidden />
                {t('start')}
              </Button>
            )}
            <Button variant="outline" onClick={clips.reload} disabled={locked}>
              {clips.loading ? <Spinner /> : <RefreshCw aria-hidden />}
              {t('refresh')}
            </Button>
          </div>
          <p data-testid="clip-counts" className="text-xs text-muted-foreground">
            {t('counts', { n: counts.total, m: counts.eligible, g: counts.generated, p: counts.pending })}
          </p>
        </section>
        <div aria-busy={clips.loading || undefined}>
          {clips.loading && clips.scenes.length === 0 ? (
            <p role="status" className="py-12 text-center text-sm text-muted-foreground">
              {t('loadingList')}
            </p>
          ) : clips.loaded && clips.scenes.length === 0 ? (
            <p className="py-12 text-center text-sm text-muted-foreground">{t('empty')}</p>
          ) : (
            <ul aria-label={t('heading')} className="grid grid-cols-[repeat(auto-fill,minmax(18rem,1fr))] gap-3">
              {clips.scenes.map(card)}
            </ul>
          )}
        </div>
      </div>
    </div>
  );
}

function Field({ id, label, children }: { id: string; label: string; children: React.ReactNode }) {
  return (
    <div className="flex items-center gap-2">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      {children}
    </div>
  );
}
