// Reference paths reach this module from storyboard files, AI replies and profiles. A local
// file is read only when its path is absolute (a POSIX path, a drive path or a network share)
// and has no ".." segment: anything else could lead the local-file reader somewhere the user
// never chose. Such a path fails as an unreadable file, before any request.

const ABSOLUTE = /^(?:\/|[A-Za-z]:[\\/]|\\\\[^\\/?.][^\\/]*[\\/])/;

export function isReadableLocalPath(path: string): boolean {
  if (!ABSOLUTE.test(path)) return false;
  if (/[\u0000-\u001f]/.test(path)) return false;
  return !path.split(/[\\/]+/).includes('..');
}

export function requireReadableLocalPath(path: string): string {
  if (!isReadableLocalPath(path)) throw new Error(`读取本地文件失败: ${path}`);
  return path;
}
