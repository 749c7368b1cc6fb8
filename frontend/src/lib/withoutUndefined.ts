// A shallow copy without the keys whose value is undefined; null is a value and stays. Task
// parameters are built from optional arguments, and the cloud must not see keys nobody set.
export function withoutUndefined<T extends Record<string, unknown>>(record: T): Partial<T> {
  const copy: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(record)) {
    if (value !== undefined) copy[key] = value;
  }
  return copy as Partial<T>;
}
