import { utf8ToBase64 } from '../../lib/base64';

// The id part of a media window's label: one file, one window. The readable head alone is not
// enough: files of one long folder share the first characters of their Base64, so a hash of the
// whole identity follows it. Labels keep to A–Z a–z 0–9 "_" "-", which the windows' command
// grants (`video-player-*`, `image-preview-*`) match.

export const MEDIA_ID_HEAD = 32;
export const MEDIA_ID_MAX = 48;

const FNV_OFFSET = 0xcbf29ce484222325n;
const FNV_PRIME = 0x100000001b3n;
const MASK_64 = 0xffffffffffffffffn;

// FNV-1a over the text's UTF-8 bytes, 64 bits.
export function fnv1a64(text: string): bigint {
  let hash = FNV_OFFSET;
  for (const byte of new TextEncoder().encode(text)) {
    hash ^= BigInt(byte);
    hash = (hash * FNV_PRIME) & MASK_64;
  }
  return hash;
}

export interface MediaIdentity {
  source?: string | null;
  localPath?: string | null;
  resourceUrl?: string | null;
}

const present = (value: string | null | undefined) => (typeof value === 'string' && value.trim() !== '' ? value : undefined);

// What names a media item: its local file, else its remote address, else what the page loads.
export function mediaIdentity(item: MediaIdentity): string {
  return present(item.localPath) ?? present(item.resourceUrl) ?? item.source ?? '';
}

export function mediaWindowId(item: MediaIdentity | string): string {
  const identity = typeof item === 'string' ? item : mediaIdentity(item);
  const head = utf8ToBase64(identity)
    .replace(/[^A-Za-z0-9_-]/g, '')
    .slice(0, MEDIA_ID_HEAD);
  return `${head}-${fnv1a64(identity).toString(36)}`;
}
