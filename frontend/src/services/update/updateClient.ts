import { z } from 'zod';
import { Channel, getAppVersion, invoke, restartApp } from '../../shell';
import type { DownloadEvent, DownloadProgressHandler, UpdateCheckResult, UpdateHandle, UpdateHeaders, UpdateRequestOptions } from './types';

// The update client, loaded on demand: the shell's updater fetches the manifest, and verifies a
// package's signature against the built-in public key before it installs anything. This module
// only turns the updater's answers into records the screens use and relays download progress.

export type * from './types';

export const DEFAULT_CHECK_TIMEOUT_MS = 30_000;

const offerSchema = z
  .object({
    rid: z.number(),
    version: z.string().nullish(),
    currentVersion: z.string().nullish(),
    date: z.string().nullish(),
    body: z.string().nullish(),
    notes: z.string().nullish(),
    url: z.string().nullish(),
  })
  .nullable();
type Offer = NonNullable<z.infer<typeof offerSchema>>;

// What the updater sends down the channel while it downloads.
const downloadMessageSchema = z.object({
  event: z.string(),
  data: z.object({ contentLength: z.number().nullish(), chunkLength: z.number().nullish() }).nullish(),
});

// Updates travel over HTTPS; the one exception is a local update server on this machine, which
// the updater accepts only when it was pointed at one. An offer from anywhere else is refused
// here as well.
const LOOPBACK_HTTP = /^http:\/\/(?:localhost|127(?:\.\d{1,3}){3}|\[::1\])(?::\d+)?(?:[/?#]|$)/i;

function requireHttps(offer: Offer) {
  if (offer.url !== undefined && offer.url !== null && !/^https:\/\//i.test(offer.url) && !LOOPBACK_HTTP.test(offer.url)) {
    throw new Error(`Refusing an update that is not served over HTTPS: ${offer.url}`);
  }
}

// The shell takes headers as [name, value] pairs.
function headerPairs(headers: UpdateHeaders): [string, string][] {
  const entries = Array.isArray(headers) ? headers : Object.entries(headers);
  return entries.map(([name, value]) => [String(name), String(value)]);
}

function requestArgs(options: UpdateRequestOptions | undefined): Record<string, unknown> {
  const args: Record<string, unknown> = {};
  if (options?.timeout !== undefined) args.timeout = options.timeout;
  if (options?.headers !== undefined) args.headers = headerPairs(options.headers);
  return args;
}

export function toDownloadEvent(message: unknown): DownloadEvent | null {
  const parsed = downloadMessageSchema.safeParse(message);
  if (!parsed.success) return null;
  const { event, data } = parsed.data;
  switch (event) {
    case 'Started':
      return { event: 'Started', total: data?.contentLength ?? 0, downloaded: 0 };
    case 'Progress':
      // The length of this chunk alone: a caller that wants a total adds them up.
      return { event: 'Progress', downloaded: data?.chunkLength ?? 0 };
    case 'Finished':
      return { event: 'Finished' };
    default:
      return null;
  }
}

// Runs one updater command with a progress channel, which is released once the command ends.
async function withProgressChannel<T>(onProgress: DownloadProgressHandler | undefined, run: (channel: Channel) => Promise<T>): Promise<T> {
  const channel = new Channel((message) => {
    if (!onProgress) return;
    const event = toDownloadEvent(message);
    if (event) onProgress(event);
  });
  try {
    return await run(channel);
  } finally {
    channel.close();
  }
}

class Update implements UpdateHandle {
  readonly version: string;
  readonly notes: string;
  readonly date: string | null;
  private readonly offer: Offer;
  private bytesRid: number | null = null;

  constructor(offer: Offer) {
    this.offer = offer;
    this.version = offer.version ?? '';
    this.notes = offer.body ?? offer.notes ?? '';
    this.date = offer.date ?? null;
  }

  async downloadAndInstall(onProgress?: DownloadProgressHandler, options?: UpdateRequestOptions): Promise<void> {
    requireHttps(this.offer);
    await withProgressChannel(onProgress, (onEvent) =>
      invoke('plugin:updater|download_and_install', { rid: this.offer.rid, onEvent, ...requestArgs(options) }),
    );
  }

  async download(onProgress?: DownloadProgressHandler, options?: UpdateRequestOptions): Promise<void> {
    requireHttps(this.offer);
    this.bytesRid = await withProgressChannel(onProgress, (onEvent) =>
      invoke('plugin:updater|download', { rid: this.offer.rid, onEvent, ...requestArgs(options) }, z.number()),
    );
  }

  // Installing hands the downloaded bytes over: a second install needs a fresh download.
  async install(): Promise<void> {
    if (this.bytesRid === null) throw new Error('Update.install called before Update.download');
    const bytesRid = this.bytesRid;
    this.bytesRid = null;
    await invoke('plugin:updater|install', { rid: this.offer.rid, bytesRid });
  }
}

// Asks the updater whether a newer version is offered. A failed check rejects with the
// updater's own error, unchanged.
export async function checkForUpdate(options: UpdateRequestOptions = {}): Promise<UpdateCheckResult> {
  const currentVersion = await getAppVersion();
  const offer = await invoke(
    'plugin:updater|check',
    { ...requestArgs(options), timeout: options.timeout ?? DEFAULT_CHECK_TIMEOUT_MS },
    offerSchema,
  );
  if (!offer) return { status: 'up-to-date' };
  requireHttps(offer);
  const update = new Update(offer);
  return {
    status: 'available',
    info: { currentVersion, availableVersion: update.version, notes: update.notes, pubDate: update.date },
    update,
  };
}

// Restarts the program, so the installed version starts.
export async function relaunchApp(): Promise<void> {
  await restartApp();
}
