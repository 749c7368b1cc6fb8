import { describe, expect, it } from 'vitest';
import { fixtureContext, fixtureScenes, uploadedItem } from './dialogFixture';
import { SUPPLEMENT_REQUIREMENTS } from './prompt';
import {
  addReferences,
  areaOf,
  dialogRevisions,
  moveReference,
  referenceCountsText,
  referencesIn,
  removeReference,
  runningNotes,
  selectionSummary,
  shotTexts,
  stateForSelection,
  toggleShot,
  type SavedSelection,
} from './dialogState';
import type { SupplementRevision } from './revisions';
import type { RunningEntry } from './taskRecords';

const ORDER = ['EP01_SC01', 'EP01_SC02', 'EP01_SC03', 'EP01_SC04'];
const NONE: SavedSelection = { references: null, prompt: '' };
const state = (selection: string[], saved: SavedSelection = NONE, current = [] as ReturnType<typeof uploadedItem>[], opening = false) =>
  stateForSelection({
    scenes: fixtureScenes,
    selection,
    saved,
    current,
    context: fixtureContext,
    project: { style: { name: '水墨' } },
    language: 'zh',
    opening,
  });
const referenceLine = (prompt: string) => prompt.split('\n').find((line) => line.startsWith('参考信息说明：')) ?? '';

describe('shot selection', () => {
  it.each([
    ['ticking a neighbour', ['EP01_SC01'], 'EP01_SC02', ['EP01_SC01', 'EP01_SC02']],
    ['ticking the third of 1–2', ['EP01_SC02', 'EP01_SC01'], 'EP01_SC03', ['EP01_SC01', 'EP01_SC02', 'EP01_SC03']],
    ['ticking 1 and 3', ['EP01_SC01'], 'EP01_SC03', null],
    ['unticking the middle of 1–3', ['EP01_SC01', 'EP01_SC02', 'EP01_SC03'], 'EP01_SC02', null],
    ['unticking an end of 1–3', ['EP01_SC01', 'EP01_SC02', 'EP01_SC03'], 'EP01_SC01', ['EP01_SC02', 'EP01_SC03']],
    ['unticking the only shot', ['EP01_SC04'], 'EP01_SC04', []],
    ['a shot outside the group', ['EP01_SC04'], 'EP02_SC05', null],
  ])('%s', (_name, selection, toggled, expected) => {
    const outcome = toggleShot(ORDER, selection, toggled, 'zh');
    if (expected) expect(outcome).toEqual({ ok: true, selection: expected });
    else expect(outcome).toEqual({ ok: false, warning: '补生分镜需要选择当前组内相邻的分镜' });
  });

  it('refuses in English too', () => {
    expect(toggleShot(ORDER, ['EP01_SC01'], 'EP01_SC04', 'en')).toEqual({
      ok: false,
      warning: 'Clip revisions require adjacent scenes within the current group.',
    });
  });

  it('summarises the selection with at least one second a shot and describes each shot', () => {
    expect(selectionSummary(fixtureScenes, ['EP01_SC01', 'EP01_SC02'], 'zh')).toBe('2 个分镜 · 4s');
    expect(selectionSummary(fixtureScenes, [], 'en')).toBe('0 scenes · 0s');
    expect(fixtureScenes.map((scene) => shotTexts(scene, 'zh'))).toEqual([
      { label: 'SC01 · 雨夜', detail: '3s · 林走进雨里' },
      { label: 'SC02 · 拔剑', detail: '1s · 林拔剑' },
      { label: 'SC03 · 回首', detail: '4s · 暂无镜头描述' },
    ]);
  });
});

describe('references and prompt after a selection change', () => {
  it('without anything saved gathers the shots and builds the default prompt', () => {
    const { references, prompt } = state(['EP01_SC01', 'EP01_SC02']);
    expect(references.map((item) => item.label)).toEqual(['角色 · Lin · SC01 SC02', '道具 · Sword · SC02']);
    expect(prompt).toContain('画面风格：水墨');
    expect(prompt).toContain(SUPPLEMENT_REQUIREMENTS.zh);
    expect(referenceLine(prompt)).toBe(
      '参考信息说明：图片 1 是（角色主图：Lin，文件名：Lin.png）；图片 2 是（道具：Sword，文件名：prop_Sword.png）',
    );
  });

  it('keeps the user’s own items and replaces the gathered ones; a saved prompt keeps its text', () => {
    const upload = uploadedItem('雨.png', 'image', false);
    const before = state(['EP01_SC01']);
    const stored = `旧提示词\n参考信息说明：图片 1 是（旧）\n${SUPPLEMENT_REQUIREMENTS.en}`;
    const { references, prompt } = state(['EP01_SC02', 'EP01_SC03'], { references: null, prompt: stored }, [upload, ...before.references]);
    expect(references.map((item) => item.label)).toEqual([
      '图片 · 雨.png',
      '角色 · Lin · SC02',
      '道具 · Sword · SC02',
      '角色参考视频 · Mei · SC03',
    ]);
    // As stored: only the requirements paragraph follows the interface language.
    expect(prompt).toBe(`旧提示词\n参考信息说明：图片 1 是（旧）\n${SUPPLEMENT_REQUIREMENTS.zh}`);
  });

  it('with saved references uses them and merges the line into the saved prompt', () => {
    const saved = [uploadedItem('a.mp4', 'video', true)];
    const { references, prompt } = state(['EP01_SC03'], { references: saved, prompt: '参考图说明：旧的\n保存的提示词' });
    expect(references).toEqual(saved);
    expect(prompt).toBe('参考信息说明：视频 1 是（用户上传视频，文件名：a.mp4）\n保存的提示词');
    // No saved prompt: the default one with the saved list's line.
    const fresh = state(['EP01_SC03'], { references: saved, prompt: '  ' });
    expect(fresh.prompt).toContain(SUPPLEMENT_REQUIREMENTS.zh);
    expect(referenceLine(fresh.prompt)).toBe('参考信息说明：视频 1 是（用户上传视频，文件名：a.mp4）');
  });

  it('on opening a saved prompt without saved references takes the line of the gathered ones', () => {
    const { prompt } = state(['EP01_SC01'], { references: null, prompt: '保存的提示词' }, [], true);
    expect(prompt).toBe('参考信息说明：图片 1 是（角色主图：Lin，文件名：Lin.png）\n保存的提示词');
  });
});

describe('the two areas', () => {
  const image = uploadedItem('a.png', 'image', true);
  const audio = uploadedItem('v.mp3', 'audio', false);
  const video = uploadedItem('b.mp4', 'video', false);
  const all = [image, video, audio];
  const prompt = '开头\n参考信息说明：旧';

  it('moves images and videos between the areas and rewrites the line; audio stays', () => {
    expect(referencesIn(all, 'whitelist')).toEqual([image]);
    const moved = moveReference(all, prompt, image.refId, 'reference', 'zh');
    expect(moved.references.map(areaOf)).toEqual(['reference', 'reference', 'reference']);
    expect(moved.prompt).toBe(
      '开头\n参考信息说明：图片 1 是（用户上传图片，文件名：a.png）；视频 1 是（用户上传视频，文件名：b.mp4）；音频 1 是（用户上传音频，文件名：v.mp3）',
    );
    const back = moveReference(moved.references, moved.prompt, video.refId, 'whitelist', 'zh');
    expect(back.references.map(areaOf)).toEqual(['reference', 'whitelist', 'reference']);
    expect(moveReference(all, prompt, audio.refId, 'whitelist', 'zh').references).toEqual(all);
  });

  it('removes and adds items, each time merging the line again', () => {
    const removed = removeReference(all, prompt, video.refId, 'en');
    expect(removed.references).toEqual([image, audio]);
    expect(removed.prompt).toBe(
      '开头\nReference info: Image 1 is (User uploaded image, File name: a.png); Audio 1 is (User uploaded audio, File name: v.mp3)',
    );
    const added = addReferences(removed.references, removed.prompt, [video, { ...image, refId: 'project|x' }], 'en');
    expect(added.references).toEqual([image, audio, video]);
    expect(removeReference([image], prompt, image.refId, 'zh').prompt).toBe('开头');
  });

  it('counts every item against the limits', () => {
    expect(referenceCountsText(all, { maxImages: 9, maxVideos: 3, maxAudios: 3 }, 'zh')).toBe('图片 1/9 · 视频 1/3 · 音频 1/3');
  });
});

describe('revisions list and running notes', () => {
  const entry = (recordId: string, updatedAt: string, outputPath: string): RunningEntry => ({
    id: `k::task::${recordId}`,
    recordId,
    groupKey: 'k',
    status: 'running',
    statusText: '正在补镜头生成视频',
    outputPath,
    taskNo: '',
    selectedSceneIds: ['EP01_SC01', 'EP01_SC02'],
    updatedAt,
  });
  const revision = (path: string): SupplementRevision => ({
    id: path,
    path,
    title: 'SC01',
    sceneIds: ['EP01_SC01'],
    isCurrentOutput: false,
    status: '',
    fileReady: true,
  });

  it('puts running generations first, newest first, and drops the files they are writing', () => {
    const list = dialogRevisions(
      [entry('a', '2026-01-01 10:00:00', 'x/a.mp4'), entry('b', '2026-01-01 11:00:00', 'x/b.mp4')],
      [revision('x/a.mp4'), revision('x/old.mp4')],
      'zh',
    );
    expect(list.map((item) => [item.kind, item.path, item.title])).toEqual([
      ['running', 'x/b.mp4', 'SC01、SC02'],
      ['running', 'x/a.mp4', 'SC01、SC02'],
      ['file', 'x/old.mp4', 'SC01'],
    ]);
    expect(list[0]).toMatchObject({ note: '生成中，完成后自动生成预览' });
  });

  it.each([
    [0, 3, false, ['提示：视频生成时可关闭弹窗，不影响视频生成']],
    [2, 9, false, ['本组有 2 个补镜头视频生成中', '仍可继续发起 · 项目并发 9/10']],
    [1, 10, true, ['项目已有 10 个补镜头任务正在运行，请等待任务完成后再发起。']],
  ])('group %i, project %i running', (group, project, atLimit, lines) => {
    expect(runningNotes(group, project, 'zh')).toEqual({ atLimit, lines });
  });
});
