import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { ManageVoicesDialog, type ManageVoicesDialogProps, type VoiceRow } from './ManageVoicesDialog';

afterEach(() => vi.useRealTimers());

const rowsOf = (count: number, extra: (index: number) => Partial<VoiceRow> = () => ({})): VoiceRow[] =>
  Array.from({ length: count }, (_, index) => ({ id: `c${index + 1}`, name: `角色${index + 1}`, dialogue: index % 3, ...extra(index) }));

function renderDialog(props: Partial<ManageVoicesDialogProps> = {}, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  const i18n = createI18n(language);
  const all: ManageVoicesDialogProps = {
    open: true,
    onOpenChange: () => undefined,
    rows: rowsOf(0),
    skipExisting: false,
    onSkipExistingChange: () => undefined,
    skipWithoutDialogue: false,
    onSkipWithoutDialogueChange: () => undefined,
    ...props,
  };
  const view = (next: ManageVoicesDialogProps) => (
    <UiLanguageProvider i18n={i18n} initialLanguage={language}>
      <ManageVoicesDialog {...next} />
    </UiLanguageProvider>
  );
  const result = render(view(all));
  return { ...result, update: (next: Partial<ManageVoicesDialogProps>) => result.rerender(view({ ...all, ...next })) };
}

const shownNames = () => screen.getAllByTestId('voice-row').map((row) => within(row).getAllByRole('cell')[1].textContent);
const selectAll = () => screen.getByRole('checkbox', { name: '全选' });

describe('manage voices dialog', () => {
  it('pages 15 rows at a time, clamps to the last page and returns to the first when rows change', async () => {
    const user = userEvent.setup();
    const { update } = renderDialog({ rows: rowsOf(32) });
    expect(shownNames()).toHaveLength(15);
    expect(screen.getByText('第 1 / 3 页，共 32 个角色')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '上一页' })).toBeDisabled();

    await user.click(screen.getByRole('button', { name: '下一页' }));
    await user.click(screen.getByRole('button', { name: '下一页' }));
    expect(shownNames()).toEqual(['角色31', '角色32']);
    expect(screen.getByText('第 3 / 3 页，共 32 个角色')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '下一页' })).toBeDisabled();

    update({ rows: rowsOf(20) });
    expect(screen.getByText('第 1 / 2 页，共 20 个角色')).toBeInTheDocument();
    expect(shownNames()[0]).toBe('角色1');
  });

  it('select-all is unchecked, indeterminate, then checked, and skips rows whose job runs', async () => {
    const user = userEvent.setup();
    const onGenerate = vi.fn();
    renderDialog({ rows: rowsOf(17, (i) => (i === 2 ? { job: { status: 'queued' } } : {})), onGenerate });
    expect(selectAll()).toHaveAttribute('data-state', 'unchecked');
    expect(screen.getByRole('checkbox', { name: '选择 角色3' })).toBeDisabled();
    // Generating with nothing checked is the page's to refuse (it says why).
    await user.click(screen.getByRole('button', { name: '生成音色' }));
    expect(onGenerate).toHaveBeenLastCalledWith([]);

    await user.click(screen.getByRole('checkbox', { name: '选择 角色1' }));
    expect(selectAll()).toHaveAttribute('data-state', 'indeterminate');

    await user.click(selectAll());
    expect(selectAll()).toHaveAttribute('data-state', 'checked');
    await user.click(screen.getByRole('button', { name: '生成音色' }));
    const ids = onGenerate.mock.calls[1][0] as string[];
    expect(ids).toHaveLength(16); // every row on every page but the queued one
    expect(ids).not.toContain('c3');

    await user.click(selectAll());
    expect(selectAll()).toHaveAttribute('data-state', 'unchecked');
  });

  it('row status texts, elapsed seconds ticking, and disabled uploads', () => {
    vi.useFakeTimers({ now: 100_000 });
    renderDialog({
      rows: [
        { id: 'a', name: '甲', dialogue: 1, job: { status: 'queued' } },
        { id: 'b', name: '乙', dialogue: 2, job: { status: 'running', startedAt: 97_500 } },
        { id: 'c', name: '丙', dialogue: 0, job: { status: 'error' } },
        { id: 'd', name: '丁', dialogue: '待分镜', job: { status: 'error', error: '任务超时' } },
        { id: 'e', name: '戊', dialogue: 3, voiceSrc: 'asset://e.wav' },
      ],
      onUpload: () => undefined,
    });
    expect(screen.getByText('排队中')).toBeInTheDocument();
    expect(screen.getByText('生成中，请稍候，2s')).toBeInTheDocument();
    act(() => void vi.advanceTimersByTime(2000));
    expect(screen.getByText('生成中，请稍候，4s')).toBeInTheDocument();
    expect(screen.getByText('生成失败：未知错误')).toBeInTheDocument();
    expect(screen.getByText('生成失败：任务超时')).toBeInTheDocument();
    expect(screen.getByText('已生成')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '播放 戊 的音色' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '为 甲 上传音色' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '为 乙 上传音色' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '为 丙 上传音色' })).toBeEnabled();
    expect(screen.getByText('分镜脚本：暂无项目数据')).toBeInTheDocument();
  });

  it('new states of the same rows keep the page; reopening clears the checks', async () => {
    const user = userEvent.setup();
    const { update } = renderDialog({ rows: rowsOf(20), onGenerate: () => undefined });
    await user.click(screen.getByRole('button', { name: '下一页' }));
    await user.click(screen.getByRole('checkbox', { name: '选择 角色16' }));
    update({ rows: rowsOf(20, (i) => (i === 15 ? { job: { status: 'running', startedAt: Date.now() } } : {})) });
    expect(screen.getByText('第 2 / 2 页，共 20 个角色')).toBeInTheDocument();
    update({ open: false });
    update({ open: true });
    expect(selectAll()).toHaveAttribute('data-state', 'unchecked');
  });

  it('without rows, in English', () => {
    renderDialog({}, 'en-US');
    expect(screen.getByRole('dialog', { name: 'Manage Voices' })).toBeInTheDocument();
    expect(screen.getByText('No available characters')).toBeInTheDocument();
    expect(screen.getByText('Page 1 / 1, 0 characters total')).toBeInTheDocument();
  });
});
