import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { NarratorVoiceDialog, type NarratorVoiceDialogProps } from './NarratorVoiceDialog';
import { RegenerateVoiceDialog, type RegenerateVoiceDialogProps } from './RegenerateVoiceDialog';

// The narrator and regenerate dialogs on their own: their empty and locked states, and what a
// reopened dialog starts from.

const wrap = (children: React.ReactNode, language: 'zh-CN' | 'en-US' = 'zh-CN') => (
  <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
    {children}
  </UiLanguageProvider>
);

const narratorProps = (props: Partial<NarratorVoiceDialogProps> = {}): NarratorVoiceDialogProps => ({
  open: true,
  onOpenChange: () => undefined,
  options: [],
  projectPath: '/p',
  onConfirm: () => undefined,
  ...props,
});

describe('narrator voice dialog', () => {
  it('without options says so and cannot confirm, in both languages', () => {
    const { unmount } = render(wrap(<NarratorVoiceDialog {...narratorProps()} />));
    expect(screen.getByRole('combobox', { name: '选择音色' })).toHaveTextContent('暂无可选音色');
    expect(screen.getByRole('button', { name: '确定' })).toBeDisabled();
    unmount();
    render(wrap(<NarratorVoiceDialog {...narratorProps()} />, 'en-US'));
    expect(screen.getByRole('dialog', { name: "Change the narrator's voice" })).toBeInTheDocument();
    expect(screen.getByRole('combobox', { name: 'Choose a voice' })).toHaveTextContent('No voices to choose from');
  });

  it('stays open while the choice is applied', async () => {
    const user = userEvent.setup();
    const onOpenChange = vi.fn();
    render(
      wrap(
        <NarratorVoiceDialog {...narratorProps({ busy: true, onOpenChange, options: [{ value: 'a', label: '乙', path: 'v/乙.wav' }] })} />,
      ),
    );
    expect(screen.getByRole('button', { name: '取消' })).toBeDisabled();
    await user.keyboard('{Escape}');
    expect(onOpenChange).not.toHaveBeenCalled();
  });
});

describe('regenerate voice dialog', () => {
  it('starts again from the given prompt each time it opens', async () => {
    const user = userEvent.setup();
    const props: RegenerateVoiceDialogProps = {
      open: true,
      onOpenChange: () => undefined,
      name: '甲',
      initialPrompt: '默认',
      onSubmit: vi.fn(),
    };
    const { rerender } = render(wrap(<RegenerateVoiceDialog {...props} />));
    const field = () => screen.getByRole('textbox', { name: '音色生成提示词' });
    await user.clear(field());
    await user.click(screen.getByRole('button', { name: '提交并使用' }));
    expect(screen.getByRole('alert')).toHaveTextContent('音色生成提示词不能为空。');
    expect(props.onSubmit).not.toHaveBeenCalled();
    rerender(wrap(<RegenerateVoiceDialog {...props} open={false} />));
    rerender(wrap(<RegenerateVoiceDialog {...props} />));
    expect(field()).toHaveValue('默认');
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    await user.type(field(), '，更低沉');
    await user.click(screen.getByRole('button', { name: '提交并使用' }));
    expect(props.onSubmit).toHaveBeenCalledWith('默认，更低沉');
  });
});
