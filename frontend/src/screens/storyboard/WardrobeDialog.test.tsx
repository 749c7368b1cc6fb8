import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import type { WardrobeDialogRow } from './model/wardrobe';
import { WardrobeDialog, type WardrobeDialogProps } from './WardrobeDialog';

// The wardrobe dialog on its own, over the real texts: the selection buttons, the actions that
// need a selection, and the reason editor that closes only once the page has saved.

function row(partNum: number, state: Partial<WardrobeDialogRow> = {}): WardrobeDialogRow {
  return {
    partNum,
    fileName: `voice_scenes_out_part${String(partNum).padStart(2, '0')}.json`,
    useDefaultClothing: null,
    reason: '',
    modelReason: '',
    userReason: '',
    hasUserReason: false,
    hasDesign: false,
    hasImage: false,
    entryCount: 0,
    ...state,
  };
}

const ROWS = [
  row(1, { useDefaultClothing: false, reason: '夜探王府需要夜行衣', hasDesign: true, entryCount: 2 }),
  row(2, { useDefaultClothing: true, reason: '无', hasDesign: true }),
  row(3, { reason: '', hasImage: true, hasDesign: true, entryCount: 1 }),
  row(4, { useDefaultClothing: false, reason: '  ' }),
];

type Props = Partial<WardrobeDialogProps> & { initial?: number[] };

function Harness({ initial = [], ...props }: Props) {
  const [selected, setSelected] = useState<ReadonlySet<number>>(() => new Set(initial));
  const [skip, setSkip] = useState(true);
  return (
    <WardrobeDialog
      open
      onOpenChange={() => undefined}
      rows={ROWS}
      selected={selected}
      onSelectedChange={setSelected}
      skipExisting={skip}
      onSkipExistingChange={setSkip}
      onStartDesign={() => undefined}
      onGenerateImages={() => undefined}
      onSaveReason={async () => true}
      {...props}
    />
  );
}

function show(props: Props = {}, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  const i18n = createI18n(language);
  const view = (next: Props) => (
    <UiLanguageProvider i18n={i18n} initialLanguage={language}>
      <Harness {...props} {...next} />
    </UiLanguageProvider>
  );
  const result = render(view({}));
  return { rerender: (next: Props) => result.rerender(view(next)) };
}

const rowOf = (label: string) => screen.getAllByTestId('wardrobe-row').find((r) => within(r).queryByText(label) !== null)!;
const button = (name: string) => screen.getByRole('button', { name });

describe('the wardrobe dialog', () => {
  it('shows each episode with its advice, reason and status, described with or without the project', () => {
    const { rerender } = show({ projectName: '长安夜' });
    expect(screen.getByRole('dialog', { name: '处理换装' })).toHaveAccessibleDescription(
      '用于按照剧情，为《长安夜》中的角色在不同分片设计不同服装。',
    );
    const cells = (label: string) =>
      within(rowOf(label))
        .getAllByRole('cell')
        .slice(1)
        .map((cell) => cell.textContent);
    expect(cells('EP01')).toEqual(['EP01', '建议换装', '夜探王府需要夜行衣编辑', '已设计 2 套']);
    expect(cells('EP02')).toEqual(['EP02', '不用换装', '无编辑', '已设计无换装']);
    expect(cells('EP03')).toEqual(['EP03', '未给出建议', '无编辑', '已生成图']);
    expect(cells('EP04')).toEqual(['EP04', '建议换装', '无编辑', '待设计']);
    expect(screen.getByRole('columnheader', { name: /原因\/换装诉求/ })).toHaveTextContent(
      '（可以编辑你对该分片的换装要求，然后开始设计，大模型会按要求设计）',
    );

    rerender({ projectName: ' ' });
    expect(screen.getByRole('dialog')).toHaveAccessibleDescription('用于按照剧情，为角色在不同分片设计不同服装。');
    rerender({ rows: [] });
    expect(screen.getByText('当前没有可处理的换装分片')).toBeInTheDocument();
    for (const name of ['全选建议分片', '全选分片', '清空', '开始设计', '生成换装三视图']) expect(button(name)).toBeDisabled();
  });

  it('selects the suggested episodes, all, or none; the actions need a selection', async () => {
    const user = userEvent.setup();
    const onStartDesign = vi.fn();
    const onGenerateImages = vi.fn();
    const { rerender } = show({ onStartDesign, onGenerateImages });
    expect(button('开始设计')).toBeDisabled();
    expect(button('生成换装三视图')).toBeDisabled();
    expect(screen.getByText('已选 0 个')).toBeInTheDocument();

    await user.click(button('全选建议分片'));
    expect(screen.getByText('已选 2 个')).toBeInTheDocument();
    await user.click(button('开始设计'));
    expect(onStartDesign).toHaveBeenCalledWith([1, 4], true);
    await user.click(screen.getByRole('checkbox', { name: '跳过已存在图像' }));
    await user.click(screen.getByRole('checkbox', { name: '选择 EP03' }));
    await user.click(button('生成换装三视图'));
    expect(onGenerateImages).toHaveBeenCalledWith([1, 3, 4], false);

    await user.click(button('全选分片'));
    expect(screen.getByText('已选 4 个')).toBeInTheDocument();
    await user.click(button('清空'));
    expect(screen.getByText('已选 0 个')).toBeInTheDocument();
    expect(button('清空')).toBeDisabled();

    // Without a row that advises a change there is nothing to suggest.
    rerender({ rows: ROWS.map((r) => ({ ...r, useDefaultClothing: r.useDefaultClothing === false ? null : r.useDefaultClothing })) });
    expect(button('全选建议分片')).toBeDisabled();
    expect(button('全选分片')).toBeEnabled();
  });

  it('opens a reason "无" as an empty box, and one with text as that text; cancel leaves it unchanged', async () => {
    const user = userEvent.setup();
    const onSaveReason = vi.fn(async () => true);
    show({ onSaveReason });
    await user.click(button('编辑 EP02'));
    const box = screen.getByRole('textbox', { name: 'EP02 原因/换装诉求' });
    expect(box).toHaveValue('');
    expect(box).toHaveFocus();
    await user.click(button('取消'));
    expect(screen.queryByRole('textbox')).not.toBeInTheDocument();
    expect(button('编辑 EP02')).toHaveFocus();

    await user.click(button('编辑 EP01'));
    expect(screen.getByRole('textbox', { name: 'EP01 原因/换装诉求' })).toHaveValue('夜探王府需要夜行衣');
    expect(onSaveReason).not.toHaveBeenCalled();
  });

  it('keeps the editor open while saving fails and closes it once the page has saved', async () => {
    const user = userEvent.setup();
    let answer: (saved: boolean) => void = () => undefined;
    const onSaveReason = vi.fn(() => new Promise<boolean>((resolve) => (answer = resolve)));
    show({ onSaveReason });
    await user.click(button('编辑 EP04'));
    const box = screen.getByRole('textbox', { name: 'EP04 原因/换装诉求' });
    await user.type(box, '雨夜换蓑衣');
    await user.click(button('保存'));
    expect(onSaveReason).toHaveBeenLastCalledWith(4, '雨夜换蓑衣');
    expect(button('保存')).toBeDisabled();

    answer(false);
    await waitFor(() => expect(button('保存')).toBeEnabled());
    expect(screen.getByRole('textbox', { name: 'EP04 原因/换装诉求' })).toHaveValue('雨夜换蓑衣');

    onSaveReason.mockImplementationOnce(() => Promise.reject(new Error('disk full')));
    await user.click(button('保存'));
    await waitFor(() => expect(button('保存')).toBeEnabled());
    expect(screen.getByRole('textbox', { name: 'EP04 原因/换装诉求' })).toBeInTheDocument();

    await user.click(button('保存'));
    answer(true);
    await waitFor(() => expect(screen.queryByRole('textbox')).not.toBeInTheDocument());
    expect(onSaveReason).toHaveBeenCalledTimes(3);
  });

  it('locks every control while the page is busy, Escape included', async () => {
    const user = userEvent.setup();
    const onOpenChange = vi.fn();
    const { rerender } = show({ onOpenChange, initial: [1] });
    await user.click(button('编辑 EP01'));
    rerender({ busy: true });
    for (const control of [...screen.getAllByRole('button'), ...screen.getAllByRole('checkbox'), screen.getByRole('textbox')]) {
      expect(control, control.textContent ?? '').toBeDisabled();
    }
    await user.keyboard('{Escape}');
    expect(onOpenChange).not.toHaveBeenCalled();
  });

  it('speaks English', () => {
    show({ projectName: 'Night' }, 'en-US');
    expect(screen.getByRole('dialog', { name: 'Process wardrobe' })).toHaveAccessibleDescription(
      'Use this to design story-driven outfits for the characters in "Night" across different episodes.',
    );
    expect(within(rowOf('EP01')).getByText('Designed 2 outfits')).toBeInTheDocument();
    expect(within(rowOf('EP03')).getByText('None')).toBeInTheDocument();
    expect(within(rowOf('EP04')).getByText('Wardrobe change needed')).toBeInTheDocument();
    expect(screen.getByText('0 selected')).toBeInTheDocument();
  });
});
