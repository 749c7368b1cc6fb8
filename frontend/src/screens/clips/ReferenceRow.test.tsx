import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { ReferenceRow, type ReferenceRowData, type ReferenceRowProps } from './ReferenceRow';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell().answer('app_log', null);
});
afterEach(() => shell.uninstall());

const row: ReferenceRowData = {
  key: 'k',
  kind: 'character',
  name: '林晚',
  mediaType: 'image',
  subtype: '三视图',
  shown: ['/p/assets/characters/林晚.png'],
  openable: '/p/assets/characters/林晚.png',
  missing: false,
  token: 'image_2',
  voiceRole: '',
  voicePreview: '',
  enabled: true,
};

function show(over: Partial<ReferenceRowData> = {}, props: Partial<ReferenceRowProps> = {}, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  const handlers = { onToggle: vi.fn(), onPreview: vi.fn(), onOpenFolder: vi.fn(), onMove: vi.fn() };
  render(
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      <ul>
        <ReferenceRow row={{ ...row, ...over }} canMoveUp canMoveDown {...handlers} {...props} />
      </ul>
    </UiLanguageProvider>,
  );
  return handlers;
}

describe('editable reference row', () => {
  it('the check box turns the reference on and off', async () => {
    const { onToggle } = show({ enabled: false });
    const box = screen.getByRole('checkbox', { name: '启用参考 林晚' });
    expect(box).not.toBeChecked();
    await userEvent.click(box);
    expect(onToggle).toHaveBeenCalledWith(expect.objectContaining({ key: 'k' }), true);
  });

  it.each([
    [true, 'zh-CN', '图片2'],
    [true, 'en-US', 'Image 2'],
    [false, 'zh-CN', null],
  ] as const)('enabled %s (%s): token label %s', (enabled, language, label) => {
    show({ enabled }, {}, language);
    const token = screen.queryByTestId('reference-token');
    if (label === null) expect(token).toBeNull();
    else expect(token).toHaveTextContent(label);
  });

  it('the move buttons move by one and stop at the ends', async () => {
    const { onMove } = show({}, { canMoveUp: false });
    expect(screen.getByRole('button', { name: '上移参考 林晚' })).toBeDisabled();
    await userEvent.click(screen.getByRole('button', { name: '下移参考 林晚' }));
    expect(onMove).toHaveBeenCalledWith(expect.objectContaining({ key: 'k' }), 1);
  });

  it('the folder opens only for a local file', async () => {
    const { onOpenFolder } = show();
    await userEvent.click(screen.getByRole('button', { name: '打开参考文件夹 林晚' }));
    expect(onOpenFolder).toHaveBeenCalledOnce();
    document.body.innerHTML = '';
    show({ openable: 'https://cdn.example/a.png', shown: ['https://cdn.example/a.png'] });
    expect(screen.getByRole('button', { name: '打开参考文件夹 林晚' })).toBeDisabled();
  });

  it.each([
    ['image', true],
    ['video', true],
    ['audio', false],
  ] as const)('a %s previews: %s', async (mediaType, opens) => {
    const { onPreview } = show({ mediaType });
    const button = screen.queryByRole('button', { name: '预览林晚' });
    expect(!!button).toBe(opens);
    if (button) {
      await userEvent.click(button);
      expect(onPreview).toHaveBeenCalledOnce();
    }
  });

  it('a video whose pictures all fail keeps its preview button to its name (no visible word the name lacks)', () => {
    show({ mediaType: 'video', enabled: false, shown: ['/p/assets/characters/missing.png'], openable: '/p/clip.mp4' });
    fireEvent.error(document.querySelector('img')!);
    const button = screen.getByRole('button', { name: '预览林晚' });
    expect(button).toHaveTextContent('');
    expect(button.querySelector('svg')).not.toBeNull();
  });

  it('a planned board shows two prop pictures and does not open', () => {
    show({
      kind: 'prop',
      name: '伞+灯',
      openable: '',
      plannedBoard: { propNames: ['伞', '灯', '桌'], propImages: ['/p/a.png', '/p/b.png', '/p/c.png'] },
    });
    const board = screen.getByRole('img', { name: '组合道具 伞、灯、桌' });
    expect(board.querySelectorAll('img')).toHaveLength(2);
    expect(screen.queryByRole('button', { name: /预览/ })).toBeNull();
    expect(screen.getByText('道具 · 伞+灯')).toBeTruthy();
  });
});
