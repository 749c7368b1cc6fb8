import { sha1 } from '@noble/hashes/legacy.js';
import { bytesToHex, utf8ToBytes } from '@noble/hashes/utils.js';

// SHA-1 of a text's UTF-8 bytes, as 40 lower-case hex digits. A content fingerprint only
// (signatures of saved files, names and ids), never a security measure.

/** The digest computed at once, for names and ids that pure planning needs without waiting. */
export function sha1HexSync(text: string): string {
  return bytesToHex(sha1(utf8ToBytes(text)));
}

/** The same digest for callers that await it. */
export async function sha1Hex(text: string): Promise<string> {
  return sha1HexSync(text);
}
