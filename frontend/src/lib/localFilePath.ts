// Local file paths reach the cloud clients from storyboard files, AI replies and profiles, and
// the file is read through the shell's local-file address and sent to the cloud. A path is read
// only when it is absolute (a POSIX path, a drive path or a network share), holds no control
// character and has no ".." segment: anything else could lead the reader to a file the user
// never chose.

const ABSOLUTE = /^(?:\/|[A-Za-z]:[\\/]|\\\\[^\\/?.][^\\/]*[\\/])/;

export function isReadableLocalPath(path: string): boolean {
  if (!ABSOLUTE.test(path)) return false;
  if (/[\u0000-\u001f]/.test(path)) return false;
  return !path.split(/[\\/]+/).includes('..');
}
