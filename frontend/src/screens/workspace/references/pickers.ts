import { openDialog, type FileFilter } from '../../../shell';
import { IMAGE_EXTENSIONS, VIDEO_EXTENSIONS } from './model/mediaKinds';

// The native file pickers of the reference lists: several files, no folders, and the filters
// of each place.

export type PickTarget = 'assetWhitelist' | 'images' | 'videos' | 'audios' | 'references';

const images: FileFilter = { name: 'Images', extensions: [...IMAGE_EXTENSIONS] };
const videos: FileFilter = { name: 'Videos', extensions: [...VIDEO_EXTENSIONS] };

export const PICKER_FILTERS: Record<PickTarget, FileFilter[]> = {
  assetWhitelist: [{ name: 'Images and Videos', extensions: [...IMAGE_EXTENSIONS, ...VIDEO_EXTENSIONS] }, images, videos],
  images: [images],
  videos: [videos],
  audios: [{ name: 'Audios', extensions: ['mp3', 'wav', 'mp4', 'm4a', 'aac'] }],
  references: [{ name: 'Reference Media', extensions: ['png', 'jpg', 'jpeg', 'bmp', 'webp', 'mp4', 'mov', 'mp3', 'wav', 'm4a', 'aac'] }],
};

/** The chosen files (none when the user cancelled). Rejects with the shell's error. */
export async function pickReferenceFiles(target: PickTarget): Promise<string[]> {
  const answer = (await openDialog({ multiple: true, directory: false, filters: PICKER_FILTERS[target] })) as unknown;
  const list = Array.isArray(answer) ? answer : typeof answer === 'string' ? [answer] : [];
  return list.filter((path): path is string => typeof path === 'string' && path.trim() !== '');
}
