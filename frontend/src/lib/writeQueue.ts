// Read-modify-write cycles on one file run one after another, page-wide: two screens (or two
// jobs of one screen) that each read a JSON file, change it and write it back would otherwise
// lose one of the changes. Each file has its own chain; a step that fails rejects its own
// caller only, and the next step still runs.

const tails = new Map<string, Promise<void>>();

export function queueFileWrite<T>(filePath: string, step: () => Promise<T> | T): Promise<T> {
  const previous = tails.get(filePath) ?? Promise.resolve();
  const result = previous.then(() => step());
  const tail = result.then(
    () => undefined,
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: the tail only orders the writes; each write's caller gets its own failure
    () => undefined,
  );
  tails.set(filePath, tail);
  // Forget the chain once it is idle, so the map holds only files with pending work.
  void tail.then(() => {
    if (tails.get(filePath) === tail) tails.delete(filePath);
  });
  return result;
}

// Files with queued or running steps; for tests and diagnostics.
export function pendingFileWrites(): number {
  return tails.size;
}

/** The queue key of a project file: one chain per project and project-relative path. */
export const projectFileQueueKey = (projectId: string, relativePath: string) => `${projectId}/${relativePath}`;
