import { afterEach, describe, expect, it } from 'vitest';
import { DRAG_EVENTS, fileDragEvent, onFileDrag, type FileDragEvent } from './dragDrop';
import { installFakeShell, type FakeShell } from './testing';

let shell: FakeShell | undefined;
afterEach(() => shell?.uninstall());

describe('file drags of the desktop window', () => {
  it('hands the four events of this window on as typed drag events and stops on unlisten', async () => {
    shell = installFakeShell({ label: 'project-workspace-p1' });
    const other = shell.openWindow('main');
    const seen: FileDragEvent[] = [];
    const stop = await onFileDrag((event) => seen.push(event));
    for (const event of Object.values(DRAG_EVENTS)) expect(shell.listenerCount(event)).toBe(1);

    shell.emitTo('project-workspace-p1', DRAG_EVENTS.enter, { paths: ['/tmp/a.png'], position: { x: 10, y: 20 } });
    shell.emitTo('project-workspace-p1', DRAG_EVENTS.over, { paths: [], position: { x: 12, y: 22 } });
    shell.emitTo('project-workspace-p1', DRAG_EVENTS.drop, { paths: ['/tmp/a.png', '/tmp/中 b.mp4'], position: { x: 30, y: 40 } });
    shell.emitTo('project-workspace-p1', DRAG_EVENTS.leave, { paths: [], position: null });
    // Another window's drag is that window's.
    shell.emitTo(other.label, DRAG_EVENTS.drop, { paths: ['/tmp/other.png'], position: { x: 1, y: 1 } });
    await shell.flush();
    expect(seen).toEqual([
      { kind: 'enter', paths: ['/tmp/a.png'], position: { x: 10, y: 20 } },
      { kind: 'over', paths: [], position: { x: 12, y: 22 } },
      { kind: 'drop', paths: ['/tmp/a.png', '/tmp/中 b.mp4'], position: { x: 30, y: 40 } },
      { kind: 'leave', paths: [], position: null },
    ]);

    stop();
    await shell.flush();
    for (const event of Object.values(DRAG_EVENTS)) expect(shell.listenerCount(event)).toBe(0);
    shell.emitTo('project-workspace-p1', DRAG_EVENTS.drop, { paths: ['/tmp/late.png'], position: { x: 1, y: 1 } });
    await shell.flush();
    expect(seen).toHaveLength(4);
  });

  it('reads payloads without trusting their shape', () => {
    const cases: [Parameters<typeof fileDragEvent>, FileDragEvent][] = [
      [['drop', null], { kind: 'drop', paths: [], position: null }],
      [['drop', { paths: '/tmp/a', position: { x: '1', y: 2 } }], { kind: 'drop', paths: [], position: null }],
      [
        ['over', { paths: ['/a', 3, '', null, '/b'], position: { x: 1.5, y: Infinity } }],
        { kind: 'over', paths: ['/a', '/b'], position: null },
      ],
      [['enter', { paths: ['/a'], position: { x: 0, y: 0 } }], { kind: 'enter', paths: ['/a'], position: { x: 0, y: 0 } }],
      [['leave', { paths: ['/a'], position: { x: 5, y: 5 } }], { kind: 'leave', paths: [], position: null }],
    ];
    for (const [args, expected] of cases) expect(fileDragEvent(...args)).toEqual(expected);
  });

  it('rejects and leaves nothing registered when one of the four cannot be listened to', async () => {
    shell = installFakeShell();
    let nextId = 100;
    shell.answer('plugin:event|listen', (args) => {
      if (args.event === DRAG_EVENTS.over) throw 'Command plugin:event|listen not allowed by ACL';
      return nextId++;
    });
    shell.answer('plugin:event|unlisten', null);
    await expect(onFileDrag(() => undefined)).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    await shell.flush();
    const removed = shell.callsOf('plugin:event|unlisten').map((args) => args.event);
    expect(removed.sort()).toEqual([DRAG_EVENTS.drop, DRAG_EVENTS.enter, DRAG_EVENTS.leave].sort());
  });
});
