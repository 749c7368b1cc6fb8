import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider, type UiLanguage } from '../../../i18n';
import type { ImageAutoOptions } from '../../../services/cloud-tasks';
import { createFakeTaskApi } from '../../../services/cloud-tasks/testing/fakeTaskApi';
import type { Project } from '../../../services/projects';
import { installFakeShell, type FakeShell } from '../../../shell/testing';
import { forgetAssetImageModels, resetImageState, type AssetImageStore } from '../data/images';
import type { AssetCards, CachedAssetsPage } from '../data/loadAssets';
import { loadRunCards } from '../data/runCards';
import { fakeAssetStore } from '../../../test/assetStore';
import type { AssetItem } from '../model/items';
import { getAssetsActivity, resetAssetsActivity } from '../model/registries';
import { useAssetImages } from '../useAssetImages';
import { OperationsPanel } from './OperationsPanel';
import { identify, page, redraw, voices } from './panelTestkit';

// The image group over the hook: models from the cloud configuration (fake task API), batches
// drawn by a fake image client into an in-memory store, and the buttons' states along a run.

const PROJECT: Project = {
  id: 'p-1',
  projectName: 'x',
  projectType: '精品流程-流水线模式',
  projectMode: '',
  videoResolution: { width: 1920, height: 1080, aspectRatio: '16:9' },
  style: { name: 'Real', description: '真人写实' },
  scriptLanguage: '中文剧本',
  redrawTarget: '',
  redrawStylePrompt: '',
  characterReferenceImageMode: 'main_and_three_view',
  projectPath: '/home/u/projects/p-1',
  createdAt: '',
  updatedAt: '',
};

const character: AssetItem = {
  id: 'character-林夏-0',
  kind: 'character',
  name: '林夏',
  subtitle: '',
  description: '',
  raw: { name: '林夏' },
  payloadIndex: 0,
  imagePath: '',
  threeViewImagePath: '',
  referenceVideoPath: '',
  referenceVideoThumbnailPath: '',
  referenceVideoIsLocal: false,
  voicePath: '',
  cardLocationText: '',
};

const MODELS = [{ code: 'seed', title: 'Seedream', value: { service: 'seedream', taskCode: 'runninghub_seed' } }];

let shell: FakeShell;
let submitted: { options: ImageAutoOptions; resolve(url: string): void }[];
let said: string[];
const notify = {
  info: (text: string) => void said.push(`info:${text}`),
  warning: (text: string) => void said.push(`warning:${text}`),
  success: (text: string) => void said.push(`success:${text}`),
  error: (text: string) => void said.push(`error:${text}`),
};

function setUp(items: unknown[] = MODELS) {
  const api = createFakeTaskApi().route('GET', /^\/client\/config-items/, () => ({ body: { code: 200, msg: 'ok', data: items } }));
  vi.stubGlobal('fetch', api.fetch);
  shell = installFakeShell()
    .answer('app_log', null)
    .answer('quorvel_get_base_url', api.baseUrl)
    .answer('quorvel_auth_get_state', { token: 't', userInfo: null });
  submitted = [];
}

const store: AssetImageStore = {
  listProjectFiles: async () => [],
  copyLocalFileToProject: async (_p, _s, target) => target,
  deleteProjectFiles: async () => 0,
  downloadFile: async (_p, path) => path,
};

const client = async () => ({
  image_auto_generate: (options: ImageAutoOptions) => new Promise<string>((resolve) => submitted.push({ options, resolve })),
});

/** What the page shows: 林夏 without pictures unless given. */
function Harness({
  project,
  shown = character,
  readCards,
}: {
  project: Project;
  shown?: AssetItem;
  readCards?: () => Promise<AssetCards>;
}) {
  const data: CachedAssetsPage = {
    project,
    assets: [shown],
    payloads: { characters: {}, sets: {}, props: {} },
    sourceAssets: [],
    sourcePayloads: { characters: {}, sets: {}, props: {} },
  };
  const controls = useAssetImages({
    projectId: project.id,
    section: { id: 'premium-pipeline-assets', title: '资产生成' },
    project,
    data,
    reload: async () => undefined,
    readCards: readCards ?? (async () => ({ ...data, assets: [character] })),
    store,
    client,
    notify,
  });
  return (
    <OperationsPanel
      project={project}
      sectionId="premium-pipeline-assets"
      images={controls}
      identify={identify()}
      redraw={redraw()}
      voices={voices()}
      page={page({ projectId: project.id })}
    />
  );
}

function renderBar(project: Project = PROJECT, language: UiLanguage = 'zh-CN', extra: Omit<Parameters<typeof Harness>[0], 'project'> = {}) {
  const queries = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={queries}>
      <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
        <Harness project={project} {...extra} />
      </UiLanguageProvider>
    </QueryClientProvider>,
  );
}

beforeEach(() => {
  said = [];
  resetAssetsActivity();
  resetImageState();
  forgetAssetImageModels();
});

afterEach(() => {
  shell?.uninstall();
  vi.unstubAllGlobals();
});

describe("the panel's picture controls over their hook", () => {
  it('runs "生成全部" with the chosen model; "停止" shows, then reads "停止中..." until the run ends', async () => {
    setUp();
    const user = userEvent.setup();
    renderBar();
    const generateAll = screen.getByRole('button', { name: '生成全部' });
    await waitFor(() => expect(screen.getByRole('combobox', { name: '图片模型' })).toHaveTextContent('Seedream'));
    expect(generateAll).toBeEnabled();
    expect(screen.queryByRole('button', { name: '停止' })).toBeNull();

    await user.click(generateAll);
    await waitFor(() => expect(submitted).toHaveLength(1));
    expect(submitted[0].options).toMatchObject({
      service_name: 'seedream',
      task_code: 'runninghub_seed',
      output_filename: 'assets/characters/林夏.jpg',
    });
    expect(generateAll).toHaveAttribute('aria-busy', 'true');
    await user.click(screen.getByRole('button', { name: '停止' }));
    expect(screen.getByRole('button', { name: '停止中...' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '生成全部' })).toBeDisabled();

    submitted[0].resolve('https://cdn.test/a.png');
    await waitFor(() => expect(screen.queryByRole('button', { name: /停止/ })).toBeNull());
    // The turnaround waiting on the main image was never submitted.
    expect(submitted).toHaveLength(1);
    expect(getAssetsActivity(PROJECT.id, 'premium-pipeline-assets')).toBeUndefined();
    expect(screen.getByRole('button', { name: '生成全部' })).toBeEnabled();
  });

  // The project on disk: 林夏 in the list; the page loaded her picture, deleted since.
  const disk = () => {
    const files = fakeAssetStore({ 'assets/script/step1_out.json': JSON.stringify({ characters: [{ name: '林夏' }] }) });
    const pageStore = Object.assign(files, { get: async () => PROJECT });
    return { files, readCards: () => loadRunCards({ store: pageStore, projectId: PROJECT.id, language: 'zh' }) };
  };
  const shownWithPicture = { ...character, imagePath: 'assets/characters/林夏.png' };

  it('"跳过已有" skips by the pictures on disk when the run starts, not by the cards shown', async () => {
    setUp();
    const user = userEvent.setup();
    const { readCards } = disk();
    renderBar(PROJECT, 'zh-CN', { shown: shownWithPicture, readCards });
    await waitFor(() => expect(screen.getByRole('button', { name: '生成全部' })).toBeEnabled());
    await user.click(screen.getByRole('button', { name: '生成全部' }));
    await waitFor(() => expect(submitted).toHaveLength(1));
    expect(submitted[0].options.output_filename).toBe('assets/characters/林夏.jpg');
    // Then her turnaround, from the new main picture.
    submitted[0].resolve('https://cdn.test/a.png');
    await waitFor(() => expect(submitted).toHaveLength(2));
    submitted[1].resolve('https://cdn.test/b.png');
    await waitFor(() => expect(screen.queryByRole('button', { name: /停止/ })).toBeNull());
  });

  it('a picture folder that cannot be listed when the run starts sends nothing and is named', async () => {
    setUp();
    const user = userEvent.setup();
    const { files, readCards } = disk();
    files.failing.add('assets/characters');
    renderBar(PROJECT, 'zh-CN', { shown: shownWithPicture, readCards });
    await waitFor(() => expect(screen.getByRole('button', { name: '生成全部' })).toBeEnabled());
    await user.click(screen.getByRole('button', { name: '生成全部' }));
    await waitFor(() => expect(said).toHaveLength(1));
    expect(said[0]).toMatch(/^error:资产文件无法读取，未生成资产图：.*assets\/characters/);
    expect(submitted).toEqual([]);
    expect(getAssetsActivity(PROJECT.id, 'premium-pipeline-assets')).toBeUndefined();
  });

  it('the "单类生成" menu: main-only projects read "生角色图" and have no turnaround entry', async () => {
    setUp();
    const user = userEvent.setup();
    renderBar({ ...PROJECT, characterReferenceImageMode: 'main_only' });
    await waitFor(() => expect(screen.getByRole('button', { name: /单类生成/ })).toBeEnabled());
    await user.click(screen.getByRole('button', { name: /单类生成/ }));
    const entries = screen.getAllByRole('menuitem').map((entry) => entry.textContent);
    expect(entries).toEqual(['生角色图', '生场景图', '生道具图', '生换装图']);
  });

  it('an empty model list says so and nothing may start', async () => {
    setUp([]);
    renderBar(PROJECT, 'en-US');
    expect(await screen.findByRole('alert')).toHaveTextContent('Image model configuration is empty.');
    expect(screen.getByRole('button', { name: 'Generate all' })).toBeDisabled();
    expect(screen.getByRole('checkbox', { name: 'Skip existing' })).toBeChecked();
  });
});
