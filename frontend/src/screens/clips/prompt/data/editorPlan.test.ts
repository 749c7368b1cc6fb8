import { describe, expect, it } from 'vitest';
import { buildGroupPromptView, planGroupReferencesForDisplay, type GroupPromptOverride, type SubmissionModel } from '../../../groups';
import { context, groupOf, PROJECT } from '../../../groups/model/groupFixture.test-support';
import { editorSourceOfPlan, openEditor, referenceCounts } from '../model/promptEditor';
import { editorLimitsOfModel, systemEditorSourceForDisplay } from './editorPlan';

const STANDARD: SubmissionModel = { service: 'seedance', task_code: 'sd_reference', mode: 'reference_image', name: '标准' };
const MINIMAX: SubmissionModel = { ...STANDARD, task_code: 'r2v_minimax_h3_cheap_2k_cn', name: 'MiniMax' };
const HAPPY_HORSE: SubmissionModel = { ...STANDARD, task_code: 'r2v_happy_horse_10_cn', name: '快乐马' };

const ctx = context();
const group = groupOf([{ scenes: ['S1'], characters: ['甲', '乙'], voice_content: '你好', narrator_instructions: '甲' }]);
const fit = { makeBoardsReal: false, readDuration: () => 3 };
const onlyYi: GroupPromptOverride = {
  prompt: '用户的描述',
  referenceAssetInfos: [{ kind: 'character', name: '乙', path: 'assets/characters/乙.png' }],
  referenceSelectionManual: true,
  referenceSelectionTouched: true,
  updatedAt: 1,
};

describe('the editor and the group plan', () => {
  it.each([
    ['the standard model', STANDARD, { maxImages: 9, maxVideos: 3, maxAudios: 3 }],
    ['a model without video references', MINIMAX, { maxImages: 9, maxVideos: 0, maxAudios: 3 }],
    ['an image-only model', HAPPY_HORSE, { maxImages: 9, maxVideos: 0, maxAudios: 0 }],
  ] as const)('limits of %s', (_what, model, expected) => {
    expect(editorLimitsOfModel(model)).toEqual(expected);
  });

  it('opens on the manual selection, and restoring brings back the system plan with the reserved slot kept', async () => {
    const view = buildGroupPromptView(PROJECT, group, onlyYi, ctx);
    const options = { ...fit, reserveTailFrameSlot: true };
    const plan = await planGroupReferencesForDisplay(PROJECT, view, STANDARD, ctx, options);
    const opened = openEditor(
      { source: editorSourceOfPlan(plan), prompt: view.promptText, manual: view.promptReferenceSelectionManual },
      'zh',
    );
    expect(opened.items.filter((item) => item.enabled).map((item) => item.name)).toEqual(['乙']);
    expect(opened.items.some((item) => item.name === '上一个视频的尾帧')).toBe(false);
    expect(referenceCounts(opened)).toEqual({ images: 2, videos: 0, audios: 0 });

    const restored = await systemEditorSourceForDisplay(PROJECT, view, STANDARD, ctx, options, 'zh');
    const enabled = restored.source.adopted.map((reference) => reference.name);
    expect(enabled).toContain('甲');
    expect(restored.source.fixedImageCount).toBe(1);
    expect(restored.systemPrompt).toBe(buildGroupPromptView(PROJECT, group, null, ctx).systemPrompt);
  });
});
