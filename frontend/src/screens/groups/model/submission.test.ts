import { describe, expect, it } from 'vitest';
import { context, groupOf, INDEX, names, PROJECT, PROJECT_PATH } from './groupFixture.test-support';
import type { GroupPromptOverride } from './groupOverrides';
import { buildGroupPromptView, type StoryboardGroup } from './promptView';
import { ReferenceAssetLimitError } from './referenceInfo';
import {
  assembleGroupSubmission,
  planGroupReferencesForDisplay,
  submissionLimitMessage,
  type SubmissionModel,
  type SubmissionOptions,
} from './submission';

const STANDARD: SubmissionModel = { service: 'seedance', task_code: 'sd_reference', mode: 'reference_image', name: '当前生视频服务' };
const HAPPY_HORSE: SubmissionModel = { ...STANDARD, service: 'bailian', task_code: 'r2v_happy_horse_10_cn', name: '快乐马' };
const MINIMAX: SubmissionModel = { ...STANDARD, service: 'minimax', task_code: 'r2v_minimax_h3_cheap_2k_cn', name: 'MiniMax' };

const scenes = (n: number) => Array.from({ length: n }, (_, i) => `S${i + 1}`);
const props = (n: number) => Array.from({ length: n }, (_, i) => `P${i + 1}`);

/** A one-shot group with these scenes, props and characters; 甲 speaks when listed. */
const group = (sceneNames: string[], propNames: string[] = [], characters: string[] = []) =>
  groupOf([{ scenes: sceneNames, props: propNames, characters, voice_content: '你好', narrator_instructions: '甲' }]);

const ctx = context();
const viewOf = (g: StoryboardGroup, entry: GroupPromptOverride | string = '用户的描述') => buildGroupPromptView(PROJECT, g, entry, ctx);
const fit: SubmissionOptions = { makeBoardsReal: false, readDuration: () => 3 };
const TAIL = 'last_frames/EP01/GROUP01.png';
const abs = (path: string) => `${PROJECT_PATH}/${path}`;

const manual = (paths: [string, string, string][]): GroupPromptOverride => ({
  prompt: '用户的描述',
  referenceAssetInfos: paths.map(([kind, name, path]) => ({ kind, name, path })),
  referenceSelectionManual: true,
  referenceSelectionTouched: true,
  updatedAt: 1,
});

describe('group submission', () => {
  it.each([
    ['without a tail frame nine images fit as they are', {}, 9, false],
    ['with a tail frame the two props share a board: eight images, the frame last', { previousTailFramePath: TAIL }, 9, true],
    ['a reserved slot also leaves eight images', { reserveTailFrameSlot: true }, 8, false],
  ] as const)('%s', async (_, options, imageCount, withTail) => {
    const sent = await assembleGroupSubmission(PROJECT, viewOf(group(scenes(7), props(2))), STANDARD, ctx, { ...fit, ...options });
    expect(sent.imageFiles).toHaveLength(imageCount);
    const last = sent.referenceAssetInfos[sent.referenceAssetInfos.length - 1];
    if (withTail) {
      expect(last).toMatchObject({ kind: 'other', name: '上一个视频的尾帧', image_token: 'image_9', requires_asset: false });
      expect(sent.imageFiles[8]).toBe(abs(TAIL));
      expect(sent.prompt.split('\n').pop()).toMatch(/^尾帧衔接说明：@图片9是上一视频的尾帧/);
      expect(sent.referenceAssetInfos.some((reference) => reference.reference_subtype === '道具参考板')).toBe(true);
    } else {
      expect(last.kind).not.toBe('other');
      expect(sent.prompt).not.toContain('尾帧衔接说明');
    }
    // The narrator line names 甲, whose voice goes along.
    expect(sent.sourceReferenceAssetInfos.map((reference) => reference.media_type).filter((type) => type === 'image')).toHaveLength(9);
    expect(names(sent.audioFiles)).toEqual(['甲.mp3']);
  });

  it('an image-only model takes the first images, none requiring an asset, and no audio or whitelist', async () => {
    const sent = await assembleGroupSubmission(PROJECT, viewOf(group(scenes(7), props(3), ['甲', '乙'])), HAPPY_HORSE, ctx, {
      ...fit,
      previousTailFramePath: TAIL,
    });
    const source = sent.sourceReferenceAssetInfos.filter((reference) => reference.media_type === 'image').slice(0, 8);
    expect(sent.imageFiles).toEqual([...source.map((reference) => reference.path), abs(TAIL)]);
    expect(sent.referenceAssetInfos.every((reference) => !reference.requires_asset)).toBe(true);
    expect([sent.videoFiles, sent.audioFiles, sent.assetWhitelistFilePaths]).toEqual([[], [], []]);
  });

  it('a model without video references sends none, even from a manual selection', async () => {
    const entry = manual([
      ['character', '甲', 'assets/characters/videos/甲.mp4'],
      ['character', '甲', 'assets/characters/甲.png'],
      ['character', '甲', 'assets/characters/voices/甲.mp3'],
    ]);
    const sent = await assembleGroupSubmission(PROJECT, viewOf(group(['S1'], [], ['甲']), entry), MINIMAX, ctx, fit);
    expect(sent.videoFiles).toEqual([]);
    expect(names(sent.imageFiles)).toEqual(['甲.png']);
    expect(names(sent.audioFiles)).toEqual(['甲.mp3']);
  });

  it.each([
    ['the standard model whitelists the character images, not the scene or the voice', STANDARD, ['甲.png', '乙.png']],
    ['a model that does not whitelist sends none', { ...STANDARD, assetEnabled: false }, []],
  ] as const)('%s', async (_, model, expected) => {
    const sent = await assembleGroupSubmission(PROJECT, viewOf(group(['S1'], [], ['甲', '乙'])), model, ctx, fit);
    expect(names(sent.assetWhitelistFilePaths)).toEqual(expected);
    expect(sent.assetWhitelistFilePaths[0] ?? abs('x')).toMatch(new RegExp(`^${PROJECT_PATH}/`));
    expect(names(sent.audioFiles)).toEqual(['甲.mp3']);
  });

  it('a previous last frame outside the project is not sent', async () => {
    const sent = await assembleGroupSubmission(PROJECT, viewOf(group(['S1'])), STANDARD, ctx, {
      ...fit,
      previousTailFramePath: '/tmp/elsewhere/last.png',
    });
    expect(sent.imageFiles).toEqual([abs('assets/scene/scene_S1.png')]);
    expect(sent.prompt).not.toContain('尾帧衔接说明');
  });

  it('too many images for the slots left raise the limit error', async () => {
    const entry = manual(scenes(7).map((name) => ['scene', name, `assets/scene/scene_${name}.png`]));
    const options = { ...fit, previousTailFrameUrl: 'https://cdn.example.test/last.png' };
    const withTwoMore = {
      ...entry,
      referenceAssetInfos: [
        ...(entry.referenceAssetInfos ?? []),
        { kind: 'character', name: '甲', path: 'assets/characters/甲.png' },
        { kind: 'character', name: '乙', path: 'assets/characters/乙.png' },
      ],
    };
    const attempt = assembleGroupSubmission(PROJECT, viewOf(group(scenes(7)), withTwoMore), STANDARD, ctx, options);
    await expect(attempt).rejects.toBeInstanceOf(ReferenceAssetLimitError);
  });
});

describe('the final check of the files', () => {
  it.each([
    [
      'zh',
      { images: 10, videos: 0, audios: 1 },
      { images: 9, videos: 3, audios: 3 },
      '参考素材超限：图片 10/9、视频 0/3、音频 1/3。已阻止提交，请减少分组内参考素材。',
    ],
    [
      'en',
      { images: 2, videos: 1, audios: 0 },
      { images: 9, videos: 0, audios: 3 },
      'Reference assets exceed the limits: images 2/9, videos 1/0, audios 0/3. Submission was blocked; reduce the references in this group.',
    ],
    ['zh', { images: 9, videos: 3, audios: 3 }, { images: 9, videos: 3, audios: 3 }, ''],
  ] as const)('%s %o against %o', (language, counts, max, expected) => {
    expect(submissionLimitMessage(counts, max, language)).toBe(expected);
  });
});

describe('display plan', () => {
  const pathsOf = (items: readonly { path: string }[]) => names(items.map((item) => item.path));

  it('adopts the references whose files exist and lists the other candidates and missing files apart', async () => {
    const plan = await planGroupReferencesForDisplay(PROJECT, viewOf(group(['S1', 'S9'], [], ['甲', '乙'])), STANDARD, ctx, fit);
    expect(pathsOf(plan.adoptedReferenceAssetInfos)).toEqual(['甲.png', '乙.png', '甲.mp3', 'scene_S1.png']);
    expect(plan.adoptedReferenceAssetInfos[0].reference_subtype).toBe('角色三视图');
    expect(pathsOf(plan.unadoptedReferenceAssetInfos).sort()).toEqual(['scene_S9.png', '乙.mp3', '甲.mp4', '甲.png'].sort());
    expect(plan.unadoptedReferenceAssets.find((item) => item.name === 'S9')?.missing).toBe(true);
    expect([plan.fixedImageReferenceCount, plan.errorMessage]).toEqual([0, '']);
  });

  it.each([
    ['a reserved slot shows the runtime tail frame', { reserveTailFrameSlot: true }, true],
    ['a known last frame is adopted as it is', { reserveTailFrameSlot: true, previousTailFramePath: TAIL }, false],
  ] as const)('%s', async (_, options, runtime) => {
    const plan = await planGroupReferencesForDisplay(PROJECT, viewOf(group(['S1'])), STANDARD, ctx, { ...fit, ...options });
    const last = plan.adoptedReferenceAssets[plan.adoptedReferenceAssets.length - 1];
    expect(last).toMatchObject({ kind: 'other', name: '上一个视频的尾帧', subtype: '上一个视频的尾帧', mediaType: 'image' });
    expect(!!last.runtimeTailFrame).toBe(runtime);
    expect(plan.adoptedReferenceAssetInfos.some((reference) => reference.kind === 'other')).toBe(!runtime);
    expect(plan.fixedImageReferenceCount).toBe(1);
  });

  it('a planned board is adopted with the pictures of its props as previews', async () => {
    const plan = await planGroupReferencesForDisplay(PROJECT, viewOf(group(scenes(7), props(2))), STANDARD, ctx, {
      ...fit,
      reserveTailFrameSlot: true,
    });
    const board = plan.adoptedReferenceAssets.find((item) => item.compositePropNames);
    expect(board).toMatchObject({
      planned: true,
      missing: false,
      paths: [abs('assets/props/prop_P1.png'), abs('assets/props/prop_P2.png')],
    });
    // The prop pictures merged into it are candidates the plan does not adopt.
    const props_ = plan.unadoptedReferenceAssetInfos.filter((reference) => reference.kind === 'prop');
    expect(pathsOf(props_)).toEqual(['prop_P1.png', 'prop_P2.png']);
  });

  it('a limit error keeps its references and its message', async () => {
    const entry = manual([
      ...scenes(7).map((name): [string, string, string] => ['scene', name, `assets/scene/scene_${name}.png`]),
      ['character', '甲', 'assets/characters/甲.png'],
      ['character', '乙', 'assets/characters/乙.png'],
    ]);
    const plan = await planGroupReferencesForDisplay(PROJECT, viewOf(group(scenes(7)), entry), STANDARD, ctx, {
      ...fit,
      previousTailFramePath: TAIL,
    });
    expect(plan.errorMessage).toMatch(/^参考素材超限：图片 9\/8/);
    expect(plan.adoptedReferenceAssetInfos).toHaveLength(10);
    expect(plan.adoptedReferenceAssetInfos[9].name).toBe('上一个视频的尾帧');
    expect(plan.fixedImageReferenceCount).toBe(1);
  });

  it('never adopts or offers a file outside the project', async () => {
    const view = viewOf(group(['S1']));
    const outside = { ...view.promptReferenceAssetInfos[0], path: '/etc/secret.png', name: 'S5' };
    const tampered = {
      ...view,
      promptReferenceSelectionManual: true,
      promptReferenceAssetInfos: [...view.promptReferenceAssetInfos, outside],
    };
    const plan = await planGroupReferencesForDisplay(PROJECT, tampered, STANDARD, ctx, { ...fit, previousTailFramePath: '/etc/last.png' });
    const all = [...plan.adoptedReferenceAssetInfos, ...plan.unadoptedReferenceAssetInfos].map((reference) => reference.path);
    expect(all.some((path) => path.startsWith('/etc'))).toBe(false);
    expect(plan.fixedImageReferenceCount).toBe(0);
    expect(INDEX.filesByDir['assets/scene']).toContain('scene_S1.png');
  });
});
