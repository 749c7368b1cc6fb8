import { REVISION_ROOT, episodePart, sortSceneIds, supplementShortId } from './files';

// The file a clip revision is downloaded to:
// "output/videos/reference_video_clips/EP01/supplement/EP01_SC03_SC05_<task code>_<time>_<tail>.mp4".

const pad2 = (n: number) => String(n).padStart(2, '0');

/** Local time as "yyyyMMdd_HHmmss". */
export const fileTimestamp = (date: Date) =>
  `${date.getFullYear()}${pad2(date.getMonth() + 1)}${pad2(date.getDate())}_${pad2(date.getHours())}${pad2(date.getMinutes())}${pad2(date.getSeconds())}`;

/** The output path of a generation of `selectedSceneIds` with the model's task code and the record id. */
export function supplementOutputPath(
  selectedSceneIds: readonly string[],
  taskCode: string,
  recordId: string,
  date: Date = new Date(),
): string {
  const sorted = sortSceneIds(selectedSceneIds);
  const episode = (sorted[0] && episodePart(sorted[0])) || 'EP00';
  const shorts = sorted.map(supplementShortId);
  const shots = shorts.length <= 1 ? (shorts[0] ?? '') : `${shorts[0]}_${shorts[shorts.length - 1]}`;
  const tail = recordId.replace(/[^A-Za-z0-9]/g, '').slice(-8);
  return `${REVISION_ROOT}/${episode}/supplement/${episode}_${shots}_${taskCode}_${fileTimestamp(date)}_${tail}.mp4`;
}
