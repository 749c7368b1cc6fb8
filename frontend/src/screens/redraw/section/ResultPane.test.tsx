import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { getRedrawRuntime, type RedrawRuntime } from '../data/runtime';
import type { EpisodeAnalysisFiles } from '../model/analysis';
import type { Episode } from '../model/videoImport';
import { ResultPane, type ResultPaneProps } from './ResultPane';

// The result pane of the chosen episode: which body wins, the two actions and when they are off,
// and the stage graph.

const IDLE: RedrawRuntime = getRedrawRuntime('no-such-project');

const EP02: Episode = {
  fileName: 'EP02.mp4',
  relativePath: 'redraw/videos/EP02.mp4',
  absolutePath: '/p/redraw/videos/EP02.mp4',
  originalFileName: 'a.mov',
  fileSizeBytes: null,
  duration: null,
};

const DONE: EpisodeAnalysisFiles = { asr: true, analysis: true, sourceShot: true };
const NONE: EpisodeAnalysisFiles = { asr: false, analysis: false, sourceShot: false };

type Language = 'zh-CN' | 'en-US';

function renderPane(props: Partial<ResultPaneProps> = {}, language: Language = 'zh-CN') {
  const onDialogueAnalysis = vi.fn();
  const onVideoAnalysis = vi.fn();
  render(
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      <ResultPane
        episode={EP02}
        files={DONE}
        runtime={IDLE}
        sourceShot={{ loading: false, value: { shots: [{ id: 1 }] } }}
        onDialogueAnalysis={onDialogueAnalysis}
        onVideoAnalysis={onVideoAnalysis}
        {...props}
      />
    </UiLanguageProvider>,
  );
  return { onDialogueAnalysis, onVideoAnalysis };
}

const withRuntime = (change: Partial<RedrawRuntime>): RedrawRuntime => ({ ...IDLE, ...change });

describe('ResultPane body', () => {
  it.each<[string, Partial<ResultPaneProps>, string]>([
    [
      'the import wait over everything',
      {
        runtime: withRuntime({ job: 'import', importRunning: true, asrRunning: new Set(['EP02.mp4']), errors: { 'asr:EP02.mp4': 'x' } }),
      },
      '正在导入视频',
    ],
    ['the import check first', { runtime: withRuntime({ job: 'import', importPreparing: true }) }, '正在检查所选视频'],
    [
      'dialogue analysis of this episode over its recorded error',
      { runtime: withRuntime({ asrRunning: new Set(['EP02.mp4']), errors: { 'asr:EP02.mp4': 'x' } }) },
      '正在进行台词分析',
    ],
    [
      'video understanding of this episode',
      { runtime: withRuntime({ analysisRunning: new Set(['EP02.mp4']) }) },
      '正在进行视频理解并生成原片分镜',
    ],
    [
      'another episode running: this one shows its content',
      { runtime: withRuntime({ asrRunning: new Set(['EP01.mp4']) }) },
      JSON.stringify({ shots: [{ id: 1 }] }, null, 2),
    ],
    ['reading the source shot', { sourceShot: { loading: true, value: { a: 1 } } }, '正在读取原片分镜'],
    [
      'a recognition error without the status title, over the content',
      { runtime: withRuntime({ errors: { 'asr:EP02.mp4': '语音识别失败：网络超时' } }) },
      '分析失败网络超时',
    ],
    [
      'an understanding error without its title',
      { runtime: withRuntime({ errors: { 'analysis:EP02.mp4': '视频分析失败, 配额不足' } }) },
      '分析失败配额不足',
    ],
    ['the read error', { sourceShot: { loading: false, error: '读取失败：权限不足', value: { a: 1 } } }, '分析失败读取失败：权限不足'],
    ['text content as it is', { sourceShot: { loading: false, value: '第一镜\n第二镜' } }, '第一镜\n第二镜'],
    ['nothing yet', { sourceShot: { loading: false } }, '暂无源镜头数据，请先完成视频分析'],
    ['a blank source shot', { sourceShot: { loading: false, value: '  ' } }, '暂无源镜头数据，请先完成视频分析'],
  ])('%s', (_name, props, text) => {
    renderPane(props);
    expect(document.querySelector('[data-result-body]')?.textContent).toBe(text);
  });

  it('boxes an error under the failure title, and titles the pane by the stem (English)', () => {
    renderPane({ runtime: withRuntime({ errors: { 'analysis:EP02.mp4': 'Quota exceeded' } }) }, 'en-US');
    expect(screen.getByRole('alert')).toHaveTextContent('Quota exceeded');
    expect(screen.getByText('EP02 analysis results')).toBeInTheDocument();
  });

  it('shows pretty JSON in a focusable block', () => {
    renderPane();
    const block = screen.getByTestId('source-shot');
    expect(block.tagName).toBe('PRE');
    expect(block).toHaveAttribute('tabindex', '0');
    expect(block.textContent).toBe(JSON.stringify({ shots: [{ id: 1 }] }, null, 2));
  });
});

describe('ResultPane header and actions', () => {
  it.each<[Language, string, string, string, string]>([
    ['zh-CN', 'EP02 分析结果', '台词分析', '视频理解', '请先完成语音识别'],
    ['en-US', 'EP02 analysis results', 'Dialogue analysis', 'Video understanding', 'Finish speech recognition first'],
  ])('video understanding waits for dialogue analysis (%s)', async (language, title, asr, video, hint) => {
    const user = userEvent.setup();
    const { onDialogueAnalysis, onVideoAnalysis } = renderPane({ files: NONE }, language);
    expect(screen.getByRole('heading', { name: title })).toBeInTheDocument();
    expect(screen.getByText('redraw/source_shot/source_shot_EP02.json')).toBeInTheDocument();
    const videoButton = screen.getByRole('button', { name: video });
    expect(videoButton).toBeDisabled();
    expect(videoButton).toHaveAccessibleDescription(hint);
    await user.click(screen.getByRole('button', { name: asr }));
    expect(onDialogueAnalysis).toHaveBeenCalledTimes(1);
    expect(onVideoAnalysis).not.toHaveBeenCalled();
  });

  it('runs video understanding once the episode is recognised', async () => {
    const user = userEvent.setup();
    const { onVideoAnalysis } = renderPane({ files: { asr: true, analysis: false, sourceShot: false } });
    expect(screen.queryByText('请先完成语音识别')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '视频理解' }));
    expect(onVideoAnalysis).toHaveBeenCalledTimes(1);
  });

  it.each(['import', 'analysis', 'ordering', 'deletion'] as const)('both actions off while %s runs', (job) => {
    renderPane({ runtime: withRuntime({ job }) });
    expect(screen.getByRole('button', { name: '台词分析' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '视频理解' })).toBeDisabled();
  });

  it.each<[string, Partial<RedrawRuntime>, boolean]>([
    ["another episode's dialogue analysis", { job: 'analysis', episodeAnalysis: true, asrRunning: new Set(['EP01.mp4']) }, true],
    ["another episode's video understanding", { job: 'analysis', episodeAnalysis: true, analysisRunning: new Set(['EP03.mp4']) }, true],
    ['its own dialogue analysis', { job: 'analysis', episodeAnalysis: true, asrRunning: new Set(['EP02.mp4']) }, false],
    ['its own video understanding', { job: 'analysis', episodeAnalysis: true, analysisRunning: new Set(['EP02.mp4']) }, false],
    ['the analysis workflow', { job: 'analysis', asrRunning: new Set(['EP01.mp4']) }, false],
  ])('the actions during %s (free: %s)', (_what, runtime, free) => {
    renderPane({ runtime: withRuntime(runtime) });
    for (const name of ['台词分析', '视频理解']) {
      if (free) expect(screen.getByRole('button', { name })).toBeEnabled();
      else expect(screen.getByRole('button', { name })).toBeDisabled();
    }
  });

  it('colours and names each node of the graph by its stage state', () => {
    renderPane({
      files: { asr: true, analysis: false, sourceShot: false },
      runtime: withRuntime({ analysisRunning: new Set(['EP02.mp4']), errors: {} }),
    });
    const graph = screen.getByRole('group', { name: '分析进度' });
    const nodes = [...graph.querySelectorAll('[data-stage]')].map((node) => [
      node.getAttribute('data-stage'),
      node.getAttribute('data-state'),
      node.textContent,
    ]);
    expect(nodes).toEqual([
      ['asr', 'success', '台词分析处理完成'],
      ['analysis', 'running', '正在进行视频理解'],
      ['sourceShot', 'pending', '等待开始原片分镜'],
    ]);
  });

  it('without an episode shows only the body (the import wait, else the empty text)', () => {
    renderPane({ episode: null, runtime: withRuntime({ job: 'import', importPreparing: true }) });
    expect(screen.getByText('正在检查所选视频')).toBeInTheDocument();
    expect(screen.queryByRole('button')).not.toBeInTheDocument();
  });
});
