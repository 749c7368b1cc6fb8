import { invoke } from '../../shell';

// Media commands of the native side. Every method sends the command's argument keys and returns
// its answer unchanged. Plain parameters fall back to their default only when left out (an
// explicit null is sent as null); keys of an options object also fall back when null.

export interface ToolPaths {
  ffmpeg: string;
  ffprobe: string;
}
export interface VideoDimensions {
  width: number;
  height: number;
}
export interface VideoMetadata extends VideoDimensions {
  fileSizeBytes: number;
  duration: number;
  frameRate: number | null;
}
export interface Duration {
  duration: number;
}
export interface SrtEntries {
  content: string;
  nextIndex: number;
}

export interface SubtitleOptions {
  fontSize?: number | null;
  subtitleMaxWidthRatio?: number | null;
}
export interface ConcatPreprocessOptions extends SubtitleOptions {
  srtFile?: string | null;
  targetWidth?: number | null;
  targetHeight?: number | null;
}
export interface SegmentOptions {
  segmentSeconds?: number | null;
  minSegmentSeconds?: number | null;
  targetWidth?: number | null;
  targetHeight?: number | null;
}
export interface VideoLabelOptions {
  text?: string;
  fontSize?: number;
}
export interface PadAudioOptions {
  outputAudio?: string | null;
  minDuration?: number | null;
  fadeOutDuration?: number | null;
}

export const mediaApi = {
  getToolPaths: () => invoke<ToolPaths>('media_get_tool_paths'),
  getVideoDimensions: (videoFile: string) => invoke<VideoDimensions>('media_get_video_dimensions', { videoFile }),
  getVideoMetadata: (videoFile: string) => invoke<VideoMetadata>('media_get_video_metadata', { videoFile }),
  getDuration: (path: string) => invoke<Duration>('media_get_duration', { path }),
  getAudioDuration: (audioFile: string) => invoke<Duration>('media_get_audio_duration', { audioFile }),
  getFileModifiedTimeMs: (path: string) => invoke<number | null>('media_get_file_modified_time_ms', { path }),
  hasAudioStream: (videoFile: string) => invoke<boolean>('media_has_audio_stream', { videoFile }),
  extractAudioTrackToWav: (videoFile: string, outputAudio: string) =>
    invoke<string>('media_extract_audio_track_to_wav', { videoFile, outputAudio }),
  mergeImagesSideBySide: (leftImage: string, rightImage: string, outputImage: string) =>
    invoke<string>('media_merge_images_side_by_side', { leftImage, rightImage, outputImage }),
  mergeImagesContactSheet: (imageFiles: string[], outputImage: string) =>
    invoke<string>('media_merge_images_contact_sheet', { imageFiles, outputImage }),
  createReferenceVideoFromImageAndAudio: (
    imageFile: string,
    audioFile: string,
    outputVideo: string,
    maxDurationSeconds: number | null = 4,
  ) =>
    invoke<string>('media_create_reference_video_from_image_and_audio', {
      imageFile,
      audioFile,
      outputVideo,
      maxDurationSeconds,
    }),
  mergeVideoWithSubtitles: (inputVideo: string, srtFile: string, outputVideo: string, options: SubtitleOptions = {}) => {
    const args: Record<string, unknown> = { inputVideo, srtFile, outputVideo };
    if (options.fontSize !== undefined) args.fontSize = options.fontSize;
    if (options.subtitleMaxWidthRatio !== undefined) args.subtitleMaxWidthRatio = options.subtitleMaxWidthRatio;
    return invoke<string>('media_merge_video_with_subtitles', args);
  },
  preprocessVideoForConcat: (inputVideo: string, outputVideo: string, options: ConcatPreprocessOptions = {}) =>
    invoke<string>('media_preprocess_video_for_concat', {
      inputVideo,
      outputVideo,
      srtFile: options.srtFile ?? null,
      fontSize: options.fontSize,
      subtitleMaxWidthRatio: options.subtitleMaxWidthRatio,
      targetWidth: options.targetWidth ?? null,
      targetHeight: options.targetHeight ?? null,
    }),
  preprocessVideoSegments: (inputVideo: string, outputDir: string, outputFileStem: string, options: SegmentOptions = {}) =>
    invoke<string[]>('media_preprocess_video_segments', {
      inputVideo,
      outputDir,
      outputFileStem,
      segmentSeconds: options.segmentSeconds ?? 300,
      minSegmentSeconds: options.minSegmentSeconds ?? null,
      targetWidth: options.targetWidth ?? null,
      targetHeight: options.targetHeight ?? null,
    }),
  applyVideoLabel: (inputVideo: string, outputVideo: string, options: VideoLabelOptions = {}) =>
    invoke<string>('media_apply_video_label', { inputVideo, outputVideo, text: options.text, fontSize: options.fontSize }),
  concatVideos: (videoFiles: string[], outputFile: string) => invoke<boolean>('media_concat_videos', { videoFiles, outputFile }),
  changeAudioSpeed: (inputAudio: string, outputAudio: string, speedFactor: number | null = 1.25) =>
    invoke<string>('media_change_audio_speed', { inputAudio, outputAudio, speedFactor }),
  padVideoToDuration: (videoFile: string, targetDuration: number | null = 2.1, minDuration: number | null = 2) =>
    invoke<string | null>('media_pad_video_to_duration', { videoFile, targetDuration, minDuration }),
  trimVideoByAudioDuration: (videoFile: string, audioFile: string) =>
    invoke<string>('media_trim_video_by_audio_duration', { videoFile, audioFile }),
  extractFirstFrame: (videoFile: string, outputImage?: string | null) =>
    invoke<string>('media_extract_first_frame', { videoFile, outputImage }),
  extractLastFrame: (videoFile: string, outputImage?: string | null) =>
    invoke<string>('media_extract_last_frame', { videoFile, outputImage }),
  padAudioToMinDuration: (audioFile: string, options: PadAudioOptions = {}) =>
    invoke<string>('media_pad_audio_to_min_duration', {
      audioFile,
      outputAudio: options.outputAudio,
      minDuration: options.minDuration ?? 2.1,
      fadeOutDuration: options.fadeOutDuration ?? 100,
    }),
  trimAudioToDuration: (audioFile: string, maxDuration: number | null = 4, outputAudio?: string | null) =>
    invoke<string>('media_trim_audio_to_duration', { audioFile, outputAudio, maxDuration }),
  calculateFrameCount: (durationSeconds: number | null, fps: number | null = 24) =>
    invoke<number | null>('media_calculate_frame_count', { durationSeconds, fps }),
  getAudioDurationFromFilename: (audioFilename: string) =>
    invoke<number | null>('media_get_audio_duration_from_filename', { audioFilename }),
  splitSubtitleText: (text: string, maxChars: number | null = 15) => invoke<string[]>('media_split_subtitle_text', { text, maxChars }),
  generateSrtEntries: (segments: string[], totalDuration: number, startIndex: number | null = 1, startOffset: number | null = 0) =>
    invoke<SrtEntries>('media_generate_srt_entries', { segments, totalDuration, startIndex, startOffset }),
};

// Sums may carry binary rounding noise (0.7 + 0.1 + 0.2 is a hair above 1); it must not cost
// a whole second when rounding up.
const ROUNDING_NOISE = 1e-9;

// Total length of the reference videos in whole seconds, rounded up. Each distinct path is
// probed once, however often it is listed; every listing counts.
export async function sumReferenceVideoDuration(
  paths: readonly unknown[],
  probe: (path: string) => Promise<unknown> = async (path) => (await mediaApi.getDuration(path)).duration,
): Promise<number> {
  const probes = new Map<string, Promise<unknown>>();
  const listed: string[] = [];
  for (const entry of paths) {
    const path = (entry === undefined || entry === null ? '' : String(entry)).trim();
    if (!path) continue;
    listed.push(path);
    if (!probes.has(path)) {
      const pending = new Promise<unknown>((resolve) => resolve(probe(path)));
      pending.catch(() => undefined); // awaited below, in list order
      probes.set(path, pending);
    }
  }
  let total = 0;
  for (const path of listed) {
    const length = await probes.get(path);
    if (typeof length !== 'number' || !Number.isFinite(length) || length < 0) {
      throw new Error(`Invalid reference video duration: ${path}`);
    }
    total += length;
  }
  return Math.max(0, Math.ceil(total - ROUNDING_NOISE));
}
