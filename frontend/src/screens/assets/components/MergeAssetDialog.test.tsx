import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect, type ReactNode } from 'react';
import { Toaster } from 'sonner';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { installFakeShell, type FakeShell } from '../../../shell/testing';
import { projectFileNotThere } from '../../../services/projects';
import type { AssetItem } from '../model/items';
import { resetAssetsActivity } from '../model/registries';
import { testItem } from '../../../test/assetStore';
import type { AssetMutationInput, AssetRemoval } from '../mutations';
import { useAssetRemoval } from '../useAssetRemoval';
import { MergeAssetDialog } from './MergeAssetDialog';
import { SourceMergeDialog } from './SourceMergeDialog';

// The merge dialogs, and the deletion and merge entries of the cards through the page's hook over
// the fake shell's project commands (an in-memory project folder).

const PROJECT_PATH = '/home/u/QuorVel/projects/p-1';

const wrap = (children: ReactNode, language: 'zh-CN' | 'en-US' = 'zh-CN') => (
  <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
    {children}
    <Toaster />
  </UiLanguageProvider>
);

const character = (name: string, index: number, extra: Partial<AssetItem> = {}, raw: Record<string, unknown> = {}) =>
  testItem('character', { name, ...raw }, { subtitle: `${name}的副标题`, ...extra }, index);

beforeAll(() => {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => undefined;
  Element.prototype.scrollIntoView ??= () => undefined;
});

afterEach(() => {
  vi.restoreAllMocks();
  resetAssetsActivity();
});

describe('the merge dialog', () => {
  const card = character('林月', 0);
  const items = [
    card,
    character('周舟', 1, { description: '船夫' }),
    character('旁白', 2, {}, { is_system_narrator: true }),
    character('阿良', 3, { imagePath: 'assets/characters/阿良.png' }),
    testItem('prop', { name: '刀' }),
    testItem('wardrobe', { name: '林月' }),
  ];

  it('offers the other characters in natural Chinese order, the narrator left out, the first chosen; arrows move the choice', async () => {
    installFakeShell();
    const onMerge = vi.fn();
    const user = userEvent.setup();
    render(
      wrap(<MergeAssetDialog item={card} items={items} projectPath={PROJECT_PATH} onOpenChange={() => undefined} onMerge={onMerge} />),
    );
    const dialog = await screen.findByRole('dialog', { name: '合并角色' });
    expect(within(dialog).getByText('选择要把“林月”合并到哪个角色。合并后会替换相关引用。')).toBeInTheDocument();
    expect(within(dialog).getByText('共 2 个可选资产')).toBeInTheDocument();
    const group = within(dialog).getByRole('radiogroup', { name: '选择目标角色' });
    const radios = within(group).getAllByRole('radio');
    expect(radios.map((radio) => radio.closest('label')?.textContent)).toEqual([
      expect.stringContaining('阿良'),
      expect.stringContaining('周舟'),
    ]);
    expect(radios[0]).toBeChecked();
    // The first has a picture; the second shows the empty texts, and each its kind and subtitle.
    expect(radios[0].closest('label')?.querySelector('img')).not.toBeNull();
    expect(within(radios[1].closest('label') as HTMLElement).getByText('暂无缩略图')).toBeInTheDocument();
    expect(within(radios[0].closest('label') as HTMLElement).getByText('暂无简介')).toBeInTheDocument();
    expect(within(radios[1].closest('label') as HTMLElement).getByText('船夫')).toBeInTheDocument();
    expect(within(group).getAllByText('角色')).toHaveLength(2);
    expect(within(group).getByText('周舟的副标题')).toBeInTheDocument();
    expect(within(dialog).getByText('该操作会同步修改分镜脚本、场景道具、换装条目，并处理角色配音映射与相关参考图。')).toBeInTheDocument();

    await user.click(within(dialog).getByRole('button', { name: '合并' }));
    expect(onMerge).toHaveBeenLastCalledWith(items[3]);
    radios[0].focus();
    await user.keyboard('{ArrowDown}');
    expect(radios[1]).toBeChecked();
    await user.click(within(dialog).getByRole('button', { name: '合并' }));
    expect(onMerge).toHaveBeenLastCalledWith(items[1]);
  });

  it('says so when a scene or prop has nothing to merge into (English)', async () => {
    installFakeShell();
    const prop = testItem('prop', { name: '刀' });
    render(
      wrap(
        <MergeAssetDialog item={prop} items={[prop, card]} projectPath={PROJECT_PATH} onOpenChange={() => undefined} onMerge={vi.fn()} />,
        'en-US',
      ),
    );
    const dialog = await screen.findByRole('dialog', { name: 'Merge Prop' });
    expect(within(dialog).getByText('No target Prop to merge into')).toBeInTheDocument();
    expect(within(dialog).getByRole('button', { name: 'Merge' })).toBeDisabled();
  });
});

describe('the source merge dialog', () => {
  it('offers the other source items, the first chosen; none says so', async () => {
    installFakeShell();
    const onMerge = vi.fn();
    const item = testItem('prop', { name: '刀' });
    const others = [testItem('prop', { name: '剑' }, {}, 1), testItem('prop', { name: '枪' }, {}, 2)];
    const user = userEvent.setup();
    const { rerender } = render(
      wrap(<SourceMergeDialog item={item} candidates={others} onOpenChange={() => undefined} onMerge={onMerge} />),
    );
    const dialog = await screen.findByRole('dialog', { name: '合并原片道具' });
    expect(within(dialog).getByRole('combobox', { name: '目标原片资产' })).toHaveTextContent('剑');
    await user.click(within(dialog).getByRole('button', { name: '合并' }));
    expect(onMerge).toHaveBeenCalledWith(others[0]);
    rerender(wrap(<SourceMergeDialog item={item} candidates={[]} onOpenChange={() => undefined} onMerge={onMerge} />));
    expect(await screen.findByText('没有可合并的原片资产')).toBeInTheDocument();
  });
});

// ---- the page's hook --------------------------------------------------------------------------

function answerProject(shell: FakeShell, files: Record<string, string>, projectType = '高级流水线') {
  const disk = new Map(Object.entries(files));
  const namesIn = (dir: unknown, extension?: unknown) => {
    const prefix = `${String(dir)}/`;
    return [...disk.keys()]
      .filter((path) => path.startsWith(prefix) && !path.slice(prefix.length).includes('/'))
      .map((path) => path.slice(prefix.length))
      .filter((name) => !extension || name.toLowerCase().endsWith(`.${String(extension).toLowerCase()}`));
  };
  shell
    .answer('app_log', null)
    .answer('get_project', { id: 'p-1', projectType, projectPath: PROJECT_PATH })
    .answer('list_project_files', ({ relativeDir, extension }) => namesIn(relativeDir, extension))
    .answer(
      'read_project_text_file',
      ({ relativePath }) => disk.get(String(relativePath)) ?? Promise.reject(projectFileNotThere(String(relativePath))),
    )
    .answer('write_project_text_file', ({ relativePath, content }) => {
      disk.set(String(relativePath), String(content));
      return true;
    })
    .answer('delete_project_files', ({ relativePaths }) => {
      let n = 0;
      for (const path of relativePaths as string[]) if (disk.delete(path)) n += 1;
      return n;
    });
  return disk;
}

function Harness({
  input,
  confirm,
  onReady,
}: {
  input: AssetMutationInput;
  confirm(text: string): Promise<boolean>;
  onReady(removal: AssetRemoval): void;
}) {
  const removal = useAssetRemoval(input, { confirm });
  useEffect(() => {
    onReady(removal);
  });
  return <>{removal.dialogs}</>;
}

function mount(data: Pick<NonNullable<AssetMutationInput['data']>, 'assets' | 'sourceAssets'>, confirmAnswer = true, otherBusy = false) {
  const reload = vi.fn(async () => undefined);
  const onAssetMutationComplete = vi.fn();
  const confirm = vi.fn(async () => confirmAnswer);
  let removal: AssetRemoval | null = null;
  const input: AssetMutationInput = {
    projectId: 'p-1',
    section: { id: 'premium-pipeline-assets', title: '资产生成' },
    project: { projectPath: PROJECT_PATH } as AssetMutationInput['project'],
    data: {
      project: null,
      payloads: { characters: {}, sets: {}, props: {} },
      sourcePayloads: { characters: {}, sets: {}, props: {} },
      ...data,
    },
    language: 'zh',
    reload,
    load: async () => null,
    onAssetMutationComplete,
    chooseCategory: () => undefined,
    otherBusy,
  };
  render(wrap(<Harness input={input} confirm={confirm} onReady={(r) => (removal = r)} />));
  return { reload, onAssetMutationComplete, confirm, removal: () => removal as unknown as AssetRemoval };
}

describe('deleting and merging from the cards', () => {
  it('warns instead of opening a merge without targets', async () => {
    installFakeShell();
    const prop = testItem('prop', { name: '刀' });
    const source = testItem('prop', { name: '旧刀' }, { id: 'source-only-source-prop-旧刀-0' });
    const page = mount({ assets: [prop, testItem('scene', { name: '客厅' })], sourceAssets: [{ ...source, id: 'source-prop-旧刀-0' }] });
    act(() => page.removal().openMerge(prop));
    expect(await screen.findByText('没有可合并的目标道具')).toBeInTheDocument();
    act(() => page.removal().cardActions.mergeAsset?.(source));
    expect(await screen.findByText('没有可合并的原片资产')).toBeInTheDocument();
    act(() => page.removal().openMerge(testItem('character', { name: '旁白', is_system_narrator: true })));
    expect(await screen.findByText('旁白角色不可合并。')).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('merges a prop through the dialog, then reloads and reports the change', async () => {
    const shell = installFakeShell();
    const disk = answerProject(shell, {
      'assets/script/props.json': JSON.stringify({ props: [{ name: '刀' }, { name: '剑' }] }),
      'assets/script/voice_scenes_out_part01.json': JSON.stringify({ scenes: [{ props: ['刀'] }] }),
    });
    const from = testItem('prop', { name: '刀' }, {}, 0);
    const to = testItem('prop', { name: '剑' }, {}, 1);
    const page = mount({ assets: [from, to], sourceAssets: [] });
    const user = userEvent.setup();
    act(() => page.removal().cardActions.mergeKind?.(from));
    const dialog = await screen.findByRole('dialog', { name: '合并道具' });
    expect(within(dialog).getByRole('radio')).toBeChecked();
    await user.click(within(dialog).getByRole('button', { name: '合并' }));
    await waitFor(() => expect(page.onAssetMutationComplete).toHaveBeenCalledTimes(1));
    expect(page.reload).toHaveBeenCalled();
    expect(JSON.parse(disk.get('assets/script/props.json') ?? '')).toEqual({ props: [{ name: '剑' }] });
    expect(JSON.parse(disk.get('assets/script/voice_scenes_out_part01.json') ?? '')).toEqual({ scenes: [{ props: ['剑'] }] });
    expect(await screen.findByText('已将道具“刀”合并到“剑”')).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(page.removal().busy).toBe(false);
  });

  // The page's cards were loaded before another screen changed the lists: what an operation keeps
  // and takes along is read from the files when it runs.
  it('a merge keeps the names on disk now from the replacement, not only those the page shows', async () => {
    const shell = installFakeShell();
    const disk = answerProject(shell, {
      'assets/script/props.json': JSON.stringify({ props: [{ name: '刀' }, { name: '剑' }, { name: '刀疤' }] }),
      'assets/script/voice_scenes_out_part01.json': JSON.stringify({ scenes: [{ props: ['刀'], scene_description: '刀疤握刀' }] }),
    });
    const from = testItem('prop', { name: '刀' }, {}, 0);
    const to = testItem('prop', { name: '剑' }, {}, 1);
    const page = mount({ assets: [from, to], sourceAssets: [] });
    const user = userEvent.setup();
    act(() => page.removal().cardActions.mergeKind?.(from));
    await user.click(within(await screen.findByRole('dialog', { name: '合并道具' })).getByRole('button', { name: '合并' }));
    await waitFor(() => expect(page.onAssetMutationComplete).toHaveBeenCalledTimes(1));
    expect(JSON.parse(disk.get('assets/script/voice_scenes_out_part01.json') ?? '')).toEqual({
      scenes: [{ props: ['剑'], scene_description: '刀疤握剑' }],
    });
  });

  it('a redraw card is deleted with the source asset paired on disk now, which the page had not loaded', async () => {
    const shell = installFakeShell();
    const disk = answerProject(
      shell,
      {
        'assets/script/sets.json': JSON.stringify({ sets: [{ name: '客厅' }] }),
        'redraw/source_assets/sets.json': JSON.stringify({ sets: [{ name: '旧院' }, { name: '客厅' }] }),
      },
      '转绘模式',
    );
    const scene = testItem('scene', { name: '客厅' });
    const page = mount({ assets: [scene], sourceAssets: [] });
    act(() => page.removal().cardActions.deleteKind?.(scene));
    await waitFor(() => expect(page.onAssetMutationComplete).toHaveBeenCalledTimes(1));
    expect(JSON.parse(disk.get('assets/script/sets.json') ?? '')).toEqual({ sets: [] });
    expect(JSON.parse(disk.get('redraw/source_assets/sets.json') ?? '')).toEqual({ sets: [{ name: '旧院' }] });
  });

  it('says another change runs instead of ignoring the click', async () => {
    const shell = installFakeShell();
    const disk = answerProject(shell, { 'assets/script/props.json': JSON.stringify({ props: [{ name: '刀' }] }) });
    const prop = testItem('prop', { name: '刀' });
    const page = mount({ assets: [prop], sourceAssets: [] }, true, true);
    act(() => page.removal().cardActions.deleteKind?.(prop));
    expect(await screen.findByText('正在处理其他资产操作，请稍后再试。')).toBeInTheDocument();
    expect(page.confirm).not.toHaveBeenCalled();
    expect(JSON.parse(disk.get('assets/script/props.json') ?? '')).toEqual({ props: [{ name: '刀' }] });
  });

  it('a declined confirmation deletes nothing and reports no change', async () => {
    const shell = installFakeShell();
    const disk = answerProject(shell, { 'assets/script/props.json': JSON.stringify({ props: [{ name: '刀' }] }) });
    const prop = testItem('prop', { name: '刀' });
    const page = mount({ assets: [prop], sourceAssets: [] }, false);
    act(() => page.removal().cardActions.deleteKind?.(prop));
    await waitFor(() => expect(page.confirm).toHaveBeenCalledWith('确认删除道具“刀”吗？该操作会同时删除对应图片，且删除后不可恢复。'));
    await waitFor(() => expect(page.removal().busy).toBe(false));
    expect(JSON.parse(disk.get('assets/script/props.json') ?? '')).toEqual({ props: [{ name: '刀' }] });
    expect(page.onAssetMutationComplete).not.toHaveBeenCalled();
  });
});
