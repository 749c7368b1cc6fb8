import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction, type SyntheticEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { errorText } from '../../lib/errorText';
import { createLimiter, runPool } from '../../lib/pool';
import { prefixedFailure } from '../../lib/prefixedFailure';
import { useUiLanguage } from '../../i18n';
import { authApi, memberApi } from '../../services/native';
import { buildAbsoluteProjectPath, onProjectFilesChanged, projectStore, type Project, type ProjectInput } from '../../services/projects';
import { openWorkspaceWindow as openWorkspace, windowLabel } from '../../services/windows';
import { convertFileSrc, listen, listWindows, type Unlisten } from '../../shell';
import { useQuorvelAuth } from '../auth';
import { readBalanceSummary, useBalanceChangedListener } from '../billing';
import { cardFileSource } from './data/cardFileSource';
import { useCreateProject, useDeleteProject, useProjectsChangedListener, useProjectsQuery } from './data/projectQueries';
import { isAuthFailureText } from './model/authFailure';
import { cardStatsAfter, countCardStats, sameCardStats, type ProjectCardStats } from './model/cardStats';
import { isManualProject } from './model/projectFiles';
import { ensureCardThumbnail } from './model/thumbnails';

export interface AccountSummary {
  username: string | null;
  credits: number | null;
  parentUsername: string | null;
  parentCredits: number | null;
}

const EMPTY_SUMMARY: AccountSummary = { username: null, credits: null, parentUsername: null, parentCredits: null };
const USER_NAME_KEYS = ['username', 'userName', 'nickname', 'nickName'] as const;

function sessionUserName(userInfo: Record<string, unknown> | null | undefined): string | null {
  for (const key of USER_NAME_KEYS) {
    const value = userInfo?.[key];
    if (typeof value === 'string' && value.trim() !== '') return value.trim();
  }
  return null;
}

export interface ProjectListController {
  projects: Project[];
  isLoading: boolean;
  accountSummary: AccountSummary;
  accountSummaryLoading: boolean;
  isCreateOpen: boolean;
  setIsCreateOpen: Dispatch<SetStateAction<boolean>>;
  deletingProject: Project | null;
  setDeletingProject: Dispatch<SetStateAction<Project | null>>;
  createPending: boolean;
  deletePending: boolean;
  openWorkspaceWindow: (project: Project) => Promise<void>;
  handleCreate: (input: ProjectInput) => Promise<void>;
  handleDelete: () => Promise<void>;
  handleOpenProjectDirectory: (project: Project, event?: SyntheticEvent) => Promise<void>;
  handleOpenProjectsRoot: () => Promise<void>;
}

const NO_PROJECTS: Project[] = [];

// The state and handlers that the main window's header and the project list share.
export function useProjectListController(): ProjectListController {
  const { t } = useTranslation();
  const { uiLanguage } = useUiLanguage();
  const { logout } = useQuorvelAuth();
  const projectsQuery = useProjectsQuery();
  useProjectsChangedListener();
  const createMutation = useCreateProject();
  const deleteMutation = useDeleteProject();

  const [accountSummary, setAccountSummary] = useState<AccountSummary>(EMPTY_SUMMARY);
  const [accountSummaryLoading, setAccountSummaryLoading] = useState(true);
  const [isCreateOpen, setIsCreateOpen] = useState(false);
  const [deletingProject, setDeletingProject] = useState<Project | null>(null);

  // The header's account figures are read once per controller, and again when a payment in the
  // recharge window changed the balance. Only the newest read sets them.
  const summaryRequested = useRef(false);
  const summaryRun = useRef(0);
  const logoutRef = useRef(logout);
  logoutRef.current = logout;
  const tRef = useRef(t);
  tRef.current = t;
  const readSummary = useCallback(async () => {
    const run = ++summaryRun.current;
    const newest = () => run === summaryRun.current;
    let username: string | null = null;
    try {
      const session = await authApi.getState();
      username = sessionUserName(session?.userInfo);
      if (!session?.token) {
        if (newest()) setAccountSummary({ ...EMPTY_SUMMARY, username });
        return;
      }
      const balance = readBalanceSummary(await memberApi.getBalance());
      if (newest()) setAccountSummary({ username, ...balance });
    } catch (error) {
      if (!newest()) return;
      const text = errorText(error);
      if (isAuthFailureText(text)) {
        setAccountSummary(EMPTY_SUMMARY);
        toast.error(tRef.current('projects.list.sessionExpired'));
        await logoutRef.current().catch(() => undefined);
      } else {
        setAccountSummary({ ...EMPTY_SUMMARY, username });
        toast.error(tRef.current('projects.list.accountLoadFailed', { error: text }));
      }
    } finally {
      if (newest()) setAccountSummaryLoading(false);
    }
  }, []);
  useEffect(() => {
    if (summaryRequested.current) return;
    summaryRequested.current = true;
    void readSummary();
  }, [readSummary]);
  useBalanceChangedListener(() => void readSummary());

  const openWorkspaceWindow = useCallback(
    (project: Project) => openWorkspace({ id: project.id, projectName: project.projectName }, uiLanguage),
    [uiLanguage],
  );

  const handleCreate = useCallback(
    async (input: ProjectInput) => {
      const project = await createMutation.mutateAsync(input);
      setIsCreateOpen(false);
      toast.success(t('projects.list.created'));
      // The opener reports its own failure; the project exists either way.
      await openWorkspaceWindow(project).catch(() => undefined);
    },
    [createMutation, openWorkspaceWindow, t],
  );

  const handleDelete = useCallback(async () => {
    const project = deletingProject;
    if (!project) return;
    try {
      const deleted = await deleteMutation.mutateAsync(project.id);
      if (deleted) toast.success(t('projects.list.deleted'));
      else toast.error(t('projects.list.deleteFailed'));
    } catch (error) {
      toast.error(t('projects.list.deleteFailed'), { description: errorText(error) || undefined });
    } finally {
      setDeletingProject(null);
    }
  }, [deleteMutation, deletingProject, t]);

  const handleOpenProjectDirectory = useCallback(
    async (project: Project, event?: SyntheticEvent) => {
      event?.stopPropagation();
      try {
        await projectStore.openDirectory(project.id);
      } catch (error) {
        toast.error(prefixedFailure((detail) => t('projects.list.openDirectoryFailed', { error: detail }), errorText(error)));
      }
    },
    [t],
  );

  const handleOpenProjectsRoot = useCallback(async () => {
    try {
      await projectStore.openProjectsRootDirectory();
    } catch (error) {
      toast.error(prefixedFailure((detail) => t('projects.list.openRootFailed', { error: detail }), errorText(error)));
    }
  }, [t]);

  return {
    projects: projectsQuery.data ?? NO_PROJECTS,
    isLoading: projectsQuery.isLoading,
    accountSummary,
    accountSummaryLoading,
    isCreateOpen,
    setIsCreateOpen,
    deletingProject,
    setDeletingProject,
    createPending: createMutation.isPending,
    deletePending: deleteMutation.isPending,
    openWorkspaceWindow,
    handleCreate,
    handleDelete,
    handleOpenProjectDirectory,
    handleOpenProjectsRoot,
  };
}

export const CARD_PROJECTS_AT_ONCE = 2;

export interface ProjectCardData {
  /** Figures by project id; a project without an entry is still being counted. */
  stats: Readonly<Record<string, ProjectCardStats>>;
  /** Page URLs of the card pictures by project id. */
  thumbnails: Readonly<Record<string, string>>;
}

function keepListed<T>(map: Record<string, T>, ids: ReadonlySet<string>): Record<string, T> {
  const stale = Object.keys(map).filter((id) => !ids.has(id));
  if (stale.length === 0) return map;
  const next = { ...map };
  for (const id of stale) delete next[id];
  return next;
}

function thumbnailUrl(project: Project, relativePath: string): string | null {
  const absolute = buildAbsoluteProjectPath(project, relativePath);
  try {
    return absolute ? convertFileSrc(absolute) : null;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a picture the shell cannot serve shows none
    return null;
  }
}

// Every window hears when another one is gone (the label it had).
const WINDOW_DESTROYED_EVENT = 'quorvel://window-destroyed';

function workspaceProjectId(label: unknown): string | null {
  const prefix = windowLabel('workspace');
  return typeof label === 'string' && label.startsWith(prefix) && label.length > prefix.length ? label.slice(prefix.length) : null;
}

// Figures and pictures of the cards, recomputed whenever the list changes. Results of a
// computation that a newer list superseded are dropped; a value replaces the shown one only
// when it differs, so cards do not redraw for nothing.
//
// A project's figures and picture are looked at again when the user comes back to the list (the
// window gains focus or becomes visible) while its workspace window is open, when that window
// closes, and when a window tells that it changed the project's files: the work done there shows on
// its card without a reload. Such a count waits in the same queue as the list's own, keeps the
// shown figures until the new ones are in, and a project already waiting is not queued twice.
export function useProjectCardData(projects: readonly Project[]): ProjectCardData {
  const [stats, setStats] = useState<Record<string, ProjectCardStats>>({});
  const [thumbnails, setThumbnails] = useState<Record<string, string>>({});
  const [queue] = useState(() => createLimiter(CARD_PROJECTS_AT_ONCE));
  const listed = useRef(projects);
  listed.current = projects;
  // The newest count started per project: an older one that ends later shows nothing.
  const counts = useRef(new Map<string, number>());
  const waiting = useRef(new Set<string>());

  const picture = useCallback(async (project: Project, wanted: () => boolean) => {
    if (!wanted()) return;
    const path = await ensureCardThumbnail(cardFileSource(project));
    const url = path ? thumbnailUrl(project, path) : null;
    if (!wanted()) return;
    setThumbnails((map) => {
      if ((map[project.id] ?? null) === url) return map;
      const next = { ...map };
      if (url) next[project.id] = url;
      else delete next[project.id];
      return next;
    });
  }, []);

  const count = useCallback(async (project: Project, wanted: () => boolean) => {
    if (!wanted()) return;
    const run = (counts.current.get(project.id) ?? 0) + 1;
    counts.current.set(project.id, run);
    const counted = await countCardStats(project, cardFileSource(project));
    if (!wanted() || counts.current.get(project.id) !== run) return;
    // A count that failed keeps the figures the card had; a card without any shows zeros.
    setStats((map) => {
      const value = cardStatsAfter(counted, map[project.id]);
      return sameCardStats(map[project.id], value) ? map : { ...map, [project.id]: value };
    });
  }, []);

  useEffect(() => {
    let current = true;
    const ids = new Set(projects.map((project) => project.id));
    setStats((map) => keepListed(map, ids));
    setThumbnails((map) => keepListed(map, ids));

    for (const project of projects) {
      if (!isManualProject(project)) void queue.run(() => count(project, () => current));
    }
    void runPool(projects, CARD_PROJECTS_AT_ONCE, (project) => picture(project, () => current));
    return () => {
      current = false;
    };
  }, [projects, queue, count, picture]);

  useEffect(() => {
    const listedProject = (id: string) => listed.current.find((project) => project.id === id);
    const recount = (ids: readonly string[]) => {
      for (const id of ids) {
        const project = listedProject(id);
        if (!project || isManualProject(project) || waiting.current.has(id)) continue;
        waiting.current.add(id);
        void queue.run(async () => {
          waiting.current.delete(id);
          const latest = listedProject(id);
          if (!latest) return;
          const stillListed = () => listedProject(id) !== undefined;
          await count(latest, stillListed);
          await picture(latest, stillListed).catch(() => undefined);
        });
      }
    };
    // Focus and visibility come together: one look at the open windows serves both.
    let looking = false;
    const comeBack = () => {
      if (looking) return;
      looking = true;
      void listWindows()
        .then((labels) => recount(labels.map(workspaceProjectId).filter((id): id is string => id !== null)))
        .catch(() => undefined)
        .finally(() => {
          looking = false;
        });
    };
    const onVisibility = () => {
      if (document.visibilityState === 'visible') comeBack();
    };
    window.addEventListener('focus', comeBack);
    document.addEventListener('visibilitychange', onVisibility);
    let live = true;
    const unlisten: Unlisten[] = [];
    const kept = (stop: Unlisten) => {
      if (live) unlisten.push(stop);
      else stop();
    };
    listen<{ label?: unknown }>(WINDOW_DESTROYED_EVENT, ({ payload }) => {
      const id = workspaceProjectId(payload?.label);
      if (id) recount([id]);
    })
      .then(kept)
      .catch(() => undefined);
    onProjectFilesChanged((id) => recount([id]))
      .then(kept)
      .catch(() => undefined);
    return () => {
      live = false;
      for (const stop of unlisten.splice(0)) stop();
      window.removeEventListener('focus', comeBack);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [queue, count, picture]);

  return { stats, thumbnails };
}
