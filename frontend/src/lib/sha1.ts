// SHA-1 of a text's UTF-8 bytes through Web Crypto, as 40 lower-case hex digits. A content
// fingerprint only (signatures of saved files), never a security measure.

export async function sha1Hex(text: string): Promise<string> {
  const digest = await globalThis.crypto.subtle.digest('SHA-1', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
}
