import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { newAssetSectionSummary } from '../data/newAssetFlow';
import { ProcessBar } from './ProcessBar';

// The process bar's accessible summary: both lines under their names, in the interface language.

const show = (language: 'zh-CN' | 'en-US', summary: string, hasShots = true) =>
  render(
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      <ProcessBar hasShots={hasShots} busy={false} newAssetsLine="x" wardrobeLine="y" summary={summary} />
    </UiLanguageProvider>,
  );

describe('process bar summary', () => {
  it.each([
    ['zh-CN', 'zh', '新资产：EP01，共 2 个资产待处理；换装：EP02 分片换装'],
    ['en-US', 'en', 'New assets: EP01, 2 assets awaiting processing; Wardrobe: EP02 wardrobe'],
  ] as const)('describes the section in %s', (ui, language, expected) => {
    const line = language === 'zh' ? 'EP01，共 2 个资产待处理' : 'EP01, 2 assets awaiting processing';
    const wardrobe = language === 'zh' ? 'EP02 分片换装' : 'EP02 wardrobe';
    show(ui, newAssetSectionSummary(line, wardrobe, language));
    expect(screen.getByRole('region', { name: language === 'zh' ? '处理分镜' : /./ })).toHaveAccessibleDescription(expected);
  });

  it('has no summary while there are no shots', () => {
    show('zh-CN', '新资产：—；换装：—', false);
    expect(screen.getByTestId('process-bar')).not.toHaveAttribute('aria-describedby');
  });
});
