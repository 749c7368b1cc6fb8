import type { TextLanguage } from '../../../assets';
import {
  buildGroupPromptView,
  isImageOnlyModel,
  modelProfileOf,
  modelTakesVideo,
  planGroupReferencesForDisplay,
  type GroupPromptProject,
  type GroupReferenceContext,
  type StoryboardGroup,
  type SubmissionModel,
  type SubmissionOptions,
} from '../../../groups';
import { videoProfileLimits } from '../../../workspace';
import { editorLimits, editorSourceOfPlan, type EditorLimits, type EditorReferenceSource } from '../model/promptEditor';

// The group's reference plan as the prompt editor takes it, the plan "restore system prompt"
// starts from, and the limits the editor counts against for the chosen model.

/** The limits of a model: no videos for a model that takes none, images only for an image-only one. */
export function editorLimitsOfModel(model: SubmissionModel): EditorLimits {
  const limits = videoProfileLimits(modelProfileOf(model));
  if (isImageOnlyModel(model)) return { maxImages: limits.maxImages, maxVideos: 0, maxAudios: 0 };
  return editorLimits(limits, modelTakesVideo(model));
}

/**
 * The plan of the group with its system references and no manual choice or saved prompt, the
 * tail-frame slot as `options` give it, and the group's system prompt.
 */
export async function systemEditorSourceForDisplay(
  project: GroupPromptProject,
  group: StoryboardGroup,
  model: SubmissionModel,
  ctx: GroupReferenceContext,
  options: SubmissionOptions,
  language: TextLanguage,
): Promise<{ source: EditorReferenceSource; systemPrompt: string }> {
  const view = buildGroupPromptView(project, { ...group, prompt: '' }, null, ctx, language);
  const plan = await planGroupReferencesForDisplay(project, view, model, ctx, { ...options, language });
  return { source: editorSourceOfPlan(plan), systemPrompt: view.systemPrompt };
}
