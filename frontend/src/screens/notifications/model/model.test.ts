import { describe, expect, it, vi } from 'vitest';
import { createNotificationBatcher, REMEMBERED_IDS } from './batcher';
import type { Clock } from './clock';
import { announcementPollDelay, notificationPollDelay } from './delays';
import { messageRecordsOf, notificationEventIdOf, recordIdOf, requestLanguage, streamStatusOf } from './records';

describe('ids', () => {
  it.each([
    ['12', '12', '12'],
    ['9223372036854775807', '9223372036854775807', '9223372036854775807'],
    ['012', null, null],
    ['0', null, null],
    ['12345678901234567890', null, null],
    [' 12', null, null],
    ['1e3', null, null],
    ['', null, null],
    [12, null, '12'],
    [0, null, null],
    [1.5, null, null],
    [2 ** 60, null, null],
    [null, null, null],
  ] as const)('%j: as an event id %j, as a record id %j', (value, eventId, recordId) => {
    expect(notificationEventIdOf({ notificationId: value, eventId: 'e' })).toBe(eventId);
    expect(recordIdOf(value)).toBe(recordId);
  });

  it('keeps records with an id and a title, content as plain text', () => {
    const answer = {
      rows: [
        { announcementId: 17, title: 'A', content: '<b>x</b>\nline', lang: 'zh-CN' },
        { announcementId: '18', title: '  ' },
        { announcementId: '019', title: 'bad id' },
        { title: 'no id' },
        'junk',
        { announcementId: '20', title: 'B', content: 5 },
      ],
    };
    expect(messageRecordsOf(answer)).toEqual([
      { id: '17', title: 'A', content: '<b>x</b>\nline', lang: 'zh-CN' },
      { id: '20', title: 'B', content: '', lang: null },
    ]);
    expect(messageRecordsOf([{ announcementId: 1, title: 'T' }])).toHaveLength(1);
    expect(messageRecordsOf({ total: 3 })).toEqual([]);
  });

  it.each([
    [
      { generation: 3, connected: true },
      { generation: 3, connected: true },
    ],
    [{ generation: 0, connected: true }, null],
    [{ generation: 1.5, connected: false }, null],
    [{ generation: '3', connected: true }, null],
    [{ generation: 3, connected: 'true' }, null],
    [null, null],
  ])('status payload %j reads as %j', (payload, status) => {
    expect(streamStatusOf(payload)).toEqual(status);
  });

  it.each([
    ['en-US', 'en-US'],
    ['EN', 'en-US'],
    ['zh-CN', 'zh-CN'],
    ['', 'zh-CN'],
  ])('UI language %s asks the cloud in %s', (ui, lang) => {
    expect(requestLanguage(ui)).toBe(lang);
  });
});

describe('poll delays', () => {
  // A seeded source so that the jitter is the same on every run.
  function seeded(seed: number) {
    let state = seed;
    return () => {
      state = (state * 1103515245 + 12345) % 2 ** 31;
      return state / 2 ** 31;
    };
  }

  it.each([
    // failures, visible, announcement base (s), notification base (s); jitter applies from one failure on
    [0, true, 180, 1800, false],
    [0, false, 720, 7200, false],
    [1, true, 60, 1800, true],
    [1, false, 60, 7200, true],
    [2, true, 120, 3600, true],
    [3, true, 240, 7200, true],
    [3, false, 240, 7200, true],
    [4, true, 480, 7200, true],
    [5, true, 900, 7200, true],
    [6, true, 900, 7200, true],
  ])('f=%i visible=%s: announcements %is, notifications %is', (failures, visible, announcement, notification, jittered) => {
    const factor = jittered ? 0.85 + 0.3 * seeded(failures + 1)() : 1;
    expect(announcementPollDelay(failures, visible, seeded(failures + 1))).toBe(Math.round(announcement * 1000 * factor));
    expect(notificationPollDelay(failures, visible, seeded(failures + 1))).toBe(Math.round(notification * 1000 * factor));
  });

  it('keeps the jitter within [0.85, 1.15)', () => {
    expect(announcementPollDelay(1, true, () => 0)).toBe(51_000);
    expect(announcementPollDelay(1, true, () => 0.5)).toBe(60_000);
    expect(announcementPollDelay(5, false, () => 0.999)).toBe(Math.round(900_000 * (0.85 + 0.3 * 0.999)));
    expect(notificationPollDelay(2, true, () => 0.5)).toBe(3_600_000);
  });
});

describe('notification batcher', () => {
  function manualClock() {
    const timers = new Map<number, () => void>();
    let next = 1;
    const clock: Clock = {
      now: () => 0,
      setTimeout: (run) => (timers.set(next, run), next++),
      clearTimeout: (id) => void timers.delete(id as number),
    };
    const fire = async () => {
      for (const [id, run] of [...timers]) {
        timers.delete(id);
        run();
      }
      await Promise.resolve();
      await Promise.resolve();
    };
    return { clock, timers, fire };
  }

  it('turns a burst into one reload and ignores ids it has handled', async () => {
    const { clock, timers, fire } = manualClock();
    const flush = vi.fn(async () => undefined);
    const batcher = createNotificationBatcher(clock, flush);
    for (let i = 0; i < 10; i += 1) batcher.push('12');
    batcher.push('13');
    expect(timers.size).toBe(1);
    await fire();
    expect(flush).toHaveBeenCalledTimes(1);
    expect(flush).toHaveBeenCalledWith(['12', '13']);
    batcher.push('12');
    expect(timers.size).toBe(0);
  });

  it('forgets nothing after a failed reload, and the oldest ids past its memory', async () => {
    const { clock, fire } = manualClock();
    const flush = vi.fn(async () => undefined);
    flush.mockRejectedValueOnce(new Error('offline'));
    const batcher = createNotificationBatcher(clock, flush);
    batcher.push('1');
    await fire();
    batcher.push('1');
    await fire();
    expect(flush).toHaveBeenCalledTimes(2);
    for (let id = 2; id <= REMEMBERED_IDS + 1; id += 1) batcher.push(String(id));
    await fire();
    batcher.push('1'); // pushed out by the 500 newer ids
    batcher.push(String(REMEMBERED_IDS + 1));
    await fire();
    expect(flush).toHaveBeenLastCalledWith(['1']);
  });

  it('does nothing once disposed', async () => {
    const { clock, timers } = manualClock();
    const flush = vi.fn(async () => undefined);
    const batcher = createNotificationBatcher(clock, flush);
    batcher.push('5');
    batcher.dispose();
    expect(timers.size).toBe(0);
    batcher.push('6');
    expect(timers.size).toBe(0);
  });
});
