import { absoluteInProject, recordPath } from '../../../lib/recordPaths';
import { convertFileSrc } from '../../../shell';

/** The page address of a file inside the project (or a web address); empty for anything else. */
export function projectFileUrl(projectPath: string, path: string): string {
  if (!path) return '';
  const place = recordPath(projectPath, path);
  if (!place) return '';
  if (place.kind === 'url') return place.url;
  try {
    return convertFileSrc(absoluteInProject(projectPath, place.relative));
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a file the shell cannot serve shows no picture or player
    return '';
  }
}
