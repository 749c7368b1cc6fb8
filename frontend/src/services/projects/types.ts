// The project types the page tells apart by their stored name.
export const MANUAL_PROJECT_TYPE = '精品流程-手搓模式';
export const REDRAW_PROJECT_TYPE = '转绘模式';

// The project record as the native project store keeps it, and the input it takes to create or
// update one.

export interface ProjectResolution {
  width: number;
  height: number;
  aspectRatio: string;
  description?: string;
  name?: string;
}

export interface ProjectStyle {
  name: string;
  description?: string | null;
  imgUrl?: string | null;
  bgColor?: string | null;
  imgPath?: string | null;
}

export interface Project {
  id: string;
  projectName: string;
  projectType: string;
  projectMode: string;
  videoResolution: ProjectResolution;
  style: ProjectStyle;
  scriptLanguage: string;
  redrawTarget: string;
  redrawStylePrompt: string;
  characterReferenceImageMode: string;
  projectPath: string;
  createdAt: string;
  updatedAt: string;
}

export interface ProjectInput {
  projectName: string;
  projectType: string;
  projectMode: string;
  videoResolution: ProjectResolution;
  style: ProjectStyle;
  scriptLanguage: string;
  redrawTarget: string;
  redrawStylePrompt: string;
}

export interface ProjectFileBundle {
  filesByDirectory: Record<string, string[]>;
  textByPath: Record<string, string>;
}

export interface SavedScriptParts {
  savedFiles: string[];
  savedCount: number;
  appendMode: boolean;
}

export interface ScriptSplitOptions {
  splitMode?: 'episode' | 'length';
  splitLength?: number;
}
