import type { Project } from '../services/projects';
import { fakeAssetStore, type FakeAssetStore } from './assetStore';

// Test support: a project's files in memory behind the store and media functions of the shot-clip
// and lip-sync sections. Downloads write a marker naming their address; first frames write one
// naming their clip.

export const CLIP_PROJECT_DIR = '/p/demo';

export interface FakeClipStore extends FakeAssetStore {
  project: Project;
  get(projectId: string): Promise<Project | null>;
  downloadFile(projectId: string, relativePath: string, url: string): Promise<string>;
  deleteProjectFiles(projectId: string, relativePaths: string[]): Promise<number>;
  openLocalPath(path: string): Promise<boolean>;
}

export function fakeClipStore(files: Record<string, string>, project: Partial<Project> = {}): FakeClipStore {
  const base = fakeAssetStore(files);
  const full = {
    id: 'p',
    projectPath: CLIP_PROJECT_DIR,
    videoResolution: { width: 1280, height: 720, aspectRatio: '16:9' },
    ...project,
  } as Project;
  return Object.assign(base, {
    project: full,
    async get() {
      return full;
    },
    async downloadFile(projectId: string, relativePath: string, url: string) {
      base.calls.push({ name: 'downloadFile', args: [projectId, relativePath, url] });
      base.files[relativePath] = `downloaded ${url}`;
      return `${CLIP_PROJECT_DIR}/${relativePath}`;
    },
    async deleteProjectFiles(projectId: string, relativePaths: string[]) {
      base.calls.push({ name: 'deleteProjectFiles', args: [projectId, relativePaths] });
      let count = 0;
      for (const path of relativePaths) {
        if (path in base.files) {
          delete base.files[path];
          count += 1;
        }
      }
      return count;
    },
    async openLocalPath(path: string) {
      base.calls.push({ name: 'openLocalPath', args: [path] });
      return true;
    },
  });
}

/** Audio lengths as the native reader gives them: the "<n.nn>s" before the extension. */
export function fakeClipMedia(store: FakeClipStore) {
  const frames: [string, string][] = [];
  return {
    frames,
    async getAudioDurationFromFilename(name: string) {
      const match = /_(\d+(?:\.\d+)?)s\.[a-z0-9]+$/i.exec(name);
      return match ? Number(match[1]) : null;
    },
    async extractFirstFrame(videoFile: string, outputImage?: string | null) {
      const output = outputImage ?? `${videoFile}.jpg`;
      frames.push([videoFile, output]);
      store.files[output.slice(CLIP_PROJECT_DIR.length + 1)] = `frame of ${videoFile}`;
      return output;
    },
  };
}
