import { render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { AllReferencesDialog } from './AllReferencesDialog';
import type { ReferenceTileData } from '../model/referenceTiles';
import type { CardReferencePlan } from './cardTypes';

const tileOf = (name: string, missing = false): ReferenceTileData => ({
  key: name,
  kind: 'character',
  name,
  mediaType: 'audio',
  subtype: '',
  shown: [],
  openable: '',
  missing,
  token: '',
  voiceRole: '',
  voicePreview: '',
});
const BADGE = /^(已采用|未采用|计算中|Used|Not used|Calculating)$/;
/** The tiles shown, as "<key>:<badge>". */
const tileLabels = (root: HTMLElement = document.body) =>
  within(root)
    .queryAllByTestId('reference-tile')
    .map((tile) => `${tile.dataset.key}:${within(tile).getByText(BADGE).textContent}`);
const item = tileOf;
const LIMIT = '参考素材超限：图片 10/9、视频 0/3、音频 0/3。已阻止提交，请减少分组内参考素材。';

function show(plan: CardReferencePlan, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  const i18n = createI18n(language);
  render(
    <UiLanguageProvider i18n={i18n} initialLanguage={language}>
      <AllReferencesDialog
        open
        onOpenChange={vi.fn()}
        partNum={2}
        order={4}
        plan={plan}
        limits={{ images: 9, audios: 3, videos: 3 }}
        onOpenReference={vi.fn()}
        onPlayVoice={vi.fn()}
        extractThumbnail={vi.fn()}
      />
    </UiLanguageProvider>,
  );
  return screen.getByRole('dialog');
}

const sections = (dialog: HTMLElement) =>
  within(dialog)
    .queryAllByRole('region')
    .map((section) => [section.getAttribute('aria-label'), tileLabels(section)]);

describe('AllReferencesDialog', () => {
  it.each<[string, CardReferencePlan, string, [string, string[]][]]>([
    [
      'loading',
      { status: 'loading', adopted: [item('甲')], unadopted: [], errorMessage: '' },
      '正在按当前参考机制计算实际提交的参考资产。',
      [['计算中的参考资产', ['甲:计算中']]],
    ],
    [
      'over the limits',
      { status: 'error', adopted: [item('甲'), item('乙')], unadopted: [item('丙')], errorMessage: LIMIT },
      '已展示当前缩减策略保留的参考资产，但数量仍超过视频模型上限。',
      [
        ['已采用', ['甲:已采用', '乙:已采用']],
        ['未采用', ['丙:未采用']],
      ],
    ],
    [
      'other error',
      { status: 'error', adopted: [item('甲')], unadopted: [], errorMessage: '读取失败' },
      '参考机制计算失败，以下仍展示当前可确认的参考资产。',
      [['已采用', ['甲:已采用']]],
    ],
    [
      'ready',
      { status: 'ready', adopted: [item('甲')], unadopted: [item('乙'), item('丙', true)], errorMessage: '' },
      '按当前参考机制展示：已采用 1 项，未采用 2 项。每项都会标明资产类别和参考类型。',
      [
        ['已采用', ['甲:已采用']],
        ['未采用', ['丙:未采用', '乙:未采用']],
      ],
    ],
  ])('%s', (_name, plan, line, expected) => {
    const dialog = show(plan);
    expect(within(dialog).getByRole('heading', { name: '全部参考资产 - EP02 第四组' })).toBeInTheDocument();
    expect(within(dialog).getByText(line)).toBeInTheDocument();
    expect(within(dialog).getByText('当前模型最多支持 9 张图、3 个音频、3 个视频。')).toBeInTheDocument();
    expect(sections(dialog)).toEqual(expected);
    expect(within(dialog).queryByText('暂无参考资产')).toBeNull();
  });

  it('says when there is nothing to show', () => {
    const empty: CardReferencePlan = { status: 'ready', adopted: [], unadopted: [], errorMessage: '' };
    expect(show(empty)).toHaveTextContent('暂无参考资产');
  });

  it('speaks English', () => {
    const dialog = show({ status: 'ready', adopted: [item('甲')], unadopted: [item('乙')], errorMessage: '' }, 'en-US');
    expect(within(dialog).getByRole('heading', { name: 'All reference assets - EP02 Group 4' })).toBeInTheDocument();
    expect(sections(dialog).map(([name]) => name)).toEqual(['Used', 'Not used']);
    expect(dialog).toHaveTextContent('The current model supports at most 9 images, 3 audios and 3 videos.');
  });
});
