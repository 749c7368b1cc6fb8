import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, render, renderHook, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { projectFileNotThere, type Project, type ProjectInput } from '../../services/projects';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { extractSourceAssets } from '../assets';
import type { WorkspaceSection } from '../workspace';
import type { RedrawNotices } from './data/context';
import { beginRedrawJob } from './data/runtime';
import { useVideoImportSection } from './useVideoImportSection';
import type { VideoImportDeps } from './videoImportDeps';
import { VideoImportSection } from './VideoImportSection';

// The video import section as the workspace hosts it, over the fake shell (project files, media
// commands, the native open dialog, the project update): the target card and its edit page, the
// import buttons with the long-video notice, the workflow button, the lock shared with every
// other job of the project, and the runs it hands the user's choices to.

const ROOT = '/home/u/QuorVel/projects/rd';

let projectCounter = 0;
const newProject = (fields: Partial<Project> = {}): Project => ({
  id: `rd-${++projectCounter}`,
  projectName: '原片重制',
  projectType: '转绘模式',
  projectMode: '剧情模式',
  videoResolution: { width: 854, height: 480, aspectRatio: '16:9' },
  style: { name: 'Ink' },
  scriptLanguage: '中文剧本',
  redrawTarget: '西班牙语，真人风格',
  redrawStylePrompt: '写实光影，西班牙街景',
  characterReferenceImageMode: '',
  projectPath: ROOT,
  createdAt: '2024-05-01 10:00:00',
  updatedAt: '2024-05-01 10:00:00',
  ...fields,
});

const SECTION: WorkspaceSection = {
  id: 'redraw-video-import',
  title: '视频导入',
  componentKey: 'redraw-video-import-tab',
  icon: '🎞',
  description: '',
  tips: ['', ''],
  textKey: 'projects.sections.redraw.videoImport',
};

type Language = 'zh-CN' | 'en-US';

const TEXTS = {
  'zh-CN': {
    edit: '修改转绘目标',
    pageTitle: '修改转绘目标与风格提示词',
    saveAndRegenerate: '修改并重新生成提示词',
    editPrompt: '修改风格提示词',
    save: '保存',
    back: '返回',
    fillTarget: '请先填写转绘目标',
    files: '选择视频文件',
    folder: '选择视频文件夹',
    pickTitle: '选择转绘视频',
    filter: '视频文件',
    longTitle: '视频时长超过5分钟',
    longMessage: '检测到 2 个视频时长超过5分钟。确认后将按每5分钟自动拆分，再继续导入。',
    confirm: '确定',
    start: '开始视频分析',
    targetLabel: '转绘目标',
    promptLabel: '风格提示词',
  },
  'en-US': {
    edit: 'Edit redraw target',
    pageTitle: 'Edit redraw target and style prompt',
    saveAndRegenerate: 'Save and regenerate prompt',
    editPrompt: 'Edit style prompt',
    save: 'Save',
    back: 'Back',
    fillTarget: 'Enter the redraw target first',
    files: 'Choose video files',
    folder: 'Choose video folder',
    pickTitle: 'Choose redraw videos',
    filter: 'Video files',
    longTitle: 'Videos longer than 5 minutes',
    longMessage: '2 videos are longer than 5 minutes. After you confirm they are split into 5-minute pieces and the import continues.',
    confirm: 'OK',
    start: 'Start video analysis',
    targetLabel: 'Redraw target',
    promptLabel: 'Style prompt',
  },
} as const;

let shell: FakeShell;
/** Project files by relative folder. */
let folders: Record<string, string[]>;
let fileTexts: Record<string, string>;
/** Answers of the native open dialog, in order. */
let picks: (string | string[] | null)[];
let notices: Record<keyof RedrawNotices, string[]>;

const notStubbed = async (): Promise<never> => {
  throw new Error('not part of this test');
};

function fakeDeps(overrides: Partial<VideoImportDeps> = {}): VideoImportDeps {
  return {
    runVideoImport: notStubbed,
    scanFolderForImport: notStubbed,
    deleteEpisode: notStubbed,
    saveVideoOrder: notStubbed,
    runDialogueAnalysis: notStubbed,
    runVideoUnderstanding: notStubbed,
    runAnalysisWorkflow: notStubbed,
    saveTargetAndRegenerate: notStubbed,
    saveStylePrompt: notStubbed,
    notices: {
      success: (text) => notices.success.push(text),
      info: (text) => notices.info.push(text),
      warning: (text) => notices.warning.push(text),
      error: (text) => notices.error.push(text),
    },
    ...overrides,
  };
}

/** A promise the test settles. */
function gate() {
  let open: () => void = () => {};
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { opened, open };
}

const videoListings = () => shell.callsOf('list_project_files').filter((call) => call.relativeDir === 'redraw/videos').length;

beforeEach(() => {
  folders = { 'redraw/videos': ['EP01.mp4', 'EP02.mp4'] };
  fileTexts = {};
  picks = [];
  notices = { success: [], info: [], warning: [], error: [] };
  shell = installFakeShell()
    .answer('app_log', null)
    .answer('list_project_files', (args) => [...(folders[String(args.relativeDir)] ?? [])])
    .answer('read_project_text_file', (args) => {
      const text = fileTexts[String(args.relativePath)];
      if (text === undefined) throw projectFileNotThere(String(args.relativePath));
      return text;
    })
    .answer('write_project_text_file', true)
    .answer('media_get_file_modified_time_ms', 1000)
    .answer('media_get_video_metadata', { width: 854, height: 480, duration: 65, fileSizeBytes: 1_048_576, frameRate: 25 })
    .answer('plugin:dialog|open', () => (picks.length > 0 ? picks.shift() : null))
    .answer('update_project', (args) => ({ ...(args.input as ProjectInput), id: args.projectId, updatedAt: '2024-05-02 10:00:00' }));
});

afterEach(() => shell.uninstall());

function providers(language: Language) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const i18n = createI18n(language);
  return function Providers({ children }: { children: ReactNode }) {
    return (
      <QueryClientProvider client={client}>
        <UiLanguageProvider i18n={i18n} initialLanguage={language}>
          {children}
        </UiLanguageProvider>
      </QueryClientProvider>
    );
  };
}

function renderSection(project: Project, deps: VideoImportDeps, language: Language = 'zh-CN') {
  const Providers = providers(language);
  return render(
    <Providers>
      <VideoImportSection project={project} section={SECTION} screen={{ kind: 'redraw-video-import' }} stamps={{}} deps={deps} />
    </Providers>,
  );
}

async function ready(project: Project, deps: VideoImportDeps, language: Language = 'zh-CN') {
  const view = renderSection(project, deps, language);
  await waitFor(() => expect(videoListings()).toBeGreaterThan(0));
  await waitFor(() =>
    expect(screen.getByTestId('workflow-count')).toHaveTextContent(language === 'zh-CN' ? '将分析 2 集视频' : 'Will analyse 2 episode(s)'),
  );
  return { view, user: userEvent.setup() };
}

const button = (name: string) => screen.getByRole('button', { name });

describe.each(['zh-CN', 'en-US'] as const)('in %s', (language) => {
  const text = TEXTS[language];

  it('edits the target: a blank one is refused, the prompt stays read-only until its edit is asked for', async () => {
    const stylePrompts: string[] = [];
    const deps = fakeDeps({
      saveStylePrompt: async (request) => {
        stylePrompts.push(request.prompt);
        return { ...request.project, redrawStylePrompt: request.prompt.trim() };
      },
    });
    const project = newProject();
    const { user } = await ready(project, deps, language);
    expect(screen.getByTestId('redraw-target')).toHaveTextContent('西班牙语，真人风格');
    expect(screen.getByTestId('style-prompt')).toHaveTextContent('写实光影，西班牙街景');

    await user.click(button(text.edit));
    expect(screen.getByRole('heading', { name: text.pageTitle })).toBeInTheDocument();
    expect(screen.getByText('project_config.json / redrawTarget + redrawStylePrompt')).toBeInTheDocument();
    const target = screen.getByRole('textbox', { name: text.targetLabel });
    await user.clear(target);
    await user.type(target, '   ');
    await user.click(button(text.saveAndRegenerate));
    expect(notices.warning).toEqual([text.fillTarget]);

    const prompt = screen.getByRole<HTMLTextAreaElement>('textbox', { name: text.promptLabel });
    expect(prompt).toHaveAttribute('readonly');
    await user.type(prompt, 'x');
    expect(prompt.value).toBe('写实光影，西班牙街景');
    expect(screen.queryByRole('button', { name: text.save })).toBeNull();

    await user.click(button(text.editPrompt));
    expect(prompt).not.toHaveAttribute('readonly');
    await user.type(prompt, '，黄昏');
    await user.click(button(text.save));
    await waitFor(() => expect(prompt).toHaveAttribute('readonly'));
    expect(stylePrompts).toEqual(['写实光影，西班牙街景，黄昏']);

    await user.click(button(text.back));
    expect(screen.getByTestId('style-prompt')).toHaveTextContent('写实光影，西班牙街景，黄昏');
  });

  it('asks about long videos: its one button goes on, closing it imports nothing', async () => {
    const answers: boolean[] = [];
    const imported: (readonly string[])[] = [];
    const deps = fakeDeps({
      runVideoImport: async (request) => {
        const proceed = await request.confirmLongVideos(2);
        answers.push(proceed);
        if (!proceed) return { kind: 'declined' };
        imported.push(request.paths);
        return { kind: 'imported', count: 3 };
      },
    });
    picks = [['/src/第一集.mov', '/src/第二集.mp4'], '/src/第三集.mkv'];
    const { user } = await ready(newProject(), deps, language);

    await user.click(button(text.files));
    const dialog = await screen.findByRole('dialog', { name: text.longTitle });
    expect(dialog).toHaveTextContent(text.longMessage);
    await user.click(button(text.confirm));
    await waitFor(() => expect(answers).toEqual([true]));
    expect(imported).toEqual([['/src/第一集.mov', '/src/第二集.mp4']]);
    expect(screen.queryByRole('dialog')).toBeNull();
    const options = shell.callsOf('plugin:dialog|open')[0].options as Record<string, unknown>;
    expect(options).toMatchObject({ title: text.pickTitle, multiple: true, directory: false });
    expect(options.filters).toEqual([
      { name: text.filter, extensions: ['mp4', 'mov', 'm4v', 'mkv', 'avi', 'webm', 'wmv', 'flv', 'mpeg', 'mpg'] },
    ]);

    await user.click(button(text.files));
    await screen.findByRole('dialog', { name: text.longTitle });
    await user.keyboard('{Escape}');
    await waitFor(() => expect(answers).toEqual([true, false]));
    expect(imported).toHaveLength(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('the redraw target', () => {
  it('generates with the task number shown, and the prompt update starts from the record the target update returned', async () => {
    const generation = gate();
    const promptRequests: Project[] = [];
    const deps = fakeDeps({
      saveTargetAndRegenerate: async (request) => {
        const withTarget = await request.updateProject({ ...request.project, redrawTarget: request.target }, request.project);
        request.onGenerating?.('T-42');
        await generation.opened;
        return request.updateProject({ ...withTarget, redrawStylePrompt: '墨西哥城，电影质感' }, withTarget);
      },
      saveStylePrompt: async (request) => {
        promptRequests.push(request.project);
        return request.updateProject({ ...request.project, redrawStylePrompt: request.prompt.trim() }, request.project);
      },
    });
    const project = newProject();
    const { user } = await ready(project, deps);
    await user.click(button('修改转绘目标'));
    const target = screen.getByRole('textbox', { name: '转绘目标' });
    await user.clear(target);
    await user.type(target, '墨西哥西语，真人风格');
    await user.click(button('修改并重新生成提示词'));

    expect(await screen.findByText('TaskNo: T-42')).toBeInTheDocument();
    expect(button('修改并重新生成提示词')).toBeDisabled();
    expect(button('修改风格提示词')).toBeDisabled();
    expect(target).toBeDisabled();

    generation.open();
    const prompt = screen.getByRole<HTMLTextAreaElement>('textbox', { name: '风格提示词' });
    await waitFor(() => expect(prompt.value).toBe('墨西哥城，电影质感'));
    expect(screen.queryByText('TaskNo: T-42')).toBeNull();

    await user.click(button('修改风格提示词'));
    await user.type(prompt, '，夜景');
    await user.click(button('保存'));
    await waitFor(() => expect(promptRequests).toHaveLength(1));
    // The section's own prop is still the record it was opened with: the request must not be.
    expect(promptRequests[0]).toMatchObject({ redrawTarget: '墨西哥西语，真人风格', redrawStylePrompt: '墨西哥城，电影质感' });
    const inputs = shell.callsOf('update_project').map((call) => call.input as ProjectInput);
    expect(inputs.map((input) => [input.redrawTarget, input.redrawStylePrompt])).toEqual([
      ['墨西哥西语，真人风格', '写实光影，西班牙街景'],
      ['墨西哥西语，真人风格', '墨西哥城，电影质感'],
      ['墨西哥西语，真人风格', '墨西哥城，电影质感，夜景'],
    ]);
  });

  it('warns when the project has no target yet', async () => {
    renderSection(newProject({ redrawTarget: '', redrawStylePrompt: '' }), fakeDeps());
    expect(await screen.findByText('请先设置转绘目标')).toBeInTheDocument();
    expect(screen.queryByTestId('style-prompt')).toBeNull();
  });
});

describe('importing and the lock', () => {
  it('locks both import buttons and the workflow while another job of the project runs', async () => {
    const project = newProject();
    const { user } = await ready(project, fakeDeps());
    const job = beginRedrawJob(project.id, 'analysis')!;
    for (const name of ['选择视频文件', '选择视频文件夹', '开始视频分析']) await waitFor(() => expect(button(name)).toBeDisabled());
    expect(screen.getByRole('checkbox', { name: '跳过已完成步骤' })).toBeDisabled();
    await user.click(button('选择视频文件'));
    expect(shell.callsOf('plugin:dialog|open')).toEqual([]);
    act(() => job.finish());
    for (const name of ['选择视频文件', '选择视频文件夹', '开始视频分析']) expect(button(name)).toBeEnabled();
  });

  it("locks importing, not the workflow, while the project's source assets are being identified", async () => {
    const project = newProject();
    const { user } = await ready(project, fakeDeps());
    const listing = gate();
    const quiet = () => undefined;
    const extraction = extractSourceAssets('all', {
      store: {
        listProjectFiles: async () => {
          await listing.opened;
          return [];
        },
        readProjectTextFile: async () => '',
        writeProjectTextFile: async () => true,
      },
      projectId: project.id,
      sectionId: 'assets',
      project,
      status: { running: quiet, success: quiet, warning: quiet, error: quiet },
      notify: { success: quiet, info: quiet, warning: quiet, error: quiet },
    });
    await waitFor(() => expect(button('选择视频文件')).toBeDisabled());
    expect(button('选择视频文件夹')).toBeDisabled();
    expect(button('开始视频分析')).toBeEnabled();
    await user.click(button('选择视频文件夹'));
    expect(shell.callsOf('plugin:dialog|open')).toEqual([]);
    listing.open();
    await act(() => extraction);
    await waitFor(() => expect(button('选择视频文件')).toBeEnabled());
  });

  it('a running import keeps the section locked after it is left and shown again, and reloads the list when it ends', async () => {
    const importing = gate();
    const deps = fakeDeps({
      runVideoImport: async (request) => {
        const job = beginRedrawJob(request.projectId, 'import')!;
        await importing.opened;
        request.onEpisodesAdded?.();
        job.finish();
        return { kind: 'imported', count: 1 };
      },
    });
    picks = ['/src/一.mp4'];
    const project = newProject();
    const { view, user } = await ready(project, deps);
    await user.click(button('选择视频文件'));
    await waitFor(() => expect(button('选择视频文件')).toBeDisabled());
    view.unmount();

    const listingsBefore = videoListings();
    await ready(project, deps);
    expect(button('选择视频文件')).toBeDisabled();
    expect(button('选择视频文件夹')).toBeDisabled();
    folders['redraw/videos'] = ['EP01.mp4', 'EP02.mp4', 'EP03.mp4'];
    importing.open();
    await waitFor(() => expect(button('选择视频文件')).toBeEnabled());
    await waitFor(() => expect(videoListings()).toBeGreaterThan(listingsBefore + 1));
  });

  it('imports the videos found in a chosen folder; no folder or nothing found imports nothing', async () => {
    const scanned: string[] = [];
    const imported: (readonly string[])[] = [];
    const deps = fakeDeps({
      scanFolderForImport: async (_context, folder) => {
        scanned.push(folder);
        return folder === '/empty' ? null : [`${folder}/a.mp4`, `${folder}/b.mov`];
      },
      runVideoImport: async (request) => {
        imported.push(request.paths);
        return { kind: 'imported', count: 2 };
      },
    });
    picks = [null, '/empty', '/videos'];
    const { user } = await ready(newProject(), deps);
    for (let i = 0; i < 3; i += 1) {
      await user.click(button('选择视频文件夹'));
      await waitFor(() => expect(shell.callsOf('plugin:dialog|open')).toHaveLength(i + 1));
    }
    await waitFor(() => expect(imported).toEqual([['/videos/a.mp4', '/videos/b.mov']]));
    expect(scanned).toEqual(['/empty', '/videos']);
    expect(shell.callsOf('plugin:dialog|open')[0].options).toMatchObject({ title: '扫描视频文件夹', directory: true });
  });
});

describe('the analysis workflow', () => {
  it('counts what it would analyse, follows "skip completed" and is off with nothing to do', async () => {
    folders = {
      'redraw/videos': ['EP01.mp4', 'EP02.mp4', 'EP03.mp4'],
      'redraw/asr': ['EP01.json'],
      'redraw/analysis': ['EP01.json'],
      'redraw/source_shot': ['source_shot_EP01.json'],
    };
    const runs: { names: string[]; skip: boolean }[] = [];
    const deps = fakeDeps({
      runAnalysisWorkflow: async (request) => {
        runs.push({ names: request.episodes.map((e) => e.fileName), skip: request.skipCompleted });
        return { kind: 'done', failed: 0 };
      },
    });
    const project = newProject();
    const view = renderSection(project, deps);
    const user = userEvent.setup();
    expect(await screen.findByText('将分析 2 集视频')).toBeInTheDocument();
    await user.click(screen.getByRole('checkbox', { name: '跳过已完成步骤' }));
    expect(screen.getByTestId('workflow-count')).toHaveTextContent('将重新分析全部 3 集视频');
    await user.click(button('开始视频分析'));
    await waitFor(() => expect(runs).toEqual([{ names: ['EP01.mp4', 'EP02.mp4', 'EP03.mp4'], skip: false }]));
    view.unmount();

    folders = {};
    renderSection(newProject(), deps);
    await waitFor(() => expect(videoListings()).toBeGreaterThan(1));
    expect(await screen.findByText('将分析 0 集视频')).toBeInTheDocument();
    expect(button('开始视频分析')).toBeDisabled();
  });
});

describe('the section state', () => {
  it('chooses the first episode, reads its source shot, fills metadata and keeps the choice across a reorder', async () => {
    folders = {
      'redraw/videos': ['EP01.mp4', 'EP02.mp4'],
      'redraw/source_shot': ['source_shot_EP01.json', 'source_shot_EP02.json'],
    };
    fileTexts = {
      'redraw/source_shot/source_shot_EP01.json': '{"shots":[1]}\n',
      'redraw/source_shot/source_shot_EP02.json': '不是 JSON 的原片分镜',
    };
    const deps = fakeDeps({
      saveVideoOrder: async () => {
        folders['redraw/videos'] = ['EP01.mp4', 'EP02.mp4'];
        folders['redraw/source_shot'] = ['source_shot_EP01.json', 'source_shot_EP02.json'];
        fileTexts = {
          'redraw/source_shot/source_shot_EP01.json': '不是 JSON 的原片分镜',
          'redraw/source_shot/source_shot_EP02.json': '{"shots":[1]}\n',
        };
        return {
          kind: 'saved',
          count: 2,
          renames: new Map([
            ['EP02.mp4', 'EP01.mp4'],
            ['EP01.mp4', 'EP02.mp4'],
          ]),
        };
      },
    });
    const project = newProject();
    const { result } = renderHook(() => useVideoImportSection({ project, section: SECTION, deps }), { wrapper: providers('zh-CN') });
    await waitFor(() => expect(result.current.sourceShot).toEqual({ loading: false, value: { shots: [1] } }));
    expect(result.current.episode?.fileName).toBe('EP01.mp4');
    await waitFor(() => expect(result.current.episodes.map((e) => e.duration)).toEqual([65, 65]));

    act(() => result.current.choose('EP02.mp4'));
    await waitFor(() => expect(result.current.sourceShot).toEqual({ loading: false, value: '不是 JSON 的原片分镜' }));

    let saved = false;
    await act(async () => {
      saved = await result.current.saveOrder(['EP02.mp4', 'EP01.mp4']);
    });
    expect(saved).toBe(true);
    expect(result.current.episode?.fileName).toBe('EP01.mp4');
    await waitFor(() => expect(result.current.sourceShot).toEqual({ loading: false, value: '不是 JSON 的原片分镜' }));
  });

  it("shows a stage's file as soon as the run reports it, before the reload", async () => {
    const stage = gate();
    const deps = fakeDeps({
      runDialogueAnalysis: async (request) => {
        const job = beginRedrawJob(request.projectId, 'analysis')!;
        request.onFilesPresent(request.episode.fileName, { asr: true });
        await stage.opened;
        job.finish();
        return { kind: 'done', failed: 0 };
      },
    });
    const project = newProject();
    const { result } = renderHook(() => useVideoImportSection({ project, section: SECTION, deps }), { wrapper: providers('zh-CN') });
    await waitFor(() => expect(result.current.episode?.fileName).toBe('EP01.mp4'));
    const listings = videoListings();
    let run: Promise<void> = Promise.resolve();
    act(() => {
      run = result.current.analyseDialogue();
    });
    await waitFor(() => expect(result.current.files).toEqual({ asr: true, analysis: false, sourceShot: false }));
    expect(result.current.analysisFiles.get('EP02.mp4')).toEqual({ asr: false, analysis: false, sourceShot: false });
    expect(videoListings()).toBe(listings);
    stage.open();
    await act(() => run);
    await waitFor(() => expect(videoListings()).toBe(listings + 1));
  });
});
