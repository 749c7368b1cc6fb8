import { fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { installScrollBoxes, removeScrollBoxes, scrollBox } from '../../../test/scrollBoxes';
import type { ReferenceTileData } from '../model/referenceTiles';
import type { CardReferencePlan } from './cardTypes';
import { ReferenceStrip } from './ReferenceStrip';
import { installPointerEvent, removePointerEvent } from '../../../test/pointerEvents';

const tileOf = (name: string, missing = false): ReferenceTileData => ({
  key: name,
  kind: 'character',
  name,
  mediaType: 'audio',
  subtype: '',
  shown: [],
  openable: '',
  missing,
  token: '',
  voiceRole: '',
  voicePreview: '',
});
const BADGE = /^(已采用|未采用|计算中|Used|Not used|Calculating)$/;
/** The tiles shown, as "<key>:<badge>". */
const tileLabels = (root: HTMLElement = document.body) =>
  within(root)
    .queryAllByTestId('reference-tile')
    .map((tile) => `${tile.dataset.key}:${within(tile).getByText(BADGE).textContent}`);
const item = tileOf;
const plan = (patch: Partial<CardReferencePlan>): CardReferencePlan => ({
  status: 'ready',
  adopted: [],
  unadopted: [],
  errorMessage: '',
  ...patch,
});

function show(value: CardReferencePlan, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  const i18n = createI18n(language);
  return render(
    <UiLanguageProvider i18n={i18n} initialLanguage={language}>
      <ReferenceStrip plan={value} onOpenReference={vi.fn()} onPlayVoice={vi.fn()} extractThumbnail={vi.fn()} />
    </UiLanguageProvider>,
  );
}
const tiles = () => tileLabels();

describe('ReferenceStrip', () => {
  it('lists the used references, then the divider and the unused ones with missing files first', () => {
    show(plan({ adopted: [item('甲'), item('乙')], unadopted: [item('丙'), item('丁', true), item('戊'), item('己', true)] }));
    expect(tiles()).toEqual(['甲:已采用', '乙:已采用', '丁:未采用', '己:未采用', '丙:未采用', '戊:未采用']);
    expect(screen.getByRole('separator', { name: '未采用 4' })).toBeInTheDocument();
  });

  it('has no divider when every reference is used, and marks provisional items while loading', () => {
    show(plan({ status: 'loading', adopted: [item('甲')] }));
    expect(tiles()).toEqual(['甲:计算中']);
    expect(screen.queryByRole('separator')).toBeNull();
  });

  it.each<[string, Partial<CardReferencePlan>, 'zh-CN' | 'en-US', string[]]>([
    ['loading and empty', { status: 'loading' }, 'zh-CN', ['正在计算实际提交素材…']],
    ['ready and empty', { status: 'ready' }, 'zh-CN', ['暂无参考文件']],
    ['ready and empty (English)', { status: 'ready' }, 'en-US', ['No reference files']],
    [
      'over the limits',
      { status: 'error', errorMessage: '参考素材超限：图片 10/9、视频 0/3、音频 0/3。已阻止提交，请减少分组内参考素材。' },
      'zh-CN',
      ['参考素材超限', '参考素材超限：图片 10/9、视频 0/3、音频 0/3。已阻止提交，请减少分组内参考素材。'],
    ],
    [
      'over the limits (English)',
      { status: 'error', errorMessage: 'Reference assets exceed the limits: images 10/9.' },
      'en-US',
      ['Reference limits exceeded', 'Reference assets exceed the limits: images 10/9.'],
    ],
    ['other plan error', { status: 'error', errorMessage: '读取失败' }, 'zh-CN', ['参考机制计算失败', '读取失败']],
  ])('%s', (_name, patch, language, texts) => {
    show(plan(patch), language);
    for (const text of texts) expect(screen.getAllByText(text).length).toBeGreaterThan(0);
    expect(tiles()).toEqual([]);
  });

  it('shows the references a failed plan could confirm under its error box', () => {
    show(plan({ status: 'error', errorMessage: '读取失败', adopted: [item('甲')] }));
    expect(screen.getByRole('alert')).toHaveTextContent('参考机制计算失败读取失败');
    expect(tiles()).toEqual(['甲:已采用']);
  });
});

describe('ReferenceStrip scrollbar', () => {
  beforeEach(() => {
    installPointerEvent();
    installScrollBoxes();
    // Only the sizes are wanted here: the computed style stays jsdom's own, which accessible names need.
    vi.restoreAllMocks();
  });
  afterEach(() => {
    removePointerEvent();
    removeScrollBoxes();
    vi.restoreAllMocks();
  });

  // 400 px of 1,000 px shown: a 160 px thumb and 600 px of scrolling.
  function showWide() {
    const { container } = show(plan({ adopted: ['甲', '乙', '丙', '丁', '戊'].map((name) => item(name)) }));
    const row = container.querySelector<HTMLElement>('[data-strip-scroller]')!;
    expect(screen.queryByRole('scrollbar')).toBeNull();
    scrollBox(row, { clientWidth: 400, scrollWidth: 1000 });
    fireEvent.scroll(row);
    const bar = screen.getByRole('scrollbar', { name: '滚动参考文件' });
    scrollBox(bar, { clientWidth: 400 });
    vi.spyOn(bar, 'getBoundingClientRect').mockReturnValue(new DOMRect(50, 0, 400, 8));
    const thumb = bar.querySelector<HTMLElement>('[data-strip-thumb]')!;
    return { row, bar, thumb };
  }

  it('moves with the arrow keys by 35 % of the width, and to the ends with Home and End', () => {
    const { row, bar, thumb } = showWide();
    expect(thumb.style.width).toBe('160px');
    fireEvent.keyDown(bar, { key: 'ArrowRight' });
    expect(row.scrollLeft).toBe(140);
    expect(bar).toHaveAttribute('aria-valuenow', '23');
    fireEvent.keyDown(bar, { key: 'ArrowLeft' });
    expect(row.scrollLeft).toBe(0);
    fireEvent.keyDown(bar, { key: 'End' });
    expect(row.scrollLeft).toBe(600);
    expect(bar).toHaveAttribute('aria-valuenow', '100');
    expect(thumb.style.transform).toBe('translateX(240px)');
    fireEvent.keyDown(bar, { key: 'Home' });
    expect(row.scrollLeft).toBe(0);
  });

  it('centres the thumb where the track is clicked, and follows a drag of the thumb', () => {
    const { row, bar, thumb } = showWide();
    // The track starts at x = 50: a click at 250 is its middle.
    fireEvent.pointerDown(bar, { button: 0, clientX: 250, pointerId: 1 });
    expect(row.scrollLeft).toBe(300);
    fireEvent.pointerDown(thumb, { button: 0, clientX: 250, pointerId: 2 });
    fireEvent.pointerMove(thumb, { clientX: 190, pointerId: 2 });
    expect(row.scrollLeft).toBe(150);
    fireEvent.pointerUp(thumb, { pointerId: 2 });
    fireEvent.pointerMove(thumb, { clientX: 400, pointerId: 2 });
    expect(row.scrollLeft).toBe(150);
  });
});
