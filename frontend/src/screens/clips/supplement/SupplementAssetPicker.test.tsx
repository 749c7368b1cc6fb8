import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider, type UiLanguage } from '../../../i18n';
import { installFakeShell } from '../../../shell/testing';
import { emptyAssetListing, supplementAssetCandidates, type SupplementArea } from './model/assetCandidates';
import type { SupplementReference } from './model/references';
import { SupplementAssetPicker, type SupplementAssetPickerProps } from './SupplementAssetPicker';

// The picker over the real texts and the real candidate rules.

const listing = {
  ...emptyAssetListing(),
  turnarounds: ['林一_three_view.png'],
  characters: ['阿福.png'],
  characterVideos: ['林一.mp4'],
  voices: ['林一_voice.mp3'],
  wardrobe: [{ folder: 'assets/wardrobe/EP01', files: ['林一_EP01_SC01_SC02.png'] }],
  scene: ['客厅.png'],
  props: ['剑.png'],
};
const candidates = (area: SupplementArea) => supplementAssetCandidates(listing, area);

beforeEach(() => {
  installFakeShell().answer('app_log', true);
});

function renderPicker(props: Partial<SupplementAssetPickerProps> = {}, language: UiLanguage = 'zh-CN') {
  const i18n = createI18n(language);
  const all: SupplementAssetPickerProps = {
    open: true,
    area: 'references',
    candidates: candidates('references'),
    current: [],
    limits: { images: 9, videos: 3, audios: 3 },
    onAdd: vi.fn(),
    onClose: vi.fn(),
    ...props,
  };
  render(
    <UiLanguageProvider i18n={i18n} initialLanguage={language}>
      <SupplementAssetPicker {...all} />
    </UiLanguageProvider>,
  );
  return all;
}

const dialog = () => screen.getByRole('dialog', { name: '添加项目资产' });
const boxLabels = () =>
  within(dialog())
    .queryAllByRole('checkbox')
    .map((box) => box.getAttribute('aria-label'));
const counter = () => screen.getByTestId('asset-counter').textContent;
const addButton = () => within(dialog()).getByRole('button', { name: '添加' });

describe('the clip revision asset picker', () => {
  it('narrows the cards by each category', async () => {
    const user = userEvent.setup();
    renderPicker();
    expect(
      within(dialog()).getByText('从项目资产中选择一个或多个素材，支持按角色、音频、视频、换装、场景和道具过滤。'),
    ).toBeInTheDocument();
    expect(boxLabels()).toHaveLength(7);
    const cases: Array<[string, string[]]> = [
      ['角色', ['角色三视图 · 林一', '角色 · 阿福']],
      ['角色音频', ['角色音频 · 林一']],
      ['角色参考视频', ['角色参考视频 · 林一']],
      ['角色换装', ['角色换装 · 林一_EP01_SC01_SC02']],
      ['场景', ['场景 · 客厅']],
      ['道具', ['道具 · 剑']],
      ['全部', boxLabels() as string[]],
    ];
    expect(within(dialog()).getByText('分类筛选')).toBeInTheDocument();
    for (const [filter, labels] of cases) {
      await user.click(within(dialog()).getByRole('radio', { name: filter }));
      expect(boxLabels(), filter).toEqual(labels);
    }
  });

  it('counts the current references with the ticked ones and refuses to add over a limit', async () => {
    const user = userEvent.setup();
    const current: SupplementReference[] = candidates('references')
      .filter((item) => item.mediaType === 'image')
      .slice(0, 1);
    const props = renderPicker({
      area: 'whitelist',
      candidates: candidates('whitelist'),
      current,
      limits: { images: 2, videos: 1, audios: 0 },
    });
    // The whitelist area offers no audio.
    expect(boxLabels()).not.toContain('角色音频 · 林一');
    expect(counter()).toBe('已选择：图片 1/2 · 视频 0/1 · 音频 0/0');
    expect(addButton()).toBeDisabled();

    // The current image ticked again is counted once.
    await user.click(within(dialog()).getByRole('checkbox', { name: '角色三视图 · 林一' }));
    expect(counter()).toBe('已选择：图片 1/2 · 视频 0/1 · 音频 0/0');
    await user.click(within(dialog()).getByRole('checkbox', { name: '场景 · 客厅' }));
    expect(counter()).toBe('已选择：图片 2/2 · 视频 0/1 · 音频 0/0');
    expect(addButton()).toBeEnabled();
    await user.click(within(dialog()).getByRole('checkbox', { name: '道具 · 剑' }));
    expect(counter()).toBe('已选择：图片 3/2 · 视频 0/1 · 音频 0/0');
    expect(addButton()).toBeDisabled();
    await user.click(within(dialog()).getByRole('checkbox', { name: '道具 · 剑' }));
    await user.click(within(dialog()).getByRole('checkbox', { name: '角色参考视频 · 林一' }));
    expect(counter()).toBe('已选择：图片 2/2 · 视频 1/1 · 音频 0/0');

    await user.click(addButton());
    expect(vi.mocked(props.onAdd).mock.calls[0][0].map((item) => [item.label, item.requiresAsset])).toEqual([
      ['角色三视图 · 林一', true],
      ['角色参考视频 · 林一', true],
      ['场景 · 客厅', true],
    ]);
    expect(props.onClose).toHaveBeenCalled();
  });

  it('speaks English', () => {
    renderPicker({ current: [] }, 'en-US');
    const english = screen.getByRole('dialog', { name: 'Add Project Assets' });
    expect(within(english).getByRole('checkbox', { name: 'Character turnaround · 林一' })).toBeInTheDocument();
    expect(within(english).getByRole('radio', { name: 'Character wardrobe' })).toBeInTheDocument();
    expect(screen.getByTestId('asset-counter').textContent).toBe('Selected: images 0/9 · videos 0/3 · audio 0/3');
    expect(within(english).getByRole('button', { name: 'Add' })).toBeDisabled();
  });
});
