import type { TextLanguage } from '../../assets';
import type { SectionStatusPublisher } from '../../workspace';

// What every run of the video import section reports to: the project it works in, the language of
// its texts, the section's status line and the toasts.

export interface RedrawNotices {
  success(text: string): void;
  info(text: string): void;
  warning(text: string): void;
  error(text: string): void;
}

export interface RedrawRunContext {
  projectId: string;
  /** The project folder (absolute). */
  projectPath: string;
  language: TextLanguage;
  status: SectionStatusPublisher;
  notices: RedrawNotices;
}
