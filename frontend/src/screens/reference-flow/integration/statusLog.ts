import type { SectionStatusPublisher } from '../../workspace';

/** A status line that keeps every call as [method, message, detail]. */
export function statusLog(): { status: SectionStatusPublisher; calls: [string, ...unknown[]][] } {
  const calls: [string, ...unknown[]][] = [];
  const status = new Proxy(
    {},
    {
      get:
        (_target, name) =>
        (...args: unknown[]) =>
          void calls.push([String(name), ...args]),
    },
  ) as SectionStatusPublisher;
  return { status, calls };
}
