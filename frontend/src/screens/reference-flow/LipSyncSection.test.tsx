import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { listActiveRemoteTasks, removeActiveRemoteTask } from '../../services/cloud-tasks';
import { onWorkspaceStatus, type WorkspaceStatusDetail } from '../../services/workspace-tasks';
import type { WorkspaceSection } from '../workspace';
import { LipSyncSection } from './LipSyncSection';
import { CLIPS_PROJECT, clipsWorld, PROJECT_DIR, renderInLanguage, type ClipsWorld } from './testing/clipsProject';

// The lip-sync screen over a part with a narrator shot and two speaking shots, each with a clip:
// the first has its line (3.2 s) and two faces from an earlier detection, the second only a clip.

const SECTION = { id: 'reference-image-lip-sync', title: '对口型' } as WorkspaceSection;
const json = (value: unknown) => JSON.stringify(value, null, 2);
const shot = (id: string, role: string) => ({
  scene_number: id,
  scene_title: `标题 ${id}`,
  narrator_instructions: role,
  voice_content: `台词 ${id}`,
});

const LIP_SYNC_GROUP = [{ code: 'kling', value: { title: '可灵对口型', service: 'kling', taskCode: 'face_code' } }];

const FILES = {
  'assets/script/voice_scenes_out_part01.json': json({
    scenes: [shot('EP01_SC01', '旁白'), shot('EP01_SC02', '林夏'), shot('EP01_SC03', '阿哲')],
  }),
  'assets/audios/EP01_SC02_3.20s.wav': 'wav',
  'output/videos/EP01_SC01.mp4': 'clip',
  'output/videos/EP01_SC02.mp4': 'clip',
  'output/videos/EP01_SC03.mp4': 'clip',
  'assets/s2v_faces/EP01_SC02/face_0.jpg': 'face',
  'assets/s2v_faces/EP01_SC02/face_1.jpg': 'face',
  'assets/s2v_faces/identify_face_data.json': JSON.stringify({
    EP01_SC02: { faces: [{ sessionId: 's1', faceId: 'f1', localPath: 'assets/s2v_faces/EP01_SC02/face_0.jpg' }, {}], totalCount: 2 },
  }),
};

let world: ClipsWorld;
let statuses: WorkspaceStatusDetail[];
let stopStatus: () => void;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  world = clipsWorld(FILES, { ref_lip_sync_model_dropdown: LIP_SYNC_GROUP });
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
    <LipSyncSection project={CLIPS_PROJECT} section={SECTION} screen={{ kind: 'lip-sync' }} stamps={{}} playVideo={playVideo} />,
  );
  return { user: userEvent.setup({ advanceTimers: vi.advanceTimersByTime }), playVideo };
}

const submitted = () =>
  world.api.submissions().map((body) => ({ taskCode: body.taskCode, ...(body.inputParams as Record<string, unknown>) }));
const card = (id: string) => screen.getByRole('article', { name: id });

describe('LipSyncSection', () => {
  it('lists the speaking shots with their files; the face chooser writes the choice; lip sync runs with the face session', async () => {
    const { user, playVideo } = renderSection();
    await waitFor(() => expect(screen.getAllByTestId('lip-sync-card')).toHaveLength(2));
    expect(screen.queryByRole('article', { name: 'EP01_SC01' })).toBeNull();
    expect(screen.getByTestId('lip-sync-counts')).toHaveTextContent('当前场景 2可生成 1已生成 0');
    const second = within(card('EP01_SC02'));
    expect(second.getByText('音频：EP01_SC02_3.20s.wav')).toBeInTheDocument();
    expect(second.getByText('人脸：face_0.jpg')).toBeInTheDocument();
    expect(second.getByText('时长：3.2 秒')).toBeInTheDocument();
    expect(within(card('EP01_SC03')).getByText('缺少音频 / 未识别人脸')).toBeInTheDocument();
    expect(statuses.at(-1)).toMatchObject({ message: '对口型场景已加载', detail: '可生成 1 / 已生成 0' });

    await user.click(second.getByRole('button', { name: '播放视频片段 EP01_SC02' }));
    expect(playVideo).toHaveBeenCalledWith(expect.objectContaining({ source: `${PROJECT_DIR}/output/videos/EP01_SC02.mp4` }));

    // Choosing the second face (no session): stored compact, and the plain lip-sync task runs.
    await user.click(second.getByRole('radio', { name: '选择人脸 2' }));
    await waitFor(() => expect(world.files['assets/s2v_faces/face_selection.json']).toBe('{"EP01_SC02":1}'));
    await waitFor(() => expect(within(card('EP01_SC02')).getByText('人脸：face_1.jpg')).toBeInTheDocument());
    await user.click(within(card('EP01_SC02')).getByRole('button', { name: '生成对口型' }));
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    await waitFor(() => expect(world.files['output/videos/EP01_SC02_s2v.mp4']).toBe('downloaded https://cdn.test/out.mp4'));
    expect(submitted()[0]).toMatchObject({ taskCode: 's2v_generate', fps: 24, durationSeconds: 3.2 });

    // Back to the first face: the session variant.
    await waitFor(() => expect(within(card('EP01_SC02')).getByRole('radio', { name: '选择人脸 1' })).toBeEnabled());
    await user.click(within(card('EP01_SC02')).getByRole('radio', { name: '选择人脸 1' }));
    await waitFor(() => expect(within(card('EP01_SC02')).getByRole('button', { name: '重新生成' })).toBeEnabled());
    await waitFor(() => expect(within(card('EP01_SC02')).getByText('人脸：face_0.jpg')).toBeInTheDocument());
    await user.click(within(card('EP01_SC02')).getByRole('button', { name: '重新生成' }));
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    await waitFor(() => expect(submitted()).toHaveLength(2));
    expect(submitted()[1]).toMatchObject({ taskCode: 's2v_kling_identify_face_video', sessionId: 's1', faceId: 'f1' });
    await waitFor(() => expect(statuses.map((s) => s.message)).toContain('对口型视频生成完成'));
  });

  it('detects faces where none are, with the service code; skipping leaves the shots that have faces', async () => {
    world.answerFor.current = () => ({ detail: [{ imageUrl: 'https://cdn.test/face.jpg' }] });
    const { user } = renderSection();
    await waitFor(() => expect(screen.getAllByTestId('lip-sync-card')).toHaveLength(2));
    await user.click(screen.getByRole('button', { name: '一键识别人脸' }));
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    await waitFor(() => expect(within(card('EP01_SC03')).getByText('人脸：face_0.jpg')).toBeInTheDocument());
    expect(submitted()).toEqual([
      expect.objectContaining({ taskCode: 'face_code', type: 'face_detect', minConfidence: 0.5, description: '阿哲' }),
    ]);
    expect(world.files['assets/s2v_faces/EP01_SC03/face_0.jpg']).toBe('downloaded https://cdn.test/face.jpg');
    expect(world.files['assets/s2v_faces/EP01_SC03_first_frame.jpg']).toBeDefined();
    expect(statuses.map((s) => s.message)).toEqual(expect.arrayContaining(['正在识别人脸', '批量人脸识别完成']));

    await waitFor(() => expect(screen.getByRole('button', { name: '一键识别人脸' })).toBeEnabled());
    await user.click(screen.getByRole('button', { name: '一键识别人脸' }));
    expect(await screen.findByText('当前场景均已有人脸，已按设置跳过识别')).toBeInTheDocument();
    expect(submitted()).toHaveLength(1);
  });

  it('a new detection removes the old crops whatever they were named, and offers only its own faces', async () => {
    Object.assign(world.files, { 'assets/s2v_faces/EP01_SC02/face_01.jpg': 'old', 'assets/s2v_faces/EP01_SC02/face_0.png': 'old' });
    world.answerFor.current = () => ({ detail: [{ imageUrl: 'https://cdn.test/new.jpg' }] });
    const { user } = renderSection();
    await waitFor(() => expect(within(card('EP01_SC02')).getAllByRole('radio')).toHaveLength(4));
    await user.click(screen.getByRole('checkbox', { name: '跳过已生成的 _s2v 视频' }));
    await user.click(screen.getByRole('button', { name: '一键识别人脸' }));
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    await waitFor(() => expect(statuses.map((s) => s.message)).toContain('批量人脸识别完成'));
    expect(Object.keys(world.files).filter((path) => path.startsWith('assets/s2v_faces/EP01_SC02/'))).toEqual([
      'assets/s2v_faces/EP01_SC02/face_0.jpg',
    ]);
    expect(world.files['assets/s2v_faces/EP01_SC02/face_0.jpg']).toBe('downloaded https://cdn.test/new.jpg');
    await waitFor(() => expect(within(card('EP01_SC02')).getAllByRole('radio')).toHaveLength(1));
  });

  it('speaks English, and warns when the service list is empty', async () => {
    world.groups.ref_lip_sync_model_dropdown = [];
    renderSection('en-US');
    await waitFor(() => expect(screen.getAllByTestId('lip-sync-card')).toHaveLength(2));
    expect(await screen.findByText('Lip sync configuration is empty.')).toBeInTheDocument();
    expect(screen.getByTestId('lip-sync-counts')).toHaveTextContent('Shots 2Ready 1Generated 0');
    expect(within(card('EP01_SC03')).getByText('No audio / No face detected')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Detect faces' })).toBeInTheDocument();
    expect(statuses.at(-1)).toMatchObject({ message: 'Lip-sync scenes loaded', detail: 'ready 1 / generated 0' });
  });
});
