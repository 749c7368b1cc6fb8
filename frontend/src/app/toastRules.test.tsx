import { act, fireEvent, render, screen } from '@testing-library/react';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n } from '../i18n';
import { installFakeShell } from '../shell/testing';
import { Providers } from './Providers';

// The toasts of a window as its host shows them, on a fake clock: how long each kind stays is
// what a person sees, so it is asserted here rather than timed.

beforeEach(() => {
  vi.useFakeTimers();
  installFakeShell({ answers: { set_window_theme: null } });
  render(<Providers i18n={createI18n('zh-CN')}>{null}</Providers>);
});
afterEach(() => {
  act(() => {
    toast.dismiss();
  });
  act(() => {
    vi.runOnlyPendingTimers();
  });
  vi.useRealTimers();
});

const advance = (ms: number) =>
  act(() => {
    vi.advanceTimersByTime(ms);
  });
const shown = (text: string) => screen.queryByText(text) !== null;

describe('toast times', () => {
  it.each([
    ['a success keeps the host time', () => toast.success('已保存'), '已保存', 2_000],
    ['an error stays ten seconds', () => toast.error('保存失败'), '保存失败', 10_000],
    ['an error asked to be shorter still stays ten seconds', () => toast.error('刷新失败', { duration: 3_000 }), '刷新失败', 10_000],
    ['an error asked to stay longer keeps that', () => toast.error('下载失败', { duration: 30_000 }), '下载失败', 30_000],
  ])('%s', (_, raise, text, lifetime) => {
    act(() => {
      raise();
    });
    advance(lifetime - 500);
    expect(shown(text)).toBe(true);
    advance(1_500); // the time runs out, and the toast's way out ends
    expect(shown(text)).toBe(false);
  });

  it('an error can be closed at once, in the page language, and one asked to stay does until closed', () => {
    act(() => {
      toast.error('合成失败', { duration: Infinity });
    });
    advance(120_000);
    expect(shown('合成失败')).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    advance(1_000);
    expect(shown('合成失败')).toBe(false);
  });
});
