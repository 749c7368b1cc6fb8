import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { toast } from 'sonner';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import type { Project } from '../../../services/projects';
import type { AssetCards } from '../data/loadAssets';
import { loadRunCards } from '../data/runCards';
import { fakeAssetStore } from '../../../test/assetStore';
import type { AssetPayloads } from '../model/items';
import { identify, images, page, redraw, voices } from './panelTestkit';
import { OperationsPanel, operationsPanelVariant, type OperationsPanelProps } from './OperationsPanel';

// The operations panel over plain control objects of the shapes the page's hooks return: the
// variants, the enablement it derives and the one-click run it drives.

const REDRAW = '转绘模式';

const project = (patch: Partial<Project> = {}): Project => ({
  id: 'p-1',
  projectName: '项目',
  projectType: '精品模式',
  projectMode: '',
  videoResolution: { width: 1920, height: 1080, aspectRatio: '16:9' },
  style: { name: '' },
  scriptLanguage: '中文',
  redrawTarget: '赛博朋克',
  redrawStylePrompt: '霓虹',
  characterReferenceImageMode: '',
  projectPath: '/p/1',
  createdAt: '',
  updatedAt: '',
  ...patch,
});

const filled = (name: string): AssetPayloads => ({ characters: { characters: [{ name }] }, sets: {}, props: {} });
const empty = (): AssetPayloads => ({ characters: {}, sets: {}, props: {} });

function props(patch: Partial<OperationsPanelProps> = {}): OperationsPanelProps {
  return {
    project: project(),
    sectionId: 'premium-pipeline-assets',
    images: images(),
    identify: identify(),
    redraw: redraw(),
    voices: voices(),
    page: page(),
    ...patch,
  };
}

function renderPanel(panelProps: OperationsPanelProps, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  const view = render(
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      <OperationsPanel {...panelProps} />
    </UiLanguageProvider>,
  );
  const rerender = (next: OperationsPanelProps) =>
    view.rerender(
      <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
        <OperationsPanel {...next} />
      </UiLanguageProvider>,
    );
  return { ...view, rerender };
}

const deferred = <T,>() => {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
};

const group = (name: string) => screen.getByRole('group', { name });

beforeAll(() => {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => undefined;
  Element.prototype.scrollIntoView ??= () => undefined;
});

afterEach(() => vi.restoreAllMocks());

describe('the panel variant', () => {
  it.each([
    ['a pipeline project in the pipeline section', '精品模式', 'premium-pipeline-assets', 'pipeline'],
    ['a pipeline project in the reference-image section', '精品模式', 'reference-image-new-assets', 'reference'],
    ['a redraw project in any assets section', REDRAW, 'premium-pipeline-assets', 'redraw'],
    ['a redraw project with spaces around its type', ` ${REDRAW} `, 'reference-image-new-assets', 'redraw'],
    ['another section', '精品模式', 'premium-pipeline-storyboard', null],
  ])('%s', (_name, projectType, sectionId, variant) => {
    expect(operationsPanelVariant({ projectType }, sectionId)).toBe(variant);
  });

  it('draws the compact bar of three groups in the pipeline section', async () => {
    const user = userEvent.setup();
    const panel = props({ voices: voices({ missingHint: '阿明 等 2 个有台词角色缺少音色。' }) });
    renderPanel(panel);
    expect(screen.getByTestId('operations-pipeline')).toBeInTheDocument();
    const identifyGroup = group('识别资产');
    expect(within(identifyGroup).getByRole('button', { name: '识别全部' })).toBeEnabled();
    expect(within(identifyGroup).getByRole('checkbox', { name: '保留已识别' })).toBeChecked();
    const imageGroup = group('图片');
    expect(within(imageGroup).getByRole('combobox', { name: '图片模型' })).toHaveTextContent('图像一号');
    expect(within(imageGroup).getByRole('checkbox', { name: '跳过已有' })).toBeChecked();
    const voiceGroup = group('音色');
    expect(within(voiceGroup).getByText('上传自有音色，或生成音色。')).toBeInTheDocument();
    expect(within(voiceGroup).getByText('阿明 等 2 个有台词角色缺少音色。')).toBeInTheDocument();
    await user.click(within(voiceGroup).getByRole('button', { name: '处理音色' }));
    expect(panel.voices.openDialog).toHaveBeenCalledOnce();

    await user.click(within(identifyGroup).getByRole('button', { name: '单类识别' }));
    await user.click(await screen.findByRole('menuitem', { name: '识别场景' }));
    expect(panel.identify.identify).toHaveBeenCalledWith('scene');
    await user.click(within(imageGroup).getByRole('button', { name: '单类生成' }));
    expect((await screen.findAllByRole('menuitem')).map((item) => item.textContent)).toEqual([
      '生角色主图',
      '生角色三视图',
      '生场景图',
      '生道具图',
      '生换装图',
    ]);
    await user.click(screen.getByRole('menuitem', { name: '生道具图' }));
    expect(panel.images.generate).toHaveBeenCalledWith('prop');
    // No tabs and no one-click box outside redraw projects.
    expect(screen.queryByRole('tab')).toBeNull();
    expect(screen.queryByRole('button', { name: '开始生成' })).toBeNull();
  });

  it('draws three step boxes in the reference-image section, with the main-only entries', async () => {
    const user = userEvent.setup();
    renderPanel(props({ sectionId: 'reference-image-new-assets', project: project({ characterReferenceImageMode: 'main_only' }) }));
    expect(screen.getByTestId('operations-reference')).toBeInTheDocument();
    const first = group('第一步：识别主体');
    expect(within(first).getByRole('checkbox', { name: '保留已识别主体' })).toBeInTheDocument();
    await user.click(within(first).getByRole('button', { name: '单独识别' }));
    expect((await screen.findAllByRole('menuitem')).map((item) => item.textContent)).toEqual(['识别角色', '识别场景', '识别道具']);
    await user.keyboard('{Escape}');
    const second = group('第二步：生成图片');
    expect(within(second).getByRole('checkbox', { name: '跳过已存在图像' })).toBeInTheDocument();
    await user.click(within(second).getByRole('button', { name: '单独生成' }));
    expect((await screen.findAllByRole('menuitem')).map((item) => item.textContent)).toEqual([
      '生角色图',
      '生场景图',
      '生道具图',
      '生换装图',
    ]);
    await user.keyboard('{Escape}');
    expect(within(group('第三步：确定音色')).getByRole('button', { name: '处理音色' })).toBeInTheDocument();
  });

  it('offers a redraw project the one-click box first and its steps on the second tab', async () => {
    const user = userEvent.setup();
    const panel = props({ project: project({ projectType: REDRAW }), redraw: redraw({ targetSelection: 'scene' }) });
    renderPanel(panel);
    expect(screen.getByRole('tab', { name: '一键生成' })).toHaveAttribute('aria-selected', 'true');
    const box = group('一键生成');
    expect(within(box).getByText('点击一键生成后，自动执行下面的四步。')).toBeInTheDocument();
    expect(
      within(box)
        .getAllByRole('progressbar')
        .map((bar) => bar.getAttribute('aria-label')),
    ).toEqual(['生成原片资产', '生成目标资产', '生成资产图片', '生成音色']);
    expect(within(box).getByRole('checkbox', { name: '跳过已完成步骤' })).toBeChecked();

    await user.click(screen.getByRole('tab', { name: '逐步生成' }));
    const step = group('第一步：资产处理');
    expect(within(step).getByText('先生成原片资产，再按转绘目标重新生成资产信息。')).toBeInTheDocument();
    expect(within(step).getByRole('combobox', { name: '原片资产类型' })).toHaveTextContent('全部');
    expect(within(step).getByRole('combobox', { name: '目标资产类型' })).toHaveTextContent('场景');
    await user.click(within(step).getByRole('button', { name: '生成原片资产' }));
    expect(panel.redraw.extractSource).toHaveBeenCalledWith('all');
    await user.click(within(step).getByRole('button', { name: '生成目标场景' }));
    expect(panel.redraw.generateTarget).toHaveBeenCalledWith('scene');
    expect(group('第二步：生成图片')).toBeInTheDocument();
    expect(group('第三步：确定音色')).toBeInTheDocument();
  });

  it('speaks English where the interface does', () => {
    renderPanel(props({ project: project({ projectType: REDRAW }) }), 'en-US');
    expect(screen.getByRole('tab', { name: 'One-click generation' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Start generating' })).toBeEnabled();
    expect(screen.getByRole('checkbox', { name: 'Skip completed steps' })).toBeChecked();
  });
});

describe('the panel controls', () => {
  it.each<[string, Partial<OperationsPanelProps>]>([
    ['a busy action', { page: page({ busyAction: true }) }],
    ['images being generated', { page: page({ imagesGenerating: true }) }],
    ['a source extraction of the project', { redraw: redraw({ extractionRunning: true }) }],
  ])('"开始生成" is disabled during %s', (_name, patch) => {
    renderPanel(props({ project: project({ projectType: REDRAW }), ...patch }));
    expect(screen.getByRole('button', { name: '开始生成' })).toBeDisabled();
  });

  it('shows the stops while they are pending and locks what the controls lock', () => {
    renderPanel(
      props({
        images: images({ canGenerate: false, settingsLocked: true, stopVisible: true, stopPending: true }),
        identify: identify({ canIdentify: () => false, stopVisible: true, stopping: true }),
        voices: voices({ generating: true }),
        page: page({ busyAction: true }),
      }),
    );
    expect(within(group('识别资产')).getByRole('button', { name: '停止中' })).toBeDisabled();
    expect(within(group('识别资产')).getByRole('button', { name: '识别全部' })).toBeDisabled();
    expect(within(group('识别资产')).getByRole('button', { name: '单类识别' })).toBeDisabled();
    const imageGroup = group('图片');
    expect(within(imageGroup).getByRole('button', { name: '停止中...' })).toBeDisabled();
    expect(within(imageGroup).getByRole('button', { name: '生成全部' })).toBeDisabled();
    expect(within(imageGroup).getByRole('checkbox', { name: '跳过已有' })).toBeDisabled();
    expect(within(imageGroup).getByRole('combobox', { name: '图片模型' })).toBeDisabled();
    expect(within(group('音色')).getByRole('button', { name: '处理音色' })).toBeDisabled();
  });

  it('reaches the tooltips from the keyboard', async () => {
    const user = userEvent.setup();
    renderPanel(props());
    const info = within(group('音色')).getByRole('button', { name: '关于音色生成' });
    while (document.activeElement !== info) await user.tab();
    expect(await screen.findByRole('tooltip')).toHaveTextContent('利用 Seed Audio 模型，通过角色图片生成音色');
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('tooltip')).toBeNull());
    const keepTip = '再次识别时，同类同名主体保留已有结果，只追加新识别出的主体';
    const keep = within(group('识别资产')).getByRole('button', { name: keepTip });
    while (document.activeElement !== keep) await user.tab({ shift: true });
    expect(await screen.findByRole('tooltip')).toHaveTextContent(keepTip);
  });

  it('tells a missing model, and stops a running batch', async () => {
    const user = userEvent.setup();
    const loading = images({ models: { ...images().models, isLoading: true, chosenKey: undefined } });
    const { rerender } = renderPanel(props({ images: loading }));
    expect(screen.getByRole('combobox', { name: '图片模型' })).toHaveTextContent('正在获取模型');
    const running = images({ models: { ...images().models, chosenKey: undefined }, stopVisible: true });
    rerender(props({ images: running }));
    expect(screen.getByRole('combobox', { name: '图片模型' })).toHaveTextContent('模型配置未加载');
    await user.click(within(group('图片')).getByRole('button', { name: '停止' }));
    expect(running.stop).toHaveBeenCalledOnce();
  });
});

describe('the one-click run from the panel', () => {
  const fresh = (patch: Partial<AssetCards> = {}): AssetCards => ({
    project: project({ projectType: REDRAW }),
    assets: [],
    payloads: empty(),
    sourceAssets: [],
    sourcePayloads: empty(),
    ...patch,
  });

  it('locks the tabs and the button while it runs, shows the bars, and unlocks at the end', async () => {
    const user = userEvent.setup();
    const imageRun = deferred<boolean>();
    const readCards = vi.fn(async () => fresh({ payloads: filled('阿明'), sourcePayloads: filled('小明') }));
    const panel = props({
      project: project({ projectType: REDRAW }),
      page: page({ readCards }),
      images: images({ generate: vi.fn(() => imageRun.promise) }),
    });
    renderPanel(panel);
    await user.click(screen.getByRole('button', { name: '开始生成' }));

    const runningButton = await screen.findByRole('button', { name: '生成中...' });
    expect(runningButton).toBeDisabled();
    expect(screen.getByRole('tab', { name: '一键生成' })).toBeDisabled();
    expect(screen.getByRole('tab', { name: '逐步生成' })).toBeDisabled();
    expect(screen.getByRole('checkbox', { name: '跳过已完成步骤' })).toBeDisabled();
    const state = (label: string) => screen.getByRole('progressbar', { name: label }).closest('li')?.getAttribute('data-step-state');
    await waitFor(() => expect(state('生成资产图片')).toBe('running'));
    expect(state('生成原片资产')).toBe('success');
    expect(state('生成目标资产')).toBe('success');
    expect(screen.getByRole('progressbar', { name: '生成资产图片' })).toHaveAttribute('aria-valuenow', '45');
    expect(panel.redraw.extractSource).not.toHaveBeenCalled();
    expect(panel.images.generate).toHaveBeenCalledWith('all', expect.objectContaining({ skipExisting: true }));

    imageRun.resolve(true);
    await waitFor(() => expect(screen.getByRole('button', { name: '开始生成' })).toBeEnabled());
    expect(state('生成资产图片')).toBe('success');
    expect(state('生成音色')).toBe('success');
    expect(screen.getByRole('tab', { name: '逐步生成' })).toBeEnabled();
  });

  // The run reads the project's files through the failing readers when each step starts.
  const onDisk = (files: Record<string, string>) => {
    const store = Object.assign(fakeAssetStore(files), { get: async () => project({ projectType: REDRAW }) });
    return { store, readCards: () => loadRunCards({ store, projectId: 'p-1', language: 'zh' }) };
  };
  const redrawFiles = {
    'redraw/source_assets/step1_out.json': JSON.stringify({ characters: [{ name: '小明' }] }),
    'assets/script/step1_out.json': JSON.stringify({ characters: [{ name: '阿明' }, { name: '阿红' }] }),
    'assets/characters/voices/阿红.wav': 'voice',
  };

  it('voices the characters that have no voice on disk when the voice step starts', async () => {
    const user = userEvent.setup();
    const { readCards } = onDisk(redrawFiles);
    const generateVoices = vi.fn(async () => undefined);
    renderPanel(props({ project: project({ projectType: REDRAW }), page: page({ readCards }), voices: voices({ generateVoices }) }));
    await user.click(screen.getByRole('button', { name: '开始生成' }));
    await waitFor(() => expect(generateVoices).toHaveBeenCalledTimes(1));
    expect(generateVoices).toHaveBeenCalledWith([expect.objectContaining({ name: '阿明' })], true);
  });

  it('a folder that cannot be listed stops the run before any step, naming it', async () => {
    const user = userEvent.setup();
    const warning = vi.spyOn(toast, 'warning').mockImplementation(() => 0);
    const { store, readCards } = onDisk(redrawFiles);
    store.failing.add('assets/characters/voices');
    const panel = props({ project: project({ projectType: REDRAW }), page: page({ readCards }) });
    renderPanel(panel);
    await user.click(screen.getByRole('button', { name: '开始生成' }));
    await waitFor(() => expect(warning).toHaveBeenCalledTimes(1));
    expect(warning.mock.calls[0][0]).toMatch(/^资产文件无法读取，一键生成已停止：.*assets\/characters\/voices/);
    expect(screen.getByRole('progressbar', { name: '生成原片资产' }).closest('li')).toHaveAttribute('data-step-state', 'error');
    expect(panel.redraw.extractSource).not.toHaveBeenCalled();
    expect(panel.redraw.generateTarget).not.toHaveBeenCalled();
    expect(panel.images.generate).not.toHaveBeenCalled();
  });

  it('opens only the style-prompt dialog when the project has no style prompt', async () => {
    const user = userEvent.setup();
    const readCards = vi.fn(async () => fresh({ project: project({ projectType: REDRAW, redrawStylePrompt: '' }) }));
    const panel = props({ project: project({ projectType: REDRAW }), page: page({ readCards }) });
    renderPanel(panel);
    await user.click(screen.getByRole('button', { name: '开始生成' }));
    const dialog = await screen.findByRole('dialog', { name: '尚未生成风格提示词' });
    expect(within(dialog).getByText('请先在转绘页面生成风格提示词，再执行一键生成。')).toBeInTheDocument();
    for (const bar of screen.getAllByRole('progressbar', { hidden: true }))
      expect(bar.closest('li')).toHaveAttribute('data-step-state', 'pending');
    expect(panel.redraw.extractSource).not.toHaveBeenCalled();
    await user.click(within(dialog).getByRole('button', { name: '确定' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.getByRole('button', { name: '开始生成' })).toBeEnabled();
  });

  it('warns of an empty redraw target and marks the target bar red', async () => {
    const user = userEvent.setup();
    const warning = vi.spyOn(toast, 'warning').mockImplementation(() => 0);
    const readCards = vi.fn(async () => fresh({ project: project({ projectType: REDRAW, redrawTarget: '' }) }));
    renderPanel(props({ project: project({ projectType: REDRAW }), page: page({ readCards }) }));
    await user.click(screen.getByRole('button', { name: '开始生成' }));
    await waitFor(() => expect(warning).toHaveBeenCalledWith('请先填写转绘目标'));
    const target = screen.getByRole('progressbar', { name: '生成目标资产' });
    expect(target.closest('li')).toHaveAttribute('data-step-state', 'error');
    expect(target).toHaveAttribute('aria-valuetext', '失败');
    expect(screen.getByRole('progressbar', { name: '生成资产图片' }).closest('li')).toHaveAttribute('data-step-state', 'pending');
  });
});
