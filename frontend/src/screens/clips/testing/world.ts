import { renderHook, waitFor, type RenderHookResult } from '@testing-library/react';
import { expect } from 'vitest';
import { errorText } from '../../../lib/errorText';
import { TaskService } from '../../../services/cloud-tasks';
import { createFakeTaskApi, type FakeRequest } from '../../../services/cloud-tasks/testing/fakeTaskApi';
import { readProjectTextIfThere, type Project, type ProjectFileBundle } from '../../../services/projects';
import { installFakeShell } from '../../../shell/testing';
import type { DamageableProject } from '../../../test/damagedRuns';
import { readIgnoreList } from '../../storyboard';
import { createSectionStatusPublisher, type VideoClipModelOption } from '../../workspace';
import { loadClipGroups } from '../data/loadGroups';
import { useGrouping, type UseGroupingInput } from '../section/useGrouping';
import type { ClipSectionStore, SectionLoaded } from '../section/useClipSection';
import { buildGroupPromptView } from '../../groups';

// Test support for the damaged-input rows of the clips and groups families: the section's store on
// a damageable project, the section's page load, the status log it writes, and the grouping hook
// with the fake cloud behind it.

export const SECTION_ID = 'storyboard-group-videos';

/**
 * The project's files as the section's store reads them. The bundle answers as the native one
 * does: a file that is not there is left out, and a folder that does not list or a file that
 * cannot be read fails the whole bundle, naming it.
 */
export function sectionStore(project: DamageableProject): ClipSectionStore {
  const bundle = async (projectId: string, dirs: string[], paths: string[]): Promise<ProjectFileBundle> => {
    const filesByDirectory: Record<string, string[]> = {};
    const textByPath: Record<string, string> = {};
    for (const dir of dirs) filesByDirectory[dir] = await project.listProjectFiles(projectId, dir);
    for (const path of paths) {
      const text = await readProjectTextIfThere(project, projectId, path);
      if (text !== null) textByPath[path] = text;
    }
    return { filesByDirectory, textByPath };
  };
  return Object.assign(Object.create(project) as DamageableProject, { readProjectFileBundle: bundle });
}

export const storyboardText = (episode: number, shots: number) =>
  JSON.stringify({
    chapters: [
      {
        scenes: Array.from({ length: shots }, (_, i) => ({
          scene_number: `EP${String(episode).padStart(2, '0')}_SC${String(i + 1).padStart(2, '0')}`,
          duration: 4,
        })),
      },
    ],
  });

export const MODEL: VideoClipModelOption = {
  name: 'Standard',
  subtitle: '',
  description: '',
  service: 'sd',
  task_code: 'video_generation_sd',
  mode: '',
  profile_id: 'standard-15s',
};

/** The status log the section writes, as text. */
export function statusLog(projectId: string) {
  const lines: string[] = [];
  const publisher = createSectionStatusPublisher({
    projectId,
    sectionId: SECTION_ID,
    source: 'VideoClips',
    dedupeWindowMs: 0,
    dispatch: (record) => void lines.push(JSON.stringify(record)),
  });
  return { publisher, lines };
}

/** The section's groups as the page loads them; a load that fails leaves none and tells `failed`, as the section's status does. */
export async function loadSection(
  store: ClipSectionStore,
  project: Project,
  failed: (message: string) => void,
): Promise<SectionLoaded | null> {
  try {
    return await loadClipGroups({
      store,
      projectId: project.id,
      language: 'zh',
      selectedKey: 'sd',
      selectedProfile: 'standard-15s',
      readIgnoreList,
      buildView: (group, override, context) => buildGroupPromptView(project, group, override, context, 'zh'),
    });
  } catch (error) {
    failed(errorText(error));
    return null;
  }
}

const sentShots = (request: FakeRequest) => {
  const params = (request.body as { inputParams?: { userMessage?: string } }).inputParams;
  return [
    ...Buffer.from(params?.userMessage ?? '', 'base64')
      .toString('utf8')
      .matchAll(/EP\d+_SC\d+/g),
  ].map((m) => m[0]);
};

/** The grouping cloud: every episode's shots in pairs. */
export function groupingCloud() {
  return createFakeTaskApi().submit((request) => {
    const ids = sentShots(request);
    const groups: Record<string, { group: string[] }> = {};
    for (let i = 0; i < ids.length; i += 2) groups[String(i / 2 + 1)] = { group: ids.slice(i, i + 2) };
    const content = '```json\n' + JSON.stringify(groups) + '\n```';
    return { body: { code: 200, data: { taskNo: 'T', status: 'SUCCESS', executionMode: 'SYNC', resultData: { content } } } };
  });
}

export interface GroupingWorld {
  project: DamageableProject;
  store: ClipSectionStore;
  api: ReturnType<typeof groupingCloud>;
  log: string[];
  /** Episodes the hook marked busy, and whether it released them (the run ended). */
  released: number;
  hook: RenderHookResult<ReturnType<typeof useGrouping>, { loaded: SectionLoaded | null }>;
  loaded: SectionLoaded | null;
}

/** The grouping hook of the section on the project, with the fake cloud behind it. */
export function groupingWorld(project: DamageableProject): GroupingWorld {
  installFakeShell().answer('app_log', true);
  const store = sectionStore(project);
  const api = groupingCloud();
  const { publisher, lines } = statusLog(project.project.id);
  const world = { project, store, api, log: lines, released: 0, loaded: null } as unknown as GroupingWorld;
  let busy: number[] = [];
  const input = (loaded: SectionLoaded | null): UseGroupingInput => ({
    project: project.project,
    sectionId: SECTION_ID,
    language: 'zh',
    store,
    status: publisher,
    loaded,
    model: MODEL,
    profileId: 'standard-15s',
    generating: [],
    reload: () => undefined,
    setGroupingEpisodes: (update) => {
      const next = update(busy);
      if (next.length < busy.length) world.released += 1;
      busy = next;
    },
    setSavingGroups: () => undefined,
    readIgnoreList,
    client: async () => new TaskService({ baseUrl: api.baseUrl, authToken: 'tok', fetchImpl: api.fetch }),
  });
  world.hook = renderHook(({ loaded }) => useGrouping(input(loaded)), { initialProps: { loaded: null as SectionLoaded | null } });
  return world;
}

/** Loads the page into the hook. */
export async function loadGrouping(world: GroupingWorld) {
  world.loaded = await loadSection(world.store, world.project.project, (message) => world.log.push(message));
  world.hook.rerender({ loaded: world.loaded });
}

/** "AI 帮我分组" on `chosen`, resolved once the run has freed its episodes. */
export async function pressAiGrouping(world: GroupingWorld, chosen: number[], skipGrouped: boolean) {
  const before = world.released;
  world.hook.result.current.startAiGrouping(chosen, skipGrouped);
  await waitFor(() => expect(world.released).toBeGreaterThan(before), { timeout: 20_000 });
}
