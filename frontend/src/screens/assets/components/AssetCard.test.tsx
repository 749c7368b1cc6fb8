import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { installFakeShell } from '../../../shell/testing';
import type { AssetItem } from '../model/items';
import { assetSlotKey } from '../model/records';
import { AssetCard, type AssetCardProps } from './AssetCard';

beforeEach(() => {
  installFakeShell({ label: 'main' });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function character(overrides: Partial<AssetItem> = {}): AssetItem {
  return {
    id: 'character-0',
    kind: 'character',
    name: '林月',
    subtitle: '江南医女',
    description: '长发，青衣',
    raw: { name: '林月' },
    payloadIndex: 0,
    imagePath: 'assets/characters/林月.png',
    threeViewImagePath: 'assets/characters/林月_三视图.png',
    referenceVideoPath: '',
    referenceVideoThumbnailPath: '',
    referenceVideoIsLocal: false,
    voicePath: '',
    cardLocationText: '台词位置：2 个分片',
    ...overrides,
  };
}

function renderCard(props: Partial<AssetCardProps> = {}, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  const view = (extra: Partial<AssetCardProps>) => (
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      <AssetCard item={character()} projectPath="/p/proj" {...props} {...extra} />
    </UiLanguageProvider>
  );
  const result = render(view({}));
  return { ...result, rerenderWith: (extra: Partial<AssetCardProps>) => result.rerender(view(extra)) };
}

async function menuEntries(label: RegExp): Promise<{ name: string; disabled: boolean }[]> {
  const user = userEvent.setup();
  await user.click(screen.getByRole('button', { name: label }));
  const menu = await screen.findByRole('menu');
  const entries = within(menu)
    .getAllByRole('menuitem')
    .map((entry) => ({ name: entry.textContent ?? '', disabled: entry.hasAttribute('data-disabled') }));
  await user.keyboard('{Escape}');
  return entries;
}

const names = (entries: { name: string }[]) => entries.map((entry) => entry.name);

describe('character menus', () => {
  it.each([
    {
      case: 'ordinary character',
      narrator: false,
      mainOnly: false,
      regenerate: ['重生主图', '重生三视图', '重生音色'],
      more: ['AI 帮我改角色', '上传参考图-主图', '上传参考图-三视图', '添加音色', '添加参考视频', '合并角色', '删除角色'],
    },
    {
      case: 'main-only project',
      narrator: false,
      mainOnly: true,
      regenerate: ['重生主图', '重生音色'],
      more: ['AI 帮我改角色', '上传参考图-主图', '添加音色', '添加参考视频', '合并角色', '删除角色'],
    },
    {
      case: 'narrator',
      narrator: true,
      mainOnly: false,
      regenerate: ['重生音色'],
      more: ['添加音色', '更改为其他角色音色'],
    },
    {
      case: 'narrator in a main-only project',
      narrator: true,
      mainOnly: true,
      regenerate: ['重生音色'],
      more: ['添加音色', '更改为其他角色音色'],
    },
  ])('$case', async ({ narrator, mainOnly, regenerate, more }) => {
    const item = character(narrator ? { name: '旁白', raw: { name: '旁白', is_system_narrator: true } } : {});
    renderCard({ item, mainOnly });
    expect(names(await menuEntries(/^重生 /))).toEqual(regenerate);
    expect(names(await menuEntries(/^更多操作/))).toEqual(more);
    if (narrator) {
      expect(screen.getByText('无需图片')).toBeInTheDocument();
      expect(screen.queryByTestId('asset-media-strip')).toBeNull();
    } else {
      expect(screen.getAllByTestId('asset-image-tile')).toHaveLength(mainOnly ? 1 : 2);
    }
  });

  it('keeps entries without a handler disabled and greys one whose slot is generating', async () => {
    const regeneratePortrait = vi.fn();
    const regenerateTurnaround = vi.fn();
    const item = character();
    renderCard({
      item,
      actions: { regeneratePortrait, regenerateTurnaround },
      generatingSlots: new Set([assetSlotKey('character', 'three-view', item.name)]),
    });
    expect(await menuEntries(/^重生 /)).toEqual([
      { name: '重生主图', disabled: false },
      { name: '重生三视图', disabled: true },
      { name: '重生音色', disabled: true },
    ]);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: /^重生 / }));
    await user.click(await screen.findByRole('menuitem', { name: '重生主图' }));
    expect(regeneratePortrait).toHaveBeenCalledWith(item);
    expect(regenerateTurnaround).not.toHaveBeenCalled();
  });

  it('gives a source-only card merge and delete, a pending badge and no edit button', async () => {
    renderCard({ item: character({ id: 'source-only-source-character-1' }) });
    expect(screen.getByText('待生成')).toBeInTheDocument();
    expect(screen.getByText('目标资产待生成')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /^编辑/ })).toBeNull();
    expect(names(await menuEntries(/^更多操作/))).toEqual(['合并资产', '删除资产']);
  });
});

describe('media strip', () => {
  function stripOf() {
    const strip = screen.getByTestId('asset-media-strip');
    let left = 0;
    Object.defineProperty(strip, 'scrollLeft', { get: () => left, set: (value: number) => (left = value), configurable: true });
    return strip;
  }

  it('starts a drag only past 4 px and ignores the click that ends it', () => {
    let now = 1_000;
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    const onPreviewImages = vi.fn();
    renderCard({ onPreviewImages });
    const strip = stripOf();
    const portrait = screen.getByRole('button', { name: '预览主图' });

    fireEvent.mouseDown(portrait, { button: 0, clientX: 100 });
    fireEvent.mouseMove(window, { clientX: 96 });
    expect(strip.scrollLeft).toBe(0);
    fireEvent.mouseUp(window);
    fireEvent.click(portrait);
    expect(onPreviewImages).toHaveBeenCalledTimes(1);
    expect(onPreviewImages).toHaveBeenLastCalledWith(
      [
        { path: 'assets/characters/林月.png', label: '主图', title: '林月 - 主图' },
        { path: 'assets/characters/林月_三视图.png', label: '三视图', title: '林月 - 三视图' },
      ],
      0,
    );

    fireEvent.mouseDown(portrait, { button: 0, clientX: 100 });
    fireEvent.mouseMove(window, { clientX: 95 });
    expect(strip.scrollLeft).toBe(5);
    fireEvent.mouseMove(window, { clientX: 70 });
    expect(strip.scrollLeft).toBe(30);
    fireEvent.mouseUp(window);
    now += 100;
    fireEvent.click(portrait);
    expect(onPreviewImages).toHaveBeenCalledTimes(1);
    now += 200;
    fireEvent.click(screen.getByRole('button', { name: '预览三视图' }));
    expect(onPreviewImages).toHaveBeenCalledTimes(2);
    expect(onPreviewImages).toHaveBeenLastCalledWith(expect.any(Array), 1);
  });

  it('scrolls to the turnaround tile when its slot reports an error, not for the portrait', () => {
    const item = character();
    const { rerenderWith } = renderCard({ item });
    const strip = screen.getByTestId('asset-media-strip');
    const scrollTo = vi.fn();
    Object.assign(strip, { scrollTo });
    Object.defineProperty(strip, 'clientWidth', { value: 200, configurable: true });
    const turnaround = strip.querySelector<HTMLElement>('[data-slot="three-view"]')!;
    Object.defineProperty(turnaround, 'offsetLeft', { value: 170, configurable: true });
    Object.defineProperty(turnaround, 'offsetWidth', { value: 160, configurable: true });

    act(() => rerenderWith({ slotErrors: new Map([[assetSlotKey('character', 'main', item.name), '生成失败']]) }));
    expect(scrollTo).not.toHaveBeenCalled();

    act(() => rerenderWith({ slotErrors: new Map([[assetSlotKey('character', 'three-view', item.name), '任务超时']]) }));
    expect(scrollTo).toHaveBeenCalledWith({ left: 130, behavior: 'smooth' });
    expect(screen.getByText('任务超时')).toBeInTheDocument();
  });
});

describe('details and source block', () => {
  it('shows a wardrobe range and reason, and opens the source asset of a redraw target', async () => {
    const onOpenSource = vi.fn();
    const source = character({ id: 'source-character-0', name: '林月（原片）', description: '' });
    renderCard({
      item: character({
        id: 'wardrobe-0',
        kind: 'wardrobe',
        name: '林月-套装1',
        raw: { from_sc: 'EP01_SC02', to_sc: 'EP01_SC05', clothing: '红色嫁衣' },
      }),
      sourceItem: source,
      onOpenSource,
    });
    expect(screen.getByText('EP01_SC02–EP01_SC05')).toBeInTheDocument();
    expect(screen.getByText('暂无换装原因')).toBeInTheDocument();
    expect(screen.getByText('红色嫁衣')).toBeInTheDocument();
    expect(screen.getByText('换装三视图')).toBeInTheDocument();
    expect(screen.getByText('暂无描述')).toBeInTheDocument();
    await userEvent.setup().click(screen.getByTitle('编辑原片资产 林月（原片）'));
    expect(onOpenSource).toHaveBeenCalledWith(source);
  });

  it('titles a scene by its group, shows its area and type, and regenerates with one button (English)', async () => {
    const regenerateImage = vi.fn();
    const item = character({
      id: 'scene-0',
      kind: 'scene',
      name: '医馆内堂',
      subtitle: '室内',
      raw: { name: '医馆内堂', group: '医馆', status: '白天' },
      imagePath: 'assets/scenes/医馆内堂.png',
      cardLocationText: '出现位置：3 个分片',
    });
    renderCard({ item, actions: { regenerateImage } }, 'en-US');
    expect(screen.getByRole('heading', { name: '医馆' })).toBeInTheDocument();
    expect(screen.getByText('Area: 医馆内堂')).toBeInTheDocument();
    expect(screen.getByText('室内（白天）')).toBeInTheDocument();
    expect(screen.getByText('3 个分片')).toBeInTheDocument();
    expect(screen.getByText('Asset Image')).toBeInTheDocument();
    expect(names(await menuEntries(/^More actions/))).toEqual(['Merge Scene', 'Upload Reference', 'Delete Scene']);
    await userEvent.setup().click(screen.getByRole('button', { name: 'Regenerate the asset image of 医馆内堂' }));
    expect(regenerateImage).toHaveBeenCalledWith(item);
  });
});

describe('names for assistive technology', () => {
  it.each([
    ['zh-CN', '换装'],
    ['en-US', 'Wardrobe'],
  ] as const)('names every button of a card and its kind icon, the wardrobe hanger included (%s)', (language, wardrobeKind) => {
    for (const kind of ['character', 'scene', 'prop', 'wardrobe'] as const) {
      const { unmount } = renderCard(
        { item: character({ id: `${kind}-0`, kind, referenceVideoPath: 'assets/v.mp4', raw: { name: '林月' } }), onEdit: () => {} },
        language,
      );
      for (const button of screen.getAllByRole('button')) expect(button).toHaveAccessibleName();
      if (kind === 'wardrobe') expect(screen.getByRole('img', { name: wardrobeKind })).toBeInTheDocument();
      unmount();
    }
  });
});
