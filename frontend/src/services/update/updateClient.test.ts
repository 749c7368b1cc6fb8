import { describe, expect, it } from 'vitest';
import { Channel } from '../../shell';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { checkForUpdate, relaunchApp } from './updateClient';
import type { DownloadEvent, UpdateHandle } from './types';

const offer = {
  rid: 7,
  version: '3.4.0',
  currentVersion: '3.3.2',
  date: '2026-12-01T08:00:00Z',
  body: '[zh]修复[/zh][en]Fixes[/en]',
  url: 'https://download.example.com/quorvel_3.4.0_amd64.AppImage',
};

// The updater sends its download events as deliveries with an empty event name to the channel
// named in the command's arguments.
function sendDownloadEvent(shell: FakeShell, channel: unknown, payload: unknown) {
  shell.internals.runCallback?.((channel as Channel).id, { event: '', id: 0, payload });
}

async function availableUpdate(shell: FakeShell): Promise<UpdateHandle> {
  shell.answer('plugin:updater|check', offer);
  const result = await checkForUpdate();
  if (result.status !== 'available') throw new Error('expected an offer');
  return result.update;
}

describe('checkForUpdate', () => {
  it('answers up-to-date and nothing else when nothing newer is offered', async () => {
    const shell = installFakeShell().answer('plugin:updater|check', null);
    expect(await checkForUpdate()).toEqual({ status: 'up-to-date' });
    // Without options the check still bounds the manifest request.
    expect(shell.callsOf('plugin:updater|check')).toEqual([{ timeout: 30_000 }]);
  });

  it('describes an offer with the running version, and passes headers as pairs', async () => {
    const shell = installFakeShell({ appVersion: '3.3.2' }).answer('plugin:updater|check', offer);
    const result = await checkForUpdate({ timeout: 5_000, headers: { 'X-Channel': 'beta', Accept: 'application/json' } });
    expect(result).toMatchObject({
      status: 'available',
      info: { currentVersion: '3.3.2', availableVersion: '3.4.0', notes: offer.body, pubDate: offer.date },
      update: { version: '3.4.0', notes: offer.body, date: offer.date },
    });
    await checkForUpdate({ headers: [['X-Channel', 'stable']] });
    expect(shell.callsOf('plugin:updater|check')).toEqual([
      {
        timeout: 5_000,
        headers: [
          ['X-Channel', 'beta'],
          ['Accept', 'application/json'],
        ],
      },
      { timeout: 30_000, headers: [['X-Channel', 'stable']] },
    ]);
  });

  it.each([
    ['the version cannot be read', { rid: 1, version: null, body: null, notes: 'old-style notes' }, '', 'old-style notes'],
    ['nothing but a resource id', { rid: 1 }, '', ''],
  ])('fills the blanks when %s', async (_name, answer, version, notes) => {
    installFakeShell()
      .answer('plugin:app|version', () => {
        throw 'no version';
      })
      .answer('plugin:updater|check', answer);
    const result = await checkForUpdate();
    expect(result).toMatchObject({ status: 'available', info: { currentVersion: '', availableVersion: version, notes, pubDate: null } });
  });

  it('rejects with the updater’s error unchanged, and refuses an offer that is not https', async () => {
    const shell = installFakeShell().answer('plugin:updater|check', () => {
      throw 'error sending request for url (https://download.example.com/version.json)';
    });
    await expect(checkForUpdate()).rejects.toBe('error sending request for url (https://download.example.com/version.json)');
    shell.answer('plugin:updater|check', { ...offer, url: 'http://download.example.com/pkg' });
    await expect(checkForUpdate()).rejects.toThrow('Refusing an update that is not served over HTTPS');
  });

  it.each([
    ['http://127.0.0.1:8123/quorvel.AppImage', true],
    ['http://localhost/quorvel.AppImage', true],
    ['http://[::1]:9/q', true],
    ['http://127.0.0.1.example.com/q', false],
    ['http://localhost.example.com/q', false],
    ['ftp://127.0.0.1/q', false],
  ])('a package at %s from a local update server is accepted: %s', async (url, accepted) => {
    installFakeShell().answer('plugin:updater|check', { ...offer, url });
    if (accepted) await expect(checkForUpdate()).resolves.toMatchObject({ status: 'available' });
    else await expect(checkForUpdate()).rejects.toThrow('Refusing an update that is not served over HTTPS');
  });
});

describe('update record', () => {
  it('relays download progress chunk by chunk, then closes the channel', async () => {
    const shell = installFakeShell();
    const update = await availableUpdate(shell);
    let channel: unknown;
    shell.answer('plugin:updater|download_and_install', (args) => {
      channel = args.onEvent;
      sendDownloadEvent(shell, channel, { event: 'Started', data: { contentLength: null } });
      sendDownloadEvent(shell, channel, { event: 'Progress', data: { chunkLength: 65_536 } });
      sendDownloadEvent(shell, channel, { event: 'Progress', data: { chunkLength: 1_000 } });
      sendDownloadEvent(shell, channel, { event: 'Finished' });
      return null;
    });
    const events: DownloadEvent[] = [];
    await update.downloadAndInstall((event) => events.push(event));
    expect(events).toEqual([
      { event: 'Started', total: 0, downloaded: 0 },
      { event: 'Progress', downloaded: 65_536 },
      { event: 'Progress', downloaded: 1_000 },
      { event: 'Finished' },
    ]);
    const [args] = shell.callsOf('plugin:updater|download_and_install');
    expect(args.rid).toBe(7);
    // In the page interface the channel travels as its name.
    expect(JSON.parse(JSON.stringify(args))).toEqual({ rid: 7, onEvent: `__CHANNEL__:${(channel as Channel).id}` });
    // Late deliveries to a closed channel reach nobody.
    sendDownloadEvent(shell, channel, { event: 'Progress', data: { chunkLength: 1 } });
    expect(events).toHaveLength(4);
  });

  it('ignores download events without a callback, and passes the installer’s failure through', async () => {
    const shell = installFakeShell();
    const update = await availableUpdate(shell);
    const byHand =
      'This build cannot install updates by itself. The verified update package 3.4.0 was saved to /home/u/Downloads/quorvel_3.4.0_amd64.AppImage; install it by hand.';
    shell.answer('plugin:updater|download_and_install', (args) => {
      sendDownloadEvent(shell, args.onEvent, { event: 'Started', data: { contentLength: 10 } });
      throw byHand;
    });
    await expect(update.downloadAndInstall()).rejects.toBe(byHand);
  });

  it('downloads, then installs the downloaded bytes; installing first fails', async () => {
    const shell = installFakeShell();
    const update = await availableUpdate(shell);
    shell.answer('plugin:updater|download', (args) => {
      sendDownloadEvent(shell, args.onEvent, { event: 'Started', data: { contentLength: 2048 } });
      return 42;
    });
    shell.answer('plugin:updater|install', null);
    await expect(update.install()).rejects.toThrow('Update.install called before Update.download');
    const events: DownloadEvent[] = [];
    await update.download((event) => events.push(event), { headers: { Authorization: 'Bearer t' }, timeout: 60_000 });
    expect(events).toEqual([{ event: 'Started', total: 2048, downloaded: 0 }]);
    await update.install();
    expect(shell.callsOf('plugin:updater|install')).toEqual([{ rid: 7, bytesRid: 42 }]);
    expect(shell.callsOf('plugin:updater|download')[0]).toMatchObject({
      rid: 7,
      timeout: 60_000,
      headers: [['Authorization', 'Bearer t']],
    });
    // The bytes were handed over: installing again needs a new download.
    await expect(update.install()).rejects.toThrow('Update.install called before Update.download');
  });
});

it('relaunches through the process restart', async () => {
  const shell = installFakeShell().answer('plugin:process|restart', null);
  await relaunchApp();
  expect(shell.callsOf('plugin:process|restart')).toEqual([{}]);
});
