import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  createIdentificationRegistry,
  getAssetsActivity,
  isAssetsSectionBusy,
  LruCache,
  recalledAssetCategory,
  rememberAssetCategory,
  resetAssetsActivity,
  subscribeAssetsActivity,
  updateAssetsActivity,
} from './registries';

afterEach(() => resetAssetsActivity());

describe('identification runs', () => {
  it('one run per project; updates keep the running flag; finishing clears it; readers get copies', () => {
    let clock = 0;
    const registry = createIdentificationRegistry(() => ++clock);
    const listener = vi.fn();
    registry.subscribe('p1', listener);
    expect(registry.start('p1', ['scene'])).toBe(true);
    expect(registry.start('p1')).toBe(false);
    expect(registry.start('p2')).toBe(true);
    registry.update('p1', ['scene'], 'error', '超时');
    const run = registry.get('p1');
    expect(run).toMatchObject({ isRunning: true, progress: { character: { state: 'pending' }, scene: { state: 'error', error: '超时' } } });
    run.progress.scene.state = 'success';
    expect(registry.get('p1').progress.scene.state).toBe('error');
    registry.finish('p1');
    expect(registry.get('p1').isRunning).toBe(false);
    expect(registry.start('p1', ['prop'])).toBe(true);
    expect(registry.get('p1').progress).toMatchObject({ scene: { state: 'error' }, prop: { state: 'running' } });
    expect(listener).toHaveBeenCalledTimes(4);
  });
});

describe('section activity', () => {
  it('an entry exists while anything runs or a stop is requested, and notifies on each change', () => {
    const listener = vi.fn();
    const unsubscribe = subscribeAssetsActivity(listener);
    expect(isAssetsSectionBusy('p')).toBe(false);
    updateAssetsActivity('p', 'premium-pipeline-assets', (a) => a.generatingSlots.add('character:main:x'));
    const snapshot = getAssetsActivity('p');
    expect(isAssetsSectionBusy('p')).toBe(true);
    expect(isAssetsSectionBusy('p', 'reference-image-new-assets')).toBe(false);
    expect(getAssetsActivity('p')).toBe(snapshot);
    updateAssetsActivity('p', 'premium-pipeline-assets', (a) => {
      a.generatingSlots.clear();
      a.stopRequested = true;
    });
    expect(isAssetsSectionBusy('p')).toBe(true);
    expect(snapshot?.generatingSlots.size).toBe(1);
    updateAssetsActivity('p', 'premium-pipeline-assets', (a) => {
      a.stopRequested = false;
    });
    expect(getAssetsActivity('p')).toBeUndefined();
    expect(listener).toHaveBeenCalledTimes(3);
    unsubscribe();
  });
});

describe('page memory', () => {
  it('keeps the four most recently used entries', () => {
    const cache = new LruCache<number>(4);
    for (const key of ['a', 'b', 'c', 'd']) cache.set(key, 1);
    cache.get('a');
    cache.set('e', 1);
    expect(cache.keys()).toEqual(['c', 'd', 'a', 'e']);
    expect(cache.get('b')).toBeUndefined();
  });

  it('remembers the category per project and section', () => {
    rememberAssetCategory('p', 's', 'wardrobe-EP01');
    expect(recalledAssetCategory('p', 's')).toBe('wardrobe-EP01');
    expect(recalledAssetCategory('p', 'other')).toBe('all');
  });
});
