import { FolderOpen, Play, RefreshCw, Square, UserPlus } from 'lucide-react';
import { useId, useState } from 'react';
import { useTranslation } from '../../i18n';
import { Badge, Button, CheckboxField, cn, focusRing, SectionFrame, Spinner } from '../../ui';
import type { SectionScreenProps } from '../workspace';
import { KEEP_DESC_REGEN_IMAGE, REGEN_DESC_AND_IMAGE, twoDigits, wardrobeModelKey, type RegenStrategy } from './model/wardrobe';
import { useWardrobeSection, wardrobeDeps, type WardrobeDeps, type WardrobeOptions } from './useWardrobeSection';
import { AddCharacterDialog } from './wardrobe/AddCharacterDialog';
import { CharacterCards } from './wardrobe/CharacterCards';
import { ReplaceListDialog } from './wardrobe/ReplaceListDialog';
import './model/language';

// The character costume section: the character list from the storyboards, costume changes
// designed per part, one picture per costume, and characters added by hand.

export interface CharacterWardrobeSectionProps extends SectionScreenProps<'character-wardrobe'> {
  /** The project files and the cloud; the build's own unless given. */
  deps?: WardrobeDeps;
}

const fieldClass = cn(
  'h-8 rounded-md border border-border bg-card px-2 text-sm text-foreground shadow-xs',
  'disabled:cursor-not-allowed disabled:opacity-50',
  focusRing,
);

export function CharacterWardrobeSection({ project, section, deps = wardrobeDeps }: CharacterWardrobeSectionProps) {
  const { t } = useTranslation(undefined, { keyPrefix: 'reference-flow.wardrobe' });
  const wardrobe = useWardrobeSection({ project, section, deps });
  const { view, options, running, models } = wardrobe;
  const locked = running !== null;
  const [adding, setAdding] = useState(false);
  const [asking, setAsking] = useState(false);
  const modelId = useId();
  const strategyId = useId();

  const start = async () => {
    if (await wardrobe.listWouldBeReplaced()) setAsking(true);
    else void wardrobe.generateCharacters();
  };
  const answer = (replace: boolean) => {
    setAsking(false);
    if (replace) void wardrobe.generateCharacters();
  };
  const setOption = <K extends keyof WardrobeOptions>(key: K, value: WardrobeOptions[K]) =>
    wardrobe.setOptions((current) => ({ ...current, [key]: value }));

  const parts = view?.parts ?? [];
  const suggested = parts.filter((row) => row.suggested);
  const undesigned = suggested.filter((row) => !row.designed);

  const actions = (
    <>
      <Button onClick={() => void start()} disabled={locked}>
        <Play aria-hidden />
        {t('actions.generate')}
      </Button>
      <Button variant="destructive" onClick={wardrobe.stop} disabled={!locked}>
        <Square aria-hidden />
        {t('actions.stop')}
      </Button>
      <Button variant="outline" onClick={wardrobe.reload} disabled={locked}>
        {wardrobe.loading ? <Spinner /> : <RefreshCw aria-hidden />}
        {t('actions.refresh')}
      </Button>
      <Button variant="outline" onClick={() => void wardrobe.openFolder()} disabled={locked}>
        <FolderOpen aria-hidden />
        {t('actions.openFolder')}
      </Button>
    </>
  );

  return (
    <div className="h-full min-h-0 overflow-y-auto p-5" data-testid="character-wardrobe-section">
      <SectionFrame title={t('title')} actions={actions}>
        <div className="flex flex-wrap items-center gap-x-5 gap-y-3">
          <div className="flex items-center gap-2">
            <label htmlFor={modelId} className="text-sm font-medium">
              {t('options.model')}
            </label>
            <select
              id={modelId}
              className={fieldClass}
              value={models.chosen ? wardrobeModelKey(models.chosen) : ''}
              disabled={locked || models.options.length === 0}
              onChange={(event) => models.choose(event.target.value)}
            >
              {models.options.length === 0 ? <option value="">{t('options.modelPlaceholder')}</option> : null}
              {models.options.map((option) => (
                <option key={wardrobeModelKey(option)} value={wardrobeModelKey(option)}>
                  {option.name}
                </option>
              ))}
            </select>
          </div>
          <CheckboxField
            label={t('options.skipExisting')}
            checked={options.skipExisting}
            disabled={locked}
            onChange={(on) => setOption('skipExisting', on)}
          />
          {!options.skipExisting ? (
            <div className="flex items-center gap-2">
              <label htmlFor={strategyId} className="text-sm">
                {t('options.strategy')}
              </label>
              <select
                id={strategyId}
                className={fieldClass}
                value={options.strategy}
                disabled={locked}
                onChange={(event) => setOption('strategy', event.target.value as RegenStrategy)}
              >
                <option value={REGEN_DESC_AND_IMAGE}>{t('options.regenAll')}</option>
                <option value={KEEP_DESC_REGEN_IMAGE}>{t('options.keepDesc')}</option>
              </select>
            </div>
          ) : null}
          <Button onClick={() => void wardrobe.drawSelected()} disabled={locked || !view}>
            {t('actions.drawCostumes')}
          </Button>
          {locked ? <Badge variant="secondary">{t('busy')}</Badge> : null}
        </div>
        <div className="flex flex-wrap items-center gap-x-5 gap-y-3" role="group" aria-label={t('actions.advanced')}>
          <span className="text-sm font-medium">{t('actions.advanced')}</span>
          <CheckboxField
            label={t('options.skipDesigned')}
            checked={options.skipDesigned}
            disabled={locked}
            onChange={(on) => setOption('skipDesigned', on)}
          />
          <Button variant="outline" onClick={() => void wardrobe.designSelected()} disabled={locked || !view}>
            {t('actions.designParts')}
          </Button>
        </div>

        <section className="flex flex-col gap-2 rounded-lg border border-border p-4" aria-label={t('parts.heading')}>
          <h3 className="text-sm font-semibold">{t('parts.heading')}</h3>
          <p className="text-sm">
            {t('parts.suggested')}
            {suggested.length ? suggested.map((row) => twoDigits(row.part)).join(', ') : t('parts.none')}
          </p>
          {undesigned.length ? (
            <p className="text-sm text-destructive">
              {t('parts.notDesigned', { parts: undesigned.map((row) => twoDigits(row.part)).join(', ') })}
            </p>
          ) : null}
          {parts.length === 0 ? (
            <p className="text-sm text-muted-foreground">{t('parts.empty')}</p>
          ) : (
            <div className="flex flex-wrap gap-2">
              {parts.map((row) => (
                <Button
                  key={row.part}
                  size="sm"
                  variant={wardrobe.selected.includes(row.part) ? 'primary' : 'outline'}
                  aria-pressed={wardrobe.selected.includes(row.part)}
                  disabled={locked}
                  onClick={() => wardrobe.togglePart(row.part)}
                >
                  {twoDigits(row.part)}
                  {row.suggested ? t('parts.recommended') : ''}
                  {row.designed ? t('parts.entries', { n: row.entryCount }) : t('parts.undesigned')}
                </Button>
              ))}
            </div>
          )}
        </section>

        <section className="flex flex-col gap-3 rounded-lg border border-border p-4" aria-label={t('characters.heading')}>
          <div className="flex flex-wrap items-center gap-2">
            <h3 className="text-sm font-semibold">{t('characters.heading')}</h3>
            <span className="text-sm text-muted-foreground" data-testid="wardrobe-counts">
              {t('characters.count', { n: view?.characters.length ?? 0 })}
              {t('characters.entryCount', { n: view?.entryCount ?? 0 })}
              {t('characters.missingCount', { n: view?.missingCount ?? 0 })}
            </span>
            <Button size="sm" variant="outline" onClick={() => setAdding(true)} disabled={locked}>
              <UserPlus aria-hidden />
              {t('actions.addCharacter')}
            </Button>
            {view ? (
              <Badge variant={view.missingCount ? 'destructive' : 'secondary'}>
                {view.missingCount ? t('characters.missingBadge', { k: view.missingCount }) : t('characters.complete')}
              </Badge>
            ) : null}
          </div>
          {wardrobe.loadError ? (
            <p role="alert" className="text-sm text-destructive">
              {t('characters.loadFailed', { error: wardrobe.loadError })}
            </p>
          ) : !view && wardrobe.loading ? (
            <p role="status" className="py-8 text-center text-sm text-muted-foreground">
              {t('characters.loading')}
            </p>
          ) : view && view.characters.length === 0 ? (
            <p className="py-8 text-center text-sm text-muted-foreground">{t('characters.empty')}</p>
          ) : view ? (
            <CharacterCards characters={view.characters} projectPath={project.projectPath ?? ''} stamp={wardrobe.stamp} />
          ) : null}
        </section>
      </SectionFrame>
      <AddCharacterDialog open={adding} onOpenChange={setAdding} onSave={wardrobe.saveCharacter} />
      <ReplaceListDialog open={asking} onAnswer={answer} />
    </div>
  );
}
