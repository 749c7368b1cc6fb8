import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import type { SaveEditedGroupsResult } from './data/saveEditedGroups';
import { EditGroupsDialog, type EditGroupsDialogProps } from './EditGroupsDialog';
import { GroupingBlockedDialog } from './GroupingBlockedDialog';

// The grouping dialogs over the real texts: the editor's save with its errors and its busy
// state, and the dialog shown while chosen episodes generate clips.

const SCENES = ['EP01_SC01', 'EP01_SC02', 'EP02_SC01'].map((sceneId) => ({ partNum: Number(sceneId[3]), sceneId, duration: 4 }));
const GROUPS = [
  { partNum: 1, order: 1, sceneIds: ['EP01_SC01', 'EP01_SC02'], reason: '' },
  { partNum: 2, order: 1, sceneIds: ['EP02_SC01'], reason: '' },
];

function deferred() {
  let resolve: (value: SaveEditedGroupsResult) => void = () => undefined;
  const promise = new Promise<SaveEditedGroupsResult>((done) => (resolve = done));
  return { promise, resolve };
}

function show(props: Partial<EditGroupsDialogProps> = {}) {
  const onOpenChange = vi.fn();
  const onSave = vi.fn<(text: string) => Promise<SaveEditedGroupsResult>>();
  render(
    <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
      <EditGroupsDialog open onOpenChange={onOpenChange} episodes={[1, 2]} groups={GROUPS} scenes={SCENES} onSave={onSave} {...props} />
    </UiLanguageProvider>,
  );
  return { onOpenChange, onSave };
}

describe('the edit groups dialog', () => {
  it('saves the editable text, stays busy and open while saving, and shows the errors it gets back', async () => {
    const user = userEvent.setup();
    const { onOpenChange, onSave } = show();
    const pending = deferred();
    onSave.mockReturnValueOnce(pending.promise);

    expect(screen.getByRole('dialog', { name: '编辑分组' })).toBeTruthy();
    expect(screen.getByLabelText('选择 EP')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: '保存分组' }));

    expect(onSave.mock.calls[0][0]).toContain('EP01_SC01、EP01_SC02');
    expect(onSave.mock.calls[0][0]).toContain('EP02_SC01');
    const busy = screen.getByRole<HTMLButtonElement>('button', { name: '保存中' });
    expect(busy.disabled).toBe(true);
    await user.keyboard('{Escape}');
    expect(onOpenChange).not.toHaveBeenCalledWith(false);

    pending.resolve({ outcome: 'invalid', errors: ['EP01 第1组的分镜不是连续分镜。', 'EP02 还有未分组分镜：EP02_SC02'] });
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe('EP01 第1组的分镜不是连续分镜。\nEP02 还有未分组分镜：EP02_SC02');
    expect(onOpenChange).not.toHaveBeenCalled();

    onSave.mockResolvedValueOnce({ outcome: 'saved', changed: [1], unchanged: [2] });
    await user.click(screen.getByRole('button', { name: '保存分组' }));
    await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
  });

  it('says when there is nothing to edit, and refuses to save', () => {
    show({ episodes: [] });
    expect(screen.getByText('当前没有可编辑的分组')).toBeTruthy();
    expect(screen.getByRole<HTMLButtonElement>('button', { name: '保存分组' }).disabled).toBe(true);
  });
});

describe('the grouping blocked dialog', () => {
  it('names the busy episodes and continues only when some episode is runnable', async () => {
    const user = userEvent.setup();
    const onContinue = vi.fn();
    const { rerender } = render(
      <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
        <GroupingBlockedDialog open onOpenChange={() => undefined} blocked={[2]} runnable={[]} onContinue={onContinue} />
      </UiLanguageProvider>,
    );
    expect(screen.getByText('EP02 有视频在生成中，当前没有可继续分组的分片。')).toBeTruthy();
    expect(screen.getByRole<HTMLButtonElement>('button', { name: '继续分组' }).disabled).toBe(true);

    rerender(
      <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
        <GroupingBlockedDialog open onOpenChange={() => undefined} blocked={[2]} runnable={[1]} onContinue={onContinue} />
      </UiLanguageProvider>,
    );
    expect(screen.getByText('EP02 有视频在生成中，其余分片可以继续分组。')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: '继续分组' }));
    expect(onContinue).toHaveBeenCalledTimes(1);
  });
});
