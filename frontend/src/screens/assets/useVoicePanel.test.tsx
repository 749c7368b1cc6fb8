import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import type { SeedAudioOptions } from '../../services/cloud-tasks';
import { installFakeShell } from '../../shell/testing';
import type { Project } from '../../services/projects';
import type { CachedAssetsPage } from './data/loadAssets';
import { createVoiceSession, type VoiceMedia } from './data/voices';
import type { AssetItem } from './model/items';
import { fakeAssetStore, testItem } from '../../test/assetStore';
import { VOICE_MAPPING_PATH } from './model/voiceMapping';
import { useVoicePanel } from './useVoicePanel';

// The voice side of the assets page on an in-memory project: the voice dialog's rows and
// refusals, regenerating one voice with its prompt, and the narrator's pick.

const ROOT = '/home/u/QuorVel/projects/p-1';

// jsdom lacks what the select list asks of elements when opened by pointer.
beforeAll(() => {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => undefined;
  Element.prototype.scrollIntoView ??= () => undefined;
});

afterEach(() => {
  vi.restoreAllMocks();
});

function memoryStore(files: Record<string, string>) {
  const base = fakeAssetStore(files);
  return Object.assign(base, {
    async deleteProjectFiles(_projectId: string, paths: string[]) {
      for (const path of paths) delete base.files[path];
      return paths.length;
    },
    async downloadFile(_projectId: string, relativePath: string, url: string) {
      base.files[relativePath] = `from ${url}`;
      return `${ROOT}/${relativePath}`;
    },
  });
}

const media: VoiceMedia = {
  audioDuration: async () => 3,
  duration: async () => 3,
  hasAudioStream: async () => true,
  trimAudio: async () => undefined,
  extractAudioToWav: async () => undefined,
  extractFirstFrame: async () => undefined,
  referenceVideo: async () => undefined,
  modifiedTimeMs: async () => null,
};

interface HarnessProps {
  assets: AssetItem[];
  files?: Record<string, string>;
}

// The cards' pictures and voices are files of the project: a run finds them again when it starts.
const mediaFilesOf = (assets: readonly AssetItem[]) =>
  Object.fromEntries(
    assets.flatMap((item) => [item.imagePath, item.threeViewImagePath, item.voicePath].filter(Boolean).map((path) => [path, 'media'])),
  );

function setup({ assets, files = {} }: HarnessProps) {
  installFakeShell().answer('app_log', null);
  const store = memoryStore({ ...mediaFilesOf(assets), ...files });
  const said: string[] = [];
  const submitted: SeedAudioOptions[] = [];
  const session = createVoiceSession();
  const project = { id: 'p-1', projectPath: ROOT } as Project;
  function Harness() {
    const voices = useVoicePanel({
      projectId: 'p-1',
      section: { id: 'premium-pipeline-assets', title: '资产' },
      project,
      data: { assets } as unknown as CachedAssetsPage,
      language: 'zh',
      reload: async () => undefined,
      load: async () => null,
      chooseCategory: () => undefined,
      otherBusy: false,
      onVoiceError: () => undefined,
      store,
      media,
      session,
      client: async () => ({
        submit_seed_audio_task: async (options: SeedAudioOptions) => {
          submitted.push(options);
          return 'https://cdn.test/v.wav';
        },
      }),
      notify: {
        info: (t) => void said.push(`info:${t}`),
        warning: (t) => void said.push(`warning:${t}`),
        success: (t) => void said.push(`success:${t}`),
        error: (t) => void said.push(`error:${t}`),
      },
    });
    return (
      <>
        <button type="button" onClick={voices.controls.openDialog}>
          处理音色
        </button>
        {assets.map((item) => (
          <span key={item.id}>
            <button type="button" onClick={() => voices.cardActions.regenerateVoice?.(item)}>{`重生 ${item.name}`}</button>
            <button type="button" onClick={() => voices.cardActions.borrowVoice?.(item)}>{`借用 ${item.name}`}</button>
            <output data-testid={`state-${item.name}`}>{voices.voiceState(item.name)?.status ?? ''}</output>
          </span>
        ))}
        {voices.dialogs}
      </>
    );
  }
  render(
    <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
      <Harness />
    </UiLanguageProvider>,
  );
  return { store, said, submitted, user: userEvent.setup() };
}

const character = (name: string, media: Partial<AssetItem> = {}) =>
  testItem('character', { name }, { imagePath: `assets/characters/${name}.png`, ...media });
const narrator = (media: Partial<AssetItem> = {}) => testItem('character', { name: '旁白', is_system_narrator: true }, media);

const storyboard = (shots: { who: string; line?: string }[]) =>
  JSON.stringify({
    scenes: shots.map((s, i) => ({ scene_number: `EP01_SC0${i + 1}`, voice_content: s.line ?? '台词', narrator_instructions: s.who })),
  });

describe('the voice panel', () => {
  it('without characters the dialog stays closed with a warning', async () => {
    const { said, user } = setup({ assets: [testItem('scene', { name: '客厅' })] });
    await user.click(screen.getByRole('button', { name: '处理音色' }));
    expect(said).toEqual(['warning:当前没有可用角色，请先完成角色资产生成。']);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('lists characters by voiced scenes then name, with both skips on and nothing checked', async () => {
    const { said, user } = setup({
      assets: [character('乙'), character('甲'), character('丙'), narrator()],
      files: {
        'assets/script/voice_scenes_out_part01.json': storyboard([
          { who: '丙' },
          { who: '丙' },
          { who: '旁白' },
          { who: '乙', line: '无' },
        ]),
      },
    });
    await user.click(screen.getByRole('button', { name: '处理音色' }));
    const dialog = await screen.findByRole('dialog', { name: '处理音色' });
    await waitFor(() => expect(within(dialog).getAllByTestId('voice-row')[0]).toHaveTextContent('丙2'));
    const rows = within(dialog)
      .getAllByTestId('voice-row')
      .map((row) =>
        within(row)
          .getAllByRole('cell')
          .slice(1, 3)
          .map((c) => c.textContent)
          .join(':'),
      );
    expect(rows).toEqual(['丙:2', '旁白:1', '甲:0', '乙:0']);
    expect(within(dialog).getByRole('checkbox', { name: '跳过已有音色' })).toBeChecked();
    expect(within(dialog).getByRole('checkbox', { name: '跳过没有台词的角色' })).toBeChecked();
    expect(within(dialog).getByRole('checkbox', { name: '全选' })).toHaveAttribute('data-state', 'unchecked');
    await user.click(within(dialog).getByRole('button', { name: '生成音色' }));
    expect(said).toEqual(['warning:请先勾选需要生成音色的角色。']);

    // A checked character without dialogue is skipped while the option is on.
    await user.click(within(dialog).getByRole('checkbox', { name: '选择 甲' }));
    await user.click(within(dialog).getByRole('button', { name: '生成音色' }));
    expect(said.at(-1)).toBe('info:所选角色均没有台词，无需生成音色。');
  });

  it('a storyboard that does not read leaves no one out for having no dialogue, and is named', async () => {
    const unread = 'assets/script/voice_scenes_out_part02.json';
    const { store, said, submitted, user } = setup({
      assets: [character('甲'), character('丙')],
      files: { 'assets/script/voice_scenes_out_part01.json': storyboard([{ who: '丙' }]), [unread]: '{"scenes": [' },
    });
    await user.click(screen.getByRole('button', { name: '处理音色' }));
    const dialog = await screen.findByRole('dialog', { name: '处理音色' });
    await waitFor(() => expect(within(dialog).getAllByTestId('voice-row')[0]).toHaveTextContent('丙1'));
    expect(within(dialog).getByRole('checkbox', { name: '跳过没有台词的角色' })).toBeChecked();
    await user.click(within(dialog).getByRole('checkbox', { name: '选择 甲' }));
    await user.click(within(dialog).getByRole('button', { name: '生成音色' }));
    // 甲 may speak in the storyboard that did not read: the voice is made, and the user is told why.
    await waitFor(() => expect(submitted).toHaveLength(1));
    expect(said[0]).toMatch(/^warning:以下分镜未能读取，未按“跳过没有台词的角色”跳过任何角色：/);
    expect(said[0]).toContain(unread);
    expect(store.files[unread]).toBe('{"scenes": [');
  });

  it('decides "without dialogue" from the storyboards as they are when the batch starts, not when the dialog opened', async () => {
    const part = 'assets/script/voice_scenes_out_part01.json';
    const { store, said, submitted, user } = setup({
      assets: [character('甲'), character('丙')],
      files: { [part]: storyboard([{ who: '丙' }]) },
    });
    await user.click(screen.getByRole('button', { name: '处理音色' }));
    const dialog = await screen.findByRole('dialog', { name: '处理音色' });
    await waitFor(() => expect(within(dialog).getAllByTestId('voice-row')[0]).toHaveTextContent('丙1'));
    // 甲 was given a line since the dialog counted.
    store.files[part] = storyboard([{ who: '丙' }, { who: '甲' }]);
    await user.click(within(dialog).getByRole('checkbox', { name: '选择 甲' }));
    await user.click(within(dialog).getByRole('button', { name: '生成音色' }));
    await waitFor(() => expect(submitted).toHaveLength(1));
    expect(said.filter((text) => text.startsWith('info:'))).toEqual([]);
  });

  it('shows "待分镜" without storyboards', async () => {
    const { user } = setup({ assets: [character('甲')] });
    await user.click(screen.getByRole('button', { name: '处理音色' }));
    const dialog = await screen.findByRole('dialog', { name: '处理音色' });
    await waitFor(() => expect(within(dialog).getByTestId('voice-row')).toHaveTextContent('甲待分镜'));
  });

  it('regenerates one voice with the prompt of its mapping, refusing an empty prompt', async () => {
    const { store, said, submitted, user } = setup({
      assets: [character('甲'), character('乙', { imagePath: '' })],
      files: {
        [VOICE_MAPPING_PATH]: JSON.stringify({ character_voice_mapping: { 甲: { voice_source: '音色文件', voice_prompt: '沙哑的老者' } } }),
      },
    });
    await user.click(screen.getByRole('button', { name: '重生 乙' }));
    expect(said).toEqual(['warning:请先生成角色主图或三视图。']);

    await user.click(screen.getByRole('button', { name: '重生 甲' }));
    const dialog = await screen.findByRole('dialog', { name: '重生音色：甲' });
    const prompt = within(dialog).getByRole('textbox', { name: '音色生成提示词' });
    expect(prompt).toHaveValue('沙哑的老者');
    await user.clear(prompt);
    await user.click(within(dialog).getByRole('button', { name: '提交并使用' }));
    expect(within(dialog).getByRole('alert')).toHaveTextContent('音色生成提示词不能为空。');
    await user.type(prompt, '清亮的少年');
    await user.click(within(dialog).getByRole('button', { name: '提交并使用' }));
    await waitFor(() => expect(screen.getByTestId('state-甲')).toHaveTextContent('success'));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(submitted.map((o) => o.prompt)).toEqual(['清亮的少年']);
    expect(JSON.parse(store.files[VOICE_MAPPING_PATH]).character_voice_mapping.甲.voice_prompt).toBe('清亮的少年');
    expect(said.at(-1)).toBe('success:角色音色生成完成');
  });

  it("the narrator takes another character's voice", async () => {
    const { store, said, user } = setup({
      assets: [
        narrator({ voicePath: 'assets/characters/voices/旁白.mp3' }),
        character('乙', { voicePath: 'assets/characters/voices/乙.wav' }),
        character('甲'),
      ],
      files: { 'assets/characters/voices/旁白.mp3': 'mine', 'assets/characters/voices/乙.wav': 'b' },
    });
    await user.click(screen.getByRole('button', { name: '借用 旁白' }));
    const dialog = await screen.findByRole('dialog', { name: '修改旁白音色' });
    await waitFor(() =>
      expect(
        within(dialog)
          .getAllByTestId('narrator-voice-option')
          .map((o) => o.firstElementChild?.textContent),
      ).toEqual(['旁白原生成音色', '乙']),
    );
    expect(within(dialog).getAllByRole('button', { name: /^播放 / })).toHaveLength(2);
    expect(within(dialog).getByRole('button', { name: '确定' })).toBeDisabled();
    await user.click(within(dialog).getByRole('combobox', { name: '选择音色' }));
    await user.click(await screen.findByRole('option', { name: '乙' }));
    await user.click(within(dialog).getByRole('button', { name: '确定' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(store.files['assets/characters/voices/旁白_original_generated.mp3']).toBe(`copy of ${ROOT}/assets/characters/voices/旁白.mp3`);
    expect(store.files['assets/characters/voices/旁白.wav']).toBe(`copy of ${ROOT}/assets/characters/voices/乙.wav`);
    expect(store.files['assets/characters/voices/旁白.mp3']).toBeUndefined();
    expect(said).toEqual(['success:已将“乙”的音色用于旁白']);
  });
});
