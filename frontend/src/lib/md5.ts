import SparkMD5 from 'spark-md5';

// MD5 of a file's bytes as 32 lower-case hex digits: the content key under which registered
// reference media are remembered.
export function md5Hex(bytes: ArrayBuffer | Uint8Array): string {
  const buffer =
    bytes instanceof Uint8Array ? (bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer) : bytes;
  return SparkMD5.ArrayBuffer.hash(buffer);
}
