import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import type { MentionItem } from './model/mentions';
import { MentionTextarea } from './MentionTextarea';

const items: MentionItem[] = [
  { id: 'i1', label: '图片1', kind: 'image', previewUrl: 'asset://1' },
  { id: 'v1', label: '视频1', kind: 'video' },
  { id: 'a1', label: '音频1', kind: 'audio' },
];

function Prompt({ initial = '', list = items }: { initial?: string; list?: MentionItem[] }) {
  const [value, setValue] = useState(initial);
  return (
    <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
      <MentionTextarea aria-label="视频描述" value={value} onValueChange={setValue} items={list} />
    </UiLanguageProvider>
  );
}

const box = () => screen.getByRole<HTMLTextAreaElement>('textbox', { name: '视频描述' });
const list = () => screen.queryByRole('listbox', { name: '可能 @ 的内容' });

describe('"@" mentions', () => {
  it('opens on "@", cycles with the arrows and inserts the choice with Enter without a second "@"', async () => {
    const user = userEvent.setup();
    render(<Prompt />);
    await user.type(box(), '让 @');
    expect(list()).toBeInTheDocument();
    expect(screen.getByRole('option', { name: /图片1/ })).toHaveAttribute('aria-selected', 'true');

    await user.keyboard('{ArrowDown}{ArrowDown}{ArrowDown}{ArrowUp}{ArrowUp}');
    // Down three times from the first wraps back to it; up twice from there lands on 视频1.
    expect(screen.getByRole('option', { name: /视频1/ })).toHaveAttribute('aria-selected', 'true');
    await user.keyboard('{Enter}');
    expect(box()).toHaveValue('让 @视频1 ');
    expect(box().selectionStart).toBe('让 @视频1 '.length);
    expect(list()).not.toBeInTheDocument();

    await user.type(box(), '模仿 @');
    await user.keyboard('{Tab}');
    expect(box()).toHaveValue('让 @视频1 模仿 @图片1 ');
    expect(box()).toHaveFocus();
  });

  it('opens when the caret is moved right after an "@", and Escape closes it until the caret moves', async () => {
    const user = userEvent.setup();
    render(<Prompt initial="@的动作" />);
    await user.click(box());
    box().setSelectionRange(7, 7);
    await user.keyboard('{Home}');
    expect(list()).not.toBeInTheDocument();
    await user.keyboard('{ArrowRight}');
    expect(list()).toBeInTheDocument();
    await user.keyboard('{Escape}');
    expect(list()).not.toBeInTheDocument();
    await user.keyboard('{Enter}');
    // With the list closed Enter is an ordinary line break.
    expect(box()).toHaveValue('@\n的动作');
  });

  it('shows no list without items', async () => {
    const user = userEvent.setup();
    render(<Prompt list={[]} />);
    await user.type(box(), '@');
    expect(list()).not.toBeInTheDocument();
    await user.keyboard('{Enter}');
    expect(box()).toHaveValue('@\n');
  });

  it('inserts an item picked with the pointer', async () => {
    const user = userEvent.setup();
    render(<Prompt />);
    await user.type(box(), '@');
    await user.click(screen.getByRole('option', { name: /音频1/ }));
    expect(box()).toHaveValue('@音频1 ');
    expect(box()).toHaveFocus();
  });
});
