import { ChevronDown, Info, Square } from 'lucide-react';
import { useId, type ReactNode } from 'react';
import { useTranslation } from '../../../i18n';
import type { Project } from '../../../services/projects';
import {
  Button,
  Checkbox,
  cn,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
  Progress,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Spinner,
  Tabs,
  TabsContent,
  TabsList,
  TabsTrigger,
  Tooltip,
  TooltipContent,
  TooltipTrigger,
} from '../../../ui';
import { imageModelKey } from '../../workspace';
import { isRedrawProject } from '../data/loadAssets';
import { ONE_CLICK_STEP_KEYS, stepBarPercent, type OneClickStepState } from '../model/oneClick';
import { referenceImageMode } from '../model/prompts';
import type { IdentifyControls, ImageControls, ImageRunKind, OperationsPageAccess, RedrawControls, VoiceControls } from '../operations';
import { useOneClick, type OneClickState, type OperationsPanelMode } from '../useOneClick';
import { IdentifyControlsBar } from './IdentifyControlsBar';
import { RedrawAssetControls } from './RedrawAssetControls';

// The operations panel above the asset list: identify (or, in redraw projects, extract and
// redesign) the subjects, generate their pictures, settle their voices. Pipeline projects get
// one compact bar, the reference-image flow three step boxes, redraw projects the one-click run
// or the same steps one by one.

export type OperationsPanelVariant = 'pipeline' | 'reference' | 'redraw';

export const PIPELINE_ASSETS_SECTION = 'premium-pipeline-assets';
export const REFERENCE_ASSETS_SECTION = 'reference-image-new-assets';

/** Which panel a project shows in a section; null where the section has none. */
export function operationsPanelVariant(project: Pick<Project, 'projectType'> | null, sectionId: string): OperationsPanelVariant | null {
  if (isRedrawProject(project)) return 'redraw';
  if (sectionId === REFERENCE_ASSETS_SECTION) return 'reference';
  if (sectionId === PIPELINE_ASSETS_SECTION) return 'pipeline';
  return null;
}

type PanelProject = Pick<Project, 'projectType' | 'characterReferenceImageMode'>;

export interface OperationsPanelProps {
  project: PanelProject | null;
  sectionId: string;
  images: ImageControls;
  identify: IdentifyControls;
  redraw: RedrawControls;
  voices: VoiceControls;
  page: OperationsPageAccess;
}

/** The panel with its own one-click state; mount it for as long as the page shows. */
export function OperationsPanel(props: OperationsPanelProps) {
  const oneClick = useOneClick({
    project: props.project,
    images: props.images,
    redraw: props.redraw,
    voices: props.voices,
    page: props.page,
  });
  return <OperationsPanelView {...props} oneClick={oneClick} />;
}

/** The panel over a one-click state held elsewhere (so that hiding the panel keeps a run's bars). */
export function OperationsPanelView({
  project,
  sectionId,
  images,
  identify,
  redraw,
  voices,
  page,
  oneClick,
}: OperationsPanelProps & { oneClick: OneClickState }) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.panel' });
  const variant = operationsPanelVariant(project, sectionId);
  if (!variant) return null;
  const mainOnly = referenceImageMode(project) === 'main_only';
  const voiceBusy = page.busyAction;

  let body: ReactNode;
  if (variant === 'pipeline') {
    body = (
      // Three columns side by side where the panel is wide enough; narrower, the voices take a
      // row of their own, and narrower still every group does. A divider stands only between
      // groups that share a row.
      <div
        data-testid="operations-pipeline"
        className="grid grid-cols-1 items-start gap-y-3 @3xl:grid-cols-[auto_minmax(0,1fr)] @3xl:gap-x-6 @6xl:grid-cols-[auto_auto_minmax(0,1fr)]"
      >
        <Group title={t('groupIdentify')}>
          <IdentifyControlsBar controls={identify} variant="compact" />
        </Group>
        <Group title={t('groupImages')} className="@3xl:border-l @3xl:pl-6">
          <ImageBar images={images} mainOnly={mainOnly} flavour="pipeline" />
        </Group>
        <Group title={t('groupVoices')} className="@3xl:col-span-2 @6xl:col-span-1 @6xl:border-l @6xl:pl-6">
          <VoiceBar voices={voices} busy={voiceBusy} />
        </Group>
      </div>
    );
  } else if (variant === 'reference') {
    body = (
      <div data-testid="operations-reference" className="grid gap-3 lg:grid-cols-3">
        <StepBox title={t('stepIdentify')}>
          <IdentifyControlsBar controls={identify} variant="step" />
        </StepBox>
        <ImageStep images={images} mainOnly={mainOnly} />
        <VoiceStep voices={voices} busy={voiceBusy} />
      </div>
    );
  } else {
    body = (
      <Tabs value={oneClick.mode} onValueChange={(value) => oneClick.setMode(value as OperationsPanelMode)}>
        <TabsList aria-label={t('modeTabs')}>
          <TabsTrigger value="oneclick" disabled={oneClick.active}>
            {t('tabOneClick')}
          </TabsTrigger>
          <TabsTrigger value="step" disabled={oneClick.active}>
            {t('tabStep')}
          </TabsTrigger>
        </TabsList>
        <TabsContent value="oneclick" data-testid="operations-oneclick">
          <OneClickBox oneClick={oneClick} />
        </TabsContent>
        <TabsContent value="step" data-testid="operations-step" className="grid gap-3 lg:grid-cols-3">
          <RedrawAssetsStep redraw={redraw} page={page} />
          <ImageStep images={images} mainOnly={mainOnly} />
          <VoiceStep voices={voices} busy={voiceBusy} />
        </TabsContent>
      </Tabs>
    );
  }

  return (
    <>
      <section aria-label={t('title')} className="@container rounded-lg border border-border bg-card p-3 text-foreground">
        {body}
      </section>
      <StylePromptDialog open={oneClick.stylePromptDialogOpen} onClose={oneClick.closeStylePromptDialog} />
    </>
  );
}

// ---- frames ---------------------------------------------------------------------------------

function Group({ title, className, children }: { title: string; className?: string; children: ReactNode }) {
  const id = useId();
  return (
    <div role="group" aria-labelledby={id} className={cn('flex min-w-0 flex-col gap-2 border-border', className)}>
      <h3 id={id} className="text-xs font-medium text-muted-foreground">
        {title}
      </h3>
      <div className="flex flex-wrap items-center gap-2">{children}</div>
    </div>
  );
}

function StepBox({ title, children }: { title: string; children: ReactNode }) {
  const id = useId();
  return (
    <div role="group" aria-labelledby={id} className="flex flex-col gap-3 rounded-md border border-border p-3">
      <h3 id={id} className="text-sm font-semibold">
        {title}
      </h3>
      <div className="flex flex-wrap items-center gap-2">{children}</div>
    </div>
  );
}

function LabelledCheckbox({
  checked,
  onChange,
  disabled,
  label,
  tooltip,
}: {
  checked: boolean;
  onChange(value: boolean): void;
  disabled?: boolean;
  label: string;
  tooltip?: string;
}) {
  const id = useId();
  const box = <Checkbox id={id} checked={checked} disabled={disabled} onCheckedChange={(value) => onChange(value === true)} />;
  return (
    <span className="inline-flex items-center gap-1.5 text-xs">
      {tooltip ? (
        <Tooltip>
          <TooltipTrigger asChild>{box}</TooltipTrigger>
          <TooltipContent>{tooltip}</TooltipContent>
        </Tooltip>
      ) : (
        box
      )}
      <label htmlFor={id} className={cn('select-none', disabled && 'opacity-50')}>
        {label}
      </label>
    </span>
  );
}

/** A stop button that shows only while there is something to stop. */
function StopButton({
  visible,
  pending,
  label,
  pendingLabel,
  onStop,
}: {
  visible: boolean;
  pending: boolean;
  label: string;
  pendingLabel: string;
  onStop(): void;
}) {
  if (!visible) return null;
  return (
    <Button variant="outline" size="sm" disabled={pending} onClick={onStop}>
      {pending ? <Spinner /> : <Square aria-hidden />}
      {pending ? pendingLabel : label}
    </Button>
  );
}

// ---- identification -------------------------------------------------------------------------

// ---- images ---------------------------------------------------------------------------------

const RUN_ENTRIES: readonly [Exclude<ImageRunKind, 'all'>, string][] = [
  ['character-main', 'runCharacterMain'],
  ['character-three-view', 'runThreeView'],
  ['scene', 'runScene'],
  ['prop', 'runProp'],
  ['wardrobe', 'runWardrobe'],
];

function ModelPicker({ images }: { images: ImageControls }) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.panel' });
  const { models } = images;
  const placeholder = models.isLoading ? t('modelsLoading') : t('modelsNotLoaded');
  const chosenName = models.options.find((option) => imageModelKey(option) === models.chosenKey)?.name;
  // The trigger fills its box; the box keeps the picker from taking the whole row.
  return (
    <div className="w-56 shrink-0">
      <Select value={models.chosenKey ?? ''} onValueChange={models.choose} disabled={images.settingsLocked || models.isLoading}>
        <SelectTrigger aria-label={t('model')} className="h-8 text-xs" title={models.problem ?? undefined}>
          {/* The trigger names the model on one line; the list shows its subtitle too. */}
          <SelectValue placeholder={placeholder}>{chosenName}</SelectValue>
        </SelectTrigger>
        <SelectContent>
          {models.options.map((option) => (
            <SelectItem key={imageModelKey(option)} value={imageModelKey(option)}>
              <span className="flex flex-col">
                <span>{option.name}</span>
                {option.subtitle && <span className="text-xs text-muted-foreground">{option.subtitle}</span>}
              </span>
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </div>
  );
}

function ImageBar({ images, mainOnly, flavour }: { images: ImageControls; mainOnly: boolean; flavour: 'pipeline' | 'steps' }) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.panel' });
  const entries = RUN_ENTRIES.filter(([kind]) => !(mainOnly && kind === 'character-three-view'));
  const entryLabel = (kind: ImageRunKind, label: string) => t(mainOnly && kind === 'character-main' ? 'runCharacterMainOnly' : label);
  const skipBox = (
    <LabelledCheckbox
      checked={images.skipExisting}
      onChange={images.setSkipExisting}
      disabled={images.settingsLocked}
      label={t(flavour === 'pipeline' ? 'skipExisting' : 'skipExistingImages')}
    />
  );
  return (
    <>
      <ModelPicker images={images} />
      <Button
        size="sm"
        disabled={!images.canGenerate}
        aria-busy={images.runningKinds.has('all') || undefined}
        onClick={() => void images.generate('all')}
      >
        {images.runningKinds.has('all') && <Spinner />}
        {t('generateAll')}
      </Button>
      {flavour === 'steps' && skipBox}
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button size="sm" variant="outline" disabled={!images.canGenerate}>
            {t(flavour === 'pipeline' ? 'generateOne' : 'generateSingle')}
            <ChevronDown aria-hidden />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start">
          {entries.map(([kind, label]) => (
            <DropdownMenuItem key={kind} disabled={!images.canGenerate} onSelect={() => void images.generate(kind)}>
              {images.runningKinds.has(kind) && <Spinner />}
              {entryLabel(kind, label)}
            </DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
      {flavour === 'pipeline' && skipBox}
      <StopButton
        visible={images.stopVisible}
        pending={images.stopPending}
        label={t('stop')}
        pendingLabel={t('imageStopping')}
        onStop={images.stop}
      />
      {images.models.problem && (
        <p role="alert" className="w-full text-xs text-destructive">
          {images.models.problem}
        </p>
      )}
    </>
  );
}

function ImageStep({ images, mainOnly }: { images: ImageControls; mainOnly: boolean }) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.panel' });
  return (
    <StepBox title={t('stepImages')}>
      <ImageBar images={images} mainOnly={mainOnly} flavour="steps" />
    </StepBox>
  );
}

// ---- voices ---------------------------------------------------------------------------------

function VoiceBar({ voices, busy }: { voices: VoiceControls; busy: boolean }) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.panel' });
  return (
    <>
      <span className="text-xs text-muted-foreground">{t('voiceHint')}</span>
      <Button size="sm" variant="outline" disabled={voices.disabled || busy} onClick={voices.openDialog}>
        {voices.generating && <Spinner />}
        {t('processVoices')}
      </Button>
      <Tooltip>
        <TooltipTrigger asChild>
          <Button size="icon" variant="ghost" className="size-7" aria-label={t('voiceTipLabel')}>
            <Info aria-hidden />
          </Button>
        </TooltipTrigger>
        <TooltipContent>{t('voiceTip')}</TooltipContent>
      </Tooltip>
      {voices.missingHint && (
        <span role="note" className="w-full text-xs text-amber-700 dark:text-amber-400">
          {voices.missingHint}
        </span>
      )}
    </>
  );
}

function VoiceStep({ voices, busy }: { voices: VoiceControls; busy: boolean }) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.panel' });
  return (
    <StepBox title={t('stepVoices')}>
      <VoiceBar voices={voices} busy={busy} />
    </StepBox>
  );
}

// ---- redraw ---------------------------------------------------------------------------------

// The redraw asset step keeps the redraw flows' own controls (Chinese in both languages).
function RedrawAssetsStep({ redraw, page }: { redraw: RedrawControls & { targetRunning?: boolean }; page: OperationsPageAccess }) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.panel' });
  return (
    <StepBox title={t('stepAssets')}>
      <p className="w-full text-xs text-muted-foreground">{t('assetsHint')}</p>
      <RedrawAssetControls controls={redraw} busy={page.busyAction || page.imagesGenerating} targetRunning={redraw.targetRunning} />
    </StepBox>
  );
}

const STEP_LABEL = { source: 'stepSource', target: 'stepTarget', image: 'stepImage', voice: 'stepVoice' } as const;
const STATE_LABEL: Readonly<Record<OneClickStepState, string>> = {
  pending: 'statePending',
  running: 'stateRunning',
  success: 'stateSuccess',
  error: 'stateError',
};
const BAR_COLOUR: Readonly<Record<OneClickStepState, string>> = {
  pending: '',
  running: 'animate-pulse motion-reduce:animate-none',
  success: '[&>div]:bg-emerald-600 dark:[&>div]:bg-emerald-400',
  error: '[&>div]:bg-destructive',
};

function OneClickBox({ oneClick }: { oneClick: OneClickState }) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.panel' });
  const id = useId();
  return (
    <div role="group" aria-labelledby={id} className="flex flex-col gap-3 rounded-md border border-border p-3">
      <div className="flex flex-col gap-1">
        <h3 id={id} className="text-sm font-semibold">
          {t('oneClickTitle')}
        </h3>
        <p className="text-xs text-muted-foreground">{t('oneClickHint')}</p>
      </div>
      <ol className="grid gap-2 sm:grid-cols-2 lg:grid-cols-4">
        {ONE_CLICK_STEP_KEYS.map((key) => {
          const state = oneClick.steps[key];
          const label = t(STEP_LABEL[key]);
          return (
            <li key={key} className="flex flex-col gap-1.5" data-step={key} data-step-state={state}>
              <span className={cn('text-xs', state === 'error' ? 'text-destructive' : 'text-muted-foreground')}>{label}</span>
              <Progress
                value={stepBarPercent(state)}
                aria-label={label}
                aria-valuetext={t(STATE_LABEL[state])}
                className={BAR_COLOUR[state]}
              />
            </li>
          );
        })}
      </ol>
      <div className="flex flex-wrap items-center gap-3">
        <LabelledCheckbox checked={oneClick.skip} onChange={oneClick.setSkip} disabled={oneClick.active} label={t('skipDone')} />
        <Button size="sm" disabled={!oneClick.canStart} onClick={() => void oneClick.start()}>
          {oneClick.active && <Spinner />}
          {oneClick.active ? t('starting') : t('start')}
        </Button>
      </div>
    </div>
  );
}

function StylePromptDialog({ open, onClose }: { open: boolean; onClose(): void }) {
  const { t } = useTranslation(undefined, { keyPrefix: 'assets.panel' });
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t('stylePromptTitle')}</DialogTitle>
          <DialogDescription>{t('stylePromptText')}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button onClick={onClose}>{t('ok')}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
