import { errorText } from '../../../lib/errorText';
import { trimName } from '../../../lib/names';
import { referenceImageMode } from '../../assets';
import { openVideoPlayer as openPlayerWindow } from '../../workspace';
import { importRows, nextImportEpisode, srtRows, type ImportRow } from '../model/importRows';
import { storyboardText } from '../model/language';
import { referenceVideoPlayerInput, type AssetFile } from '../model/matching';
import { newAssetCandidates, type NewAssetCandidate } from '../model/newAssets';
import type { ReferenceRow } from '../model/references';
import { episodeLabel } from '../model/shots';
import { wardrobeDialogRows, type WardrobeDialogRow } from '../model/wardrobe';
import type { ImportFlowEnv } from './importEnv';
import type { StoryboardPageData } from './pageData';
import type { ShotFlowEnv } from './shotFlow';
import { isRedrawProject } from './srtFlow';

// What the storyboard section shows from the data its page loaded: the rows of the import, SRT
// and wardrobe dialogs, the SRT button's state, the new-asset candidates, and the reference-video
// player (which writes nothing). None of it decides a write, a deletion or a paid task: the flows
// read what they act on when they run.

// ---- import and SRT dialogs -------------------------------------------------------------------

/** The import dialog's rows as the page shows them: its listed files, the added episodes and each row's state. */
export function currentImportRows(
  env: Pick<ImportFlowEnv, 'state'>,
  data: Pick<StoryboardPageData, 'scriptPartFiles' | 'storyboardFiles'>,
): ImportRow[] {
  const state = env.state.get();
  return importRows({
    scriptPartFiles: data.scriptPartFiles,
    storyboardFiles: data.storyboardFiles,
    added: state.added,
    states: state.importRows,
  });
}

/** "添加 EPxx": adds the episode one above the highest row shown, and answers it. */
export function addImportEpisode(
  env: Pick<ImportFlowEnv, 'state'>,
  shown: Pick<StoryboardPageData, 'scriptPartFiles' | 'storyboardFiles'>,
): number {
  const episode = nextImportEpisode(currentImportRows(env, shown));
  env.state.addEpisode(episode);
  return episode;
}

/** The page's "导入SRT" button: shown in redraw projects, usable once there are storyboards with shots. */
export function srtButtonState(data: Pick<StoryboardPageData, 'project' | 'storyboardFiles' | 'shots'>): {
  shown: boolean;
  ready: boolean;
} {
  return { shown: isRedrawProject(data.project), ready: data.storyboardFiles.length > 0 && data.shots.length > 0 };
}

/** The SRT dialog's rows as the page shows them: one per listed storyboard, with each row's state. */
export const currentSrtRows = (env: Pick<ImportFlowEnv, 'state'>, data: Pick<StoryboardPageData, 'storyboardFiles'>): ImportRow[] =>
  srtRows(data.storyboardFiles, env.state.get().srtRows);

// ---- new assets and wardrobes -----------------------------------------------------------------

/** The page's candidate list: every name of every shot, ignored ones after the others. */
export function pageNewAssetCandidates(data: StoryboardPageData): NewAssetCandidate[] {
  return newAssetCandidates(data.shots, data.assetLists, data.ignores, {
    includeIgnored: true,
    pictures: data.pictures,
    videos: data.referenceVideos,
    mainOnly: referenceImageMode(data.project) === 'main_only',
  });
}

/** The dialog's rows from what the page loaded: one per episode with shots, a storyboard, a design or pictures. */
export function wardrobeRowsOf(
  data: Pick<StoryboardPageData, 'shots' | 'wardrobeAdvice' | 'wardrobeRanges' | 'designedWardrobeEpisodes' | 'wardrobeImageEpisodes'>,
): WardrobeDialogRow[] {
  const advice = new Map(data.wardrobeAdvice.map((entry) => [entry.partNum, entry]));
  const designs = data.designedWardrobeEpisodes.map((partNum) => ({
    partNum,
    entries: data.wardrobeRanges.filter((range) => range.partNum === partNum),
  }));
  const rows = wardrobeDialogRows({
    storyboards: [],
    shotEpisodes: [...data.shots.map((shot) => shot.partNum), ...advice.keys()],
    designs,
    imageFolders: data.wardrobeImageEpisodes.map(episodeLabel),
  });
  return rows.map((row) => {
    const own = advice.get(row.partNum);
    return own ? { ...row, ...own } : row;
  });
}

// ---- reference videos -------------------------------------------------------------------------

const videoName = (video: AssetFile) => video.name.replace(/_from_ref_video$/i, '');

/**
 * Plays a reference row's video with the character reference videos the page shows as the
 * playlist (`shown`: the page's project and videos; playing writes nothing).
 */
export async function playReferenceVideo(
  env: ShotFlowEnv,
  row: Pick<ReferenceRow, 'videoAsset' | 'displayName'>,
  shown: Pick<StoryboardPageData, 'project' | 'referenceVideos'>,
): Promise<void> {
  const video = row.videoAsset;
  if (!video) return;
  const projectPath = trimName(shown.project?.projectPath);
  if (!projectPath) {
    env.notify.error(storyboardText(env.language, 'shots.flow.noProjectPath'));
    return;
  }
  const videos = shown.referenceVideos;
  let index = videos.findIndex((v) => v.relativePath === video.relativePath);
  const list = index >= 0 ? videos : [video, ...videos];
  if (index < 0) index = 0;
  const playlist = list.map((v, i) => referenceVideoPlayerInput(projectPath, v, i === index ? row.displayName : videoName(v)));
  try {
    await (env.openVideoPlayer ?? openPlayerWindow)({ ...playlist[index], playlistItems: playlist, currentIndex: index, quiet: true });
  } catch (error) {
    env.notify.error(storyboardText(env.language, 'shots.flow.playFailed', { error: errorText(error) }));
  }
}
