import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { toast } from 'sonner';
import { describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { QuorVelAuthContext } from '../auth';
import { renderWithSession, testSession } from '../auth/authTestHarness';
import type { Clock } from './model/clock';
import { NotificationBell, NotificationsProvider } from './index';

// A clock the test moves by hand; the fake shell keeps real (zero-delay) deliveries.
function manualClock() {
  let now = 1_000_000;
  let next = 1;
  const timers = new Map<number, { at: number; run: () => void }>();
  const clock: Clock & { advance(ms: number): void; delays(): number[] } = {
    now: () => now,
    setTimeout(run, ms) {
      timers.set(next, { at: now + ms, run });
      return next++;
    },
    clearTimeout: (id) => void timers.delete(id as number),
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].run();
      }
      now = end;
    },
    delays: () => [...timers.values()].map((t) => t.at - now).sort((a, b) => a - b),
  };
  return clock;
}

const record = (id: number, title = `N${id}`, content = `body ${id}`) => ({ announcementId: id, title, content, lang: 'zh-CN' });

// The cloud's side: unread sets that mark calls empty, histories listing everything.
function cloud(shell: FakeShell, { announcements = [] as number[], notifications = [] as number[] } = {}) {
  const unread = { announcement: new Set(announcements), notification: new Set(notifications) };
  const all = { announcement: [...announcements], notification: [...notifications] };
  for (const kind of ['announcement', 'notification'] as const) {
    shell.answer(`quorvel_${kind}_list_unread`, (args: Record<string, unknown>) =>
      [...unread[kind]].slice(0, Number(args.pageSize)).map((id) => record(id)),
    );
    shell.answer(`quorvel_${kind}_list_history`, () => ({ rows: all[kind].map((id) => record(id)), total: all[kind].length }));
    shell.answer(`quorvel_${kind}_mark_read`, (args: Record<string, unknown>) => {
      unread[kind].delete(Number(args.id));
      return null;
    });
  }
  shell.answer('quorvel_notification_stream_start', 7);
  shell.answer('quorvel_notification_stream_stop', null);
  shell.answer('app_log', null);
  return {
    unread,
    add(kind: 'announcement' | 'notification', id: number) {
      unread[kind].add(id);
      all[kind].unshift(id);
    },
  };
}

const settle = async (shell: FakeShell) => {
  for (let i = 0; i < 4; i += 1) await act(() => shell.flush());
};

// Moves the clock timer by timer, letting each reload answer before the next timer is due.
async function advance(shell: FakeShell, clock: ReturnType<typeof manualClock>, ms: number) {
  let left = ms;
  for (;;) {
    const next = clock.delays()[0];
    if (next === undefined || next > left) break;
    act(() => clock.advance(next));
    left -= next;
    await settle(shell);
  }
  act(() => clock.advance(left));
  await settle(shell);
}

function mount(clock = manualClock(), random = () => 0.5) {
  const session = testSession({ isAuthenticated: true, authStatus: 'authenticated', token: 't' });
  const view = renderWithSession(
    <NotificationsProvider clock={clock} random={random}>
      <NotificationBell />
    </NotificationsProvider>,
    { session },
  );
  return { ...view, clock };
}

const unreadLists = (shell: FakeShell) => shell.callsOf('quorvel_notification_list_unread').length;

describe('NotificationsProvider', () => {
  it('loads both queues once, shows the count of unread notifications, and "查看通知" opens their tab', async () => {
    const shell = installFakeShell();
    cloud(shell, { announcements: [3], notifications: [11, 12] });
    mount();
    await settle(shell);
    expect(shell.callsOf('quorvel_announcement_list_unread')).toEqual([{ client: 'desktop', lang: 'zh-CN', pageNum: 1, pageSize: 50 }]);
    expect(shell.callsOf('quorvel_notification_stream_start')).toHaveLength(1);
    const bell = screen.getByRole('button', { name: '通知中心' });
    expect(bell).toHaveAccessibleDescription('有未读消息');
    expect(screen.getByTestId('notification-unread-dot')).toBeInTheDocument();

    expect(await screen.findByText('收到 2 条新通知')).toBeInTheDocument();
    // The toast host follows the pointer for swipes, which the test page cannot: a plain click.
    fireEvent.click(screen.getByRole('button', { name: '查看通知' }));
    const dialog = await screen.findByRole('dialog', { name: '通知中心' });
    expect(within(dialog).getByRole('tab', { name: '通知' })).toHaveAttribute('aria-selected', 'true');
    expect(await within(dialog).findByRole('button', { name: /N11/ })).toBeInTheDocument();
  });

  it('announces a batch once: a reload with the same unread notifications says nothing, one with a new one counts it', async () => {
    const shell = installFakeShell();
    const server = cloud(shell, { notifications: [11, 12] });
    const first = mount();
    await settle(shell);
    expect(await screen.findByText('收到 2 条新通知')).toBeInTheDocument();
    first.unmount();
    act(() => void toast.dismiss());

    const again = mount();
    await settle(shell);
    expect(shell.callsOf('quorvel_notification_list_unread')).toHaveLength(2);
    expect(screen.queryByText(/条新通知/)).not.toBeInTheDocument();
    expect(screen.getByTestId('notification-unread-dot')).toBeInTheDocument();
    again.unmount();

    server.add('notification', 13);
    mount();
    await settle(shell);
    expect(await screen.findByText('收到 1 条新通知')).toBeInTheDocument();
  });

  it('turns ten events of one id into one reload, and ignores malformed ids', async () => {
    const shell = installFakeShell();
    const server = cloud(shell);
    const { clock } = mount();
    await settle(shell);
    expect(unreadLists(shell)).toBe(1);
    for (const id of ['012', 12, '12345678901234567890']) shell.emit('quorvel:notification', { notificationId: id, eventId: null });
    await settle(shell);
    await advance(shell, clock, 300);
    expect(unreadLists(shell)).toBe(1);

    server.add('notification', 12);
    for (let i = 0; i < 10; i += 1) shell.emit('quorvel:notification', { notificationId: '12', eventId: `e${i}` });
    await settle(shell);
    await advance(shell, clock, 299);
    expect(unreadLists(shell)).toBe(1);
    await advance(shell, clock, 1);
    expect(unreadLists(shell)).toBe(2);
    expect(await screen.findByText('收到 1 条新通知')).toBeInTheDocument();
    // Handled lately: the same id again costs nothing.
    shell.emit('quorvel:notification', { notificationId: '12', eventId: 'late' });
    await settle(shell);
    await advance(shell, clock, 300);
    expect(unreadLists(shell)).toBe(2);
  });

  it('reloads once on a reconnect, never on the first connection, and only hears its own generation', async () => {
    const shell = installFakeShell();
    cloud(shell);
    mount();
    await settle(shell);
    shell.emit('quorvel:notification-status', { generation: 7, connected: true });
    await settle(shell);
    expect(unreadLists(shell)).toBe(1);
    for (const payload of [
      { generation: 6, connected: false },
      { generation: 6, connected: true },
      { generation: 7, connected: 'no' },
    ]) {
      shell.emit('quorvel:notification-status', payload);
    }
    await settle(shell);
    expect(unreadLists(shell)).toBe(1);
    shell.emit('quorvel:notification-status', { generation: 7, connected: false });
    shell.emit('quorvel:notification-status', { generation: 7, connected: true });
    await settle(shell);
    expect(unreadLists(shell)).toBe(2);
  });

  it('polls notifications only while the stream is down, on the half-hour schedule', async () => {
    const shell = installFakeShell();
    cloud(shell);
    const { clock } = mount();
    await settle(shell);
    shell.emit('quorvel:notification-status', { generation: 7, connected: true });
    await settle(shell);
    await advance(shell, clock, 3 * 3600_000);
    // Announcements kept polling every three minutes; notifications did not.
    expect(shell.callsOf('quorvel_announcement_list_unread').length).toBe(61);
    expect(unreadLists(shell)).toBe(1);

    shell.emit('quorvel:notification-status', { generation: 7, connected: false });
    await settle(shell);
    await advance(shell, clock, 1800_000 - 1);
    expect(unreadLists(shell)).toBe(1);
    await advance(shell, clock, 1);
    expect(unreadLists(shell)).toBe(2);
  });

  it('backs off after failures with the jitter it is given', async () => {
    const shell = installFakeShell();
    cloud(shell);
    shell.refuse('plugin:event|listen');
    shell.answer('quorvel_announcement_list_unread', () => Promise.reject('sign-in required'));
    const { clock } = mount(manualClock(), () => 0);
    await settle(shell);
    const polls = () => shell.callsOf('quorvel_announcement_list_unread').length;
    expect(polls()).toBe(1); // the bootstrap
    await advance(shell, clock, 180_000);
    expect(polls()).toBe(2);
    // One failure: 60 s × 0.85.
    await advance(shell, clock, 51_000 - 1);
    expect(polls()).toBe(2);
    await advance(shell, clock, 1);
    expect(polls()).toBe(3);
    // Two failures: 120 s × 0.85.
    expect(clock.delays()).toContain(102_000);
  });

  it('stops the stream, its listeners and every timer when the window goes', async () => {
    const shell = installFakeShell();
    cloud(shell);
    const { unmount, clock } = mount();
    await settle(shell);
    expect(shell.listenerCount('quorvel:notification')).toBe(1);
    expect(clock.delays().length).toBeGreaterThan(0);
    unmount();
    await settle(shell);
    expect(shell.callsOf('quorvel_notification_stream_stop')).toEqual([{ generation: 7 }]);
    expect(shell.listenerCount('quorvel:notification')).toBe(0);
    expect(shell.listenerCount('quorvel:notification-status')).toBe(0);
    expect(clock.delays()).toEqual([]);
  });
});

describe('signing out', () => {
  it('stops the stream and forgets both queues', async () => {
    const shell = installFakeShell();
    cloud(shell, { announcements: [1], notifications: [2] });
    const clock = manualClock();
    const tree = (isAuthenticated: boolean) => (
      <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
        <QuorVelAuthContext.Provider
          value={testSession({ isAuthenticated, authStatus: isAuthenticated ? 'authenticated' : 'unauthenticated' })}
        >
          <NotificationsProvider clock={clock}>
            <NotificationBell />
          </NotificationsProvider>
        </QuorVelAuthContext.Provider>
      </UiLanguageProvider>
    );
    const { rerender } = render(tree(true));
    await settle(shell);
    expect(screen.getByTestId('notification-unread-dot')).toBeInTheDocument();
    rerender(tree(false));
    await settle(shell);
    expect(screen.queryByTestId('notification-unread-dot')).toBeNull();
    expect(shell.callsOf('quorvel_notification_stream_stop')).toEqual([{ generation: 7 }]);
    expect(clock.delays()).toEqual([]);
  });
});

describe('NotificationCenter', () => {
  it('opens on the announcements; opening an unread one shows it as plain text and marks it read', async () => {
    const shell = installFakeShell();
    const server = cloud(shell, { announcements: [3] });
    shell.answer('quorvel_announcement_list_history', {
      rows: [record(3, 'Launch', '<b>bold</b>\nsecond line'), record(2, 'Old')],
      total: 2,
    });
    mount();
    await settle(shell);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: '通知中心' }));
    const dialog = await screen.findByRole('dialog', { name: '通知中心' });
    expect(within(dialog).getByRole('tab', { name: '公告' })).toHaveAttribute('aria-selected', 'true');
    expect(await within(dialog).findByRole('button', { name: /Launch.*未读/ })).toBeInTheDocument();
    expect(within(dialog).getByRole('button', { name: /Old.*已读/ })).toBeInTheDocument();

    await user.click(within(dialog).getByRole('button', { name: /Launch/ }));
    expect(within(dialog).getByRole('heading', { name: 'Launch' })).toBeInTheDocument();
    const body = within(dialog).getByText(/bold/);
    expect(body.textContent).toBe('<b>bold</b>\nsecond line');
    expect(body.querySelector('b')).toBeNull();
    await settle(shell);
    expect(shell.callsOf('quorvel_announcement_mark_read')).toEqual([{ id: '3', client: 'desktop', lang: 'zh-CN' }]);
    expect(server.unread.announcement.size).toBe(0);
    expect(screen.queryByTestId('notification-unread-dot')).toBeNull();
  });

  it('shows the failure toast when marking a notification read fails, and expands it in place', async () => {
    const shell = installFakeShell();
    cloud(shell, { notifications: [5] });
    shell.answer('quorvel_notification_mark_read', () => Promise.reject('offline'));
    mount();
    await settle(shell);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: '通知中心' }));
    const dialog = await screen.findByRole('dialog');
    await user.click(within(dialog).getByRole('tab', { name: '通知' }));
    const item = await within(dialog).findByRole('button', { name: /N5/ });
    await user.click(item);
    expect(item).toHaveAttribute('aria-expanded', 'true');
    expect(within(dialog).getByText('body 5')).toBeInTheDocument();
    expect(await screen.findByText('标记通知已读失败，请稍后重试')).toBeInTheDocument();
    await user.click(item);
    expect(item).toHaveAttribute('aria-expanded', 'false');
  });

  it('marks 120 unread notifications read in pages of 50 and reloads the tab', async () => {
    const shell = installFakeShell();
    const ids = Array.from({ length: 120 }, (_, i) => i + 1);
    cloud(shell, { notifications: ids });
    mount();
    await settle(shell);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: '通知中心' }));
    const dialog = await screen.findByRole('dialog');
    await user.click(within(dialog).getByRole('tab', { name: '通知' }));
    const markAll = await within(dialog).findByRole('button', { name: '全部已读' });
    await waitFor(() => expect(markAll).toBeEnabled());
    const before = shell.calls.length;
    await user.click(markAll);
    await settle(shell);
    await waitFor(() => expect(within(dialog).getByRole('button', { name: '全部已读' })).toBeDisabled());

    const sequence = shell.calls
      .slice(before)
      .map((c) => c.command)
      .filter((c) => c.startsWith('quorvel_notification_'));
    const lists = sequence.flatMap((c, i) => (c === 'quorvel_notification_list_unread' ? [i] : []));
    // Three pages (50, 50, 20), each marked before the next is asked for, then the tab's reload.
    expect(sequence.filter((c) => c === 'quorvel_notification_mark_read')).toHaveLength(120);
    expect(lists.slice(0, 3)).toEqual([0, 51, 102]);
    expect(sequence.slice(123)).toEqual(['quorvel_notification_list_history', 'quorvel_notification_list_unread']);
    expect(screen.queryByTestId('notification-unread-dot')).toBeNull();
  });
});
