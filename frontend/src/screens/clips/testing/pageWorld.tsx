import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster } from 'sonner';
import { expect } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import type { TaskService } from '../../../services/cloud-tasks';
import { onWorkspaceStatus, type WorkspaceStatusDetail } from '../../../services/workspace-tasks';
import { installFakeShell } from '../../../shell/testing';
import { serveProject, type DamageableProject } from '../../../test/damagedRuns';
import { readIgnoreList } from '../../storyboard';
import type { VideoClipModelOption } from '../../workspace';
import { clearSnapshot, runtimeKey } from '../runtime/snapshots';
import { clearLegacyMigrationAsked } from '../section/LegacyMigrationDialog';
import { clearGroupListMemory } from '../section/sectionModel';
import { ClipSectionPage, type ClipPageStore } from '../VideoClipsSection';
import { sectionStore } from './world';

// The video clips section page on a damageable project, for the rows whose button is on it: the
// page rendered with a task service that notes every clip it is asked for and refuses it.

const SECTION = { id: 'premium-pipeline-video-clips', title: '视频片段生成' };
const OPTION: VideoClipModelOption = {
  name: '标准模型',
  subtitle: '',
  description: '',
  service: 'svc',
  task_code: 'r2v_standard',
  mode: 'reference',
  profile_id: 'standard-15s',
};

export interface PageWorld {
  project: DamageableProject;
  statuses: WorkspaceStatusDetail[];
  /** The prompts of the clips the run asked for. */
  sent: string[];
  stop: () => void;
}

export function pageWorld(project: DamageableProject): PageWorld {
  serveProject(installFakeShell({ label: 'project-workspace-p' }).answer('app_log', true), project);
  clearGroupListMemory();
  clearLegacyMigrationAsked();
  clearSnapshot(runtimeKey('p', SECTION.id));
  const statuses: WorkspaceStatusDetail[] = [];
  const sent: string[] = [];
  const stop = onWorkspaceStatus((detail) => void statuses.push(detail));
  const service = {
    projectCancelCheck: () => false,
    async submit_video_task_result(options: { input_params: { prompt: string } }) {
      sent.push(options.input_params.prompt);
      throw new Error('云端拒绝');
    },
    async smart_erase_video(options: { video_path: string }) {
      sent.push(`erase ${options.video_path}`);
      return 'https://cdn.test/erased.mp4';
    },
  } as unknown as TaskService;
  const store = Object.assign(sectionStore(project), { openLocalPath: async () => true });
  render(
    <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
      <Toaster />
      <ClipSectionPage
        project={project.project}
        section={SECTION}
        stamps={{ storyboard: 0, videoGroups: 0 }}
        models={{ options: [OPTION], isLoading: false, error: null }}
        store={store as unknown as ClipPageStore}
        readIgnoreList={readIgnoreList}
        taskService={() => Promise.resolve(service)}
      />
    </UiLanguageProvider>,
  );
  return { project, statuses, sent, stop };
}

/**
 * The page's load has ended, loaded or failed. The load's status line comes before its cards are
 * drawn: a load that found groups has ended once its cards are on the page.
 */
export async function pageLoaded(world: PageWorld) {
  const ended = () => world.statuses.find((s) => s.message === '视频分组已加载' || s.state === 'error');
  await waitFor(() => expect(ended()).toBeDefined(), { timeout: 10_000 });
  const groups = Number(/^(\d+) 个分组/.exec(ended()?.detail ?? '')?.[1] ?? 0);
  if (groups > 0) await waitFor(() => expect(screen.queryAllByTestId('group-card').length).toBeGreaterThan(0), { timeout: 10_000 });
}

/**
 * Clicks `name` when the page offers it (on the card of `groupId` when given, then `confirm` in the
 * dialog it asks), and waits for the run's end in the status log.
 */
export async function pressOnPage(world: PageWorld, name: string, on?: { groupId: string; confirm: string }) {
  const card = on ? screen.queryAllByTestId('group-card').find((entry) => entry.getAttribute('data-group-id') === on.groupId) : undefined;
  const button = on ? (card ? within(card).queryByRole('button', { name }) : null) : screen.queryByRole('button', { name });
  // A card's buttons wait while the section plans the cards' references.
  if (card && button) await waitFor(() => expect(button).toBeEnabled()).catch(() => undefined);
  // Without a group card there is nothing to run: the page says why (a file it could not read is named on it).
  if (!button || button.hasAttribute('disabled') || screen.queryAllByTestId('group-card').length === 0) return;
  const before = world.statuses.length;
  const user = userEvent.setup();
  await user.click(button);
  if (on) {
    // The card asks first, or refuses at once with a toast.
    await waitFor(() =>
      expect(screen.queryByRole('button', { name: on.confirm }) ?? document.querySelector('[data-sonner-toast]')).not.toBeNull(),
    );
    const confirm = screen.queryByRole('button', { name: on.confirm });
    if (!confirm) return;
    await user.click(confirm);
    await waitFor(
      () => expect(world.statuses.slice(before).some((s) => s.state !== 'running' && s.message !== '视频分组已加载')).toBe(true),
      {
        timeout: 20_000,
      },
    );
    return;
  }
  const toasts = document.querySelectorAll('[data-sonner-toast]').length;
  // The run ends in the status log, or it is refused with a toast, or it waits on the preparation dialog.
  await waitFor(
    () =>
      expect(
        world.statuses.slice(before).some((s) => s.state !== 'running' && s.message !== '视频分组已加载') ||
          document.querySelectorAll('[data-sonner-toast]').length > toasts ||
          screen.queryByRole('dialog') !== null,
      ).toBe(true),
    { timeout: 20_000 },
  );
}

export const pageTold = (world: PageWorld) =>
  [...world.statuses.map((s) => `${s.message} ${s.detail ?? ''}`), document.body.textContent ?? ''].join('\n');

export function closePage(world: PageWorld) {
  world.stop();
  cleanup();
  clearSnapshot(runtimeKey('p', SECTION.id));
}
