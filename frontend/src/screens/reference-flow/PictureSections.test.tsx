import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactNode } from 'react';
import { Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider, type UiLanguage } from '../../i18n';
import type { ImageAutoOptions } from '../../services/cloud-tasks';
import { createFakeTaskApi } from '../../services/cloud-tasks/testing/fakeTaskApi';
import type { Project } from '../../services/projects';
import { requestProjectCancellation } from '../../services/workspace-tasks';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { fakeAssetStore } from '../../test/assetStore';
import type { WorkspaceSection } from '../workspace';
import type { PictureEnv } from './data/pictures';
import { ReferenceImageShotsSection } from './ReferenceImageShotsSection';
import { ScenePropsSection } from './ScenePropsSection';

// Both picture sections over a tiny project in memory: one storyboard part with two shots, a
// scene-prop list in the scene-map form, one character picture and one location picture.

const ROOT = '/home/u/projects/rf-1';
const PROJECT: Project = {
  id: 'rf-1',
  projectName: '码头',
  projectType: '参考生图',
  projectMode: '',
  videoResolution: { width: 1280, height: 720, aspectRatio: '16:9' },
  style: { name: 'Ink', description: '水墨风' },
  scriptLanguage: '中文剧本',
  redrawTarget: '',
  redrawStylePrompt: '',
  characterReferenceImageMode: '',
  projectPath: ROOT,
  createdAt: '2024-05-01 10:00:00',
  updatedAt: '2024-05-01 10:00:00',
};
const section = (id: string, title: string): WorkspaceSection => ({
  id,
  title,
  componentKey: 'reference-to-image-tab',
  icon: '🖼',
  description: '',
  tips: ['', ''],
  textKey: 'projects.sections.referenceImage.pictures',
});
const PROPS_SECTION = section('reference-image-scene-props', '场景道具');
const SHOTS_SECTION = section('reference-image-storyboard-image', '分镜图');
const LIST = 'assets/script/scene_props_step1_part01.json';
const json = (value: unknown) => JSON.stringify(value, null, 2);

const projectFiles = () => ({
  'assets/script/voice_scenes_out_part01.json': json({
    scenes: [
      { scene_number: 'EP01_SC01', scene_description: '清晨码头', video_description: '远景', characters: ['阿青'] },
      { scene_number: 'EP01_SC02', scene_description: '夜里', characters: ['阿青'] },
    ],
  }),
  [LIST]: json({
    EP01_SC01: { scene: { name: '码头' }, characters: ['阿青'], props: [] },
    EP01_SC02: { scene: { name: '码头' }, characters: ['阿青'], props: [{ name: 'a/b', image_path: '../../outside.png' }] },
  }),
  'assets/characters/阿青.png': 'png',
  'assets/sceneandprops/scene_码头.png': 'png',
});

function memoryEnv(files: Record<string, string>, chatReply = '{"items":[]}') {
  const store = Object.assign(fakeAssetStore(files), {
    async downloadFile(_projectId: string, relativePath: string, url: string) {
      store.files[relativePath] = `from ${url}`;
      return relativePath;
    },
  });
  const images: ImageAutoOptions[] = [];
  const waiting: (() => void)[] = [];
  const env: PictureEnv = {
    store,
    client: async () => ({
      image_auto_generate: (options) => {
        images.push(options);
        return new Promise<string>((resolve) => waiting.push(() => resolve(`https://cdn.test/${images.length}.png`)));
      },
      submit_chat_text_result: async () => chatReply,
    }),
  };
  return { env, store, images, release: () => waiting.shift()?.() };
}

let shell: FakeShell;
let picked: string | null;

beforeEach(() => {
  picked = '/home/u/Pictures/lamp.webp';
  const api = createFakeTaskApi().route('GET', /^\/client\/config-items/, (request) => {
    const group = new URL(request.url).searchParams.get('group') ?? '';
    const models = [{ code: 'seed', title: '参考模型', value: { service: 'seedream', taskCode: 'ref_seed' } }];
    return { body: { code: 200, msg: 'ok', data: group.startsWith('ref_') ? models : [] } };
  });
  vi.stubGlobal('fetch', api.fetch);
  shell = installFakeShell()
    .answer('app_log', null)
    .answer('quorvel_get_base_url', api.baseUrl)
    .answer('quorvel_auth_get_state', { token: 'tok', userInfo: null })
    .answer('plugin:dialog|open', () => picked);
});

afterEach(() => {
  shell.uninstall();
  vi.unstubAllGlobals();
});

function wrap(language: UiLanguage, children: ReactNode) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
        {children}
        <Toaster />
      </UiLanguageProvider>
    </QueryClientProvider>,
  );
}

describe('scene and prop section', () => {
  it.each<[UiLanguage, string, string, string, string?]>([
    ['zh-CN', '2 个分镜｜1 个场景｜1 个道具｜1 个缺失引用', '缺失图片的分片：EP01', '道具：a/b', '上传'],
    ['en-US', '2 shots | 1 locations | 1 props | 1 missing references', 'Parts with missing images: EP01', 'Prop：a/b', 'Upload'],
  ])('shows the lists in %s; an AI-written path outside the folders counts as missing', async (language, summary, parts, label, upload) => {
    const { env } = memoryEnv(projectFiles());
    wrap(language, <ScenePropsSection project={PROJECT} section={PROPS_SECTION} screen={{ kind: 'scene-props' }} stamps={{}} env={env} />);
    const box = await screen.findByTestId('scene-props-summary');
    expect(box).toHaveTextContent(summary);
    expect(box).toHaveTextContent(parts);
    const second = screen.getByRole('article', { name: 'EP01_SC02' });
    expect(within(second).getByText(label)).toBeInTheDocument();
    expect(within(second).getByRole('button', { name: `${upload} ${label}` })).toBeEnabled();
    expect(screen.getByRole('button', { name: language === 'zh-CN' ? '停止生成' : 'Stop' })).toBeDisabled();
  });

  it('an upload copies the picture to the prop file and records it, keeping the scene-map form', async () => {
    const { env, store } = memoryEnv(projectFiles());
    wrap('zh-CN', <ScenePropsSection project={PROJECT} section={PROPS_SECTION} screen={{ kind: 'scene-props' }} stamps={{}} env={env} />);
    const second = await screen.findByRole('article', { name: 'EP01_SC02' });
    await userEvent.click(within(second).getByRole('button', { name: '上传 道具：a/b' }));
    await waitFor(() => expect(screen.getByRole('article', { name: 'EP01_SC02' })).toHaveTextContent('引用完整'));
    expect(store.files['assets/sceneandprops/prop_a_b.png']).toBe('copy of /home/u/Pictures/lamp.webp');
    const written = JSON.parse(store.files[LIST]) as Record<string, { props: { image_path: string }[] }>;
    expect(Object.keys(written)).toEqual(['EP01_SC01', 'EP01_SC02']);
    expect(written.EP01_SC02.props[0].image_path).toBe('assets/sceneandprops/prop_a_b.png');
    expect(store.files[LIST].endsWith('\n')).toBe(false);
  });
});

describe('scene and prop runs', () => {
  const renderProps = (env: PictureEnv) =>
    wrap('zh-CN', <ScenePropsSection project={PROJECT} section={PROPS_SECTION} screen={{ kind: 'scene-props' }} stamps={{}} env={env} />);

  it('a recognition answer that is no shot list shows the error box and leaves the list as it was', async () => {
    const files = projectFiles();
    const { env, store } = memoryEnv(files, '好的，我来分析');
    renderProps(env);
    await screen.findByTestId('scene-props-summary');
    await userEvent.click(screen.getByRole('checkbox', { name: '覆盖已识别的场景和道具' }));
    await userEvent.click(screen.getByRole('button', { name: '开始识别' }));
    await screen.findByText('场景道具识别失败');
    expect(screen.getAllByRole('alert').some((box) => box.textContent?.includes('JSON'))).toBe(true);
    expect(store.files[LIST]).toBe(files[LIST]);
    expect(screen.getByRole('button', { name: '开始识别' })).toBeEnabled();
  });

  it('in English a recognition answer without a shot list says so in English', async () => {
    const files = projectFiles();
    const { env, store } = memoryEnv(files, '{"note":"无法识别"}');
    wrap('en-US', <ScenePropsSection project={PROJECT} section={PROPS_SECTION} screen={{ kind: 'scene-props' }} stamps={{}} env={env} />);
    await screen.findByTestId('scene-props-summary');
    await userEvent.click(screen.getByRole('checkbox', { name: 'Overwrite recognised scenes and props' }));
    await userEvent.click(screen.getByRole('button', { name: 'Start recognition' }));
    await screen.findByText('Scene and prop recognition failed');
    expect(screen.getAllByRole('alert').map((box) => box.textContent)).toContain('The recognition result is not a valid shot list');
    expect(store.files[LIST]).toBe(files[LIST]);
  });

  it('draws the missing prop with only stop enabled meanwhile, then records it', async () => {
    const { env, store, images, release } = memoryEnv(projectFiles());
    renderProps(env);
    await screen.findByText('待生成 1 个资产。');
    await waitFor(() => expect(screen.getByRole('combobox', { name: '生图模型' })).toHaveTextContent('参考模型'));
    await userEvent.click(screen.getByRole('button', { name: '开始生成' }));
    await waitFor(() => expect(images).toHaveLength(1));
    expect(screen.getByRole('status')).toHaveTextContent('正在生成道具「a/b」（1/1）');
    expect(screen.getByRole('button', { name: '停止生成' })).toBeEnabled();
    for (const name of ['开始识别', '开始生成', '上传 道具：a/b']) expect(screen.getByRole('button', { name })).toBeDisabled();
    expect(images[0].prompt).toBe('道具：a/b\n生成参考生图项目中的道具资产，主体清晰，细节完整。');
    expect(images[0].output_filename).toBe('assets/sceneandprops/prop_a_b.png');
    release();
    await screen.findByText('场景道具图片生成完成');
    await waitFor(() => expect(screen.getByRole('article', { name: 'EP01_SC02' })).toHaveTextContent('引用完整'));
    expect(store.files['assets/sceneandprops/prop_a_b.png']).toBe('from https://cdn.test/1.png');
  });
  it('belongs to the workspace: a section mounted again shows the run, its stop reaches it and no second starts', async () => {
    const files = projectFiles();
    files[LIST] = json({
      EP01_SC01: { scene: { name: '码头' }, characters: ['阿青'], props: [{ name: '灯' }] },
      EP01_SC02: { scene: { name: '码头' }, characters: ['阿青'], props: [{ name: 'a/b' }] },
    });
    const { env, store, images, release } = memoryEnv(files);
    renderProps(env);
    await screen.findByText('待生成 2 个资产。');
    await waitFor(() => expect(screen.getByRole('combobox', { name: '生图模型' })).toHaveTextContent('参考模型'));
    await userEvent.click(screen.getByRole('button', { name: '开始生成' }));
    await waitFor(() => expect(images).toHaveLength(1));

    // Leaving the section keeps the run; coming back shows it, locked, with its stop.
    cleanup();
    renderProps(env);
    await screen.findByTestId('scene-props-summary');
    expect(screen.getByRole('status')).toHaveTextContent('正在生成道具「灯」（1/2）');
    expect(screen.getByRole('button', { name: '开始生成' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '开始识别' })).toBeDisabled();
    await userEvent.click(screen.getByRole('button', { name: '停止生成' }));
    expect(screen.getByRole('status')).toHaveTextContent('正在停止当前任务...');
    release();
    await waitFor(() => expect(screen.getByRole('status')).toHaveTextContent('已停止出图'));
    await waitFor(() => expect(screen.getByRole('button', { name: '开始生成' })).toBeEnabled());
    expect(images).toHaveLength(1);
    // The picture under way was kept and the section reloaded to show it.
    expect(store.files['assets/sceneandprops/prop_灯.png']).toBe('from https://cdn.test/1.png');
    expect(await screen.findByText('待生成 1 个资产。')).toBeInTheDocument();
  });
});

describe('shot picture section', () => {
  const renderShots = (language: UiLanguage, env: PictureEnv) =>
    wrap(
      language,
      <ReferenceImageShotsSection
        project={PROJECT}
        section={SHOTS_SECTION}
        screen={{ kind: 'reference-image-shots', assetMode: 'legacy' }}
        stamps={{}}
        env={env}
      />,
    );

  it.each<[UiLanguage, string, string, string, string?]>([
    ['zh-CN', '1. 当前分镜脚本集数：共1集；', '3. 分镜图统计：已生成：0 / 待生成：2', '参考图齐全'],
    ['en-US', '1. Storyboard episodes: 1 in all;', '3. Shot images: generated 0 / pending 2', 'All reference images present'],
  ])('shows the statistics and references in %s', async (language, episodes, pictures, complete) => {
    renderShots(language, memoryEnv(projectFiles()).env);
    const stats = await screen.findByTestId('shot-stats');
    expect(stats).toHaveTextContent(episodes);
    expect(stats).toHaveTextContent(pictures);
    await waitFor(() => expect(screen.getByRole('article', { name: 'EP01_SC01' })).toHaveTextContent(complete));
  });

  it('skips the shot with a missing reference, draws an unedited shot from its description, and writes no storyboard', async () => {
    const files = projectFiles();
    const { env, store, images, release } = memoryEnv(files);
    renderShots('zh-CN', env);
    const box = await screen.findByRole('textbox', { name: 'Prompt' });
    await waitFor(() => expect(screen.getByRole('combobox', { name: '生图模型' })).toHaveTextContent('参考模型'));
    expect(box).toHaveValue('清晨码头');
    // An edit belongs to its own shot: the other shot's box starts from its storyboard again.
    await userEvent.click(screen.getByRole('button', { name: /EP01_SC02/ }));
    expect(screen.getByRole('textbox', { name: 'Prompt' })).toHaveValue('夜里');
    await userEvent.type(screen.getByRole('textbox', { name: 'Prompt' }), '，改过');
    await userEvent.click(screen.getByRole('button', { name: /EP01_SC01/ }));
    expect(screen.getByRole('textbox', { name: 'Prompt' })).toHaveValue('清晨码头');
    await userEvent.click(screen.getByRole('button', { name: /EP01_SC02/ }));
    expect(screen.getByRole('textbox', { name: 'Prompt' })).toHaveValue('夜里，改过');

    await userEvent.click(screen.getByRole('button', { name: '开始生成' }));
    await waitFor(() => expect(images).toHaveLength(1));
    expect(screen.getByRole('button', { name: '停止生成' })).toBeEnabled();
    expect(screen.getByRole('button', { name: '开始生成' })).toBeDisabled();
    expect(images[0]).toMatchObject({
      mode: 'edit',
      width: 1280,
      height: 720,
      aspect_ratio: '16:9',
      service_name: 'seedream',
      task_code: 'ref_seed',
      output_filename: 'assets/env/EP01_SC01.png',
    });
    expect(images[0].image_paths).toEqual([`${ROOT}/assets/characters/阿青.png`, `${ROOT}/assets/sceneandprops/scene_码头.png`]);
    expect(images[0].prompt).toBe('水墨风，清晨码头，参考图：角色：阿青，场景：码头，【请你按照机位，只画出起始画面】远景');
    release();
    await waitFor(() => expect(store.files['assets/env/EP01_SC01.png']).toBe('from https://cdn.test/1.png'));
    await screen.findByText('已生成 1 张分镜图');
    const card = screen.getByRole('article', { name: 'EP01_SC01' });
    await waitFor(() =>
      expect(within(card).getByRole('img', { name: 'EP01_SC01' })).toHaveAttribute('src', expect.stringContaining('EP01_SC01.png')),
    );
    expect(images).toHaveLength(1);
    expect(store.calls.filter((call) => call.name === 'writeProjectTextFile')).toEqual([]);
  });

  it.each<[UiLanguage, string]>([
    ['zh-CN', '参考生图分镜读取失败'],
    ['en-US', 'Failed to read reference-to-image storyboard files'],
  ])('a storyboard that cannot be read shows the error box in %s', async (language, title) => {
    const files = projectFiles();
    files['assets/script/voice_scenes_out_part01.json'] = '{ not json';
    renderShots(language, memoryEnv(files).env);
    const box = await screen.findByRole('alert');
    expect(box).toHaveTextContent(title);
    expect(box.textContent?.length ?? 0).toBeGreaterThan(title.length);
  });

  it('closing the workspace stops the run after the shot under way; a new run starts afresh', async () => {
    const files = projectFiles();
    files[LIST] = json({ EP01_SC01: { scene: { name: '码头' } }, EP01_SC02: { scene: { name: '码头' } } });
    const { env, images, release } = memoryEnv(files);
    renderShots('en-US', env);
    await waitFor(() => expect(screen.getByRole('combobox', { name: 'Image model' })).toHaveTextContent('参考模型'));
    await userEvent.click(screen.getByRole('button', { name: 'Start generating' }));
    await waitFor(() => expect(images).toHaveLength(1));
    requestProjectCancellation(PROJECT.id);
    release();
    await screen.findByText('Shot image generation stopped', { selector: 'p' });
    expect(images).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Start generating' })).toBeEnabled();

    await userEvent.click(screen.getByRole('checkbox', { name: 'Skip existing images' }));
    await userEvent.click(screen.getByRole('button', { name: 'Start generating' }));
    await waitFor(() => expect(images).toHaveLength(2));
    release();
    await waitFor(() => expect(images).toHaveLength(3));
    release();
    await screen.findByText('Generated 2 shot images');
  });
  it('belongs to the workspace: shown again after leaving, and stopped by closing the workspace while away', async () => {
    const files = projectFiles();
    files[LIST] = json({ EP01_SC01: { scene: { name: '码头' } }, EP01_SC02: { scene: { name: '码头' } } });
    const { env, store, images, release } = memoryEnv(files);
    renderShots('zh-CN', env);
    await waitFor(() => expect(screen.getByRole('combobox', { name: '生图模型' })).toHaveTextContent('参考模型'));
    await userEvent.click(screen.getByRole('button', { name: '开始生成' }));
    await waitFor(() => expect(images).toHaveLength(1));

    cleanup();
    renderShots('zh-CN', env);
    await screen.findByTestId('shot-stats');
    expect(screen.getByRole('button', { name: '停止生成' })).toBeEnabled();
    expect(screen.getByRole('button', { name: '开始生成' })).toBeDisabled();
    expect(screen.getByRole('status')).toHaveTextContent('正在生成 EP01_SC01');

    // Away from the section, closing the workspace still reaches the run.
    cleanup();
    requestProjectCancellation(PROJECT.id);
    release();
    await waitFor(() => expect(store.files['assets/env/EP01_SC01.png']).toBe('from https://cdn.test/1.png'));
    renderShots('zh-CN', env);
    await waitFor(() => expect(screen.getByRole('button', { name: '开始生成' })).toBeEnabled());
    expect(images).toHaveLength(1);
  });
});
