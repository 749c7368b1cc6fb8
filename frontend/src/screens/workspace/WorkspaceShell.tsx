import { useCallback, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useUiLanguage } from '../../i18n';
import { useScrollMemory } from '../../lib/useScrollMemory';
import { useMediaToolsCheck } from '../../services/mediaToolsCheck';
import type { Project } from '../../services/projects';
import { accountDisplayName, useQuorvelAuth } from '../auth';
import { IssueReportDialog, ProjectFormDialog, useProjectQuery, useProjectsChangedListener } from '../projects';
import { useUpdateInstallFlow } from '../settings';
import type { WorkspaceSection } from './model/sections';
import { useWorkspaceCredits } from './shell/credits';
import { Header } from './shell/Header';
import { currentTitleStripHeight, MIN_CONTENT_WIDTH } from './shell/layout';
import { ProjectNotFound, WorkspaceLoading } from './shell/OpeningStates';
import { SectionArea, type SectionScreenComponents } from './shell/sectionScreens';
import { Sidebar } from './shell/Sidebar';
import { useArtifactStamps } from './shell/useArtifactStamps';
import { useLeavingGuard } from './shell/useLeavingGuard';
import { useSectionSelection, type SectionSelection } from './shell/useSections';
import {
  useEditConfiguration,
  useOpenProjectDirectory,
  useRefresh,
  useWorkspaceBusy,
  type SectionBusySource,
} from './shell/useWorkspaceActions';
import { useWorkspaceExits, type WorkspaceExits } from './shell/useWorkspaceExits';
import { useVersionLabel, useWindowMinSize, useWindowTitle } from './shell/useWindowFrame';
import { useWorkspaceStatus, WorkspaceStatusBar, type WorkspaceStatusController } from './status';

export interface WorkspaceShellProps {
  projectId: string;
  /** The section screens (tests give their own; the built ones by default). */
  screens?: SectionScreenComponents;
  /** Work of section screens that outlives them (the assets page's picture runs). */
  sectionBusy?: SectionBusySource;
}

// A project's workspace window: the project, its sections and the screen of the one selected,
// the account and the window's actions in the header, and the status of every task of the
// window at the bottom. Leaving the window stops the project's work in it (in a browser tab, after
// asking; what it stopped is named when the project's workspace opens again).
export function WorkspaceShell({ projectId, screens, sectionBusy }: WorkspaceShellProps) {
  const { t } = useTranslation();
  const { uiLanguage } = useUiLanguage();
  const query = useProjectQuery(projectId);
  useProjectsChangedListener(projectId);
  useWindowMinSize();
  const exits = useWorkspaceExits(projectId);
  const project = query.data ?? null;
  useWindowTitle(project ? t('projects.workspace.windowTitle', { name: project.projectName }) : null);

  // The status bar listens from the first moment: the media tools report before the project is read.
  // Until then no section is selected, so the first one selected is not a change of section (a
  // change would put the media tools' result out of the bar).
  const selection = useSectionSelection(project);
  const status = useWorkspaceStatus({
    projectId,
    sectionId: selection.selected?.id ?? '',
    sectionTitle: selection.selected?.title ?? '',
  });
  // After the bar's listener, whose effect must run first: the check reports its start at once.
  useMediaToolsCheck({ projectId, uiLanguage });
  useLeavingGuard(projectId, project !== null, selection.sections, selection.selected?.id ?? '');

  if (query.isPending) return <WorkspaceLoading />;
  if (!project || !selection.selected) return <ProjectNotFound onClose={exits.closeWindow} />;
  return (
    <WorkspaceFrame
      project={project}
      refetchProject={query.refetch}
      selection={{ ...selection, selected: selection.selected }}
      status={status}
      exits={exits}
      screens={screens}
      sectionBusy={sectionBusy}
    />
  );
}

interface FrameProps {
  project: Project;
  refetchProject(options?: { throwOnError?: boolean }): Promise<unknown>;
  selection: SectionSelection & { selected: WorkspaceSection };
  status: WorkspaceStatusController;
  exits: WorkspaceExits;
  screens?: SectionScreenComponents;
  sectionBusy?: SectionBusySource;
}

function WorkspaceFrame({ project, refetchProject, selection, status, exits, screens, sectionBusy }: FrameProps) {
  const auth = useQuorvelAuth();
  const update = useUpdateInstallFlow();
  const version = useVersionLabel();
  const credits = useWorkspaceCredits(auth.token);
  const stamps = useArtifactStamps(project.id);
  const section = selection.selected;

  // The section screen is built anew by bumping its key.
  const [generation, setGeneration] = useState(0);
  const remount = useCallback(() => setGeneration((n) => n + 1), []);

  const busy = useWorkspaceBusy({
    projectId: project.id,
    currentSectionId: section.id,
    hasRunningTasks: status.hasRunningTasks,
    sectionBusy,
  });
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const isBlocked = useCallback(() => busyRef.current.refreshBlocked, []);
  // A refresh that cannot read the project says so; after a saved edit the save is what counts.
  const refetchOrThrow = useCallback(() => refetchProject({ throwOnError: true }), [refetchProject]);
  const { refresh, refreshing } = useRefresh({ refetchProject: refetchOrThrow, isBlocked, remount });
  const refetchQuietly = useCallback(() => refetchProject(), [refetchProject]);
  const edit = useEditConfiguration({ projectId: project.id, refetchProject: refetchQuietly, remount });
  const openDirectory = useOpenProjectDirectory(project.id);
  const [issueOpen, setIssueOpen] = useState(false);

  const scrollArea = useScrollMemory(`project-workspace:${project.id}:${section.id}`);
  const strip = currentTitleStripHeight();

  return (
    // Narrower than the minimum content (a browser tab), the frame scrolls sideways rather than
    // hiding the header's end.
    <div className="h-screen overflow-x-auto overflow-y-hidden bg-background">
      <div className="flex h-full flex-col" style={{ minWidth: MIN_CONTENT_WIDTH }}>
        {strip > 0 && <div aria-hidden className="shrink-0 bg-card" style={{ height: strip }} />}
        <Header
          projectName={project.projectName}
          version={version}
          account={{
            credits: credits.credits,
            accountName: accountDisplayName(auth.username, auth.userInfo),
            uiLanguage: auth.uiLanguage,
            onOpen: () => void credits.reload(),
          }}
          update={update}
          refreshing={refreshing}
          actions={{
            backToList: () => void exits.backToList(),
            openDirectory: () => void openDirectory(),
            editConfiguration: () => edit.setOpen(true),
            refresh: () => void refresh(),
            reportIssue: () => setIssueOpen(true),
          }}
        />
        <div className="flex min-h-0 flex-1">
          <Sidebar sections={selection.sections} selectedId={section.id} onSelect={selection.select} />
          {/* Focusable, so the keyboard can scroll a long section. Each section screen gets a
              scroll area of its own: the one left goes away whole, its place read while it still
              holds its content, and the next starts at the top with no clamped place carried over. */}
          <main
            key={`${section.id}:${generation}`}
            ref={scrollArea}
            tabIndex={0}
            aria-label={section.title}
            className="min-w-0 flex-1 overflow-auto focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-inset"
          >
            <SectionArea project={project} section={section} stamps={stamps} components={screens} />
          </main>
        </div>
        <WorkspaceStatusBar status={status} />
        <ProjectFormDialog
          open={edit.open}
          onOpenChange={edit.setOpen}
          onSubmit={edit.submit}
          project={project}
          submitting={edit.submitting}
          lockIdentityFields
          region={auth.region}
          uiLanguage={auth.uiLanguage}
          hasRunningGenerationTask={busy.generationRunning}
        />
        <IssueReportDialog open={issueOpen} onOpenChange={setIssueOpen} />
      </div>
    </div>
  );
}
