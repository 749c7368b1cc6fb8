import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { getRedrawRuntime, type RedrawRuntime } from '../data/runtime';
import type { EpisodeAnalysisFiles } from '../model/analysis';
import type { Episode } from '../model/videoImport';
import { EpisodeList, type EpisodeListProps } from './EpisodeList';
import { HOLD_MS } from './useCardOrdering';
import { installPointerEvent, removePointerEvent } from '../../../test/pointerEvents';

// The episode list: its empty, loading and import states, the cards and their menu, and ordering
// by holding and dragging a card or by the arrow keys.

beforeAll(installPointerEvent);
afterAll(removePointerEvent);
afterEach(() => {
  vi.useRealTimers();
});

const IDLE: RedrawRuntime = getRedrawRuntime('no-such-project');

const episode = (n: number, extra: Partial<Episode> = {}): Episode => ({
  fileName: `EP0${n}.mp4`,
  relativePath: `redraw/videos/EP0${n}.mp4`,
  absolutePath: `/p/redraw/videos/EP0${n}.mp4`,
  originalFileName: `源视频${n}.mov`,
  fileSizeBytes: 1024 * 1024 * 12.34,
  duration: 3725,
  ...extra,
});

const THREE = [episode(1), episode(2), episode(3)];

type Language = 'zh-CN' | 'en-US';

function renderList(props: Partial<EpisodeListProps> = {}, language: Language = 'zh-CN') {
  const handlers = {
    onSelect: vi.fn(),
    onRefresh: vi.fn(),
    onPlay: vi.fn(),
    onDelete: vi.fn(),
    onSaveOrder: vi.fn<(order: string[]) => Promise<boolean>>().mockResolvedValue(true),
  };
  const all: EpisodeListProps = {
    episodes: THREE,
    analysisFiles: new Map<string, EpisodeAnalysisFiles>(),
    runtime: IDLE,
    loading: false,
    stylePromptGenerating: false,
    selectedFileName: null,
    ...handlers,
    ...props,
  };
  const view = render(
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      <EpisodeList {...all} />
    </UiLanguageProvider>,
  );
  const rerender = (next: Partial<EpisodeListProps>) =>
    view.rerender(
      <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
        <EpisodeList {...all} {...next} />
      </UiLanguageProvider>,
    );
  return { ...handlers, ...view, rerender };
}

const cardOf = (fileName: string) => document.querySelector<HTMLElement>(`[data-episode-card="${fileName}"]`)!;
const shownOrder = () => [...document.querySelectorAll('[data-episode-card]')].map((card) => card.getAttribute('data-episode-card'));

/** Lays the cards out one under another, 100 px each, in their current order. */
function layOutCards() {
  document.querySelectorAll<HTMLElement>('[data-episode-card]').forEach((card, index) => {
    card.getBoundingClientRect = () => ({
      top: index * 100,
      bottom: index * 100 + 100,
      height: 100,
      left: 0,
      right: 300,
      width: 300,
      x: 0,
      y: index * 100,
      toJSON: () => ({}),
    });
  });
}

describe('EpisodeList states', () => {
  it.each<[string, Language, Partial<EpisodeListProps>, string[]]>([
    ['no episodes', 'zh-CN', { episodes: [] }, ['暂无转绘视频', '0 集']],
    ['no episodes', 'en-US', { episodes: [] }, ['No redraw videos yet', 'Episodes: 0']],
    [
      'a style prompt being made',
      'zh-CN',
      { episodes: [], stylePromptGenerating: true },
      ['正在生成风格提示词', '风格提示词生成后即可导入视频'],
    ],
    ['a style prompt being made', 'en-US', { episodes: [], stylePromptGenerating: true }, ['Generating the style prompt']],
    ['episodes', 'zh-CN', {}, ['3 集', '点击视频查看对应分析结果', '源视频2.mov', '12.3 MB']],
    ['episodes', 'en-US', {}, ['Episodes: 3', 'Click a video to see its analysis results']],
  ])('%s (%s)', (_name, language, props, texts) => {
    renderList(props, language);
    for (const text of texts) expect(screen.getAllByText(text).length).toBeGreaterThan(0);
  });

  it('shows a skeleton only while loading with no entries, never over loaded cards', () => {
    const { rerender } = renderList({ episodes: [], loading: true });
    expect(screen.getByRole('list', { name: '正在加载转绘视频' })).toHaveAttribute('aria-busy', 'true');
    expect(screen.queryByText('暂无转绘视频')).not.toBeInTheDocument();
    rerender({ episodes: THREE, loading: true });
    expect(screen.queryByRole('list', { name: '正在加载转绘视频' })).not.toBeInTheDocument();
    expect(screen.getAllByText('01:02:05')).toHaveLength(3);
  });

  it.each<[Language, Partial<RedrawRuntime>, string | null]>([
    ['zh-CN', { job: 'import', importPreparing: true }, '正在检查所选视频'],
    ['zh-CN', { job: 'import', importRunning: true, importProgress: { selectedCount: 5, processedCount: 2 } }, '正在处理视频，还剩 3 个'],
    ['en-US', { job: 'import', importRunning: true, importProgress: { selectedCount: 5, processedCount: 2 } }, 'Processing videos, 3 left'],
    ['zh-CN', { job: 'analysis' }, null],
  ])('import box (%s) for %o', (language, runtime, text) => {
    renderList({ runtime: { ...IDLE, ...runtime } }, language);
    const hint =
      language === 'zh-CN' ? '已处理完成的 EP 会陆续显示在左侧列表' : 'Finished episodes appear in the list on the left one by one';
    if (text === null) {
      expect(screen.queryByText(hint)).not.toBeInTheDocument();
      return;
    }
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.getByText(hint)).toBeInTheDocument();
  });

  it('shows each stage line by its state, selects a card by click or Enter, and plays without selecting', async () => {
    const user = userEvent.setup();
    const runtime: RedrawRuntime = { ...IDLE, asrRunning: new Set(['EP02.mp4']), errors: { 'analysis:EP01.mp4': '超时' } };
    const files = new Map([['EP01.mp4', { asr: true, analysis: false, sourceShot: false }]]);
    const { onSelect, onPlay } = renderList({ runtime, analysisFiles: files, selectedFileName: 'EP02.mp4' });

    const first = within(cardOf('EP01.mp4'));
    expect(first.getByText('台词分析处理完成')).toHaveAttribute('data-state', 'success');
    expect(first.getByText('视频理解出现问题')).toHaveAttribute('data-state', 'error');
    expect(first.getByText('原片分镜出现问题')).toHaveAttribute('data-state', 'error');
    expect(within(cardOf('EP02.mp4')).getByText('正在进行台词分析')).toBeInTheDocument();
    expect(within(cardOf('EP03.mp4')).getByText('等待开始原片分镜')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'EP02', current: true })).toBeInTheDocument();

    await user.click(first.getByRole('button', { name: 'EP01' }));
    expect(onSelect).toHaveBeenLastCalledWith('EP01.mp4');
    screen.getByRole('button', { name: 'EP03' }).focus();
    await user.keyboard('{Enter}');
    expect(onSelect).toHaveBeenLastCalledWith('EP03.mp4');
    expect(onSelect).toHaveBeenCalledTimes(2);

    await user.click(within(cardOf('EP02.mp4')).getByRole('button', { name: '播放' }));
    expect(onPlay).toHaveBeenCalledWith('EP02.mp4');
    expect(onSelect).toHaveBeenCalledTimes(2);
  });
});

describe('EpisodeList deletion', () => {
  it.each<[Language, string, string, string]>([
    ['zh-CN', '删除视频', '确定删除「EP02.mp4」吗？将同时删除该视频的语音识别、视频分析及源镜头结果文件，此操作不可恢复。', '删除'],
    [
      'en-US',
      'Delete video',
      'Delete “EP02.mp4”? Its speech recognition, video analysis and source shot results are deleted too. This cannot be undone.',
      'Delete',
    ],
  ])('asks first and deletes only on confirm (%s)', async (language, item, message, confirm) => {
    const user = userEvent.setup({ pointerEventsCheck: 0 });
    const { onDelete, onSelect } = renderList({}, language);
    const more = language === 'zh-CN' ? '更多操作' : 'More actions';
    const cancel = language === 'zh-CN' ? '取消' : 'Cancel';

    await user.click(within(cardOf('EP02.mp4')).getByRole('button', { name: more }));
    await user.click(await screen.findByRole('menuitem', { name: item }));
    const dialog = await screen.findByRole('alertdialog', { name: item });
    expect(dialog).toHaveAccessibleDescription(message);
    await user.click(within(dialog).getByRole('button', { name: cancel }));
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
    expect(onDelete).not.toHaveBeenCalled();

    await user.click(within(cardOf('EP02.mp4')).getByRole('button', { name: more }));
    await user.click(await screen.findByRole('menuitem', { name: item }));
    await user.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: confirm }));
    expect(onDelete).toHaveBeenCalledExactlyOnceWith('EP02.mp4');
    expect(onSelect).not.toHaveBeenCalled();
  });

  it('keeps the delete entry off while another job holds the section', async () => {
    const user = userEvent.setup({ pointerEventsCheck: 0 });
    renderList({ runtime: { ...IDLE, job: 'analysis' } });
    await user.click(within(cardOf('EP01.mp4')).getByRole('button', { name: '更多操作' }));
    expect(await screen.findByRole('menuitem', { name: '删除视频' })).toHaveAttribute('data-disabled');
  });
});

describe('EpisodeList ordering', () => {
  it.each<[string, Partial<EpisodeListProps>]>([
    ['one episode', { episodes: [episode(1)] }],
    ['another job running', { runtime: { ...IDLE, job: 'analysis' } }],
  ])('cannot start with %s', (_name, props) => {
    renderList(props);
    expect(screen.getByRole('button', { name: '修改排序' })).toBeDisabled();
  });

  it('ends without saving when nothing moved', () => {
    const { onSaveOrder } = renderList();
    fireEvent.click(screen.getByRole('button', { name: '修改排序' }));
    expect(screen.getByText('按住卡片片刻后拖动，蓝线表示落点；松手后完成换位')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '完成排序' }));
    expect(onSaveOrder).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: '修改排序' })).toBeEnabled();
    expect(screen.queryByText('按住卡片片刻后拖动，蓝线表示落点；松手后完成换位')).not.toBeInTheDocument();
  });

  it('drags a held card before or after the card under the pointer by its half, then saves the order', async () => {
    vi.useFakeTimers();
    const { onSaveOrder, onSelect } = renderList();
    fireEvent.click(screen.getByRole('button', { name: '修改排序' }));
    layOutCards();

    fireEvent.pointerDown(cardOf('EP03.mp4'), { button: 0, pointerId: 7, clientX: 50, clientY: 250 });
    act(() => {
      vi.advanceTimersByTime(HOLD_MS);
    });
    expect(cardOf('EP03.mp4')).toHaveAttribute('data-dragging');

    fireEvent.pointerMove(cardOf('EP01.mp4'), { pointerId: 7, clientX: 50, clientY: 30 });
    expect(cardOf('EP01.mp4').querySelector('[data-drop-line]')).toHaveAttribute('data-drop-line', 'before');
    fireEvent.pointerMove(cardOf('EP01.mp4'), { pointerId: 7, clientX: 50, clientY: 70 });
    expect(cardOf('EP01.mp4').querySelector('[data-drop-line]')).toHaveAttribute('data-drop-line', 'after');
    fireEvent.pointerMove(cardOf('EP01.mp4'), { pointerId: 7, clientX: 50, clientY: 20 });
    fireEvent.pointerUp(cardOf('EP01.mp4'), { pointerId: 7, clientX: 50, clientY: 20 });
    fireEvent.click(within(cardOf('EP01.mp4')).getByRole('button', { name: 'EP01' }));

    expect(shownOrder()).toEqual(['EP03.mp4', 'EP01.mp4', 'EP02.mp4']);
    expect(document.querySelector('[data-drop-line]')).toBeNull();
    expect(onSelect).not.toHaveBeenCalled();

    // The save answers "not saved" first: the mode and the new order stay for another try.
    onSaveOrder.mockResolvedValueOnce(false);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '完成排序' })));
    expect(onSaveOrder).toHaveBeenLastCalledWith(['EP03.mp4', 'EP01.mp4', 'EP02.mp4']);
    expect(screen.getByRole('button', { name: '完成排序' })).toBeEnabled();
    expect(shownOrder()).toEqual(['EP03.mp4', 'EP01.mp4', 'EP02.mp4']);

    await act(async () => fireEvent.click(screen.getByRole('button', { name: '完成排序' })));
    expect(onSaveOrder).toHaveBeenCalledTimes(2);
    expect(screen.getByRole('button', { name: '修改排序' })).toBeInTheDocument();
  });

  it('a press shorter than the hold, or one that wanders before it ends, drags nothing', () => {
    vi.useFakeTimers();
    renderList();
    fireEvent.click(screen.getByRole('button', { name: '修改排序' }));
    layOutCards();

    fireEvent.pointerDown(cardOf('EP03.mp4'), { button: 0, pointerId: 1, clientX: 50, clientY: 250 });
    act(() => {
      vi.advanceTimersByTime(HOLD_MS - 1);
    });
    fireEvent.pointerMove(cardOf('EP03.mp4'), { pointerId: 1, clientX: 52, clientY: 251 });
    fireEvent.pointerUp(cardOf('EP03.mp4'), { pointerId: 1, clientX: 52, clientY: 251 });
    act(() => {
      vi.advanceTimersByTime(HOLD_MS);
    });
    fireEvent.pointerMove(cardOf('EP01.mp4'), { pointerId: 1, clientX: 50, clientY: 20 });
    fireEvent.pointerUp(cardOf('EP01.mp4'), { pointerId: 1, clientX: 50, clientY: 20 });

    fireEvent.pointerDown(cardOf('EP03.mp4'), { button: 0, pointerId: 2, clientX: 50, clientY: 250 });
    fireEvent.pointerMove(cardOf('EP02.mp4'), { pointerId: 2, clientX: 50, clientY: 150 });
    act(() => {
      vi.advanceTimersByTime(HOLD_MS);
    });
    fireEvent.pointerMove(cardOf('EP01.mp4'), { pointerId: 2, clientX: 50, clientY: 20 });
    fireEvent.pointerUp(cardOf('EP01.mp4'), { pointerId: 2, clientX: 50, clientY: 20 });

    expect(document.querySelector('[data-dragging]')).toBeNull();
    expect(shownOrder()).toEqual(['EP01.mp4', 'EP02.mp4', 'EP03.mp4']);
  });

  it('leaves no hold timer behind when the list goes while a card is held', () => {
    vi.useFakeTimers();
    const { unmount } = renderList();
    fireEvent.click(screen.getByRole('button', { name: '修改排序' }));
    fireEvent.pointerDown(cardOf('EP02.mp4'), { button: 0, pointerId: 1, clientX: 50, clientY: 150 });
    expect(vi.getTimerCount()).toBeGreaterThan(0);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each<[Language, string, string, string]>([
    ['zh-CN', '修改排序', '完成排序', 'EP01.mp4 已移到第 2 位'],
    ['en-US', 'Reorder', 'Finish reordering', 'EP01.mp4 moved to position 2'],
  ])('moves the focused card with the arrow keys (%s)', async (language, edit, finish, announced) => {
    const user = userEvent.setup();
    const { onSaveOrder } = renderList({}, language);
    await user.click(screen.getByRole('button', { name: edit }));

    screen.getByRole('button', { name: 'EP01' }).focus();
    await user.keyboard('{ArrowUp}');
    expect(shownOrder()).toEqual(['EP01.mp4', 'EP02.mp4', 'EP03.mp4']);
    await user.keyboard('{ArrowDown}');
    expect(shownOrder()).toEqual(['EP02.mp4', 'EP01.mp4', 'EP03.mp4']);
    expect(screen.getByRole('button', { name: 'EP01' })).toHaveFocus();
    expect(screen.getByText(announced)).toBeInTheDocument();
    await user.keyboard('{ArrowDown}{ArrowDown}');
    expect(shownOrder()).toEqual(['EP02.mp4', 'EP03.mp4', 'EP01.mp4']);

    await user.click(screen.getByRole('button', { name: finish }));
    expect(onSaveOrder).toHaveBeenCalledExactlyOnceWith(['EP02.mp4', 'EP03.mp4', 'EP01.mp4']);
  });

  it('shows the saving label while the reorder job holds the section, and arrow keys do nothing outside ordering', async () => {
    const user = userEvent.setup();
    const { rerender } = renderList();
    screen.getByRole('button', { name: 'EP01' }).focus();
    await user.keyboard('{ArrowDown}');
    expect(shownOrder()).toEqual(['EP01.mp4', 'EP02.mp4', 'EP03.mp4']);
    rerender({ runtime: { ...IDLE, job: 'ordering' } });
    expect(screen.getByRole('button', { name: '正在重命名' })).toBeDisabled();
  });
});

describe('EpisodeList ordering and the card menu', () => {
  it('a press held in an open card menu picks up no card', async () => {
    const user = userEvent.setup({ pointerEventsCheck: 0 });
    renderList();
    await user.click(screen.getByRole('button', { name: '修改排序' }));
    await user.click(within(cardOf('EP02.mp4')).getByRole('button', { name: '更多操作' }));
    const item = await screen.findByRole('menuitem', { name: '删除视频' });
    vi.useFakeTimers();
    fireEvent.pointerDown(item, { button: 0, pointerId: 3, clientX: 50, clientY: 150 });
    act(() => {
      vi.advanceTimersByTime(HOLD_MS);
    });
    expect(document.querySelector('[data-dragging]')).toBeNull();
  });
});
