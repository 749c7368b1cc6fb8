import { render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { AllReferencesDialog } from './AllReferencesDialog';
import type { CardPlanItem, CardReferencePlan } from './cardTypes';

interface Ref {
  name: string;
}
const item = (name: string, missing = false): CardPlanItem<Ref> => ({ key: name, missing, reference: { name } });
const LIMIT = '参考素材超限：图片 10/9、视频 0/3、音频 0/3。已阻止提交，请减少分组内参考素材。';

function show(plan: CardReferencePlan<Ref>, language: 'zh-CN' | 'en-US' = 'zh-CN') {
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
        renderTile={(entry, badge) => <span data-testid="tile">{`${entry.reference.name}:${badge}`}</span>}
      />
    </UiLanguageProvider>,
  );
  return screen.getByRole('dialog');
}

const sections = (dialog: HTMLElement) =>
  within(dialog)
    .queryAllByRole('region')
    .map((section) => [
      section.getAttribute('aria-label'),
      within(section)
        .getAllByTestId('tile')
        .map((tile) => tile.textContent),
    ]);

describe('AllReferencesDialog', () => {
  it.each<[string, CardReferencePlan<Ref>, string, [string, string[]][]]>([
    [
      'loading',
      { status: 'loading', adopted: [item('甲')], unadopted: [], errorMessage: '' },
      '正在按当前参考机制计算实际提交的参考资产。',
      [['计算中的参考资产', ['甲:loading']]],
    ],
    [
      'over the limits',
      { status: 'error', adopted: [item('甲'), item('乙')], unadopted: [item('丙')], errorMessage: LIMIT },
      '已展示当前缩减策略保留的参考资产，但数量仍超过视频模型上限。',
      [
        ['已采用', ['甲:adopted', '乙:adopted']],
        ['未采用', ['丙:unadopted']],
      ],
    ],
    [
      'other error',
      { status: 'error', adopted: [item('甲')], unadopted: [], errorMessage: '读取失败' },
      '参考机制计算失败，以下仍展示当前可确认的参考资产。',
      [['已采用', ['甲:adopted']]],
    ],
    [
      'ready',
      { status: 'ready', adopted: [item('甲')], unadopted: [item('乙'), item('丙', true)], errorMessage: '' },
      '按当前参考机制展示：已采用 1 项，未采用 2 项。每项都会标明资产类别和参考类型。',
      [
        ['已采用', ['甲:adopted']],
        ['未采用', ['丙:unadopted', '乙:unadopted']],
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
    const empty: CardReferencePlan<Ref> = { status: 'ready', adopted: [], unadopted: [], errorMessage: '' };
    expect(show(empty)).toHaveTextContent('暂无参考资产');
  });

  it('speaks English', () => {
    const dialog = show({ status: 'ready', adopted: [item('甲')], unadopted: [item('乙')], errorMessage: '' }, 'en-US');
    expect(within(dialog).getByRole('heading', { name: 'All reference assets - EP02 Group 4' })).toBeInTheDocument();
    expect(sections(dialog).map(([name]) => name)).toEqual(['Used', 'Not used']);
    expect(dialog).toHaveTextContent('The current model supports at most 9 images, 3 audios and 3 videos.');
  });
});
