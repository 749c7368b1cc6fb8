import type { Project, ProjectInput } from '../../../services/projects';
import type { RedrawRunContext } from './context';

// The project's redraw target and the style prompt generated from it, both kept on the project
// record.

export interface TargetRequest extends Omit<RedrawRunContext, 'projectPath'> {
  /** The latest project record; every update sends it whole with the changed field. */
  project: Project;
  /** Stores the record (the section passes the project update mutation); answers the stored record. */
  updateProject(input: ProjectInput): Promise<Project>;
  /** While the style prompt is generated: the task number when known, else null. */
  onGenerating?(taskNo: string | null): void;
}

/** "修改并重新生成提示词": stores the target, then generates and stores the style prompt. Answers the last stored record, null when nothing was stored. */
export async function saveTargetAndRegenerate(request: TargetRequest & { target: string }): Promise<Project | null> {
  void request;
  throw new Error('not built yet');
}

/** Stores an edited style prompt (trimmed). Answers the stored record, null on failure. */
export async function saveStylePrompt(request: TargetRequest & { prompt: string }): Promise<Project | null> {
  void request;
  throw new Error('not built yet');
}
