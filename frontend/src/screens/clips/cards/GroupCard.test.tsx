import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { cardAvailability, idleActivity, type CardFacts } from '../model/cardAvailability';
import type { ReferenceTileData } from '../model/referenceTiles';
import type { CardReferencePlan } from './cardTypes';
import { GroupCard, type CardGroup, type CardTask, type GroupCardProps } from './GroupCard';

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

const group: CardGroup = {
  partNum: 1,
  order: 3,
  sceneIds: ['EP01_SC05', 'EP01_SC06'],
  scenes: [{ duration: 3 }, { duration: 4.5 }],
  reason: '同一场景连续对话',
  groupModeLabel: 'AI 分组',
  directorNote: '节奏放慢',
  rewrittenPrompt: '参考信息说明：图片1是（角色：甲）\n镜头一',
};
const plan: CardReferencePlan = {
  status: 'ready',
  adopted: [tileOf('甲'), tileOf('乙')],
  unadopted: [tileOf('丙', true)],
  errorMessage: '',
};
const facts: CardFacts = {
  partNum: 1,
  hasVideo: true,
  failed: false,
  promptText: group.rewrittenPrompt,
  groupingMatchesModel: true,
  taskRunning: false,
};

interface Options {
  group?: Partial<CardGroup>;
  task?: CardTask | null;
  failureText?: string;
  preview?: boolean;
  facts?: Partial<CardFacts>;
  language?: 'zh-CN' | 'en-US';
  highlight?: boolean;
}

function show(options: Options = {}) {
  const language = options.language ?? 'zh-CN';
  const i18n = createI18n(language);
  const callbacks = {
    onPlay: vi.fn(),
    onPlayEpisode: vi.fn(),
    onEditPrompt: vi.fn(),
    onRestorePrompt: vi.fn(),
    onRemoveSubtitles: vi.fn(),
    onRegenerate: vi.fn(),
    onShowAllReferences: vi.fn(),
  };
  const task = options.task ?? null;
  const failureText = options.failureText ?? '';
  const props: GroupCardProps = {
    group: { ...group, ...options.group },
    task,
    failureText,
    preview: options.preview === false ? null : <div data-testid="preview">clip</div>,
    plan,
    onOpenReference: vi.fn(),
    onPlayVoice: vi.fn(),
    extractThumbnail: vi.fn(),
    highlight: options.highlight ?? false,
    availability: cardAvailability(idleActivity, {
      ...facts,
      taskRunning: task !== null,
      failed: failureText !== '',
      hasVideo: options.preview !== false,
      ...options.facts,
    }),
    ...callbacks,
  };
  render(
    <UiLanguageProvider i18n={i18n} initialLanguage={language}>
      <GroupCard {...props} />
    </UiLanguageProvider>,
  );
  return callbacks;
}

const videoPanel = () => screen.getByRole('group', { name: /^(视频|Video)$/ });
const button = (name: string) => screen.getByRole('button', { name });

describe('GroupCard', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('shows the title, reason, note, prompt, references and the six actions of a generated group', () => {
    const callbacks = show();
    const card = screen.getByRole('article', { name: 'EP01 · 第三组 · SC05 SC06 · 7.5秒' });
    expect(within(card).getByText('分组原因：同一场景连续对话')).toBeInTheDocument();
    expect(card).toHaveTextContent('导演备注：节奏放慢');
    expect(within(videoPanel()).getByTestId('preview')).toBeInTheDocument();
    expect(screen.getByRole('group', { name: '分组提示词' })).toHaveTextContent('镜头一');
    const references = screen.getByRole('group', { name: '参考文件(2)' });
    expect(tileLabels(references)).toEqual(['甲:已采用', '乙:已采用', '丙:未采用']);
    fireEvent.click(within(references).getByRole('button', { name: '查看全部' }));
    expect(callbacks.onShowAllReferences).toHaveBeenCalledOnce();

    const actions: [string, keyof typeof callbacks][] = [
      ['播放视频', 'onPlay'],
      ['从头播放 EP01 分片', 'onPlayEpisode'],
      ['修改提示词', 'onEditPrompt'],
      ['恢复系统提示词', 'onRestorePrompt'],
      ['去字幕', 'onRemoveSubtitles'],
      ['重新生成视频', 'onRegenerate'],
    ];
    for (const [name, callback] of actions) {
      fireEvent.click(button(name));
      expect(callbacks[callback]).toHaveBeenCalledOnce();
    }
    expect(screen.queryByText(/生成中/)).toBeNull();
  });

  it('shows the grouping mode when the group gives no reason, and a just saved prompt stands out', () => {
    show({ group: { reason: '', directorNote: '' }, highlight: true });
    expect(screen.getByRole('group', { name: '分组提示词' }).querySelector('[data-highlighted]')).not.toBeNull();
    expect(screen.getByText('分组方式：AI 分组')).toBeInTheDocument();
    expect(screen.queryByText(/导演备注/)).toBeNull();
  });

  it('counts the seconds of a running generation in the badge and the video panel', () => {
    vi.useFakeTimers();
    vi.setSystemTime(50_000);
    show({ task: { type: 'video', startedAt: 45_500 } });
    expect(screen.getByText('生成中 5s')).toBeInTheDocument();
    expect(videoPanel()).toHaveTextContent('正在生成中，请稍后已等待 5s');
    expect(within(videoPanel()).queryByTestId('preview')).toBeNull();
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(screen.getByText('生成中 6s')).toBeInTheDocument();
    expect(videoPanel()).toHaveTextContent('已等待 6s');
    expect(button('重新生成视频')).toBeDisabled();
  });

  it('keeps the clip in view while subtitles are removed, and says so on its button', () => {
    vi.useFakeTimers();
    vi.setSystemTime(10_000);
    show({ task: { type: 'smart-erase', startedAt: 10_000 } });
    expect(screen.getByText('去字幕中 1s')).toBeInTheDocument();
    expect(within(videoPanel()).getByTestId('preview')).toBeInTheDocument();
    expect(button('去字幕处理中...')).toBeDisabled();
  });

  it('shows the failure panel instead of the old clip and cannot play it', () => {
    show({ failureText: '内容触发平台策略限制，任务已被平台拦截。 请求 ID：abc123' });
    expect(videoPanel()).toHaveTextContent('生成失败内容触发平台策略限制，任务已被平台拦截。 请求 ID：abc123');
    expect(within(videoPanel()).queryByTestId('preview')).toBeNull();
    expect(button('播放视频')).toBeDisabled();
    expect(button('从头播放 EP01 分片')).toBeEnabled();
    expect(button('重新生成视频')).toBeEnabled();
  });

  it('says when there is no video and no prompt yet', () => {
    show({ preview: false, group: { rewrittenPrompt: '' }, facts: { promptText: '' } });
    expect(videoPanel()).toHaveTextContent('当前还没有视频');
    expect(screen.getByRole('group', { name: '分组提示词' })).toHaveTextContent('暂无分组提示词');
    expect(button('播放视频')).toBeDisabled();
    expect(button('修改提示词')).toBeDisabled();
  });

  it('speaks English', () => {
    show({ language: 'en-US', preview: false });
    expect(screen.getByRole('article', { name: 'EP01 · Group 3 · SC05 SC06 · 7.5s' })).toBeInTheDocument();
    expect(videoPanel()).toHaveTextContent('No video yet');
    expect(button('Play EP01 from the start')).toBeEnabled();
    expect(screen.getByRole('group', { name: 'Reference files (2)' })).toBeInTheDocument();
  });
});
