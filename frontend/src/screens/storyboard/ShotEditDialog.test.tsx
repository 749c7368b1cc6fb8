import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { STORYBOARD_PROJECT_FILES } from './model/fixtures/storyboardProject';
import { readShots, type ShotDraft } from './model/shots';
import { ShotEditDialog, type ShotEditDialogProps, type ShotEditTarget } from './ShotEditDialog';

// The shot editor over the fixture's first episode: moving between shots starts a fresh draft,
// and a save that fails leaves the dialog open with what was typed.

const SHOTS = readShots('voice_scenes_out_part01.json', STORYBOARD_PROJECT_FILES['assets/script/voice_scenes_out_part01.json']);

function Harness({ onSave, initial }: { onSave: ShotEditDialogProps['onSave']; initial: ShotEditTarget }) {
  const [target, setTarget] = useState<ShotEditTarget | null>(initial);
  return (
    <ShotEditDialog
      target={target}
      shots={SHOTS}
      onTargetChange={setTarget}
      showTranslation={false}
      selectableAssets={[]}
      referenceRows={() => []}
      onSave={onSave}
      onRemoveReference={async () => 'removed'}
      onReferenceAction={() => undefined}
      onPreviewImage={() => undefined}
      onPlayVideo={() => undefined}
    />
  );
}

function show(onSave: ShotEditDialogProps['onSave'], initial: ShotEditTarget = { shot: SHOTS[0] }) {
  const i18n = createI18n('zh-CN');
  render(
    <UiLanguageProvider i18n={i18n} initialLanguage="zh-CN">
      <Harness onSave={onSave} initial={initial} />
    </UiLanguageProvider>,
  );
}

const field = (name: string) => screen.getByLabelText<HTMLTextAreaElement>(name);

describe('the shot editor', () => {
  it('drops the draft when moving to the next or previous shot', async () => {
    const user = userEvent.setup();
    show(vi.fn(async () => true));
    expect(screen.getByText('EP01_SC01')).toBeInTheDocument();
    await user.clear(field('视频描述'));
    await user.type(field('视频描述'), '改过的描述');
    await user.click(screen.getByRole('button', { name: /下一镜/ }));
    expect(screen.getByText('EP01_SC02')).toBeInTheDocument();
    expect(field('视频描述').value).toBe(SHOTS[1].videoDescription);
    await user.click(screen.getByRole('button', { name: /上一镜/ }));
    expect(field('视频描述').value).toBe(SHOTS[0].videoDescription);
    expect(screen.getByRole('button', { name: /上一镜/ })).toBeDisabled();
  });

  it('stays open with the draft after a failed save and closes after a good one', async () => {
    const user = userEvent.setup();
    const onSave = vi.fn<(target: ShotEditTarget, draft: ShotDraft) => Promise<boolean>>(async () => false);
    show(onSave);
    await user.clear(field('情绪'));
    await user.type(field('情绪'), '紧张');
    await user.click(screen.getByRole('button', { name: '保存' }));
    await waitFor(() => expect(onSave).toHaveBeenCalledTimes(1));
    expect(onSave.mock.calls[0][1].emotion).toBe('紧张');
    expect(screen.getByRole('dialog', { name: '编辑分镜' })).toBeInTheDocument();
    expect(field('情绪').value).toBe('紧张');

    onSave.mockResolvedValueOnce(true);
    await user.click(screen.getByRole('button', { name: '保存' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
  });

  it('starts a new shot from the empty draft under its new id', async () => {
    const onSave = vi.fn(async () => true);
    show(onSave, { shot: SHOTS[2], insert: { where: 'after', sceneId: 'EP01_SC04' } });
    expect(screen.getByText('EP01_SC04')).toBeInTheDocument();
    expect(screen.getByLabelText<HTMLInputElement>('时长（秒）').value).toBe('1');
    expect(screen.getByLabelText<HTMLSelectElement>('说话类型').value).toBe('无');
    expect(field('声音内容').value).toBe('');
  });
});
