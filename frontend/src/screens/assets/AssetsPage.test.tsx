import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider, type UiLanguage } from '../../i18n';
import type { Project } from '../../services/projects';
import { onWorkspaceStatus, translateStatusText, workspaceTaskRegistry, type WorkspaceStatusDetail } from '../../services/workspace-tasks';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { AssetsPage, type AssetsPageProps } from './AssetsPage';
import { assetsPageCache, type AssetsPageStore } from './data/loadAssets';
import { resetAssetCategories, resetAssetsActivity, updateAssetsActivity } from './model/registries';
import { fakeAssetStore, type FakeAssetStore } from '../../test/assetStore';
import type { RequestedAssetAction } from './model/requestedAction';

// The assets page over an in-memory project: what it loads and reports, the categories and
// their memory, failures that keep the cards, reloads, and requests of other sections.

const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

const PROJECT = {
  id: 'p-1',
  projectName: '月下客栈',
  projectType: '高级流水线',
  projectPath: '/home/u/projects/p-1',
  characterReferenceImageMode: '',
} as unknown as Project;

const SECTION = { id: 'premium-pipeline-assets', title: '资产生成' };

const FILES = {
  'assets/script/step1_out.json': json({
    characters: [
      { name: '旁白', is_system_narrator: true },
      { name: '林月', gender: '女性', description: '青衣女子' },
      { description: '无名之人' },
      { name: '周舟', gender: '男性' },
    ],
  }),
  'assets/script/sets.json': json({ sets: [{ name: '客栈大堂' }, { name: '后院' }] }),
  'assets/script/props.json': json({ props: [{ name: '玉佩' }] }),
  'assets/script/wardrobe_part01.json': json([{ name: '林月', from_sc: 'EP01_SC01', to_sc: 'EP01_SC02', clothing: '夜行衣' }]),
  'assets/script/wardrobe_part02.json': json({ character_wardrobe: [{ name: '林月', from_sc: 'EP02_SC01', clothing: '嫁衣' }] }),
};

type Store = FakeAssetStore & AssetsPageStore & { record: Project | null; failWith: string | null };

function pageStore(files: Record<string, string> = FILES, record: Project | null = PROJECT): Store {
  const store = Object.assign(fakeAssetStore(files), { record, failWith: null as string | null });
  return Object.assign(store, {
    async get() {
      if (store.failWith) throw new Error(store.failWith);
      return store.record;
    },
  });
}

let statuses: WorkspaceStatusDetail[];
let shell: FakeShell;
let stopStatus: () => void;

beforeEach(() => {
  // jsdom lays nothing out: a tall window, so the list draws every row of these small projects.
  Object.defineProperty(document.documentElement, 'clientHeight', { configurable: true, value: 4000 });
  shell = installFakeShell({ label: 'project-workspace-p-1' });
  assetsPageCache.clear();
  resetAssetCategories();
  statuses = [];
  stopStatus = onWorkspaceStatus((detail) => statuses.push(detail));
});

afterEach(() => {
  delete (document.documentElement as unknown as Record<string, unknown>).clientHeight;
  stopStatus();
  resetAssetsActivity();
  vi.restoreAllMocks();
});

function renderPage(store: Store, props: Partial<AssetsPageProps> = {}, language: UiLanguage = 'zh-CN') {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const view = (extra: Partial<AssetsPageProps>) => (
    <QueryClientProvider client={client}>
      <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
        <AssetsPage projectId="p-1" section={SECTION} store={store} {...props} {...extra} />
      </UiLanguageProvider>
    </QueryClientProvider>
  );
  const result = render(view({}));
  return { ...result, rerenderWith: (extra: Partial<AssetsPageProps>) => result.rerender(view(extra)) };
}

const category = (id: string) => document.querySelector<HTMLButtonElement>(`nav button[data-category="${id}"]`) as HTMLButtonElement;
const countOf = (id: string) => within(category(id)).getByTestId('asset-category-count').textContent;
const cardNames = () => screen.queryAllByTestId('asset-card').map((card) => card.getAttribute('aria-label'));
const loaded = () =>
  screen.findByRole('heading', { name: '资产列表' }).then(() => waitFor(() => expect(cardNames().length).toBeGreaterThan(0)));

describe('assets page', () => {
  it('loads the lists and wardrobes, reports them, counts each category and filters by it', async () => {
    const user = userEvent.setup();
    renderPage(pageStore());
    expect(screen.getAllByTestId('asset-card-skeleton')).toHaveLength(8);
    await loaded();
    const counts = Object.fromEntries(
      [
        'all',
        'character',
        'character-male',
        'character-female',
        'character-other',
        'scene',
        'prop',
        'wardrobe',
        'wardrobe-EP01',
        'wardrobe-EP02',
      ].map((id) => [id, countOf(id)]),
    );
    expect(counts).toEqual({
      all: '9',
      character: '4',
      'character-male': '1',
      'character-female': '1',
      'character-other': '2',
      scene: '2',
      prop: '1',
      wardrobe: '2',
      'wardrobe-EP01': '1',
      'wardrobe-EP02': '1',
    });
    expect(category('all')).toHaveAttribute('aria-pressed', 'true');
    expect(cardNames()).toContain('角色 未命名角色 3');
    expect(statuses.map((s) => [s.state, s.message, s.detail, s.source])).toEqual([
      ['running', '加载资产列表', 'step1_out.json / sets.json / props.json', '资产生成'],
      ['success', '资产列表已加载', '角色 4｜场景 2｜道具 1｜换装 2', '资产生成'],
    ]);

    await user.click(category('character-female'));
    expect(cardNames()).toEqual(['角色 林月']);
    await user.click(category('wardrobe-EP02'));
    expect(cardNames()).toEqual(['换装 林月-套装2']);
    await user.click(category('prop'));
    expect(cardNames()).toEqual(['道具 玉佩']);
  });

  it('remembers the category per section and shows the remembered cards at once when opened again', async () => {
    const user = userEvent.setup();
    const store = pageStore();
    const first = renderPage(store);
    await loaded();
    await user.click(category('character-female'));
    first.unmount();

    const reads = store.calls.length;
    renderPage(store);
    expect(screen.queryAllByTestId('asset-card-skeleton')).toHaveLength(0);
    expect(cardNames()).toEqual(['角色 林月']);
    expect(category('character-female')).toHaveAttribute('aria-pressed', 'true');
    // …and reads the files again behind the cards.
    await waitFor(() => expect(store.calls.length).toBeGreaterThan(reads));

    // Another section of the same project starts from "全部资产".
    renderPage(store, { section: { id: 'reference-image-new-assets', title: '资产生成' } });
    expect(within(screen.getAllByRole('navigation', { name: '资产分类' })[1]).getByRole('button', { pressed: true })).toHaveAttribute(
      'data-category',
      'all',
    );
  });

  it.each([
    ['zh-CN', '正在识别主体，识别完成后资产会显示在这里', '暂无资产，请先识别主体'],
    ['en-US', 'Identifying subjects. The assets will appear here when it finishes.', 'No assets yet. Identify subjects first.'],
  ] as const)('an empty project shows the identification under way, not its empty text (%s)', async (language, running, empty) => {
    const projectId = `p-identifying-${language}`;
    renderPage(pageStore({}), { projectId }, language);
    expect(await screen.findByText(empty)).toBeInTheDocument();
    const handle = workspaceTaskRegistry.start({
      projectId,
      sectionId: SECTION.id,
      actionId: 'identify-character',
      label: '角色识别',
      startMessage: '识别角色开始',
    });
    expect(await screen.findByText(running)).toBeInTheDocument();
    expect(screen.queryByText(empty)).toBeNull();
    act(() => handle.success('完成'));
    expect(await screen.findByText(empty)).toBeInTheDocument();
  });

  it('a failed load says so for 7 s and keeps the cards already shown', async () => {
    const user = userEvent.setup();
    const failed = vi.spyOn(toast, 'error');
    const store = pageStore();
    store.failWith = '磁盘不可读';
    // A project of its own: a load of an earlier test still finishing fills only its own memory.
    renderPage(store, { projectId: 'p-failing' });
    await waitFor(() => expect(failed).toHaveBeenCalledWith('加载资产失败：磁盘不可读', { duration: 7000 }));
    expect(statuses.at(-1)).toMatchObject({ state: 'error', message: '加载资产失败', detail: '磁盘不可读' });
    expect(screen.getByText('暂无资产，请先识别主体')).toBeInTheDocument();

    store.failWith = null;
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await loaded();
    store.failWith = '又失败了';
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await waitFor(() => expect(failed).toHaveBeenCalledWith('加载资产失败：又失败了', { duration: 7000 }));
    expect(cardNames()).toHaveLength(9);
  });

  it('says, one line per file or folder, what it could not read and shows as empty', async () => {
    const store = pageStore({ ...FILES, 'assets/script/sets.json': '{"sets": [' });
    store.failing.add('assets/characters');
    renderPage(store);
    await loaded();
    const notice = await screen.findByRole('status', { name: '未能读取的文件' });
    const lines = within(notice)
      .getAllByRole('listitem')
      .map((line) => line.textContent ?? '');
    expect(lines).toHaveLength(2);
    expect(lines.find((line) => line.includes('assets/script/sets.json'))).toMatch(
      /^无法读取 assets\/script\/sets\.json，此处按空白显示：/,
    );
    expect(lines).toContain('无法读取 assets/characters，此处按空白显示：列目录失败');
    // The rest shows as it is: the characters and props that did read.
    expect(cardNames()).toContain('角色 林月');
    expect(countOf('scene')).toBe('0');
  });

  it('shows no notice when everything reads', async () => {
    renderPage(pageStore());
    await loaded();
    expect(screen.queryByRole('status', { name: '未能读取的文件' })).not.toBeInTheDocument();
  });

  it('a wardrobe episode whose last outfit is gone falls back to "换装"', async () => {
    const user = userEvent.setup();
    const store = pageStore();
    renderPage(store);
    await loaded();
    await user.click(category('wardrobe-EP02'));
    delete store.files['assets/script/wardrobe_part02.json'];
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await waitFor(() => expect(category('wardrobe')).toHaveAttribute('aria-pressed', 'true'));
    expect(category('wardrobe-EP02')).toBeNull();
    expect(cardNames()).toEqual(['换装 林月-套装1']);
  });

  it('a new storyboard stamp reloads quietly, without the skeleton', async () => {
    const store = pageStore();
    const page = renderPage(store, { storyboardArtifactsUpdatedAt: 1 });
    await loaded();
    store.files['assets/script/props.json'] = json({ props: [{ name: '玉佩' }, { name: '长剑' }] });
    page.rerenderWith({ storyboardArtifactsUpdatedAt: 2 });
    expect(screen.queryAllByTestId('asset-card-skeleton')).toHaveLength(0);
    await waitFor(() => expect(countOf('prop')).toBe('2'));
  });

  it('"刷新" shows the skeleton while it loads, as the first load does', async () => {
    const user = userEvent.setup();
    const store = pageStore();
    renderPage(store);
    await loaded();
    let release = () => {};
    const get = store.get;
    store.get = (id: string) => new Promise((resolve) => (release = () => resolve(get(id))));
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await waitFor(() => expect(screen.getAllByTestId('asset-card-skeleton').length).toBeGreaterThanOrEqual(8));
    expect(cardNames()).toEqual([]);
    release();
    await waitFor(() => expect(cardNames()).toHaveLength(9));
    expect(screen.queryAllByTestId('asset-card-skeleton')).toHaveLength(0);
  });

  it("a reference video whose player cannot open says so in the page's words", async () => {
    const user = userEvent.setup();
    const failed = vi.spyOn(toast, 'error');
    shell.answer('plugin:webview|create_webview_window', () => {
      throw new Error('窗口已满');
    });
    renderPage(pageStore({ ...FILES, 'assets/characters/videos/林月.mp4': 'mp4' }), { fileModifiedTimeMs: async () => 1 });
    await loaded();
    await user.click(category('character-female'));
    await user.click(await screen.findByRole('button', { name: /^播放 林月/ }));
    await waitFor(() => expect(failed).toHaveBeenCalledWith('角色参考视频播放失败：窗口已满'));
    // Said once, in the page's words: the window layer keeps its own text back.
    expect(failed).toHaveBeenCalledTimes(1);
  });

  it('a running picture batch leaves "处理音色" enabled; an upload disables it', async () => {
    renderPage(pageStore());
    await loaded();
    const voices = () => screen.getByRole('button', { name: '处理音色' });
    expect(voices()).toBeEnabled();
    act(() =>
      updateAssetsActivity('p-1', SECTION.id, (a) => {
        a.runningActions.add('image-all');
        a.claimedSlots.add('prop:asset:玉佩');
        a.generatingSlots.add('prop:asset:玉佩');
      }),
    );
    expect(screen.getByRole('button', { name: '停止' })).toBeInTheDocument();
    expect(voices()).toBeEnabled();
    act(() => updateAssetsActivity('p-1', SECTION.id, (a) => void a.runningActions.add('character-upload-main')));
    expect(voices()).toBeDisabled();
  });

  it('handles a request of another section once: found, or a warning naming it', async () => {
    const warn = vi.spyOn(toast, 'warning');
    const consumed = vi.fn();
    const missing: RequestedAssetAction = { id: 'r1', action: 'edit', kind: 'character', name: '不存在的人' };
    const page = renderPage(pageStore(), { requestedAssetAction: missing, onRequestedAssetActionConsumed: consumed });
    await loaded();
    await waitFor(() => expect(warn).toHaveBeenCalledWith('未找到资产“不存在的人”'));
    page.rerenderWith({ requestedAssetAction: { ...missing } });
    expect(consumed).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledTimes(1);

    page.rerenderWith({
      requestedAssetAction: {
        id: 'r2',
        action: 'merge',
        kind: 'wardrobe',
        name: '',
        wardrobeIdentity: { roleName: '林月', fromScene: 'SC01', toScene: '2' },
      },
    });
    await waitFor(() => expect(screen.getByTestId('assets-page')).toHaveAttribute('data-requested-dialog', 'merge'));
    expect(consumed).toHaveBeenLastCalledWith('r2');
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it('in English: categories, counts line through the status translation, empty text', async () => {
    renderPage(pageStore({}), {}, 'en-US');
    expect(await screen.findByText('No assets yet. Identify subjects first.')).toBeInTheDocument();
    expect(screen.getByRole('navigation', { name: 'Asset categories' })).toBeInTheDocument();
    expect(translateStatusText('角色 4｜场景 2｜道具 1｜换装 2')).toBe('Characters 4 | Scenes 2 | Props 1 | Wardrobes 2');
  });
});
