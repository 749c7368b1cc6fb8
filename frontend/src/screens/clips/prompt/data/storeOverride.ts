import type { ProjectLocation } from '../../../../services/projects';
import {
  REDRAW_PROJECT_TYPE,
  withoutStyleLines,
  writeGroupOverride,
  type GroupDataStore,
  type GroupPromptOverride,
  type ReferenceAssetInfo,
} from '../../../groups';
import { savedOverride } from '../model/promptEditor';

// Stores one group's prompt override, for the prompt editor's save. The group's key is set in a
// fresh read of the episode's override file, in that file's one write queue, which every screen
// shares, so other groups' overrides and other keys of the file survive concurrent saves; in a
// redraw project the same write takes the style lines out of the file's other prompts.

export interface StoreOverrideInput {
  store: GroupDataStore;
  projectId: string;
  project: ProjectLocation & { projectType?: string | null };
  episode: number;
  groupKey: string;
  prompt: string;
  /** The enabled references in order. */
  references: readonly ReferenceAssetInfo[];
  manual: boolean;
  touched: boolean;
  /** Milliseconds since the epoch; now unless given. */
  now?: number;
}

/** Writes the override and answers what was stored; a failed read or write rejects. */
export async function storeGroupOverride(input: StoreOverrideInput): Promise<GroupPromptOverride> {
  const { store, projectId, project, episode, groupKey } = input;
  const redraw = project.projectType === REDRAW_PROJECT_TYPE;
  const override = savedOverride(
    {
      prompt: redraw ? withoutStyleLines(input.prompt) : input.prompt,
      references: input.references,
      manual: input.manual,
      touched: input.touched,
      now: input.now ?? Date.now(),
    },
    project,
  );
  await writeGroupOverride(store, projectId, episode, groupKey, override, project.projectType);
  return override;
}
