import { cleanup, render, waitFor } from '@testing-library/react';
import { Toaster } from 'sonner';
import { expect } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { onWorkspaceStatus, type WorkspaceStatusDetail } from '../../../services/workspace-tasks';
import { installFakeShell } from '../../../shell/testing';
import type { DamageableProject } from '../../../test/damagedRuns';
import { resetSupplementRuntime } from '../supplement/data/runtime';
import { createSupplementSyncFlight, sectionSync, type SupplementSyncClient } from '../supplement/data/syncRunning';
import { clearSupplementListMemory } from '../supplement/section/sectionModel';
import type { SupplementSync } from '../supplement/section/useSupplementSection';
import { SupplementSectionPage, type SupplementPageStore } from '../SupplementSection';
import { sectionStore } from './world';

// The clip revision section page on a damageable project, for the rows of its poll: the page
// loads, and the poll it starts after the load (of the generations a previous window left running)
// is held until the row presses it, so a change on disk can come between the two.

const SECTION = { id: 'premium-pipeline-supplement', title: '补镜头' };

export interface SupplementPageWorld {
  project: DamageableProject;
  statuses: WorkspaceStatusDetail[];
  /** The polls the page started, waiting to be let run. */
  held: (() => Promise<void>)[];
  stop: () => void;
}

export function supplementPageWorld(project: DamageableProject, client: SupplementSyncClient): SupplementPageWorld {
  installFakeShell({ label: 'project-workspace-p' }).answer('app_log', true);
  clearSupplementListMemory();
  resetSupplementRuntime();
  const statuses: WorkspaceStatusDetail[] = [];
  const stop = onWorkspaceStatus((detail) => void statuses.push(detail));
  const live = sectionSync({
    projectId: project.project.id,
    projectPath: project.project.projectPath ?? '',
    language: 'zh',
    store: project,
    client: async () => client,
    inFlight: createSupplementSyncFlight(),
  });
  const held: SupplementPageWorld['held'] = [];
  const sync: SupplementSync = (entries, groups, status) =>
    new Promise<boolean>((resolve, reject) => held.push(() => live(entries, groups, status).then(resolve, reject)));
  const store = Object.assign(sectionStore(project), { openLocalPath: async () => true }) as unknown as SupplementPageStore;
  render(
    <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
      <Toaster />
      <SupplementSectionPage
        project={project.project}
        section={SECTION}
        models={{ options: [], isLoading: false, error: null }}
        store={store}
        sync={sync}
        extractThumbnail={async () => ''}
      />
    </UiLanguageProvider>,
  );
  return { project, statuses, held, stop };
}

/** The page's load has ended (its poll, when it has one, is held by then). */
export const supplementPageLoaded = (world: SupplementPageWorld) =>
  waitFor(() => expect(world.statuses.some((s) => s.state !== 'running')).toBe(true), { timeout: 10_000 });

/** Lets the page's first poll run, and waits for it; nothing when the page started none. */
export async function pressSupplementPoll(world: SupplementPageWorld) {
  const poll = world.held.shift();
  if (poll) await poll();
}

export const supplementPageTold = (world: SupplementPageWorld) =>
  [...world.statuses.map((s) => `${s.message} ${s.detail ?? ''}`), document.body.textContent ?? ''].join('\n');

export function closeSupplementPage(world: SupplementPageWorld) {
  world.stop();
  cleanup();
  resetSupplementRuntime();
}
