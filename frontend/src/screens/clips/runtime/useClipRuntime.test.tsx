import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { clearSnapshot, markStopRequested, updateSnapshot } from './snapshots';
import { useClipRuntime } from './useClipRuntime';

const KEY = 'p9:storyboard-group-videos';
afterEach(() => clearSnapshot(KEY));

describe('useClipRuntime', () => {
  it('reads the snapshot a section left and follows its key only', () => {
    updateSnapshot(KEY, { isGenerating: true, pendingGroupCount: 2 });
    const { result } = renderHook(() => useClipRuntime(KEY));
    expect(result.current).toMatchObject({ isGenerating: true, pendingGroupCount: 2 });
    const before = result.current;
    act(() => void updateSnapshot('p9:other', { pendingGroupCount: 7 }));
    expect(result.current).toBe(before);
    act(() => void markStopRequested(KEY));
    expect(result.current).toMatchObject({ isGenerating: false, stopRequested: true, pendingGroupCount: 0 });
    act(() => clearSnapshot(KEY));
    expect(result.current).toBeNull();
    clearSnapshot('p9:other');
  });
});
