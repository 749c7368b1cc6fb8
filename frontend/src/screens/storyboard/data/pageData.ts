import type { DisplayFallback, Project } from '../../../services/projects';
import type { AssetFileStore, TextLanguage, VoiceMapping } from '../../assets';
import type { StoryboardFlowVariant } from '../../workspace';
import type { AssetFile, AssetLists, IgnoreSets, WardrobeRange } from '../model/matching';
import type { ShotRecord } from '../model/shots';
import type { WardrobeAdvice } from '../model/wardrobe';

// What the storyboard section loads of a project, and what every flow of the section is given
// by the page: the project's files, the page's current state, and the page's ways to report,
// reload and learn of a cancellation.

export interface StoryboardPageData {
  project: Project | null;
  /** Storyboard file names under assets/script, in natural order. */
  storyboardFiles: string[];
  /** Script part file names under assets/pre_clipped. */
  scriptPartFiles: string[];
  /** Every storyboard's shots, by shot id. */
  shots: ShotRecord[];
  /** The wardrobe advice each storyboard carries, by episode. */
  wardrobeAdvice: WardrobeAdvice[];
  wardrobeRanges: WardrobeRange[];
  /** Episodes that have a wardrobe file. */
  designedWardrobeEpisodes: number[];
  /** Episodes whose wardrobe folder holds pictures. */
  wardrobeImageEpisodes: number[];
  assetLists: AssetLists;
  ignores: IgnoreSets;
  voiceMapping: VoiceMapping;
  pictures: AssetFile[];
  /** Character reference videos, each with its poster when a thumbnail matches. */
  referenceVideos: ReferenceVideoFile[];
  voiceFiles: AssetFile[];
  /** Files and folders the load could not read and shows as empty, each said once on the page. */
  displayFallbacks: DisplayFallback[];
}

/** A reference video with the poster picture found for it. */
export type ReferenceVideoFile = AssetFile & { poster?: AssetFile };

/** The project commands the section's flows use. */
export type StoryboardStore = AssetFileStore & {
  /**
   * Writes a project text file whole. With `replaceDamaged`, a JSON file there that does not parse
   * is replaced, its old bytes kept beside it: the answer is then the kept copy's path.
   */
  writeProjectTextFile(
    projectId: string,
    relativePath: string,
    content: string,
    options?: { replaceDamaged?: boolean },
  ): Promise<boolean | string>;
  listProjectDirectories(projectId: string, relativeDir: string): Promise<string[]>;
  deleteProjectFiles(projectId: string, relativePaths: string[]): Promise<number>;
  /** The project record as it is now; null when the project is gone. */
  get(projectId: string): Promise<Project | null>;
};

/** Toasts. */
export interface StoryboardNotifier {
  info(text: string, durationMs?: number): void;
  /** A warning; `detail` (the reasons behind it) shows under the text. */
  warning(text: string, detail?: string): void;
  success(text: string): void;
  error(text: string): void;
}

/** One running job's stop state; `end` when the job is over. */
export interface JobStop {
  isCancelled(): boolean;
  end(): void;
}

/** What the page gives each flow; flows add their own task client and dialogs' inputs. */
export interface StoryboardFlowBase {
  projectId: string;
  sectionId: string;
  sectionTitle: string;
  flowVariant: StoryboardFlowVariant;
  language: TextLanguage;
  store: StoryboardStore;
  /** The page's state as it stands now. */
  data(): StoryboardPageData;
  /** Reloads the page keeping both scroll positions; resolves when the new state shows. */
  reload(): Promise<void>;
  /** True once the project's work was cancelled (the workspace's stop); flows start nothing new then. */
  isCancelled(): boolean;
  /**
   * A job's own stop state: a stop or the project's cancellation while it runs stops it, and its
   * start or end never touches another job's. Without it a job reads `isCancelled`.
   */
  beginJob?(): JobStop;
  notify: StoryboardNotifier;
  /** Tells other screens that the storyboard files or the video groups changed. */
  announce(name: 'storyboard' | 'video-groups'): void;
}
