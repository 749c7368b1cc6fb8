import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { beforeAll, describe, expect, it } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import type { ImageAutoOptions } from '../../services/cloud-tasks';
import type { Project } from '../../services/projects';
import { readKindList } from '../assets';
import { fakeAssetStore } from '../../test/assetStore';
import { readIgnoreList } from './data/ignoreList';
import type { NewAssetEnv } from './data/newAssetFlow';
import type { StoryboardPageData } from './data/pageData';
import { STORYBOARD_PROJECT_FILES, storyboardPictures } from './model/fixtures/storyboardProject';
import { readShots } from './model/shots';
import { NewAssetsDialog } from './NewAssetsDialog';
import { useNewAssetProcessing } from './useNewAssetProcessing';

// The hook over the dialog: a choice in the dialog runs the flow, and the flow's state and the
// reloaded page show in the dialog again.

beforeAll(() => {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => undefined;
  Element.prototype.scrollIntoView ??= () => undefined;
});

const PROJECT = 'ab-12';
const project = { id: PROJECT, projectType: '精品流程-流水线模式', style: { name: '水彩' }, projectPath: '/p' } as Project;

async function load(store: NewAssetEnv['store']): Promise<StoryboardPageData> {
  const names = ['voice_scenes_out_part01.json', 'voice_scenes_out_part02.json'];
  const [characters, scenes, props] = await Promise.all(
    (['character', 'scene', 'prop'] as const).map((kind) => readKindList(store, PROJECT, kind)),
  );
  return {
    project,
    storyboardFiles: names,
    scriptPartFiles: [],
    shots: await Promise.all(
      names.map(async (name) => readShots(name, await store.readProjectTextFile(PROJECT, `assets/script/${name}`))),
    ).then((all) => all.flat()),
    wardrobeAdvice: [],
    wardrobeRanges: [],
    designedWardrobeEpisodes: [],
    wardrobeImageEpisodes: [],
    assetLists: { characters, scenes, props },
    ignores: await readIgnoreList(store, PROJECT),
    voiceMapping: {},
    pictures: storyboardPictures(),
    referenceVideos: [],
    voiceFiles: [],
    displayFallbacks: [],
  };
}

function Page({ initial, base, images }: { initial: StoryboardPageData; base: NewAssetEnv; images: ((url: string) => void)[] }) {
  const [data, setData] = useState(initial);
  const env: NewAssetEnv = {
    ...base,
    data: () => data,
    reload: async () => setData(await load(base.store)),
    client: async () => ({
      add_character: () => Promise.reject(new Error('unused')),
      add_set: () => Promise.reject(new Error('unused')),
      add_prop: () => Promise.reject(new Error('unused')),
      image_auto_generate: (_options: ImageAutoOptions) =>
        new Promise<string>((resolve, reject) => images.push((url) => (url ? resolve(url) : reject(new Error('FAILED'))))),
    }),
  };
  const processing = useNewAssetProcessing(env);
  return (
    <>
      <button type="button" onClick={processing.openDialog}>
        open
      </button>
      <p>{processing.statsLine}</p>
      <NewAssetsDialog {...processing.dialogProps} />
    </>
  );
}

const rowOf = (name: string) => screen.getAllByTestId('new-asset-row').find((row) => within(row).queryByText(name) !== null)!;

describe('useNewAssetProcessing', () => {
  it('runs the dialog choices and shows their outcome: add only, then a picture that fails and can be retried', async () => {
    const store = Object.assign(fakeAssetStore({ ...STORYBOARD_PROJECT_FILES }), {
      listProjectDirectories: async () => [],
      deleteProjectFiles: async () => 0,
      downloadFile: async () => '',
      get: async () => project,
    });
    const said: string[] = [];
    const base: NewAssetEnv = {
      projectId: PROJECT,
      sectionId: 'storyboard',
      sectionTitle: '分镜生成',
      flowVariant: 'premium-pipeline',
      language: 'zh',
      store,
      data: () => {
        throw new Error('replaced');
      },
      reload: async () => undefined,
      isCancelled: () => false,
      notify: {
        info: (text) => void said.push(text),
        warning: (text, detail) => void said.push(detail ? `${text}｜${detail}` : text),
        success: (text) => void said.push(text),
        error: (text) => void said.push(text),
      },
      announce() {},
      client: () => Promise.reject(new Error('replaced')),
      imageModelOptions: () => [{ name: 'A', subtitle: '', description: '', service: 'seedream', task_code: 'rh' }],
      status: { running() {}, idle() {}, success() {}, error() {} },
    };
    const images: ((url: string) => void)[] = [];
    const user = userEvent.setup();
    render(
      <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
        <Page initial={await load(store)} base={base} images={images} />
      </UiLanguageProvider>,
    );
    expect(screen.getByText('EP01 等 2 个 EP，共 5 个资产待处理')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'open' }));

    await user.click(within(rowOf('天台')).getByRole('button', { name: '只添加：天台' }));
    await waitFor(() => expect(within(rowOf('天台')).getByText('已添加未设计')).toBeInTheDocument());
    expect(within(rowOf('天台')).getByText('请在资产生成中生成或上传参考图')).toBeInTheDocument();
    expect(said).toEqual(['已只添加 1 个新资产']);

    await user.click(screen.getByRole('checkbox', { name: '选择道具“信封”' }));
    const draw = async () => {
      await user.click(screen.getByRole('button', { name: '生道具图' }));
      await waitFor(() => expect(within(rowOf('信封')).getByText('图片生成中')).toBeInTheDocument());
    };
    await draw();
    images.shift()?.('');
    await waitFor(() => expect(within(rowOf('信封')).getByText('生图失败，可重试')).toBeInTheDocument());
    expect(said.at(-1)).toBe('生道具图完成 0 个，失败 1 个｜信封：FAILED');
    await draw();
    expect(images).toHaveLength(1);
  });
});
