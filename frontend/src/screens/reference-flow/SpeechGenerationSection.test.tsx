import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider, type UiLanguage } from '../../i18n';
import { createFakeTaskApi, type FakeTaskApi } from '../../services/cloud-tasks/testing/fakeTaskApi';
import { projectFileNotThere, type Project } from '../../services/projects';
import { requestProjectCancellation } from '../../services/workspace-tasks';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import type { WorkspaceSection } from '../workspace';
import { SpeechGenerationSection } from './SpeechGenerationSection';

// The speech section over the fake shell (storyboards, the audio folder, downloads and deletes)
// and a fake cloud answering the synthesis: what is pending and who lacks a voice, a run that
// saves each line and drops the scene's older takes, failures in the error box, and a stop that
// lets the scene under way finish before a new run starts.

const PROJECT: Project = {
  id: 'rv-2',
  projectName: '雾港',
  projectType: '参考生图',
  projectMode: '解说模式',
  videoResolution: { width: 1080, height: 1920, aspectRatio: '9:16' },
  style: { name: 'Ink' },
  scriptLanguage: '中文剧本',
  redrawTarget: '',
  redrawStylePrompt: '',
  characterReferenceImageMode: '',
  projectPath: '/p/rv-2',
  createdAt: '2024-05-01 10:00:00',
  updatedAt: '2024-05-01 10:00:00',
};

const SECTION: WorkspaceSection = {
  id: 'reference-image-tts',
  title: '配音生成',
  componentKey: 'reference-to-image-tab',
  icon: '',
  description: '',
  tips: ['', ''],
  textKey: 'projects.sections.referenceImage.tts',
};

const MAPPING = 'assets/script/character_voice_mapping.json';

const scene = (id: string, role: string, line: string) => ({ scene_id: id, narrator_instructions: role, voice_content: line });

let shell: FakeShell;
let api: FakeTaskApi;
let files: Record<string, string>;
/** Synthesis answers held until released, in the order asked. */
let held: (() => void)[];
let holdSynthesis: boolean;

const listed = (dir: string) =>
  Object.keys(files)
    .filter((path) => path.startsWith(`${dir}/`) && !path.slice(dir.length + 1).includes('/'))
    .map((path) => path.slice(dir.length + 1));
const audios = () => listed('assets/audios').sort();
const spokenTexts = () => api.submissions().map((s) => String((s.inputParams as { text: string }).text));

beforeEach(() => {
  files = {
    'assets/script/voice_scenes_out_part01.json': JSON.stringify({
      chapters: [
        {
          scenes: [
            scene('EP01_SC01', '旁白', '夜色落下'),
            { ...scene('EP01_SC02', '', '起锚'), voice_role: 'Captain  Lan' },
            scene('EP01_SC03', '老周', '慢着'),
            scene('EP01_SC04', '旁白', ''),
          ],
        },
      ],
    }),
    'assets/script/voice_scenes_out_part02.json': JSON.stringify({ scenes: [scene('7', '旁白', '第二集开场')] }),
    'assets/script/voice_scenes_out_part02_split.json': JSON.stringify({ scenes: [scene('EP09_SC09', '旁白', '不是分镜')] }),
    [MAPPING]: JSON.stringify({
      character_voice_mapping: { 旁白: { voice_name: '旁白-女-星辰-保留情感', speed: 1.4 }, 'captain lan': { voice: '男声', speed: 0 } },
    }),
    'assets/audios/EP01_SC03_4.25s.wav': 'old',
  };
  held = [];
  holdSynthesis = false;
  api = createFakeTaskApi();
  let taskNo = 0;
  api.submit(async (request) => {
    taskNo += 1;
    const text = String((request.body as { inputParams: { text: string } }).inputParams.text);
    if (holdSynthesis) await new Promise<void>((resolve) => held.push(resolve));
    return {
      body: {
        code: 200,
        data: {
          taskNo: `T${taskNo}`,
          status: 'SUCCESS',
          executionMode: 'SYNC',
          progress: 100,
          resultData: { url: `https://cdn.test/${encodeURIComponent(text)}.wav`, audioInfo: { duration: text.length * 0.8 } },
        },
      },
    };
  });
  vi.stubGlobal('fetch', api.fetch);
  shell = installFakeShell()
    .answer('app_log', null)
    .answer('quorvel_get_base_url', api.baseUrl)
    .answer('quorvel_auth_get_state', { token: 'tok', userInfo: null })
    .answer('get_project', () => PROJECT)
    .answer('list_project_files', (args) => listed(String(args.relativeDir)))
    .answer('read_project_text_file', (args) => {
      const text = files[String(args.relativePath)];
      if (text === undefined) throw projectFileNotThere(String(args.relativePath));
      return text;
    })
    .answer('download_project_file', (args) => {
      files[String(args.relativePath)] = String(args.url);
      return `/p/rv-2/${String(args.relativePath)}`;
    })
    .answer('delete_project_files', (args) => {
      for (const path of args.relativePaths as string[]) delete files[path];
      return (args.relativePaths as string[]).length;
    })
    .answer('open_local_path', true);
});

afterEach(() => {
  shell.uninstall();
  vi.unstubAllGlobals();
});

async function ready(language: UiLanguage = 'zh-CN') {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
        <SpeechGenerationSection project={PROJECT} section={SECTION} screen={{ kind: 'speech-generation' }} stamps={{}} />
        <Toaster />
      </UiLanguageProvider>
    </QueryClientProvider>,
  );
  await waitFor(() => expect(screen.getAllByTestId('speech-scene')).toHaveLength(4));
  return userEvent.setup();
}

const counter = (key: string) => screen.getByTestId(`speech-${key}`).textContent;

describe('the plan', () => {
  it('counts spoken scenes, marks existing audio, rebuilds raw ids and names roles without a voice', async () => {
    const user = await ready();
    expect(screen.getAllByTestId('speech-scene').map((li) => li.querySelector('.font-mono')?.textContent)).toEqual([
      'EP01_SC01',
      'EP01_SC02',
      'EP01_SC03',
      'EP02_SC07',
    ]);
    expect([counter('total'), counter('generated'), counter('pending')]).toEqual(['4', '1', '3']);
    // "Captain  Lan" finds "captain lan"; only 老周 lacks a voice.
    expect(screen.getByTestId('speech-missing')).toHaveTextContent('缺失音色：老周');
    await user.click(screen.getByRole('checkbox', { name: '跳过已生成音频' }));
    expect(counter('pending')).toBe('4');
    await user.selectOptions(screen.getByRole('combobox', { name: '生成范围' }), 'part');
    await user.selectOptions(screen.getByRole('combobox', { name: '选择分片' }), '2');
    expect(counter('pending')).toBe('1');
    await user.selectOptions(screen.getByRole('combobox', { name: '生成范围' }), 'scenes');
    expect(counter('pending')).toBe('0');
    await user.click(screen.getByRole('checkbox', { name: 'EP01_SC03' }));
    expect(counter('pending')).toBe('1');
  });

  it.each([
    ['not listed', () => delete files[MAPPING], null],
    ['unreadable', () => (files[MAPPING] = '{broken'), '角色音色配置解析失败：'],
  ])('treats a mapping that is %s as the native side reports it', async (_label, change, error) => {
    change();
    render(
      <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
        <SpeechGenerationSection project={PROJECT} section={SECTION} screen={{ kind: 'speech-generation' }} stamps={{}} />
      </UiLanguageProvider>,
    );
    if (error) expect(await screen.findByTestId('speech-error')).toHaveTextContent(error);
    else expect(await screen.findByTestId('speech-missing')).toHaveTextContent('缺失音色：Captain Lan、旁白、老周');
    if (!error) expect(shell.callsOf('read_project_text_file').map((c) => c.relativePath)).not.toContain(MAPPING);
  });
});

describe('a run', () => {
  it('voices the chosen scenes with their speeds, saves each line and drops the older takes', async () => {
    files['assets/audios/EP01_SC01_9.99s.wav'] = 'older take';
    files['assets/audios/EP01_SC01.mp3'] = 'other form, kept';
    const user = await ready();
    await user.click(screen.getByRole('checkbox', { name: '跳过已生成音频' }));
    await user.selectOptions(screen.getByRole('combobox', { name: '生成范围' }), 'scenes');
    await user.click(screen.getByRole('checkbox', { name: 'EP01_SC01' }));
    await user.click(screen.getByRole('checkbox', { name: 'EP01_SC02' }));
    await user.click(screen.getByRole('button', { name: '开始生成' }));
    expect(await screen.findByText('生成完成：2 个音频')).toBeInTheDocument();
    const sent = api.submissions().map((s) => s.inputParams as Record<string, unknown>);
    expect(sent.map((p) => [p.voiceName, p.text, p.speed, p.language])).toEqual([
      ['旁白-女-星辰-保留情感', '夜色落下', 1.4, '中文剧本'],
      ['男声', '起锚', 1, '中文剧本'],
    ]);
    expect(api.submissions()[0].projectCode).toBe('RV2');
    expect(audios()).toEqual(['EP01_SC01.mp3', 'EP01_SC01_3.20s.wav', 'EP01_SC02_1.60s.wav', 'EP01_SC03_4.25s.wav']);
  });

  it('stops at a scene without a voice, keeps the lines already saved and shows why', async () => {
    const user = await ready();
    await user.click(screen.getByRole('checkbox', { name: '跳过已生成音频' }));
    await user.click(screen.getByRole('button', { name: '开始生成' }));
    expect(await screen.findByTestId('speech-error')).toHaveTextContent('角色 老周 未配置音色');
    expect(spokenTexts()).toEqual(['夜色落下', '起锚']);
    expect(audios()).toContain('EP01_SC02_1.60s.wav');
  });

  it('lets the scene under way finish on stop, then starts again at once without reviving the stopped run', async () => {
    delete files['assets/script/voice_scenes_out_part01.json'];
    files['assets/script/voice_scenes_out_part03.json'] = JSON.stringify({
      scenes: [scene('EP03_SC01', '旁白', '一'), scene('EP03_SC02', '旁白', '二二'), scene('EP03_SC03', '旁白', '三三三')],
    });
    holdSynthesis = true;
    render(
      <UiLanguageProvider i18n={createI18n('en-US')} initialLanguage="en-US">
        <SpeechGenerationSection project={PROJECT} section={SECTION} screen={{ kind: 'speech-generation' }} stamps={{}} />
        <Toaster />
      </UiLanguageProvider>,
    );
    await waitFor(() => expect(screen.getAllByTestId('speech-scene')).toHaveLength(4));
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Start' }));
    await waitFor(() => expect(held).toHaveLength(1));
    await user.click(screen.getByRole('button', { name: 'Stop' }));
    expect(screen.getByRole('status')).toHaveTextContent('Stop requested: stopping after the current scene');
    // Only stop was on while running; now nothing may start until the scene is done.
    expect(screen.getByRole('button', { name: 'Start' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Stop' })).toBeDisabled();
    held.shift()?.();
    expect(await screen.findByText('Done: 1 audio files')).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole('button', { name: 'Start' })).toBeEnabled());
    expect(audios()).toEqual(['EP01_SC03_4.25s.wav', 'EP02_SC07_4.00s.wav']);

    // The new run takes the scenes still pending; the stopped one never goes on.
    holdSynthesis = false;
    await user.click(screen.getByRole('button', { name: 'Start' }));
    expect(await screen.findByText('Done: 3 audio files')).toBeInTheDocument();
    expect(spokenTexts()).toEqual(['第二集开场', '一', '二二', '三三三']);
  });

  it('stops when the workspace closes', async () => {
    holdSynthesis = true;
    const user = await ready();
    await user.click(screen.getByRole('button', { name: '开始生成' }));
    await waitFor(() => expect(held).toHaveLength(1));
    requestProjectCancellation(PROJECT.id);
    held.shift()?.();
    expect(await screen.findByText('生成完成：1 个音频')).toBeInTheDocument();
    expect(spokenTexts()).toEqual(['夜色落下']);
  });
});
