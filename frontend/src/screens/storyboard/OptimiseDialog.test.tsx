import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import type { OptimiseResult, OptimiseRow, OptimiseTaskState } from './data/optimise';
import { OptimiseDialog, type OptimiseDialogProps } from './OptimiseDialog';

// The optimisation dialog over the real texts: the rows with their summaries and task states,
// the selection (episodes without a script part cannot be chosen), submitting and adopting.

const row = (episode: number, scriptPartFile = `雨夜_part${episode}.txt`): OptimiseRow => ({
  episode,
  label: `EP0${episode}`,
  storyboardFile: `voice_scenes_out_part0${episode}.json`,
  scriptPartFile,
});

const ROWS = [row(1), row(2), row(3, ''), row(4)];
const result = (summary: string, state: Partial<OptimiseResult> = {}): OptimiseResult => ({
  fileName: 'opt.json',
  content: '{}',
  summary,
  isApplied: false,
  isValid: true,
  ...state,
});
const TASKS: Record<number, OptimiseTaskState> = {
  1: { status: 'success', progress: 100, taskNo: 'T1', message: '' },
  2: { status: 'running', progress: 42, taskNo: '', message: '' },
  4: { status: 'error', progress: 100, taskNo: '', message: '优化结果缺少 chapters 字段' },
};
const RESULTS: Record<number, OptimiseResult> = { 1: result('补全台词', { isApplied: true }), 4: result('', { isValid: true }) };

type Props = Partial<OptimiseDialogProps>;

function Harness(props: Props) {
  const [selected, setSelected] = useState<ReadonlySet<number>>(() => new Set([1]));
  const [skip, setSkip] = useState(true);
  const [auto, setAuto] = useState(true);
  return (
    <OptimiseDialog
      open
      onOpenChange={() => undefined}
      redraw={false}
      rows={ROWS}
      tasks={TASKS}
      results={RESULTS}
      loading={false}
      selected={selected}
      onSelectedChange={setSelected}
      skipExisting={skip}
      onSkipExistingChange={setSkip}
      autoApply={auto}
      onAutoApplyChange={setAuto}
      busy={false}
      onSubmit={() => undefined}
      onAdopt={() => undefined}
      onOpenFolder={() => undefined}
      {...props}
    />
  );
}

function show(props: Props = {}) {
  const i18n = createI18n('zh-CN');
  render(
    <UiLanguageProvider i18n={i18n} initialLanguage="zh-CN">
      <Harness {...props} />
    </UiLanguageProvider>,
  );
}

const cellsOf = (label: string) =>
  within(screen.getByRole('checkbox', { name: label }).closest('tr')!)
    .getAllByRole('cell')
    .map((cell) => cell.textContent);

describe('the optimisation dialog', () => {
  it('shows each episode with its summary, task state and adoption', () => {
    show();
    expect(screen.getByRole('dialog', { name: '优化分镜' })).toHaveAccessibleDescription(
      '按照剧本检查分镜的台词完整，优化镜头丰富度，优化角色调度等，可以查看优化项中的总结，决定是否采用',
    );
    expect(cellsOf('EP01')).toEqual(['EP01', '补全台词', '优化完成并已采用', '在文件夹中打开已采用']);
    expect(cellsOf('EP02')).toEqual(['EP02', '', '正在优化 42%', '']);
    expect(cellsOf('EP03')).toEqual(['EP03缺少剧本原文', '', '', '']);
    expect(cellsOf('EP04')).toEqual(['EP04', '暂无优化项', '优化结果缺少 chapters 字段', '在文件夹中打开采用']);
    expect(screen.getByRole('checkbox', { name: 'EP03' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'EP01 已采用' })).toBeDisabled();
    expect(screen.getByText('已选择 1/3 个分片')).toBeInTheDocument();
  });

  it('says when the storyboard could not be read rather than leave the result as not adopted; adopting, which reads it again, stays offered', () => {
    const unread = result('补全台词', {
      storyboardUnreadable: { path: 'assets/script/voice_scenes_out_part04.json', error: '文件被占用' },
    });
    show({ results: { ...RESULTS, 4: unread } });
    expect(cellsOf('EP04')[3]).toBe(
      '无法读取分镜文件 assets/script/voice_scenes_out_part04.json，无法判断是否已采用：文件被占用在文件夹中打开采用',
    );
  });

  it('submits the chosen episodes that have a script part, and adopts a result', async () => {
    const onSubmit = vi.fn();
    const onAdopt = vi.fn();
    const onOpenFolder = vi.fn();
    show({ onSubmit, onAdopt, onOpenFolder });
    const user = userEvent.setup();

    await user.click(screen.getByRole('button', { name: '选择全部分片' }));
    expect(screen.getByText('已选择 3/3 个分片')).toBeInTheDocument();
    await user.click(screen.getByRole('checkbox', { name: 'EP02' }));
    await user.click(screen.getByRole('button', { name: '开始优化' }));
    expect(onSubmit).toHaveBeenCalledWith([1, 4]);

    await user.click(screen.getByRole('button', { name: 'EP04 采用' }));
    expect(onAdopt).toHaveBeenCalledWith(4);
    await user.click(within(screen.getByRole('checkbox', { name: 'EP04' }).closest('tr')!).getByRole('button', { name: '在文件夹中打开' }));
    expect(onOpenFolder).toHaveBeenCalledWith(4);
  });

  it('while busy nothing can be submitted or adopted; redraw projects explain the check without a script', () => {
    show({ busy: true, redraw: true });
    expect(screen.getByRole('dialog')).toHaveAccessibleDescription(
      '根据分镜本身检查并修复问题，优化镜头丰富度、角色调度、越轴和人物神态等。',
    );
    expect(screen.getByRole('button', { name: '开始优化' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'EP04 采用' })).toBeDisabled();
    expect(screen.queryByText('缺少剧本原文')).toBeNull();
  });
});
