import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { EpisodeAssetsDialog } from './EpisodeAssetsDialog';
import type { EpisodeAsset } from './model/references';

// The episode's assets with their detail lines: the labels and flags the lines carry in Chinese
// are shown in the interface language; an entry's own keys and its values as they are.

const ENTRIES: EpisodeAsset[] = [
  {
    group: '角色',
    kind: 'character',
    name: '林晚',
    displayName: '林晚',
    details: [
      { label: '背景', value: '老宅的主人' },
      { label: '是否人形', value: '是' },
      { label: 'mood', value: '沉静' },
    ],
    sceneIds: ['EP01_SC01', 'EP01_SC03'],
  },
];

function show(language: 'zh-CN' | 'en-US') {
  render(
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      <EpisodeAssetsDialog
        open
        onOpenChange={() => undefined}
        projectId="p-1"
        assetsSection={{ id: 'assets', title: '资产' }}
        episode={1}
        entries={ENTRIES}
        onAssetsChanged={() => undefined}
      />
    </UiLanguageProvider>,
  );
}

describe('the episode assets dialog', () => {
  it.each([
    ['zh-CN', ['背景：', '老宅的主人', '是否人形：', '是', 'mood：', '沉静'], 'EP01_SC01、EP01_SC03'],
    ['en-US', ['Background: ', '老宅的主人', 'Human-shaped: ', 'Yes', 'mood: ', '沉静'], 'EP01_SC01, EP01_SC03'],
  ] as const)('%s: detail lines and shots', (language, texts, shots) => {
    show(language);
    const lines = [...document.querySelectorAll('dt, dd')].map((node) => node.textContent);
    expect(lines).toEqual(texts);
    expect(screen.getByText(shots)).toBeTruthy();
  });
});
