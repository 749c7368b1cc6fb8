import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { listActiveRemoteTasks, removeActiveRemoteTask } from '../../services/cloud-tasks';
import { onWorkspaceStatus, requestProjectCancellation, type WorkspaceStatusDetail } from '../../services/workspace-tasks';
import type { WorkspaceSection } from '../workspace';
import { NarrationClipsSection } from './NarrationClipsSection';
import { CLIPS_PROJECT, clipsWorld, PROJECT_DIR, renderInLanguage, type ClipsWorld } from './testing/clipsProject';

// The shot-clip screen over a part with three shots: two with picture and audio (3.2 s and 1.5 s),
// one with a picture only; the cloud offers a wanvideo service and a generic one.

const SECTION = { id: 'reference-image-video-clips', title: '视频片段' } as WorkspaceSection;
const json = (value: unknown) => JSON.stringify(value, null, 2);

const GROUP = [
  {
    code: 'clips',
    value: {
      video_gen_services: [
        { title: '万相', value: { service: 'wanvideo_i2v', task_code: 'wan_code', supportedSizes: ['720P'] } },
        { title: 'Comfy', value: { service: 'comfy', task_code: 'comfy_code' } },
      ],
    },
  },
];

const FILES = {
  'assets/script/voice_scenes_out_part01.json': json({
    chapters: [{ scenes: ['EP01_SC01', 'EP01_SC02', 'EP01_SC03'].map((id) => ({ scene_number: id, scene_description: `画面 ${id}` })) }],
  }),
  'assets/env/EP01_SC01.png': 'png',
  'assets/env/EP01_SC02.png': 'png',
  'assets/env/EP01_SC03.png': 'png',
  'assets/audios/EP01_SC01_3.20s.wav': 'wav',
  'assets/audios/EP01_SC02_1.50s.wav': 'wav',
};

let world: ClipsWorld;
let statuses: WorkspaceStatusDetail[];
let stopStatus: () => void;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  world = clipsWorld(FILES, { ref_video_clip_model_dropdown: GROUP });
  vi.stubGlobal('fetch', world.api.fetch);
  statuses = [];
  stopStatus = onWorkspaceStatus((detail) => statuses.push(detail));
});

afterEach(() => {
  stopStatus();
  world.shell.uninstall();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  for (const task of listActiveRemoteTasks()) removeActiveRemoteTask(task.taskNo);
});

function renderSection(language: 'zh-CN' | 'en-US' = 'zh-CN', playVideo = vi.fn(async () => {})) {
  renderInLanguage(
    language,
    <NarrationClipsSection
      project={CLIPS_PROJECT}
      section={SECTION}
      screen={{ kind: 'narration-video-clips', flowVariant: 'legacy' }}
      stamps={{}}
      playVideo={playVideo}
    />,
  );
  return { user: userEvent.setup({ advanceTimers: vi.advanceTimersByTime }), playVideo };
}

const submitted = () =>
  world.api.submissions().map((body) => ({ taskCode: body.taskCode, ...(body.inputParams as Record<string, unknown>) }));

describe('NarrationClipsSection', () => {
  it('makes the narration clips as long as their lines, with the chosen service, then shows their posters', async () => {
    const { user, playVideo } = renderSection();
    await waitFor(() => expect(screen.getByTestId('clip-counts')).toHaveTextContent('全剧场景 3 / 可生视频 2 / 已生成 0 / 待生成 2'));
    const service = screen.getByRole<HTMLSelectElement>('combobox', { name: '视频生成服务' });
    await waitFor(() =>
      expect(
        within(service)
          .getAllByRole('option')
          .map((o) => o.textContent),
      ).toEqual(['万相', 'Comfy']),
    );

    await user.click(screen.getByRole('button', { name: '开始生成' }));
    expect(screen.getByRole('button', { name: '刷新' })).toBeDisabled();
    expect(screen.getByRole('combobox', { name: '生成模式' })).toBeDisabled();
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    await waitFor(() => expect(screen.getByTestId('clip-counts')).toHaveTextContent('已生成 2 / 待生成 0'));

    expect(submitted()).toEqual([
      expect.objectContaining({ taskCode: 'wan_code', type: 'bailian_video', durationSeconds: 4, resolution: '720P', aspectRatio: '16:9' }),
      expect.objectContaining({ taskCode: 'wan_code', type: 'bailian_video', durationSeconds: 2 }),
    ]);
    expect(world.files['output/videos/EP01_SC01.mp4']).toBe('downloaded https://cdn.test/out.mp4');
    expect(statuses.map((s) => s.message)).toEqual(expect.arrayContaining(['正在生成视频片段', '视频生成进度', '视频片段生成完成']));
    expect(statuses).toContainEqual(expect.objectContaining({ message: '正在生成视频片段', detail: '2/2 EP01_SC02' }));

    // The poster is taken once from the clip and plays it.
    const poster = await screen.findByRole('button', { name: '播放视频片段 EP01_SC01' });
    await waitFor(() => expect(world.files['output/videos/first_frames/EP01_SC01.jpg']).toBeDefined());
    await user.click(poster);
    expect(playVideo).toHaveBeenCalledWith(expect.objectContaining({ source: `${PROJECT_DIR}/output/videos/EP01_SC01.mp4` }));
    expect(world.shell.callsOf('media_extract_first_frame').filter((c) => String(c.outputImage).endsWith('EP01_SC01.jpg'))).toHaveLength(1);
  });

  it("starts from the project's own mode: a story-mode project counts the shot without audio", async () => {
    world.shell.answer('get_project', () => ({ ...CLIPS_PROJECT, projectMode: '剧情模式' }));
    renderSection();
    await waitFor(() => expect(screen.getByTestId('clip-counts')).toHaveTextContent('可生视频 3'));
    expect(screen.getByRole('combobox', { name: '生成模式' })).toHaveValue('story');
  });

  it('in story mode a shot without audio gets 2 seconds; the generic service runs the generic task; a stop ends the run at once', async () => {
    const { user } = renderSection();
    await waitFor(() => expect(screen.getByTestId('clip-counts')).toHaveTextContent('可生视频 2'));
    await user.selectOptions(screen.getByRole('combobox', { name: '生成模式' }), 'story');
    expect(screen.getByTestId('clip-counts')).toHaveTextContent('可生视频 3');
    const service = screen.getByRole<HTMLSelectElement>('combobox', { name: '视频生成服务' });
    await waitFor(() => expect(within(service).getAllByRole('option')).toHaveLength(2));
    await user.selectOptions(service, within(service).getByRole('option', { name: 'Comfy' }));

    await user.click(within(screen.getByRole('article', { name: 'EP01_SC03' })).getByRole('button', { name: '生成' }));
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    await waitFor(() => expect(world.files['output/videos/EP01_SC03.mp4']).toBeDefined());
    expect(submitted()).toEqual([expect.objectContaining({ taskCode: 'comfy_code', type: 'comfyui_image_to_video', durationSeconds: 2 })]);

    await waitFor(() => expect(screen.getByRole('button', { name: '开始生成' })).toBeEnabled());
    await user.click(screen.getByRole('button', { name: '开始生成' }));
    await user.click(await screen.findByRole('button', { name: '停止生成' }));
    expect(screen.getByRole('button', { name: '开始生成' })).toBeInTheDocument();
    expect(statuses.at(-1)).toMatchObject({ state: 'idle', message: '已停止当前视频片段生成任务' });
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(world.files['output/videos/EP01_SC01.mp4']).toBeUndefined();
  });

  it('closing the workspace stops the run: the clip under way is dropped and the section is free again', async () => {
    const { user } = renderSection();
    await waitFor(() => expect(screen.getByTestId('clip-counts')).toHaveTextContent('可生视频 2'));
    await waitFor(() => expect(screen.getByRole('combobox', { name: '视频生成服务' })).toBeEnabled());
    await user.click(screen.getByRole('button', { name: '开始生成' }));
    await waitFor(() => expect(world.api.submissions()).toHaveLength(1));
    await act(async () => void requestProjectCancellation(CLIPS_PROJECT.id, '关闭工作区'));
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(await screen.findByRole('button', { name: '开始生成' })).toBeInTheDocument();
    expect(world.api.submissions()).toHaveLength(1);
    expect(world.files['output/videos/EP01_SC01.mp4']).toBeUndefined();
    expect(statuses.map((s) => s.message)).not.toContain('视频片段生成完成');
  });

  it('speaks English', async () => {
    renderSection('en-US');
    await waitFor(() => expect(screen.getByTestId('clip-counts')).toHaveTextContent('Shots 3 / eligible 2 / generated 0 / pending 2'));
    expect(screen.getByRole('button', { name: 'Start' })).toBeInTheDocument();
    expect(screen.getByRole('combobox', { name: 'Mode' })).toHaveDisplayValue('Narration mode');
    expect(statuses.map((s) => [s.message, s.detail])).toEqual([
      ['Loading video clips', 'Scanning assets/env and assets/audios'],
      ['Video clips loaded', 'ready 2 / generated 0'],
    ]);
  });

  it('tells an empty project', async () => {
    world.shell.uninstall();
    world = clipsWorld({}, {});
    vi.stubGlobal('fetch', world.api.fetch);
    renderSection();
    expect(await screen.findByText('暂无分镜图或分镜脚本。请先完成分镜图片生成。')).toBeInTheDocument();
  });
});
