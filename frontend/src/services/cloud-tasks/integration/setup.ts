// The integration tests run in Node, whose fetch, FormData and Blob are the ones the browser
// specifies (jsdom's would not reach a real server). The page modules still look for a window:
// its events (project cancellation) and its local storage (the running-task registry).
class MemoryStorage {
  private readonly items = new Map<string, string>();
  get length() {
    return this.items.size;
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null;
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, String(value));
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  clear() {
    this.items.clear();
  }
}

const page = Object.assign(new EventTarget(), { localStorage: new MemoryStorage() });
(globalThis as Record<string, unknown>).window = page;

// Every run a test starts is of a catalogued kind, as in the jsdom suites (loaded once the window
// above is there, as the page modules expect).
const { holdJobKindsTo } = await import('../../workspace-tasks/registry');
const { cataloguedRunOf } = await import('../../workspace-tasks/runCatalogue');
holdJobKindsTo((actionId) => cataloguedRunOf(actionId) !== undefined);

export {};
