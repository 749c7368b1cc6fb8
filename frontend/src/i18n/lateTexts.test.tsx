import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useTranslation } from 'react-i18next';
import { addTextFamily, createI18n, textTables, UiLanguageProvider } from '.';

describe('texts that arrive with a chunk', () => {
  it('reach the tables and a text instance made before they came, in both languages', () => {
    const i18n = createI18n('en-US');
    expect(i18n.t('lateProbe.title')).toBe('lateProbe.title');
    addTextFamily({ zh: { lateProbe: { title: '迟到', onlyZh: '仅中文' } }, en: { lateProbe: { title: 'Late' } } });
    expect(textTables.zh.lateProbe).toEqual({ title: '迟到', onlyZh: '仅中文' });
    function Probe() {
      const { t } = useTranslation();
      return <p data-testid="probe">{`${t('lateProbe.title')} ${t('lateProbe.onlyZh')}`}</p>;
    }
    render(
      <UiLanguageProvider i18n={i18n}>
        <Probe />
      </UiLanguageProvider>,
    );
    expect(screen.getByTestId('probe').textContent).toBe('Late 仅中文');
    // Keys of the tables the entry brought stay.
    expect(i18n.t('common.cancel')).toBe('Cancel');
  });
});
