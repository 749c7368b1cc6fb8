import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';
import type { Project } from '../../../services/projects';
import type { TextLanguage } from '../../assets';
import { buildGroupPromptView, type GroupPromptView, type IgnoreListReader } from '../../groups';
import {
  ARTIFACT_UPDATED_EVENT,
  createSectionStatusPublisher,
  DEFAULT_VIDEO_PROFILE,
  type ArtifactUpdatedDetail,
  type ModelOptionsState,
  type SectionStatusPublisher,
  type VideoClipModelOption,
  type VideoProfileId,
} from '../../workspace';
import { loadClipGroups, type ClipLoadStore, type LoadedClipGroups } from '../data/loadGroups';
import { clipsText } from '../model/language';
import { createLatestRequest, latestOnly } from '../../../lib/latestRequest';
import { profileOfOption } from '../model/modelChoice';
import { useModelChoice, type ModelChoiceStore } from './useModelChoice';

// The state of the video clips section: the chosen video model, the groups loaded from the
// project's files, and when they are loaded again. Model loads and group loads each let only their
// newest request apply; a reload asked for while the section is busy waits until it is idle.

export type ClipSectionStore = ClipLoadStore & ModelChoiceStore;

export type SectionLoaded = LoadedClipGroups<GroupPromptView>;
export type SectionGroup = SectionLoaded['groups'][number];

export interface UseClipSectionInput {
  project: Project;
  sectionId: string;
  language: TextLanguage;
  store: ClipSectionStore;
  models: ModelOptionsState<VideoClipModelOption>;
  readIgnoreList: IgnoreListReader;
  /** Something runs (a generation, a grouping, a save…): reloads wait until it ends. */
  busy: boolean;
  /** The update stamps the workspace gives: a newer one reloads. */
  stamps: { storyboard?: number; videoGroups?: number };
}

export interface ClipSection {
  status: SectionStatusPublisher;
  /** The options, the selected one and its key; `modelsReady` once the choice is made (or failed). */
  options: VideoClipModelOption[];
  selected: VideoClipModelOption | null;
  selectedKey: string;
  profileId: VideoProfileId;
  modelsReady: boolean;
  modelsLoading: boolean;
  changeModel(key: string): void;
  loaded: SectionLoaded | null;
  loading: boolean;
  /** Loads again now (the refresh button, the end of a flow). */
  reload(): void;
  /** Loads again when idle: at once, or as soon as the section is no longer busy. */
  requestReload(): void;
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function useClipSection(input: UseClipSectionInput): ClipSection {
  const { project, sectionId, language, store, models, busy } = input;
  const projectId = project.id;
  const status = useMemo(() => createSectionStatusPublisher({ projectId, sectionId, source: 'VideoClips' }), [projectId, sectionId]);
  const text = useCallback((key: string, vars?: Record<string, string | number>) => clipsText(language, key, vars), [language]);

  // ---- the model ------------------------------------------------------------------------------
  const { choice, options, modelsLoading, changeModel } = useModelChoice({ projectId, language, store, models });

  // ---- the groups -----------------------------------------------------------------------------
  const [loaded, setLoaded] = useState<SectionLoaded | null>(null);
  const [loading, setLoading] = useState(true);
  const loadRequest = useRef(createLatestRequest());
  const selectedKey = choice?.key ?? '';
  const selectedProfile = profileOfOption(choice?.option ?? null);
  const readIgnoreList = input.readIgnoreList;

  const load = useCallback(async () => {
    status.running(text('load.status'), text('load.statusDetail'));
    setLoading(true);
    try {
      const result = await latestOnly(loadRequest.current, () =>
        loadClipGroups<GroupPromptView>({
          store,
          projectId,
          language,
          selectedKey,
          selectedProfile,
          readIgnoreList,
          buildView: (group, override, context) => buildGroupPromptView(project, group, override, context, language),
        }),
      );
      if (!result) return;
      setLoaded(result.value);
      setLoading(false);
      status.success(result.value.status.title, result.value.status.detail);
    } catch (error) {
      // The previous groups stay on screen.
      setLoading(false);
      toast.error(text('load.failed', { error: errorText(error) }));
      status.error(text('load.failedStatus'), errorText(error));
    }
  }, [status, text, store, projectId, language, selectedKey, selectedProfile, readIgnoreList, project]);

  const busyRef = useRef(busy);
  busyRef.current = busy;
  const [deferred, setDeferred] = useState(false);
  const scheduled = useRef(false);
  const loadRef = useRef(load);
  loadRef.current = load;

  const requestReload = useCallback(() => {
    if (busyRef.current) {
      setDeferred(true);
      return;
    }
    // Several requests in one turn (a stamp and the event that moved it) make one load.
    if (scheduled.current) return;
    scheduled.current = true;
    queueMicrotask(() => {
      scheduled.current = false;
      void loadRef.current();
    });
  }, []);

  const reload = useCallback(() => void loadRef.current(), []);

  // The first load once the model is chosen, and again whenever the model changes.
  const modelsReady = choice !== null;
  useEffect(() => {
    if (modelsReady) requestReload();
  }, [modelsReady, selectedKey, selectedProfile, requestReload]);

  useEffect(() => {
    if (!busy && deferred) {
      setDeferred(false);
      requestReload();
    }
  }, [busy, deferred, requestReload]);

  // A newer stamp reloads (not the ones the section was first shown with).
  const firstStamps = useRef(input.stamps);
  const { storyboard = 0, videoGroups = 0 } = input.stamps;
  useEffect(() => {
    const first = firstStamps.current;
    if (storyboard === (first.storyboard ?? 0) && videoGroups === (first.videoGroups ?? 0)) return;
    firstStamps.current = { storyboard, videoGroups };
    if (modelsReady) requestReload();
  }, [storyboard, videoGroups, modelsReady, requestReload]);

  // Another part of the window changed the project's storyboard or groups; a new clip shows at once.
  useEffect(() => {
    const onUpdate = (event: Event) => {
      const detail = (event as CustomEvent<Partial<ArtifactUpdatedDetail> | null>).detail;
      if (!detail || String(detail.projectId ?? '').trim() !== projectId.trim()) return;
      if (detail.artifact !== 'storyboard' && detail.artifact !== 'video-groups') return;
      const result = detail.videoResult;
      if (result && result.profileId === selectedProfile && Array.isArray(result.sceneIds)) {
        const ids = new Set(result.sceneIds);
        setLoaded((current) => (current ? withVideoPath(current, ids, result.videoPath) : current));
      }
      if (modelsReady) requestReload();
    };
    window.addEventListener(ARTIFACT_UPDATED_EVENT, onUpdate);
    return () => window.removeEventListener(ARTIFACT_UPDATED_EVENT, onUpdate);
  }, [projectId, selectedProfile, modelsReady, requestReload]);

  useEffect(() => {
    const requests = loadRequest.current;
    return () => requests.cancel();
  }, []);

  return {
    status,
    options,
    selected: choice?.option ?? null,
    selectedKey,
    profileId: loaded?.profileId ?? (choice?.option ? selectedProfile : DEFAULT_VIDEO_PROFILE),
    modelsReady,
    modelsLoading,
    changeModel,
    loaded,
    loading: loading || !modelsReady,
    reload,
    requestReload,
  };
}

/** The loaded groups with the shots `ids` pointing at `videoPath`. */
function withVideoPath(loaded: SectionLoaded, ids: ReadonlySet<string>, videoPath: string): SectionLoaded {
  const shot = <S extends { sceneId: string; videoPath: string }>(scene: S): S =>
    ids.has(scene.sceneId) ? { ...scene, videoPath } : scene;
  const group = (entry: SectionGroup): SectionGroup =>
    entry.scenes.some((scene) => ids.has(scene.sceneId)) ? { ...entry, scenes: entry.scenes.map(shot) } : entry;
  return { ...loaded, shots: loaded.shots.map(shot), groups: loaded.groups.map(group), visible: loaded.visible.map(group) };
}
