import { afterEach, describe, expect, it, vi } from 'vitest';
import { createI18n } from '../i18n';
import { installFakeShell } from '../shell/testing';
import { CONFIG_LOAD_ERROR_EVENT, prepareWindow } from './startup';

afterEach(() => {
  document.body.className = '';
  vi.restoreAllMocks();
});

const messages = (shell: ReturnType<typeof installFakeShell>) => shell.callsOf('plugin:dialog|message');

describe('window start-up', () => {
  it('titles the page, watches configuration errors and goes on after a clean start', async () => {
    const shell = installFakeShell({ answers: { get_init_error: null } });
    document.title = '';
    await expect(prepareWindow(createI18n('zh-CN'))).resolves.toBe(true);
    expect(document.title).toBe('QuorVel Studio');
    expect(shell.listenerCount(CONFIG_LOAD_ERROR_EVENT)).toBe(1);
    expect(messages(shell)).toEqual([]);
  });

  it('a start-up error record shows the blocking message and renders nothing; the exit is only logged', async () => {
    const shell = installFakeShell({
      answers: { get_init_error: { path: 'C:/q/config.json', error: 'bad json' }, 'plugin:dialog|message': true, app_log: true },
    });
    await expect(prepareWindow(createI18n('en-US'))).resolves.toBe(false);
    const [dialog] = messages(shell);
    expect(dialog).toMatchObject({ title: 'Configuration Load Failed', kind: 'error' });
    expect(String(dialog.message)).toContain('Unable to read configuration file:\nC:/q/config.json\n\nError details:\nbad json');
    expect(shell.callsOf('plugin:process|exit')).toEqual([]);
    expect(
      shell
        .callsOf('app_log')
        .map((a) => String(a.message))
        .join('\n'),
    ).toContain('may not end the program');
  });

  it('a failing start-up query or event subscription does not stop the window', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const shell = installFakeShell({ answers: { get_init_error: () => Promise.reject('down') } });
    shell.refuse('plugin:event|listen');
    await expect(prepareWindow(createI18n('zh-CN'))).resolves.toBe(true);
  });

  it('a configuration error reported later by event shows the message with the defaults', async () => {
    const shell = installFakeShell({ answers: { get_init_error: null, 'plugin:dialog|message': true, app_log: true } });
    await prepareWindow(createI18n('zh-CN'));
    shell.emit(CONFIG_LOAD_ERROR_EVENT, {});
    await shell.flush();
    await vi.waitFor(() => expect(messages(shell)).toHaveLength(1));
    expect(String(messages(shell)[0].message)).toContain('~/.quorvel/config.json');
    expect(String(messages(shell)[0].message)).toContain('Unknown error');
  });
});
