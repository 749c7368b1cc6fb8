import { invoke } from '../../shell';

// The media tools (FFmpeg and FFprobe) the program runs: their state and their installation.
// Installation progress arrives as the native event `resource://progress`.

export const RESOURCE_PROGRESS_EVENT = 'resource://progress';

export interface MediaToolStatus {
  ready: boolean;
  ffmpeg: string | null;
  ffprobe: string | null;
  message: string;
}

export interface MediaToolBootstrap {
  updated: boolean;
  ffmpeg: string;
  ffprobe: string;
}

export interface MediaToolProgress {
  name: string;
  phase: string;
  progress: number;
  message: string;
}

// A null or left-out language is left out, so the native side answers in its default.
const languageArgs = (uiLanguage?: string | null) => (uiLanguage == null ? {} : { uiLanguage });

export const mediaTools = {
  getStatus: (uiLanguage?: string | null) => invoke<MediaToolStatus>('resource_get_status', languageArgs(uiLanguage)),
  startBootstrap: (uiLanguage?: string | null) => invoke<MediaToolBootstrap>('resource_start_bootstrap', languageArgs(uiLanguage)),
};
