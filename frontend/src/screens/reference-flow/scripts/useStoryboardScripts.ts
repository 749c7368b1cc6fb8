import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';
import { useUiLanguage } from '../../../i18n';
import { errorText } from '../../../lib/errorText';
import { createLatestRequest, latestOnly } from '../../../lib/latestRequest';
import { createTaskService } from '../../../services/cloud-tasks';
import { projectStore, type Project } from '../../../services/projects';
import { workspaceTaskKey } from '../../../services/workspace-tasks';
import { isSectionRunBusy, publisherForRun, publisherForTask, startSectionRun, useSectionRun } from '../sectionRuns';
import { useSectionStatusPublisher, languageMode, type WorkspaceSection } from '../../workspace';
import {
  loadScripts,
  reportRunOutcome,
  reportStopRequested,
  runBreakdown,
  saveShot,
  type BreakdownClient,
  type ScriptsEnv,
  type ScriptsNotices,
  type ScriptsStore,
} from '../data/scripts';
import { referenceFlowText } from '../model/language';
import { ALL_PARTS, chosenScriptParts, partChoices } from '../model/scripts';
import { storyboardEditForm, type Storyboard, type StoryboardEditForm, type StoryboardShot } from '../model/scriptRecords';

// The state and actions of the storyboard scripts section: the latest load of parts and
// storyboards, one breakdown run at a time with its stop, and one shot edited at a time. The run
// belongs to the workspace: leaving the section keeps it going, and coming back shows it.

export const SCRIPTS_RUN_ACTION_ID = 'storyboard-scripts-breakdown';

/** What the section runs on: the project's files and the cloud's task client. */
export interface StoryboardScriptsDeps {
  store: ScriptsStore;
  client(): Promise<BreakdownClient>;
}

export const storyboardScriptsDeps: StoryboardScriptsDeps = {
  store: projectStore,
  client: () => createTaskService(),
};

const toasts: ScriptsNotices = {
  success: (text) => void toast.success(text),
  info: (text) => void toast.info(text),
  warning: (text) => void toast.warning(text),
  error: (text) => void toast.error(text),
};

/** The shot being edited and its draft. */
export interface ShotDraft {
  sceneId: string;
  sourceFile: string;
  form: StoryboardEditForm;
}

export interface StoryboardScriptsInput {
  project: Project;
  section: Pick<WorkspaceSection, 'id' | 'title'>;
  deps: StoryboardScriptsDeps;
}

export function useStoryboardScripts({ project, section, deps }: StoryboardScriptsInput) {
  const { uiLanguage } = useUiLanguage();
  const language = languageMode(uiLanguage);
  const projectId = project.id;
  const status = useSectionStatusPublisher(projectId, section);
  const env: ScriptsEnv = useMemo(
    () => ({ projectId, store: deps.store, status, notices: toasts, language }),
    [projectId, deps.store, status, language],
  );
  const envRef = useRef(env);
  envRef.current = env;
  const depsRef = useRef(deps);
  depsRef.current = deps;

  const [parts, setParts] = useState<string[]>([]);
  const [storyboards, setStoryboards] = useState<Storyboard[]>([]);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [choice, setChoice] = useState(ALL_PARTS);
  const [overwrite, setOverwrite] = useState(false);
  const [draft, setDraft] = useState<ShotDraft | null>(null);

  const latest = useRef(createLatestRequest());
  const load = useCallback(async () => {
    setLoading(true);
    const loaded = await latestOnly(latest.current, () => loadScripts(envRef.current));
    if (!loaded) return;
    setParts(loaded.value.parts);
    setStoryboards(loaded.value.storyboards);
    setLoading(false);
  }, []);

  useEffect(() => {
    void load();
    const requests = latest.current;
    return () => requests.cancel();
  }, [load, projectId]);

  // The run lives in the workspace's task registry; a section that mounts during it shows it and
  // reloads when it ends.
  const runKey = useMemo(() => ({ projectId, sectionId: section.id, actionId: SCRIPTS_RUN_ACTION_ID }), [projectId, section.id]);
  const breakdown = useSectionRun(runKey, () => void load());
  const running = breakdown.running;

  const start = useCallback(async () => {
    const current = envRef.current;
    const say = (key: string, vars?: Record<string, string | number>) => referenceFlowText(current.language, `scripts.toast.${key}`, vars);
    if (isSectionRunBusy(runKey)) {
      current.notices.info(say('busy'));
      return;
    }
    const targets = chosenScriptParts(parts, choice);
    if (targets.length === 0) {
      current.notices.error(say('noParts'));
      return;
    }
    const started = startSectionRun(
      {
        ...runKey,
        label: referenceFlowText('zh', 'scripts.status.runLabel'),
        startMessage: referenceFlowText('zh', 'scripts.status.started'),
      },
      async (handle) => {
        const env = { ...current, status: publisherForRun(current.status, handle) };
        const result = await runBreakdown(env, {
          choice,
          overwrite,
          client: depsRef.current.client,
          isStopped: () => handle.isCancelRequested(),
        });
        await load();
        // The registry's entry ends first, so the section's own report is the one the bar keeps.
        const zh = (key: string) => referenceFlowText('zh', `scripts.status.${key}`);
        if (result.stopped) handle.cancelled(zh('stopped'));
        else if (result.failures.length > 0) handle.error(zh('failed'), result.failures.join('\n'));
        else handle.success(zh('done'));
        reportRunOutcome(env, result);
      },
    );
    if (!started) {
      current.notices.info(say('busy'));
      return;
    }
    breakdown.claim();
    try {
      await started;
    } catch (error) {
      // The registry's entry has ended with the error; the section says why.
      const reason = errorText(error);
      current.status.error(referenceFlowText(current.language, 'scripts.status.failed'), reason, null);
      current.notices.error(say('runFailed', { error: reason }));
    }
  }, [parts, choice, overwrite, load, runKey, breakdown]);

  const stop = useCallback(() => {
    if (!breakdown.running || breakdown.stopping) return;
    breakdown.stop(referenceFlowText('zh', 'scripts.status.stopping'));
    const current = envRef.current;
    reportStopRequested({
      ...current,
      status: publisherForTask(current.status, workspaceTaskKey(runKey.projectId, runKey.sectionId, runKey.actionId)),
    });
  }, [breakdown, runKey]);

  const edit = useCallback((file: Storyboard, shot: StoryboardShot) => {
    setDraft({ sceneId: shot.sceneId, sourceFile: file.sourceFile, form: storyboardEditForm(shot) });
  }, []);

  const changeDraft = useCallback((field: keyof StoryboardEditForm, value: string) => {
    setDraft((current) => (current ? { ...current, form: { ...current.form, [field]: value } } : current));
  }, []);

  const cancelEdit = useCallback(() => setDraft(null), []);

  const save = useCallback(async () => {
    if (!draft) return;
    setSaving(true);
    try {
      const saved = await saveShot(envRef.current, draft.sourceFile, draft.sceneId, draft.form);
      if (saved) {
        setDraft(null);
        await load();
      }
    } finally {
      setSaving(false);
    }
  }, [draft, load]);

  return {
    parts,
    partChoices: partChoices(parts),
    storyboards,
    loading,
    running,
    saving,
    /** Run and refresh wait while anything is loading, running or saving. */
    busy: loading || running || saving,
    choice,
    setChoice,
    overwrite,
    setOverwrite,
    start,
    stop,
    reload: load,
    draft,
    edit,
    changeDraft,
    cancelEdit,
    save,
  };
}

export type StoryboardScriptsState = ReturnType<typeof useStoryboardScripts>;
