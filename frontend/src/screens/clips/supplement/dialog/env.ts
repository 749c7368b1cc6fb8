import type { SupplementContextVideo } from '../model/contextVideos';
import type { SupplementReferenceContext } from '../model/collect';
import type { ReferenceArea, ReferenceLimits, SavedSelection } from '../model/dialogState';
import type { SupplementPromptProject } from '../model/prompt';
import type { SupplementReference } from '../model/references';
import type { SupplementRevision } from '../model/revisions';
import type { RunningEntry } from '../model/taskRecords';

// Everything the group dialog needs from outside it: the project's files and cloud work, the
// pickers, the player and the section's running generations. The section builds it; tests pass fakes.

/** A model the dialog offers, by name. */
export interface SupplementModelChoice {
  name: string;
  task_code: string;
}

/** A neighbouring group's clip (or the group's own) shown as context and sent with a generation. */
export interface SupplementDialogContextVideo extends SupplementContextVideo {
  /** Project-relative first frame; empty while there is none. */
  thumbnailPath: string;
}

/** What "生成视频" hands over. */
export interface SupplementDialogRequest<M extends SupplementModelChoice = SupplementModelChoice> {
  selectedSceneIds: string[];
  /** Trimmed. */
  prompt: string;
  references: SupplementReference[];
  model: M | null;
  /** The sum over the selected shots of at least one second each. */
  durationSeconds: number;
  contextVideos: SupplementDialogContextVideo[];
}

export interface SupplementDialogEnv<M extends SupplementModelChoice = SupplementModelChoice> {
  /** The project folder: previews are read only from inside it. */
  projectPath: string;
  /** The project's style, for the default prompt. */
  project: SupplementPromptProject;
  /** The asset files and voices the automatic references are gathered from. */
  referenceContext: SupplementReferenceContext;
  /** Per media type, of the chosen model's profile. */
  limits: ReferenceLimits;
  /** The clip revision models; the first is preselected. */
  modelOptions: readonly M[];
  /** The section's running generations, every group's. */
  runningEntries: readonly RunningEntry[];
  /** Generations allowed to run at once in a project; 10 unless given. */
  taskLimit?: number;
  contextVideos: readonly SupplementDialogContextVideo[];
  /** The project's video size: portrait projects show their previews in that shape. */
  videoSize?: { width: number; height: number };
  /** The saved references and prompt of a selection; rejects when they cannot be read (the dialog names it and saves nothing over it). */
  loadSaved(sceneIds: readonly string[]): Promise<SavedSelection>;
  /** The reference context read now with the readers that fail, naming the file; a generation checks its list against it. */
  readReferenceContext(): Promise<SupplementReferenceContext>;
  savePrompt(sceneIds: readonly string[], prompt: string): Promise<void>;
  saveReferences(sceneIds: readonly string[], references: readonly SupplementReference[]): Promise<void>;
  /** The `.mp4` file names of the selection's supplement folder; a folder that cannot be listed rejects. */
  listRevisionFiles(sceneIds: readonly string[]): Promise<string[]>;
  /** Uploads local files for an area; resolves with the new items (none when cancelled or refused). */
  upload(area: ReferenceArea, references: readonly SupplementReference[]): Promise<SupplementReference[]>;
  /** Lets the user pick project assets for an area; resolves with the picked items. */
  openAssetPicker(area: ReferenceArea, references: readonly SupplementReference[]): Promise<SupplementReference[]>;
  /** The warning that stops a generation before anything is sent, null when it may start. */
  check?(request: SupplementDialogRequest<M>): string | null;
  /** Runs a generation to its end (failures are reported by it). */
  generate(request: SupplementDialogRequest<M>): Promise<void>;
  /** Removes the subtitles of a finished revision (confirmation and reports included). */
  removeSubtitles(revision: SupplementRevision): Promise<void>;
  /**
   * Project-relative paths of the revisions whose subtitles are being removed anywhere in the
   * window (a removal started from an earlier dialog included): their button stays off.
   */
  removingPaths?: ReadonlySet<string>;
  play(path: string): void;
  openFolder(path: string): void;
}
