import { RefreshCw, Sparkles, Upload } from 'lucide-react';
import { useId } from 'react';
import { toast } from 'sonner';
import { useTranslation } from '../../i18n';
import { errorText } from '../../lib/errorText';
import { Button, cn, focusRing, Spinner, ToggleGroup, ToggleGroupItem } from '../../ui';
import { DisplayFallbackNotice, imageModelKey, modelSelectPlaceholder, pickPaths, type SectionScreenProps } from '../workspace';
import { ImageReferenceArea } from './components/ImageReferenceArea';
import { ImageTaskCard } from './components/ImageTaskCard';
import { ImageTaskList } from './components/ImageTaskList';
import { IMAGE_RATIOS, IMAGE_REFERENCE_EXTENSIONS, type ImageMode } from './model/imageRecords';
import { useFreeImage } from './useFreeImage';
import './language';

// The free image section: a prompt, text or image to image with references, a ratio and a
// model on the left; the project's image tasks, newest first, on the right.

const PICK_OPTIONS = Object.freeze({
  multiple: true,
  directory: false,
  filters: [{ name: 'Images', extensions: [...IMAGE_REFERENCE_EXTENSIONS] }],
});

const pickedList = (answer: unknown): string[] =>
  (Array.isArray(answer) ? answer : [answer]).filter((path): path is string => typeof path === 'string' && path.trim() !== '');

const fieldClass = cn(
  'w-full rounded-md border border-border bg-card px-3 py-2 text-sm text-foreground shadow-xs',
  'placeholder:text-muted-foreground disabled:cursor-not-allowed disabled:opacity-50',
  focusRing,
);

export function FreeImageSection({ project, section }: SectionScreenProps<'free-image'>) {
  const { t } = useTranslation(undefined, { keyPrefix: 'freeImage' });
  const { t: tRoot } = useTranslation();
  const page = useFreeImage({ project, section });
  const { models } = page;
  const ids = {
    form: useId(),
    prompt: useId(),
    mode: useId(),
    ratio: useId(),
    model: useId(),
    modelNote: useId(),
    queue: useId(),
    settings: useId(),
  };

  const upload = async () => {
    try {
      const paths = pickedList(await pickPaths(PICK_OPTIONS));
      if (paths.length > 0) page.addReferences(paths, { switchMode: true });
    } catch (error) {
      toast.error(t('references.pickFailed', { error: errorText(error) }));
    }
  };

  const modelNote =
    models.problem?.kind === 'failed'
      ? t('settings.modelsFailed', { error: models.problem.error })
      : models.problem?.kind === 'empty'
        ? t('settings.modelsEmpty')
        : models.chosen?.description || '';
  const placeholder = models.isLoading ? modelSelectPlaceholder(true) : null;
  const summary = page.summary;

  return (
    <div className="grid gap-5 p-5 xl:grid-cols-[minmax(0,5fr)_minmax(0,6fr)]" data-testid="free-image-section">
      <section aria-labelledby={ids.form} className="flex min-w-0 flex-col gap-4 rounded-lg border border-border bg-card p-4">
        <h2 id={ids.form} className="sr-only">
          {t('form.heading')}
        </h2>
        <div className="flex flex-col gap-1.5">
          <label htmlFor={ids.prompt} className="text-sm font-medium">
            {t('form.promptLabel')}
          </label>
          <textarea
            id={ids.prompt}
            value={page.prompt}
            onChange={(event) => page.setPrompt(event.target.value)}
            placeholder={t('form.promptPlaceholder')}
            rows={7}
            className={cn(fieldClass, 'min-h-32 resize-y leading-relaxed')}
          />
        </div>

        <section aria-labelledby={ids.settings} className="flex flex-col gap-3 rounded-md border border-border p-3">
          <h3 id={ids.settings} className="text-sm font-semibold">
            {t('settings.heading')}
          </h3>
          <div className="flex flex-wrap items-center gap-2">
            <span id={ids.mode} className="min-w-20 text-sm font-medium">
              {t('settings.mode')}
            </span>
            <ToggleGroup
              type="single"
              value={page.mode}
              onValueChange={(value) => value && page.setMode(value as ImageMode)}
              aria-labelledby={ids.mode}
            >
              <ToggleGroupItem value="text_to_image">{t('settings.textToImage')}</ToggleGroupItem>
              <ToggleGroupItem value="image_to_image">{t('settings.imageToImage')}</ToggleGroupItem>
            </ToggleGroup>
          </div>
          <div className="flex flex-wrap items-center gap-2">
            <span id={ids.ratio} className="min-w-20 text-sm font-medium">
              {t('settings.ratio')}
            </span>
            <ToggleGroup
              type="single"
              value={page.aspectRatio}
              onValueChange={(value) => value && page.setAspectRatio(value)}
              aria-labelledby={ids.ratio}
            >
              {IMAGE_RATIOS.map((ratio) => (
                <ToggleGroupItem key={ratio} value={ratio} className="min-w-14 tabular-nums">
                  {ratio}
                </ToggleGroupItem>
              ))}
            </ToggleGroup>
          </div>
          <div className="flex flex-col gap-1.5">
            <label htmlFor={ids.model} className="text-sm font-medium">
              {t('settings.model')}
            </label>
            <select
              id={ids.model}
              value={models.chosenKey ?? ''}
              onChange={(event) => models.choose(event.target.value)}
              disabled={models.options.length === 0}
              title={t('settings.modelPicker')}
              aria-describedby={modelNote ? ids.modelNote : undefined}
              className={cn(fieldClass, 'h-9 py-1')}
            >
              {models.options.length === 0 ? (
                <option value="">
                  {placeholder ? tRoot(placeholder.key, { defaultValue: placeholder.defaultValue }) : t('settings.modelPicker')}
                </option>
              ) : (
                models.options.map((option) => (
                  <option key={imageModelKey(option)} value={imageModelKey(option)}>
                    {option.subtitle ? `${option.name}（${option.subtitle}）` : option.name}
                  </option>
                ))
              )}
            </select>
            {modelNote && (
              <p
                id={ids.modelNote}
                className={cn('text-xs', models.problem ? 'text-destructive' : 'text-muted-foreground')}
                role={models.problem ? 'alert' : undefined}
              >
                {modelNote}
              </p>
            )}
          </div>
        </section>

        {page.mode === 'text_to_image' && (
          // Picking pictures here switches to image to image, where the whole area shows.
          <Button variant="outline" size="sm" onClick={() => void upload()} className="self-start">
            <Upload aria-hidden />
            {t('references.upload')}
          </Button>
        )}
        {page.mode === 'image_to_image' && (
          <ImageReferenceArea
            references={page.references}
            onUpload={() => void upload()}
            onDrop={(paths) => page.addReferences(paths, { switchMode: false })}
            onPreview={page.previewReference}
            onRemove={(item) => page.removeReference(item.path)}
            onClear={page.clearReferences}
          />
        )}

        <Button onClick={() => void page.generate()} disabled={page.submitting} className="self-start">
          {page.submitting ? <Spinner /> : <Sparkles aria-hidden />}
          {page.submitting ? t('generate.running') : t('generate.button')}
        </Button>
      </section>

      <section aria-labelledby={ids.queue} className="flex min-w-0 flex-col gap-3 rounded-lg border border-border bg-card p-4">
        <div className="flex flex-wrap items-center gap-2">
          <h2 id={ids.queue} className="text-base font-semibold">
            {t('queue.heading')}
          </h2>
          <Button variant="outline" size="sm" className="ml-auto" onClick={() => void page.load()} disabled={page.loading}>
            {page.loading ? <Spinner /> : <RefreshCw aria-hidden />}
            {t('queue.refresh')}
          </Button>
        </div>
        <p className="text-xs text-muted-foreground" data-testid="image-task-summary" aria-live="polite">
          {t(summary.total === 1 ? 'queue.summaryOne' : 'queue.summary', {
            total: summary.total,
            succeeded: summary.succeeded,
            failed: summary.failed,
          })}
        </p>
        <DisplayFallbackNotice fallbacks={page.displayFallbacks} />
        {page.tasks.length === 0 ? (
          <p className="rounded-md border border-dashed border-border p-6 text-center text-sm text-muted-foreground">
            {page.loading ? t('queue.loading') : t('queue.empty')}
          </p>
        ) : (
          <ImageTaskList
            tasks={page.tasks}
            label={t('queue.heading')}
            renderCard={(task) => (
              <ImageTaskCard
                task={task}
                thumbnailUrl={page.thumbnailOf(task)}
                onPreview={() => page.preview(task)}
                onOpenLocation={() => void page.openLocation(task)}
                onLoadParameters={() => void page.loadParameters(task)}
              />
            )}
          />
        )}
      </section>
    </div>
  );
}
