import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { onWorkspaceStatus, type WorkspaceStatusDetail } from '../../services/workspace-tasks';
import { installFakeShell } from '../../shell/testing';
import { clearStoryboardPageCache, rememberEpisode } from './data/loadPage';
import type { StoryboardPageSession } from './data/pageSession';
import { fakeStoryboardStore, type FakeStoryboardStore } from './model/fixtures/pageStore';
import { STORYBOARD_PROJECT_FILES } from './model/fixtures/storyboardProject';
import { selectedPartMemoryKey } from './model/texts';
import { StoryboardPage, type StoryboardPageProps } from './StoryboardPage';

// The storyboard page over an in-memory project: the list and its virtualisation, the episode
// menu and its memory, the header's counts, the collapsed bars over reloads, load failures.

const SECTION = { id: 'premium-pipeline-storyboard', title: '分镜生成' };
const MEMORY_KEY = selectedPartMemoryKey('sb-1', SECTION.id, 'premium-pipeline');
const sbPath = (episode: number) => `assets/script/voice_scenes_out_part${String(episode).padStart(2, '0')}.json`;
const storyboard = (episode: number, durations: (number | undefined)[]) =>
  JSON.stringify({
    chapters: [
      {
        scenes: durations.map((duration, i) => ({
          scene_number: `EP${String(episode).padStart(2, '0')}_SC${String(i + 1).padStart(2, '0')}`,
          scene_title: `镜头${i + 1}`,
          ...(duration === undefined ? {} : { duration }),
        })),
      },
    ],
  });

let statuses: WorkspaceStatusDetail[];
let stopStatus: () => void;

beforeEach(() => {
  // jsdom lays nothing out: a window of the list's initial size.
  Object.defineProperty(document.documentElement, 'clientHeight', { configurable: true, value: 1024 });
  installFakeShell({ label: 'project-workspace-sb-1' });
  clearStoryboardPageCache();
  statuses = [];
  stopStatus = onWorkspaceStatus((detail) => statuses.push(detail));
});

afterEach(() => {
  delete (document.documentElement as unknown as Record<string, unknown>).clientHeight;
  stopStatus();
});

function renderPage(store: FakeStoryboardStore, props: Partial<StoryboardPageProps> = {}) {
  return render(
    <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
      <StoryboardPage projectId="sb-1" section={SECTION} store={store} previewUrl={(path) => `asset://${path}`} {...props} />
    </UiLanguageProvider>,
  );
}

const cards = () => screen.queryAllByTestId('shot-card').map((card) => card.getAttribute('data-scene-id'));
const countLine = () => screen.getByTestId('count-line').textContent;
const menu = () => within(screen.getByRole('navigation', { name: '分片' }));
const loadedStatus = () => waitFor(() => expect(statuses.some((s) => s.message === '分镜脚本已加载')).toBe(true));

describe('storyboard page', () => {
  it('shows the shots by id with their counts, the episode menu, the missing pictures, and reports the load', async () => {
    renderPage(fakeStoryboardStore(STORYBOARD_PROJECT_FILES));
    expect(screen.getAllByTestId('shot-skeleton')).toHaveLength(6);
    await loadedStatus();
    expect(statuses.map((s) => [s.message, s.detail])).toContainEqual(['加载分镜脚本', 'voice_scenes_out_part*.json']);
    expect(statuses.map((s) => [s.message, s.detail])).toContainEqual(['分镜脚本已加载', '0 个剧本分片｜2 个分镜文件｜6 个分镜']);
    expect(cards()).toEqual(['EP01_SC01', 'EP01_SC02', 'EP01_SC03', 'EP02_SC01', 'EP02_SC02', 'EP02_SC03']);
    expect(countLine()).toBe('全部分镜 6 个 · 当前 26 秒（0分26秒）');
    expect(menu().getByRole('button', { name: /EP01/ })).toHaveTextContent('EP01' + '3 镜 · 12.5 秒');
    // 信封 is listed without a picture (EP01, EP02): the notice and both episodes turn red.
    const notice = await screen.findByTestId('missing-notice');
    expect(notice).toHaveTextContent(/^缺失参考图：/);
    expect(notice.getAttribute('title')).toContain('道具');
    expect(menu().getByRole('button', { name: /EP02/ })).toHaveAttribute('data-missing');
  });

  it('filters by episode, remembers it, and a remembered episode no longer listed falls back to all', async () => {
    const user = userEvent.setup();
    const store = fakeStoryboardStore(STORYBOARD_PROJECT_FILES);
    const first = renderPage(store);
    await loadedStatus();
    await user.click(menu().getByRole('button', { name: /EP02/ }));
    expect(cards()).toEqual(['EP02_SC01', 'EP02_SC02', 'EP02_SC03']);
    expect(countLine()).toBe('EP02 3 个 · 当前 13.5 秒（0分13.5秒）');
    expect(screen.getByRole('button', { name: '查看本集资产' })).toBeInTheDocument();
    first.unmount();

    // Back again: the same episode; then its storyboard is gone and the page falls back to all.
    clearStoryboardPageCache();
    rememberEpisode(MEMORY_KEY, 2);
    const second = renderPage(store);
    await waitFor(() => expect(cards()).toEqual(['EP02_SC01', 'EP02_SC02', 'EP02_SC03']));
    expect(menu().getByRole('button', { name: /EP02/ })).toHaveAttribute('aria-pressed', 'true');
    second.unmount();

    // The remembered page shows at once and the silent reload finds EP02 gone.
    delete store.files[sbPath(2)];
    renderPage(store);
    await waitFor(() => expect(menu().getByRole('button', { name: '全部' })).toHaveAttribute('aria-pressed', 'true'));
    await waitFor(() => expect(cards()).toEqual(['EP01_SC01', 'EP01_SC02', 'EP01_SC03']));
    expect(screen.queryByRole('button', { name: '查看本集资产' })).toBeNull();
  });

  it('counts a shot without duration as one second', async () => {
    renderPage(fakeStoryboardStore({ [sbPath(1)]: storyboard(1, [2.5, undefined, 0]) }));
    await loadedStatus();
    expect(countLine()).toBe('全部分镜 3 个 · 当前 4.5 秒（0分4.5秒）');
    expect(menu().getByRole('button', { name: /EP01/ })).toHaveTextContent('3 镜 · 4.5 秒');
  });

  it('with script parts only: no episodes, "暂无分镜脚本" and the empty process bar', async () => {
    renderPage(fakeStoryboardStore({ 'assets/pre_clipped/怀表_part01.txt': '第一集' }));
    await loadedStatus();
    expect(screen.getByText('暂无分镜脚本')).toBeInTheDocument();
    expect(
      menu()
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['全部']);
    expect(screen.getByText('还没有可处理的分镜')).toBeInTheDocument();
  });

  it('says, in one line of the section, that a storyboard folder it could not list is shown as empty', async () => {
    const store = fakeStoryboardStore({ ...STORYBOARD_PROJECT_FILES });
    store.failing.add('assets/script');
    renderPage(store);
    const notice = await screen.findByRole('status', { name: '未能读取的文件' });
    expect(
      within(notice)
        .getAllByRole('listitem')
        .map((line) => line.textContent),
    ).toEqual(['无法读取 assets/script，此处按空白显示：列目录失败']);
    expect(screen.getByText('暂无分镜脚本')).toBeInTheDocument();

    // Listed again, the notice goes.
    store.failing.delete('assets/script');
    await userEvent.setup().click(screen.getByRole('button', { name: '刷新' }));
    await waitFor(() => expect(cards()).toHaveLength(6));
    expect(screen.queryByRole('status', { name: '未能读取的文件' })).not.toBeInTheDocument();
  });

  it('while a generation runs over no storyboard, says it is generating instead of "暂无分镜脚本"', async () => {
    let session: StoryboardPageSession | undefined;
    renderPage(fakeStoryboardStore({ 'assets/pre_clipped/怀表_part01.txt': '第一集' }), {
      onSession: (s) => {
        session = s;
      },
    });
    await loadedStatus();
    expect(screen.getByText('暂无分镜脚本')).toBeInTheDocument();
    let leave = () => {};
    act(() => {
      leave = session!.busy.enter('generation');
    });
    expect(screen.getByText('正在生成分镜')).toHaveAttribute('role', 'status');
    expect(screen.queryByText('暂无分镜脚本')).toBeNull();
    act(() => leave());
    expect(screen.getByText('暂无分镜脚本')).toBeInTheDocument();
  });

  it('keeps the bars collapsed over a reload', async () => {
    const user = userEvent.setup();
    renderPage(fakeStoryboardStore(STORYBOARD_PROJECT_FILES));
    await loadedStatus();
    expect(screen.getByTestId('storyboard-bars')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '收起' }));
    expect(screen.queryByTestId('storyboard-bars')).toBeNull();
    statuses = [];
    await user.click(screen.getByRole('button', { name: '刷新' }));
    await loadedStatus();
    await waitFor(() => expect(cards()).toHaveLength(6));
    expect(screen.queryByTestId('storyboard-bars')).toBeNull();
    expect(screen.getByRole('button', { name: '展开' })).toHaveAttribute('aria-expanded', 'false');
  });

  it('shows the load failure as a toast and an error status', async () => {
    const store = fakeStoryboardStore(STORYBOARD_PROJECT_FILES);
    store.get = async () => {
      throw new Error('项目不存在');
    };
    renderPage(store);
    await waitFor(() => expect(statuses.some((s) => s.message === '加载分镜失败' && s.detail === '项目不存在')).toBe(true));
  });

  it('with 2,000 shots draws only the cards near the view', async () => {
    const files: Record<string, string> = {};
    for (let episode = 1; episode <= 40; episode += 1) files[sbPath(episode)] = storyboard(episode, Array(50).fill(2));
    renderPage(fakeStoryboardStore(files));
    await loadedStatus();
    const list = await screen.findByRole('list', { name: '分镜列表' });
    await waitFor(() => expect(cards().length).toBeGreaterThan(0));
    expect(list).toHaveAttribute('data-virtual');
    expect(cards().length).toBeLessThan(40);
    expect(list.querySelector('li')).toHaveAttribute('aria-setsize', '2000');
    expect(countLine()).toBe('全部分镜 2000 个 · 当前 4000 秒（66分40秒）');
    await act(async () => undefined);
  });
});
