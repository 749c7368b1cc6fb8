import type { TextLanguage } from '../../assets';
import {
  buildGroupPromptView,
  readGroupOverrides,
  referenceIdentity,
  type GroupDataStore,
  type GroupPromptProject,
  type GroupReferenceContext,
  type StoryboardGroupView,
} from '../../groups';

// A group's prompt as saved now: the prompt editor and a run read the episode's override file when
// they open or start, not the copy read when the section last loaded, so an override saved since
// (by another window, a restore or a regroup) is the one edited and sent.

export interface SavedOverrideInput {
  store: GroupDataStore;
  projectId: string;
  project: GroupPromptProject & { projectType?: string | null };
  context: GroupReferenceContext;
  language: TextLanguage;
}

/**
 * The groups with the prompt view of their saved override, one read per episode. A group whose
 * key has no saved override keeps its view (a regrouped target carries its own); a damaged
 * override file rejects with its message.
 */
export async function withSavedOverrides<G extends StoryboardGroupView>(input: SavedOverrideInput, groups: readonly G[]): Promise<G[]> {
  const episodes = [...new Set(groups.map((group) => group.partNum))];
  const files = new Map(
    await Promise.all(
      episodes.map(
        async (episode) => [episode, await readGroupOverrides(input.store, input.projectId, episode, input.project.projectType)] as const,
      ),
    ),
  );
  return groups.map((group) => {
    const override = files.get(group.partNum)?.[group.groupKey];
    if (!override) return group;
    return { ...group, ...buildGroupPromptView(input.project, group, override, input.context, input.language) };
  });
}

/** Whether two views of a group differ in what the editor opens with: the prompt or the references. */
export function promptViewDiffers(a: StoryboardGroupView, b: StoryboardGroupView): boolean {
  if (a.promptText !== b.promptText || a.promptReferenceSelectionManual !== b.promptReferenceSelectionManual) return true;
  const ids = (view: StoryboardGroupView) => view.promptReferenceAssetInfos.map(referenceIdentity).join('\n');
  return ids(a) !== ids(b);
}
