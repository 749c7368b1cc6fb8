import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster } from 'sonner';
import { expect } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { TaskService } from '../../../services/cloud-tasks';
import { createFakeTaskApi } from '../../../services/cloud-tasks/testing/fakeTaskApi';
import { onWorkspaceStatus, type WorkspaceStatusDetail } from '../../../services/workspace-tasks';
import { installFakeShell } from '../../../shell/testing';
import { serveProject, type DamageableProject } from '../../../test/damagedRuns';
import { readIgnoreList } from '../../storyboard';
import type { VideoClipModelOption } from '../../workspace';
import { clearSnapshot, runtimeKey } from '../runtime/snapshots';
import { clearLegacyMigrationAsked } from '../section/LegacyMigrationDialog';
import { clearGroupListMemory } from '../section/sectionModel';
import { ClipSectionPage, type ClipPageStore } from '../VideoClipsSection';
import { toastCount } from './hookWorld';
import { sectionStore } from './world';

// The video clips section page on a damageable project, for the rows whose button is on it: the
// page rendered with a task service that notes every clip it is asked for and refuses it, and
// answers text tasks (a prompt's rewrite) from the fake cloud.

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

const json = (value: unknown) => JSON.stringify(value, null, 2);
/** A storyboard shot of the page's project. */
export const pageShot = (id: string, duration: number) => ({
  scene_number: id,
  duration,
  scene_title: id,
  visual_description: `画面 ${id}`,
});
const confirmed = {
  current_signature: 'abc',
  current_mode: 'AI 帮我分组',
  current_generated_at: 5,
  confirmed_signature: 'abc',
  confirmed_mode: 'AI 帮我分组',
  confirmed_generated_at: 5,
  confirmed_at: 6,
};

export const STORYBOARD_01 = 'assets/script/voice_scenes_out_part01.json';
export const GROUPS_01 = 'assets/script/video_group_part01.json';
export const PROMPTS_01 = 'assets/script/video_group_prompt_part01.json';
export const CONFIRMATION = 'assets/script/video_group_confirmation.json';
export const CLIP_INDEX = 'output/videos/reference_to_video_clip_index.json';

/** EP01 confirmed with two groups, each with its saved prompt; no clip yet. */
export const PAGE_FILES: Record<string, string> = {
  [STORYBOARD_01]: json({ scenes: [pageShot('EP01_SC01', 3), pageShot('EP01_SC02', 2), pageShot('EP01_SC03', 4)] }),
  [GROUPS_01]: json({ '1': { group: ['EP01_SC01', 'EP01_SC02'] }, '2': ['EP01_SC03'] }),
  [PROMPTS_01]: json({ '1': { prompt: '两人对视', updated_at: 1 }, '2': { prompt: '人物走进房间', updated_at: 1 } }),
  [CONFIRMATION]: json({ parts: { '1': confirmed } }),
  [CLIP_INDEX]: '{}',
};

export interface PageWorld {
  project: DamageableProject;
  statuses: WorkspaceStatusDetail[];
  /** The prompts of the clips the run asked for. */
  sent: string[];
  /** The fake cloud of the text tasks. */
  api: ReturnType<typeof createFakeTaskApi>;
  stop: () => void;
}

/** The text the fake cloud answers every text task with. */
export const CLOUD_REWRITE = '云端改写的提示词';

export function pageWorld(project: DamageableProject): PageWorld {
  serveProject(installFakeShell({ label: 'project-workspace-p' }).answer('app_log', true), project);
  clearGroupListMemory();
  clearLegacyMigrationAsked();
  clearSnapshot(runtimeKey('p', SECTION.id));
  const statuses: WorkspaceStatusDetail[] = [];
  const sent: string[] = [];
  const stop = onWorkspaceStatus((detail) => void statuses.push(detail));
  const api = createFakeTaskApi().submit(() => ({
    body: { code: 200, data: { taskNo: 'T', status: 'SUCCESS', executionMode: 'SYNC', resultData: { content: CLOUD_REWRITE } } },
  }));
  const service = Object.assign(new TaskService({ baseUrl: api.baseUrl, authToken: 'tok', fetchImpl: api.fetch }), {
    async submit_video_task_result(options: { input_params: { prompt: string } }) {
      sent.push(options.input_params.prompt);
      throw new Error('云端拒绝');
    },
    async smart_erase_video(options: { video_path: string }) {
      sent.push(`erase ${options.video_path}`);
      return 'https://cdn.test/erased.mp4';
    },
  });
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
  return { project, statuses, sent, api, stop };
}

/**
 * Waits until the page has loaded and drawn what it loaded. The load's status is told before the
 * section draws its list, so after a load that succeeded it waits, too, until the list is no longer
 * busy and shows its cards or the words saying why there are none: a row pressed earlier would
 * find no card and prove nothing.
 */
export async function pageLoaded(world: PageWorld) {
  const loaded = () => world.statuses.some((s) => s.message === '视频分组已加载');
  await waitFor(() => expect(loaded() || world.statuses.some((s) => s.state === 'error')).toBe(true), { timeout: 10_000 });
  if (!loaded()) return;
  await waitFor(
    () => {
      const list = document.querySelector('[data-scroll-preserve-id="group-list"]');
      expect(list).not.toBeNull();
      expect(list!.hasAttribute('aria-busy')).toBe(false);
      expect(screen.queryAllByTestId('card-skeleton')).toHaveLength(0);
      const drawn =
        screen.queryAllByTestId('group-card').length > 0 ||
        within(list as HTMLElement).queryByText('请先保存当前分组方案') !== null ||
        within(list as HTMLElement).queryByText('暂无已确认的分组') !== null;
      expect(drawn).toBe(true);
    },
    { timeout: 10_000 },
  );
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
  const toasts = toastCount();
  // The run ends in the status log, or it is refused with a toast, or it waits on the preparation dialog.
  await waitFor(
    () =>
      expect(
        world.statuses.slice(before).some((s) => s.state !== 'running' && s.message !== '视频分组已加载') ||
          toastCount() > toasts ||
          screen.queryByRole('dialog') !== null,
      ).toBe(true),
    { timeout: 20_000 },
  );
}

/** Waits until, after `before` statuses and `toasts` toasts, the page ended something: a status that is not running, or a toast. */
const endedSince = (world: PageWorld, before: number, toasts: number) =>
  waitFor(() => expect(world.statuses.slice(before).some((s) => s.state !== 'running') || toastCount() > toasts).toBe(true), {
    timeout: 20_000,
  });

/** The button `name` on the card of `groupId` once it is enabled; null when the page shows no such card or button. */
async function cardButton(groupId: string, name: string): Promise<HTMLElement | null> {
  const find = () => {
    const card = screen.queryAllByTestId('group-card').find((entry) => entry.getAttribute('data-group-id') === groupId);
    return card ? within(card).queryByRole('button', { name }) : null;
  };
  if (!find()) return null;
  // A card's buttons wait while the section plans the cards' references.
  return waitFor(
    () => {
      const button = find();
      expect(button).toBeEnabled();
      return button;
    },
    { timeout: 10_000 },
  ).catch(() => null);
}

/**
 * Clicks `name` on the card of `groupId` and waits for the end of what it started: the section's
 * reload after it, or what it told. Without the card (a file the load could not read is named on
 * the page) nothing is pressed.
 */
export async function pressCardAction(world: PageWorld, groupId: string, name: string) {
  const button = await cardButton(groupId, name);
  if (!button) return;
  const before = world.statuses.length;
  const toasts = toastCount();
  await userEvent.setup().click(button);
  await endedSince(world, before, toasts);
}

/**
 * Opens the prompt editor on the card of `groupId` and, once it is open, presses `name` in it
 * (then `confirm` in the dialog that asks), waiting for the end of the run. An editor that does
 * not open (its override file cannot be read) says why in a toast, and nothing is pressed.
 */
export async function pressInEditor(world: PageWorld, groupId: string, name: string, confirm?: string) {
  const edit = await cardButton(groupId, '修改提示词');
  if (!edit) return;
  const user = userEvent.setup();
  const toasts = toastCount();
  await user.click(edit);
  await waitFor(() => expect(screen.queryByRole('button', { name }) !== null || toastCount() > toasts).toBe(true), { timeout: 10_000 });
  const button = screen.queryByRole('button', { name });
  if (!button) return;
  const before = world.statuses.length;
  const told = toastCount();
  await user.click(button);
  if (confirm) await user.click(await screen.findByRole('button', { name: confirm }));
  await endedSince(world, before, told);
}

export const pageTold = (world: PageWorld) =>
  [...world.statuses.map((s) => `${s.message} ${s.detail ?? ''}`), document.body.textContent ?? ''].join('\n');

export function closePage(world: PageWorld) {
  world.stop();
  cleanup();
  clearSnapshot(runtimeKey('p', SECTION.id));
}
