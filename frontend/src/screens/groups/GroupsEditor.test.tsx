import { fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { GroupsEditor } from './GroupsEditor';
import { GROUPING_DRAG_TYPE, type EditorGroupInput } from './model/editorMoves';
import { installPointerEvent, removePointerEvent } from '../../test/pointerEvents';

beforeAll(installPointerEvent);
afterAll(removePointerEvent);

const groups: EditorGroupInput[] = [
  { partNum: 1, order: 2, sceneIds: ['EP01_SC04'], reason: '' },
  { partNum: 1, order: 1, sceneIds: ['EP01_SC01', 'EP01_SC02', 'EP01_SC03'], reason: '开场' },
  { partNum: 2, order: 1, sceneIds: ['EP02_SC01', 'EP02_SC02'], reason: '' },
];
const scenes = [
  { partNum: 1, sceneId: 'EP01_SC01', duration: 2 },
  { partNum: 1, sceneId: 'EP01_SC02', duration: 3 },
  { partNum: 1, sceneId: 'EP01_SC03', duration: 4.5 },
  { partNum: 1, sceneId: 'EP01_SC04', duration: 1 },
  { partNum: 2, sceneId: 'EP02_SC01', duration: 5 },
  { partNum: 2, sceneId: 'EP02_SC02', duration: 5 },
];
const partNums = [1, 2];
const EP02_TEXT = 'EP02（video_group_part02.json）\n第1组（10秒）：EP02_SC01、EP02_SC02';

function show({ language = 'zh-CN', selectedPartNum = null }: { language?: 'zh-CN' | 'en-US'; selectedPartNum?: number | null } = {}) {
  const onTextChange = vi.fn<(text: string) => void>();
  const i18n = createI18n(language);
  render(
    <UiLanguageProvider i18n={i18n} initialLanguage={language}>
      <GroupsEditor
        open
        partNums={partNums}
        groups={groups}
        scenes={scenes}
        textValue=""
        selectedPartNum={selectedPartNum}
        onTextChange={onTextChange}
      />
    </UiLanguageProvider>,
  );
  return { onTextChange, lastText: () => onTextChange.mock.lastCall?.[0] };
}

const episode = (tag: string) => screen.getByRole('article', { name: tag });
const groupCard = (tag: string, label: string) => within(episode(tag)).getByRole('listitem', { name: label });
const shot = (id: string) => screen.getByRole('button', { name: id });
const message = () => screen.getByRole('status').textContent;

function edit(tag: string) {
  fireEvent.click(within(episode(tag)).getByRole('button', { name: '编辑' }));
}

/** A press on `from`, a move of `dx` pixels, and a release over `to`. */
function drag(from: HTMLElement, to: HTMLElement, dx: number) {
  fireEvent.pointerDown(from, { button: 0, clientX: 100, clientY: 100 });
  fireEvent.pointerMove(from, { clientX: 100 + dx, clientY: 100 });
  fireEvent.pointerUp(to, { button: 0, clientX: 100 + dx, clientY: 100 });
  fireEvent.click(from);
}

describe('the groups editor', () => {
  it('opens with the groups in order and the editable text; edits one episode at a time', () => {
    const { onTextChange } = show();
    expect(onTextChange).toHaveBeenCalledWith(
      `EP01（video_group_part01.json）\n第1组（9.5秒）：EP01_SC01、EP01_SC02、EP01_SC03 ｜ 理由：开场\n第2组（1秒）：EP01_SC04\n\n${EP02_TEXT}`,
    );
    expect(within(episode('EP01')).getByText('共 2 组 · video_group_part01.json')).toBeTruthy();
    expect(within(groupCard('EP01', '第一组')).getByText('9.5秒')).toBeTruthy();
    expect(within(groupCard('EP01', '第一组')).getByText('理由：开场')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'EP01_SC01' })).toBeNull();

    edit('EP01');
    expect(shot('EP01_SC01').getAttribute('aria-pressed')).toBe('false');
    expect(screen.getByText(/点击选择一个或多个 Shot/)).toBeTruthy();
    edit('EP02');
    expect(screen.queryByRole('button', { name: 'EP01_SC01' })).toBeNull();
    expect(within(episode('EP02')).getByRole('button', { name: '完成编辑' })).toBeTruthy();
  });

  it('moves two selected shots dragged 6 px onto another group, and rewrites the text', () => {
    const { lastText } = show();
    edit('EP01');
    fireEvent.click(shot('EP01_SC03'));
    fireEvent.click(shot('EP01_SC02'));
    fireEvent.pointerDown(shot('EP01_SC03'), { button: 0, clientX: 100, clientY: 100 });
    fireEvent.pointerMove(shot('EP01_SC03'), { clientX: 106, clientY: 100 });
    expect(message()).toBe('拖到目标组后松开鼠标即可移动。');
    fireEvent.pointerUp(groupCard('EP01', '第二组'), { button: 0, clientX: 300, clientY: 100 });

    expect(lastText()).toBe(
      `EP01（video_group_part01.json）\n第1组（2秒）：EP01_SC01 ｜ 理由：开场\n第2组（8.5秒）：EP01_SC02、EP01_SC03、EP01_SC04\n\n${EP02_TEXT}`,
    );
    expect(message()).toBe('Shot 已移动。保存分组时会校验每组的 Shot 是否连续。');
    expect(screen.queryAllByRole('button', { pressed: true })).toHaveLength(0);
  });

  it('a 3 px press toggles the shot; a drag released off any group moves nothing and does not toggle', () => {
    const { onTextChange } = show();
    edit('EP01');
    const calls = onTextChange.mock.calls.length;
    drag(shot('EP01_SC01'), shot('EP01_SC01'), 3);
    expect(shot('EP01_SC01').getAttribute('aria-pressed')).toBe('true');
    expect(message()).toBe('');

    drag(shot('EP01_SC02'), within(episode('EP01')).getByRole('heading'), 8);
    expect(shot('EP01_SC02').getAttribute('aria-pressed')).toBe('false');
    expect(message()).toBe('');
    expect(onTextChange).toHaveBeenCalledTimes(calls);
  });

  it('refuses a drop on another episode and shots of two groups', () => {
    const { onTextChange } = show();
    edit('EP01');
    const calls = onTextChange.mock.calls.length;
    drag(shot('EP01_SC04'), groupCard('EP02', '第一组'), 10);
    expect(message()).toBe('请将 Shot 拖到同一 EP 的目标组中。');

    fireEvent.click(shot('EP01_SC03'));
    fireEvent.click(shot('EP01_SC04'));
    drag(shot('EP01_SC03'), groupCard('EP01', '第一组'), 10);
    expect(message()).toBe('请从同一个分组中选择 Shot，再拖到另一组。');
    expect(onTextChange).toHaveBeenCalledTimes(calls);
  });

  it('moves by keyboard with "move selected shots here"; a group whose last shot left is gone', async () => {
    const user = userEvent.setup();
    const { lastText } = show({ selectedPartNum: 1 });
    expect(screen.queryByRole('article', { name: 'EP02' })).toBeNull();
    edit('EP01');
    shot('EP01_SC04').focus();
    await user.keyboard('[Space]');
    expect(shot('EP01_SC04').getAttribute('aria-pressed')).toBe('true');
    expect(within(groupCard('EP01', '第二组')).queryByRole('button', { name: '将选中 Shot 移到此组' })).toBeNull();

    within(groupCard('EP01', '第一组')).getByRole('button', { name: '将选中 Shot 移到此组' }).focus();
    await user.keyboard('[Enter]');
    expect(within(episode('EP01')).queryByRole('listitem', { name: '第二组' })).toBeNull();
    expect(within(episode('EP01')).getByText('共 1 组 · video_group_part01.json')).toBeTruthy();
    expect(lastText()).toBe(
      `EP01（video_group_part01.json）\n第1组（10.5秒）：EP01_SC01、EP01_SC02、EP01_SC03、EP01_SC04 ｜ 理由：开场\n\n${EP02_TEXT}`,
    );
  });

  it('an added empty group is left out of the text and vanishes at the next move', () => {
    const { lastText } = show();
    edit('EP01');
    const before = lastText();
    fireEvent.click(screen.getByRole('button', { name: '添加新组' }));
    expect(message()).toBe('已添加新组。请选择 Shot 并移入该组后保存。');
    expect(within(groupCard('EP01', '第三组')).getByText('将 Shot 移入后生效')).toBeTruthy();
    expect(lastText()).toBe(before);

    fireEvent.click(shot('EP01_SC03'));
    fireEvent.click(within(groupCard('EP01', '第二组')).getByRole('button', { name: '将选中 Shot 移到此组' }));
    expect(within(episode('EP01')).queryByRole('listitem', { name: '第三组' })).toBeNull();
    expect(lastText()).toContain('第2组（5.5秒）：EP01_SC03、EP01_SC04');
  });

  it('takes native drops of the editor type, and puts that type on its own drags', () => {
    const { lastText } = show();
    const carried = (table: Record<string, string>) => ({ getData: (type: string) => table[type] ?? '' });
    fireEvent.drop(groupCard('EP01', '第二组'), {
      dataTransfer: carried({ [GROUPING_DRAG_TYPE]: JSON.stringify({ partNum: 1, sceneIds: ['EP01_SC03'] }), 'text/plain': 'x' }),
    });
    expect(lastText()).toContain('第2组（5.5秒）：EP01_SC03、EP01_SC04');

    fireEvent.drop(groupCard('EP02', '第一组'), {
      dataTransfer: carried({ 'text/plain': JSON.stringify({ partNum: 1, sceneIds: ['EP01_SC04'] }) }),
    });
    expect(message()).toBe('请将 Shot 拖到同一 EP 的目标组中。');

    edit('EP01');
    fireEvent.click(shot('EP01_SC01'));
    fireEvent.click(shot('EP01_SC02'));
    const setData = vi.fn();
    fireEvent.dragStart(shot('EP01_SC02'), { dataTransfer: { setData, effectAllowed: '' } });
    const json = JSON.stringify({ partNum: 1, sceneIds: ['EP01_SC01', 'EP01_SC02'] });
    expect(setData).toHaveBeenCalledWith(GROUPING_DRAG_TYPE, json);
    expect(setData).toHaveBeenCalledWith('text/plain', json);
  });

  it('keeps its changes when the caller re-renders equal inputs, and starts afresh on new ones', () => {
    const i18n = createI18n('zh-CN');
    const view = (given: readonly EditorGroupInput[]) => (
      <UiLanguageProvider i18n={i18n} initialLanguage="zh-CN">
        <GroupsEditor
          open
          partNums={[...partNums]}
          groups={given.map((group) => ({ ...group }))}
          scenes={[...scenes]}
          textValue=""
          onTextChange={() => undefined}
        />
      </UiLanguageProvider>
    );
    const { rerender } = render(view(groups));
    edit('EP01');
    fireEvent.click(shot('EP01_SC04'));
    fireEvent.click(within(groupCard('EP01', '第一组')).getByRole('button', { name: '将选中 Shot 移到此组' }));
    rerender(view(groups));
    expect(within(episode('EP01')).queryByRole('listitem', { name: '第二组' })).toBeNull();

    rerender(view(groups.map((group) => (group.order === 2 ? { ...group, reason: '转场' } : group))));
    expect(within(groupCard('EP01', '第二组')).getByText('理由：转场')).toBeTruthy();
  });

  it('speaks English', () => {
    show({ language: 'en-US' });
    expect(within(episode('EP01')).getByText('2 groups · video_group_part01.json')).toBeTruthy();
    fireEvent.click(within(episode('EP01')).getByRole('button', { name: 'Edit' }));
    expect(within(groupCard('EP01', 'Group 1')).getByText('9.5s')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Add group' })).toBeTruthy();
    expect(within(episode('EP01')).getByRole('button', { name: 'Done editing' })).toBeTruthy();
  });
});
