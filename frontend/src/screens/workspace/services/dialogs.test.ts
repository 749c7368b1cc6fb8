import { describe, expect, it } from 'vitest';
import { installFakeShell } from '../../../shell/testing';
import { nativeMessageButtons, pickPaths, showMessageBox, type MessageButtons, type NativeMessageButtons } from './dialogs';

describe('message box buttons', () => {
  it('are sent in the native spelling', () => {
    const cases: [MessageButtons, NativeMessageButtons][] = [
      ['OkCancel', 'OkCancel'],
      ['YesNoCancel', 'YesNoCancel'],
      [{ ok: '删除', cancel: '取消' }, { OkCancelCustom: ['删除', '取消'] }],
      [{ yes: '保存', no: '不保存', cancel: '取消' }, { YesNoCancelCustom: ['保存', '不保存', '取消'] }],
      [{ ok: '知道了' }, { OkCustom: '知道了' }],
    ];
    for (const [given, sent] of cases) expect(nativeMessageButtons(given)).toEqual(sent);
  });

  it('go with the message, title and kind; a title text or okLabel is the short form', async () => {
    const shell = installFakeShell().answer('plugin:dialog|message', true);
    await expect(showMessageBox('确定删除吗？', { title: '删除', kind: 'warning', buttons: { ok: '删除', cancel: '取消' } })).resolves.toBe(
      true,
    );
    await showMessageBox('已保存', '提示');
    await showMessageBox('已保存', { okLabel: '好' });
    await showMessageBox('已保存', { okLabel: '好', buttons: 'Ok' });
    expect(shell.callsOf('plugin:dialog|message')).toEqual([
      { message: '确定删除吗？', title: '删除', kind: 'warning', buttons: { OkCancelCustom: ['删除', '取消'] } },
      { message: '已保存', title: '提示', kind: undefined, buttons: undefined },
      { message: '已保存', title: undefined, kind: undefined, buttons: { OkCustom: '好' } },
      { message: '已保存', title: undefined, kind: undefined, buttons: 'Ok' },
    ]);
  });

  it('answer yes, no and cancel of a three-button box apart', async () => {
    const answers = [true, false, null];
    installFakeShell().answer('plugin:dialog|message', () => answers.shift());
    const ask = () => showMessageBox('保存修改？', { buttons: { yes: '保存', no: '不保存', cancel: '取消' } });
    expect([await ask(), await ask(), await ask()]).toEqual([true, false, null]);
  });
});

describe('picking paths', () => {
  it('sends a frozen copy of the options and passes the answer on', async () => {
    const shell = installFakeShell().answer('plugin:dialog|open', (args) => {
      expect(Object.isFrozen(args.options)).toBe(true);
      return ['/a.png', '/b.png'];
    });
    const options = { multiple: true, filters: [{ name: '图片', extensions: ['png'] }] };
    await expect(pickPaths(options)).resolves.toEqual(['/a.png', '/b.png']);
    expect(shell.callsOf('plugin:dialog|open')).toEqual([{ options }]);
    expect(Object.isFrozen(options)).toBe(false); // the caller's own object is left alone
  });
});
