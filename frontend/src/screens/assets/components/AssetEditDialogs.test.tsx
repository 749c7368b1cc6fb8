import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import type { ReferenceChatOptions } from '../../../services/cloud-tasks';
import type { Project } from '../../../services/projects';
import { forgetRewrites, type EditStore, type EditTaskClient } from '../data/edits';
import type { Notifier } from '../data/images';
import type { CachedAssetsPage } from '../data/loadAssets';
import type { AssetItem } from '../model/items';
import { fakeAssetStore, testItem } from '../../../test/assetStore';
import type { AssetEdits } from '../mutations';
import { useAssetEdits, type AssetEditsInput } from '../useAssetEdits';

// The add, edit and rewrite dialogs as the page opens them, over an in-memory project and a
// task client the test answers.

const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;
const CHARACTERS = 'assets/script/step1_out.json';

beforeAll(() => {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => undefined;
  Element.prototype.scrollIntoView ??= () => undefined;
});

afterEach(() => forgetRewrites());

function pendingClient() {
  const calls: { operation: string; options: ReferenceChatOptions; resolve(reply: string): void }[] = [];
  const answer = (operation: string) => (options: ReferenceChatOptions) =>
    new Promise<string>((resolve) => {
      calls.push({ operation, options, resolve });
    });
  const client: EditTaskClient = {
    add_character: answer('add_character'),
    add_set: answer('add_set'),
    add_prop: answer('add_prop'),
    generate_assets_characters: answer('generate_assets_characters'),
  };
  return { client, calls };
}

function setup(files: Record<string, string> = {}, overrides: Partial<AssetEditsInput> = {}) {
  const store = fakeAssetStore({
    'assets/pre_clipped/剧本_part10.txt': '十',
    'assets/pre_clipped/剧本_part2.txt': '二',
    'assets/pre_clipped/剧本_origin.txt': '整本',
    [CHARACTERS]: json({
      characters: [
        { name: '林月', description: '杏眼' },
        { name: '周舟', description: '剑眉' },
      ],
    }),
    ...files,
  }) as ReturnType<typeof fakeAssetStore> & EditStore;
  store.deleteProjectFiles = async (_id, paths) => paths.length;
  const { client, calls } = pendingClient();
  const notes: string[] = [];
  const notify: Notifier = {
    info: (t) => void notes.push(t),
    success: (t) => void notes.push(t),
    warning: (t) => void notes.push(t),
    error: (t) => void notes.push(t),
  };
  const previews: unknown[] = [];
  const handle: { edits: AssetEdits | null } = { edits: null };
  const input: AssetEditsInput = {
    projectId: 'p1',
    section: { id: 'assets', title: '资产生成' },
    project: { projectPath: '/projects/p1' } as Project,
    data: { assets: [], payloads: { characters: {}, sets: {}, props: {} } } as unknown as CachedAssetsPage,
    language: 'zh',
    reload: async () => undefined,
    load: async () => null,
    chooseCategory: () => undefined,
    otherBusy: false,
    store,
    client: async () => client,
    notify,
    status: { running() {}, success() {}, error() {} },
    taskLanguage: 'zh',
    previewImages: (items, index) => void previews.push({ items, index }),
    ...overrides,
  };
  function Harness() {
    const edits = useAssetEdits(input);
    handle.edits = edits;
    return <>{edits.dialogs}</>;
  }
  render(
    <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
      <Harness />
    </UiLanguageProvider>,
  );
  const edits = () => {
    if (!handle.edits) throw new Error('not rendered');
    return handle.edits;
  };
  return { store, calls, notes, previews, edits };
}

const character = (name: string, index: number, media: Partial<AssetItem> = {}) =>
  testItem(
    'character',
    { name, description: name === '林月' ? '杏眼' : '剑眉' },
    { cardLocationText: '台词位置：2 个分片', ...media },
    index,
  );

describe('the add dialog', () => {
  it('offers the whole script, then the parts in natural order', async () => {
    const { edits } = setup();
    const user = userEvent.setup();
    act(() => edits().openAdd('character'));
    const dialog = await screen.findByRole('dialog', { name: '新增角色' });
    const scope = within(dialog).getByRole('combobox', { name: '剧本范围' });
    expect(scope).toHaveTextContent('整个剧本');
    await user.click(scope);
    await waitFor(() => expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['整个剧本', 'EP02', 'EP10']));
  });

  it('cannot close while a draft runs, then fills the draft and saves the new character', async () => {
    const { edits, calls, store, notes } = setup();
    const user = userEvent.setup();
    act(() => edits().openAdd('character'));
    const dialog = await screen.findByRole('dialog', { name: '新增角色' });
    expect(within(dialog).getByLabelText('是否需要配音')).toHaveValue('待分镜');
    await user.type(within(dialog).getByLabelText('角色名称'), '白鹤');
    await user.click(within(dialog).getByRole('button', { name: 'AI辅助生成' }));
    await waitFor(() => expect(calls).toHaveLength(1));
    expect(edits().busy).toBe(true);
    expect(within(dialog).getByRole('button', { name: '取消' })).toBeDisabled();
    expect(within(dialog).getByRole('button', { name: '保存' })).toBeDisabled();
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog', { name: '新增角色' })).toBeInTheDocument();

    act(() => calls[0].resolve(json({ characters: [{ name: '白鹤', background: '仙门弟子', description: '白发', clothing: '白袍' }] })));
    await waitFor(() => expect(within(dialog).getByLabelText('外貌描述')).toHaveValue('白发'));
    expect(edits().busy).toBe(false);
    await user.click(within(dialog).getByRole('button', { name: '保存' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(JSON.parse(store.files[CHARACTERS]).characters.at(-1)).toMatchObject({ name: '白鹤', background: '仙门弟子', clothing: '白袍' });
    expect(notes).toContain('角色已添加');
  });
});

describe('the add dialog while saving', () => {
  it('stays open and locked until the write is done, with the page-wide saving flag up', async () => {
    const { edits, store } = setup();
    let release!: () => void;
    const write = store.writeProjectTextFile;
    store.writeProjectTextFile = async (...args) => {
      await new Promise<void>((resolve) => (release = resolve));
      return write(...args);
    };
    const user = userEvent.setup();
    act(() => edits().openAdd('prop'));
    const dialog = await screen.findByRole('dialog', { name: '添加道具' });
    await user.type(within(dialog).getByLabelText('道具名称'), '刀');
    await user.click(within(dialog).getByRole('button', { name: '保存' }));
    await waitFor(() => expect(edits().saving).toBe(true));
    expect(edits().busy).toBe(true);
    expect(within(dialog).getByRole('button', { name: '取消' })).toBeDisabled();
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog', { name: '添加道具' })).toBeInTheDocument();
    await waitFor(() => expect(release).toBeTypeOf('function'));
    act(() => release());
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(edits().saving).toBe(false);
    expect(JSON.parse(store.files['assets/script/props.json']).props).toEqual([
      { name: '刀', scene_number: [], background: '', description: '' },
    ]);
  });
});

describe('the edit dialog', () => {
  it('starts afresh whenever another item is opened', async () => {
    const { edits } = setup();
    const user = userEvent.setup();
    act(() => edits().openEdit(character('林月', 0)));
    let dialog = await screen.findByRole('dialog', { name: '编辑角色：林月' });
    const description = within(dialog).getByLabelText('角色描述');
    await user.clear(description);
    await user.type(description, '改过的');
    act(() => edits().openEdit(character('周舟', 1)));
    dialog = await screen.findByRole('dialog', { name: '编辑角色：周舟' });
    expect(within(dialog).getByLabelText('角色名称')).toHaveValue('周舟');
    expect(within(dialog).getByLabelText('角色描述')).toHaveValue('剑眉');
    act(() => edits().openEdit(character('林月', 0)));
    dialog = await screen.findByRole('dialog', { name: '编辑角色：林月' });
    expect(within(dialog).getByLabelText('角色描述')).toHaveValue('杏眼');
    expect(within(dialog).getByText('2 个分片')).toBeInTheDocument();
  });

  it('asks for a content description before drafting and saves the edit', async () => {
    const { edits, calls, store, notes } = setup();
    const user = userEvent.setup();
    act(() => edits().openEdit(character('林月', 0)));
    const dialog = await screen.findByRole('dialog', { name: '编辑角色：林月' });
    await user.click(within(dialog).getByRole('button', { name: 'AI辅助生成' }));
    await user.type(within(dialog).getByPlaceholderText('输入内容描述...'), '更冷峻');
    await user.click(within(dialog).getByRole('button', { name: '生成' }));
    await waitFor(() => expect(calls).toHaveLength(1));
    expect(calls[0].options.content).toContain('用户需求：更冷峻');
    expect(within(dialog).getByRole('button', { name: '取消' })).toBeDisabled();
    act(() => calls[0].resolve(json({ name: '林月', description: '冷峻', background: '', clothing: '黑衣' })));
    await waitFor(() => expect(within(dialog).getByLabelText('角色描述')).toHaveValue('冷峻'));
    await user.click(within(dialog).getByRole('button', { name: '保存' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(JSON.parse(store.files[CHARACTERS]).characters[0]).toMatchObject({
      name: '林月',
      description: '冷峻',
      clothing: '黑衣',
      is_human_shape: 'true',
    });
    expect(notes).toContain('角色已保存');
  });

  it('shows a source-only card read-only with one close button, the redraw source above, and pictures that open the preview', async () => {
    const { edits, previews } = setup();
    const user = userEvent.setup();
    const source = testItem('character', { name: '原角色' }, { description: '原片里的人' });
    act(() =>
      edits().openEdit(
        character('林月', 0, {
          imagePath: 'assets/characters/林月.png',
          threeViewImagePath: 'assets/characters/multi-view/林月_three_view.png',
        }),
        source,
        true,
      ),
    );
    const dialog = await screen.findByRole('dialog', { name: '编辑角色：林月' });
    expect(within(dialog).getByRole('heading', { name: '目标角色信息' })).toBeInTheDocument();
    expect(within(dialog).getByLabelText('角色名称')).toHaveAttribute('readonly');
    expect(
      within(dialog)
        .getAllByRole('button')
        .map((b) => b.textContent)
        .filter(Boolean),
    ).toEqual(['主图', '三视图', '关闭']);
    await user.click(within(dialog).getByRole('button', { name: '预览 三视图' }));
    expect(previews).toEqual([
      {
        index: 1,
        items: [
          {
            source: '/projects/p1/assets/characters/林月.png',
            isLocalFile: true,
            localPath: '/projects/p1/assets/characters/林月.png',
            title: '林月 - 主图',
          },
          {
            source: '/projects/p1/assets/characters/multi-view/林月_three_view.png',
            isLocalFile: true,
            localPath: '/projects/p1/assets/characters/multi-view/林月_three_view.png',
            title: '林月 - 三视图',
          },
        ],
      },
    ]);
    await user.click(within(dialog).getByRole('button', { name: '关闭' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
  });
});

describe('the AI rewrite', () => {
  it('runs in the background after the dialog and refuses a second run of the same name', async () => {
    const { edits, calls, notes } = setup();
    const user = userEvent.setup();
    const item = character('林月', 0);
    act(() => edits().cardActions.aiRefine?.(item));
    const dialog = await screen.findByRole('dialog', { name: 'AI 帮我改角色：林月' });
    await user.type(within(dialog).getByPlaceholderText('输入你的附加要求...'), '更华丽');
    await user.click(within(dialog).getByRole('button', { name: '确认生成' }));
    await waitFor(() => expect(calls).toHaveLength(1));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(edits().isRewriting('林月')).toBe(true);
    expect(edits().busy).toBe(false);
    act(() => edits().cardActions.aiRefine?.(item));
    expect(notes).toContain('角色“林月”正在 AI 优化中');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    await act(async () => calls[0].resolve(json({ name: '林月', description: '华丽' })));
    await waitFor(() => expect(edits().isRewriting('林月')).toBe(false));
  });
});
