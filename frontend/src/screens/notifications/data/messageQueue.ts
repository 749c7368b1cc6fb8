import { logFailure } from '../log';
import type { MessageKind, MessageRecord } from '../model/records';
import type { MessageSource } from './sources';

export type QueueStatus = 'idle' | 'loading' | 'error';

export interface QueueState {
  queue: MessageRecord[];
  status: QueueStatus;
  /** Raised each time a silent reload finds ids the load before it did not have. */
  newArrivalToken: number;
}

const EMPTY: QueueState = { queue: [], status: 'idle', newArrivalToken: 0 };

// The unread records of one kind, held in memory for the main window. Loads started before a
// reset are ignored when they answer, so nothing of a signed-out account comes back.
export class MessageQueue {
  private state: QueueState = EMPTY;
  private listeners = new Set<() => void>();
  private knownIds: Set<string> | null = null;
  private epoch = 0;
  private bootstrapping: Promise<void> | null = null;
  private refreshing: Promise<MessageRecord[]> | null = null;
  private followUp: Promise<MessageRecord[]> | null = null;

  constructor(
    readonly kind: MessageKind,
    private readonly source: MessageSource,
  ) {}

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  getSnapshot = () => this.state;

  private set(next: Partial<QueueState>) {
    this.state = { ...this.state, ...next };
    for (const listener of this.listeners) listener();
  }

  // The first load of a sign-in (or of a new interface language): no arrival signal.
  bootstrap(lang: string): Promise<void> {
    if (this.bootstrapping) return this.bootstrapping;
    const epoch = this.epoch;
    this.set({ status: 'loading' });
    this.bootstrapping = (async () => {
      try {
        const records = await this.source.listUnread(lang);
        if (epoch !== this.epoch) return;
        this.knownIds = new Set(records.map((r) => r.id));
        this.set({ queue: records, status: 'idle' });
      } catch (error) {
        if (epoch !== this.epoch) return;
        logFailure(`${this.kind} bootstrap`, error);
        this.set({ status: 'error' });
      } finally {
        if (epoch === this.epoch) this.bootstrapping = null;
      }
    })();
    return this.bootstrapping;
  }

  // Reloads without showing it and answers the records that are new since the previous load.
  // One reload runs at a time; asking during one queues a single follow-up that all later
  // askers share, so an id announced mid-reload is still seen. A failure is logged and thrown.
  refreshSilently(lang: string): Promise<MessageRecord[]> {
    if (!this.refreshing) return (this.refreshing = this.reload(lang));
    if (!this.followUp) {
      const current = this.refreshing;
      this.followUp = current
        // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: the follow-up only waits for the reload under way; that reload's callers see its failure
        .catch(() => undefined)
        .then(() => {
          this.followUp = null;
          return (this.refreshing = this.reload(lang));
        });
    }
    return this.followUp;
  }

  private async reload(lang: string): Promise<MessageRecord[]> {
    const epoch = this.epoch;
    try {
      const records = await this.source.listUnread(lang);
      if (epoch !== this.epoch) return [];
      const known = this.knownIds;
      const fresh = known === null ? [] : records.filter((r) => !known.has(r.id));
      this.knownIds = new Set(records.map((r) => r.id));
      this.set({
        queue: records,
        status: 'idle',
        newArrivalToken: fresh.length > 0 ? this.state.newArrivalToken + 1 : this.state.newArrivalToken,
      });
      return fresh;
    } catch (error) {
      if (epoch === this.epoch) logFailure(`${this.kind} refresh`, error);
      throw error;
    } finally {
      if (epoch === this.epoch) this.refreshing = null;
    }
  }

  // Marks one record read (in the language the cloud wrote it in) and drops it from the queue.
  async markReadFromHistory(record: MessageRecord, lang: string): Promise<void> {
    await this.source.markRead(record.id, record.lang ?? lang);
    this.drop([record.id]);
  }

  drop(ids: Iterable<string>) {
    const gone = new Set(ids);
    const queue = this.state.queue.filter((r) => !gone.has(r.id));
    if (queue.length !== this.state.queue.length) this.set({ queue });
  }

  reset() {
    this.epoch += 1;
    this.knownIds = null;
    this.bootstrapping = null;
    this.refreshing = null;
    this.followUp = null;
    this.set(EMPTY);
  }
}
