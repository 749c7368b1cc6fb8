import { FolderOpen, Play, RefreshCw, Square } from 'lucide-react';
import { useCallback, useEffect, useId, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';
import { useTranslation } from '../../i18n';
import { errorText } from '../../lib/errorText';
import { createLatestRequest } from '../../lib/latestRequest';
import { projectStore } from '../../services/projects';
import { useStopWhenLeft } from './useStopOnProjectCancellation';
import { Badge, Button, Checkbox, cn, focusRing, Spinner } from '../../ui';
import { useSectionStatusPublisher, createPercentProgress, type SectionScreenProps } from '../workspace';
import { generateSpeech, loadSpeechSection, SpeechError, type SpeechSectionData } from './data/voicesSpeech';
import { speakingRole, speechPlan, type VoiceSceneItem } from './model/scriptRecords';
import { AUDIO_DIR } from './model/voices';
import { findSpeechVoice, generatedSceneIds } from './model/voicesSpeech';
import './model/language';

// The speech section: the spoken scenes of every storyboard part, which have audio, which roles
// lack a voice, and a run that voices the pending scenes of the chosen scope one at a time. A stop
// lets the scene under way finish; each run has its own stop token, so a new run never revives a
// stopped one.

type Scope = 'all' | 'part' | 'scenes';

const fieldClass = cn(
  'h-8 rounded-md border border-border bg-card px-2 text-sm text-foreground shadow-xs',
  'disabled:cursor-not-allowed disabled:opacity-50',
  focusRing,
);

interface RunToken {
  stopped: boolean;
}

export function SpeechGenerationSection({ project, section }: SectionScreenProps<'speech-generation'>) {
  const { t, i18n } = useTranslation(undefined, { keyPrefix: 'reference-flow.voices.speech' });
  const language = i18n.language;
  const projectId = project.id;
  const status = useSectionStatusPublisher(projectId, section);
  const [data, setData] = useState<SpeechSectionData | null>(null);
  const [loading, setLoading] = useState(true);
  const [running, setRunning] = useState(false);
  const [stopping, setStopping] = useState(false);
  const [current, setCurrent] = useState('');
  const [error, setError] = useState('');
  const [skipGenerated, setSkipGenerated] = useState(true);
  const [scope, setScope] = useState<Scope>('all');
  const [part, setPart] = useState<number | null>(null);
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const latest = useRef(createLatestRequest());
  const token = useRef<RunToken | null>(null);
  const ids = { scope: useId(), part: useId(), skip: useId() };

  const wordError = useCallback(
    (failure: unknown) => (failure instanceof SpeechError ? t(failure.key, failure.vars) : errorText(failure)),
    [t],
  );

  const load = useCallback(async () => {
    const request = latest.current.begin();
    setLoading(true);
    status.running(t('status.loading'));
    try {
      const loaded = await loadSpeechSection(projectId, language);
      if (!request.isLatest()) return;
      setData(loaded);
      status.success(t('refreshed', { parts: loaded.parts.length, audios: loaded.audioFiles.length }));
    } catch (failure) {
      if (!request.isLatest()) return;
      const text = wordError(failure);
      setError(text);
      status.error(t('status.loadFailed'), text);
    } finally {
      if (request.isLatest()) setLoading(false);
    }
  }, [projectId, language, status, t, wordError]);

  useEffect(() => {
    const requests = latest.current;
    void load();
    return () => requests.cancel();
  }, [load]);

  // Closing the workspace stops a run the way the stop button does.
  useStopWhenLeft(projectId, token);

  const plan = useMemo(() => {
    const items = data?.items ?? [];
    const mapping = data?.mapping ?? {};
    // A role counts as mapped when the run would find its voice, spacing and case aside.
    const mapped = Object.fromEntries(
      items.map(speakingRole).flatMap((role) => (role && findSpeechVoice(mapping, role) ? [[role, true] as const] : [])),
    );
    return speechPlan({
      items,
      existingAudioIds: generatedSceneIds(data?.audioFiles ?? []),
      voiceMapping: mapped,
      skipExisting: skipGenerated,
    });
  }, [data, skipGenerated]);

  const chosenPart = part ?? data?.parts[0]?.part ?? null;
  const pending = useMemo(() => {
    if (scope === 'part') return plan.pendingScenes.filter((scene) => scene.part === chosenPart);
    if (scope === 'scenes') return plan.pendingScenes.filter((scene) => ticked.has(scene.sceneId));
    return plan.pendingScenes;
  }, [plan, scope, chosenPart, ticked]);
  const generated = useMemo(() => new Set(plan.generatedSceneIds), [plan]);
  const spoken = useMemo(() => (data?.items ?? []).filter((item) => item.voiceContent.trim() !== ''), [data]);

  const start = async () => {
    if (!data || pending.length === 0) {
      toast.warning(t('nothing'));
      return;
    }
    const run: RunToken = { stopped: false };
    token.current = run;
    const scenes: VoiceSceneItem[] = [...pending];
    setRunning(true);
    setStopping(false);
    setError('');
    toast.info(t('started', { count: scenes.length }));
    status.running(t('status.generating'), t('started', { count: scenes.length }), createPercentProgress({ percent: 0 }));
    let saved = 0;
    try {
      const result = await generateSpeech({
        project: data.project,
        scenes,
        skipGenerated,
        language,
        stopped: () => run.stopped,
        onScene: (scene, index) => {
          setCurrent(scene.sceneId);
          status.running(
            t('status.generating'),
            t('generatingScene', { sceneId: scene.sceneId }),
            createPercentProgress({ percent: Math.round((index / scenes.length) * 100) }),
          );
        },
        onSaved: () => {
          saved += 1;
        },
      });
      const done = t('done', { count: result.generated });
      toast.success(done);
      status.success(t('status.generating'), done, createPercentProgress({ percent: 100 }));
    } catch (failure) {
      const text = wordError(failure);
      setError(text);
      status.error(t('status.failed'), text);
      if (saved > 0) toast.info(t('done', { count: saved }));
    } finally {
      if (token.current === run) token.current = null;
      setRunning(false);
      setStopping(false);
      setCurrent('');
      await load();
    }
  };

  const stop = () => {
    if (!token.current) return;
    token.current.stopped = true;
    setStopping(true);
    toast.info(t('stopRequested'));
    status.running(t('status.generating'), t('stopRequested'));
  };

  const openFolder = async () => {
    try {
      await projectStore.openLocalPath(projectStore.buildAbsoluteProjectPath(project, AUDIO_DIR));
    } catch (failure) {
      toast.error(t('openFailed', { error: errorText(failure) }));
    }
  };

  const toggleScene = (sceneId: string, on: boolean) =>
    setTicked((all) => {
      const next = new Set(all);
      if (on) next.add(sceneId);
      else next.delete(sceneId);
      return next;
    });

  const locked = running || loading;

  return (
    <div className="flex h-full min-h-0 flex-col gap-4 overflow-y-auto p-5" data-testid="speech-generation-section">
      <div className="flex flex-wrap items-center gap-x-5 gap-y-3">
        <div className="flex items-center gap-2">
          <label htmlFor={ids.scope} className="text-sm font-medium">
            {t('scope.label')}
          </label>
          <select id={ids.scope} className={fieldClass} value={scope} disabled={locked} onChange={(e) => setScope(e.target.value as Scope)}>
            <option value="all">{t('scope.all')}</option>
            <option value="part">{t('scope.part')}</option>
            <option value="scenes">{t('scope.scenes')}</option>
          </select>
        </div>
        {scope === 'part' && (
          <div className="flex items-center gap-2">
            <label htmlFor={ids.part} className="text-sm font-medium">
              {t('scope.partLabel')}
            </label>
            <select
              id={ids.part}
              className={fieldClass}
              value={chosenPart ?? ''}
              disabled={locked}
              onChange={(e) => setPart(Number(e.target.value))}
            >
              {(data?.parts ?? []).map((p) => (
                <option key={p.part} value={p.part}>
                  {p.label}
                </option>
              ))}
            </select>
          </div>
        )}
        <div className="flex items-center gap-2">
          <Checkbox id={ids.skip} checked={skipGenerated} disabled={locked} onCheckedChange={(on) => setSkipGenerated(on === true)} />
          <label htmlFor={ids.skip} className="text-sm">
            {t('skipGenerated')}
          </label>
        </div>
      </div>
      <dl className="flex flex-wrap gap-5 text-sm" data-testid="speech-counters">
        {(
          [
            ['total', plan.totalVoiceScenes],
            ['generated', plan.generatedSceneIds.length],
            ['pending', pending.length],
          ] as const
        ).map(([key, value]) => (
          <div key={key} className="flex gap-1.5">
            <dt className="text-muted-foreground">{t(`counters.${key}`)}</dt>
            <dd className="font-semibold" data-testid={`speech-${key}`}>
              {value}
            </dd>
          </div>
        ))}
      </dl>
      {plan.missingVoiceRoles.length > 0 && (
        <p className="text-sm text-destructive" data-testid="speech-missing">
          {t('missing', { roles: plan.missingVoiceRoles.join(t('separator')) })}
        </p>
      )}
      <div className="flex flex-wrap items-center gap-2">
        <Button size="sm" disabled={locked} onClick={() => void start()}>
          {running ? <Spinner className="size-4" /> : <Play className="size-4" aria-hidden />}
          {t('start')}
        </Button>
        <Button variant="outline" size="sm" disabled={!running || stopping} onClick={stop}>
          <Square className="size-4" aria-hidden />
          {t('stop')}
        </Button>
        <Button
          variant="outline"
          size="sm"
          disabled={locked}
          onClick={() => {
            setError('');
            void load();
          }}
        >
          <RefreshCw className="size-4" aria-hidden />
          {t('reload')}
        </Button>
        <Button variant="outline" size="sm" disabled={running} onClick={() => void openFolder()}>
          <FolderOpen className="size-4" aria-hidden />
          {t('openFolder')}
        </Button>
        {current && (
          <span className="text-sm text-muted-foreground" role="status">
            {stopping ? t('stopRequested') : t('generatingScene', { sceneId: current })}
          </span>
        )}
      </div>
      {error && (
        <div role="alert" className="rounded-md border border-destructive/40 bg-destructive/5 p-3 text-sm" data-testid="speech-error">
          <p className="font-semibold text-destructive">{t('errorTitle')}</p>
          <p className="break-words whitespace-pre-line">{error}</p>
        </div>
      )}
      {loading && !data ? (
        <p className="flex items-center gap-2 text-sm text-muted-foreground" role="status">
          <Spinner className="size-4" />
          {t('loading')}
        </p>
      ) : (
        <ul aria-label={t('sceneList')} className="flex flex-col gap-2">
          {spoken.map((scene) => (
            <li
              key={`${scene.sourceFile}:${scene.sceneId}`}
              className="flex items-start gap-2 rounded-md border border-border bg-card p-2 text-sm"
              data-testid="speech-scene"
            >
              {scope === 'scenes' && (
                <Checkbox
                  checked={ticked.has(scene.sceneId)}
                  disabled={locked}
                  onCheckedChange={(on) => toggleScene(scene.sceneId, on === true)}
                  aria-label={scene.sceneId}
                />
              )}
              <span className="font-mono font-semibold">{scene.sceneId}</span>
              <span className="text-muted-foreground">{speakingRole(scene)}</span>
              <span className="min-w-0 flex-1 break-words">{scene.voiceContent}</span>
              {generated.has(scene.sceneId) && <Badge variant="secondary">{t('generatedMark')}</Badge>}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
