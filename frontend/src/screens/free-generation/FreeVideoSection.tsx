import { Info, RefreshCw, Sparkles } from 'lucide-react';
import { useId, useState } from 'react';
import { toast } from 'sonner';
import { useTranslation } from '../../i18n';
import {
  Button,
  cn,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  focusRing,
  Spinner,
  ToggleGroup,
  ToggleGroupItem,
  Tooltip,
  TooltipContent,
  TooltipTrigger,
} from '../../ui';
import {
  mentionItemsOf,
  MentionTextarea,
  outputDurationChoices,
  ReferenceAreas,
  referenceLimitsOf,
  showsWhitelistArea,
  videoModelTooltip,
  DisplayFallbackNotice,
  type SectionScreenProps,
} from '../workspace';
import { VideoTaskCard } from './components/VideoTaskCard';
import { VIDEO_ASPECT_RATIOS, type VideoMode } from './model/videoRecords';
import { useFreeVideo, type FreeVideoDeps, type TaskEntry } from './useFreeVideo';
import './language';

// The free video section: a prompt with "@" mentions of the reference material, the mode,
// ratio, duration and model, the whitelist and reference areas, and the queue of the section's
// tasks with what each finished one offers.

const fieldClass = cn(
  'w-full rounded-md border border-border bg-card px-3 py-2 text-sm text-foreground shadow-xs',
  'placeholder:text-muted-foreground disabled:cursor-not-allowed disabled:opacity-50',
  focusRing,
);

export interface FreeVideoSectionProps extends SectionScreenProps<'free-video'> {
  /** Files, cloud and clock for tests; the live ones otherwise. */
  deps?: FreeVideoDeps;
}

export function FreeVideoSection({ project, section, screen, deps }: FreeVideoSectionProps) {
  const video = useFreeVideo({ project, section, deps });
  const { t } = video;
  const { t: tRoot } = useTranslation();
  const ids = { prompt: useId(), hint: useId(), mode: useId(), ratio: useId(), duration: useId(), model: useId(), queue: useId() };
  const [confirming, setConfirming] = useState<TaskEntry | null>(null);
  const model = video.model;
  const showWhitelist = showsWhitelistArea(model);
  const limits = referenceLimitsOf(model);
  const tooltip = videoModelTooltip(model);
  const erasing = video.erasing !== null;
  const canGenerate = !video.full && !!model && !erasing;

  const askErase = (entry: TaskEntry) => {
    const refusal = video.eraseRefusal(entry.view);
    if (refusal) toast.error(refusal);
    else setConfirming(entry);
  };

  return (
    <div className="grid gap-5 p-5 xl:grid-cols-[minmax(0,3fr)_minmax(0,2fr)]" data-testid="free-video-section">
      <section className="flex min-w-0 flex-col gap-4 rounded-lg border border-border bg-card p-4" aria-label={t('heading')}>
        <div className="flex flex-col gap-1.5">
          <label htmlFor={ids.prompt} className="text-sm font-medium">
            {t('form.promptLabel')}
          </label>
          <MentionTextarea
            id={ids.prompt}
            value={video.prompt}
            onValueChange={video.setPrompt}
            items={mentionItemsOf(video.references.lists, showWhitelist)}
            placeholder={t('form.promptPlaceholder')}
            aria-describedby={ids.hint}
            rows={5}
            className={cn(fieldClass, 'min-h-28 resize-y leading-relaxed')}
          />
          <p id={ids.hint} className="text-xs text-muted-foreground">
            {t('form.promptHint')}
          </p>
        </div>

        <div className="flex flex-wrap items-end gap-4">
          <div className="flex flex-col gap-1.5">
            <span id={ids.mode} className="text-sm font-medium">
              {t('form.mode')}
            </span>
            <ToggleGroup
              type="single"
              aria-labelledby={ids.mode}
              value={video.mode}
              onValueChange={(value) => value && video.setMode(value as VideoMode)}
            >
              <ToggleGroupItem value="reference_image">{t('form.modeReference')}</ToggleGroupItem>
              <ToggleGroupItem value="first_last_frames">{t('form.modeFrames')}</ToggleGroupItem>
            </ToggleGroup>
          </div>
          <div className="flex flex-col gap-1.5">
            <span id={ids.ratio} className="text-sm font-medium">
              {t('form.ratio')}
            </span>
            <ToggleGroup
              type="single"
              aria-labelledby={ids.ratio}
              value={video.aspectRatio}
              onValueChange={(value) => value && video.setAspectRatio(value)}
            >
              {VIDEO_ASPECT_RATIOS.map((ratio) => (
                <ToggleGroupItem key={ratio} value={ratio}>
                  {ratio}
                </ToggleGroupItem>
              ))}
            </ToggleGroup>
          </div>
          <div className="flex flex-col gap-1.5">
            <label htmlFor={ids.duration} className="text-sm font-medium">
              {t('form.duration')}
            </label>
            <select
              id={ids.duration}
              value={video.duration}
              onChange={(event) => video.setDuration(Number(event.target.value))}
              className={cn(fieldClass, 'h-9 py-1')}
            >
              {outputDurationChoices(video.range).map((seconds) => (
                <option key={seconds} value={seconds}>
                  {t('form.seconds', { n: seconds })}
                </option>
              ))}
            </select>
          </div>
          <div className="flex min-w-48 flex-col gap-1.5">
            <div className="flex items-center gap-1">
              <label htmlFor={ids.model} className="text-sm font-medium">
                {t('form.model')}
              </label>
              {model && (
                <Tooltip>
                  <TooltipTrigger asChild>
                    <button type="button" aria-label={t('form.limits')} className={cn('rounded text-muted-foreground', focusRing)}>
                      <Info aria-hidden className="size-4" />
                    </button>
                  </TooltipTrigger>
                  <TooltipContent>{tRoot(tooltip.key, { defaultValue: tooltip.defaultValue, ...tooltip.values })}</TooltipContent>
                </Tooltip>
              )}
            </div>
            <select
              id={ids.model}
              value={model?.name ?? ''}
              onChange={(event) => video.chooseModel(event.target.value)}
              disabled={video.models.options.length === 0}
              className={cn(fieldClass, 'h-9 py-1')}
            >
              {video.models.options.length === 0 ? (
                <option value="">{video.models.isLoading ? t('form.modelsLoading') : t('form.modelsEmpty')}</option>
              ) : (
                video.models.options.map((option) => (
                  <option key={`${option.task_code}::${option.name}`} value={option.name}>
                    {option.name}
                  </option>
                ))
              )}
            </select>
            {video.models.error && (
              <p role="alert" className="text-xs text-destructive">
                {t('form.modelsFailed', { error: video.models.error })}
              </p>
            )}
          </div>
        </div>

        <ReferenceAreas
          references={video.references}
          project={project}
          showWhitelist={showWhitelist}
          limits={{ images: limits.maxImages, videos: limits.maxVideos, audios: limits.maxAudios }}
          showProjectAssets={screen.projectAssetButtons}
        />

        <Button className="self-start" onClick={() => void video.generate()} disabled={!canGenerate}>
          <Sparkles aria-hidden />
          {t('generate.button')}
        </Button>
      </section>

      <section aria-labelledby={ids.queue} className="flex min-w-0 flex-col gap-3 rounded-lg border border-border bg-card p-4">
        <div className="flex items-center justify-between gap-2">
          <h2 id={ids.queue} className="text-sm font-semibold">
            {t('queue.heading')}
          </h2>
          <Button size="sm" variant="outline" onClick={() => void video.refresh()} disabled={video.loading}>
            {video.loading ? <Spinner /> : <RefreshCw aria-hidden />}
            {t('queue.refresh')}
          </Button>
        </div>
        <p className="text-xs text-muted-foreground" aria-live="polite">
          {t(video.summary.total === 1 ? 'queue.summaryOne' : 'queue.summary', video.summary)}
        </p>
        <DisplayFallbackNotice fallbacks={video.displayFallbacks} />
        {video.tasks.length === 0 ? (
          <p className="py-6 text-center text-sm text-muted-foreground">{t('queue.empty')}</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {video.tasks.map((entry) => {
              const clip = video.posterVideoOf(entry.view);
              return (
                <VideoTaskCard
                  key={entry.fileName}
                  view={entry.view}
                  erasing={video.erasing === entry.view.taskId}
                  eraseDisabled={erasing}
                  posterUrl={clip ? video.posters.urlOf(clip) : null}
                  onPosterWanted={clip ? () => video.posters.request(clip) : undefined}
                  onPlay={() => void video.play(entry.view.taskId)}
                  onOpenLocation={() => void video.openLocation(entry.view)}
                  onErase={() => askErase(entry)}
                  onLoadParameters={() => video.loadParameters(entry.record)}
                />
              );
            })}
          </ul>
        )}
      </section>

      <Dialog open={confirming !== null} onOpenChange={(open) => !open && setConfirming(null)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t('erase.confirmTitle')}</DialogTitle>
            <DialogDescription asChild>
              <div className="flex flex-col gap-1">
                <span>{t('erase.confirm1', { stamp: confirming?.view.stamp ?? '' })}</span>
                <span>{t('erase.confirm2')}</span>
                <span>{t('erase.confirm3')}</span>
              </div>
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => setConfirming(null)}>
              {t('erase.cancel')}
            </Button>
            <Button
              onClick={() => {
                const entry = confirming;
                setConfirming(null);
                if (entry) void video.erase(entry);
              }}
            >
              {t('erase.confirmOk')}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}
