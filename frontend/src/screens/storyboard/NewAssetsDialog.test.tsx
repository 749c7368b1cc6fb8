import { render, screen, within } from '@testing-library/react';
import userEvent, { type UserEvent } from '@testing-library/user-event';
import { useState } from 'react';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import type { NewAssetCandidate } from './model/newAssets';
import { NewAssetsDialog, type CandidateImageJobs, type NewAssetsDialogProps } from './NewAssetsDialog';

// The new-assets dialog on its own, over the real texts: what can be ticked, which buttons a
// state allows and with which candidates they call the page, the episode filter.

beforeAll(() => {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => undefined;
  Element.prototype.scrollIntoView ??= () => undefined;
});

const LABELS = { character: '角色', scene: '场景', prop: '道具' } as const;

function candidate(kind: NewAssetCandidate['kind'], name: string, parts: [number, number][], state: Partial<NewAssetCandidate> = {}) {
  return {
    kind,
    name,
    key: `${kind}:${name}`,
    kindLabel: LABELS[kind],
    partNumbers: parts.map(([part]) => part),
    partSceneCounts: parts.map(([partNum, sceneCount]) => ({ partNum, sceneCount })),
    sceneNumbers: [],
    isAdded: false,
    hasDesign: false,
    hasImage: false,
    isIgnored: false,
    ...state,
  } satisfies NewAssetCandidate;
}

const NEW = candidate('character', '林月', [
  [1, 1],
  [2, 2],
]);
const DESIGNED = candidate('scene', '客栈', [[2, 3]], { isAdded: true, hasDesign: true });
const MANUAL = candidate('prop', '玉佩', [[1, 1]], { isAdded: true });
const IGNORED = candidate('character', '周舟', [[3, 1]], { isIgnored: true });
const DESIGNING = candidate('prop', '铜镜', [[2, 1]]);
const ALL = [NEW, DESIGNED, MANUAL, IGNORED, DESIGNING];

type Handlers = Pick<
  NewAssetsDialogProps,
  'onIgnoreOneOff' | 'onAddAllAndGenerate' | 'onAddAndDesign' | 'onDesignAdded' | 'onAddOnly' | 'onIgnore' | 'onGenerateImages'
>;

function Harness({ initial = [], ...props }: Partial<NewAssetsDialogProps> & { initial?: string[] }) {
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set(initial));
  return (
    <NewAssetsDialog
      open
      onOpenChange={() => undefined}
      candidates={ALL}
      selected={selected}
      onSelectedChange={setSelected}
      designing={new Set([DESIGNING.key])}
      imageJobs={new Map()}
      onIgnoreOneOff={() => undefined}
      onAddAllAndGenerate={() => undefined}
      onAddAndDesign={() => undefined}
      onDesignAdded={() => undefined}
      onAddOnly={() => undefined}
      onIgnore={() => undefined}
      onGenerateImages={() => undefined}
      {...props}
    />
  );
}

function show(props: Partial<NewAssetsDialogProps> & { initial?: string[] } = {}, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  const handlers: Handlers = {
    onIgnoreOneOff: vi.fn(),
    onAddAllAndGenerate: vi.fn(),
    onAddAndDesign: vi.fn(),
    onDesignAdded: vi.fn(),
    onAddOnly: vi.fn(),
    onIgnore: vi.fn(),
    onGenerateImages: vi.fn(),
  };
  const i18n = createI18n(language);
  const view = (next: Partial<NewAssetsDialogProps>) => (
    <UiLanguageProvider i18n={i18n} initialLanguage={language}>
      <Harness {...handlers} {...props} {...next} />
    </UiLanguageProvider>
  );
  const result = render(view({}));
  return { handlers, rerender: (next: Partial<NewAssetsDialogProps>) => result.rerender(view(next)), dialog: screen.getByRole('dialog') };
}

const rowOf = (name: string) => screen.getAllByTestId('new-asset-row').find((row) => within(row).queryByText(name) !== null)!;
const names = (list: readonly NewAssetCandidate[]) => list.map((c) => c.name);
const button = (name: string) => screen.getByRole('button', { name });
const tick = (user: UserEvent, label: string) => user.click(screen.getByRole('checkbox', { name: label }));

async function chooseFilter(user: UserEvent, option: string) {
  await user.click(screen.getByRole('combobox', { name: '筛选' }));
  await user.click(await screen.findByRole('option', { name: option }));
}

describe('the new-assets dialog', () => {
  it('lists every candidate with its episodes, status and picture state', () => {
    const jobs: CandidateImageJobs = new Map([[DESIGNED.key, { scene: 'failed' }]]);
    show({ imageJobs: jobs });
    expect(screen.getByRole('dialog', { name: '处理新资产' })).toBeInTheDocument();
    expect(screen.getByText('显示 5/5')).toBeInTheDocument();
    const cells = (name: string) =>
      within(rowOf(name))
        .getAllByRole('cell')
        .slice(1)
        .map((cell) => cell.textContent);
    expect(cells('林月')).toEqual(['1', '角色林月', 'EP01:1个分镜，EP02:2个分镜', '待处理', '添加并设计只添加忽略', '添加后可生图']);
    expect(cells('客栈').slice(2)).toEqual(['EP02:3个分镜', '已添加待补图', '添加并设计只添加忽略', '生图失败，可重试']);
    expect(cells('玉佩').slice(3)).toEqual(['已添加未设计', '让 AI 设计只添加忽略', '请在资产生成中生成或上传参考图']);
    expect(cells('周舟').slice(3)).toEqual(['已忽略', '添加并设计只添加忽略', '添加后可生图']);
    expect(cells('铜镜').slice(3)).toEqual(['待处理', '添加中只添加忽略', 'AI 正在设计']);
  });

  it.each<[string, Partial<NewAssetCandidate>, CandidateImageJobs, boolean | undefined, string]>([
    ['a design running comes first', {}, new Map([['prop:甲', { prop: 'running' }]]), true, 'AI 正在设计'],
    ['a waiting job', { isAdded: true, hasDesign: true }, new Map([['prop:甲', { prop: 'queued' }]]), false, '等待生图'],
    ['a running job', { isAdded: true, hasDesign: true, hasImage: true }, new Map([['prop:甲', { prop: 'running' }]]), false, '图片生成中'],
    ['a matched picture', { isAdded: true, hasDesign: true, hasImage: true }, new Map(), false, '已匹配图片'],
    ['added, not designed, not for upload', { isAdded: true }, new Map(), false, '未设计，暂不可生图'],
    ['added and designed, without picture', { isAdded: true, hasDesign: true }, new Map(), false, '—'],
  ])('picture state: %s', (_name, state, jobs, designing, text) => {
    const one = candidate('prop', '甲', [], state);
    show({
      candidates: [one],
      imageJobs: jobs,
      designing: new Set(designing ? [one.key] : []),
      manualUploadKeys: new Set(),
    });
    const cells = within(rowOf('甲')).getAllByRole('cell');
    expect(cells[3]).toHaveTextContent('—');
    expect(cells[6]).toHaveTextContent(text);
  });

  it('ticks only free candidates: select-all covers the free ones shown', async () => {
    const user = userEvent.setup();
    const { handlers } = show();
    expect(screen.getByRole('checkbox', { name: '选择角色“周舟”' })).toBeDisabled();
    expect(screen.getByRole('checkbox', { name: '选择道具“铜镜”' })).toBeDisabled();

    await chooseFilter(user, 'EP01');
    expect(screen.getByText('显示 2/5')).toBeInTheDocument();
    await tick(user, '全选');
    expect(screen.getByText('已选 2 个')).toBeInTheDocument();
    await chooseFilter(user, '全部分片');
    expect(screen.getByRole('checkbox', { name: '全选' })).toHaveAttribute('data-state', 'indeterminate');
    await tick(user, '全选');
    expect(screen.getByRole('checkbox', { name: '全选' })).toBeChecked();
    expect(screen.getByText('已选 3 个')).toBeInTheDocument();
    expect(screen.getByRole('checkbox', { name: '选择角色“周舟”' })).not.toBeChecked();

    await user.click(button('只添加选中'));
    expect(names(vi.mocked(handlers.onAddOnly).mock.calls[0][0])).toEqual(['林月', '客栈', '玉佩']);
    await tick(user, '全选');
    expect(screen.getByText('已选 0 个')).toBeInTheDocument();
    expect(button('只添加选中')).toBeDisabled();
  });

  it('falls back to all parts when the episode filtered on has no candidate left', async () => {
    const user = userEvent.setup();
    const { handlers, rerender } = show();
    await chooseFilter(user, 'EP03');
    expect(screen.getByText('显示 1/5')).toBeInTheDocument();
    await user.click(button('一键忽略'));
    expect(handlers.onIgnoreOneOff).toHaveBeenLastCalledWith(3);

    rerender({ candidates: ALL.filter((c) => c !== IGNORED) });
    expect(screen.getByText('显示 4/4')).toBeInTheDocument();
    expect(screen.getByRole('combobox', { name: '筛选' })).toHaveTextContent('全部分片');
    await user.click(button('一键忽略'));
    expect(handlers.onIgnoreOneOff).toHaveBeenLastCalledWith(null);
    // The episode coming back does not bring the old filter back.
    rerender({ candidates: ALL });
    expect(screen.getByText('显示 5/5')).toBeInTheDocument();
  });

  it.each<[string, string[], Record<string, string[] | null>]>([
    [
      'a new candidate',
      [NEW.key],
      { 添加并设计选中: ['林月'], 设计已添加资产: null, 只添加选中: ['林月'], 忽略选中: ['林月'], 生角色主图: null, 生场景图: null },
    ],
    [
      'an added one without design',
      [MANUAL.key],
      { 添加并设计选中: ['玉佩'], 设计已添加资产: ['玉佩'], 只添加选中: ['玉佩'], 忽略选中: null, 生道具图: null },
    ],
    [
      'a designed one',
      [DESIGNED.key],
      { 添加并设计选中: null, 设计已添加资产: null, 只添加选中: ['客栈'], 忽略选中: null, 生场景图: ['客栈'] },
    ],
    [
      'all three',
      [NEW.key, DESIGNED.key, MANUAL.key],
      {
        添加并设计选中: ['林月', '玉佩'],
        设计已添加资产: ['玉佩'],
        只添加选中: ['林月', '客栈', '玉佩'],
        忽略选中: ['林月'],
        生场景图: ['客栈'],
      },
    ],
    // "只添加选中" takes every selected free candidate; the flow keeps those not yet added.
  ])('batch buttons for %s', async (_name, initial, expected) => {
    const user = userEvent.setup();
    const { handlers } = show({ initial });
    const called: Record<string, () => NewAssetCandidate[]> = {
      添加并设计选中: () => vi.mocked(handlers.onAddAndDesign).mock.calls[0][0],
      设计已添加资产: () => vi.mocked(handlers.onDesignAdded).mock.calls[0][0],
      只添加选中: () => vi.mocked(handlers.onAddOnly).mock.calls[0][0],
      忽略选中: () => vi.mocked(handlers.onIgnore).mock.calls[0][0],
      生角色主图: () => vi.mocked(handlers.onGenerateImages).mock.calls[0][1],
      生场景图: () => vi.mocked(handlers.onGenerateImages).mock.calls[0][1],
      生道具图: () => vi.mocked(handlers.onGenerateImages).mock.calls[0][1],
    };
    for (const [label, list] of Object.entries(expected)) {
      if (list === null) {
        expect(button(label), label).toBeDisabled();
        continue;
      }
      await user.click(button(label));
      expect(names(called[label]()), label).toEqual(list);
    }
  });

  it('per row: added ones cannot be added or ignored, ignored ones can be added, a running design locks its row', async () => {
    const user = userEvent.setup();
    const { handlers } = show();
    expect(button('只添加：客栈')).toBeDisabled();
    expect(button('忽略：客栈')).toBeDisabled();
    expect(button('添加并设计：客栈')).toBeDisabled();
    expect(button('忽略：周舟')).toBeDisabled();
    for (const label of ['添加中：铜镜', '只添加：铜镜', '忽略：铜镜']) expect(button(label)).toBeDisabled();

    await user.click(button('让 AI 设计：玉佩'));
    expect(names(vi.mocked(handlers.onDesignAdded).mock.calls[0][0])).toEqual(['玉佩']);
    await user.click(button('添加并设计：周舟'));
    expect(names(vi.mocked(handlers.onAddAndDesign).mock.calls[0][0])).toEqual(['周舟']);
    await user.click(button('只添加：林月'));
    expect(names(vi.mocked(handlers.onAddOnly).mock.calls[0][0])).toEqual(['林月']);
    await user.click(button('忽略：林月'));
    expect(names(vi.mocked(handlers.onIgnore).mock.calls[0][0])).toEqual(['林月']);
  });

  it('an image button spins while any of its jobs goes on and waits while all do', async () => {
    const user = userEvent.setup();
    const other = candidate('scene', '渡口', [[1, 1]], { isAdded: true, hasDesign: true });
    const { handlers, rerender } = show({
      candidates: [DESIGNED, other],
      initial: [DESIGNED.key, other.key],
      imageJobs: new Map([[DESIGNED.key, { scene: 'running' }]]),
    });
    expect(button('生场景图')).toHaveAttribute('aria-busy', 'true');
    await user.click(button('生场景图'));
    expect(handlers.onGenerateImages).toHaveBeenCalledWith('scene', [DESIGNED, other]);

    rerender({
      imageJobs: new Map([
        [DESIGNED.key, { scene: 'running' }],
        [other.key, { scene: 'queued' }],
      ]),
    });
    expect(button('生场景图')).toBeDisabled();
    rerender({ imageJobs: new Map([[DESIGNED.key, { scene: 'failed' }]]) });
    expect(button('生场景图')).toBeEnabled();
    expect(button('生场景图')).not.toHaveAttribute('aria-busy');
  });

  it('adds all free candidates unless that run goes on or none is free', async () => {
    const user = userEvent.setup();
    const { handlers, rerender } = show();
    await user.click(button('全部添加并生图'));
    expect(names(vi.mocked(handlers.onAddAllAndGenerate).mock.calls[0][0])).toEqual(['林月', '客栈', '玉佩']);
    rerender({ addingAll: true });
    expect(button('全部添加并生图')).toBeDisabled();
    rerender({ addingAll: false, candidates: [IGNORED, DESIGNING] });
    expect(button('全部添加并生图')).toBeDisabled();
    rerender({ candidates: [] });
    expect(screen.getByText('当前没有要处理的新资产')).toBeInTheDocument();
    expect(screen.getByText('显示 0/0')).toBeInTheDocument();
  });

  it('locks every control while the page is busy, Escape included', async () => {
    const user = userEvent.setup();
    const onOpenChange = vi.fn();
    show({ busy: true, onOpenChange, initial: [NEW.key, DESIGNED.key, MANUAL.key] });
    for (const control of [...screen.getAllByRole('button'), ...screen.getAllByRole('checkbox'), screen.getByRole('combobox')]) {
      expect(control, control.textContent ?? '').toBeDisabled();
    }
    await user.keyboard('{Escape}');
    expect(onOpenChange).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog')).toBeInTheDocument();
  });

  it('speaks English', () => {
    show({ imageJobs: new Map([[DESIGNED.key, { scene: 'queued' }]]) }, 'en-US');
    expect(screen.getByRole('dialog', { name: 'Process new assets' })).toBeInTheDocument();
    const cells = within(rowOf('林月')).getAllByRole('cell');
    expect(cells[2]).toHaveTextContent('Character林月');
    expect(cells[3]).toHaveTextContent('EP01:1 shot, EP02:2 shots');
    expect(within(rowOf('客栈')).getByText('Waiting to generate')).toBeInTheDocument();
    expect(screen.getByRole('checkbox', { name: 'All' })).toBeEnabled();
    expect(screen.getByText('Showing 5/5')).toBeInTheDocument();
    expect(screen.getByText('0 selected')).toBeInTheDocument();
    expect(button('Generate character turnaround')).toBeDisabled();
  });
});
