import { describe, expect, it, vi } from 'vitest';
import { createWorkspaceStop } from './stop';

function seams({ mainOpen = true, closeFails = 0 } = {}) {
  const order: string[] = [];
  let failures = closeFails;
  let releaseClose: () => void = () => undefined;
  return {
    order,
    releaseClose: () => releaseClose(),
    options: {
      projectId: 'p-1',
      reason: () => '项目窗口已关闭，已请求停止当前项目任务',
      cancel: vi.fn((projectId: string, reason: string) => void order.push(`cancel ${projectId} ${reason}`)),
      closeWindow: vi.fn(
        () =>
          new Promise<void>((resolve, reject) => {
            order.push('close');
            releaseClose = () => (failures-- > 0 ? reject(new Error('refused')) : resolve());
          }),
      ),
      windowExists: vi.fn(async (label: string) => (order.push(`exists ${label}`), mainOpen)),
      showAndFocusWindow: vi.fn(async (label: string) => void order.push(`focus ${label}`)),
    },
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('leaving the workspace', () => {
  it('cancels, then closes, once however often it is asked while it runs and after', async () => {
    const s = seams();
    const stop = createWorkspaceStop(s.options);
    const first = stop.stop();
    const second = stop.stop();
    await settle();
    s.releaseClose();
    await Promise.all([first, second]);
    await stop.stop();
    await stop.backToList();
    expect(s.order).toEqual(['cancel p-1 项目窗口已关闭，已请求停止当前项目任务', 'close']);
  });

  it('may be tried again after a refused close', async () => {
    const s = seams({ closeFails: 1 });
    const stop = createWorkspaceStop(s.options);
    const failed = stop.stop();
    await settle();
    s.releaseClose();
    await expect(failed).rejects.toThrow('refused');
    const retried = stop.stop();
    await settle();
    s.releaseClose();
    await retried;
    expect(s.order.filter((step) => step === 'close')).toHaveLength(2);
  });

  it.each([
    [true, ['exists main', 'focus main', 'cancel p-1 项目窗口已关闭，已请求停止当前项目任务', 'close']],
    [false, ['exists main', 'cancel p-1 项目窗口已关闭，已请求停止当前项目任务', 'close']],
  ])('back to the list with the list window open: %s', async (mainOpen, steps) => {
    const s = seams({ mainOpen });
    const stop = createWorkspaceStop(s.options);
    const leaving = Promise.all([stop.backToList(), stop.backToList()]);
    await vi.waitFor(() => expect(s.order).toContain('close'));
    s.releaseClose();
    await leaving;
    expect(s.order).toEqual(steps);
  });

  it('stays when the list window cannot be brought forward', async () => {
    const s = seams();
    s.options.showAndFocusWindow.mockRejectedValueOnce(new Error('Command plugin:window|set_focus not allowed by ACL'));
    const stop = createWorkspaceStop(s.options);
    await expect(stop.backToList()).rejects.toThrow('not allowed by ACL');
    expect(s.options.cancel).not.toHaveBeenCalled();
    expect(s.options.closeWindow).not.toHaveBeenCalled();
  });
});
