import { afterEach, describe, expect, expectTypeOf, it, vi } from 'vitest';
import { z } from 'zod';
import {
  Channel,
  ConnectionClosedError,
  ShellUnavailableError,
  createWindow,
  currentWindowLabel,
  emit,
  emitTo,
  frontDoor,
  getAppVersion,
  invoke,
  listWindows,
  listen,
  onConnectionEnd,
  once,
  pageHoldsStill,
  openDialog,
  setConnectionClosedWording,
  setWindowTitle,
} from '.';
import { installFakeShell, runShellContract } from './testing';

afterEach(() => vi.restoreAllMocks());

describe('the fake page interface', () => {
  it('keeps the contract the real shell keeps', async () => {
    const shell = installFakeShell({
      answers: { get_init_error: null },
      refuse: { 'plugin:window|center': ['main', 'project-workspace-*'] },
    });
    const results = await runShellContract(shell.internals);
    expect(results.filter((r) => !r.ok)).toEqual([]);
    expect(results.length).toBeGreaterThanOrEqual(6);
  });

  it('refuses by label pattern only', async () => {
    const shell = installFakeShell({ refuse: { 'plugin:window|set_title': ['image-preview-*'] } });
    shell.answer('plugin:window|set_title', null);
    const preview = shell.openWindow('image-preview-abc');
    await expect(setWindowTitle('ok')).resolves.toBeUndefined();
    await expect(preview.internals.invoke('plugin:window|set_title', { value: 'x' })).rejects.toBe(
      'Command plugin:window|set_title not allowed by ACL',
    );
  });
});

describe('openDialog', () => {
  it('sends the options as given; the answer is a list with `multiple`, else one path', async () => {
    const shell = installFakeShell().answer('plugin:dialog|open', (args) =>
      (args.options as { multiple?: boolean }).multiple ? ['/a.png', '/b.mp4'] : '/a.png',
    );
    const several = openDialog({ multiple: true, filters: [{ name: 'Images', extensions: ['png'] }] });
    expectTypeOf(several).toEqualTypeOf<Promise<string[] | null>>();
    await expect(several).resolves.toEqual(['/a.png', '/b.mp4']);
    const one = openDialog({ title: 'Pick' });
    expectTypeOf(one).toEqualTypeOf<Promise<string | null>>();
    await expect(one).resolves.toBe('/a.png');
    expectTypeOf(openDialog({ multiple: Math.random() > 0.5 })).toEqualTypeOf<Promise<string | string[] | null>>();
    expect(shell.callsOf('plugin:dialog|open').slice(0, 2)).toEqual([
      { options: { multiple: true, filters: [{ name: 'Images', extensions: ['png'] }] } },
      { options: { title: 'Pick' } },
    ]);
  });
});

describe('invoke', () => {
  it('sends one argument object and passes the native failure text through unchanged', async () => {
    const shell = installFakeShell()
      .answer('echo', (args) => args)
      .answer('fail', () => Promise.reject('项目不存在'));
    await expect(invoke('echo', { projectId: 'p1' })).resolves.toEqual({ projectId: 'p1' });
    await expect(invoke('echo')).resolves.toEqual({});
    await expect(invoke('fail')).rejects.toBe('项目不存在');
    expect(shell.calls.map((c) => c.command)).toEqual(['echo', 'echo', 'fail']);
  });

  it('checks the answer against a schema when given one', async () => {
    installFakeShell().answer('count', '3');
    await expect(invoke('count', {}, z.number())).rejects.toThrow();
  });

  it('without a shell rejects, never throws synchronously', async () => {
    const pending = invoke('anything');
    await expect(pending).rejects.toBeInstanceOf(ShellUnavailableError);
  });
});

describe('the connection of a browser tab', () => {
  afterEach(() => setConnectionClosedWording(() => 'connection-closed'));

  it('says which front door the page runs in; the desktop when the interface does not', () => {
    installFakeShell({ frontDoor: 'browser' });
    expect(frontDoor()).toBe('browser');
    installFakeShell();
    expect(frontDoor()).toBe('desktop');
    delete window.__QUORVEL_INTERNALS__;
    expect(frontDoor()).toBe('desktop');
  });

  it('once it closed, commands and listeners fail with an error worded by the page, and every end listener hears why', async () => {
    const shell = installFakeShell({ frontDoor: 'browser' })
      .answer('get_project', null)
      .answer('slow', () => new Promise(() => undefined));
    setConnectionClosedWording(() => '与程序的连接已断开');
    // A command that waits for its answer when the connection ends fails the same way.
    const waited = invoke('slow').catch((error: unknown) => error);
    await shell.flush();
    const heard: string[] = [];
    const stop = onConnectionEnd((reason) => heard.push(`a ${reason}`));
    onConnectionEnd((reason) => heard.push(`b ${reason}`));
    stop();
    shell.endConnection('closed');
    expect(heard).toEqual(['b closed']);
    // A listener that comes later hears it too.
    const late = new Promise((resolve) => onConnectionEnd(resolve));
    await expect(late).resolves.toBe('closed');

    expect(pageHoldsStill()).toBe(false);
    await expect(waited).resolves.toBeInstanceOf(ConnectionClosedError);
    const failed = await invoke('get_project').catch((error: unknown) => error);
    expect(failed).toBeInstanceOf(ConnectionClosedError);
    expect((failed as Error).message).toBe('与程序的连接已断开');
    await expect(listen('ping', () => undefined)).rejects.toBeInstanceOf(ConnectionClosedError);
  });

  // What a settled promise answered, or "waiting" when it has not settled by the time everything
  // queued has run.
  const outcome = async (promise: Promise<unknown>) => {
    const settled = promise.then(
      () => 'answered',
      (error: unknown) => `failed: ${String(error)}`,
    );
    return Promise.race([settled, new Promise((resolve) => setTimeout(() => resolve('waiting'), 20))]);
  };

  it('taken over by another tab, the page holds still: what waited and what it asks later stay unanswered, and nothing is sent', async () => {
    // A command that waits for its answer: the fake refuses it once the connection ended.
    const shell = installFakeShell({ frontDoor: 'browser' }).answer('slow', () => new Promise(() => undefined));
    const waiting = invoke('slow');
    await shell.flush();
    const sent = shell.calls.length;
    shell.endConnection('replaced');
    expect(pageHoldsStill()).toBe(true);
    await expect(outcome(waiting)).resolves.toBe('waiting');
    await expect(outcome(invoke('get_project'))).resolves.toBe('waiting');
    await expect(outcome(listen('ping', () => undefined))).resolves.toBe('waiting');
    await expect(outcome(emit('ping', {}))).resolves.toBe('waiting');
    expect(shell.calls.length).toBe(sent);
  });

  it('a still page no longer follows what other tabs change: stored settings, focus and visibility', async () => {
    const shell = installFakeShell({ frontDoor: 'browser' });
    const heard: string[] = [];
    const note = (event: Event) => heard.push(event.type);
    window.addEventListener('storage', note);
    window.addEventListener('focus', note);
    document.addEventListener('visibilitychange', note);
    const fire = () => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'theme', newValue: 'dark' }));
      window.dispatchEvent(new FocusEvent('focus'));
      document.dispatchEvent(new Event('visibilitychange'));
    };
    try {
      fire();
      expect(heard).toEqual(['storage', 'focus', 'visibilitychange']);
      expect(pageHoldsStill()).toBe(false);
      shell.endConnection('replaced');
      heard.length = 0;
      fire();
      expect(heard).toEqual([]);
      // Focus inside the page (the cover's own button) is no window event: it still works.
      const button = document.body.appendChild(document.createElement('button'));
      button.addEventListener('focus', note);
      button.focus();
      expect(heard).toEqual(['focus']);
      button.remove();
      // The next page interface (a new page) starts over.
      installFakeShell({ frontDoor: 'browser' });
      heard.length = 0;
      fire();
      expect(heard).toEqual(['storage', 'focus', 'visibilitychange']);
    } finally {
      window.removeEventListener('storage', note);
      window.removeEventListener('focus', note);
      document.removeEventListener('visibilitychange', note);
    }
  });
});

describe('events', () => {
  it('reach every window with emit, and one window with emitTo', async () => {
    const shell = installFakeShell();
    const other = shell.openWindow('project-workspace-1');
    const mine: unknown[] = [];
    const theirs: unknown[] = [];
    await listen<{ n: number }>('ping', (e) => mine.push(e.payload.n));
    await other.internals.listen!('ping', (e) => theirs.push((e.payload as { n: number }).n));
    await emit('ping', { n: 1 });
    await emitTo('project-workspace-1', 'ping', { n: 2 });
    await shell.flush();
    expect(mine).toEqual([1]);
    expect(theirs).toEqual([1, 2]);
    expect(shell.callsOf('plugin:event|emit_to')).toEqual([{ target: 'project-workspace-1', event: 'ping', payload: { n: 2 } }]);
  });

  it('unlisten stops deliveries and may be called twice; once hears one delivery', async () => {
    const shell = installFakeShell();
    const heard: number[] = [];
    const unlisten = await listen<number>('tick', (e) => heard.push(e.payload));
    const first: number[] = [];
    await once<number>('tick', (e) => first.push(e.payload));
    shell.emit('tick', 1);
    shell.emit('tick', 2);
    await shell.flush();
    unlisten();
    unlisten();
    await shell.flush();
    shell.emit('tick', 3);
    await shell.flush();
    expect(heard).toEqual([1, 2]);
    expect(first).toEqual([1]);
    expect(shell.listenerCount('tick')).toBe(0);
  });

  it('a channel names itself in arguments and hands over the payload of each delivery', () => {
    const shell = installFakeShell();
    const messages: unknown[] = [];
    const channel = new Channel<{ event: string }>((m) => messages.push(m));
    expect(JSON.stringify({ onEvent: channel })).toBe(`{"onEvent":"__CHANNEL__:${channel.id}"}`);
    shell.internals.runCallback!(channel.id, { event: '', id: 0, payload: { event: 'Started' } });
    expect(messages).toEqual([{ event: 'Started' }]);
    channel.close();
    shell.internals.runCallback!(channel.id, { event: '', id: 0, payload: { event: 'Finished' } });
    expect(messages).toHaveLength(1);
  });
});

describe('windows and application facts', () => {
  it('creates a window by label: created resolves, a used label rejects with the shell’s text', async () => {
    const shell = installFakeShell();
    const created: unknown[] = [];
    await listen('quorvel://window-created', (e) => created.push(e.payload));
    await expect(createWindow({ label: 'recharge', url: 'index.html?view=recharge' })).resolves.toEqual({ label: 'recharge' });
    await expect(createWindow({ label: 'recharge', url: 'index.html?view=recharge' })).rejects.toBe(
      'a window with label `recharge` already exists',
    );
    await shell.flush();
    expect(created).toEqual([{ label: 'recharge' }]);
    expect(await listWindows()).toEqual(['main', 'recharge']);
    expect(currentWindowLabel()).toBe('main');
  });

  it('opens the page the bridge names for a new window and tells whether the browser let it', async () => {
    const url = 'http://127.0.0.1:1/w/k/index.html';
    installFakeShell().answer('plugin:webview|create_webview_window', { label: 'recharge', url });
    const open = vi.spyOn(window, 'open').mockImplementation(() => ({}) as Window);
    await expect(createWindow({ label: 'recharge', url: 'index.html?view=recharge' })).resolves.toEqual({
      label: 'recharge',
      tab: { url, opened: true },
    });
    // In the tab named for the window: a later link to it leads to the same tab.
    expect(open).toHaveBeenCalledWith(url, 'quorvel-recharge');
    // A pop-up blocker answers null: the page is still named, for a link.
    open.mockImplementation(() => null);
    await expect(createWindow({ label: 'recharge', url: 'index.html?view=recharge' })).resolves.toEqual({
      label: 'recharge',
      tab: { url, opened: false },
    });
  });

  it('gives the running version, or "" when it cannot be read', async () => {
    const shell = installFakeShell({ appVersion: '3.3.2' });
    await expect(getAppVersion()).resolves.toBe('3.3.2');
    shell.refuse('plugin:app|version');
    await expect(getAppVersion()).resolves.toBe('');
  });
});
