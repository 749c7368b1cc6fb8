import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider, type UiLanguage } from '../../i18n';
import { createFakeTaskApi, type FakeTaskApi } from '../../services/cloud-tasks/testing/fakeTaskApi';
import { projectFileNotThere, type Project } from '../../services/projects';
import { onWorkspaceStatus, type WorkspaceStatusDetail } from '../../services/workspace-tasks';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import type { WorkspaceSection } from '../workspace';
import { CharacterVoicesSection } from './CharacterVoicesSection';

// The voice section over the fake shell (project files, the account's voice list) and a fake
// cloud for the AI match: the cards and the flags behind them, saving a voice, the match with
// its confirmation, and a custom voice.

const PROJECT: Project = {
  id: 'rv-1',
  projectName: '雾港',
  projectType: '参考生图',
  projectMode: '解说模式',
  videoResolution: { width: 1080, height: 1920, aspectRatio: '9:16' },
  style: { name: 'Ink' },
  scriptLanguage: '中文剧本',
  redrawTarget: '',
  redrawStylePrompt: '',
  characterReferenceImageMode: '',
  projectPath: '/p/rv-1',
  createdAt: '2024-05-01 10:00:00',
  updatedAt: '2024-05-01 10:00:00',
};

const SECTION: WorkspaceSection = {
  id: 'reference-image-voice',
  title: '角色声音',
  componentKey: 'reference-to-image-tab',
  icon: '',
  description: '',
  tips: ['', ''],
  textKey: 'projects.sections.referenceImage.voice',
};

const VOICES = [
  { voiceName: '旁白-女-星辰-保留情感', voiceGroup: '解说类_推荐', gender: 'female', previewUrl: 'https://cdn.test/n.mp3' },
  { voiceName: '男声-低沉', voiceGroup: '解说类_推荐', desc: '低沉' },
  { voiceName: '少女-清脆', voiceGroup: '剧情类_推荐' },
];

const STEP1 = 'assets/script/step1_out.json';
const MAPPING = 'assets/script/character_voice_mapping.json';

let shell: FakeShell;
let api: FakeTaskApi;
let files: Record<string, string>;
let statuses: WorkspaceStatusDetail[];
let stopStatus: () => void;

const listed = (dir: string) =>
  Object.keys(files)
    .filter((path) => path.startsWith(`${dir}/`))
    .map((path) => path.slice(dir.length + 1));

beforeEach(() => {
  files = {
    [STEP1]: JSON.stringify({
      characters: [
        { name: '阿岚', description: '船长', background: '港口长大' },
        { name: '老周', description: '', 是否需要配音: '是' },
      ],
    }),
    'assets/script/voice_scenes_out_part01.json': JSON.stringify({
      chapters: [{ scenes: [{ scene_id: 'EP01_SC01', narrator_instructions: '阿岚', voice_content: '起锚' }] }],
    }),
  };
  api = createFakeTaskApi();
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
    .answer('write_project_text_file', (args) => {
      files[String(args.relativePath)] = String(args.content);
      return true;
    })
    .answer('quorvel_member_get_voices', () => VOICES)
    .answer('quorvel_member_create_voice', () => ({ ok: true }));
  statuses = [];
  stopStatus = onWorkspaceStatus((detail) => statuses.push(detail));
});

afterEach(() => {
  stopStatus();
  shell.uninstall();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function ready(language: UiLanguage = 'zh-CN', cards = 2) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
        <CharacterVoicesSection project={PROJECT} section={SECTION} screen={{ kind: 'character-voices' }} stamps={{}} />
        <Toaster />
      </UiLanguageProvider>
    </QueryClientProvider>,
  );
  await waitFor(() => expect(screen.getAllByTestId('voice-card')).toHaveLength(cards));
  return userEvent.setup();
}

const card = (name: string) => screen.getByRole('listitem', { name });
const matchReply = (reply: Record<string, string>) =>
  api.submit({ taskNo: 'T1', status: 'SUCCESS', executionMode: 'SYNC', progress: 100, resultData: JSON.stringify(reply) });

describe('loading', () => {
  it('shows the narrator first, then the speaking characters, with the flags synced and the library cached', async () => {
    await ready();
    expect(screen.getAllByTestId('voice-card').map((c) => within(c).getByRole('heading').textContent)).toEqual(['旁白', '阿岚']);
    expect(screen.getByTestId('voice-summary')).toHaveTextContent('当前配置: 0/2 个角色已配置音色');
    const step1 = JSON.parse(files[STEP1]) as { characters: { 是否需要配音: string }[] };
    expect(step1.characters.map((c) => c.是否需要配音)).toEqual(['是', '否']);
    expect(JSON.parse(files['assets/script/voice_library.json'])).toMatchObject({ total_count: 3, source: 'TTS_API_Server' });
    expect(shell.callsOf('quorvel_member_get_voices')).toEqual([{ languageCode: 'zh-CN' }]);
    // The mapping file is not listed: it counts as empty and is never read.
    expect(shell.callsOf('read_project_text_file').map((c) => c.relativePath)).not.toContain(MAPPING);
    expect(statuses.map((s) => [s.state, s.message])).toEqual([
      ['running', '加载角色声音配置'],
      ['success', '角色声音配置已加载'],
    ]);
    // The narrator card offers the narration group only and no "none" entry.
    const narratorVoices = within(card('旁白')).getByRole<HTMLSelectElement>('combobox', { name: '选择音色' });
    expect([...narratorVoices.options].map((o) => [o.value, o.disabled])).toEqual([
      ['', true],
      ['男声-低沉', false],
      ['旁白-女-星辰-保留情感', false],
    ]);
    const otherVoices = within(card('阿岚')).getByRole<HTMLSelectElement>('combobox', { name: '选择音色' });
    expect(otherVoices.options[0]).toMatchObject({ value: '', disabled: false });
  });

  it('names a script folder it cannot list on screen, shows its cards from the story file and writes no flags', async () => {
    const before = files[STEP1];
    shell.answer('list_project_files', (args) => {
      if (String(args.relativeDir) === 'assets/script') throw new Error('Permission denied');
      return listed(String(args.relativeDir));
    });
    // Without the storyboards the flags stay as the story file has them: 老周 keeps his card.
    await ready('en-US', 3);
    expect(screen.getByRole('status', { name: 'Files that could not be read' })).toHaveTextContent(
      'Could not read assets/script; shown here as empty: Permission denied',
    );
    expect(files[STEP1]).toBe(before);
    expect(shell.callsOf('write_project_text_file').map((c) => c.relativePath)).not.toContain(STEP1);
  });

  it('names a story file that does not parse on screen, shows the narrator alone and keeps the file as it is', async () => {
    files[STEP1] = '{"characters": [';
    await ready('zh-CN', 1);
    expect(screen.getByRole('status', { name: '未能读取的文件' })).toHaveTextContent(`无法读取 ${STEP1}，此处按空白显示：`);
    expect(files[STEP1]).toBe('{"characters": [');
  });

  it('keeps the cached library when the online list fails, and says so in English', async () => {
    files['assets/script/voice_library.json'] = JSON.stringify({ voices: { 缓存音色: { voice_group: '解说类_推荐' } } });
    shell.answer('quorvel_member_get_voices', () => {
      throw new Error('502 Bad Gateway');
    });
    await ready('en-US');
    expect(
      await screen.findByText('Online update of the voice library failed, using the local cache: 502 Bad Gateway'),
    ).toBeInTheDocument();
    expect(
      [...within(card('旁白')).getByRole<HTMLSelectElement>('combobox', { name: 'Choose voice' }).options].map((o) => o.value),
    ).toEqual(['', '缓存音色']);
    expect(screen.getByRole('button', { name: 'AI voice matching' })).toBeEnabled();
  });
});

describe('saving and matching', () => {
  it('saves a voice with its speed to one decimal, keeping the narrator first', async () => {
    files[MAPPING] = JSON.stringify({ character_voice_mapping: { 阿岚: { voice_name: '男声-低沉', speed: 1.1 } } });
    const user = await ready();
    const narrator = card('旁白');
    await user.selectOptions(within(narrator).getByRole('combobox', { name: '选择音色' }), '旁白-女-星辰-保留情感');
    const speed = within(narrator).getByRole('spinbutton', { name: '倍速设置' });
    await user.clear(speed);
    await user.type(speed, '1.25');
    await user.click(within(narrator).getByRole('button', { name: '保存配置' }));
    expect(await screen.findByText('已保存 旁白 的音色配置：旁白-女-星辰-保留情感 (倍速: 1.3)')).toBeInTheDocument();
    const written = JSON.parse(files[MAPPING]) as { character_voice_mapping: Record<string, { voice_name: string; speed: number }> };
    expect(Object.entries(written.character_voice_mapping)).toEqual([
      ['旁白', { voice_name: '旁白-女-星辰-保留情感', speed: 1.3 }],
      ['阿岚', { voice_name: '男声-低沉', speed: 1.1 }],
    ]);
    expect(screen.getByTestId('voice-summary')).toHaveTextContent('当前配置: 2/2');
  });

  it('a mapping file that does not parse is left byte for byte and the save says why; a valid one keeps its other entries', async () => {
    const three = JSON.stringify(
      {
        character_voice_mapping: {
          旁白: { voice_name: '旁白-女-星辰-保留情感', speed: 1.4 },
          阿岚: { voice_name: '少女-清脆', speed: 1.1 },
          船医: { voice_name: '男声-低沉', speed: 1 },
        },
      },
      null,
      2,
    );
    // One comma taken out of the same file.
    const damaged = three.replace('"speed": 1.4\n', '"speed": 1.4').replace('},\n    "阿岚"', '}\n    "阿岚"');
    expect(() => JSON.parse(damaged) as unknown).toThrow();
    for (const [content, written] of [
      [damaged, null],
      [three, ['旁白', '阿岚', '船医']],
    ] as const) {
      files[MAPPING] = content;
      const user = await ready();
      await user.selectOptions(within(card('阿岚')).getByRole('combobox', { name: '选择音色' }), '男声-低沉');
      await user.click(within(card('阿岚')).getByRole('button', { name: '保存配置' }));
      if (written === null) {
        expect(await screen.findByText(/^保存失败：.*assets\/script\/character_voice_mapping\.json/)).toBeInTheDocument();
        expect(files[MAPPING]).toBe(damaged);
        expect(screen.queryByText(/已保存 阿岚 的音色配置/)).not.toBeInTheDocument();
      } else {
        expect(await screen.findByText('已保存 阿岚 的音色配置：男声-低沉 (倍速: 1.1)')).toBeInTheDocument();
        const saved = JSON.parse(files[MAPPING]) as { character_voice_mapping: Record<string, { voice_name: string }> };
        expect(Object.keys(saved.character_voice_mapping)).toEqual(written);
        expect(saved.character_voice_mapping.阿岚.voice_name).toBe('男声-低沉');
        expect(saved.character_voice_mapping.船医.voice_name).toBe('男声-低沉');
      }
      cleanup();
    }
  });

  it('refuses to save or preview without a voice', async () => {
    const user = await ready();
    await user.click(within(card('阿岚')).getByRole('button', { name: '保存配置' }));
    expect(await screen.findByText('请先选择音色')).toBeInTheDocument();
    expect(shell.callsOf('write_project_text_file').map((c) => c.relativePath)).not.toContain(MAPPING);
  });

  it('asks before a match replaces a mapping; a cancel sends nothing', async () => {
    files[MAPPING] = JSON.stringify({ character_voice_mapping: { 阿岚: { voice_name: '男声-低沉', speed: 1.1 } } });
    const before = files[MAPPING];
    matchReply({ 旁白: '男声-低沉', 阿岚: '少女-清脆' });
    const user = await ready();
    await user.click(screen.getByRole('button', { name: 'AI 自动匹配音色' }));
    const dialog = await screen.findByRole('alertdialog');
    expect(dialog).toHaveTextContent('检测到已存在音色配置。');
    await user.click(within(dialog).getByRole('button', { name: '取消' }));
    expect(api.submissions()).toHaveLength(0);
    await user.click(screen.getByRole('button', { name: 'AI 自动匹配音色' }));
    await user.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: '确定' }));
    // "少女-清脆" is in the library but the narrator is held to its reserved voice.
    expect(await screen.findByText('已成功为 2 个角色匹配音色')).toBeInTheDocument();
    expect(files[MAPPING]).not.toBe(before);
    const written = JSON.parse(files[MAPPING]) as { character_voice_mapping: Record<string, { voice_name: string; speed: number }> };
    expect(written.character_voice_mapping).toEqual({
      旁白: { voice_name: '旁白-女-星辰-保留情感', speed: 1.4 },
      阿岚: { voice_name: '少女-清脆', speed: 1.1 },
    });
    const submitted = api.submissions()[0];
    expect(submitted.taskCode).toBe('voice_match');
    const message = new TextDecoder().decode(
      Uint8Array.from(atob(String((submitted.inputParams as { userMessage: string }).userMessage)), (c) => c.charCodeAt(0)),
    );
    expect(message).toContain('项目模式：解说模式');
  });

  it('a mapping file that does not parse refuses the match before any task is sent', async () => {
    files[MAPPING] = '{"character_voice_mapping": {"阿岚": {"voice_name": "男声-低沉" "speed": 1.1}}}';
    const before = files[MAPPING];
    matchReply({ 旁白: '男声-低沉', 阿岚: '少女-清脆' });
    const user = await ready();
    await user.click(screen.getByRole('button', { name: 'AI 自动匹配音色' }));
    expect(await screen.findByText(/assets\/script\/character_voice_mapping\.json/)).toBeInTheDocument();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(api.submissions()).toHaveLength(0);
    expect(files[MAPPING]).toBe(before);
    expect(screen.queryByText(/已成功为/)).not.toBeInTheDocument();
  });

  it('reads the story file when the match runs: one that cannot be read by then sends nothing and is named', async () => {
    matchReply({ 旁白: '男声-低沉', 阿岚: '少女-清脆' });
    const user = await ready();
    shell.answer('read_project_text_file', (args) => {
      const path = String(args.relativePath);
      if (path === STEP1) throw new Error('Permission denied');
      if (files[path] === undefined) throw projectFileNotThere(path);
      return files[path];
    });
    await user.click(screen.getByRole('button', { name: 'AI 自动匹配音色' }));
    expect(await screen.findByText(/assets\/script\/step1_out\.json/)).toBeInTheDocument();
    expect(api.submissions()).toHaveLength(0);
    expect(files[MAPPING]).toBeUndefined();
  });

  it('changes nothing when the match names only unknown voices', async () => {
    matchReply({ 旁白: '不存在的音色', 阿岚: '也不存在' });
    const user = await ready();
    await user.click(screen.getByRole('button', { name: 'AI 自动匹配音色' }));
    expect(await screen.findByText('未发现有效的匹配结果')).toBeInTheDocument();
    expect(files[MAPPING]).toBeUndefined();
  });

  it.each([
    ['prose', '抱歉，我无法匹配', 'AI voice matching failed: AI returned invalid JSON'],
    ['nothing', '```json\n```', 'AI voice matching failed: Model returned no content'],
  ])('in English an answer of %s fails the match in English and writes nothing', async (_case, reply, message) => {
    api.submit({ taskNo: 'T1', status: 'SUCCESS', executionMode: 'SYNC', progress: 100, resultData: reply });
    const user = await ready('en-US');
    await user.click(screen.getByRole('button', { name: 'AI voice matching' }));
    expect(await screen.findByText(message)).toBeInTheDocument();
    expect(statuses.at(-1)).toMatchObject({ state: 'error', detail: message.replace('AI voice matching failed: ', '') });
    expect(files[MAPPING]).toBeUndefined();
  });
});

describe('preview', () => {
  it('plays the web preview of the chosen voice, stops on a second click, and tells a voice without one', async () => {
    // jsdom plays no media: play and pause only flip the paused flag here.
    const sources: string[] = [];
    const paused = new WeakMap<HTMLMediaElement, boolean>();
    vi.spyOn(HTMLMediaElement.prototype, 'paused', 'get').mockImplementation(function (this: HTMLMediaElement) {
      return paused.get(this) ?? true;
    });
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function (this: HTMLMediaElement) {
      sources.push(this.src);
      paused.set(this, false);
      return Promise.resolve();
    });
    vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(function (this: HTMLMediaElement) {
      paused.set(this, true);
    });
    const user = await ready();
    const narrator = card('旁白');
    await user.selectOptions(within(narrator).getByRole('combobox', { name: '选择音色' }), '旁白-女-星辰-保留情感');
    await user.click(within(narrator).getByRole('button', { name: '点击试听' }));
    expect(sources).toEqual(['https://cdn.test/n.mp3']);
    await user.click(within(narrator).getByRole('button', { name: '播放中' }));
    expect(within(narrator).getByRole('button', { name: '点击试听' })).toBeInTheDocument();
    await user.selectOptions(within(narrator).getByRole('combobox', { name: '选择音色' }), '男声-低沉');
    await user.click(within(narrator).getByRole('button', { name: '点击试听' }));
    expect(await screen.findByText('当前音色没有配置试听文件')).toBeInTheDocument();
    expect(sources).toHaveLength(1);
  });
});

describe('custom voice', () => {
  it('refuses an empty field, then creates the trimmed voice and reloads', async () => {
    const user = await ready('en-US');
    await user.click(screen.getByRole('button', { name: 'Upload own voice' }));
    const dialog = await screen.findByRole('dialog');
    await user.type(within(dialog).getByLabelText('Voice name'), ' 我的声音 ');
    await user.click(within(dialog).getByRole('button', { name: 'Create voice' }));
    expect(await screen.findByText('The description must not be empty')).toBeInTheDocument();
    await user.type(within(dialog).getByLabelText('Description'), '温和');
    await user.type(within(dialog).getByLabelText('Audio URL'), 'https://cdn.test/me.wav');
    await user.click(within(dialog).getByRole('button', { name: 'Create voice' }));
    expect(await screen.findByText('Voice created: 我的声音')).toBeInTheDocument();
    expect(shell.callsOf('quorvel_member_create_voice')).toEqual([
      {
        payload: {
          voiceName: '我的声音',
          gender: 'female',
          voiceGroup: '解说类_推荐',
          style: 'other',
          description: '温和',
          voiceUrl: 'https://cdn.test/me.wav',
        },
      },
    ]);
    await waitFor(() => expect(shell.callsOf('quorvel_member_get_voices')).toHaveLength(2));
  });
});
