import { useEffect, useId, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { tableLanguage } from '../../services/edition';
import { styleApi } from '../../services/native';
import type { Project, ProjectInput } from '../../services/projects';
import { Button, cn, Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle, focusRing, Input } from '../../ui';
import { CustomStyleDialog } from './CustomStyleDialog';
import { useProjectDropdownOptions, useSelectStyles } from './data/formQueries';
import {
  configDescriptionLabel,
  configOptionText,
  projectModeLabel,
  projectTypeLabel,
  resolutionLabel,
  scriptLanguageLabel,
} from './model/labels';
import {
  CUSTOM_REDRAW_PRESET,
  defaultProjectForm,
  fitFormToOptions,
  fitFormToStyles,
  isManualType,
  isRedrawProject,
  modeForType,
  overlongProjectName,
  pressedRedrawPreset,
  PROJECT_NAME_MAX_BYTES,
  projectFormFromProject,
  projectInputForSubmit,
  redrawPresets,
  sameSize,
  styleAfterRemoval,
  withLegacyOptions,
  type ProjectDropdownOption,
  type ProjectFormValues,
  type StyleOption,
} from './model/record';
import { OptionGrid } from './OptionGrid';
import { ConfirmDialog } from './ConfirmDialog';
import { StyleGrid } from './StyleGrid';

export interface ProjectFormDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  /**
   * Creates or updates the project; a rejection keeps the dialog open with the error shown. When
   * editing, `base` is the record as the form opened with it, so that only what the user changed
   * is applied to the record as it is when it is written.
   */
  onSubmit(input: ProjectInput, base?: ProjectInput): Promise<void>;
  /** The project being edited; none when creating. */
  project?: Project;
  submitting?: boolean;
  /** Editing from inside a project: its name and production flow stay as they are. */
  lockIdentityFields?: boolean;
  region?: string;
  uiLanguage?: string;
  hasRunningGenerationTask?: boolean;
}

function Section({ label, labelFor, children }: { label: string; labelFor?: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-2">
      {labelFor ? (
        <label htmlFor={labelFor} className="text-sm font-semibold">
          {label}
        </label>
      ) : (
        <h3 className="text-sm font-semibold">{label}</h3>
      )}
      {children}
    </div>
  );
}

// Creates a project or edits its configuration. The choices come from the region's cloud
// configuration; a new project's values are moved onto offered ones as the lists arrive, while
// an edited project keeps values that are no longer offered, shown as such.
export function ProjectFormDialog({
  open,
  onOpenChange,
  onSubmit,
  project,
  submitting = false,
  lockIdentityFields = false,
  region = 'CN',
  uiLanguage = 'zh-CN',
  hasRunningGenerationTask = false,
}: ProjectFormDialogProps) {
  const { t } = useTranslation('translation', { lng: tableLanguage(uiLanguage) });
  const id = useId();
  const editing = project !== undefined;
  const identityLocked = editing && lockIdentityFields;

  const dropdowns = useProjectDropdownOptions({ open, region, uiLanguage });
  const styleList = useSelectStyles({ open, region });
  const styles = styleList.styles;

  const [form, setForm] = useState<ProjectFormValues>(() => defaultProjectForm());
  const nameRef = useRef<HTMLInputElement>(null);
  const submittingRef = useRef(false);
  const [ownSubmitting, setOwnSubmitting] = useState(false);
  const busy = submitting || ownSubmitting;

  // Each opening starts afresh; a new project's values are fitted once to each list as it arrives.
  const fitted = useRef({ options: false, styles: false });
  const stylesRef = useRef(styles);
  stylesRef.current = styles;
  const projectRef = useRef(project);
  projectRef.current = project;
  // Keyed by the opening and the project's id, so a caller that rebuilds the record on every
  // render does not wipe what the user typed.
  const projectId = project?.id;
  // The values the edit started from.
  const openedWith = useRef<ProjectFormValues | null>(null);
  useEffect(() => {
    if (!open) return;
    fitted.current = { options: false, styles: false };
    const current = projectRef.current;
    openedWith.current = current ? projectFormFromProject(current) : null;
    setForm(openedWith.current ?? defaultProjectForm(stylesRef.current[0]));
  }, [open, projectId]);

  useEffect(() => {
    if (!open || editing || fitted.current.options || !dropdowns.ready) return;
    fitted.current.options = true;
    setForm((current) => fitFormToOptions(current, dropdowns.options));
  }, [open, editing, dropdowns.ready, dropdowns.options]);

  useEffect(() => {
    if (!open || editing || fitted.current.styles || styles.length === 0) return;
    fitted.current.styles = true;
    setForm((current) => fitFormToStyles(current, styles));
  }, [open, editing, styles]);

  const options = useMemo(
    () => (project ? withLegacyOptions(dropdowns.options, project, t('projects.form.legacyOption')) : dropdowns.options),
    [dropdowns.options, project, t],
  );
  const presets = useMemo(() => redrawPresets(t), [t]);

  const ready = dropdowns.ready;
  const gridsDisabled = !ready || busy;
  const redraw = isRedrawProject(form.projectType, options.types);
  const manual = isManualType(form.projectType);
  const styleGridShown = !manual && !redraw;

  const update = (change: Partial<ProjectFormValues>) => setForm((current) => ({ ...current, ...change }));

  const chooseType = (type: string) =>
    setForm((current) => ({ ...current, projectType: type, projectMode: modeForType(type, current.projectMode, options.modes) }));

  // ---- custom styles
  const [styleEditor, setStyleEditor] = useState<{ open: boolean; editing: StyleOption | null }>({ open: false, editing: null });
  const [pendingDeletion, setPendingDeletion] = useState<StyleOption | null>(null);
  const [deleting, setDeleting] = useState<StyleOption | null>(null);

  const openStyleEditor = (style: StyleOption | null) => {
    if (style && hasRunningGenerationTask) return;
    setStyleEditor({ open: true, editing: style });
  };

  const deleteStyle = async (style: StyleOption) => {
    if (deleting) return;
    setDeleting(style);
    try {
      await styleApi.deleteCustom({ id: style.id, name: style.name });
      void styleList.refresh();
      setForm((current) => (current.style.name === style.name ? { ...current, style: styleAfterRemoval(styles, style) } : current));
      toast.success(t('projects.form.deleteStyle.deleted', { name: style.name }));
    } catch (error) {
      toast.error(t('projects.form.deleteStyle.failed', { error: errorText(error) }));
    } finally {
      setDeleting(null);
      setPendingDeletion(null);
    }
  };

  // ---- submit
  const submit = async () => {
    if (submittingRef.current || submitting) return;
    const context = { styleGridShown, optionsReady: ready, redraw };
    const result = projectInputForSubmit(form, context);
    if (result.problem === 'name') {
      toast.warning(t('projects.form.nameRequired'));
      nameRef.current?.focus();
      return;
    }
    if (result.problem === 'name-invalid' && result.refused) {
      const { characters } = result.refused;
      toast.warning(
        characters.length > 0
          ? t('projects.form.nameInvalidCharacters', { characters: characters.join(' ') })
          : t('projects.form.nameInvalidDot'),
      );
      nameRef.current?.focus();
      return;
    }
    if (result.problem === 'name-too-long') {
      // The field already says why, beside it.
      nameRef.current?.focus();
      return;
    }
    if (result.problem === 'style') {
      toast.warning(t('projects.form.styleRequired'));
      return;
    }
    if (result.problem === 'options' || !result.input) {
      toast.error(t('projects.form.dropdownConfigMissing'));
      return;
    }
    submittingRef.current = true;
    setOwnSubmitting(true);
    try {
      const base = editing && openedWith.current ? projectInputForSubmit(openedWith.current, context).input : undefined;
      await onSubmit(result.input, base);
    } catch (error) {
      toast.error(t(editing ? 'projects.form.saveFailed' : 'projects.form.createFailed', { error: errorText(error) }));
    } finally {
      submittingRef.current = false;
      setOwnSubmitting(false);
    }
  };

  const title = identityLocked
    ? t('projects.form.editConfigTitle')
    : editing
      ? t('projects.form.editTitle')
      : t('projects.form.createTitle');

  // The studio's own label stands in for a Chinese text the cloud sent an English page; a value
  // without one keeps the cloud's text.
  const english = tableLanguage(uiLanguage) === 'en';
  const choicesOf = (list: readonly ProjectDropdownOption[], label: (value: string) => string) =>
    list.map((option) => {
      const own = () => (label(option.value) !== option.value ? label(option.value) : undefined);
      return {
        key: option.value,
        title: configOptionText(option.title, own, english) || label(option.value),
        description: configOptionText(option.description, () => configDescriptionLabel(option.description ?? '', t), english),
      };
    });

  // Said as the name is typed, before anything is sent: the store would refuse it as a folder name.
  const overlong = overlongProjectName(form.projectName);
  const nameLimitId = `${id}-name-limit`;

  const selectedResolution = options.resolutions.find((option) => sameSize(option.resolution, form.videoResolution));
  const pressedPreset = pressedRedrawPreset(presets, form.redrawTarget, form.redrawStylePrompt);

  return (
    <>
      <Dialog
        open={open}
        onOpenChange={(next) => {
          if (!next && (busy || submittingRef.current)) return;
          onOpenChange(next);
        }}
      >
        {/* A column: the title, the fields scrolling between, the buttons below them. The
            buttons never cover a field, however short the window. */}
        <DialogContent
          className="flex max-h-[calc(100dvh-2rem)] w-[min(52rem,calc(100vw-2rem))] flex-col gap-0 overflow-hidden p-0"
          aria-describedby={undefined}
        >
          <DialogHeader className="shrink-0 border-b px-6 pt-6 pb-4">
            <DialogTitle>{title}</DialogTitle>
          </DialogHeader>
          <form
            className="flex min-h-0 flex-1 flex-col"
            noValidate
            onSubmit={(event) => {
              event.preventDefault();
              void submit();
            }}
          >
            <div data-testid="project-form-body" className="flex min-h-0 flex-1 flex-col gap-5 overflow-y-auto px-6 py-5">
              <Section label={t('projects.form.projectName')} labelFor={`${id}-name`}>
                <Input
                  id={`${id}-name`}
                  ref={nameRef}
                  value={form.projectName}
                  placeholder={t('projects.form.projectNamePlaceholder')}
                  disabled={identityLocked}
                  aria-invalid={overlong ? true : undefined}
                  aria-describedby={overlong ? nameLimitId : undefined}
                  onChange={(event) => update({ projectName: event.target.value })}
                />
                {overlong && (
                  <p id={nameLimitId} className="text-sm text-destructive">
                    {t('projects.form.nameTooLong', {
                      ...overlong,
                      maxBytes: PROJECT_NAME_MAX_BYTES,
                      maxChinese: Math.floor(PROJECT_NAME_MAX_BYTES / 3),
                    })}
                  </p>
                )}
              </Section>

              <Section label={t('projects.form.productionFlow')}>
                {!ready && (
                  <p className="text-sm text-destructive" role="status">
                    {dropdowns.isLoading ? t('projects.form.dropdownConfigLoading') : t('projects.form.dropdownConfigMissing')}
                  </p>
                )}
                <OptionGrid
                  label={t('projects.form.productionFlow')}
                  choices={choicesOf(options.types, (value) => projectTypeLabel(value, t))}
                  selectedKey={form.projectType}
                  disabled={gridsDisabled || identityLocked}
                  onChoose={chooseType}
                />
              </Section>

              {redraw && (
                <Section label={t('projects.form.redrawTarget')} labelFor={`${id}-redraw-target`}>
                  <textarea
                    id={`${id}-redraw-target`}
                    value={form.redrawTarget}
                    rows={3}
                    placeholder={t('projects.form.redrawTargetPlaceholder')}
                    onChange={(event) => update({ redrawTarget: event.target.value })}
                    className={cn(
                      'w-full rounded-md border border-border bg-card px-3 py-2 text-sm shadow-xs placeholder:text-muted-foreground',
                      focusRing,
                    )}
                  />
                  <div className="flex flex-wrap gap-2" role="group" aria-label={t('projects.form.redrawPresetsLabel')}>
                    {[...presets, null].map((preset) => {
                      const key = preset?.id ?? CUSTOM_REDRAW_PRESET;
                      const pressed = pressedPreset === key;
                      return (
                        <button
                          key={key}
                          type="button"
                          aria-pressed={pressed}
                          onClick={() => update({ redrawTarget: preset?.target ?? '', redrawStylePrompt: preset?.prompt ?? '' })}
                          className={cn(
                            'rounded-full border px-3 py-1 text-xs transition-colors',
                            pressed
                              ? 'border-primary bg-primary/10 text-foreground'
                              : 'border-border text-muted-foreground hover:text-foreground',
                            focusRing,
                          )}
                        >
                          {preset?.target ?? t('projects.form.customPreset')}
                        </button>
                      );
                    })}
                  </div>
                </Section>
              )}

              {!manual && (
                <>
                  {!redraw && (
                    <>
                      <Section label={t('projects.form.narrativeStyle')}>
                        <OptionGrid
                          label={t('projects.form.narrativeStyle')}
                          choices={choicesOf(options.modes, (value) => projectModeLabel(value, t))}
                          selectedKey={form.projectMode}
                          disabled={gridsDisabled}
                          onChoose={(mode) => update({ projectMode: mode })}
                        />
                      </Section>
                      <Section label={t('projects.form.scriptLanguage')}>
                        <OptionGrid
                          label={t('projects.form.scriptLanguage')}
                          choices={choicesOf(options.languages, (value) => scriptLanguageLabel(value, t))}
                          selectedKey={form.scriptLanguage}
                          disabled={gridsDisabled}
                          onChoose={(language) => update({ scriptLanguage: language })}
                        />
                      </Section>
                    </>
                  )}
                  <Section label={t('projects.form.aspectRatio')}>
                    <OptionGrid
                      label={t('projects.form.aspectRatio')}
                      columns="grid-cols-2 sm:grid-cols-4"
                      choices={options.resolutions.map((option) => ({
                        key: option.resolution.description ?? option.title,
                        title: option.title || resolutionLabel(option.resolution, t),
                      }))}
                      selectedKey={selectedResolution ? (selectedResolution.resolution.description ?? selectedResolution.title) : undefined}
                      disabled={gridsDisabled}
                      onChoose={(key) => {
                        const chosen = options.resolutions.find((option) => (option.resolution.description ?? option.title) === key);
                        if (chosen) update({ videoResolution: { ...chosen.resolution } });
                      }}
                    />
                  </Section>
                  {!redraw && (
                    <Section label={t('projects.form.visualStyle')}>
                      {styleList.isLoading && <p className="text-sm text-muted-foreground">{t('projects.form.stylesLoading')}</p>}
                      <StyleGrid
                        styles={styles}
                        selectedName={form.style.name}
                        editBlocked={hasRunningGenerationTask}
                        busy={deleting !== null}
                        t={t}
                        onSelect={(style) => update({ style: { ...style } })}
                        onAdd={() => openStyleEditor(null)}
                        onEdit={openStyleEditor}
                        onDelete={(style) => {
                          if (!deleting) setPendingDeletion(style);
                        }}
                      />
                    </Section>
                  )}
                </>
              )}
            </div>
            <DialogFooter className="shrink-0 border-t px-6 py-4">
              <Button variant="outline" disabled={busy} onClick={() => onOpenChange(false)}>
                {t('common.cancel')}
              </Button>
              <Button type="submit" disabled={busy}>
                {busy ? t('common.saving') : editing ? t('projects.form.saveChanges') : t('projects.form.createProject')}
              </Button>
            </DialogFooter>
          </form>
        </DialogContent>
      </Dialog>

      <CustomStyleDialog
        open={styleEditor.open}
        editing={styleEditor.editing}
        hasRunningGenerationTask={hasRunningGenerationTask}
        t={t}
        onClose={() => setStyleEditor((current) => ({ ...current, open: false }))}
        onSaved={(style) => {
          void styleList.refresh();
          update({ style: { ...style } });
        }}
      />
      <ConfirmDialog
        isOpen={pendingDeletion !== null}
        variant="destructive"
        title={t('projects.form.deleteStyle.title')}
        message={t('projects.form.deleteStyle.message', { name: pendingDeletion?.name ?? '' })}
        confirmText={t('projects.form.deleteStyle.confirm')}
        cancelText={t('projects.form.deleteStyle.cancel')}
        disabled={deleting !== null}
        onCancel={() => setPendingDeletion(null)}
        onConfirm={() => {
          if (pendingDeletion) void deleteStyle(pendingDeletion);
        }}
      />
    </>
  );
}
