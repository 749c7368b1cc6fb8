import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { installFakeShell } from '../../shell/testing';
import type { Synthesise } from './data/preparationQueue';
import type { PreparationPlan, PreparationTask } from './model/preparation';
import { planned } from './model/preparationFixture';
import { PreparationDialog } from './PreparationDialog';
import { usePreparationQueue } from './usePreparationQueue';

// The preparation dialog over the real texts and the real queue, with a synthesiser the test
// settles: task states, the buttons each state allows, cancelling after the current task, a
// failure stopping the queue, retrying, and the limits the description states per profile.

const PROJECT = '/projects/雨夜';

const task = (id: string, extra: Partial<PreparationTask> = {}): PreparationTask => ({
  ...planned(id, { displayName: `角色${id}` }),
  status: 'pending',
  ...extra,
});

const PLAN: PreparationPlan = {
  tasks: [task('a'), task('b', { kind: 'wardrobe', displayName: '角色b · EP01_SC02–EP01_SC05', speakingSceneCount: 5 })],
  affectedGroups: [
    {
      groupId: 'EP01-1',
      label: '第一组',
      originalAudioCount: 4,
      originalImageCount: 9,
      finalAudioCount: 3,
      finalImageCount: 8,
      maxImageCount: 9,
      taskIds: ['a'],
    },
  ],
  groupAdjustments: [
    { partNum: 2, summary: 'EP02 已自动调整 2 个 SC 的 GROUP 边界，分组数 3 → 4。', affectedSceneIds: ['EP02_SC03', 'EP02_SC04'] },
  ],
};

function gated() {
  const calls: { id: string; resolve(): void; reject(error: unknown): void }[] = [];
  const synthesise: Synthesise = (t) => new Promise<void>((resolve, reject) => calls.push({ id: t.id, resolve, reject }));
  return { calls, synthesise };
}

interface HarnessProps {
  plan: PreparationPlan;
  profile: string;
  synthesise: Synthesise;
  onGenerate?(): void;
  onClose?(): void;
  refreshIndex?(): void;
}

function Harness(props: HarnessProps) {
  const { queue, state } = usePreparationQueue({
    projectId: 'p1',
    tasks: props.plan.tasks,
    synthesise: props.synthesise,
    refreshIndex: props.refreshIndex ?? (() => undefined),
  });
  return (
    <PreparationDialog
      open
      plan={props.plan}
      state={state}
      profile={props.profile}
      projectPath={PROJECT}
      onCancelAfterCurrent={() => queue.cancelAfterCurrent()}
      onRetry={() => void queue.retry()}
      onGenerate={props.onGenerate ?? (() => undefined)}
      onClose={props.onClose ?? (() => undefined)}
    />
  );
}

function renderDialog(props: Partial<HarnessProps> & { language?: 'zh-CN' | 'en-US' } = {}) {
  const language = props.language ?? 'zh-CN';
  const i18n = createI18n(language);
  const gate = gated();
  render(
    <UiLanguageProvider i18n={i18n} initialLanguage={language}>
      <Harness plan={PLAN} profile="standard-15s" synthesise={gate.synthesise} {...props} />
    </UiLanguageProvider>,
  );
  return gate;
}

const button = (name: string) => screen.getByRole('button', { name });
const stateOf = (id: string) => screen.getByTestId(`task-state-${id}`).textContent;
const status = () => screen.getByRole('status').textContent;

beforeEach(() => {
  installFakeShell();
});

describe('preparation dialog', () => {
  it('shows the plan and runs the queue to the end; generate opens only then', async () => {
    const refreshIndex = vi.fn();
    const onGenerate = vi.fn();
    const { calls } = renderDialog({ refreshIndex, onGenerate });
    expect(screen.getByRole('heading', { name: /生成前参考优化/ })).toHaveTextContent('本地处理 · 0 积分');
    const adjusted = screen.getByRole('region', { name: '自动调整的 GROUP' });
    expect(adjusted).toHaveTextContent('EP02');
    expect(adjusted).toHaveTextContent('EP02_SC03、EP02_SC04');
    expect(screen.getByRole('region', { name: '需要补充参考视频的 GROUP' })).toHaveTextContent(
      '实际音色 4 个、图片 9 张，需要合成 1 个角色参考视频；处理后为 3 个独立音频、8/9 张图片。',
    );
    const tasks = screen.getByRole('region', { name: '本地合成任务' });
    expect(tasks).toHaveTextContent('0/2');
    expect(tasks).toHaveTextContent('基础角色 · 全剧说话分镜 3 个 · 用于 1 个 GROUP');
    expect(tasks).toHaveTextContent('换装角色 · 全剧说话分镜 5 个 · 用于 1 个 GROUP');

    await vi.waitFor(() => expect(calls).toHaveLength(1));
    expect(stateOf('a')).toBe('合成中');
    expect(stateOf('b')).toBe('等待中');
    expect(status()).toBe('正在本地合成 1/2，不消耗积分。');
    expect(button('生成视频')).toBeDisabled();
    expect(button('重试未完成项')).toBeDisabled();
    expect(button('完成当前项后取消')).toBeEnabled();
    // The running task's source image is previewed from inside the project.
    const preview = screen.getByRole('region', { name: '参考视频预览' });
    expect(within(preview).getByRole('img')).toHaveAttribute(
      'src',
      `http://asset.localhost/${encodeURIComponent(`${PROJECT}/assets/characters/a.png`)}`,
    );
    expect(preview).toHaveTextContent('源图片assets/characters/a.png');

    await act(async () => calls[0].resolve());
    await vi.waitFor(() => expect(calls).toHaveLength(2));
    expect(stateOf('a')).toBe('已完成');
    await act(async () => calls[1].resolve());
    await vi.waitFor(() => expect(status()).toBe('所需参考视频已全部准备完成，可以继续生成视频。'));
    expect(tasks).toHaveTextContent('2/2');
    expect(refreshIndex).toHaveBeenCalledTimes(1);
    await userEvent.click(button('生成视频'));
    expect(onGenerate).toHaveBeenCalledTimes(1);
    // A made task previews its video.
    await userEvent.click(within(tasks).getByRole('button', { name: /角色a/ }));
    expect(preview.querySelector('video')).toHaveAttribute(
      'src',
      `http://asset.localhost/${encodeURIComponent(`${PROJECT}/assets/characters/videos/a.mp4`)}`,
    );
  });

  it('a failure stops the queue; retry runs the unfinished tasks', async () => {
    const { calls } = renderDialog();
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    await act(async () => calls[0].reject(new Error('图片不存在')));
    await vi.waitFor(() => expect(stateOf('a')).toBe('失败'));
    expect(screen.getByText('图片不存在')).toBeInTheDocument();
    expect(stateOf('b')).toBe('等待中');
    expect(calls).toHaveLength(1);
    expect(status()).toBe('部分参考视频尚未完成，请重试后再生成视频。');
    expect(button('生成视频')).toBeDisabled();
    expect(button('完成当前项后取消')).toBeDisabled();

    await userEvent.click(button('重试未完成项'));
    await vi.waitFor(() => expect(calls).toHaveLength(2));
    expect(calls[1].id).toBe('a');
    await act(async () => calls[1].resolve());
    await vi.waitFor(() => expect(calls).toHaveLength(3));
    await act(async () => calls[2].resolve());
    await vi.waitFor(() => expect(button('生成视频')).toBeEnabled());
  });

  it('cancel after current finishes the running task and cancels the rest; closing while running does the same', async () => {
    const { calls } = renderDialog();
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    await userEvent.click(button('完成当前项后取消'));
    expect(button('等待当前项完成')).toBeDisabled();
    expect(status()).toBe('取消请求已收到；当前文件会安全完成，其余任务不会继续。');
    expect(stateOf('b')).toBe('已取消');
    await act(async () => calls[0].resolve());
    await vi.waitFor(() => expect(stateOf('a')).toBe('已完成'));
    expect(calls).toHaveLength(1);
    expect(status()).toBe('部分参考视频尚未完成，请重试后再生成视频。');
    expect(button('重试未完成项')).toBeEnabled();
    expect(button('生成视频')).toBeDisabled();
  });

  it('closing while synthesising asks the queue to stop after the current task', async () => {
    const onClose = vi.fn();
    const { calls } = renderDialog({ onClose });
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    await userEvent.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(stateOf('b')).toBe('已取消');
    await act(async () => calls[0].resolve());
    await vi.waitFor(() => expect(stateOf('a')).toBe('已完成'));
    expect(calls).toHaveLength(1);
  });

  it('with adjustments only there is nothing to make and generate is open at once', () => {
    renderDialog({ plan: { ...PLAN, tasks: [], affectedGroups: [] } });
    expect(status()).toBe('GROUP 已按参考素材上限自动优化，可以继续生成视频。');
    expect(button('生成视频')).toBeEnabled();
    expect(screen.getByRole('region', { name: '参考视频预览' })).toHaveTextContent('本次只需调整 GROUP，无需额外合成角色参考视频。');
    expect(screen.queryByRole('region', { name: '本地合成任务' })).toBeNull();
  });

  it.each([
    ['standard-15s', 'zh-CN', '当前视频模型最多接受 9 张图片、3 个视频和 3 个音频参考。'],
    ['seedance-2.5-30s', 'zh-CN', '当前视频模型最多接受 30 张图片、10 个视频和 10 个音频参考。'],
    ['seedance-2.5-30s', 'en-US', 'The current video model accepts up to 30 images, 10 videos and 10 audio references.'],
  ] as const)('states the limits of %s (%s)', (profile, language, sentence) => {
    renderDialog({ profile, language, plan: { ...PLAN, tasks: [] } });
    expect(screen.getByRole('dialog')).toHaveTextContent(sentence);
  });
});
