import { Sparkles } from 'lucide-react';
import { useId } from 'react';
import { toast } from 'sonner';
import { useTranslation } from '../../i18n';
import { errorText } from '../../lib/errorText';
import { projectStore } from '../../services/projects';
import { Button, cn, focusRing, Spinner, ToggleGroup, ToggleGroupItem } from '../../ui';
import { imageModelKey, modelSelectPlaceholder, openImagePreview, pageUrlOf, pickPaths, type SectionScreenProps } from '../workspace';
import { CoverResults } from './CoverResults';
import { coverFilePath, coverFolderPath } from './data/coverFiles';
import {
  COVER_ASPECT_RATIOS,
  COVER_IMAGE_EXTENSIONS,
  fileNameOf,
  type CoverAspectRatio,
  type CoverImage,
  type ImageSlot,
} from './model/cover';
import { UploadTile } from './UploadTile';
import { useCoverSection } from './useCoverSection';

// The cover section of every production flow: a title, a base picture and an optional reference
// cover become a cover picture in the project's results folder.

const PICK_OPTIONS = Object.freeze({
  multiple: false,
  directory: false,
  filters: [{ name: 'Images', extensions: [...COVER_IMAGE_EXTENSIONS] }],
});

const firstPath = (answer: unknown): string | null => {
  const path: unknown = Array.isArray(answer) ? answer[0] : answer;
  return typeof path === 'string' && path.trim() !== '' ? path : null;
};

const fieldClass = cn(
  'w-full rounded-md border border-border bg-card px-3 py-2 text-sm text-foreground shadow-xs',
  'placeholder:text-muted-foreground disabled:cursor-not-allowed disabled:opacity-50',
  focusRing,
);

export function CoverSection({ project, section }: SectionScreenProps<'cover'>) {
  const { t } = useTranslation(undefined, { keyPrefix: 'cover' });
  const { t: tRoot } = useTranslation();
  const cover = useCoverSection({ project, section });
  const { form, models, record } = cover;
  const ids = { title: useId(), prompt: useId(), model: useId(), modelNote: useId(), ratio: useId(), form: useId(), images: useId() };
  const busy = cover.generating;

  const pick = async (slot: ImageSlot) => {
    try {
      const path = firstPath(await pickPaths(PICK_OPTIONS));
      if (!path) return;
      const image: CoverImage = { path, name: fileNameOf(path), previewUrl: pageUrlOf(path) };
      cover.setImage(slot, image);
    } catch (error) {
      toast.error(t('images.pickFailed', { error: errorText(error) }));
    }
  };

  // The preview window says what went wrong itself; nothing more to tell here.
  const preview = (image: CoverImage | null, title: string) => {
    if (!image?.previewUrl) return;
    void openImagePreview({ source: image.previewUrl, title, localPath: image.path }).catch(() => undefined);
  };

  const latestPath = cover.covers[0] ? coverFilePath(record, cover.covers[0]) : '';
  const previewLatest = () => {
    if (!record || !latestPath) {
      toast.error(t('results.previewNotLoaded'));
      return;
    }
    const source = pageUrlOf(latestPath);
    if (source) void openImagePreview({ source, title: t('results.previewTitle'), localPath: latestPath }).catch(() => undefined);
  };

  const openFolder = async () => {
    const folder = coverFolderPath(record);
    if (!record || !folder) {
      toast.error(t('results.folderNotLoaded'));
      return;
    }
    try {
      await projectStore.openLocalPath(folder);
    } catch (error) {
      toast.error(t('results.openFolderFailed', { error: errorText(error) }));
    }
  };

  const placeholder = modelSelectPlaceholder(models.isLoading);
  const modelNote =
    models.problem?.kind === 'failed'
      ? t('generate.modelsFailed', { error: models.problem.error })
      : models.problem?.kind === 'empty'
        ? t('generate.modelsEmpty')
        : models.chosen?.description || '';

  const tile = (slot: ImageSlot) => {
    const image = form[slot];
    const texts = {
      title: t(`images.${slot}.title`),
      hint: t(`images.${slot}.hint`),
      pick: t(`images.${slot}.pick`),
      preview: t(`images.${slot}.preview`),
      remove: t(`images.${slot}.remove`),
    };
    return (
      <UploadTile
        testId={`cover-${slot}-tile`}
        texts={texts}
        image={image}
        disabled={busy}
        onPick={() => void pick(slot)}
        onPreview={() => preview(image, texts.preview)}
        onRemove={() => cover.setImage(slot, null)}
      />
    );
  };

  return (
    <div className="flex flex-col gap-5 p-5" data-testid="cover-section">
      <div className="grid gap-5 lg:grid-cols-2">
        <section aria-labelledby={ids.form} className="flex min-w-0 flex-col gap-4 rounded-lg border border-border bg-card p-4">
          <h2 id={ids.form} className="sr-only">
            {t('form.heading')}
          </h2>
          <div className="flex flex-col gap-1.5">
            <label htmlFor={ids.title} className="text-sm font-medium">
              {t('form.titleLabel')}
            </label>
            <input
              id={ids.title}
              type="text"
              value={form.title}
              onChange={(event) => cover.setTitle(event.target.value)}
              placeholder={t('form.titlePlaceholder')}
              className={cn(fieldClass, 'h-9 py-1')}
            />
          </div>
          <div className="flex flex-col gap-1.5">
            <label htmlFor={ids.prompt} className="text-sm font-medium">
              {t('form.promptLabel')}
            </label>
            <textarea
              id={ids.prompt}
              value={form.prompt}
              onChange={(event) => cover.setPrompt(event.target.value)}
              placeholder={t('form.promptPlaceholder')}
              rows={10}
              className={cn(fieldClass, 'min-h-40 resize-y leading-relaxed')}
            />
          </div>
          <section aria-labelledby={`${ids.form}-generate`} className="flex flex-col gap-3 rounded-md border border-border p-3">
            <h3 id={`${ids.form}-generate`} className="text-sm font-semibold">
              {t('generate.heading')}
            </h3>
            <div className="flex flex-col gap-1.5">
              <label htmlFor={ids.model} className="text-sm font-medium">
                {t('generate.model')}
              </label>
              <select
                id={ids.model}
                value={models.chosenKey ?? ''}
                onChange={(event) => models.choose(event.target.value)}
                disabled={busy || models.options.length === 0}
                aria-describedby={modelNote ? ids.modelNote : undefined}
                className={cn(fieldClass, 'h-9 py-1')}
              >
                {models.options.length === 0 ? (
                  <option value="">{tRoot(placeholder.key, { defaultValue: placeholder.defaultValue })}</option>
                ) : (
                  models.options.map((option) => (
                    <option key={imageModelKey(option)} value={imageModelKey(option)}>
                      {option.name}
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
            <div className="flex flex-col gap-1.5">
              <span id={ids.ratio} className="text-sm font-medium">
                {t('generate.ratio')}
              </span>
              <ToggleGroup
                type="single"
                value={form.aspectRatio}
                onValueChange={(value) => value && cover.setAspectRatio(value as CoverAspectRatio)}
                aria-labelledby={ids.ratio}
                disabled={busy}
                className="self-start"
              >
                {COVER_ASPECT_RATIOS.map((ratio) => (
                  <ToggleGroupItem key={ratio} value={ratio} className="min-w-16 tabular-nums">
                    {ratio}
                  </ToggleGroupItem>
                ))}
              </ToggleGroup>
            </div>
            <Button onClick={() => void cover.generate()} disabled={!cover.canGenerate} className="self-start">
              {busy ? <Spinner /> : <Sparkles aria-hidden />}
              {busy ? t('generate.running') : t('generate.button')}
            </Button>
          </section>
        </section>

        <section aria-labelledby={ids.images} className="flex min-w-0 flex-col gap-3">
          <h2 id={ids.images} className="sr-only">
            {t('images.heading')}
          </h2>
          {tile('base')}
          {tile('reference')}
        </section>
      </div>

      <CoverResults
        covers={cover.covers}
        latestUrl={latestPath ? pageUrlOf(latestPath) : undefined}
        onOpenFolder={() => void openFolder()}
        onPreview={previewLatest}
      />
    </div>
  );
}
