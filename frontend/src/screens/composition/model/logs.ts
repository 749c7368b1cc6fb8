// What a merge run writes to the native log, under one target.

export const SYNTHESIS_LOG_TARGET = 'frontend.video-synthesis';

export const SYNTHESIS_LOG = {
  started: '[VideoSynthesis] merge started',
  completed: '[VideoSynthesis] merge completed',
  failed: '[VideoSynthesis] merge failed',
  subtitleFailed: '[VideoSynthesis] subtitle generation failed, continuing without subtitles',
  preprocessFailed: '[VideoSynthesis] clip preprocess failed, falling back to source clip',
  subtitlesApplied: '[VideoSynthesis] subtitles applied per clip before concat',
  subtitlesEmpty: '[VideoSynthesis] subtitle content empty, keeping concat output',
  openFailed: '[VideoSynthesis] open merged directory failed',
  subtitleGenerated: '[VideoSynthesis] generated subtitle from ASR',
} as const;
