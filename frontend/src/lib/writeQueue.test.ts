import { describe, expect, it } from 'vitest';
import { pendingFileWrites, queueFileWrite } from './writeQueue';

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

// A file whose read-modify-write takes a while between reading and writing.
function slowFile(initial: string[]) {
  let stored = JSON.stringify(initial);
  return {
    read: async () => {
      await tick();
      return JSON.parse(stored) as string[];
    },
    write: async (value: string[]) => {
      await tick();
      stored = JSON.stringify(value);
    },
    get value() {
      return JSON.parse(stored) as string[];
    },
  };
}

describe('queueFileWrite', () => {
  it.each([
    ['both changes survive when queued', true, ['a', 'b', 'c']],
    ['without the queue one change is lost', false, ['a', 'c']],
  ])('%s', async (_name, queued, expected) => {
    const file = slowFile(['a']);
    const append = (item: string) => async () => {
      const items = await file.read();
      await tick();
      await file.write([...items, item]);
    };
    const run = (step: () => Promise<void>) => (queued ? queueFileWrite('p1/assets.json', step) : step());
    await Promise.all([run(append('b')), run(append('c'))]);
    expect(file.value.sort()).toEqual(expected);
  });

  it('a failing step rejects its caller only; the next step still runs, in order', async () => {
    const order: string[] = [];
    const first = queueFileWrite('p1/groups.json', async () => {
      order.push('first');
      throw new Error('disk full');
    });
    const second = queueFileWrite('p1/groups.json', () => {
      order.push('second');
      return 2;
    });
    await expect(first).rejects.toThrow('disk full');
    await expect(second).resolves.toBe(2);
    expect(order).toEqual(['first', 'second']);
  });

  it('different files do not wait for each other, and idle chains are forgotten', async () => {
    let release!: () => void;
    const blocked = queueFileWrite('p1/a.json', () => new Promise<void>((resolve) => (release = resolve)));
    await expect(queueFileWrite('p1/b.json', () => 'b')).resolves.toBe('b');
    release();
    await blocked;
    await tick();
    expect(pendingFileWrites()).toBe(0);
  });
});
