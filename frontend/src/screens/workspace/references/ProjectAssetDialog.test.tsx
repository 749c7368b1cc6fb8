import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { PROJECTS_ROOT, serveProjectTrees, testProject, type ProjectTrees } from '../../projects/projectTreeTestkit';
import { installFakeShell, type FakeShell } from '../../../shell/testing';
import { pathHash36 } from './model/thumbnails';
import { renderReferenceSection } from './referenceSectionTestkit';

const TREE = {
  'assets/characters/multi-view/林一_three_view.png': 'png',
  'assets/characters/林一.png': 'png',
  'assets/characters/阿福.jpg': 'jpg',
  'assets/characters/videos/林一.mp4': 4,
  'assets/characters/voices/林一_voice.wav': 2,
  'assets/wardrobe/EP01/林一_校服_礼服.jpg': 'jpg',
  'assets/scene/scene_客厅.jpg': 'jpg',
  'assets/props/prop_剑.png': 'png',
};

let shell: FakeShell;
let trees: ProjectTrees;
let served: ReturnType<typeof serveProjectTrees>;
beforeEach(() => {
  shell = installFakeShell().answer('app_log', true);
  trees = { p1: { ...TREE } };
  served = serveProjectTrees(shell, trees);
});

const reference = (id: string, mode = '') => {
  const project = testProject(id, { characterReferenceImageMode: mode });
  return { id: project.id, projectPath: project.projectPath, characterReferenceImageMode: project.characterReferenceImageMode };
};
const area = (name: string) => screen.getByRole('region', { name });
const openDialog = async (user: ReturnType<typeof userEvent.setup>, areaName: string) => {
  await user.click(within(area(areaName)).getByRole('button', { name: '添加项目资产' }));
  return screen.findByRole('dialog', { name: '添加项目资产' });
};
const cardLabels = (dialog: HTMLElement) =>
  within(dialog)
    .queryAllByRole('checkbox')
    .map((box) => box.getAttribute('aria-label'));

describe('the project asset dialog', () => {
  it('offers main images only in a main-only project, filters, counts against the limits and adds by media type', async () => {
    const user = userEvent.setup();
    renderReferenceSection({ project: reference('p1', 'main_only'), limits: { images: 1, videos: 1, audios: 2 } });
    const dialog = await openDialog(user, '参考图片 / 视频 / 音频');
    expect(within(dialog).getByText('从项目资产中选择一个或多个素材，支持按角色、音频、视频、换装、场景和道具过滤。')).toBeInTheDocument();
    await waitFor(() => expect(cardLabels(dialog)).toHaveLength(7));
    expect(cardLabels(dialog)).toEqual([
      '角色 · 林一',
      '角色 · 阿福',
      '角色参考视频 · 林一',
      '角色音色 · 林一',
      '角色换装 · 林一_校服_礼服',
      '场景 · 客厅',
      '道具 · 剑',
    ]);
    expect(within(dialog).getAllByText('角色主图')).toHaveLength(2);
    expect(within(dialog).getByText('4s')).toBeInTheDocument();
    expect(served.extracted).toEqual([
      `${PROJECTS_ROOT}/p1/thumbnails/free-video/林一_${pathHash36(`${PROJECTS_ROOT}/p1/assets/characters/videos/林一.mp4`)}_media_thumb.jpg`,
    ]);

    await user.click(within(dialog).getByRole('radio', { name: '角色音色' }));
    expect(cardLabels(dialog)).toEqual(['角色音色 · 林一']);
    await user.click(within(dialog).getByRole('radio', { name: '全部' }));

    const add = within(dialog).getByRole('button', { name: '添加' });
    expect(add).toBeDisabled();
    await user.click(within(dialog).getByRole('checkbox', { name: '角色 · 林一' }));
    await user.click(within(dialog).getByRole('checkbox', { name: '场景 · 客厅' }));
    expect(within(dialog).getByText('已选择：图片 2/1 · 视频 0/1 · 音频 0/2')).toBeInTheDocument();
    expect(add).toBeDisabled();
    await user.click(within(dialog).getByRole('checkbox', { name: '场景 · 客厅' }));
    await user.click(within(dialog).getByRole('checkbox', { name: '角色参考视频 · 林一' }));
    await user.click(within(dialog).getByRole('checkbox', { name: '角色音色 · 林一' }));
    expect(within(dialog).getByText('已选择：图片 1/1 · 视频 1/1 · 音频 1/2')).toBeInTheDocument();
    await user.click(add);

    expect(await screen.findByText('已添加 3 个参考素材。')).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).toBeNull();
    const labels = within(area('参考图片 / 视频 / 音频'))
      .getAllByTestId('reference-label')
      .map((label) => label.textContent);
    expect(labels).toEqual(['图片1', '视频1(4s)', '音频1']);
    // The dialog measured the video; the list reused that length.
    expect(shell.callsOf('media_get_duration').filter((c) => String(c.path).endsWith('林一.mp4'))).toHaveLength(1);
  });

  it('leaves audios out for the whitelist, shows turnarounds elsewhere, and adds only what is not there yet', async () => {
    const user = userEvent.setup();
    renderReferenceSection({ project: reference('p1'), limits: { images: 9, videos: 3, audios: 3 } });
    let dialog = await openDialog(user, '报白资产');
    await waitFor(() => expect(cardLabels(dialog)).toHaveLength(6));
    expect(cardLabels(dialog)).toEqual([
      '角色 · 林一',
      '角色 · 阿福',
      '角色参考视频 · 林一',
      '角色换装 · 林一_校服_礼服',
      '场景 · 客厅',
      '道具 · 剑',
    ]);
    expect(within(dialog).getByText('角色三视图')).toBeInTheDocument();
    expect(within(dialog).getByText('已选择：图片 0/9 · 视频 0/3 · 音频 0/0')).toBeInTheDocument();
    await user.click(within(dialog).getByRole('checkbox', { name: '角色 · 林一' }));
    await user.click(within(dialog).getByRole('button', { name: '添加' }));
    expect(await screen.findByText('已添加 1 个报白资产。')).toBeInTheDocument();

    dialog = await openDialog(user, '报白资产');
    await waitFor(() => expect(cardLabels(dialog)).toHaveLength(6));
    await user.click(within(dialog).getByRole('checkbox', { name: '角色 · 林一' }));
    await user.click(within(dialog).getByRole('checkbox', { name: '道具 · 剑' }));
    await user.click(within(dialog).getByRole('checkbox', { name: '角色参考视频 · 林一' }));
    await user.click(within(dialog).getByRole('button', { name: '添加' }));
    expect(await screen.findByText('已添加 2 个报白资产。')).toBeInTheDocument();
    const labels = within(area('报白资产'))
      .getAllByTestId('reference-label')
      .map((label) => label.textContent);
    expect(labels).toEqual(['图片1', '视频1(4s)', '图片2']);
  });

  it('shows the empty text of each area, and names a folder it could not list', async () => {
    const user = userEvent.setup();
    trees.empty = {};
    renderReferenceSection({ project: reference('empty') });
    let dialog = await openDialog(user, '报白资产');
    expect(await within(dialog).findByText('当前没有可添加到报白区的图片或视频。')).toBeInTheDocument();
    await user.click(within(dialog).getByRole('button', { name: '取消' }));
    dialog = await openDialog(user, '参考图片 / 视频 / 音频');
    expect(await within(dialog).findByText('当前没有可添加的项目图片视频音频。')).toBeInTheDocument();
    expect(within(dialog).getByRole('button', { name: '添加' })).toBeDisabled();
    await user.click(within(dialog).getByRole('button', { name: '取消' }));

    let refuse: (reason: string) => void = () => undefined;
    shell.answer('list_project_directories', () => new Promise((_resolve, reject) => (refuse = reject)));
    const asked = shell.callsOf('list_project_directories').length;
    dialog = await openDialog(user, '参考图片 / 视频 / 音频');
    expect(within(dialog).getByRole('status')).toHaveTextContent('正在加载项目资产...');
    await waitFor(() => expect(shell.callsOf('list_project_directories').length).toBe(asked + 1));
    refuse('读取项目目录失败: permission denied');
    // The other folders are still offered; the one that could not be listed is named as shown empty.
    expect(await within(dialog).findByRole('status', { name: '未能读取的文件' })).toHaveTextContent(
      '无法读取 assets/wardrobe，此处按空白显示：读取项目目录失败: permission denied',
    );
    expect(within(dialog).getByText('当前没有可添加的项目图片视频音频。')).toBeInTheDocument();
  });
});
