import { isRemoteReference, type TaskServiceBase } from '../cloud-tasks';
import { requireReadableLocalPath } from './localPaths';
import { createOrReuseReferenceVideoAssetUri, type AssetUriRequest } from './registration';

// How the references of a reference-video task reach the provider: an address it can fetch by
// itself as it is; a whitelisted local file as a registered asset URI; any other local file as
// the address of a plain upload.

export type RegistrationContext = Omit<AssetUriRequest, 'media_path' | 'media_type' | 'asset_type'>;

export interface ReferenceMediaResolveOptions extends RegistrationContext {
  paths: readonly unknown[] | null | undefined;
  media_type: string;
  asset_type: string;
  /** This kind of media may be registered at all (never audio). */
  allow_asset_whitelist: boolean;
  auto_asset_whitelist: boolean;
  /** The paths to register; null registers every local path. */
  asset_whitelist_path_set?: ReadonlySet<string> | null;
  /** Asset URIs the caller already has, by path. */
  pre_whitelisted_asset_uris?: ReadonlyMap<string, string> | null;
}

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export function shouldUseAssetUri(
  path: string,
  options: Pick<ReferenceMediaResolveOptions, 'allow_asset_whitelist' | 'auto_asset_whitelist' | 'asset_whitelist_path_set'>,
): boolean {
  if (!options.allow_asset_whitelist || !options.auto_asset_whitelist) return false;
  return !options.asset_whitelist_path_set || options.asset_whitelist_path_set.has(path);
}

// One URL or asset URI per non-empty path, in path order.
export async function resolveReferenceVideoMediaUrls(service: TaskServiceBase, options: ReferenceMediaResolveOptions): Promise<string[]> {
  const { paths, media_type, asset_type, pre_whitelisted_asset_uris } = options;
  const urls: string[] = [];
  for (const entry of paths ?? []) {
    const path = trimmed(entry);
    if (!path) continue;
    if (isRemoteReference(path)) {
      urls.push(path);
    } else if (shouldUseAssetUri(path, options)) {
      urls.push(
        pre_whitelisted_asset_uris?.get(path) ||
          (await createOrReuseReferenceVideoAssetUri(service, { ...options, media_path: path, media_type, asset_type })),
      );
    } else {
      urls.push(await service.upload_file(requireReadableLocalPath(path)));
    }
  }
  return urls;
}

// The length of the reference videos together, in whole seconds rounded up: each distinct
// local video measured once; remote ones cannot be measured here and count nothing.
export async function calculateReferenceVideoDuration(service: TaskServiceBase, videoPaths: readonly unknown[]): Promise<number> {
  const local = [...new Set(videoPaths.map(trimmed).filter((path) => path && !isRemoteReference(path)))];
  const durations = await Promise.all(
    local.map(async (path) => {
      const seconds = await service.mediaDurationResolver(requireReadableLocalPath(path));
      if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0) {
        throw new Error(`Invalid reference video duration: ${path}`);
      }
      return seconds;
    }),
  );
  return Math.ceil(durations.reduce((sum, seconds) => sum + seconds, 0));
}
