// The files of a Kling omni submission: each uploaded reference as a typed URL entry, and the
// whole length of the reference videos it sends.

export interface KlingFileInfo {
  Type: 'Url';
  Category: 'Image' | 'Video' | 'Audio';
  Url: string;
  ObjectId: string;
}

export interface UploadedFile {
  /** The file as sent (a path or an address). */
  path: string;
  url: string;
}

const stem = (path: string) => {
  const name = (path.split(/[?#]/)[0] ?? path).replace(/\\/g, '/').replace(/\/+$/, '').split('/').pop() ?? '';
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
};

export function klingFileInfos(
  images: readonly UploadedFile[],
  videos: readonly UploadedFile[],
  audios: readonly UploadedFile[],
): KlingFileInfo[] {
  const info =
    (category: KlingFileInfo['Category']) =>
    (file: UploadedFile): KlingFileInfo => ({
      Type: 'Url',
      Category: category,
      Url: file.url,
      ObjectId: stem(file.path),
    });
  return [...images.map(info('Image')), ...videos.map(info('Video')), ...audios.map(info('Audio'))];
}

/** The seconds of all reference videos, rounded up to whole seconds. */
export const videoReferenceDuration = (seconds: readonly number[]) =>
  Math.ceil(seconds.reduce((sum, value) => sum + (Number.isFinite(value) && value > 0 ? value : 0), 0));
