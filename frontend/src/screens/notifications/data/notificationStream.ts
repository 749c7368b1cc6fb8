import { notificationCenter } from '../../../services/projects';
import { listen, type Unlisten } from '../../../shell';
import { logFailure } from '../log';
import { notificationEventIdOf, streamStatusOf } from '../model/records';

export const NOTIFICATION_EVENT = 'quorvel:notification';
export const NOTIFICATION_STATUS_EVENT = 'quorvel:notification-status';

export interface StreamHandlers {
  onNotification(id: string): void;
  onConnected(connected: boolean): void;
  /** A connection after the first one, or after a drop: what was missed must be fetched. */
  onReconnect(): void;
}

export interface NotificationStream {
  stop(): void;
}

// The native side relays the cloud's server-sent events. Status events of an older stream are
// ignored once this one's generation is known; until then they are taken as they come. If the
// listeners or the start fail, the connected flag stays false and polling stays in charge.
export function startNotificationStream(handlers: StreamHandlers): NotificationStream {
  let stopped = false;
  // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a stream that did not start leaves the generation unknown, and polling stays in charge
  let generation: number | null = null;
  let connectedOnce = false;
  let dropped = false;
  const unlistens: Unlisten[] = [];

  const onStatus = (payload: unknown) => {
    const status = streamStatusOf(payload);
    if (stopped || status === null) return;
    if (generation !== null && status.generation !== generation) return;
    handlers.onConnected(status.connected);
    if (!status.connected) {
      dropped = true;
      return;
    }
    const reconnect = connectedOnce || dropped;
    connectedOnce = true;
    dropped = false;
    if (reconnect) handlers.onReconnect();
  };

  const onNotification = (payload: unknown) => {
    const id = notificationEventIdOf(payload);
    if (!stopped && id !== null) handlers.onNotification(id);
  };

  void (async () => {
    try {
      unlistens.push(await listen(NOTIFICATION_STATUS_EVENT, (e) => onStatus(e.payload)));
      unlistens.push(await listen(NOTIFICATION_EVENT, (e) => onNotification(e.payload)));
    } catch (error) {
      logFailure('notification listeners', error);
      for (const unlisten of unlistens.splice(0)) unlisten();
      // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: listeners that cannot be set up leave the stream unconnected, and polling stays in charge of the notifications
      return;
    }
    if (stopped) {
      for (const unlisten of unlistens.splice(0)) unlisten();
      return;
    }
    try {
      const started = await notificationCenter.startStream();
      generation = typeof started === 'number' ? started : null;
      if (stopped && generation !== null) stopStream(generation);
    } catch (error) {
      logFailure('notification stream start', error);
    }
  })();

  return {
    stop() {
      if (stopped) return;
      stopped = true;
      for (const unlisten of unlistens.splice(0)) unlisten();
      if (generation !== null) stopStream(generation);
    },
  };
}

function stopStream(generation: number) {
  notificationCenter.stopStream(generation).catch((error: unknown) => logFailure('notification stream stop', error, { generation }));
}
