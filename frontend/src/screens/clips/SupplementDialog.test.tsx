import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { toast } from 'sonner';
import { beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { installFakeShell } from '../../shell/testing';
import type { SupplementDialogEnv, SupplementDialogRequest } from './supplement/dialog/env';
import { FIXTURE_PROJECT, fixtureContext, fixtureGroup, uploadedItem } from './supplement/model/dialogFixture';
import type { SavedSelection } from './supplement/model/dialogState';
import { supplementGroupKey } from './supplement/model/files';
import { SUPPLEMENT_REQUIREMENTS } from './supplement/model/prompt';
import type { RunningEntry } from './supplement/model/taskRecords';
import { SupplementDialog } from './SupplementDialog';

// The group dialog over the real texts and the real selection, reference and prompt rules, with an
// env of fakes that record what the dialog asks for.

const MODELS = [
  { name: 'Kling Omni', task_code: 'r2v_kling_30_omni_cn' },
  { name: 'Other', task_code: 'r2v_other' },
];

const running = (count: number, groupKey: string, start = 0): RunningEntry[] =>
  Array.from({ length: count }, (_, i) => ({
    id: `${groupKey}::task::r${start + i}`,
    recordId: `r${start + i}`,
    groupKey,
    status: 'running',
    statusText: '正在补镜头生成视频',
    outputPath: `output/videos/reference_video_clips/EP01/supplement/run${start + i}.mp4`,
    taskNo: '',
    selectedSceneIds: ['EP01_SC01'],
    updatedAt: `2026-01-01 10:00:0${i}`,
  }));

function fakeEnv(over: Partial<SupplementDialogEnv> = {}) {
  const saved = new Map<string, SavedSelection>();
  const env: SupplementDialogEnv = {
    projectPath: FIXTURE_PROJECT,
    project: { style: null },
    referenceContext: fixtureContext,
    limits: { maxImages: 9, maxVideos: 3, maxAudios: 3 },
    modelOptions: MODELS,
    runningEntries: [],
    contextVideos: [
      { role: 'current', title: '第一组', videoPath: 'output/videos/EP01_SC01.mp4', thumbnailPath: '', sceneIds: fixtureGroup.sceneIds },
    ],
    loadSaved: vi.fn(async (ids: readonly string[]) => saved.get(ids.join('|')) ?? { references: null, prompt: '' }),
    readReferenceContext: vi.fn(async () => fixtureContext),
    savePrompt: vi.fn(async () => undefined),
    saveReferences: vi.fn(async () => undefined),
    listRevisionFiles: vi.fn(async () => [] as string[]),
    upload: vi.fn(async () => []),
    openAssetPicker: vi.fn(async () => []),
    check: vi.fn(() => null),
    generate: vi.fn(async () => undefined),
    removeSubtitles: vi.fn(async () => undefined),
    play: vi.fn(),
    openFolder: vi.fn(),
    ...over,
  };
  return { env, saved };
}

async function renderDialog(env: SupplementDialogEnv, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  const i18n = createI18n(language);
  const view = render(
    <UiLanguageProvider i18n={i18n} initialLanguage={language}>
      <SupplementDialog open group={fixtureGroup} env={env} onClose={() => undefined} />
    </UiLanguageProvider>,
  );
  await vi.waitFor(() => expect(screen.getByRole<HTMLTextAreaElement>('textbox').value).not.toBe(''));
  return view;
}

const prompt = () => screen.getByRole<HTMLTextAreaElement>('textbox', { name: '补镜头提示词' });
const area = (name: string) => screen.getByRole('region', { name });
const referenceLine = () =>
  prompt()
    .value.split('\n')
    .find((line) => line.startsWith('参考信息说明：'));

let warning: MockInstance<typeof toast.warning>;
let success: MockInstance<typeof toast.success>;
let failure: MockInstance<typeof toast.error>;

beforeEach(() => {
  installFakeShell();
  warning = vi.spyOn(toast, 'warning').mockImplementation(() => 0);
  success = vi.spyOn(toast, 'success').mockImplementation(() => 0);
  failure = vi.spyOn(toast, 'error').mockImplementation(() => 0);
});

describe('supplement dialog', () => {
  it('opens on the first shot and keeps the ticked shots adjacent', async () => {
    const { env } = fakeEnv();
    await renderDialog(env);
    expect(screen.getByRole('heading', { name: '补镜头 - 第一组' })).toBeInTheDocument();
    const shot = (name: string) => screen.getByRole('checkbox', { name });
    expect(shot('SC01 · 雨夜')).toBeChecked();
    expect(shot('SC01 · 雨夜')).toHaveAccessibleDescription('3s · 林走进雨里');
    expect(screen.getByTestId('supplement-selection')).toHaveTextContent('1 个分镜 · 3s');
    expect(env.loadSaved).toHaveBeenCalledWith(['EP01_SC01']);

    await userEvent.click(shot('SC03 · 回首'));
    expect(warning).toHaveBeenCalledWith('补生分镜需要选择当前组内相邻的分镜');
    expect(shot('SC03 · 回首')).not.toBeChecked();

    await userEvent.click(shot('SC02 · 拔剑'));
    await userEvent.click(shot('SC03 · 回首'));
    expect(screen.getByTestId('supplement-selection')).toHaveTextContent('3 个分镜 · 8s');
    warning.mockClear();
    await userEvent.click(shot('SC02 · 拔剑'));
    expect(warning).toHaveBeenCalledWith('补生分镜需要选择当前组内相邻的分镜');
    expect(shot('SC02 · 拔剑')).toBeChecked();
    // Gathered from the three shots: Lin, the sword and Mei's reference video.
    await vi.waitFor(() => expect(within(area('报白视频/图片')).getAllByRole('listitem')).toHaveLength(2));
    expect(
      within(area('参考图片/视频/音频'))
        .getAllByRole('listitem')
        .map((item) => item.getAttribute('aria-label')),
    ).toEqual(['道具 · Sword · SC02']);
  });

  it('loads the saved prompt and references of a new selection', async () => {
    const { env, saved } = fakeEnv();
    saved.set('EP01_SC01|EP01_SC02', { references: [uploadedItem('雨.png', 'image', false)], prompt: '保存的提示词\n参考信息说明：旧' });
    await renderDialog(env);
    expect(referenceLine()).toBe('参考信息说明：图片 1 是（角色主图：Lin，文件名：Lin.png）');
    expect(prompt().value).toContain(SUPPLEMENT_REQUIREMENTS.zh);

    await userEvent.click(screen.getByRole('checkbox', { name: 'SC02 · 拔剑' }));
    await vi.waitFor(() => expect(prompt().value).toBe('保存的提示词\n参考信息说明：图片 1 是（用户上传图片，文件名：雨.png）'));
    expect(within(area('报白视频/图片')).getByText('当前没有报白视频或图片，请上传或从项目资产中选择。')).toBeInTheDocument();
    expect(screen.getByTestId('supplement-reference-counts')).toHaveTextContent('图片 1/9 · 视频 0/3 · 音频 0/3');
  });

  it('moving an item between the areas rewrites the reference line', async () => {
    const { env } = fakeEnv();
    await renderDialog(env);
    fireEvent.change(prompt(), { target: { value: '我的提示词\n参考信息说明：过期的说明' } });
    const whitelist = area('报白视频/图片');
    const lin = within(whitelist).getByRole('listitem', { name: '角色 · Lin · SC01' });
    await userEvent.click(within(lin).getByRole('button', { name: '移到参考' }));
    expect(within(area('报白视频/图片')).queryAllByRole('listitem')).toHaveLength(0);
    const moved = within(area('参考图片/视频/音频')).getByRole('listitem', { name: '角色 · Lin · SC01' });
    expect(prompt().value).toBe('我的提示词\n参考信息说明：图片 1 是（角色主图：Lin，文件名：Lin.png）');

    await userEvent.click(within(moved).getByRole('button', { name: '移除' }));
    expect(prompt().value).toBe('我的提示词');
    expect(area('参考图片/视频/音频')).toHaveTextContent('当前没有参考文件，请上传或从项目资产中选择。');
  });

  it('adds uploaded items to the area asked for; audio offers no move', async () => {
    const voice = uploadedItem('v.mp3', 'audio', false);
    const { env } = fakeEnv({ upload: vi.fn(async () => [voice]) });
    await renderDialog(env);
    await userEvent.click(within(area('参考图片/视频/音频')).getByRole('button', { name: '上传本地文件' }));
    expect(env.upload).toHaveBeenCalledWith('reference', expect.any(Array));
    const item = await within(area('参考图片/视频/音频')).findByRole('listitem', { name: '音频 · v.mp3' });
    expect(within(item).queryByRole('button', { name: '添加报白' })).toBeNull();
    expect(referenceLine()).toBe('参考信息说明：图片 1 是（角色主图：Lin，文件名：Lin.png）；音频 1 是（用户上传音频，文件名：v.mp3）');
  });

  it('at ten running tasks shows the limit and disables 生成视频', async () => {
    const key = supplementGroupKey(fixtureGroup.sceneIds);
    const { env } = fakeEnv({ runningEntries: [...running(2, key), ...running(8, 'other', 2)] });
    await renderDialog(env);
    expect(screen.getByRole('button', { name: '生成视频' })).toBeDisabled();
    expect(screen.getByRole('status')).toHaveTextContent('项目已有 10 个补镜头任务正在运行，请等待任务完成后再发起。');
    // The group's running generations lead the list and cannot be played.
    const list = screen.getByRole('list', { name: '补镜头' });
    expect(within(list).getAllByRole('listitem')).toHaveLength(2);
    expect(list).toHaveTextContent('生成中，完成后自动生成预览');
    expect(within(list).queryByRole('button', { name: '播放' })).toBeNull();
  });

  it('shows the running notes below the limit and the tip with none', async () => {
    const key = supplementGroupKey(fixtureGroup.sceneIds);
    const { env } = fakeEnv({ runningEntries: running(2, key) });
    const view = await renderDialog(env);
    expect(screen.getByRole('status')).toHaveTextContent('本组有 2 个补镜头视频生成中仍可继续发起 · 项目并发 2/10');
    expect(screen.getByRole('button', { name: '生成视频' })).toBeEnabled();
    view.unmount();
    await renderDialog(fakeEnv().env);
    expect(screen.getByRole('status')).toHaveTextContent('提示：视频生成时可关闭弹窗，不影响视频生成');
    expect(screen.getByText('当前还没有补镜头视频')).toBeInTheDocument();
  });

  it('generates after the check, saving the references first, then lists the new revision', async () => {
    const order: string[] = [];
    const files: string[] = [];
    let request: SupplementDialogRequest | undefined;
    const { env } = fakeEnv({
      check: vi.fn(() => (order.length === 0 ? '补镜头提示词为空，无法生成视频。' : null)),
      saveReferences: vi.fn(async () => void order.push('save')),
      generate: vi.fn(async (given: SupplementDialogRequest) => {
        order.push('generate');
        request = given;
        files.push('EP01_SC01_SC02_r2v_kling_30_omni_cn_20260101_100000_abcdefgh.mp4');
      }),
      listRevisionFiles: vi.fn(async () => [...files]),
    });
    await renderDialog(env);
    await userEvent.click(screen.getByRole('button', { name: '生成视频' }));
    expect(warning).toHaveBeenCalledWith('补镜头提示词为空，无法生成视频。');
    expect(env.generate).not.toHaveBeenCalled();

    order.push('checked');
    await userEvent.click(screen.getByRole('checkbox', { name: 'SC02 · 拔剑' }));
    await vi.waitFor(() => expect(referenceLine()).toContain('Sword'));
    fireEvent.change(prompt(), { target: { value: '  新的提示词  ' } });
    await userEvent.click(screen.getByRole('button', { name: '生成视频' }));
    await vi.waitFor(() => expect(order).toEqual(['checked', 'save', 'generate']));
    expect(request).toMatchObject({
      selectedSceneIds: ['EP01_SC01', 'EP01_SC02'],
      prompt: '新的提示词',
      model: MODELS[0],
      durationSeconds: 4,
      contextVideos: env.contextVideos,
    });
    expect(request?.references.map((item) => item.name)).toEqual(['Lin', 'Sword']);
    const list = screen.getByRole('list', { name: '补镜头' });
    await within(list).findByRole('listitem', { name: 'SC01、SC02' });
    expect(screen.getByText('1 个视频')).toBeInTheDocument();
  });

  it('names a revision folder it could not list above the list, which shows none', async () => {
    const { env } = fakeEnv({
      listRevisionFiles: vi.fn(async () => {
        throw new Error('Permission denied');
      }),
    });
    await renderDialog(env, 'en-US');
    expect(await screen.findByRole('status', { name: 'Files that could not be read' })).toHaveTextContent(
      'Could not read output/videos/reference_video_clips/EP01/supplement; shown here as empty: Permission denied',
    );
  });

  it('sends nothing, and saves no references, while the load named a file it could not read', async () => {
    const unreadable = '项目文件 assets/characters/voices/character_voice_mapping.json 无法读取，未做修改：Permission denied';
    const { env } = fakeEnv({ referenceContext: { ...fixtureContext, unreadable: [unreadable] } });
    await renderDialog(env);
    await userEvent.click(screen.getByRole('button', { name: '生成视频' }));
    await vi.waitFor(() => expect(failure).toHaveBeenCalled());
    expect(failure.mock.calls[0][0]).toContain('assets/characters/voices/character_voice_mapping.json');
    expect(env.saveReferences).not.toHaveBeenCalled();
    expect(env.generate).not.toHaveBeenCalled();
  });

  it('a generation reads the references when it starts: a file unreadable since the dialog opened fine stops it, naming the file', async () => {
    const mapping = 'assets/characters/voices/character_voice_mapping.json';
    const { env } = fakeEnv({
      readReferenceContext: vi.fn(async () => {
        throw new Error(`${mapping}: Permission denied`);
      }),
    });
    await renderDialog(env);
    await userEvent.click(screen.getByRole('button', { name: '生成视频' }));
    await vi.waitFor(() => expect(failure).toHaveBeenCalled());
    expect(failure.mock.calls[0][0]).toBe(`参考素材所需的文件无法读取，未保存或发送：${mapping}: Permission denied`);
    expect(env.saveReferences).not.toHaveBeenCalled();
    expect(env.generate).not.toHaveBeenCalled();
  });

  it('a gathered reference whose file changed since it was shown is updated in the list and sent only after another press', async () => {
    const now = {
      ...fixtureContext,
      index: { filesByDir: { ...fixtureContext.index.filesByDir, 'assets/characters/multi-view': ['Lin_three_view.png'] } },
    };
    const { env } = fakeEnv({ readReferenceContext: vi.fn(async () => now) });
    await renderDialog(env);
    expect(within(area('报白视频/图片')).getByText(/Lin/)).toBeInTheDocument();

    await userEvent.click(screen.getByRole('button', { name: '生成视频' }));
    await vi.waitFor(() => expect(warning).toHaveBeenCalledWith(expect.stringMatching(/^参考素材在显示后已有变化.*Lin/)));
    expect(env.saveReferences).not.toHaveBeenCalled();
    expect(env.generate).not.toHaveBeenCalled();

    await userEvent.click(screen.getByRole('button', { name: '生成视频' }));
    await vi.waitFor(() => expect(env.generate).toHaveBeenCalledTimes(1));
    const [request] = vi.mocked(env.generate).mock.calls[0];
    expect(request.references.map((item) => item.path)).toEqual(['assets/characters/multi-view/Lin_three_view.png']);
    expect(vi.mocked(env.saveReferences).mock.calls[0][1]).toEqual(request.references);
  });

  it('a selection whose saved entry cannot be read shows it named and is neither saved nor generated', async () => {
    const path = 'output/videos/reference_video_clips/EP01/supplement/scene_group_supplement_references.json';
    const { env } = fakeEnv({
      loadSaved: vi.fn(async () => {
        throw new Error(`${path}: Permission denied`);
      }),
    });
    await renderDialog(env);
    expect(await screen.findByRole('status', { name: '未能读取的文件' })).toHaveTextContent(
      `无法读取 output/videos/reference_video_clips/EP01/supplement，此处按空白显示：${path}: Permission denied`,
    );
    await userEvent.click(screen.getByRole('button', { name: '保存提示词' }));
    await userEvent.click(screen.getByRole('button', { name: '生成视频' }));
    expect(failure.mock.calls.map(([text]) => text)).toEqual([
      `这组分镜已保存的参考与提示词无法读取，未保存或生成：${path}: Permission denied`,
      `这组分镜已保存的参考与提示词无法读取，未保存或生成：${path}: Permission denied`,
    ]);
    expect(env.savePrompt).not.toHaveBeenCalled();
    expect(env.saveReferences).not.toHaveBeenCalled();
    expect(env.generate).not.toHaveBeenCalled();
  });

  it('disables 去字幕 of a revision while its removal runs; plays and opens its folder', async () => {
    let finish: () => void = () => undefined;
    const path = 'output/videos/reference_video_clips/EP01/supplement/EP01_SC01_x_20260101_100000_abcdefgh.mp4';
    const { env } = fakeEnv({
      listRevisionFiles: vi.fn(async () => [path.split('/').pop() ?? '']),
      removeSubtitles: vi.fn(() => new Promise<void>((resolve) => (finish = resolve))),
    });
    await renderDialog(env);
    const item = await screen.findByRole('listitem', { name: 'SC01' });
    const remove = within(item).getByRole('button', { name: '去字幕' });
    await userEvent.click(remove);
    expect(env.removeSubtitles).toHaveBeenCalledWith(expect.objectContaining({ path }));
    expect(remove).toBeDisabled();
    await act(async () => finish());
    await vi.waitFor(() =>
      expect(within(screen.getByRole('listitem', { name: 'SC01' })).getByRole('button', { name: '去字幕' })).toBeEnabled(),
    );
    await userEvent.click(within(screen.getByRole('listitem', { name: 'SC01' })).getByRole('button', { name: '播放' }));
    await userEvent.click(within(screen.getByRole('listitem', { name: 'SC01' })).getByRole('button', { name: '打开文件夹' }));
    expect(env.play).toHaveBeenCalledWith(path);
    expect(env.openFolder).toHaveBeenCalledWith(path);
    await userEvent.click(screen.getByRole('button', { name: '播放 第一组' }));
    expect(env.play).toHaveBeenLastCalledWith('output/videos/EP01_SC01.mp4');
  });

  it("opened while the window removes a revision's subtitles, keeps its 去字幕 off until that removal ends", async () => {
    const path = 'output/videos/reference_video_clips/EP01/supplement/EP01_SC01_x_20260101_100000_abcdefgh.mp4';
    const { env } = fakeEnv({ listRevisionFiles: vi.fn(async () => [path.split('/').pop() ?? '']), removingPaths: new Set([path]) });
    const view = await renderDialog(env);
    const item = await screen.findByRole('listitem', { name: 'SC01' });
    expect(within(item).getByRole('button', { name: '去字幕' })).toBeDisabled();
    view.rerender(
      <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
        <SupplementDialog open group={fixtureGroup} env={{ ...env, removingPaths: new Set() }} onClose={() => undefined} />
      </UiLanguageProvider>,
    );
    expect(within(screen.getByRole('listitem', { name: 'SC01' })).getByRole('button', { name: '去字幕' })).toBeEnabled();
  });

  it('saves the prompt of the selection and reports a failure', async () => {
    const savePrompt = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error('磁盘已满'));
    const { env } = fakeEnv({ savePrompt });
    await renderDialog(env);
    fireEvent.change(prompt(), { target: { value: '改过的' } });
    await userEvent.click(screen.getByRole('button', { name: '保存提示词' }));
    expect(savePrompt).toHaveBeenCalledWith(['EP01_SC01'], '改过的');
    expect(success).toHaveBeenCalledWith('提示词已保存');
    await userEvent.click(screen.getByRole('button', { name: '保存提示词' }));
    expect(failure).toHaveBeenCalledWith('保存提示词失败：磁盘已满');
    // Without a selection there is nothing to save.
    await userEvent.click(screen.getByRole('checkbox', { name: 'SC01 · 雨夜' }));
    expect(screen.getByRole('button', { name: '保存提示词' })).toBeDisabled();
  });

  it('a reload of the same group keeps the selection and the edited prompt, and lists the revisions again', async () => {
    const { env } = fakeEnv({ videoSize: { width: 720, height: 1280 } });
    const view = await renderDialog(env);
    await userEvent.click(screen.getByRole('checkbox', { name: 'SC02 · 拔剑' }));
    await vi.waitFor(() => expect(referenceLine()).toContain('Sword'));
    fireEvent.change(prompt(), { target: { value: '改过的' } });
    const calls = vi.mocked(env.listRevisionFiles).mock.calls.length;
    view.rerender(
      <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
        <SupplementDialog
          open
          group={{ ...fixtureGroup, status: 'success', scenes: fixtureGroup.scenes.map((scene) => ({ ...scene })) }}
          env={env}
          onClose={() => undefined}
        />
      </UiLanguageProvider>,
    );
    await vi.waitFor(() => expect(vi.mocked(env.listRevisionFiles).mock.calls.length).toBeGreaterThan(calls));
    expect(screen.getByRole('checkbox', { name: 'SC02 · 拔剑' })).toBeChecked();
    expect(prompt().value).toBe('改过的');
    // A portrait project shows its context clip in its own shape.
    expect(screen.getByRole('button', { name: '播放 第一组' })).toHaveStyle({ aspectRatio: '720 / 1280' });
  });

  it('speaks English with the model placeholder when no model is loaded', async () => {
    const { env } = fakeEnv({ modelOptions: [] });
    await renderDialog(env, 'en-US');
    expect(screen.getByRole('heading', { name: 'Clip Revision - 第一组' })).toBeInTheDocument();
    expect(screen.getByRole('combobox', { name: 'Video generation model' })).toHaveTextContent('Model configuration not loaded');
    expect(screen.getByRole('checkbox', { name: 'SC01 · 雨夜' })).toBeChecked();
    expect(screen.getByRole('status')).toHaveTextContent('Tip: you can close this panel while the video is generating.');
    expect(screen.getByRole<HTMLTextAreaElement>('textbox', { name: 'Revision prompt' }).value).toContain(SUPPLEMENT_REQUIREMENTS.en);
  });
});
