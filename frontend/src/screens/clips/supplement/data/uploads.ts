import { fileSafeName } from '../../../../lib/names';
import { projectStore } from '../../../../services/projects';
import type { TextLanguage } from '../../../assets';
import { fileNameOf } from '../../../groups';
import { pickPaths, type PickedPaths } from '../../../workspace';
import { clipsText } from '../../model/language';
import type { SupplementArea } from '../model/assetCandidates';
import { UPLOADED_REFERENCES_DIR } from '../model/files';
import { supplementReference, supplementMediaType, type SupplementReference } from '../model/references';

// "上传本地文件": files the user picks are copied into the project's upload folder and become
// reference items of the area. Audio has no place in the whitelist area and is refused there.

export const UPLOAD_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp', 'mp4', 'mov', 'm4v', 'mp3', 'wav', 'm4a', 'aac'];

export interface SupplementUploadEnv {
  store: Pick<typeof projectStore, 'copyLocalFileToProject'>;
  /** The native open dialog. */
  pickPaths(options: Record<string, unknown>): Promise<PickedPaths>;
  /** Milliseconds since the epoch. */
  now(): number;
}

export const createSupplementUploadEnv = (): SupplementUploadEnv => ({ store: projectStore, pickPaths, now: () => Date.now() });

export interface SupplementUpload {
  items: SupplementReference[];
  /** One line per refused file, for the caller's warning. */
  refused: string[];
}

const pickedList = (answer: PickedPaths): string[] =>
  (Array.isArray(answer) ? answer : typeof answer === 'string' ? [answer] : []).filter(
    (path): path is string => typeof path === 'string' && path.trim() !== '',
  );

/** The upload item of a file copied to `path` under the stamp. */
export function uploadItem(path: string, file: string, stamp: string, area: SupplementArea): SupplementReference {
  const mediaType = supplementMediaType('', file);
  const item = supplementReference({
    refId: `upload|${stamp}|${file}`,
    path,
    source: 'uploaded',
    kind: 'other',
    name: file,
    mediaType,
    requiresAsset: area === 'whitelist',
  });
  item.label = `${item.kindCn} · ${file}`;
  return item;
}

/**
 * Asks for files and copies each distinct one to "{milliseconds}_{index}_{safe file name}" in the
 * upload folder. Nothing picked gives nothing; a failed copy rejects with its error.
 */
export async function uploadSupplementReferences(
  env: SupplementUploadEnv,
  projectId: string,
  area: SupplementArea,
  language: TextLanguage,
): Promise<SupplementUpload> {
  const answer = await env.pickPaths({
    multiple: true,
    directory: false,
    filters: [{ name: clipsText(language, 'supplement.assets.uploadFilter'), extensions: [...UPLOAD_EXTENSIONS] }],
  });
  const files = [...new Set(pickedList(answer))];
  const millis = env.now();
  const items: SupplementReference[] = [];
  const refused: string[] = [];
  for (const [index, source] of files.entries()) {
    const file = fileNameOf(source);
    if (area === 'whitelist' && supplementMediaType('', file) === 'audio') {
      refused.push(clipsText(language, 'supplement.assets.audioRefused', { file }));
      continue;
    }
    const stamp = `${millis}_${index}`;
    const target = `${UPLOADED_REFERENCES_DIR}/${stamp}_${fileSafeName(file)}`;
    await env.store.copyLocalFileToProject(projectId, source, target);
    items.push(uploadItem(target, file, stamp, area));
  }
  return { items, refused };
}
