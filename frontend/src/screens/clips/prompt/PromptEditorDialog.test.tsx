import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { toast } from 'sonner';
import { beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { installFakeShell } from '../../../shell/testing';
import { fakeAssetStore } from '../../../test/assetStore';
import { groupPromptFilePath, type AssetFileIndex, type ReferenceAssetInfo } from '../../groups';
import { storeGroupOverride } from './data/storeOverride';
import type { EditorLimits, EditorReferenceSource } from './model/promptEditor';
import { PromptEditorDialog, type PromptEditorDialogProps, type PromptEditorGroup } from './PromptEditorDialog';

// The prompt editor over the real texts, the real model and (where it stores) the real override
// writer on an in-memory project.

const PROJECT = '/home/u/projects/雨夜';

const ref = (name: string, media: ReferenceAssetInfo['media_type'] = 'image'): ReferenceAssetInfo => ({
  kind: 'character',
  name,
  path: `${PROJECT}/assets/characters/${name}.${media === 'image' ? 'png' : 'wav'}`,
  reference_type: '',
  reference_subtype: '',
  media_type: media,
  reference_media_type: media,
  image_token: '',
  requires_asset: true,
});

const GROUP: PromptEditorGroup = {
  key: 'group_1',
  episode: 1,
  title: 'EP01 第一组',
  prompt: '参考信息说明：图片1是（角色：甲）\n镜头推进',
  systemPrompt: '参考信息说明：图片1是（角色：甲）\n系统正文',
  manual: false,
};
const INDEX: AssetFileIndex = { filesByDir: { 'assets/characters': ['甲.png', '乙.png', '丙声音.wav'] } };
const STANDARD: EditorLimits = { maxImages: 9, maxVideos: 3, maxAudios: 3 };
const SOURCE: EditorReferenceSource = { adopted: [ref('甲')], notAdopted: [ref('乙'), ref('丙声音', 'audio')], fixedImageCount: 0 };

let toastError: MockInstance<typeof toast.error>;
let toastSuccess: MockInstance<typeof toast.success>;

beforeEach(() => {
  installFakeShell().answer('app_log', true);
  toastError = vi.spyOn(toast, 'error').mockImplementation(() => 0);
  toastSuccess = vi.spyOn(toast, 'success').mockImplementation(() => 0);
});

function renderEditor(props: Partial<PromptEditorDialogProps> = {}) {
  const i18n = createI18n('zh-CN');
  const all: PromptEditorDialogProps = {
    open: true,
    group: GROUP,
    source: SOURCE,
    limits: STANDARD,
    hasPrevious: false,
    hasNext: true,
    onPrevious: vi.fn(),
    onNext: vi.fn(),
    restoreSource: vi.fn(() => Promise.resolve(SOURCE)),
    save: vi.fn(() => Promise.resolve()),
    optimise: vi.fn(() => Promise.resolve('新正文')),
    projectPath: PROJECT,
    index: INDEX,
    onPreview: vi.fn(),
    onOpenFolder: vi.fn(),
    onClose: vi.fn(),
    ...props,
  };
  const view = render(
    <UiLanguageProvider i18n={i18n} initialLanguage="zh-CN">
      <PromptEditorDialog {...all} />
    </UiLanguageProvider>,
  );
  return { props: all, view };
}

const counts = () => screen.getByTestId('reference-counts').textContent;
const body = () => screen.getByLabelText<HTMLTextAreaElement>('提示词正文');

describe('the prompt editor', () => {
  it('shows the sections, and ticking or unticking changes the counts and the reference text', async () => {
    const user = userEvent.setup();
    renderEditor();
    expect(counts()).toBe('图片 1/9 · 视频 0/3 · 音频 0/3');
    expect(screen.getByText('本次采用（1）')).toBeTruthy();
    expect(screen.getByText('未采用的参考（2，可勾选添加）')).toBeTruthy();
    expect(body().value).toBe('镜头推进');

    await user.click(screen.getByRole('checkbox', { name: '启用参考 丙声音' }));
    expect(counts()).toBe('图片 1/9 · 视频 0/3 · 音频 1/3');
    expect(screen.getByLabelText<HTMLTextAreaElement>('参考信息说明').value).toContain('音频1是（角色：丙声音 的说话声音');
    await user.click(screen.getByRole('checkbox', { name: '启用参考 甲' }));
    expect(counts()).toBe('图片 0/9 · 视频 0/3 · 音频 1/3');
    // The last selected item cannot move down into the not-selected part.
    expect(screen.getByRole<HTMLButtonElement>('button', { name: '下移参考 丙声音' }).disabled).toBe(true);

    await user.type(screen.getByRole('searchbox', { name: '搜索参考' }), '不存在');
    expect(screen.getByText('没有匹配的参考资产')).toBeTruthy();
  });

  it('with the tail-frame slot over the image limit, shows the limit text and refuses saving and optimising', async () => {
    const user = userEvent.setup();
    const { props } = renderEditor({ limits: { ...STANDARD, maxImages: 1 }, source: { ...SOURCE, fixedImageCount: 1 } });
    expect(screen.getByText('自动参考 · 上一 GROUP 尾帧')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe('参考文件超出限制：图片 2/1');
    const saveButton = screen.getByRole<HTMLButtonElement>('button', { name: '保存提示词' });
    expect(saveButton.disabled).toBe(true);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: '优化提示词' }).disabled).toBe(true);

    await user.click(screen.getByRole('checkbox', { name: '启用参考 甲' }));
    expect(counts()).toBe('图片 1/1 · 视频 0/3 · 音频 0/3');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(saveButton.disabled).toBe(false);
    expect(props.save).not.toHaveBeenCalled();
  });

  it('saving stores the override with project-relative paths and the manual and touched flags, then closes', async () => {
    const user = userEvent.setup();
    const store = fakeAssetStore({ [groupPromptFilePath(1)]: JSON.stringify({ group_2: { prompt: '别的组' } }) });
    const { props } = renderEditor({
      save: (input) =>
        storeGroupOverride({ store, projectId: 'p-1', project: { projectPath: PROJECT }, episode: 1, groupKey: GROUP.key, ...input }).then(
          () => undefined,
        ),
    });
    await user.click(screen.getByRole('checkbox', { name: '启用参考 乙' }));
    await user.click(screen.getByRole('button', { name: '保存提示词' }));
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    const file = JSON.parse(store.files[groupPromptFilePath(1)]) as Record<string, Record<string, unknown>>;
    expect(file.group_2).toEqual({ prompt: '别的组' });
    expect(file.group_1).toMatchObject({
      prompt: '参考信息说明：图片1是（角色：甲）；图片2是（角色：乙）\n镜头推进',
      reference_selection_manual: true,
      reference_selection_touched: true,
    });
    expect((file.group_1.reference_asset_infos as ReferenceAssetInfo[]).map((info) => [info.path, info.image_token])).toEqual([
      ['assets/characters/甲.png', 'image_1'],
      ['assets/characters/乙.png', 'image_2'],
    ]);
    expect(toastSuccess).toHaveBeenCalledWith('EP01 第一组 的分组提示词已保存');
  });

  it('cannot be closed while saving, and a failed save keeps it open with the error', async () => {
    const user = userEvent.setup();
    let fail: (error: Error) => void = () => undefined;
    const { props } = renderEditor({ save: () => new Promise<void>((_resolve, reject) => (fail = reject)) });
    await user.click(screen.getByRole('button', { name: '保存提示词' }));
    await user.keyboard('{Escape}');
    expect(props.onClose).not.toHaveBeenCalled();
    fail(new Error('磁盘已满'));
    await waitFor(() => expect(toastError).toHaveBeenCalledWith('保存分组提示词失败：磁盘已满'));
    expect(props.onClose).not.toHaveBeenCalled();
    await user.keyboard('{Escape}');
    expect(props.onClose).toHaveBeenCalled();
  });

  it('optimising rewrites the body with the chosen goal and notes, stores it and stays open', async () => {
    const user = userEvent.setup();
    const { props } = renderEditor();
    await user.click(screen.getByRole('button', { name: '优化提示词' }));
    const dialog = await screen.findByRole('dialog', { name: '优化视频 Prompt' });
    expect(within(dialog).getByText('选择优化目标。模型只会改写视频提示词正文，不会改写参考文件说明。')).toBeTruthy();
    expect(within(dialog).getByRole<HTMLInputElement>('radio', { name: /有敏感信息无法生成/ }).checked).toBe(true);
    await user.click(within(dialog).getByRole('radio', { name: /叙事连贯性/ }));
    await user.type(within(dialog).getByPlaceholderText('例如：希望更电影感、减少暴力表达、保留某个镜头重点'), '更紧凑');
    await user.click(within(dialog).getByRole('button', { name: '确认优化' }));

    await waitFor(() => expect(screen.queryByRole('dialog', { name: '优化视频 Prompt' })).toBeNull());
    expect(props.optimise).toHaveBeenCalledWith('镜头推进', 'coherence', '更紧凑');
    expect(props.save).toHaveBeenCalledWith({
      prompt: '参考信息说明：图片1是（角色：甲）\n新正文',
      references: [expect.objectContaining({ name: '甲', image_token: 'image_1' })],
      manual: false,
      touched: false,
    });
    expect(body().value).toBe('新正文');
    expect(screen.getByText('优化完成，已回填并保存到当前分组提示词。')).toBeTruthy();
    expect(props.onClose).not.toHaveBeenCalled();
    // Editing the body after a success clears the status.
    await user.type(body(), '。');
    expect(screen.queryByText('优化完成，已回填并保存到当前分组提示词。')).toBeNull();
  });

  it('a failed optimisation shows its status and toast, and an empty body is refused before the dialog opens', async () => {
    const user = userEvent.setup();
    renderEditor({ optimise: () => Promise.reject(new Error('Prompt 优化结果为空')) });
    await user.click(screen.getByRole('button', { name: '优化提示词' }));
    await user.click(await screen.findByRole('button', { name: '确认优化' }));
    await waitFor(() => expect(toastError).toHaveBeenCalledWith('优化提示词失败：Prompt 优化结果为空'));
    expect(within(screen.getByRole('dialog', { name: '优化视频 Prompt' })).getByRole('status').textContent).toBe(
      '优化失败：Prompt 优化结果为空',
    );
    await user.click(screen.getByRole('button', { name: '取消' }));
    await user.clear(body());
    await user.click(screen.getByRole('button', { name: '优化提示词' }));
    expect(toastError).toHaveBeenLastCalledWith('当前视频提示词正文不能为空');
    expect(screen.queryByRole('dialog', { name: '优化视频 Prompt' })).toBeNull();
  });

  it('restoring takes the system plan and prompt', async () => {
    const user = userEvent.setup();
    renderEditor({
      group: { ...GROUP, manual: true },
      restoreSource: () => Promise.resolve({ adopted: [ref('乙')], notAdopted: [ref('甲')], fixedImageCount: 0 }),
    });
    await user.click(screen.getByRole('button', { name: '恢复系统生成' }));
    await waitFor(() => expect(body().value).toBe('系统正文'));
    expect(screen.getByRole<HTMLButtonElement>('checkbox', { name: '启用参考 乙' }).getAttribute('aria-checked')).toBe('true');
    expect(screen.getByRole<HTMLButtonElement>('checkbox', { name: '启用参考 甲' }).getAttribute('aria-checked')).toBe('false');
  });

  it('shows the empty list text', () => {
    renderEditor({ source: { adopted: [], notAdopted: [], fixedImageCount: 0 } });
    expect(screen.getByText('暂无参考文件')).toBeTruthy();
  });
});
