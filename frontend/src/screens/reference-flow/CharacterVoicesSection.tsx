import { Pause, Play, RefreshCw, Save, Sparkles, Upload } from 'lucide-react';
import { useCallback, useEffect, useId, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';
import { useTranslation } from '../../i18n';
import { errorText } from '../../lib/errorText';
import { createLatestRequest } from '../../lib/latestRequest';
import { useSingleAudio } from '../../lib/useSingleAudio';
import { Badge, Button, cn, Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle, focusRing, Spinner } from '../../ui';
import { textLanguage } from '../assets';
import { ConfirmDialog } from '../projects';
import { DisplayFallbackNotice, useSectionStatusPublisher, type SectionScreenProps } from '../workspace';
import { createCustomVoice, matchAndSaveVoices, readVoiceMappingFile, saveCharacterVoice, VoiceFormRefusal } from './data/voices';
import { loadVoiceSection, type VoiceSectionData } from './data/loadVoices';
import {
  cardVoices,
  clampSpeed,
  defaultSpeed,
  matchCandidates,
  NARRATOR,
  SPEED_MAX,
  SPEED_MIN,
  SPEED_STEP,
  VOICE_GENDERS,
  type CustomVoiceForm,
  type VoiceCharacter,
} from './model/voices';
import './model/language';

// The character-voice section: a card per speaking character (the narrator first in narration
// mode) with its voice from the account's library, its speed, a preview and a save; the AI voice
// match over the whole cast and a form for a custom voice.

const fieldClass = cn(
  'h-8 rounded-md border border-border bg-card px-2 text-sm text-foreground shadow-xs',
  'disabled:cursor-not-allowed disabled:opacity-50',
  focusRing,
);

const ALL = '';
const isWebAddress = (url: string) => /^https?:\/\//i.test(url.trim());

interface Draft {
  voice: string;
  /** The speed box's text; read when saving. */
  speed: string;
}

const speedOfText = (text: string, name: string) => {
  const value = Number(text);
  return clampSpeed(text.trim() && Number.isFinite(value) ? value : defaultSpeed(name));
};

export function CharacterVoicesSection({ project, section }: SectionScreenProps<'character-voices'>) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'reference-flow.voices' });
  const projectId = project.id;
  const status = useSectionStatusPublisher(projectId, section);
  const [data, setData] = useState<VoiceSectionData | null>(null);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState(false);
  const [drafts, setDrafts] = useState<Record<string, Draft>>({});
  const [filter, setFilter] = useState(ALL);
  const [confirming, setConfirming] = useState(false);
  const [customOpen, setCustomOpen] = useState(false);
  const latest = useRef(createLatestRequest());
  const audio = useSingleAudio((error) => toast.error(error ? t('previewFailedWith', { error }) : t('previewFailed')));
  const filterId = useId();

  const load = useCallback(async () => {
    const request = latest.current.begin();
    setLoading(true);
    status.running(t('status.loading'), t('status.loadingDetail'));
    try {
      const loaded = await loadVoiceSection(projectId);
      if (!request.isLatest()) return;
      setData(loaded);
      setDrafts({});
      if (loaded.libraryError !== null) toast.warning(t('libraryFallback', { error: loaded.libraryError }));
      status.success(t('status.loaded'), t('status.loadedDetail', { characters: loaded.characters.length, voices: loaded.library.length }));
    } catch (error) {
      if (!request.isLatest()) return;
      const text = errorText(error);
      status.error(t('status.loadFailed'), text);
      toast.error(t('loadFailed', { error: text }));
    } finally {
      if (request.isLatest()) setLoading(false);
    }
  }, [projectId, status, t]);

  useEffect(() => {
    const requests = latest.current;
    void load();
    return () => requests.cancel();
  }, [load]);

  const characters = useMemo(() => data?.characters ?? [], [data]);
  const mapping = useMemo(() => data?.mapping ?? {}, [data]);
  const draftOf = (name: string): Draft =>
    drafts[name] ?? { voice: mapping[name]?.voice_name ?? '', speed: String(clampSpeed(mapping[name]?.speed ?? defaultSpeed(name))) };
  const setDraft = (name: string, change: Partial<Draft>) => setDrafts((all) => ({ ...all, [name]: { ...draftOf(name), ...change } }));
  const configured = characters.filter((c) => mapping[c.name]?.voice_name).length;
  const shown = filter === ALL ? characters : characters.filter((c) => c.name === filter);

  const preview = (character: VoiceCharacter) => {
    if (audio.playingId === character.name) {
      audio.stop();
      return;
    }
    const chosen = draftOf(character.name).voice;
    if (!chosen) {
      toast.error(t('chooseFirst'));
      return;
    }
    const url = data?.library.find((v) => v.voice_name === chosen)?.preview_url ?? '';
    if (!isWebAddress(url)) {
      toast.error(t('noPreview'));
      return;
    }
    audio.toggle(character.name, url);
  };

  const save = async (character: VoiceCharacter) => {
    const draft = draftOf(character.name);
    if (!draft.voice) {
      toast.error(t('chooseFirst'));
      return;
    }
    setBusy(true);
    try {
      const speed = speedOfText(draft.speed, character.name);
      const written = await saveCharacterVoice(projectId, character.name, { voice_name: draft.voice, speed }, i18n.language);
      setData((current) => (current ? { ...current, mapping: written } : current));
      setDrafts(({ [character.name]: _saved, ...rest }) => rest);
      toast.success(t('saved', { name: character.name, voice: draft.voice, speed }));
    } catch (error) {
      toast.error(t('saveFailed', { error: errorText(error) }));
    } finally {
      setBusy(false);
    }
  };

  const askMatch = async () => {
    if (!data || characters.length === 0) {
      toast.error(t('match.noCharacters'));
      return;
    }
    if (matchCandidates(data.library, data.mode).length === 0) {
      toast.error(t('match.emptyLibrary'));
      return;
    }
    // The mapping file is checked before the task is sent: a file that does not parse refuses
    // the match up front, and no task is spent on an answer that could not be written.
    let saved: Record<string, unknown>;
    try {
      saved = await readVoiceMappingFile(projectId, i18n.language);
    } catch (error) {
      const text = errorText(error);
      toast.error(t('match.failed', { error: text }));
      status.error(t('status.matching'), text);
      return;
    }
    if (Object.keys(mapping).length > 0 || Object.keys(saved).length > 0) setConfirming(true);
    else void runMatch();
  };

  const runMatch = async () => {
    if (!data) return;
    setBusy(true);
    status.running(t('status.matching'));
    try {
      // The mapping is read again after the question: the file may have changed while it was open.
      const matched = await matchAndSaveVoices({
        projectId,
        library: data.library,
        mode: data.mode,
        language: textLanguage(i18n.language),
        onStatus: (state) => status.running(t('status.matching'), state),
      });
      if (!matched) {
        toast.warning(t('match.noMatch'));
        status.warning(t('match.noMatch'));
        return;
      }
      setData((current) => (current ? { ...current, mapping: matched } : current));
      setDrafts({});
      const done = t('match.done', { count: Object.keys(matched).length });
      toast.success(done);
      status.success(done);
    } catch (error) {
      const text = errorText(error);
      toast.error(t('match.failed', { error: text }));
      status.error(t('status.matching'), text);
    } finally {
      setBusy(false);
    }
  };

  const locked = busy || loading;

  return (
    <div className="flex h-full min-h-0 flex-col gap-4 overflow-y-auto p-5" data-testid="character-voices-section">
      <div className="flex flex-wrap items-center gap-2">
        <Button variant="outline" size="sm" disabled={locked} onClick={() => void load()}>
          <RefreshCw className="size-4" aria-hidden />
          {t('actions.reload')}
        </Button>
        <Button variant="outline" size="sm" disabled={locked || !data} onClick={() => setCustomOpen(true)}>
          <Upload className="size-4" aria-hidden />
          {t('actions.custom')}
        </Button>
        <Button size="sm" disabled={locked} onClick={() => void askMatch()}>
          {busy ? <Spinner className="size-4" /> : <Sparkles className="size-4" aria-hidden />}
          {t('actions.match')}
        </Button>
        <span className="ml-auto text-sm text-muted-foreground" data-testid="voice-summary">
          {t('summary', { configured, total: characters.length })}
        </span>
      </div>
      {characters.length > 0 && (
        <div className="flex items-center gap-2">
          <label htmlFor={filterId} className="text-sm font-medium">
            {t('filter.label')}
          </label>
          <select id={filterId} className={fieldClass} value={filter} onChange={(event) => setFilter(event.target.value)}>
            <option value={ALL}>{t('filter.all')}</option>
            {characters.map((c) => (
              <option key={c.name} value={c.name}>
                {mapping[c.name]?.voice_name ? t('filter.configuredMark', { name: c.name }) : c.name}
              </option>
            ))}
          </select>
        </div>
      )}
      <DisplayFallbackNotice fallbacks={data?.displayFallbacks} />
      {loading && !data ? (
        <p className="flex items-center gap-2 text-sm text-muted-foreground" role="status">
          <Spinner className="size-4" />
          {t('loading')}
        </p>
      ) : characters.length === 0 ? (
        <p className="text-sm text-muted-foreground">{t('empty')}</p>
      ) : (
        <ul className="grid gap-3 md:grid-cols-2" aria-label={t('filter.label')}>
          {shown.map((character) => {
            const draft = draftOf(character.name);
            const saved = Boolean(mapping[character.name]?.voice_name);
            const choices = cardVoices(data?.library ?? [], data?.group ?? '', draft.voice);
            const chosen = data?.library.find((v) => v.voice_name === draft.voice);
            const narrator = character.name === NARRATOR;
            const description = narrator ? t('narrator.description') : character.description || t('card.noDescription');
            const background = narrator ? t('narrator.background') : character.background;
            const voiceId = `${filterId}-${character.name}-voice`;
            const speedId = `${filterId}-${character.name}-speed`;
            return (
              <li
                key={character.name}
                className="flex flex-col gap-2 rounded-lg border border-border bg-card p-3"
                data-testid="voice-card"
                aria-label={character.name}
              >
                <div className="flex items-center gap-2">
                  <h3 className="text-sm font-semibold">{character.name}</h3>
                  <Badge variant={saved ? 'default' : 'secondary'}>{saved ? t('card.configured') : t('card.notConfigured')}</Badge>
                </div>
                <p className="text-sm text-muted-foreground">{description}</p>
                {background && <p className="text-xs text-muted-foreground">{t('card.background', { text: background })}</p>}
                <div className="flex flex-wrap items-center gap-2">
                  <label htmlFor={voiceId} className="text-sm">
                    {t('card.chooseVoice')}
                  </label>
                  <select
                    id={voiceId}
                    className={cn(fieldClass, 'min-w-40')}
                    value={draft.voice}
                    disabled={locked}
                    onChange={(event) => setDraft(character.name, { voice: event.target.value })}
                  >
                    {/* The narrator always speaks: its placeholder cannot be chosen back. */}
                    {(!narrator || !draft.voice) && (
                      <option value="" disabled={narrator}>
                        {t('card.noVoice')}
                      </option>
                    )}
                    {choices.map((v) => (
                      <option key={v.voice_name} value={v.voice_name}>
                        {v.voice_name}
                      </option>
                    ))}
                  </select>
                </div>
                {chosen && (
                  <p className="text-xs text-muted-foreground" data-testid="voice-meta">
                    {chosen.description && <span className="block">{chosen.description}</span>}
                    {t('card.meta', { group: chosen.voice_group, gender: chosen.gender, style: chosen.style })}
                  </p>
                )}
                <div className="flex flex-wrap items-center gap-2">
                  <label htmlFor={speedId} className="text-sm">
                    {t('card.speed')}
                  </label>
                  <input
                    id={speedId}
                    type="number"
                    min={SPEED_MIN}
                    max={SPEED_MAX}
                    step={SPEED_STEP}
                    value={draft.speed}
                    disabled={locked}
                    className={cn(fieldClass, 'w-20')}
                    onChange={(event) => setDraft(character.name, { speed: event.target.value })}
                  />
                  <Button variant="outline" size="sm" onClick={() => preview(character)} aria-pressed={audio.playingId === character.name}>
                    {audio.playingId === character.name ? (
                      <Pause className="size-4" aria-hidden />
                    ) : (
                      <Play className="size-4" aria-hidden />
                    )}
                    {audio.playingId === character.name ? t('card.playing') : t('card.preview')}
                  </Button>
                  <Button size="sm" disabled={locked} onClick={() => void save(character)}>
                    <Save className="size-4" aria-hidden />
                    {t('card.save')}
                  </Button>
                </div>
              </li>
            );
          })}
        </ul>
      )}
      <ConfirmDialog
        isOpen={confirming}
        variant="info"
        title={t('match.confirmTitle')}
        message={t('match.confirm')}
        confirmText={t('match.confirmOk')}
        cancelText={t('match.cancel')}
        onConfirm={() => {
          setConfirming(false);
          void runMatch();
        }}
        onCancel={() => setConfirming(false)}
      />
      {customOpen && data && (
        <CustomVoiceDialog
          group={data.group}
          onClose={() => setCustomOpen(false)}
          onCreated={() => {
            setCustomOpen(false);
            void load();
          }}
        />
      )}
    </div>
  );
}

function CustomVoiceDialog({ group, onClose, onCreated }: { group: string; onClose: () => void; onCreated: () => void }) {
  const { t } = useTranslation(undefined, { keyPrefix: 'reference-flow.voices.custom' });
  const [form, setForm] = useState<CustomVoiceForm>({ voiceName: '', gender: 'female', style: 'other', voiceUrl: '', description: '' });
  const [sending, setSending] = useState(false);
  const id = useId();
  const set = (change: Partial<CustomVoiceForm>) => setForm((current) => ({ ...current, ...change }));

  const submit = async () => {
    setSending(true);
    try {
      await createCustomVoice(form, group);
      toast.success(t('created', { name: form.voiceName.trim() }));
      onCreated();
    } catch (error) {
      toast.error(error instanceof VoiceFormRefusal ? t(error.key) : t('failed', { error: errorText(error) }));
    } finally {
      setSending(false);
    }
  };

  const text = (key: 'voiceName' | 'style' | 'voiceUrl', label: string) => (
    <div className="flex flex-col gap-1">
      <label htmlFor={`${id}-${key}`} className="text-sm font-medium">
        {label}
      </label>
      <input id={`${id}-${key}`} className={fieldClass} value={form[key]} onChange={(event) => set({ [key]: event.target.value })} />
    </div>
  );

  return (
    <Dialog open onOpenChange={(open) => !open && !sending && onClose()}>
      <DialogContent onInteractOutside={(event) => event.preventDefault()}>
        <DialogHeader>
          <DialogTitle>{t('title')}</DialogTitle>
        </DialogHeader>
        <div className="flex flex-col gap-3">
          {text('voiceName', t('name'))}
          <div className="flex flex-col gap-1">
            <label htmlFor={`${id}-gender`} className="text-sm font-medium">
              {t('gender')}
            </label>
            <select
              id={`${id}-gender`}
              className={fieldClass}
              value={form.gender}
              onChange={(event) => set({ gender: event.target.value })}
            >
              {VOICE_GENDERS.map((gender) => (
                <option key={gender} value={gender}>
                  {t(gender)}
                </option>
              ))}
            </select>
          </div>
          {text('style', t('style'))}
          <div className="flex flex-col gap-1">
            <label htmlFor={`${id}-group`} className="text-sm font-medium">
              {t('group')}
            </label>
            <input id={`${id}-group`} className={fieldClass} value={group || '解说类_推荐'} readOnly />
          </div>
          {text('voiceUrl', t('url'))}
          <div className="flex flex-col gap-1">
            <label htmlFor={`${id}-description`} className="text-sm font-medium">
              {t('description')}
            </label>
            <textarea
              id={`${id}-description`}
              className={cn(fieldClass, 'h-20 py-1')}
              value={form.description}
              onChange={(event) => set({ description: event.target.value })}
            />
          </div>
        </div>
        <DialogFooter>
          <Button variant="outline" disabled={sending} onClick={onClose}>
            {t('cancel')}
          </Button>
          <Button disabled={sending} onClick={() => void submit()}>
            {t('submit')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
