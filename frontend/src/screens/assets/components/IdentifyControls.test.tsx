import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import type { Project } from '../../../services/projects';
import { createWorkspaceTaskRegistry, type WorkspaceTaskRegistry } from '../../../services/workspace-tasks';
import type { DesignOperation, DesignRequest } from '../data/identify';
import type { CachedAssetsPage } from '../data/loadAssets';
import { resetSourceAssetProgress } from '../data/redrawAssets';
import { resetAssetsActivity, updateAssetsActivity } from '../model/registries';
import { fakeAssetStore, writesOf, type FakeAssetStore } from '../../../test/assetStore';
import { useIdentification } from '../useIdentification';
import { useRedrawAssets } from '../useRedrawAssets';
import { IdentifyControlsBar } from './IdentifyControlsBar';
import { RedrawAssetControls } from './RedrawAssetControls';

// The identification bar and the redraw asset step over their hooks, an in-memory project and a
// cloud operation the test answers.

const SECTION = { id: 'premium-pipeline-assets', title: '资产生成' };

const project = (projectType: string): Project =>
  ({
    id: 'p-3',
    projectName: 'P',
    projectType,
    scriptLanguage: '中文剧本',
    redrawTarget: '水墨',
    redrawStylePrompt: '水墨风',
  }) as unknown as Project;

function pendingOperation() {
  const calls: { request: DesignRequest; resolve(reply: string): void }[] = [];
  const operation: DesignOperation = (request) => new Promise<string>((resolve) => calls.push({ request, resolve }));
  return { operation, calls };
}

interface HarnessProps {
  store: FakeAssetStore;
  registry: WorkspaceTaskRegistry;
  operation: DesignOperation;
  record: Project;
  data?: CachedAssetsPage | null;
  reload?: () => Promise<unknown>;
}

function IdentifyHarness({ store, registry, operation, record, reload = async () => null }: HarnessProps) {
  const controls = useIdentification({
    projectId: 'p-3',
    section: SECTION,
    project: record,
    data: null,
    reload,
    store,
    operation,
    registry,
  });
  return <IdentifyControlsBar controls={controls} />;
}

function RedrawHarness({ store, registry, operation, record, data = null, reload = async () => null }: HarnessProps) {
  const controls = useRedrawAssets({ projectId: 'p-3', section: SECTION, project: record, data, reload, store, operation, registry });
  return <RedrawAssetControls controls={controls} targetRunning={controls.targetRunning} />;
}

function renderIn(node: React.ReactNode, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  return render(
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      {node}
    </UiLanguageProvider>,
  );
}

beforeAll(() => {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => undefined;
  Element.prototype.scrollIntoView ??= () => undefined;
});

afterEach(() => {
  resetAssetsActivity();
  resetSourceAssetProgress();
});

describe('the identification bar', () => {
  it('"识别全部" runs, "停止" turns to "停止中" and nothing is written after the stop', async () => {
    const store = fakeAssetStore({ 'assets/pre_clipped/a_origin.txt': '剧本' });
    const registry = createWorkspaceTaskRegistry({ dispatch: () => undefined });
    const { operation, calls } = pendingOperation();
    const user = userEvent.setup();
    renderIn(<IdentifyHarness store={store} registry={registry} operation={operation} record={project('高级流水线')} />);

    expect(screen.queryByRole('button', { name: '停止' })).toBeNull();
    await user.click(screen.getByRole('button', { name: '识别全部' }));
    await waitFor(() => expect(calls).toHaveLength(3));
    expect(screen.getByRole('button', { name: '识别全部' })).toBeDisabled();
    await user.click(screen.getByRole('button', { name: '停止' }));
    expect(screen.getByRole('button', { name: '停止中' })).toBeDisabled();

    for (const call of calls) call.resolve(JSON.stringify({ characters: [{ name: '林月' }], sets: [], props: [] }));
    await waitFor(() => expect(screen.queryByRole('button', { name: /停止/ })).toBeNull());
    expect(writesOf(store)).toHaveLength(0);
    expect(screen.getByRole('button', { name: '识别全部' })).toBeEnabled();
  });

  it('one kind from the menu: the others stay free, "识别全部" waits; the keep box is on with its tooltip', async () => {
    const store = fakeAssetStore({ 'assets/pre_clipped/a_origin.txt': '剧本' });
    const registry = createWorkspaceTaskRegistry({ dispatch: () => undefined });
    const { operation, calls } = pendingOperation();
    const reload = vi.fn(async () => null);
    const user = userEvent.setup();
    renderIn(<IdentifyHarness store={store} registry={registry} operation={operation} record={project('高级流水线')} reload={reload} />);

    expect(screen.getByRole('checkbox', { name: '保留已识别' })).toBeChecked();
    expect(screen.getByRole('button', { name: '再次识别时，同类同名主体保留已有结果，只追加新识别出的主体' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '单类识别' }));
    await user.click(await screen.findByRole('menuitem', { name: '识别场景' }));
    await waitFor(() => expect(calls).toHaveLength(1));
    expect(calls[0].request.kind).toBe('scene');
    expect(screen.getByRole('button', { name: '识别全部' })).toBeDisabled();
    await user.click(screen.getByRole('button', { name: '单类识别' }));
    expect(await screen.findByRole('menuitem', { name: '识别场景' })).toHaveAttribute('aria-disabled', 'true');
    expect(screen.getByRole('menuitem', { name: '识别角色' })).not.toHaveAttribute('aria-disabled');
    await user.keyboard('{Escape}');

    calls[0].resolve(JSON.stringify({ sets: [{ name: '客栈' }] }));
    await waitFor(() => expect(screen.getByRole('button', { name: '识别全部' })).toBeEnabled());
    expect(writesOf(store).map((c) => c.args[1])).toEqual(['assets/script/sets.json']);
    expect(reload).toHaveBeenCalled();
  });

  it('waits in redraw projects and while pictures are generated', () => {
    const store = fakeAssetStore({});
    const registry = createWorkspaceTaskRegistry({ dispatch: () => undefined });
    const { operation } = pendingOperation();
    const { unmount } = renderIn(<IdentifyHarness store={store} registry={registry} operation={operation} record={project('转绘模式')} />);
    expect(screen.getByRole('button', { name: '识别全部' })).toBeDisabled();
    unmount();
    updateAssetsActivity('p-3', SECTION.id, (activity) => activity.generatingSlots.add('character:main:林月'));
    renderIn(<IdentifyHarness store={store} registry={registry} operation={operation} record={project('高级流水线')} />);
    expect(screen.getByRole('button', { name: '识别全部' })).toBeDisabled();
  });
});

describe('the redraw asset step', () => {
  it('extracts source assets, names the target button by kind, Chinese in an English interface too', async () => {
    const store = fakeAssetStore({ 'redraw/source_shot/source_shot_ep1.json': '{"shots":[]}' });
    const registry = createWorkspaceTaskRegistry({ dispatch: () => undefined });
    const { operation, calls } = pendingOperation();
    const reload = vi.fn(async () => null);
    const user = userEvent.setup();
    const data = {
      project: project('转绘模式'),
      assets: [],
      payloads: { characters: {}, sets: {}, props: {} },
      sourceAssets: [],
      sourcePayloads: { characters: { characters: [{ name: '阿青' }] }, sets: {}, props: {} },
    } as CachedAssetsPage;
    renderIn(
      <RedrawHarness store={store} registry={registry} operation={operation} record={project('转绘模式')} data={data} reload={reload} />,
      'en-US',
    );

    expect(screen.getByRole('combobox', { name: '原片资产类型' })).toHaveTextContent('全部');
    expect(screen.getByRole('button', { name: '生成目标资产' })).toBeEnabled();
    await user.click(screen.getByRole('combobox', { name: '目标资产类型' }));
    await user.click(await screen.findByRole('option', { name: '场景' }));
    // No source scenes yet.
    expect(screen.getByRole('button', { name: '生成目标场景' })).toBeDisabled();

    await user.click(screen.getByRole('button', { name: '生成原片资产' }));
    await waitFor(() => expect(calls).toHaveLength(3));
    expect(screen.getByRole('button', { name: '生成原片资产' })).toBeDisabled();
    expect(screen.getByRole('combobox', { name: '原片资产类型' })).toBeDisabled();
    for (const call of calls) call.resolve(JSON.stringify({ characters: [{ name: '阿青' }], sets: [{ name: '渡口' }], props: [] }));
    await waitFor(() => expect(screen.getByRole('button', { name: '生成原片资产' })).toBeEnabled());
    expect(
      Object.keys(store.files)
        .filter((p) => p.startsWith('redraw/source_assets/'))
        .sort(),
    ).toEqual(['redraw/source_assets/props.json', 'redraw/source_assets/sets.json', 'redraw/source_assets/step1_out.json']);
    expect(reload).toHaveBeenCalled();
  });

  it('both buttons wait outside redraw projects', () => {
    const { operation } = pendingOperation();
    renderIn(
      <RedrawHarness
        store={fakeAssetStore({})}
        registry={createWorkspaceTaskRegistry({ dispatch: () => undefined })}
        operation={operation}
        record={project('高级流水线')}
      />,
    );
    expect(screen.getByRole('button', { name: '生成原片资产' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '生成目标资产' })).toBeDisabled();
  });
});
