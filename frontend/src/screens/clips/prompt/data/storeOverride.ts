import type { ProjectLocation } from '../../../../services/projects';
import {
  REDRAW_PROJECT_TYPE,
  readGroupOverrides,
  withoutStyleLines,
  writeGroupOverride,
  type GroupDataStore,
  type GroupPromptOverride,
  type ReferenceAssetInfo,
} from '../../../groups';
import { savedOverride } from '../model/promptEditor';

// Stores one group's prompt override, for the prompt editor's save and optimise and for the
// card's "restore system prompt". The episode's override file is first brought to its normal form
// (a redraw project's prompts lose their style lines), then the group's key is set in a fresh read
// of the file; both steps run in that file's one write queue, which every screen shares, so other
// groups' overrides and other keys of the file survive concurrent saves.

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
  await readGroupOverrides(store, projectId, episode, project.projectType);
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
  await writeGroupOverride(store, projectId, episode, groupKey, override);
  return override;
}
