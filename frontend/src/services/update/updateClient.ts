import { z } from 'zod';
import { invoke } from '../../shell';

// The update client, loaded on demand: the shell's updater fetches the manifest, and verifies a
// package's signature against the built-in public key before it installs anything.
const updateSchema = z
  .object({
    rid: z.number(),
    version: z.string(),
    currentVersion: z.string().optional(),
    date: z.string().nullish(),
    body: z.string().nullish(),
    url: z.string().optional(),
  })
  .nullable();
export type UpdateInfo = z.infer<typeof updateSchema>;

// Updates travel over HTTPS only; an offer from anywhere else is refused here as well.
function requireHttps(update: NonNullable<UpdateInfo>) {
  if (update.url !== undefined && !/^https:\/\//i.test(update.url)) {
    throw new Error(`Refusing an update that is not served over HTTPS: ${update.url}`);
  }
}

export async function checkForUpdate(): Promise<UpdateInfo> {
  const update = await invoke('plugin:updater|check', {}, updateSchema);
  if (update) requireHttps(update);
  return update;
}

export async function downloadAndInstall(update: NonNullable<UpdateInfo>): Promise<void> {
  requireHttps(update);
  await invoke('plugin:updater|download_and_install', { rid: update.rid }, z.unknown());
}
