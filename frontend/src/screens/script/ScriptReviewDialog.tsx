import { ChevronDown, FileText, Languages, Scissors, Sparkles } from 'lucide-react';
import { useDeferredValue, useEffect, useId, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useUiLanguage } from '../../i18n';
import {
  Button,
  cn,
  Collapsible,
  CollapsibleContent,
  CollapsibleTrigger,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  focusRing,
  Input,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Spinner,
} from '../../ui';
import { MarkedTextArea } from './MarkedTextArea';
import {
  countText,
  languageOfTag,
  MAX_SPLIT_LENGTH,
  measureScriptText,
  MIN_SPLIT_LENGTH,
  SPLIT_LENGTH_STEP,
  unitText,
  type SplitMode,
} from './model';
import { baseName } from './texts';
import { TranslationDialog } from './TranslationDialog';
import type { ScriptReviewController } from './useScriptReview';

// The review of a new script before it is split: for a file three steps (the file, optional
// processing, the split method) and a summary; for typed text a select of the split method.
// The text is edited in place with its markers highlighted.

export function ScriptReviewDialog({ review }: { review: ScriptReviewController }) {
  const { t } = useTranslation();
  const { state } = review;
  const fromFile = state.sourcePath !== '';
  const busy = review.taskRunning || review.reading;
  const blank = !state.text.trim();
  const noMode = fromFile && !state.mode;
  const applyBlocked = busy || blank || noMode;
  // Why Apply is held back, shown beside it (a run in progress shows its own spinner).
  const reasonsId = useId();
  const reasons = [blank && t('script.review.needText'), noMode && t('script.review.chooseMode')].filter((reason): reason is string =>
    Boolean(reason),
  );

  return (
    <Dialog open={state.open} onOpenChange={(open) => !open && review.cancel()}>
      <DialogContent
        className="w-[min(68rem,calc(100vw-2rem))] max-h-[94vh] gap-3"
        onEscapeKeyDown={(event) => review.taskRunning && event.preventDefault()}
      >
        <DialogHeader>
          <DialogTitle>{t(fromFile ? 'script.review.fileTitle' : 'script.review.textTitle')}</DialogTitle>
          <DialogDescription>{t('script.review.description')}</DialogDescription>
        </DialogHeader>
        <div className="grid min-h-0 gap-4 md:grid-cols-[20rem_minmax(0,1fr)]">
          <div className="flex min-w-0 flex-col gap-3">
            {fromFile ? <FileSteps review={review} /> : <TypedTextControls review={review} />}
          </div>
          <div className="flex min-w-0 flex-col gap-2">
            <StatusMessage text={state.message} success={state.messageSuccess} />
            <MarkedTextArea
              aria-label={t('script.review.textLabel')}
              placeholder={t('script.review.textPlaceholder')}
              value={state.text}
              onValueChange={review.editText}
              readOnly={review.taskRunning}
              className="h-[min(60vh,34rem)]"
            />
            <MarkerLegend />
          </div>
        </div>
        <DialogFooter className="items-center">
          {reasons.length > 0 && (
            <p id={reasonsId} className="mr-auto flex flex-wrap gap-x-3 text-sm text-amber-700 dark:text-amber-400">
              {reasons.map((reason) => (
                <span key={reason}>{reason}</span>
              ))}
            </p>
          )}
          <Button variant="outline" onClick={review.cancel} disabled={review.taskRunning}>
            {t('script.review.cancel')}
          </Button>
          <Button onClick={() => void review.apply()} disabled={applyBlocked} aria-describedby={reasons.length > 0 ? reasonsId : undefined}>
            {review.applying && <Spinner />}
            {t(state.appendMode ? 'script.review.appendApply' : 'script.review.apply')}
          </Button>
        </DialogFooter>
        <TranslationDialog review={review} />
      </DialogContent>
    </Dialog>
  );
}

function StepCard({ n, title, badge, children }: { n: number; title: string; badge?: string; children: ReactNode }) {
  return (
    <section aria-label={title} className="flex flex-col gap-2 rounded-md border border-border bg-background p-3">
      <h3 className="flex items-center gap-2 text-sm font-semibold">
        <span aria-hidden className="flex size-5 items-center justify-center rounded-full bg-primary text-xs text-primary-foreground">
          {n}
        </span>
        {title}
        {badge && <span className="rounded-full bg-muted px-2 py-0.5 text-xs font-normal text-muted-foreground">{badge}</span>}
      </h3>
      {children}
    </section>
  );
}

function FileSteps({ review }: { review: ScriptReviewController }) {
  const { t } = useTranslation();
  const { state } = review;
  return (
    <>
      <StepCard n={1} title={t('script.review.currentScript')}>
        <div className="flex items-start gap-2">
          <FileText aria-hidden className="mt-0.5 size-4 shrink-0 text-muted-foreground" />
          <div className="min-w-0">
            <p className="truncate text-sm font-medium">{baseName(state.sourcePath)}</p>
            <p className="text-xs break-all text-muted-foreground">{state.sourcePath}</p>
          </div>
        </div>
        <Button
          size="sm"
          variant="outline"
          className="self-start"
          onClick={() => void review.startFromFile(state.appendMode)}
          disabled={review.taskRunning || review.reading}
        >
          {t('script.review.changeFile')}
        </Button>
      </StepCard>
      <ProcessingPanel review={review} step={2} />
      <StepCard n={3} title={t('script.review.splitMethod')}>
        <ModeCards review={review} />
        <ModeControls review={review} />
      </StepCard>
      <Summary review={review} />
    </>
  );
}

function TypedTextControls({ review }: { review: ScriptReviewController }) {
  const { t } = useTranslation();
  const labelId = useId();
  const { state } = review;
  return (
    <>
      <div className="flex flex-col gap-1.5 rounded-md border border-border bg-background p-3">
        <span id={labelId} className="text-sm font-semibold">
          {t('script.review.splitMethod')}
        </span>
        <Select value={state.mode || undefined} onValueChange={(value) => review.setMode(value as SplitMode)} disabled={review.taskRunning}>
          <SelectTrigger aria-labelledby={labelId}>
            <SelectValue placeholder={t('script.review.methodNone')} />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="episode">{t('script.review.byEpisode')}</SelectItem>
            <SelectItem value="length">{t('script.review.byLength')}</SelectItem>
          </SelectContent>
        </Select>
        <ModeControls review={review} />
      </div>
      <ProcessingPanel review={review} />
      <Summary review={review} />
    </>
  );
}

function ModeCards({ review }: { review: ScriptReviewController }) {
  const { t } = useTranslation();
  const name = useId();
  const cards: { mode: SplitMode; title: string; hint: string }[] = [
    { mode: 'episode', title: t('script.review.byEpisode'), hint: t('script.review.byEpisodeHint') },
    { mode: 'length', title: t('script.review.byLength'), hint: t('script.review.byLengthHint') },
  ];
  return (
    <fieldset className="flex flex-col gap-2" disabled={review.taskRunning}>
      <legend className="sr-only">{t('script.review.splitMethod')}</legend>
      {cards.map((card) => (
        <label
          key={card.mode}
          className={cn(
            'flex cursor-pointer items-start gap-2 rounded-md border border-border bg-card p-2.5',
            'has-[:checked]:border-primary has-[:checked]:bg-primary/10',
            'has-[:focus-visible]:ring-2 has-[:focus-visible]:ring-ring',
          )}
        >
          <input
            type="radio"
            name={name}
            value={card.mode}
            checked={review.state.mode === card.mode}
            onChange={() => review.setMode(card.mode)}
            className="mt-1 accent-[var(--qv-primary)] outline-none"
          />
          <span className="flex flex-col">
            <span className="text-sm font-medium">{card.title}</span>
            <span className="text-xs text-muted-foreground">{card.hint}</span>
          </span>
        </label>
      ))}
    </fieldset>
  );
}

// The split buttons of the chosen mode; the length between "每" and "{u}插入分割标记".
function ModeControls({ review }: { review: ScriptReviewController }) {
  const { t } = useTranslation();
  const lang = languageOfTag(useUiLanguage().uiLanguage);
  const { state } = review;
  const [typed, setTyped] = useState(String(state.splitLength));
  useEffect(() => setTyped(String(state.splitLength)), [state.splitLength]);
  const text = useDeferredValue(state.text);
  const unit = useMemo(() => measureScriptText(text).countUnit, [text]);
  const disabled = review.taskRunning || review.reading;
  const commit = () => review.setSplitLength(typed);

  if (state.mode === 'episode') {
    return (
      <Button size="sm" variant="secondary" className="self-start" onClick={review.autoSplit} disabled={disabled}>
        <Scissors aria-hidden />
        {t('script.review.autoSplit')}
      </Button>
    );
  }
  if (state.mode === 'length') {
    return (
      <div className="flex flex-col gap-2">
        <div className="flex flex-wrap items-center gap-1.5 text-sm">
          <span>{t('script.review.every')}</span>
          <Input
            type="number"
            inputMode="numeric"
            aria-label={t('script.review.lengthLabel')}
            min={MIN_SPLIT_LENGTH}
            max={MAX_SPLIT_LENGTH}
            step={SPLIT_LENGTH_STEP}
            value={typed}
            onChange={(event) => setTyped(event.target.value)}
            onBlur={commit}
            onKeyDown={(event) => event.key === 'Enter' && commit()}
            disabled={disabled}
            className="h-8 w-24"
          />
          <span>{t('script.review.unitMarker', { u: unitText(unit, lang) })}</span>
        </div>
        <Button size="sm" variant="secondary" className="self-start" onClick={review.lengthSplit} disabled={disabled}>
          <Scissors aria-hidden />
          {t('script.review.lengthSplit')}
        </Button>
      </div>
    );
  }
  return null;
}

function ProcessingPanel({ review, step }: { review: ScriptReviewController; step?: number }) {
  const { t } = useTranslation();
  const disabled = review.taskRunning || review.reading;
  return (
    <Collapsible open={review.processingOpen} onOpenChange={review.setProcessingOpen}>
      <section aria-label={t('script.review.processing')} className="rounded-md border border-border bg-background">
        <CollapsibleTrigger className={cn('flex w-full items-center gap-2 rounded-md p-3 text-left text-sm font-semibold', focusRing)}>
          {step !== undefined && (
            <span aria-hidden className="flex size-5 items-center justify-center rounded-full bg-primary text-xs text-primary-foreground">
              {step}
            </span>
          )}
          {t('script.review.processing')}
          <span className="rounded-full bg-muted px-2 py-0.5 text-xs font-normal text-muted-foreground">{t('script.review.optional')}</span>
          <ChevronDown aria-hidden className={cn('ml-auto size-4 transition-transform', review.processingOpen && 'rotate-180')} />
        </CollapsibleTrigger>
        <CollapsibleContent className="flex flex-col gap-2 px-3 pb-3">
          <p className="text-xs font-medium text-muted-foreground">{t('script.review.processingHint')}</p>
          <p className="text-xs text-muted-foreground">{t('script.review.processingNote')}</p>
          <div className="flex flex-wrap gap-2">
            <Button
              size="sm"
              variant="outline"
              title={t('script.review.optimizeLong')}
              onClick={() => void review.optimize()}
              disabled={disabled}
            >
              {review.optimizing ? <Spinner /> : <Sparkles aria-hidden />}
              {t('script.review.optimize')}
            </Button>
            <Button size="sm" variant="outline" onClick={review.openTranslate} disabled={disabled}>
              <Languages aria-hidden />
              {t('script.review.translate')}
            </Button>
          </div>
        </CollapsibleContent>
      </section>
    </Collapsible>
  );
}

function Summary({ review }: { review: ScriptReviewController }) {
  const { t } = useTranslation();
  const lang = languageOfTag(useUiLanguage().uiLanguage);
  const text = useDeferredValue(review.state.text);
  const measure = useMemo(() => measureScriptText(text), [text]);
  const method =
    review.state.mode === 'episode'
      ? t('script.review.methodEpisode')
      : review.state.mode === 'length'
        ? t('script.review.methodLength')
        : t('script.review.methodNone');
  return (
    <dl className="grid grid-cols-2 gap-2 text-sm">
      <div className="rounded-md border border-border bg-background px-3 py-2">
        <dt className="text-xs text-muted-foreground">{t('script.review.originalText')}</dt>
        <dd className="font-medium">{countText(measure, lang)}</dd>
      </div>
      <div className="rounded-md border border-border bg-background px-3 py-2">
        <dt className="text-xs text-muted-foreground">{t('script.review.currentMethod')}</dt>
        <dd className="font-medium">{method}</dd>
      </div>
    </dl>
  );
}

function StatusMessage({ text, success }: { text: string; success: boolean }) {
  return (
    <p
      role="status"
      className={cn(
        'min-h-5 text-sm',
        !text ? 'sr-only' : success ? 'text-emerald-700 dark:text-emerald-400' : 'text-amber-700 dark:text-amber-400',
      )}
    >
      {text}
    </p>
  );
}

function MarkerLegend() {
  const { t } = useTranslation();
  return (
    <p className="flex flex-wrap gap-3 text-xs text-muted-foreground">
      <span className="inline-flex items-center gap-1">
        <span aria-hidden className="inline-block size-3 rounded-sm bg-blue-200 dark:bg-blue-500/40" />
        {t('script.review.markerLegendSplit')}
      </span>
      <span className="inline-flex items-center gap-1">
        <span aria-hidden className="inline-block size-3 rounded-sm bg-rose-200 dark:bg-rose-500/40" />
        {t('script.review.markerLegendLength')}
      </span>
    </p>
  );
}
