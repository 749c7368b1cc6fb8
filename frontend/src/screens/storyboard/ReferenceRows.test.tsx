import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { ACTION_LABEL, MISSING_HINT, type ReferenceRow } from './model/references';
import { ReferenceRows } from './ReferenceRows';

const row: ReferenceRow = {
  id: 'character:林晚',
  kindLabel: '角色',
  displayName: '林晚',
  referenceKind: 'character',
  referenceName: '林晚',
  missingHint: MISSING_HINT.noMainPicture,
  action: { type: 'wardrobe-image', label: ACTION_LABEL.characterPicture, partNumbers: [1] },
};

function show(language: 'zh-CN' | 'en-US') {
  const i18n = createI18n(language);
  render(
    <UiLanguageProvider i18n={i18n} initialLanguage={language}>
      <ReferenceRows
        rows={[row]}
        isActionRunning={() => false}
        onReferenceAction={() => undefined}
        onPreviewImage={() => undefined}
        onPlayVideo={() => undefined}
      />
    </UiLanguageProvider>,
  );
}

describe('reference rows in the interface language', () => {
  it.each([
    ['zh-CN', '角色', '缺少角色主图', '生角色图'],
    ['en-US', 'Character', 'Main character image missing', 'Generate character image'],
  ] as const)('%s: the kind, the missing hint and the action', (language, kind, hint, action) => {
    show(language);
    expect(screen.getByText(kind)).toBeTruthy();
    expect(screen.getByText(hint)).toBeTruthy();
    expect(screen.getByRole('button', { name: action })).toBeTruthy();
  });
});
