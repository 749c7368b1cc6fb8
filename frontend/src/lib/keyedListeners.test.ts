import { describe, expect, it, vi } from 'vitest';
import { createKeyedListeners } from './keyedListeners';

describe('createKeyedListeners', () => {
  it('tells only the listeners of the changed key, with the change, until each is removed', () => {
    const listeners = createKeyedListeners<[number]>();
    const a = vi.fn();
    const b = vi.fn();
    const other = vi.fn();
    const removeA = listeners.add('p1', a);
    listeners.add('p1', b);
    listeners.add('p2', other);
    listeners.notify('p1', 7);
    expect(a).toHaveBeenCalledWith(7);
    expect(b).toHaveBeenCalledWith(7);
    expect(other).not.toHaveBeenCalled();
    removeA();
    listeners.notify('p1', 8);
    expect(a).toHaveBeenCalledTimes(1);
    expect(b).toHaveBeenLastCalledWith(8);
  });

  it('every listener of the moment is told even when one removes another; a second removal of an old listener keeps the new ones', () => {
    const listeners = createKeyedListeners();
    const second = vi.fn();
    let removeSecond = () => {};
    const removeFirst = listeners.add('p', () => removeSecond());
    removeSecond = listeners.add('p', second);
    listeners.notify('p');
    expect(second).toHaveBeenCalledTimes(1);
    listeners.notify('p');
    expect(second).toHaveBeenCalledTimes(1);
    removeFirst();
    const again = vi.fn();
    listeners.add('p', again);
    removeFirst();
    listeners.notify('p');
    expect(again).toHaveBeenCalledTimes(1);
  });
});
