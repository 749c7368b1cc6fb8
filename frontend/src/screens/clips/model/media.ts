import { isWebUrl } from '../../../lib/recordPaths';
import { convertFileSrc } from '../../../shell';

/** The page address of a picture: a web address as it is, a local file through the shell; undefined when none. */
export function pictureUrl(path: string): string | undefined {
  if (!path) return undefined;
  if (isWebUrl(path)) return path;
  try {
    return convertFileSrc(path);
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a picture the shell cannot serve shows none
    return undefined;
  }
}
