import { isReadableLocalPath } from '../../lib/localFilePath';
import { interfaceText } from '../../lib/interfaceLanguage';

// Reference paths reach this module from storyboard files, AI replies and profiles; one that
// may not be read fails as an unreadable file, before any request (the task client's own read
// refuses it the same way).
export { isReadableLocalPath };

export function requireReadableLocalPath(path: string): string {
  if (!isReadableLocalPath(path)) throw new Error(interfaceText(`读取本地文件失败: ${path}`, `Could not read the local file: ${path}`));
  return path;
}
